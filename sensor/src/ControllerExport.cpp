// One user scheme as a self-describing text, and back: how a tuned camera's settings go
// to other cameras of the same family. An import is a host write: checked as a whole
// first, every value by the limits a validation judges by; then stored with the parameter
// file's atomic write and applied, or nothing changes.

#include <stdio.h>
#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include <sensordll/SensorKeyVal.h>

#include "Controller.h"
#include "ControllerPrivate.h"
#include "SensorFile.h"
#include "SensorInternal.h"

namespace sensorctl {

namespace {

constexpr const char* kFormatName = "sensor-scheme";
constexpr int kFormatVersion = 1;

struct SchemeText {
    std::string strFormat;
    long long nFormatVersion = -1;
    long long nDataVersion = -1;
    long long nDeviceType = -1;
    std::string strHardware;
    std::vector<KeyVal> vecPairs;
    bool bPairs = false;
};

bool parseWhole(const std::string& p_strText, long long& p_nOut) {
    if (p_strText.empty() || p_strText.size() > 18) return false;
    size_t i = p_strText[0] == '-' ? 1 : 0;
    if (i == p_strText.size()) return false;
    for (size_t j = i; j < p_strText.size(); ++j)
        if (p_strText[j] < '0' || p_strText[j] > '9') return false;
    p_nOut = std::stoll(p_strText);
    return true;
}

// Strict pair text: (KEY,VALUE) groups of whole numbers and nothing else.
bool parsePairs(const std::string& p_strText, std::vector<KeyVal>& p_vecOut) {
    size_t nPos = 0;
    while (nPos < p_strText.size()) {
        const size_t nComma = p_strText.find(',', nPos);
        const size_t nClose = p_strText.find(')', nPos);
        if (p_strText[nPos] != '(' || nComma == std::string::npos || nClose == std::string::npos ||
            nComma > nClose)
            return false;
        long long nKey = 0;
        long long nValue = 0;
        if (!parseWhole(p_strText.substr(nPos + 1, nComma - nPos - 1), nKey) ||
            !parseWhole(p_strText.substr(nComma + 1, nClose - nComma - 1), nValue) ||
            nKey < sensorinternal::kKeyTextMin || nKey > sensorinternal::kKeyTextMax ||
            nValue < sensorinternal::kValueTextMin || nValue > sensorinternal::kValueTextMax)
            return false;
        p_vecOut.push_back(KeyVal{static_cast<u32>(nKey), static_cast<s32>(nValue)});
        nPos = nClose + 1;
    }
    return true;
}

// The fields of the text; false with the reason for a line that is not one.
bool parseSchemeText(const std::string& p_strText, SchemeText& p_stOut, std::string& p_strWhy) {
    std::istringstream objIn(p_strText);
    std::string strLine;
    int nLine = 0;
    while (std::getline(objIn, strLine)) {
        ++nLine;
        if (!strLine.empty() && strLine.back() == '\r') strLine.pop_back();
        if (strLine.empty() || strLine[0] == '#') continue;
        const size_t nEq = strLine.find('=');
        if (nEq == std::string::npos) {
            p_strWhy = "damaged: line " + std::to_string(nLine) + " is not name=value";
            return false;
        }
        const std::string strName = strLine.substr(0, nEq);
        const std::string strValue = strLine.substr(nEq + 1);
        long long nNumber = 0;
        bool bOk = true;
        if ("format" == strName) {
            const size_t nSpace = strValue.find(' ');
            p_stOut.strFormat = strValue.substr(0, nSpace);
            bOk = nSpace != std::string::npos && parseWhole(strValue.substr(nSpace + 1), nNumber);
            p_stOut.nFormatVersion = bOk ? nNumber : -1;
        } else if ("data_version" == strName) {
            bOk = parseWhole(strValue, p_stOut.nDataVersion);
        } else if ("device_type" == strName) {
            bOk = parseWhole(strValue, p_stOut.nDeviceType);
        } else if ("hardware" == strName) {
            p_stOut.strHardware = strValue;
        } else if ("pairs" == strName) {
            bOk = parsePairs(strValue, p_stOut.vecPairs);
            p_stOut.bPairs = bOk;
        }
        // Other names (module, detail, channel, scheme) describe the source camera only.
        if (!bOk) {
            p_strWhy = "damaged: line " + std::to_string(nLine) + ": bad " + strName;
            return false;
        }
    }
    return true;
}

// Whether the text is an export this camera takes: format and version, data version,
// device family, some pairs. false with the reason.
bool headerFits(const SchemeText& p_stText, u32 p_nDataVersion, int p_nDeviceType,
                const std::string& p_strHardware, std::string& p_strWhy) {
    if (p_stText.strFormat != kFormatName) {
        p_strWhy = "not a scheme export (format '" + p_stText.strFormat + "')";
    } else if (p_stText.nFormatVersion > kFormatVersion) {
        p_strWhy = "format version " + std::to_string(p_stText.nFormatVersion) + " is newer than " +
                   std::to_string(kFormatVersion);
    } else if (p_stText.nFormatVersion < 1) {
        p_strWhy = "damaged: bad format version";
    } else if (p_stText.nDataVersion != static_cast<long long>(p_nDataVersion)) {
        p_strWhy = "data version " + std::to_string(p_stText.nDataVersion) + ", this library has " +
                   std::to_string(p_nDataVersion);
    } else if (p_stText.nDeviceType != p_nDeviceType || p_stText.strHardware != p_strHardware) {
        p_strWhy = "device family " + std::to_string(p_stText.nDeviceType) + " " + p_stText.strHardware +
                   ", this camera is " + std::to_string(p_nDeviceType) + " " + p_strHardware;
    } else if (!p_stText.bPairs || p_stText.vecPairs.empty()) {
        p_strWhy = "damaged: no pairs";
    } else {
        return true;
    }
    return false;
}

u32 changedCount(const KeyVal* p_pFrom, const KeyVal* p_pTo, u32 p_nCount) {
    u32 nChanged = 0;
    for (u32 i = 0; i < p_nCount; ++i)
        if (p_pFrom[i].value != p_pTo[i].value) ++nChanged;
    return nChanged;
}

// "; scheme N (key,value)..." for the values of a scheme that differ from before.
void appendChanges(u32 p_nScheme, const KeyVal* p_pBefore, const KeyVal* p_pNow, u32 p_nCount,
                   std::string& p_strOut) {
    std::string strPairs;
    for (u32 i = 0; i < p_nCount; ++i)
        if (p_pBefore[i].value != p_pNow[i].value) keyval_st2str(strPairs, &p_pNow[i], 1);
    if (strPairs.empty()) return;
    p_strOut += (p_strOut.empty() ? " scheme " : "; scheme ") + std::to_string(p_nScheme) + " " + strPairs;
}

// The time window as the schedule reads it, by position: each field in its own range and
// the window within the day. false with the reason.
bool windowValid(const KeyVal* p_pScheme, u32 p_nCount, std::string& p_strWhy) {
    if (p_nCount <= kEndMinPos) return true;
    struct Field {
        u32 nPos;
        const char* szName;
        s32 nMax;
    };
    static const Field kFields[] = {{kStartHourPos, "start hour", 24},
                                    {kStartMinPos, "start minute", 59},
                                    {kEndHourPos, "end hour", 24},
                                    {kEndMinPos, "end minute", 59}};
    for (const Field& stField : kFields) {
        const s32 nValue = p_pScheme[stField.nPos].value;
        if (nValue < 0 || nValue > stField.nMax) {
            p_strWhy = std::string("schedule window: ") + stField.szName + " " + std::to_string(nValue) +
                       " is not 0.." + std::to_string(stField.nMax);
            return false;
        }
    }
    const s32 nStart = 100 * p_pScheme[kStartHourPos].value + p_pScheme[kStartMinPos].value;
    const s32 nEnd = 100 * p_pScheme[kEndHourPos].value + p_pScheme[kEndMinPos].value;
    if (nEnd > 2400 || nStart >= nEnd) {
        p_strWhy =
            "schedule window " + std::to_string(nStart) + " to " + std::to_string(nEnd) + " is not valid";
        return false;
    }
    return true;
}

}  // namespace

bool Controller::exportScheme(int p_nScheme, std::string& p_strText) {
    if (stateInFlux()) {
        refuseCalledBack("exportScheme");
        return false;
    }
    SNS_HOST_ENTRY();
    EngineHold objEngine(m_objEngine);
    if (!m_objStore.isUserScheme(p_nScheme)) return false;
    const std::vector<KeyVal> vecScheme = m_objStore.scheme(p_nScheme);
    const MachineInfo& objMachineInfo = m_objBridge.machineInfo();
    std::ostringstream objOut;
    objOut << "# one scheme of an image-sensor controller\n"
           << "format=" << kFormatName << ' ' << kFormatVersion << '\n'
           << "data_version=" << m_objStore.version() << '\n'
           << "device_type=" << objMachineInfo.getDeviceType() << '\n'
           << "hardware=" << objMachineInfo.getHardwareModel() << '\n'
           << "module=" << m_objStyle.getSensorType() << '\n'
           << "detail=" << m_objStyle.detail() << '\n'
           << "channel=" << m_objBridge.channel() << '\n'
           << "scheme=" << p_nScheme << '\n';
    std::string strPairs;
    keyval_st2str(strPairs, vecScheme.data(), static_cast<u32>(vecScheme.size()));
    objOut << "pairs=" << strPairs << '\n';
    p_strText = objOut.str();
    return true;
}

bool Controller::importScheme(int p_nScheme, const std::string& p_strText, std::string& p_strReport) {
    if (calledBack()) {
        refuseCalledBack("importScheme");
        p_strReport += "refused: called back from a callback of the controller's own work\n";
        return false;
    }
    SNS_HOST_LOCK(m_mutex);
    AssertScope objAsserts(m_objEvents);
    EngineHold objEngine(m_objEngine);
    auto refuse = [&p_strReport](const std::string& p_strWhy) {
        p_strReport += "refused: " + p_strWhy + "\n";
        return false;
    };
    if (!m_objStore.isUserScheme(p_nScheme))
        return refuse("scheme " + std::to_string(p_nScheme) + " is not a user scheme");

    SchemeText stText;
    std::string strWhy;
    const MachineInfo& objMachineInfo = m_objBridge.machineInfo();
    if (!parseSchemeText(p_strText, stText, strWhy) ||
        !headerFits(stText, m_objStore.version(), objMachineInfo.getDeviceType(),
                    objMachineInfo.getHardwareModel(), strWhy))
        return refuse(strWhy);

    // Every pair is a host write of the scheme: the limits a validation judges by, against
    // what the scheme holds now. The scheme in force is checked as check-then-set checks a
    // batch, its set following under the same holds; another scheme pair by pair against
    // its own values. Each refused pair is named.
    const bool bCurrent = p_nScheme == m_objStore.current();
    std::vector<PairVerdict> vecVerdicts;
    if (bCurrent) {
        judgeBatch(stText.vecPairs.data(), static_cast<u32>(stText.vecPairs.size()), vecVerdicts);
    } else {
        for (const KeyVal& stPair : stText.vecPairs)
            vecVerdicts.push_back(verdictOf(stPair, m_objEngine.standing(stPair, p_nScheme)));
    }
    bool bTaken = true;
    for (const PairVerdict& stVerdict : vecVerdicts)
        if (stVerdict.refused()) bTaken = refuse(sensorVerdictLine(stVerdict));
    if (!bTaken) return false;

    // The scheme as it would be: its present values with the text's on top (the limits
    // refuse a key the scheme does not hold).
    const std::vector<KeyVal> vecBefore = m_objStore.scheme(p_nScheme);
    const u32 nKeyValSum = static_cast<u32>(vecBefore.size());
    std::vector<KeyVal> vecStaged = vecBefore;
    for (const KeyVal& stPair : stText.vecPairs)
        vecStaged[static_cast<size_t>(findKeyPos(vecBefore.data(), nKeyValSum, stPair.key))].value =
            stPair.value;

    // The sensor corrects its dynamic settings as it would on the way in.
    const std::vector<KeyVal> vecAsked = vecStaged;
    keyval_correct(m_objBridge.channel() - 1, vecStaged.data(), nKeyValSum);
    if (!windowValid(vecStaged.data(), nKeyValSum, strWhy)) return refuse(strWhy);

    // Stored first: a failed write leaves memory, pipeline and file as they were.
    int nStored = m_objStore.writeSchemeFile(p_nScheme, vecStaged.data());
    m_objReporter.noteStored(p_nScheme, nStored);
    if (SNS_SUCCESS != nStored) return refuse("parameter file not written (" + std::to_string(nStored) + ")");

    std::string strCorrected;
    for (u32 i = 0; i < nKeyValSum; ++i) {
        if (vecAsked[i].value == vecStaged[i].value) continue;
        strCorrected += " (" + std::to_string(vecStaged[i].key) + ": " + std::to_string(vecAsked[i].value) +
                        " -> " + std::to_string(vecStaged[i].value) + ")";
        if (m_objReporter.eventsWanted())
            m_objReporter.noteCorrected(vecStaged[i].key, vecAsked[i].value, vecStaged[i].value);
    }
    const u32 nChanged = changedCount(vecBefore.data(), vecStaged.data(), nKeyValSum);
    int nApplied = SNS_SUCCESS;
    std::string strAlso;
    std::vector<KeyVal> vecNow = vecStaged;
    if (!bCurrent) {
        m_objStore.replaceScheme(p_nScheme, vecStaged.data());
    } else {
        // The scheme in force takes the changed values through the engine, as a host set;
        // that also gives every scheme the scheme mode and night the day/night records.
        const u32 nSchemes = m_objStore.schemeSum();
        std::vector<std::vector<KeyVal> > vecUsers;
        for (u32 j = 0; j < nSchemes; ++j) vecUsers.push_back(m_objStore.scheme(static_cast<int>(j)));
        std::vector<KeyVal> vecApply = vecStaged;
        nApplied = m_objEngine.applyParameters(vecApply.data(), nKeyValSum, true);
        for (u32 j = 0; j < nSchemes; ++j)
            if (static_cast<int>(j) != p_nScheme)
                appendChanges(j, vecUsers[j].data(), m_objStore.scheme(static_cast<int>(j)).data(),
                              nKeyValSum, strAlso);
        // Memory holds what the engine took, which is what the pipeline runs: so does the
        // file, where that differs from what was written.
        vecNow = m_objStore.scheme(p_nScheme);
        if (vecNow.size() == vecStaged.size() &&
            0 != memcmp(vecNow.data(), vecStaged.data(), sizeof(KeyVal) * nKeyValSum)) {
            nStored = m_objStore.writeSchemeFile(p_nScheme, vecNow.data());
            m_objReporter.noteStored(p_nScheme, nStored);
        }
    }

    char szLine[200];
    if (SNS_SUCCESS == nApplied) {
        snprintf(szLine, sizeof(szLine), "imported scheme %d: %u values, %u changed%s\n", p_nScheme,
                 static_cast<unsigned>(nKeyValSum), static_cast<unsigned>(nChanged),
                 bCurrent ? ", applied" : "");
    } else {
        const u32 nKey = static_cast<u32>(-static_cast<long long>(nApplied));
        const int nPos = findKeyPos(vecStaged.data(), nKeyValSum, nKey);
        snprintf(szLine, sizeof(szLine),
                 "refused by the pipeline: (%d,%d); scheme %d keeps what the pipeline runs, in memory and in "
                 "its file: %u of %u changed values applied\n",
                 static_cast<int>(nKey), nPos >= 0 ? vecStaged[static_cast<size_t>(nPos)].value : 0,
                 p_nScheme, static_cast<unsigned>(changedCount(vecBefore.data(), vecNow.data(), nKeyValSum)),
                 static_cast<unsigned>(nChanged));
    }
    p_strReport += szLine;
    if (!strCorrected.empty()) p_strReport += "corrected by the sensor:" + strCorrected + "\n";
    if (!strAlso.empty())
        p_strReport +=
            "also set in memory, as a host set of the scheme in force does, not in their files:" + strAlso +
            "\n";
    if (SNS_SUCCESS != nStored)
        p_strReport += "parameter file not written (" + std::to_string(nStored) + ")\n";
    return SNS_SUCCESS == nApplied && SNS_SUCCESS == nStored;
}

}  // namespace sensorctl
