// The dynamic style (the stored style adapted to what the sensor reports), its node
// functions, and the factory set read out of it.
#include <stdio.h>
#include <string.h>

#include <string>

#include "ISensorController.h"
#include "SensorFile.h"
#include "SensorInternal.h"
#include "SensorLog.h"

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

// Makes the style's own value the default when the sensor lists it (i: list position, for the log).
void preferStyleValue(XMLElement* root, int i, int cmd, ia_dynamic_params_attr_st& dnaParamList) {
    int nVal = 0;
    getDnaValbyCmdId(root, cmd, nVal);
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

// Adapts one matching setting: sensor default as value, unsupported options removed.
// false when an option has no "index".
bool adaptSetting(XMLElement* setting, int cmd, const ia_dynamic_params_attr_st& attr) {
    SNS_DBG(0, "_________________cmd(%d) default(%d)__________________\n", cmd, attr.default_val);
    setting->SetAttribute("value", attr.default_val);
    XMLElement* option = setting->FirstChildElement();
    while (option != nullptr) {
        int32_t index = 0;
        if (!decimalAttribute(option, "index", &index)) return false;
        XMLElement* next = option->NextSiblingElement();
        if (!isSupported(attr, index)) {
            SNS_DBG(0, "_________________delete comboitem(%s)__________________\n",
                    option->Attribute("index"));
            setting->DeleteChild(option);
        }
        option = next;
    }
    return true;
}

// Removes the (last) setting with this id.
void removeSetting(XMLElement* root, int cmd) {
    XMLElement* node = nullptr;
    getNodebyCmdId(root, cmd, node);
    if (node != nullptr) DeleteNode(root, node);
}

}  // namespace

int getDnaStyle(int p_channelID, const char* szStyle, std::string& strDnaStyle, bool p_bShowWDRFalg) {
    ia_dynamic_params_cmds_st dnaCmdList;
    memset(&dnaCmdList, 0, sizeof(dnaCmdList));
    const bool listed = SNS_SUCCESS == ia_ioctrl_v2(p_channelID - 1, IA_CMD_DYNAMIC_PARAMS_CMDS_GET,
                                                    IA_CMD_OPT_GET, &dnaCmdList);
    if (!SNS_ASSERT(
            listed,
            "SNS_SUCCESS == ia_ioctrl_v2(p_channelID-1, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, "
            "(void*)(&dnaCmdList))",
            "")) {
        memset(&dnaCmdList, 0, sizeof(dnaCmdList));  // whatever a failed query left is not a list
    }

    XMLDocument objStyleXmlDoc;
    SNS_ASSERT(tinyxml2::XML_SUCCESS == objStyleXmlDoc.Parse(szStyle != nullptr ? szStyle : ""),
               "objStyleXmlDoc.LoadMem(szStyle, TIXML_ENCODING_UTF8)", "");
    XMLElement* root = objStyleXmlDoc.RootElement();
    SNS_DBG(0, "dnaCmdList.cmd_cnt(%d)\n", dnaCmdList.cmd_cnt);

    const int cmdCount = boundedCount(dnaCmdList.cmd_cnt, IA_DYNAMIC_CMDS_MAX);
    for (int i = 0; i < cmdCount; ++i) {
        const int cmd = dnaCmdList.cmd_list[i];
        SNS_DBG(0, "dnaCmdList.cmd_list[%d] = cmd(%d)\n", i, cmd);
        ia_dynamic_params_attr_st dnaParamList;
        memset(&dnaParamList, 0, sizeof(dnaParamList));
        const bool ranged = SNS_SUCCESS == ia_ioctrl_v2(p_channelID - 1, static_cast<ia_cmd_e>(cmd),
                                                        IA_CMD_OPT_GET_PARAM_RNAGE, &dnaParamList);
        // Without the sensor's values the setting keeps what the style says.
        if (!SNS_ASSERT(ranged,
                        "SNS_SUCCESS == ia_ioctrl_v2(p_channelID-1, (ia_cmd_e)dnaCmdList.cmd_list[i], "
                        "IA_CMD_OPT_GET_PARAM_RNAGE, (void*)(&dnaParamList))",
                        "")) {
            continue;
        }
        if (keepsStyleValue(cmd)) preferStyleValue(root, i, cmd, dnaParamList);
        SNS_ASSERT(
            0 == doDnaStyle(root, cmd, &dnaParamList),
            "SNS_SUCCESS == doDnaStyle(objStyleXmlDoc.RootElement(), dnaCmdList.cmd_list[i], &dnaParamList)",
            "");
    }

    if (p_bShowWDRFalg) removeSetting(root, KEY_EMPTY1);
    if (g_bShoWBeawayFalg) removeSetting(root, KEY_EMPTY2);

    tinyxml2::XMLPrinter printer;
    objStyleXmlDoc.Print(&printer);
    strDnaStyle = printer.CStr();
    return SNS_SUCCESS;
}

