// The dynamic style (the stored style adapted to what the sensor reports), its node
// functions, and the factory set read out of it.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <sensordll/ISensorController.h>
#include <sensordll/SensorLog.h>

#include "ReportSites.h"
#include "SensorFile.h"
#include "SensorInternal.h"
#include "SettingRules.h"

using sensorinternal::boundedCount;
using sensorinternal::decimalAttribute;
using sensorinternal::forEachSettingWithId;
using sensorinternal::Walk;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace {

// Settings whose own style value wins over the sensor's default when the sensor supports it.
bool keepsStyleValue(int cmd) {
    return cmd == KEY_MAX_SHUTTER || cmd == KEY_FIX_SHUTTER || cmd == KEY_AUTO_FOCUS_NEAR_LIMIT;
}

// A style value of 100 leaves the sensor's default in force.
const int kStyleValueUseDefault = 100;

bool isSupported(const ia_dynamic_params_attr_st& attr, int value) {
    const int count = boundedCount(attr.items_cnt, IA_DYNAMIC_ITEMS_MAX);
    for (int i = 0; i < count; ++i) {
        if (attr.item[i] == value) return true;
    }
    return false;
}

// The settings a dynamic style works on, found in one pass over the document: for each
// id asked for, the elements that a search by that id reaches, in document order; with
// Every, also each other element with an id, so the factory set and the value rules read
// the adapted document without searching it again. An element removed later takes the
// settings inside it along; they are marked gone, so no later step touches a destroyed
// element.
class SettingIndex {
public:
    enum Scope { Asked, Every };
    explicit SettingIndex(Scope scope) : m_eScope(scope) {}
    SettingIndex(const SettingIndex&) = delete;
    SettingIndex& operator=(const SettingIndex&) = delete;

    // Once, on the document as the adaptation finds it.
    void build(XMLElement* root, const int* ids, int count) {
        for (int i = 0; i < count; ++i)
            if (!wanted(ids[i])) m_vecIds.push_back(ids[i]);
        collect(root);
    }

    // handle(setting) for each setting with the id that a search by it reaches, still in
    // the document; false from handle ends the walk with false.
    template <typename Handle>
    bool forEach(int id, Handle&& handle) {
        for (size_t i = 0; i < m_vecEntries.size(); ++i) {
            const Entry& entry = m_vecEntries[i];
            if (entry.id != id || !entry.reached || !entry.live) continue;
            if (!handle(entry.element)) return false;
        }
        return true;
    }

    // visit(element, id) for each element with an id still in the document, in document
    // order (Every).
    template <typename Visit>
    void forEachSetting(Visit&& visit) const {
        for (const Entry& entry : m_vecEntries)
            if (entry.live) visit(static_cast<const XMLElement*>(entry.element), entry.id);
    }

    // The last setting with the id still in the document, as a search by id leaves it.
    XMLElement* last(int id) {
        XMLElement* found = nullptr;
        forEach(id, [&](XMLElement* setting) {
            found = setting;
            return true;
        });
        return found;
    }

    // Removes and destroys an element from its parent element (none: nothing happens).
    void remove(XMLElement* element) {
        tinyxml2::XMLNode* parentNode = element->Parent();
        XMLElement* parent = parentNode != nullptr ? parentNode->ToElement() : nullptr;
        if (parent == nullptr) return;
        sensorinternal::walkElements(element, [&](XMLElement* inside) {
            const uintptr_t mark = reinterpret_cast<uintptr_t>(inside->GetUserData());
            if (mark != 0) m_vecEntries[mark - 1].live = false;
            return Walk::Descend;
        });
        parent->DeleteChild(element);
    }

private:
    struct Entry {
        XMLElement* element;
        int32_t id;
        bool reached;  // a search by its id finds it
        bool live;
    };
    struct Step {
        bool hasId;
        int32_t id;
    };

    bool wanted(int id) const {
        for (int want : m_vecIds)
            if (want == id) return true;
        return false;
    }

    // Pre-order, without recursion. A search by id does not enter an element it found, so
    // it reaches an element only when no element above it has the same id.
    void collect(XMLElement* root) {
        std::vector<Step> vecAbove;
        XMLElement* node = root;
        while (node != nullptr) {
            Step step = {false, 0};
            step.hasId = decimalAttribute(node, "id", &step.id);
            const bool reached = step.hasId && wanted(step.id) && !idAbove(vecAbove, step.id);
            if (reached || (step.hasId && m_eScope == Every)) {
                m_vecEntries.push_back(Entry{node, step.id, reached, true});
                node->SetUserData(reinterpret_cast<void*>(static_cast<uintptr_t>(m_vecEntries.size())));
            }
            if (XMLElement* child = node->FirstChildElement()) {
                vecAbove.push_back(step);
                node = child;
                continue;
            }
            XMLElement* next = nullptr;
            while (next == nullptr && node != root) {
                next = node->NextSiblingElement();
                if (next == nullptr) {
                    node = node->Parent()->ToElement();
                    vecAbove.pop_back();
                }
            }
            node = next;
        }
    }

    static bool idAbove(const std::vector<Step>& p_vecAbove, int32_t id) {
        for (const Step& step : p_vecAbove)
            if (step.hasId && step.id == id) return true;
        return false;
    }

    const Scope m_eScope;
    std::vector<int> m_vecIds;
    std::vector<Entry> m_vecEntries;
};

// Makes the style's own value the default when the sensor lists it (i: list position, for the log).
void preferStyleValue(SettingIndex& index, int i, int cmd, ia_dynamic_params_attr_st& dnaParamList) {
    // As getDnaValbyCmdId: the last setting with a "value" wins; none leaves 0.
    int nVal = 0;
    index.forEach(cmd, [&](XMLElement* setting) {
        int32_t found = 0;
        if (decimalAttribute(setting, "value", &found)) nVal = found;
        return true;
    });
    if (nVal == kStyleValueUseDefault) return;
    printf("dnaCmdList.cmd_list[%d] = dnaParamList.items_cnt(%d)\n", i, dnaParamList.items_cnt);
    const int itemCount = boundedCount(dnaParamList.items_cnt, IA_DYNAMIC_ITEMS_MAX);
    for (int k = 0; k < itemCount; ++k) {
        printf(" dnaParamList.item[%d] = %d nVal = %d \n", k, dnaParamList.item[k], nVal);
        if (dnaParamList.item[k] == nVal) {
            dnaParamList.default_val = nVal;
            break;
        }
    }
}

// Adapts one matching setting: sensor default as value, unsupported options removed
// (through the index when there is one). false when an option has no "index".
bool adaptSetting(XMLElement* setting, int cmd, const ia_dynamic_params_attr_st& attr, SettingIndex* index) {
    SNS_DBG(0, "_________________cmd(%d) default(%d)__________________\n", cmd, attr.default_val);
    setting->SetAttribute("value", attr.default_val);
    XMLElement* option = setting->FirstChildElement();
    while (option != nullptr) {
        int32_t optionIndex = 0;
        if (!decimalAttribute(option, "index", &optionIndex)) return false;
        XMLElement* next = option->NextSiblingElement();
        if (!isSupported(attr, optionIndex)) {
            SNS_DBG(0, "_________________delete comboitem(%s)__________________\n",
                    option->Attribute("index"));
            if (index != nullptr)
                index->remove(option);
            else
                setting->DeleteChild(option);
        }
        option = next;
    }
    return true;
}

// Removes the (last) setting with this id.
void removeSetting(SettingIndex& index, XMLElement* root, int cmd) {
    XMLElement* node = index.last(cmd);
    if (node != nullptr && root != nullptr) index.remove(node);
}

// The factory record of an element with an id, appended when it has a value (its text, or
// null); false when the array has no room for it (reported by the caller, never written past).
bool takeRecord(int32_t id, const char* value, KeyVal* p_pKeyVal, u32* p_pnKeyValNum, u32 p_nCapacity) {
    if (value == nullptr) return true;
    if (p_pKeyVal == nullptr || *p_pnKeyValNum >= p_nCapacity) return false;
    p_pKeyVal[*p_pnKeyValNum].key = static_cast<u32>(id);
    p_pKeyVal[*p_pnKeyValNum].value = sensorinternal::decimalValue(value);
    ++*p_pnKeyValNum;
    return true;
}

}  // namespace

