// Pair text <-> KeyVal records, and value correction by the image-algorithm library.
#include <stdio.h>
#include <string.h>

#include <sensordll/SensorKeyVal.h>
#include <sensordll/SensorLog.h>
#include <sensordll/platform/ia_ioctrl.h>

#include "SensorInternal.h"

namespace {

// One 32-bit field of a group within [min, max]; anything else does not parse.
bool parseField(const char** p, const char* end, int64_t min, int64_t max, int32_t& field) {
    int64_t number = 0;
    if (!sensorinternal::parseDecimalInRange(p, end, min, max, &number)) return false;
    field = static_cast<int32_t>(static_cast<uint32_t>(number));
    return true;
}

// Reads "(%d,%d)" from [p, end) as sscanf would: each number that does not parse (or does
// not fit its 32-bit field), and everything after it, leaves the previous values. Reads
// nothing outside the group.
void parseGroup(const char* p, const char* end, int32_t& a, int32_t& b) {
    using namespace sensorinternal;
    if (p >= end || *p != '(') return;
    ++p;
    if (!parseField(&p, end, kKeyTextMin, kKeyTextMax, a)) return;
    if (p >= end || *p != ',') return;
    ++p;
    parseField(&p, end, kValueTextMin, kValueTextMax, b);
}

}  // namespace

void keyval_str2st(const std::string& p_strText, KeyVal* p_pKeyVal, u32 p_nCapacity, u32& p_nCount) {
    p_nCount = 0;
    if (p_pKeyVal == nullptr) return;
    const char* text = p_strText.data();
    const size_t len = p_strText.size();
    int32_t a = 0;
    int32_t b = 0;
    size_t pos = 0;
    while (pos < len && p_nCount < p_nCapacity) {
        const size_t open = p_strText.find('(', pos);
        if (open == std::string::npos || open == len - 1) break;
        const size_t close = p_strText.find(')', pos);
        if (close == std::string::npos) break;
        // A ")" before the "(" gives an empty group, which repeats the previous numbers.
        if (close > open) parseGroup(text + open, text + close + 1, a, b);
        p_pKeyVal[p_nCount].key = static_cast<u32>(a);
        p_pKeyVal[p_nCount].value = b;
        ++p_nCount;
        pos = close + 1;
    }
}

void keyval_st2str(std::string& p_strOut, const KeyVal* p_pKeyVal, u32 p_nCount) {
    if (p_pKeyVal == nullptr) return;
    char group[32];
    for (u32 i = 0; i < p_nCount; ++i) {
        snprintf(group, sizeof(group), "(%d,%d)", static_cast<int>(p_pKeyVal[i].key),
                 static_cast<int>(p_pKeyVal[i].value));
        p_strOut += group;
    }
}

int keyval_correct(int p_nChannel_id, KeyVal* p_pKeyval, u32 p_nKeyValNum) {
    if (!SNS_ASSERT(NULL != p_pKeyval, "NULL != p_pKeyval", "")) return 0;

    ia_dynamic_params_cmds_st dnaCmdList;
    memset(&dnaCmdList, 0, sizeof(dnaCmdList));
    const bool listed = SNS_SUCCESS == ia_ioctrl_v2(p_nChannel_id, IA_CMD_DYNAMIC_PARAMS_CMDS_GET,
                                                    IA_CMD_OPT_GET, &dnaCmdList);
    // A failed query may still have scribbled on the record; it lists nothing then.
    if (!SNS_ASSERT(
            listed,
            "SNS_SUCCESS == ia_ioctrl_v2(p_nChannel_id, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, "
            "(void*)(&dnaCmdList))",
            "")) {
        return 0;
    }

    const int cmdCount = sensorinternal::boundedCount(dnaCmdList.cmd_cnt, IA_DYNAMIC_CMDS_MAX);
    for (int i = 0; i < cmdCount; ++i) {
        const u32 cmd = static_cast<u32>(dnaCmdList.cmd_list[i]);
        int index = -1;
        for (u32 k = 0; k < p_nKeyValNum; ++k) {
            if (p_pKeyval[k].key == cmd) {
                index = static_cast<int>(k);
                break;
            }
        }
        if (!SNS_ASSERT(-1 != index, "-1 != index", "")) continue;

        KeyVal& entry = p_pKeyval[index];
        SNS_DBG(0, "before correct: (%d,%d)\n", static_cast<int>(entry.key), static_cast<int>(entry.value));
        const bool corrected = SNS_SUCCESS == ia_ioctrl_v2(p_nChannel_id, static_cast<ia_cmd_e>(entry.key),
                                                           IA_CMD_OPT_CORRECT_PARAM, &entry.value);
        SNS_ASSERT(corrected,
                   "SNS_SUCCESS == ia_ioctrl_v2(p_nChannel_id, (ia_cmd_e)p_pKeyval[index].key, "
                   "IA_CMD_OPT_CORRECT_PARAM, &p_pKeyval[index].value)",
                   "");
        SNS_PDBG(0, "after correct: (%d,%d)\n", static_cast<int>(entry.key), static_cast<int>(entry.value));
    }
    return 0;
}
