// Helpers shared by the library's free functions (not exported).
#ifndef SENSOR_INTERNAL_H
#define SENSOR_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include <tinyxml2.h>

#include <sensordll/SensorParamFile.h>
#include <sensordll/SensorTypes.h>
#include <sensordll/platform/MachineInfo.h>
#include <sensordll/platform/ModuleConfigure.h>

#include "sensor.h"

namespace sensorinternal {

// Reads one decimal number from [*p, end): leading blanks, an optional sign, then digits
// up to the first other character. Advances *p past what it read. false (and *p left
// alone) when no digit follows. Values beyond 32 bits wrap, as atoi does on the camera.
bool parseDecimal(const char** p, const char* end, int32_t* value);

// The same for numbers from the host, which must not wrap: a number outside [min, max]
// reads as no number at all (false, *p left alone).
bool parseDecimalInRange(const char** p, const char* end, int64_t min, int64_t max, int64_t* value);

// What a 32-bit field of a host text may hold: keys are unsigned but written signed, so
// both spellings of a key pass; values are signed.
constexpr int64_t kKeyTextMin = INT32_MIN;
constexpr int64_t kKeyTextMax = UINT32_MAX;
constexpr int64_t kValueTextMin = INT32_MIN;
constexpr int64_t kValueTextMax = INT32_MAX;

// The decimal value of a text as the style documents and detail fields write numbers;
// no digits gives 0. A null text is 0.
int32_t decimalValue(const char* text);
int32_t decimalValue(const char* begin, const char* end);

// The decimal value of an attribute; false when the element lacks it. TinyXML's own
// integer readers accept hex and keep the default on junk, which the documents never mean.
bool decimalAttribute(const tinyxml2::XMLElement* element, const char* name, int32_t* value);

// saveToFile for constant texts, which it only reads.
inline int saveWholeFile(const char* file_name, const char* data, INT64 file_len) {
    return saveToFile(const_cast<char*>(file_name), const_cast<char*>(data), file_len);
}

// Removes the temporaries that interrupted writes of the library left beside the files it
// writes (parameter, version and merge files); those of writes in progress stay.
void removeStaleTemporaries();

// getFileLen then loadFromFile into a fresh zero-filled heap text of length + 1 bytes,
// with their statements, opening the file once. The loadFromFile result goes to *p_pnRead.
char* loadWholeText(const char* file_name, int* p_pnRead);

// The read of loadWholeText without statements (text: the caller frees it; nRead: what
// loadFromFile returns).
struct WholeText {
    bool opened;
    char* text;
    int nRead;
};
WholeText readWholeText(const char* file_name);

// The merged style as a document, handed from the merge to the dynamic style so a start
// parses the style once. held: the style text is exactly the print of doc.
struct MergedStyle {
    tinyxml2::XMLDocument doc;
    bool held = false;
};

// mergeStyle that leaves the merged document in *p_pKeep (may be null).
int mergeStyle(ModuleConfig* p_stModuleConfig, char** ui_style, const char* ui_styleDiversity,
               MergedStyle* p_pKeep);

// initSysConf that hands out the machine information it read, so a start reads it once,
// and the merged style document (p_pKeep may be null).
int initSysConf(int p_nChannelId, const ModuleConfigure& p_objModuleConfigure, SysConfig* p_stSysConf,
                MachineInfo& machineInfo, MergedStyle* p_pKeep);

// getVersion that also tells whether the file holds exactly the 4 bytes of the version.
int readVersionFile(u32* p_pnVersion, bool* p_pbExact);

// Counts reported by the image-algorithm library, bounded to the room of their record.
inline int boundedCount(int32_t count, int room) {
    if (count < 0) return 0;
    return count > room ? room : count;
}

enum class Walk { Descend, Skip, Stop };

// Pre-order walk of start and everything below it (never its siblings), without
// recursion. visit(element) says whether to enter the element's children, skip them, or
// stop. The visitor may change the children of an element it skips. false when stopped.
template <typename Element, typename Visit>
bool walkElements(Element* start, Visit&& visit) {
    Element* node = start;
    while (node != nullptr) {
        const Walk step = visit(node);
        if (step == Walk::Stop) return false;
        Element* next = step == Walk::Descend ? node->FirstChildElement() : nullptr;
        while (next == nullptr && node != start) {
            next = node->NextSiblingElement();
            if (next == nullptr) node = node->Parent()->ToElement();
        }
        node = next;
    }
    return true;
}

// Calls handle(element) for each setting whose "id" is cmd, at or below node. A matching
// element's children are not searched. handle returns false to end the search; the
// result is then false.
template <typename Element, typename Handle>
bool forEachSettingWithId(Element* node, int cmd, Handle&& handle) {
    return walkElements(node, [&](Element* element) {
        int32_t id = 0;
        if (!decimalAttribute(element, "id", &id) || id != cmd) return Walk::Descend;
        return handle(element) ? Walk::Skip : Walk::Stop;
    });
}

}  // namespace sensorinternal

#endif
