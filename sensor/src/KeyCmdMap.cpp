// The key-command map: the rows expanded from the one key table, building and lookup.

#include <stdio.h>
#include <string.h>

#include <sensordll/SensorLog.h>

#include "ControllerPrivate.h"
#include "Engine.h"

namespace sensorctl {

// A handler named NONE in the table marks a row without a handler. The probe turns the
// handler token into 1 for NONE and 0 for a method name.
#define SNS_PROBE_SECOND(a, b, ...) b
#define SNS_PROBE(...) SNS_PROBE_SECOND(__VA_ARGS__, 0, ~)
#define SNS_NONE_PROBE_NONE ~, 1
#define SNS_IS_NONE(handler) SNS_PROBE(SNS_NONE_PROBE_##handler)
#define SNS_CAT_(a, b) a##b
#define SNS_CAT(a, b) SNS_CAT_(a, b)
#define SNS_ROW_FUNC_0(handler) &ISensorController::handler
#define SNS_ROW_FUNC_1(handler) nullptr
#define SNS_ROW_FUNC_NAME_0(handler) "&ISensorController::" #handler
#define SNS_ROW_FUNC_NAME_1(handler) "NULL"
#define SNS_KEY_CMD_ROW(name, key, cmd, handler)                                                   \
    {key, cmd, SNS_CAT(SNS_ROW_FUNC_, SNS_IS_NONE(handler))(handler), HandlerId::handler, #name, \
     SNS_CAT(SNS_ROW_FUNC_NAME_, SNS_IS_NONE(handler))(handler)},
#define SNS_COUNT_ROW(name, key, cmd, handler) +1

constexpr KeyCmdRow kKeyCmdRows[kKeyCmdRowCount] = {SENSOR_KEY_CMD_TABLE(SNS_KEY_CMD_ROW)};

namespace {

constexpr u32 kTableRows = 0 SENSOR_KEY_CMD_TABLE(SNS_COUNT_ROW);
static_assert(kTableRows == kKeyCmdRowCount, "the row count matches the key table");
static_assert(kKeyCmdRowCount == 138, "the key-command map has 138 rows");

constexpr u32 textLength(const char* p_szText) {
    u32 n = 0;
    while (p_szText[n] != '\0') ++n;
    return n;
}

constexpr bool namesFit() {
    for (u32 i = 0; i < kKeyCmdRowCount; ++i) {
        if (textLength(kKeyCmdRows[i].key_name) >= sizeof(keycmd::key_name)) return false;
        if (textLength(kKeyCmdRows[i].func_name) >= sizeof(keycmd::func_name)) return false;
    }
    return true;
}
static_assert(namesFit(), "every name fits its keycmd field with its terminator");

constexpr bool keysUnique() {
    for (u32 i = 0; i < kKeyCmdRowCount; ++i)
        for (u32 j = i + 1; j < kKeyCmdRowCount; ++j)
            if (kKeyCmdRows[i].key == kKeyCmdRows[j].key) return false;
    return true;
}
static_assert(keysUnique(), "a key has one row");

constexpr bool sameText(const char* p_szA, const char* p_szB) {
    u32 n = 0;
    while (p_szA[n] != '\0' && p_szA[n] == p_szB[n]) ++n;
    return p_szA[n] == p_szB[n];
}

// The day/night handlers build their records; every other handler hands the library the
// address of the one value it was given, so its command must take one word.
constexpr size_t rowArgSize(const KeyCmdRow& p_stRow) {
    if (sameText(p_stRow.func_name, "&ISensorController::doDNThr")) return sizeof(dn_thr_st);
    if (sameText(p_stRow.func_name, "&ISensorController::doDNTime")) return sizeof(dn_time_st);
    return sizeof(s32);
}

constexpr bool rowsMatchCommandArgs() {
    for (u32 i = 0; i < kKeyCmdRowCount; ++i)
        if (!sameText(kKeyCmdRows[i].func_name, "NULL") &&
            rowArgSize(kKeyCmdRows[i]) != commandArgSize(kKeyCmdRows[i].ia_cmd, IA_CMD_OPT_SET))
            return false;
    return true;
}
static_assert(rowsMatchCommandArgs(), "every row hands its command an argument of the command's size");

// The lookup of the map (its statement says findFromKeyCmdMap, as the host's entry is called).
int findFromKeyCmdMap(const keycmd* p_pKeyCmdMap, u32 p_nRows, u32 p_nKey, keycmd& p_stKeyCmd) {
    if (p_pKeyCmdMap != nullptr) {
        for (u32 i = 0; i < p_nRows; ++i) {
            if (p_pKeyCmdMap[i].key == p_nKey) {
                p_stKeyCmd = p_pKeyCmdMap[i];
                return static_cast<int>(i);
            }
        }
    }
    SNS_PDBG(0, "cand not find key-cmd while key=%d\n", static_cast<int>(p_nKey));
    return -1;
}

}  // namespace

#undef SNS_COUNT_ROW
#undef SNS_KEY_CMD_ROW
#undef SNS_ROW_FUNC_NAME_1
#undef SNS_ROW_FUNC_NAME_0
#undef SNS_ROW_FUNC_1
#undef SNS_ROW_FUNC_0
#undef SNS_CAT
#undef SNS_CAT_
#undef SNS_IS_NONE
#undef SNS_NONE_PROBE_NONE
#undef SNS_PROBE
#undef SNS_PROBE_SECOND

u32 Engine::capacity() const {
    MutexLock objEngine(m_objEngineLock);
    return m_nKeyCmdNum;
}

void Engine::allocateLPRScratch(u32 p_nCapacity) {
    MutexLock objEngine(m_objEngineLock);
    m_pstKeyValLPR = new KeyVal[p_nCapacity]();
}

void Engine::buildKeyCmdMap(u32 p_nKeyValSum) {
    MutexLock objEngine(m_objEngineLock);
    // The first map keeps room for the full capacity; later ones hold just the rows.
    const u32 nRows = m_nKeyCmdNum > kKeyCmdRowCount ? m_nKeyCmdNum : kKeyCmdRowCount;
    m_pKeyCmdMap = new keycmd[nRows]();
    for (u32 i = 0; i < kKeyCmdRowCount; ++i) {
        const KeyCmdRow& stRow = kKeyCmdRows[i];
        keycmd& stMap = m_pKeyCmdMap[i];
        stMap.key = stRow.key;
        stMap.ia_cmd = stRow.ia_cmd;
        stMap.func = stRow.func;
        // The rows are zero-filled, so the last byte stays the terminator; a plain copy,
        // not a formatter run per name at every start.
        strncpy(stMap.key_name, stRow.key_name, sizeof(stMap.key_name) - 1);
        strncpy(stMap.func_name, stRow.func_name, sizeof(stMap.func_name) - 1);
    }
    m_nKeyCmdNum = kKeyCmdRowCount;
    m_nKeyValSum = p_nKeyValSum;
    m_pstKeyValTmp = new KeyVal[p_nKeyValSum]();
}

void Engine::release() {
    MutexLock objEngine(m_objEngineLock);
    delete[] m_pstKeyValTmp;
    m_pstKeyValTmp = nullptr;
    m_nKeyValSum = 0;
    delete[] m_pKeyCmdMap;
    m_pKeyCmdMap = nullptr;
    delete[] m_pstKeyValLPR;
    m_pstKeyValLPR = nullptr;
}

int Engine::findRow(const keycmd* p_pKeyCmdMap, u32 p_nKey, keycmd& p_stKeyCmd) {
    return ::sensorctl::findFromKeyCmdMap(p_pKeyCmdMap, m_nKeyCmdNum, p_nKey, p_stKeyCmd);
}

int Engine::findFromKeyCmdMap(const keycmd* p_pKeyCmdMap, u32 p_nKey, keycmd& p_stKeyCmd) {
    MutexLock objEngine(m_objEngineLock);
    return findRow(p_pKeyCmdMap, p_nKey, p_stKeyCmd);
}

const keycmd* Engine::keyCmdMap() {
    MutexLock objEngine(m_objEngineLock);
    return m_pKeyCmdMap;
}

u32 Engine::keyCmdNum() {
    MutexLock objEngine(m_objEngineLock);
    return m_nKeyCmdNum;
}

}  // namespace sensorctl
