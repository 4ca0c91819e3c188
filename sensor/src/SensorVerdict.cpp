// The text of a verdict: the words of validateParameters' report, rendered from the
// typed verdict that hosts read too.

#include <sensordll/SensorVerdict.h>

#include <stdio.h>

// Turns one typed verdict into report text. sensorVerdictWord picks the words by kind and adds the
// number or limits that kind carries; sensorVerdictLine puts the key and value in front, as in
// "(12,300) corrected 255". Both only read the verdict.
std::string sensorVerdictWord(const PairVerdict& p_stVerdict) {
    const SettingLimits& stLimits = p_stVerdict.stLimits;
    switch (p_stVerdict.eKind) {
        case VerdictKind::Accepted:
            return "accepted";
        case VerdictKind::Unchanged:
            return "unchanged";
        case VerdictKind::Corrected:
            return "corrected " + std::to_string(p_stVerdict.nCorrected);
        case VerdictKind::CorrectedBySensor:
            return "corrected-by-sensor";
        case VerdictKind::Kept:
            return "kept " + std::to_string(p_stVerdict.nStored);
        case VerdictKind::Sent:
            return "sent " + std::to_string(p_stVerdict.nSent);
        case VerdictKind::NotReached:
            return "not-reached";
        case VerdictKind::ReadOnly:
            return "read-only";
        case VerdictKind::OutOfRange: {
            std::string strText = "out-of-range ";
            // A missing bound leaves its side blank: a minimum of 1 alone gives "out-of-range
            // 1..", a maximum of 10 alone gives "out-of-range ..10".
            if (stLimits.bHasMin) strText += std::to_string(stLimits.nMin);
            strText += "..";
            if (stLimits.bHasMax) strText += std::to_string(stLimits.nMax);
            return strText;
        }
        case VerdictKind::NotAnOption: {
            std::string strText = "out-of-range";
            for (s32 nOption : stLimits.vecOptions) strText += " " + std::to_string(nOption);
            return strText;
        }
        case VerdictKind::NotInStyle:
            return "not-in-style";
        case VerdictKind::Unknown:
            return "unknown";
    }
    // Reached only when the kind holds a value that no case names.
    return "unknown";
}

std::string sensorVerdictLine(const PairVerdict& p_stVerdict) {
    char szPair[48];
    // Two 32-bit numbers take at most 11 characters each, so the pair with its punctuation and
    // terminator needs at most 27 bytes.
    snprintf(szPair, sizeof(szPair), "(%d,%d) ", static_cast<int>(p_stVerdict.stPair.key),
             p_stVerdict.stPair.value);
    return szPair + sensorVerdictWord(p_stVerdict);
}