namespace {

// The dynamic style as a document: everything getDnaStyle does but the printing. rules
// (may be null) learns the sensor's value lists on the way. p_bParsed: objStyleXmlDoc holds
// szStyle already (the document it is the print of). index is built on the way and left
// describing the adapted document.
void adaptDnaStyle(int p_channelID, const char* szStyle, XMLDocument& objStyleXmlDoc, bool p_bParsed,
                   bool p_bShowWDRFalg, sensorctl::SettingRules* p_pRules, SettingIndex& index) {
    ia_dynamic_params_cmds_st dnaCmdList;
    memset(&dnaCmdList, 0, sizeof(dnaCmdList));
    const bool listed = SNS_SUCCESS == ia_ioctrl_v2(p_channelID - 1, IA_CMD_DYNAMIC_PARAMS_CMDS_GET,
                                                    IA_CMD_OPT_GET, &dnaCmdList);
    if (!SNS_ASSERT_AT(
            sensorctl::site::kGetDnaStyle, listed,
            "SNS_SUCCESS == ia_ioctrl_v2(p_channelID-1, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, "
            "(void*)(&dnaCmdList))",
            "")) {
        memset(&dnaCmdList, 0, sizeof(dnaCmdList));  // whatever a failed query left is not a list
    }

    // A printed document fails to parse only when it is empty.
    SNS_ASSERT_AT(sensorctl::site::kGetDnaStyle,
                  p_bParsed
                      ? nullptr != objStyleXmlDoc.FirstChild()
                      : tinyxml2::XML_SUCCESS == objStyleXmlDoc.Parse(szStyle != nullptr ? szStyle : ""),
                  "objStyleXmlDoc.LoadMem(szStyle, TIXML_ENCODING_UTF8)", "");
    XMLElement* root = objStyleXmlDoc.RootElement();
    SNS_DBG(0, "dnaCmdList.cmd_cnt(%d)\n", dnaCmdList.cmd_cnt);

    const int cmdCount = boundedCount(dnaCmdList.cmd_cnt, IA_DYNAMIC_CMDS_MAX);
    // One pass finds every setting the commands and the show flags name.
    int ids[IA_DYNAMIC_CMDS_MAX + 2];
    for (int i = 0; i < cmdCount; ++i) ids[i] = dnaCmdList.cmd_list[i];
    ids[cmdCount] = KEY_EMPTY1;
    ids[cmdCount + 1] = KEY_EMPTY2;
    index.build(root, ids, cmdCount + 2);
    for (int i = 0; i < cmdCount; ++i) {
        const int cmd = dnaCmdList.cmd_list[i];
        SNS_DBG(0, "dnaCmdList.cmd_list[%d] = cmd(%d)\n", i, cmd);
        ia_dynamic_params_attr_st dnaParamList;
        memset(&dnaParamList, 0, sizeof(dnaParamList));
        const bool ranged = SNS_SUCCESS == ia_ioctrl_v2(p_channelID - 1, static_cast<ia_cmd_e>(cmd),
                                                        IA_CMD_OPT_GET_PARAM_RNAGE, &dnaParamList);
        // Without the sensor's values the setting keeps what the style says.
        if (!SNS_ASSERT_AT(sensorctl::site::kGetDnaStyle, ranged,
                           "SNS_SUCCESS == ia_ioctrl_v2(p_channelID-1, (ia_cmd_e)dnaCmdList.cmd_list[i], "
                           "IA_CMD_OPT_GET_PARAM_RNAGE, (void*)(&dnaParamList))",
                           "")) {
            continue;
        }
        if (p_pRules != nullptr) p_pRules->addSensorValues(cmd, dnaParamList);
        if (keepsStyleValue(cmd)) preferStyleValue(index, i, cmd, dnaParamList);
        const bool adapted = index.forEach(
            cmd, [&](XMLElement* setting) { return adaptSetting(setting, cmd, dnaParamList, &index); });
        SNS_ASSERT_AT(
            sensorctl::site::kGetDnaStyle, adapted,
            "SNS_SUCCESS == doDnaStyle(objStyleXmlDoc.RootElement(), dnaCmdList.cmd_list[i], &dnaParamList)",
            "");
    }

    if (p_bShowWDRFalg) removeSetting(index, root, KEY_EMPTY1);
    if (getshowBeawayFalg()) removeSetting(index, root, KEY_EMPTY2);
}

}  // namespace

