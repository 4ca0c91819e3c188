// Merging of the style diversity rules into the style document.
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <sensordll/DevicePath.h>
#include <sensordll/SensorLog.h>
#include <sensordll/platform/KvFile.h>
#include <sensordll/platform/StringHandler.h>

#include "Mutex.h"
#include "ReportSites.h"
#include "SensorFile.h"
#include "SensorInternal.h"

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace {

// The merge file has one fixed path: two merges must not interleave its write and read-back.
sensorctl::Mutex g_mergeFileMutex;

// Texts are compared in their first 5 characters.
bool sameInFirstFive(const char* a, const char* b) { return strncmp(a, b, 5) == 0; }

// A condition holds when one accepted value (or the whole list) matches the field's value.
bool conditionHolds(const char* accepted, const char* fieldValue) {
    std::vector<std::string> values;
    StringHandler::split(accepted, values, ",");
    for (const std::string& value : values) {
        if (sameInFirstFive(value.c_str(), fieldValue)) return true;
    }
    return sameInFirstFive(accepted, fieldValue);
}

void logAttr(const tinyxml2::XMLAttribute* attr) {
    SNS_DBG(0, "modi_attr->Name()(%s), modi_attr->Value()(%s)\n", attr->Name(), attr->Value());
}

// Applies the operations of a condition element whose condition holds.
void applyOperations(XMLDocument& doc_style, const XMLElement* node_first,
                     const tinyxml2::XMLAttribute* attr) {
    const XMLElement* node_second = node_first->FirstChildElement();
    if (!SNS_ASSERT_AT(sensorctl::site::kMergeStyle, NULL != node_second,
                       "NULL != (node_second = node_first->FirstChildElement())", ""))
        return;
    for (; node_second != nullptr; node_second = node_second->NextSiblingElement()) {
        logAttr(attr);
        updateStyleTab(&doc_style, node_second->Name(), node_second->Attribute("tab_key"),
                       node_second->FirstChildElement());
        logAttr(attr);
    }
}

// Applies a condition element when at least one of its conditions holds.
void applyConditionElement(XMLDocument& doc_style, const XMLElement* node_first, const char* szDetail) {
    for (const tinyxml2::XMLAttribute* attr = node_first->FirstAttribute(); attr != nullptr;
         attr = attr->Next()) {
        logAttr(attr);
        char nVal[10] = {0};
        if (getDetailFieldToStr(szDetail, attr->Name(), nVal) != 0 || !conditionHolds(attr->Value(), nVal)) {
            SNS_DBG(0, "modi_attr->Name()(%s), modi_attr->Value()(%s) nVal(%s)\n", attr->Name(),
                    attr->Value(), nVal);
            continue;
        }
        logAttr(attr);
        applyOperations(doc_style, node_first, attr);
        return;
    }
}

// Writes the merged text to the merge file and makes it the style text. The same
// documents merge to the same text at every start: a merge file that holds it already is
// left as it is. The text comes from memory: after a failed write the file may be another
// start's, which must not be used, so it is removed as well. SNS_ERR_NOT_STORED when the
// file was not written. *p_pbHeld: whether *ui_style is now the merged text.
int storeMergedStyle(const char* merged, size_t size, char** ui_style, bool* p_pbHeld) {
    int nRet = SNS_SUCCESS;
    {
        sensorctl::MutexLock lock(g_mergeFileMutex);
        const sensorinternal::WholeText stFile = sensorinternal::readWholeText(SNS_MERGE_STYLE_FILE);
        // Only a plain file counts: a link planted there is replaced, never kept.
        struct stat stLink;
        const bool bCurrent = 0 == lstat(devicePath(SNS_MERGE_STYLE_FILE).c_str(), &stLink) &&
                              S_ISREG(stLink.st_mode) && stFile.nRead >= 0 &&
                              static_cast<size_t>(stFile.nRead) == size &&
                              0 == memcmp(stFile.text, merged, size);
        free(stFile.text);
        const INT64 nLen = static_cast<INT64>(size);
        if (!bCurrent && nLen != sensorinternal::saveWholeFile(SNS_MERGE_STYLE_FILE, merged, nLen)) {
            SNS_WARN("merge file %s not written; the merged style is used from memory\n",
                     SNS_MERGE_STYLE_FILE);
            KvFile::remove(devicePath(SNS_MERGE_STYLE_FILE).c_str());
            nRet = SNS_ERR_NOT_STORED;
        }
    }
    char* resized = static_cast<char*>(realloc(*ui_style, size + 1));
    if (!SNS_ASSERT_AT(sensorctl::site::kMergeStyle, resized != nullptr,
                       "NULL != (*ui_style = realloc(*ui_style, file_len + 1))", "")) {
        // The old text stays the caller's, unchanged.
        return nRet;
    }
    memcpy(resized, merged, size);
    resized[size] = '\0';
    *ui_style = resized;
    *p_pbHeld = true;
    return nRet;
}

}  // namespace

