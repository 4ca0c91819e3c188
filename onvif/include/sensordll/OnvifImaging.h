/**
 * @file OnvifImaging.h
 * @brief The ONVIF imaging settings of one channel, read from and written to its
 * controller through the one field table (README: "ONVIF Imaging service").
 *
 * Settings and options are flat lists keyed by the field's element path under
 * tt:ImagingSettings20 (or tt:ImagingOptions20), e.g. "Brightness", "Exposure/Mode",
 * "Extension/Extension/IrCutFilterAutoAdjustment[BoundaryType=ToOn]/BoundaryOffset".
 * A field whose setting the unit lacks is absent; so is a block (Exposure, Focus, ...)
 * whose required field is absent or holds a value ONVIF has no name for.
 */
#ifndef SENSOR_ONVIF_IMAGING_H
#define SENSOR_ONVIF_IMAGING_H

#include <string>
#include <vector>

#include <sensordll/OnvifExport.h>
#include <sensordll/SensorTypes.h>

class ISensorController;

namespace sensoronvif {

/// One field of a settings document: its path and its text as ONVIF writes it.
struct FieldValue {
    std::string path;  ///< element path, e.g. "WhiteBalance/CrGain"
    std::string text;  ///< "50", "AUTO", "PT5S"
};

/// What a field of tt:ImagingOptions20 offers.
struct FieldOption {
    /// How the options are written.
    enum Kind {
        Range,          ///< tt:FloatRange min..max
        List,           ///< the element repeated, once per item
        Flag,           ///< xs:boolean true (the field is adjustable)
        DurationRange,  ///< tt:DurationRange, min and max in seconds
    };
    std::string path;  ///< element path under tt:ImagingOptions20, e.g. "IrCutFilterModes"
    Kind kind = Range;  ///< how the options are written
    double min = 0;     ///< Range, DurationRange: the lowest value
    double max = 0;     ///< Range, DurationRange: the highest value
    std::vector<std::string> items;  ///< List: the names, in the table's order
};

/// The outcome of applying a settings document.
struct ApplyResult {
    /// What became of the document.
    enum Status {
        Applied,    ///< every named field was applied (and stored when asked)
        Invalid,    ///< a field is outside the options or unknown; nothing changed
        Failed,     ///< the controller failed while applying
        NotStored,  ///< applied, but the flush to the parameter file failed
    };
    Status status = Applied;  ///< what became of the document
    std::string reason;  ///< Invalid, Failed, NotStored: what and which field
    std::string pairs;   ///< the pair text handed to the controller
    /// Fields not reported by readImagingSettings that came with the value of a field
    /// never read (0, the first name of the enumeration): no change, left alone.
    std::vector<std::string> ignored;
};

/// Every mapped setting that the unit has, in schema order.
SENSOR_ONVIF_API std::vector<FieldValue> readImagingSettings(ISensorController& p_objController);

/// What the unit offers for each mapped setting, from the limits the controller adapted
/// to its sensor (getSettingLimits).
SENSOR_ONVIF_API std::vector<FieldOption> readImagingOptions(ISensorController& p_objController);

/**
 * @brief Applies the named fields and nothing else, through the controller's own checks.
 *
 * Every field is converted, then the pairs are checked and set in one call of
 * checkAndSetParameters (with the cache update), so no scheme switch lands between the
 * check and the set; flush stores them when p_bPersist is set. A refused document
 * changes nothing.
 *
 * A client may write back every field it knows. A field of tt:ImagingSettings20 that
 * readImagingSettings does not report (the unit lacks it, or its block holds a value
 * ONVIF has no name for) is left alone when it holds the value a client has for a field
 * it never read: 0, no time, the first name of its enumeration (OFF, AUTO, ON for
 * IrCutFilter, LowNoise). With any other value it is applied when the unit offers it
 * and refuses the document when the unit lacks it. An element that is no field of the
 * type is refused.
 * IrCutFilterAutoAdjustment[BoundaryType=Common] sets both boundaries.
 */
SENSOR_ONVIF_API ApplyResult applyImagingSettings(ISensorController& p_objController,
                                                  const std::vector<FieldValue>& p_vecFields,
                                                  bool p_bPersist);

/// One row of the field table, as the README documents it.
struct FieldRowInfo {
    std::string path;     ///< settings path
    std::string options;  ///< options path
    u32 key;              ///< the library's key
    std::string mapping;  ///< how values convert, e.g. "AUTO=0 MANUAL=1"
};

/// The field table, row by row.
SENSOR_ONVIF_API std::vector<FieldRowInfo> imagingFieldTable();

}  // namespace sensoronvif

#endif
