#include "ImagingTable.h"

namespace sensoronvif {

namespace {

using Kind = FieldOption::Kind;

// Names lists are matched through the stored value, not the position, so their order is free:
// kIrCut below starts with ON, whose option index is 1.
constexpr NamedValue kOffOn[] = {{"OFF", 0}, {"ON", 1}};
// Shared by the exposure, focus and white balance mode rows, so a change here alters all three.
constexpr NamedValue kAutoManual[] = {{"AUTO", 0}, {"MANUAL", 1}};
// Day/night mode: 0 auto, 1 day (filter in), 2 night (filter out); 3 (schedule) has no name.
constexpr NamedValue kIrCut[] = {{"ON", 1}, {"OFF", 2}, {"AUTO", 0}};
// The shutter options of the style, 1/3 s to 1/50000 s, in microseconds.
constexpr NamedValue kShutterMicros[] = {
    {nullptr, 1e6 / 3},     {nullptr, 1e6 / 6},     {nullptr, 1e6 / 12},    {nullptr, 1e6 / 25},
    {nullptr, 1e6 / 30},    {nullptr, 1e6 / 50},    {nullptr, 1e6 / 60},    {nullptr, 1e6 / 100},
    {nullptr, 1e6 / 120},   {nullptr, 1e6 / 150},   {nullptr, 1e6 / 200},   {nullptr, 1e6 / 250},
    {nullptr, 1e6 / 300},   {nullptr, 1e6 / 400},   {nullptr, 1e6 / 500},   {nullptr, 1e6 / 750},
    {nullptr, 1e6 / 1000},  {nullptr, 1e6 / 1500},  {nullptr, 1e6 / 2000},  {nullptr, 1e6 / 3000},
    {nullptr, 1e6 / 4000},  {nullptr, 1e6 / 5000},  {nullptr, 1e6 / 6000},  {nullptr, 1e6 / 8000},
    {nullptr, 1e6 / 10000}, {nullptr, 1e6 / 12000}, {nullptr, 1e6 / 15000}, {nullptr, 1e6 / 20000},
    {nullptr, 1e6 / 30000}, {nullptr, 1e6 / 50000}};
// The nearest focus distances of the style, in metres.
constexpr NamedValue kNearLimitMetres[] = {{nullptr, 0.1}, {nullptr, 0.3}, {nullptr, 0.6}, {nullptr, 1},
                                           {nullptr, 1.5}, {nullptr, 2},   {nullptr, 3},   {nullptr, 5},
                                           {nullptr, 10},  {nullptr, 20}};

// Fills two neighbouring members of a row, values and valueCount, from one argument, so the count
// cannot drift from the list: kIrCut gives 3, kShutterMicros 30. The argument must be a real
// array, since sizeof on a pointer would give a wrong count. Rows without a list write nullptr, 0
// instead.
#define SNS_VALUES(a) a, sizeof(a) / sizeof(a[0])

}  // namespace

// Rows are filled by position, so they must follow the member order of FieldRow. The first two
// strings can differ, as IrCutFilter is offered under IrCutFilterModes and CrGain under YrGain. In
// a Ladder row, option index 5 of kShutterMicros stands for 1e6 / 50 = 20000 µs, so inserting or
// moving an entry shifts the meaning of the indexes after it. Both ResponseTime rows use
// KEY_DELAY, so ToOn and ToOff share one delay and cannot hold different ones.
const FieldRow kFieldRows[] = {
    {"BacklightCompensation/Mode", "BacklightCompensation/Mode", Kind::List, KEY_BLC_SWITCH,
     Conversion::Names, true, 0, 0, SNS_VALUES(kOffOn)},
    {"BacklightCompensation/Level", "BacklightCompensation/Level", Kind::Range, KEY_BLC_STRG,
     Conversion::Linear, false, 0, 0, nullptr, 0},
    {"Brightness", "Brightness", Kind::Range, KEY_BRIGHTNESS, Conversion::Linear, false, 0, 0, nullptr, 0},
    {"ColorSaturation", "ColorSaturation", Kind::Range, KEY_SATURATION, Conversion::Linear, false, 0, 0,
     nullptr, 0},
    {"Contrast", "Contrast", Kind::Range, KEY_CONTRAST, Conversion::Linear, false, 0, 0, nullptr, 0},
    {"Exposure/Mode", "Exposure/Mode", Kind::List, KEY_EXPOSE_MODE, Conversion::Names, true, 0, 0,
     SNS_VALUES(kAutoManual)},
    {"Exposure/MaxExposureTime", "Exposure/MaxExposureTime", Kind::Range, KEY_MAX_SHUTTER, Conversion::Ladder,
     false, 0, 0, SNS_VALUES(kShutterMicros)},
    {"Exposure/MaxGain", "Exposure/MaxGain", Kind::Range, KEY_MAX_GAIN, Conversion::Linear, false, 0, 0,
     nullptr, 0},
    {"Exposure/ExposureTime", "Exposure/ExposureTime", Kind::Range, KEY_FIX_SHUTTER, Conversion::Ladder,
     false, 0, 0, SNS_VALUES(kShutterMicros)},
    {"Exposure/Gain", "Exposure/Gain", Kind::Range, KEY_FIX_GAIN, Conversion::Linear, false, 0, 0, nullptr,
     0},
    {"Focus/AutoFocusMode", "Focus/AutoFocusModes", Kind::List, KEY_AUTO_FOCUS_MODE, Conversion::Names, true,
     0, 0, SNS_VALUES(kAutoManual)},
    {"Focus/DefaultSpeed", "Focus/DefaultSpeed", Kind::Range, KEY_FOCUS_SPEED_LEVEL, Conversion::Linear,
     false, 0, 0, nullptr, 0},
    {"Focus/NearLimit", "Focus/NearLimit", Kind::Range, KEY_AUTO_FOCUS_NEAR_LIMIT, Conversion::Ladder, false,
     0, 0, SNS_VALUES(kNearLimitMetres)},
    {"IrCutFilter", "IrCutFilterModes", Kind::List, KEY_DN_MODE, Conversion::Names, false, 0, 0,
     SNS_VALUES(kIrCut)},
    {"Sharpness", "Sharpness", Kind::Range, KEY_SHARPNESS, Conversion::Linear, false, 0, 0, nullptr, 0},
    {"WideDynamicRange/Mode", "WideDynamicRange/Mode", Kind::List, KEY_WDR_MODE, Conversion::Names, true, 0,
     0, SNS_VALUES(kOffOn)},
    {"WideDynamicRange/Level", "WideDynamicRange/Level", Kind::Range, KEY_WDR_STRG, Conversion::Linear, false,
     0, 0, nullptr, 0},
    {"WhiteBalance/Mode", "WhiteBalance/Mode", Kind::List, KEY_WB_MODE, Conversion::Names, true, 0, 0,
     SNS_VALUES(kAutoManual)},
    {"WhiteBalance/CrGain", "WhiteBalance/YrGain", Kind::Range, KEY_R_GAIN, Conversion::Linear, false, 0, 0,
     nullptr, 0},
    {"WhiteBalance/CbGain", "WhiteBalance/YbGain", Kind::Range, KEY_B_GAIN, Conversion::Linear, false, 0, 0,
     nullptr, 0},
    // The filter goes in (ON) when the night-to-day threshold is crossed, out (OFF) at
    // the day-to-night one; both wait the switch delay.
    {"Extension/Extension/IrCutFilterAutoAdjustment[BoundaryType=ToOn]/BoundaryOffset",
     "Extension/Extension/IrCutFilterAutoAdjustment/BoundaryOffset", Kind::Flag, KEY_NTD_THR,
     Conversion::Linear, false, -1, 1, nullptr, 0},
    {"Extension/Extension/IrCutFilterAutoAdjustment[BoundaryType=ToOn]/ResponseTime",
     "Extension/Extension/IrCutFilterAutoAdjustment/ResponseTimeRange", Kind::DurationRange, KEY_DELAY,
     Conversion::Seconds, false, 0, 0, nullptr, 0},
    {"Extension/Extension/IrCutFilterAutoAdjustment[BoundaryType=ToOff]/BoundaryOffset",
     "Extension/Extension/IrCutFilterAutoAdjustment/BoundaryOffset", Kind::Flag, KEY_DTN_THR,
     Conversion::Linear, false, -1, 1, nullptr, 0},
    {"Extension/Extension/IrCutFilterAutoAdjustment[BoundaryType=ToOff]/ResponseTime",
     "Extension/Extension/IrCutFilterAutoAdjustment/ResponseTimeRange", Kind::DurationRange, KEY_DELAY,
     Conversion::Seconds, false, 0, 0, nullptr, 0},
};

// Has to be computed here, where the array's size is known; the header declares kFieldRows without
// a bound, so sizeof does not work on it elsewhere.
const size_t kFieldRowCount = sizeof(kFieldRows) / sizeof(kFieldRows[0]);

// In schema order, the list entries of IrCutFilterAutoAdjustment being rows already.
const UnmappedField kUnmappedFields[] = {
    {"Exposure/Priority", "LowNoise"},
    {"Exposure/Window", ""},
    {"Exposure/MinExposureTime", "0"},
    {"Exposure/MinGain", "0"},
    {"Exposure/MinIris", "0"},
    {"Exposure/MaxIris", "0"},
    {"Exposure/Iris", "0"},
    {"Focus/FarLimit", "0"},
    {"Extension/ImageStabilization/Mode", "OFF"},
    {"Extension/ImageStabilization/Level", "0"},
    {"Extension/Extension/Extension/ToneCompensation/Mode", "OFF"},
    {"Extension/Extension/Extension/ToneCompensation/Level", "0"},
    {"Extension/Extension/Extension/Defogging/Mode", "OFF"},
    {"Extension/Extension/Extension/Defogging/Level", "0"},
    {"Extension/Extension/Extension/NoiseReduction/Level", "0"},
};

const size_t kUnmappedFieldCount = sizeof(kUnmappedFields) / sizeof(kUnmappedFields[0]);

const char* unsetValueOf(const FieldRow& p_objRow) {
    switch (p_objRow.conversion) {
        case Conversion::Names:
            return p_objRow.values[0].name;
        case Conversion::Seconds:
            return "PT0S";
        case Conversion::Linear:
        case Conversion::Ladder:
            break;
    }
    return "0";
}

}  // namespace sensoronvif