int doDnaStyle(XMLElement* node, int cmd, const ia_dynamic_params_attr_st* attr) {
    if (node == nullptr) return 0;
    if (attr == nullptr) return -1;
    const bool adapted = forEachSettingWithId(
        node, cmd, [&](XMLElement* setting) { return adaptSetting(setting, cmd, *attr); });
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

int getFctData(int p_channelID, const char* p_szStyle, KeyVal* p_pKeyVal, u32* p_pnKeyValNum,
               bool p_bShowWDRFalg, u32 p_nCapacity) {
    if (p_pnKeyValNum == nullptr) return SNS_SUCCESS;
    std::string strDnaStyle;
    SNS_ASSERT(SNS_SUCCESS == getDnaStyle(p_channelID, p_szStyle, strDnaStyle, p_bShowWDRFalg),
               "SNS_SUCCESS == getDnaStyle(p_channelID,p_szStyle, strDnaStyle,p_bShowWDRFalg)", "");
    XMLDocument objDnaStyleDoc;
    SNS_ASSERT(tinyxml2::XML_SUCCESS == objDnaStyleDoc.Parse(strDnaStyle.c_str()),
               "objDnaStyleDoc.LoadMem(strDnaStyle.c_str(), TIXML_ENCODING_UTF8)", "");
    *p_pnKeyValNum = 0;
    const XMLElement* pRootNode = objDnaStyleDoc.RootElement();
    const bool walked = SNS_SUCCESS == style2KeyVal(pRootNode, p_pKeyVal, p_pnKeyValNum, p_nCapacity);
    SNS_ASSERT(walked, "SNS_SUCCESS == style2KeyVal(pRootNode, p_pKeyVal, p_pnKeyValNum)",
               "p_pnKeyValNum(%u)\n", *p_pnKeyValNum);
    return SNS_SUCCESS;
}

int style2KeyVal(const XMLElement* pRootNode, KeyVal* p_pKeyVal, u32* p_pnKeyValNum, u32 p_nCapacity) {
    if (p_pnKeyValNum == nullptr) return -1;
    if (p_pKeyVal == nullptr) p_nCapacity = 0;
    const bool fits = sensorinternal::walkElements(pRootNode, [&](const XMLElement* element) {
        int32_t id = 0;
        int32_t value = 0;
        if (!decimalAttribute(element, "id", &id) || !decimalAttribute(element, "value", &value)) {
            return Walk::Descend;
        }
        if (*p_pnKeyValNum >= p_nCapacity) return Walk::Stop;  // no room: report, never write past it
        p_pKeyVal[*p_pnKeyValNum].key = static_cast<u32>(id);
        p_pKeyVal[*p_pnKeyValNum].value = value;
        ++*p_pnKeyValNum;
        return Walk::Descend;
    });
    return fits ? SNS_SUCCESS : -1;
}
