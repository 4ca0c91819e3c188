// System configuration: module copy, scheme count, device type, the merged UI style.
#include "sensor.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include <sensordll/DevicePath.h>
#include <sensordll/SensorLog.h>
#include <sensordll/platform/MachineInfo.h>

#include "ReportSites.h"
#include "SensorFile.h"
#include "SensorInternal.h"

namespace {

// Builds a SysConfig from the module configuration, the machine information and two style
// documents, and frees what it owns. initSysConf() copies the module first, because the scheme
// count is read from the copied detail text. The device type and the channel then pick a pair of
// files through kDeviceStyles and kStyleFiles, and the two texts are merged into szUIStyle. Failed
// checks are reported and the work goes on with a fallback or with what was loaded, so the result
// is SNS_SUCCESS even then. The record owns its texts until uinitSysConf().
const u32 kDefaultSchemeSum = 4;
// Every user scheme has its own file and is loaded at each start: a module text asking for
// millions would fill the flash and the memory.
const u32 kMaxSchemeSum = 32;

// The values index kStyleFiles, so both must keep the same order.
enum StyleChoice { kGeneral, kDome, kThermal };

// A base style and the diversity document merged into it; the two are chosen together.
struct StyleFiles {
    const char* style;
    const char* diversity;
};

const StyleFiles kStyleFiles[] = {
    {SNS_STYLE_DIR "style/Style.xml", SNS_STYLE_DIR "styleDiversity/StyleDiversity.xml"},
    {SNS_STYLE_DIR "style/Style_dome.xml", SNS_STYLE_DIR "styleDiversity/StyleDiversity_dome.xml"},
    {SNS_STYLE_DIR "style/Style_Thermal.xml", SNS_STYLE_DIR "styleDiversity/StyleDiversity_Thermal.xml"},
};

// The accepted device types and their style documents (other channels, channel 2);
// any other type is a dome.
#define SNS_DEVICE_STYLES(X)                              \
    X(IPCAMERA, kGeneral, kGeneral)                       \
    X(FACE_DETECT, kGeneral, kGeneral)                    \
    X(VEHICLE_DETECT, kGeneral, kGeneral)                 \
    X(AIMULTI_OBJECT_DETECT, kGeneral, kGeneral)          \
    X(IPDOME, kDome, kDome)                               \
    X(LPR, kGeneral, kGeneral)                            \
    X(IPP, kGeneral, kGeneral)                            \
    X(HUMAN_TEMPERATURE, kGeneral, kThermal)              \
    X(THERMAL_DEVICE, kGeneral, kThermal)                 \
    X(THERMAL_DOUBLE_SENSOR_DEVICE, kGeneral, kThermal)   \
    X(FISHEYE, kGeneral, kGeneral)                        \
    X(DOMECORE, kDome, kDome)                             \
    X(THERMAL_DOUBLE_SENSOR_DOME_DEVICE, kDome, kThermal) \
    X(DOMECORE_THERMAL_DEVICE, kDome, kDome)

struct DeviceStyle {
    u32 nDeviceType;
    StyleChoice otherChannel;
    StyleChoice channel2;
};

// The table and the logged check text both expand from SNS_DEVICE_STYLES, so a type added there
// appears in both.
#define SNS_DEVICE_STYLE_ROW(name, other, ch2) {DeviceType::name, other, ch2},
const DeviceStyle kDeviceStyles[] = {SNS_DEVICE_STYLES(SNS_DEVICE_STYLE_ROW)};
#undef SNS_DEVICE_STYLE_ROW
// Adding or removing a type stops the build until this count is changed too.
static_assert(sizeof(kDeviceStyles) / sizeof(kDeviceStyles[0]) == 14, "fourteen accepted device types");

// The check as the log spells it: one comparison per accepted type, joined by " || ".
#define SNS_DEVICE_STYLE_TEXT(name, other, ch2) " || DeviceType::" #name " == p_stSysConf->nDeviceType"
// The adjacent literals join into one string that starts with " || DeviceType::IPCAMERA == ...".
const char kDeviceTypeCheck[] = SNS_DEVICE_STYLES(SNS_DEVICE_STYLE_TEXT);
#undef SNS_DEVICE_STYLE_TEXT
// Skips the leading " || ": sizeof counts its four characters and the terminator, hence the minus
// 1.
const char* const kDeviceTypeCheckText = kDeviceTypeCheck + sizeof(" || ") - 1;

const DeviceStyle* findDeviceStyle(u32 nDeviceType) {
    for (const DeviceStyle& entry : kDeviceStyles) {
        if (entry.nDeviceType == nDeviceType) return &entry;
    }
    return nullptr;
}

const StyleFiles& chooseStyleFiles(const DeviceStyle* device, int p_nChannelId) {
    if (device == nullptr) return kStyleFiles[kDome];
    // HUMAN_TEMPERATURE gets the thermal pair on channel 2 and the general pair on any other
    // channel.
    return kStyleFiles[p_nChannelId == 2 ? device->channel2 : device->otherChannel];
}

// Copies text into a field of size bytes, cut to fit, always terminated.
void copyCut(char* field, size_t size, const std::string& text) {
    // size must be at least 1, or size - 1 wraps around. With size 8, a text of 10 characters is
    // cut to 7 and the terminator goes to index 7.
    const size_t len = text.size() < size - 1 ? text.size() : size - 1;
    memcpy(field, text.data(), len);
    field[len] = '\0';
}

}  // namespace

// The exported form: the machine information is dropped on return, and the null argument means no
// merged document is kept for the caller.
int initSysConf(int p_nChannelId, const ModuleConfigure& p_objModuleConfigure, SysConfig* p_stSysConf) {
    MachineInfo machineInfo;
    return sensorinternal::initSysConf(p_nChannelId, p_objModuleConfigure, p_stSysConf, machineInfo, nullptr);
}