int getDnaStyle(int p_channelID, const char* szStyle, std::string& strDnaStyle, bool p_bShowWDRFalg) {
    XMLDocument objStyleXmlDoc;
    SettingIndex index(SettingIndex::Asked);
    adaptDnaStyle(p_channelID, szStyle, objStyleXmlDoc, false, p_bShowWDRFalg, nullptr, index);
    tinyxml2::XMLPrinter printer;
    objStyleXmlDoc.Print(&printer);
    strDnaStyle = printer.CStr();
    return SNS_SUCCESS;
}

int doDnaStyle(XMLElement* node, int cmd, const ia_dynamic_params_attr_st* attr) {
    if (node == nullptr) return 0;
    if (attr == nullptr) return -1;
    const bool adapted = forEachSettingWithId(
        node, cmd, [&](XMLElement* setting) { return adaptSetting(setting, cmd, *attr, nullptr); });
    return adapted ? 0 : -1;
}

int getDnaValbyCmdId(XMLElement* node, int cmd, int& value) {
    forEachSettingWithId(node, cmd, [&](XMLElement* setting) {
        int32_t found = 0;
        if (decimalAttribute(setting, "value", &found)) value = found;
        return true;
    });
    return 0;
}

int getNodebyCmdId(XMLElement* node, int cmd, XMLElement*& found) {
    forEachSettingWithId(node, cmd, [&](XMLElement* setting) {
        found = setting;
        return true;
    });
    return 0;
}