int mergeStyle(ModuleConfig* p_stModuleConfig, char** ui_style, const char* ui_styleDiversity) {
    return sensorinternal::mergeStyle(p_stModuleConfig, ui_style, ui_styleDiversity, nullptr);
}

int sensorinternal::mergeStyle(ModuleConfig* p_stModuleConfig, char** ui_style, const char* ui_styleDiversity,
                               MergedStyle* p_pKeep) {
    if (p_pKeep != nullptr) {
        p_pKeep->doc.Clear();
        p_pKeep->held = false;
    }
    if (!SNS_ASSERT_AT(sensorctl::site::kMergeStyle, NULL != ui_style, "NULL != ui_style", ""))
        return SNS_SUCCESS;
    const char* szDetail = p_stModuleConfig != nullptr ? p_stModuleConfig->szDetail : "";

    // On a parse failure TinyXML keeps an empty document, which the merge then works on.
    XMLDocument objLocal;
    XMLDocument& doc_style = p_pKeep != nullptr ? p_pKeep->doc : objLocal;
    SNS_ASSERT_AT(sensorctl::site::kMergeStyle,
                  tinyxml2::XML_SUCCESS == doc_style.Parse(*ui_style != nullptr ? *ui_style : ""),
                  "doc_style.LoadMem(*ui_style, TIXML_ENCODING_UTF8)", "");
    XMLDocument doc_style_div;
    SNS_ASSERT_AT(
        sensorctl::site::kMergeStyle,
        tinyxml2::XML_SUCCESS == doc_style_div.Parse(ui_styleDiversity != nullptr ? ui_styleDiversity : ""),
        "doc_style_div.LoadMem(ui_styleDiversity, TIXML_ENCODING_UTF8)", "");

    const XMLElement* node_first = doc_style_div.RootElement();
    if (SNS_ASSERT_AT(sensorctl::site::kMergeStyle, NULL != node_first,
                      "NULL != (node_first = doc_style_div.RootElement())", "")) {
        for (; node_first != nullptr; node_first = node_first->NextSiblingElement()) {
            applyConditionElement(doc_style, node_first, szDetail);
        }
    }

    // The print is used where the printer holds it, without a copy.
    tinyxml2::XMLPrinter printer;
    doc_style.Print(&printer);
    SNS_INFO(35, "%s\n", printer.CStr());
    bool bHeld = false;
    const int nRet = storeMergedStyle(printer.CStr(), strlen(printer.CStr()), ui_style, &bHeld);
    if (p_pKeep != nullptr) p_pKeep->held = bHeld;
    return nRet;
}

int updateStyleTab(XMLDocument* doc_style, const char* operation, const char* tab_key,
                   const XMLElement* new_tab) {
    XMLElement* root = doc_style != nullptr ? doc_style->RootElement() : nullptr;
    XMLElement* tab_node = root != nullptr ? root->FirstChildElement() : nullptr;
    if (!SNS_ASSERT(NULL != tab_node, "NULL != (tab_node = doc_style->RootElement()->FirstChildElement())",
                    "")) {
        return 0;
    }
    if (tab_key == nullptr || operation == nullptr) return 0;
    for (; tab_node != nullptr; tab_node = tab_node->NextSiblingElement()) {
        const char* key = tab_node->Attribute("key");
        if (key != nullptr && strcmp(key, tab_key) == 0) break;
    }
    if (tab_node == nullptr) return 0;

    const bool modify = strcmp(operation, "Modify") == 0;
    if ((modify || strcmp(operation, "AddAfter") == 0) && new_tab != nullptr) {
        root->InsertAfterChild(tab_node, new_tab->DeepClone(doc_style));
        if (modify) root->DeleteChild(tab_node);
    } else if (strcmp(operation, "Delete") == 0) {
        root->DeleteChild(tab_node);
    }
    return 0;
}