int sensorinternal::initSysConf(int p_nChannelId, const ModuleConfigure& p_objModuleConfigure,
                                SysConfig* p_stSysConf, MachineInfo& machineInfo, MergedStyle* p_pKeep) {
    if (!SNS_ASSERT_AT(sensorctl::site::kInitSysConf, NULL != p_stSysConf, "NULL != p_stSysConf", ""))
        return SNS_SUCCESS;
    // Overwrites pointers without freeing them, so a record already filled must pass through
    // uinitSysConf() first. It also leaves the language table null with count 0, which readers
    // treat as empty.
    memset(p_stSysConf, 0, sizeof(*p_stSysConf));
    ModuleConfig& module = p_stSysConf->moduleConfig;
    strcpy(module.szReserved1, "xxx");
    strcpy(module.szReserved2, "xxx");
    module.nModuleId = p_objModuleConfigure.getModuleId();
    copyCut(module.szDetail, sizeof(module.szDetail), p_objModuleConfigure.getDetail());
    copyCut(module.szParameters, sizeof(module.szParameters), p_objModuleConfigure.getParameters());

    // A nonzero result means no count was obtained from the detail text, and the default of 4
    // replaces whatever the field holds.
    if (getDetailFieldTou32(module.szDetail, "max_scheme", &p_stSysConf->nSchemeSum) != 0) {
        p_stSysConf->nSchemeSum = kDefaultSchemeSum;
    }
    // A max_scheme of 1000000 is reported and lowered to 32; a value of 0 passes unchanged.
    if (!SNS_ASSERT_AT(sensorctl::site::kInitSysConf, p_stSysConf->nSchemeSum <= kMaxSchemeSum,
                       "p_stSysConf->nSchemeSum <= kMaxSchemeSum", "max_scheme(%u)\n",
                       p_stSysConf->nSchemeSum))
        p_stSysConf->nSchemeSum = kMaxSchemeSum;

    // Reset first, so that values from the caller's earlier use do not survive a failed parse.
    machineInfo = MachineInfo();
    SNS_ASSERT_AT(
        sensorctl::site::kInitSysConf,
        SystemInfoParser::parseMachineInfo(devicePath(SNS_MACHINE_INFO_FILE), machineInfo),
        "SystemInfoParser::parseMachineInfo(\"/mnt/mtd/code/factory_setting/machineinfo.ini\", machineInfo)",
        "");
    p_stSysConf->nDeviceType = static_cast<u32>(machineInfo.getDeviceType());

    const DeviceStyle* device = findDeviceStyle(p_stSysConf->nDeviceType);
    // Only reports an unlisted type: chooseStyleFiles() takes the null and falls back to the dome
    // pair.
    SNS_ASSERT_AT(sensorctl::site::kInitSysConf, device != nullptr, kDeviceTypeCheckText,
                  "machineinfo, devicetype(%d) error, must be 1 or 4 or 8 or 9 or 13\n",
                  static_cast<int>(p_stSysConf->nDeviceType));
    const StyleFiles& files = chooseStyleFiles(device, p_nChannelId);

    int nRead = 0;
    p_stSysConf->szUIStyle = sensorinternal::loadWholeText(files.style, &nRead);
    SNS_ASSERT_AT(sensorctl::site::kInitSysConf, nRead > 0,
                  "loadFromFile(strStyleFileName.c_str(), p_stSysConf->szUIStyle, "
                  "getFileLen(strStyleFileName.c_str())) > 0",
                  "");
    char* ui_styleDiversity = sensorinternal::loadWholeText(files.diversity, &nRead);
    SNS_ASSERT_AT(sensorctl::site::kInitSysConf, nRead > 0,
                  "loadFromFile(strStyleDivFileName.c_str(), ui_styleDiversity, "
                  "getFileLen(strStyleDivFileName.c_str())) > 0",
                  "");

    // The style goes in by address, so the merge can replace the buffer; the pointer left there
    // belongs to the record and is freed by uinitSysConf().
    SNS_ASSERT_AT(
        sensorctl::site::kInitSysConf,
        SNS_SUCCESS ==
            sensorinternal::mergeStyle(&module, &p_stSysConf->szUIStyle, ui_styleDiversity, p_pKeep),
        "SNS_SUCCESS == mergeStyle(&p_stSysConf->moduleConfig, &p_stSysConf->szUIStyle, ui_styleDiversity)",
        "");
    // The diversity text serves the merge only and is not kept in the record. free() accepts null,
    // so a failed load needs no branch.
    free(ui_styleDiversity);
    return SNS_SUCCESS;
}

void uinitSysConf(SysConfig* p_stSysConf) {
    if (p_stSysConf == nullptr) return;
    if (p_stSysConf->pLanguage != nullptr) {
        // The texts are freed before the table that holds their pointers. nLanguageSum must match
        // the table's real length, as it alone bounds the loop.
        for (u32 i = 0; i < p_stSysConf->nLanguageSum; ++i) {
            LanguageConfig& language = p_stSysConf->pLanguage[i];
            free(language.szCommonFile);
            free(language.szLanguageFile);
            language.szCommonFile = nullptr;
            language.szLanguageFile = nullptr;
        }
        free(p_stSysConf->pLanguage);
        p_stSysConf->pLanguage = nullptr;
    }
    p_stSysConf->nLanguageSum = 0;
    free(p_stSysConf->szUIStyle);
    // Nulling each freed pointer is what lets a second call pass through without freeing twice.
    // The module copy, scheme count and device type are left as they were.
    p_stSysConf->szUIStyle = nullptr;
}
