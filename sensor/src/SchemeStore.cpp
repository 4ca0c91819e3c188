// The scheme arrays: allocation, the parameter and version files, and reading, writing
// and comparing one value of a scheme by key.

#include "SchemeStore.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <new>

#include <sensordll/DevicePath.h>
#include <sensordll/SensorLog.h>
#include <sensordll/platform/KvTime.h>

#include "ControllerPrivate.h"
#include "ReportSites.h"
#include "SensorFile.h"
#include "SensorInternal.h"

namespace sensorctl {

// Holds every scheme as a row of key/value records in one block, user schemes first and the
// factory set in the row whose index equals the scheme count, so one linear search by key serves
// all rows and the first matching record wins. At start-up allocateSchemes fills the rows with
// factory values, checkVersion may remove the parameter files, and loadSchemes then reads or
// recreates them; removing them after loading would lose what was just written. m_objStoreLock
// guards the rows and their size, while the scheme indices and the scheme count are atomics that
// can be read without it.
int findKeyPos(const KeyVal* p_pKeyVal, u32 p_nCount, u32 p_nKey) {
    if (p_pKeyVal == nullptr) return -1;
    for (u32 i = 0; i < p_nCount; ++i)
        if (p_pKeyVal[i].key == p_nKey) return static_cast<int>(i);
    return -1;
}

// A function-local static is constructed on the first call, so code running during static
// initialisation can already use this mutex.
Mutex& storageMutex() {
    static Mutex s_objMutex;
    return s_objMutex;
}

std::string removeParamFilesCommand() {
    // The root is quoted; the glob after it stays open for the shell.
    static const char kVerb[] = "rm -rf ";
    // Both sizes count the terminating zero, so the strict comparison demands at least one
    // character after the verb.
    static_assert(sizeof(SNS_REMOVE_PARAM_FILES_CMD) > sizeof(kVerb), "the command names a pattern");
    // Skips the verb's seven characters, so the macro must begin with exactly the text of kVerb
    // for the pattern to start at the right place.
    const char* szPattern = &SNS_REMOVE_PARAM_FILES_CMD[sizeof(kVerb) - 1];
    return std::string(kVerb) + deviceRootShellQuoted() + szPattern;
}

namespace {

// Settings of the LPR unit's night scheme when its file is first written.
struct NightDefault {
    u32 key;
    s32 value;
};
constexpr NightDefault kLPRNightDefaults[] = {
    {KEY_DN_MODE, 0}, {KEY_MAX_SHUTTER, 18},         {KEY_METER_AREA, 1},
    {KEY_IR_MODE, 2}, {KEY_IR_MANUAL_STRG_NEAR, 40},
};

// F_OK asks only whether the file exists. One that exists but cannot be read therefore still
// reaches the read in loadSchemes and is not replaced by a new file.
bool fileExists(const char* p_szDeviceName) { return 0 == access(devicePath(p_szDeviceName).c_str(), F_OK); }

// The lookup of every read by key (its statement says getKeyValFromCache, as the host's
// entry is called).
int getKeyValFromCache(KeyVal* const* p_ppSchemes, u32 p_nSchemeSum, u32 p_nKeyValSum, u32 p_nScheme,
                       u32 p_nKey, u32& p_nValue) {
    // An index equal to the count is the factory set, so it passes. With 4 user schemes, 4 is
    // accepted, while -1 cast to unsigned becomes 4294967295 and is refused.
    if (p_nScheme > p_nSchemeSum) {
        SNS_PDBG(0, "can not find val, invalid sheme(%d) \n", static_cast<int>(p_nScheme));
        return -1;
    }
    // The scheme count survives release, so an index can pass the range check while there are no
    // arrays.
    if (p_ppSchemes == nullptr) return -1;
    const int nPos = findKeyPos(p_ppSchemes[p_nScheme], p_nKeyValSum, p_nKey);
    if (nPos < 0) return -1;
    // Written only on success: callers may preset a default. The return value is a position, so 0
    // means found in the first record and only a negative result is a failure.
    p_nValue = static_cast<u32>(p_ppSchemes[p_nScheme][nPos].value);
    return nPos;
}

}  // namespace

// Both arguments are kept as references and must outlive the store.
SchemeStore::SchemeStore(const SensorStateFlags& p_objFlags, const Bridge& p_objBridge)
    : m_nFlags(p_objFlags), m_objBridge(p_objBridge) {}

SchemeStore::~SchemeStore() { release(); }

// p_pFactory must hold p_nKeyValSum records. The array pointers are overwritten without being
// freed, so a repeated start needs release first.
void SchemeStore::allocateSchemes(u32 p_nSchemeSum, const KeyVal* p_pFactory, u32 p_nKeyValSum) {
    MutexLock objLock(m_objStoreLock);
    m_nSchemeSum = p_nSchemeSum;
    m_nKeyValSum = p_nKeyValSum;
    // An absurd scheme count from the detail text must not wrap or abort: without
    // arrays the controller runs with no scheme.
    const size_t nSchemes = static_cast<size_t>(p_nSchemeSum) + 1;
    m_pUserKeyValBlock = new (std::nothrow) KeyVal[nSchemes * m_nKeyValSum]();
    // The row table is allocated only once the block exists, so the single check below covers both
    // failures.
    m_ppUserKeyVal = nullptr == m_pUserKeyValBlock ? nullptr : new (std::nothrow) KeyVal*[nSchemes];
    if (!SNS_ASSERT_AT(site::kAllocateSchemes, nullptr != m_ppUserKeyVal, "m_ppUserKeyVal",
                       "m_stSysConf.nSchemeSum(%u) m_nKeyValSum(%u)\n", p_nSchemeSum, m_nKeyValSum)) {
        delete[] m_pUserKeyValBlock;
        m_pUserKeyValBlock = nullptr;
        return;
    }
    for (size_t i = 0; i < nSchemes; ++i) {
        // With 3 user schemes of 50 records, scheme 2 starts at record 100 and the factory set at
        // record 150.
        m_ppUserKeyVal[i] = m_pUserKeyValBlock + i * m_nKeyValSum;
        memcpy(m_ppUserKeyVal[i], p_pFactory, sizeof(KeyVal) * m_nKeyValSum);
    }
    // An alias into the block, not a copy: a write to the scheme at the count's index also changes
    // what createParamFile stores in new files.
    m_pFctKeyVal = m_ppUserKeyVal[p_nSchemeSum];
}

bool SchemeStore::checkVersion() {
    u32 nLocal = 0;
    bool bExact = false;
    // A failed read counts as version 0. A matching number returns at once and leaves the
    // parameter files alone, even when bExact is false; a different number leads to their removal.
    if (0 != sensorinternal::readVersionFile(&nLocal, &bExact))
        nLocal = 0;
    else if (nLocal == m_nVersion)
        return bExact;
    SNS_WARN(
        "check the sensor version,   local(%u) --> libsensordll.so(%u), source the "
        "cmd: " SNS_REMOVE_PARAM_FILES_CMD "\n",
        nLocal, m_nVersion);
    sy_system(removeParamFilesCommand().c_str(), 30);
    return false;
}

bool SchemeStore::loadSchemes(bool p_bLPRMode, u32& p_nMode) {
    MutexLock objLock(m_objStoreLock);
    bool bMode = false;
    if (nullptr == m_ppUserKeyVal) return bMode;
    const u32 nSchemeSum = m_nSchemeSum.load();
    m_vecSchemeUnread.assign(nSchemeSum, false);
    m_vecFileResult.assign(nSchemeSum, SNS_SUCCESS);
    for (u32 i = 0; i < nSchemeSum; ++i) {
        char szName[256];
        paramFileName(static_cast<int>(i), szName, sizeof(szName));
        // The camera runs on from memory when the flash refuses the file.
        if (!fileExists(szName)) m_vecFileResult[i] = createParamFile(i, szName, p_bLPRMode);
        if (SNS_SUCCESS != m_vecFileResult[i]) m_bFilesStored = false;
        if (SNS_ERR_NOT_READ == keyValFromFile(szName, m_ppUserKeyVal[i], m_nKeyValSum)) {
            // Its factory values in memory must not replace the user's settings on flash.
            SNS_WARN("scheme %u: %s could not be read; it is not written until read again or reset\n", i,
                     szName);
            m_vecSchemeUnread[i] = true;
        }
        if (0 == i) bMode = getLocked(0, KEY_SCHEME_MODE, p_nMode) >= 0;
    }
    return bMode;
}

int SchemeStore::createParamFile(u32 p_nScheme, char* p_szName, bool p_bLPRMode) {
    if (p_bLPRMode && 1 == p_nScheme) {
        // The night values go into a copy, so the factory set stays unchanged for the other
        // schemes and for a later reset.
        std::vector<KeyVal> vecNight(m_pFctKeyVal, m_pFctKeyVal + m_nKeyValSum);
        for (const NightDefault& stDefault : kLPRNightDefaults) {
            // A night key that the factory set lacks is skipped, as every scheme must keep the
            // same number of records.
            const int nPos = findKeyPos(vecNight.data(), m_nKeyValSum, stDefault.key);
            if (nPos >= 0) vecNight[static_cast<size_t>(nPos)].value = stDefault.value;
        }
        return keyValToFile(p_szName, vecNight.data(), m_nKeyValSum);
    }
    // Without LPR the first scheme starts with no automatic selection, and the factory
    // set keeps that from here on.
    if (!p_bLPRMode && 0 == p_nScheme) setLocked(m_nSchemeSum.load(), KEY_SCHEME_MODE, 0, true);
    return keyValToFile(p_szName, m_pFctKeyVal, m_nKeyValSum);
}

// A failed stamp shows up in filesStored as well as in the result, until beginStart sets the flag
// again.
int SchemeStore::stampVersion() {
    const int nRet = setVersion(m_nVersion);
    if (SNS_SUCCESS != nRet) m_bFilesStored = false;
    return nRet;
}

int SchemeStore::fileResult(int p_nScheme) const {
    MutexLock objLock(m_objStoreLock);
    if (p_nScheme < 0 || static_cast<size_t>(p_nScheme) >= m_vecFileResult.size()) return SNS_ERR_NOT_STORED;
    return m_vecFileResult[static_cast<size_t>(p_nScheme)];
}

bool SchemeStore::anyParamFileLeft() const {
    for (u32 i = 0; i < m_nSchemeSum.load(); ++i) {
        char szName[256];
        paramFileName(static_cast<int>(i), szName, sizeof(szName));
        if (fileExists(szName)) return true;
    }
    return false;
}

void SchemeStore::release() {
    MutexLock objLock(m_objStoreLock);
    m_vecFileResult.clear();
    delete[] m_pUserKeyValBlock;
    m_pUserKeyValBlock = nullptr;
    delete[] m_ppUserKeyVal;
    m_ppUserKeyVal = nullptr;
    m_vecSchemeUnread.clear();
    m_nLastScheme = -1;
    m_nCurScheme = -1;
    m_nKeyValSum = 0;
    m_pFctKeyVal = nullptr;
}

// Changes memory only. Returns the record's position, -1 for an unknown key and -2 for a scheme
// that is out of range or has no arrays.
int SchemeStore::setLocked(u32 p_nScheme, u32 p_nKey, u32 p_nValue, bool p_bAnyScheme) {
    const u32 nSchemeSum = m_nSchemeSum.load();
    // With 4 user schemes, indices 0 to 3 are writable, and 4, the factory set, only with
    // p_bAnyScheme.
    if ((!p_bAnyScheme && p_nScheme >= nSchemeSum) || p_nScheme > nSchemeSum) return -2;
    // No arrays before start-up or after shut-down: nothing to write.
    if (m_ppUserKeyVal == nullptr) return -2;
    const int nPos = findKeyPos(m_ppUserKeyVal[p_nScheme], m_nKeyValSum, p_nKey);
    if (nPos < 0) return -1;
    m_ppUserKeyVal[p_nScheme][nPos].value = static_cast<s32>(p_nValue);
    return nPos;
}

int SchemeStore::getLocked(u32 p_nScheme, u32 p_nKey, u32& p_nValue) {
    // The qualification picks the free function; the bare name would find the member, which takes
    // the lock itself.
    return ::sensorctl::getKeyValFromCache(m_ppUserKeyVal, m_nSchemeSum.load(), m_nKeyValSum, p_nScheme,
                                           p_nKey, p_nValue);
}

int SchemeStore::setKeyValToCache(u32 p_nScheme, u32 p_nKey, u32 p_nValue, bool p_bAnyScheme) {
    MutexLock objLock(m_objStoreLock);
    return setLocked(p_nScheme, p_nKey, p_nValue, p_bAnyScheme);
}

int SchemeStore::getKeyValFromCache(u32 p_nScheme, u32 p_nKey, u32& p_nValue) {
    MutexLock objLock(m_objStoreLock);
    return getLocked(p_nScheme, p_nKey, p_nValue);
}

// Can return -1 when no scheme is current; cast to unsigned, that fails the lookup's range check.
int SchemeStore::schemeInForce() const {
    // During a switch the values in force are those of the scheme being left.
    return m_nFlags.test(SensorStateFlags::switching_flag) ? m_nLastScheme.load() : m_nCurScheme.load();
}

bool SchemeStore::isKeyValSame(const KeyVal& p_stKeyVal) {
    MutexLock objLock(m_objStoreLock);
    u32 nStored = 0;
    if (getLocked(static_cast<u32>(schemeInForce()), p_stKeyVal.key, nStored) < 0) return false;
    // Compared as signed: a stored -5 comes back as 4294967291 and the cast restores it.
    return static_cast<s32>(nStored) == p_stKeyVal.value;
}

u32 SchemeStore::storedValue(u32 p_nKey) {
    MutexLock objLock(m_objStoreLock);
    u32 nValue = 0;
    // The result can be ignored because a failed lookup leaves nValue at 0. This reads the current
    // scheme, so during a switch it gives the new scheme's value, unlike isKeyValSame.
    getLocked(static_cast<u32>(m_nCurScheme.load()), p_nKey, nValue);
    return nValue;
}

int SchemeStore::makeCurrent(int p_nScheme) {
    const int nFrom = m_nCurScheme.load();
    // Stored before the current index, so a reader between the two stores sees the old scheme in
    // both.
    m_nLastScheme = nFrom;
    m_nCurScheme = p_nScheme;
    return nFrom;
}

u32 SchemeStore::keyValSum() const {
    MutexLock objLock(m_objStoreLock);
    return m_nKeyValSum;
}

bool SchemeStore::isSchemeIndexLocked(int p_nScheme) const {
    return p_nScheme >= 0 && static_cast<u32>(p_nScheme) <= m_nSchemeSum.load() && m_ppUserKeyVal != nullptr;
}

bool SchemeStore::isSchemeIndex(int p_nScheme) const {
    MutexLock objLock(m_objStoreLock);
    return isSchemeIndexLocked(p_nScheme);
}

bool SchemeStore::isUserScheme(int p_nScheme) const {
    MutexLock objLock(m_objStoreLock);
    return isSchemeIndexLocked(p_nScheme) && static_cast<u32>(p_nScheme) < m_nSchemeSum.load();
}

void SchemeStore::schemeWindow(int p_nScheme, u32& p_nStart, u32& p_nEnd) {
    MutexLock objLock(m_objStoreLock);
    // A scheme without the window records has the empty window 0:00 to 0:00.
    u32 nValue[kEndMinPos + 1] = {0, 0, 0, 0, 0};
    // The window is read by position, not by key, so these records must keep their places in every
    // scheme.
    if (isSchemeIndexLocked(p_nScheme) && m_nKeyValSum > kEndMinPos) {
        for (u32 nPos = kStartHourPos; nPos <= kEndMinPos; ++nPos)
            nValue[nPos] = static_cast<u32>(m_ppUserKeyVal[p_nScheme][nPos].value);
    }
    // 8:30 becomes 830. Such numbers compare in time order, but their difference is not a count of
    // minutes.
    p_nStart = 100u * nValue[kStartHourPos] + nValue[kStartMinPos];
    p_nEnd = 100u * nValue[kEndHourPos] + nValue[kEndMinPos];
}

// Returns 0 for a usable window. 2400 is allowed so that a window can end at midnight.
int SchemeStore::paramCheck() {
    u32 nStart = 0;
    u32 nEnd = 0;
    schemeWindow(m_nCurScheme.load(), nStart, nEnd);
    if (nStart > 2400) {
        SNS_DBG(0, "failed!!!! nParamSchemeStartTime(%d)\n", static_cast<int>(nStart));
        return 505;
    }
    if (nEnd > 2400) {
        SNS_DBG(0, "failed!!!! nParamSchemeEndTime(%d)\n", static_cast<int>(nEnd));
        return 506;
    }
    // A window cannot cross midnight: 22:00 to 6:00 gives 2200 and 600 and ends in 507, as does
    // the empty window found when no scheme is current.
    if (nStart < nEnd) return 0;
    SNS_DBG(0, "failed!!!! nParamSchemeStartTime(%d) nParamSchemeEndTime(%d)\n", static_cast<int>(nStart),
            static_cast<int>(nEnd));
    return 507;
}

void SchemeStore::paramFileName(int p_nScheme, char* p_szName, size_t p_nSize) const {
    if (2 == m_objBridge.channel())
        snprintf(p_szName, p_nSize, SNS_THERMAL_PARAM_FILE_FMT, p_nScheme);
    else
        snprintf(p_szName, p_nSize, SNS_PARAM_FILE_FMT, p_nScheme);
}

std::vector<KeyVal> SchemeStore::scheme(int p_nScheme) const {
    MutexLock objLock(m_objStoreLock);
    if (!isSchemeIndexLocked(p_nScheme)) return std::vector<KeyVal>();
    return std::vector<KeyVal>(m_ppUserKeyVal[p_nScheme], m_ppUserKeyVal[p_nScheme] + m_nKeyValSum);
}

u32 SchemeStore::copyScheme(int p_nScheme, KeyVal* p_pOut, u32 p_nRoom) const {
    MutexLock objLock(m_objStoreLock);
    if (!isSchemeIndexLocked(p_nScheme) || nullptr == p_pOut) return 0;
    // With 50 records and room for 20, the first 20 are copied and 20 is returned.
    const u32 nCount = m_nKeyValSum < p_nRoom ? m_nKeyValSum : p_nRoom;
    memcpy(p_pOut, m_ppUserKeyVal[p_nScheme], sizeof(KeyVal) * nCount);
    return nCount;
}

// p_pRecords must hold a full scheme and not overlap the target. Whole records are copied, so the
// keys are replaced along with the values.
void SchemeStore::replaceScheme(int p_nScheme, const KeyVal* p_pRecords) {
    MutexLock objLock(m_objStoreLock);
    if (!isSchemeIndexLocked(p_nScheme)) return;
    memcpy(m_ppUserKeyVal[p_nScheme], p_pRecords, sizeof(KeyVal) * m_nKeyValSum);
}

int SchemeStore::findPos(int p_nScheme, u32 p_nKey) const {
    if (!isSchemeIndexLocked(p_nScheme)) return -1;
    return findKeyPos(m_ppUserKeyVal[p_nScheme], m_nKeyValSum, p_nKey);
}

int SchemeStore::keyPos(int p_nScheme, u32 p_nKey) const {
    MutexLock objLock(m_objStoreLock);
    return findPos(p_nScheme, p_nKey);
}

bool SchemeStore::isUnread(int p_nScheme) const {
    MutexLock objLock(m_objStoreLock);
    return p_nScheme >= 0 && static_cast<size_t>(p_nScheme) < m_vecSchemeUnread.size() &&
           m_vecSchemeUnread[p_nScheme];
}

// The unread mark is not consulted here; a caller that must preserve an unread file asks isUnread
// first.
int SchemeStore::writeScheme(int p_nScheme) {
    MutexLock objLock(m_objStoreLock);
    if (!isSchemeIndexLocked(p_nScheme)) return SNS_ERR_NOT_STORED;
    char szName[256];
    paramFileName(p_nScheme, szName, sizeof(szName));
    return keyValToFile(szName, m_ppUserKeyVal[p_nScheme], m_nKeyValSum);
}

int SchemeStore::writeSchemeFile(int p_nScheme, KeyVal* p_pRecords) {
    MutexLock objLock(m_objStoreLock);
    char szName[256];
    paramFileName(p_nScheme, szName, sizeof(szName));
    // Only the file is written; the scheme in memory changes through replaceScheme. If the write
    // fails, the unread mark stays.
    const int nStored = keyValToFile(szName, p_pRecords, m_nKeyValSum);
    // The file holds what the host gave and memory takes it: nothing unread is left to lose.
    if (SNS_SUCCESS == nStored && p_nScheme >= 0 && static_cast<size_t>(p_nScheme) < m_vecSchemeUnread.size())
        m_vecSchemeUnread[p_nScheme] = false;
    return nStored;
}

int SchemeStore::readSchemeFile(int p_nScheme, KeyVal* p_pRecords) {
    MutexLock objLock(m_objStoreLock);
    char szTmp[256];
    paramFileName(p_nScheme, szTmp, sizeof(szTmp));
    const int nRead = keyValFromFile(szTmp, p_pRecords, m_nKeyValSum);
    // Any other result counts as read, so the mark goes even if the call did not report full
    // success. The records land in p_pRecords, not in the store.
    if (SNS_ERR_NOT_READ != nRead && SNS_ERR_NO_FILE != nRead && p_nScheme >= 0 &&
        static_cast<size_t>(p_nScheme) < m_vecSchemeUnread.size())
        m_vecSchemeUnread[p_nScheme] = false;
    return nRead;
}

void SchemeStore::renameKey(int p_nScheme, u32 p_nKey, u32 p_nNewKey) {
    MutexLock objLock(m_objStoreLock);
    const int nPos = findPos(p_nScheme, p_nKey);
    // Position and value stay, so the value is now found under the new key and schemeWindow is
    // unaffected.
    if (nPos >= 0) m_ppUserKeyVal[p_nScheme][nPos].key = p_nNewKey;
}

}  // namespace sensorctl
