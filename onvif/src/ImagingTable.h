// The one table between ONVIF ImagingSettings20 / ImagingOptions20 fields and the
// library's keys, in the schemas' element order.
#ifndef SENSOR_ONVIF_IMAGING_TABLE_H
#define SENSOR_ONVIF_IMAGING_TABLE_H

#include <cstddef>
#include <string>
#include <vector>

#include <sensordll/OnvifImaging.h>
#include <sensordll/SensorTypes.h>

namespace sensoronvif {

enum class Conversion {
    Linear,   // the key's slider range onto ONVIF's float range (the key's own unless given)
    Names,    // ONVIF enumeration names to option indexes
    Ladder,   // option index to an ONVIF number (exposure time in µs, distance in m)
    Seconds,  // a slider of seconds as an xs:duration
};

struct NamedValue {
    const char* name;  // Names: the ONVIF name; Ladder: null
    double value;      // Names: the option index; Ladder: the ONVIF number of option index i
};

struct FieldRow {
    const char* path;     // under ImagingSettings20; "[BoundaryType=X]" marks one entry of a list
    const char* options;  // under ImagingOptions20
    FieldOption::Kind optionKind;
    u32 key;
    Conversion conversion;
    bool required;  // the enclosing block is left out without this field
    double onvifMin;
    double onvifMax;  // Linear: both 0 for the key's own range
    const NamedValue* values;
    size_t valueCount;
};

extern const FieldRow kFieldRows[];
extern const size_t kFieldRowCount;

// A field of tt:ImagingSettings20 that no key of the library maps, with the value a
// client holds for it when it never read one (the schema type's zero: 0, the first
// value of the enumeration).
struct UnmappedField {
    const char* path;
    const char* unset;
};

extern const UnmappedField kUnmappedFields[];
extern const size_t kUnmappedFieldCount;

// The value a client holds for a row's field it never read: the first name of an
// enumeration (the schemas list them in the table's order), 0, or no time.
const char* unsetValueOf(const FieldRow& p_objRow);

// The tt: elements of a settings document, nested as the schema nests them.
std::string settingsXml(const std::vector<FieldValue>& p_vecFields);

// The discriminated list block of the table and its discriminator.
constexpr const char kBoundaryBlock[] = "Extension/Extension/IrCutFilterAutoAdjustment";
constexpr const char kBoundaryType[] = "BoundaryType";

}  // namespace sensoronvif

#endif
