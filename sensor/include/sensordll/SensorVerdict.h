/**
 * @file SensorVerdict.h
 * @brief What a controller says of a host's values before it sets them, as data: one
 * verdict per pair (ISensorController::validateParameters(),
 * ISensorController::checkAndSetParameters()) and the limits of a setting as the
 * controller adapted them to its sensor (ISensorController::getSettingLimits()). The
 * text report of validateParameters() is a rendering of these values.
 */
#ifndef SENSOR_SENSOR_VERDICT_H
#define SENSOR_SENSOR_VERDICT_H

#include <string>
#include <vector>

#include <sensordll/SensorExport.h>
#include <sensordll/SensorTypes.h>

/// What a setting of the adapted style lets a host do with it.
enum class SettingKind : u32 {
    Free,      ///< no limits: any value
    Range,     ///< a value from nMin to nMax (either may be open)
    Options,   ///< one of vecOptions (or, where the sensor lists them, vecSensorValues)
    ReadOnly,  ///< shown to the user, not changed by a host
    Action,    ///< a button: a command sent once, with no value the scheme keeps
};

/// The limits of one setting, as the controller adapted its style to the sensor.
struct SettingLimits {
    SettingKind eKind = SettingKind::Free;  ///< what a host may do with it
    bool bHasMin = false;                   ///< the style gives a minimum
    s32 nMin = 0;                           ///< the minimum (when bHasMin)
    bool bHasMax = false;                   ///< the style gives a maximum
    s32 nMax = 0;                           ///< the maximum (when bHasMax)
    std::vector<s32> vecOptions;            ///< the style's option indexes, in style order
    /// The values the sensor lists for the setting's command; when not empty they replace
    /// the style's limits, and the sensor corrects any other value.
    std::vector<s32> vecSensorValues;
};

/// What validateParameters() says of one pair; its text form is in sensorVerdictWord().
enum class VerdictKind : u32 {
    Accepted,           ///< sent where the key goes and stored as asked
    Unchanged,          ///< the scheme holds the value already: nothing is sent
    Corrected,          ///< the sensor, asked, takes nCorrected for a value it does not list
    CorrectedBySensor,  ///< the sensor does not list the value and could not say what it takes
    Kept,               ///< stored as nStored; nothing reaches the pipeline
    Sent,               ///< the pipeline gets nSent; the value asked is stored
    NotReached,         ///< a pair before fails for certain, so the set stops there
    ReadOnly,           ///< refused: the style shows the setting, a host does not change it
    OutOfRange,         ///< refused: outside stLimits' nMin..nMax
    NotAnOption,        ///< refused: not one of stLimits' options
    NotInStyle,         ///< refused: the scheme in force does not hold the key
    Unknown,            ///< refused: no route for the key
};

/// One pair's verdict: what setting it (after the pairs before it) does.
struct PairVerdict {
    KeyVal stPair = KeyVal();                  ///< the pair as asked
    VerdictKind eKind = VerdictKind::Accepted;  ///< the verdict
    /// The value the scheme in force keeps afterwards (the value asked, or for Kept the
    /// value the route leaves); meaningful when bStored.
    s32 nStored = 0;
    /// Written into the scheme in force: false for a refused or not reached pair, for an
    /// unchanged one and while the factory set is current.
    bool bStored = false;
    bool bSent = false;  ///< a set reaches the image-algorithm library
    s32 nSent = 0;       ///< the value it carries (when bSent)
    s32 nCorrected = 0;  ///< Corrected: the value the sensor takes
    SettingLimits stLimits;  ///< the setting's limits, where the style has a rule for it
    /// @return The kinds from ReadOnly on: a host that respects the style does not set it.
    bool refused() const { return eKind >= VerdictKind::ReadOnly; }
};

/**
 * @brief The verdict as the text report writes it, without the pair: "accepted",
 * "unchanged", "corrected X", "corrected-by-sensor", "kept X", "sent X", "not-reached",
 * "read-only", "out-of-range MIN..MAX", "out-of-range OPTION OPTION...", "not-in-style"
 * or "unknown".
 * @param p_stVerdict A verdict.
 * @return Its text.
 */
SENSOR_API std::string sensorVerdictWord(const PairVerdict& p_stVerdict);
/**
 * @brief One line of the text report: "(key,value) VERDICT", without the line end.
 * @param p_stVerdict A verdict.
 * @return Its line.
 */
SENSOR_API std::string sensorVerdictLine(const PairVerdict& p_stVerdict);

#endif