int DeleteNode(XMLElement* root, XMLElement* node) {
    if (root == nullptr || node == nullptr) return -1;
    tinyxml2::XMLNode* parentNode = node->Parent();
    XMLElement* parent = parentNode != nullptr ? parentNode->ToElement() : nullptr;
    if (parent != nullptr) parent->DeleteChild(node);
    return 0;
}

int ModifyNodebyCmdId(XMLElement* node, int cmd) {
    forEachSettingWithId(node, cmd, [&](XMLElement* setting) {
        if (cmd == KEY_HLC_SWITCH) setting->SetAttribute("enable_list", "128");
        if (cmd == KEY_BLC_SWITCH) setting->SetAttribute("enable_list", "112");
        return true;
    });
    return 0;
}

int sensorctl::factoryData(int p_channelID, const char* p_szStyle, KeyVal* p_pKeyVal, u32* p_pnKeyValNum,
                           bool p_bShowWDRFalg, u32 p_nCapacity, SettingRules* p_pRules,
                           sensorinternal::MergedStyle* p_pMerged) {
    if (p_pnKeyValNum == nullptr) return SNS_SUCCESS;
    // The adapted document itself, not its print parsed again: the same elements and
    // attributes. A printed dynamic style fails to parse only when it is empty, which is
    // when the document holds nothing. The merged style's own document, when it is held,
    // stands for p_szStyle parsed again and is used up.
    XMLDocument objLocal;
    const bool bParsed = p_pMerged != nullptr && p_pMerged->held;
    XMLDocument& objDnaStyleDoc = bParsed ? p_pMerged->doc : objLocal;
    if (p_pMerged != nullptr) p_pMerged->held = false;
    // The index of the adaptation holds every element with an id that the adapted document
    // still has, in document order: the rules and the factory set need no walk of their own.
    SettingIndex index(SettingIndex::Every);
    adaptDnaStyle(p_channelID, p_szStyle, objDnaStyleDoc, bParsed, p_bShowWDRFalg, p_pRules, index);
    SNS_ASSERT_AT(sensorctl::site::kGetFctData, nullptr != objDnaStyleDoc.FirstChild(),
                  "objDnaStyleDoc.LoadMem(strDnaStyle.c_str(), TIXML_ENCODING_UTF8)", "");
    *p_pnKeyValNum = 0;
    bool walked = true;  // until a record finds no room
    index.forEachSetting([&](const XMLElement* setting, int32_t id) {
        const SettingAttributes stAttributes(setting);
        if (p_pRules != nullptr) p_pRules->addSetting(setting, static_cast<u32>(id), stAttributes);
        if (walked) walked = takeRecord(id, stAttributes.szValue, p_pKeyVal, p_pnKeyValNum, p_nCapacity);
    });
    SNS_ASSERT_AT(sensorctl::site::kGetFctData, walked,
                  "SNS_SUCCESS == style2KeyVal(pRootNode, p_pKeyVal, p_pnKeyValNum)", "p_pnKeyValNum(%u)\n",
                  *p_pnKeyValNum);
    return SNS_SUCCESS;
}

int getFctData(int p_channelID, const char* p_szStyle, KeyVal* p_pKeyVal, u32* p_pnKeyValNum,
               bool p_bShowWDRFalg, u32 p_nCapacity) {
    return sensorctl::factoryData(p_channelID, p_szStyle, p_pKeyVal, p_pnKeyValNum, p_bShowWDRFalg,
                                  p_nCapacity, nullptr, nullptr);
}

int style2KeyVal(const XMLElement* pRootNode, KeyVal* p_pKeyVal, u32* p_pnKeyValNum, u32 p_nCapacity) {
    if (p_pnKeyValNum == nullptr) return -1;
    const bool fits = sensorinternal::walkElements(pRootNode, [&](const XMLElement* element) {
        int32_t id = 0;
        if (!decimalAttribute(element, "id", &id)) return Walk::Descend;
        return takeRecord(id, element->Attribute("value"), p_pKeyVal, p_pnKeyValNum, p_nCapacity)
                   ? Walk::Descend
                   : Walk::Stop;
    });
    return fits ? SNS_SUCCESS : -1;
}
