// Reading, writing and comparing one value of a scheme array by key.

#include "Controller.h"
#include "ControllerPrivate.h"
#include "SensorLog.h"

using sensorctl::Controller;

using Flags = SensorStateFlags;

namespace sensorctl {

// Linear search in which the first match wins, so a duplicate key further back is never reached. A
// null array reads as key not found.
int findKeyPos(const KeyVal* p_pKeyVal, u32 p_nCount, u32 p_nKey) {
    if (p_pKeyVal == nullptr) return -1;
    for (u32 i = 0; i < p_nCount; ++i)
        if (p_pKeyVal[i].key == p_nKey) return static_cast<int>(i);
    return -1;
}

}  // namespace sensorctl

// Returns the position written, -1 for a key the scheme lacks, or -2 when the scheme or the arrays
// are not there.
int Controller::setKeyValToCache(u32 p_nScheme, u32 p_nKey, u32 p_nValue, bool p_bAnyScheme) {
    std::lock_guard<std::recursive_mutex> objEngine(m_objEngineLock);
    const u32 nSchemeSum = m_stSysConf.nSchemeSum;
    // With nSchemeSum 2, indexes 0 and 1 always pass, 2 passes only with p_bAnyScheme, and 3 never
    // does.
    if ((!p_bAnyScheme && p_nScheme >= nSchemeSum) || p_nScheme > nSchemeSum) return -2;
    // No arrays before start-up or after shut-down: nothing to write.
    if (m_ppUserKeyVal == nullptr) return -2;
    const int nPos = sensorctl::findKeyPos(m_ppUserKeyVal[p_nScheme], m_nKeyValSum, p_nKey);
    if (nPos < 0) return -1;
    m_ppUserKeyVal[p_nScheme][nPos].value = static_cast<s32>(p_nValue);
    return nPos;
}

// Index nSchemeSum is readable without a special flag. On -1 p_nValue keeps what the caller put
// there.
int Controller::getKeyValFromCache(u32 p_nScheme, u32 p_nKey, u32& p_nValue) {
    std::lock_guard<std::recursive_mutex> objEngine(m_objEngineLock);
    if (p_nScheme > m_stSysConf.nSchemeSum) {
        SNS_PDBG(0, "can not find val, invalid sheme(%d) \n", static_cast<int>(p_nScheme));
        return -1;
    }
    if (m_ppUserKeyVal == nullptr) return -1;
    const int nPos = sensorctl::findKeyPos(m_ppUserKeyVal[p_nScheme], m_nKeyValSum, p_nKey);
    if (nPos < 0) return -1;
    p_nValue = static_cast<u32>(m_ppUserKeyVal[p_nScheme][nPos].value);
    return nPos;
}

// A key that cannot be found counts as different, so applyParameters sends it on. The nested cache
// read locks again, hence the recursive mutex.
bool Controller::isKeyValSame(const KeyVal& p_stKeyVal) {
    std::lock_guard<std::recursive_mutex> objEngine(m_objEngineLock);
    // During a switch the values in force are those of the scheme being left.
    const int nScheme = m_nFlags.test(Flags::switching_flag) ? m_nLastScheme.load() : m_nCurScheme.load();
    u32 nStored = 0;
    if (getKeyValFromCache(static_cast<u32>(nScheme), p_stKeyVal.key, nStored) < 0) return false;
    return static_cast<s32>(nStored) == p_stKeyVal.value;
}
