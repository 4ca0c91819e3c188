// One user scheme as a self-describing text, and back: how a tuned camera's settings go
// to other cameras of the same family. An import is checked as a whole first; then it is
// stored with the parameter file's atomic write and applied, or nothing changes.

#include <stdio.h>
#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include "Controller.h"
#include "ControllerPrivate.h"
#include "SensorFile.h"
#include "SensorKeyVal.h"

namespace sensorctl {

namespace {

constexpr const char* kFormatName = "sensor-scheme";
constexpr int kFormatVersion = 1;

struct SchemeText {
    std::string strFormat;
    int nFormatVersion = -1;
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
            !parseWhole(p_strText.substr(nComma + 1, nClose - nComma - 1), nValue) || nKey < 0 ||
            nKey > 0xffffffffLL || nValue < INT32_MIN || nValue > INT32_MAX)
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
            p_strWhy = "line " + std::to_string(nLine) + " is not name=value";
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
            p_stOut.nFormatVersion = bOk ? static_cast<int>(nNumber) : -1;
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
            p_strWhy = "line " + std::to_string(nLine) + ": bad " + strName;
            return false;
        }
    }
    return true;
}

}  // namespace

bool Controller::exportScheme(int p_nScheme, std::string& p_strText) {
    SNS_HOST_LOCK(m_mutex);
    MutexLock objEngine(m_objEngine.lock());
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
    SNS_HOST_LOCK(m_mutex);
    AssertScope objAsserts(m_objEvents);
    MutexLock objEngine(m_objEngine.lock());
    auto refuse = [&p_strReport](const std::string& p_strWhy) {
        p_strReport += "refused: " + p_strWhy + "\n";
        return false;
    };
    if (!m_objStore.isUserScheme(p_nScheme))
        return refuse("scheme " + std::to_string(p_nScheme) + " is not a user scheme");
    const MachineInfo& objMachineInfo = m_objBridge.machineInfo();
    const u32 nVersion = m_objStore.version();

    SchemeText stText;
    std::string strWhy;
    if (!parseSchemeText(p_strText, stText, strWhy)) return refuse("damaged: " + strWhy);
    if (stText.strFormat != kFormatName)
        return refuse("not a scheme export (format '" + stText.strFormat + "')");
    if (stText.nFormatVersion > kFormatVersion)
        return refuse("format version " + std::to_string(stText.nFormatVersion) + " is newer than " +
                      std::to_string(kFormatVersion));
    if (stText.nFormatVersion < 1) return refuse("damaged: bad format version");
    if (stText.nDataVersion != static_cast<long long>(nVersion))
        return refuse("data version " + std::to_string(stText.nDataVersion) + ", this library has " +
                      std::to_string(nVersion));
    if (stText.nDeviceType != objMachineInfo.getDeviceType() ||
        stText.strHardware != objMachineInfo.getHardwareModel())
        return refuse("device family " + std::to_string(stText.nDeviceType) + " " + stText.strHardware +
                      ", this camera is " + std::to_string(objMachineInfo.getDeviceType()) + " " +
                      objMachineInfo.getHardwareModel());
    if (!stText.bPairs || stText.vecPairs.empty()) return refuse("damaged: no pairs");

    // The scheme as it would be: its present values with the file's on top.
    const std::vector<KeyVal> vecBefore = m_objStore.scheme(p_nScheme);
    const u32 nKeyValSum = static_cast<u32>(vecBefore.size());
    std::vector<KeyVal> vecStaged = vecBefore;
    std::string strUnknown;
    for (const KeyVal& stPair : stText.vecPairs) {
        const int nPos = findKeyPos(vecStaged.data(), nKeyValSum, stPair.key);
        if (nPos < 0)
            strUnknown += " " + std::to_string(stPair.key);
        else
            vecStaged[static_cast<size_t>(nPos)].value = stPair.value;
    }
    if (!strUnknown.empty()) return refuse("keys not in this camera's style:" + strUnknown);

    // The sensor corrects its dynamic settings as it would on the way in.
    const std::vector<KeyVal> vecAsked = vecStaged;
    keyval_correct(m_objBridge.channel() - 1, vecStaged.data(), nKeyValSum);
    std::string strCorrected;
    for (u32 i = 0; i < nKeyValSum; ++i) {
        if (vecAsked[i].value == vecStaged[i].value) continue;
        strCorrected += " (" + std::to_string(vecStaged[i].key) + ": " + std::to_string(vecAsked[i].value) +
                        " -> " + std::to_string(vecStaged[i].value) + ")";
        if (m_objReporter.eventsWanted())
            m_objReporter.noteCorrected(vecStaged[i].key, vecAsked[i].value, vecStaged[i].value);
    }

    if (nKeyValSum > kEndMinPos) {
        const u32 nStart = 100u * static_cast<u32>(vecStaged[kStartHourPos].value) +
                           static_cast<u32>(vecStaged[kStartMinPos].value);
        const u32 nEnd = 100u * static_cast<u32>(vecStaged[kEndHourPos].value) +
                         static_cast<u32>(vecStaged[kEndMinPos].value);
        if (nStart > 2400 || nEnd > 2400 || nStart >= nEnd)
            return refuse("schedule window " + std::to_string(nStart) + " to " + std::to_string(nEnd) +
                          " is not valid");
    }

    // Stored first: a failed write leaves memory, pipeline and file as they were.
    const int nStored = m_objStore.writeSchemeFile(p_nScheme, vecStaged.data());
    m_objReporter.noteStored(p_nScheme, nStored);
    if (SNS_SUCCESS != nStored) return refuse("parameter file not written (" + std::to_string(nStored) + ")");

    u32 nChanged = 0;
    for (u32 i = 0; i < nKeyValSum; ++i)
        if (vecBefore[i].value != vecStaged[i].value) ++nChanged;
    int nApplied = SNS_SUCCESS;
    if (p_nScheme == m_objStore.current()) {
        // The scheme in force takes the changed values through the engine, as a host set.
        std::vector<KeyVal> vecApply = vecStaged;
        nApplied = m_objEngine.applyParameters(vecApply.data(), nKeyValSum, true);
    }
    m_objStore.replaceScheme(p_nScheme, vecStaged.data());
    char szLine[160];
    snprintf(szLine, sizeof(szLine), "imported scheme %d: %u values, %u changed%s\n", p_nScheme,
             static_cast<unsigned>(nKeyValSum), static_cast<unsigned>(nChanged),
             p_nScheme == m_objStore.current() ? ", applied" : "");
    p_strReport += szLine;
    if (!strCorrected.empty()) p_strReport += "corrected by the sensor:" + strCorrected + "\n";
    if (SNS_SUCCESS != nApplied)
        p_strReport += "the pipeline refused key " + std::to_string(-nApplied) + "\n";
    return true;
}

}  // namespace sensorctl
