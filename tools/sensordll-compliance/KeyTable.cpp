#include "KeyTable.h"

#include <cstring>

#include <sensordll/SensorKeyTable.h>

namespace compliance {
namespace {

Handler handlerOf(const char* name) {
    if (std::strcmp(name, "doIaCmd") == 0) return Handler::Plain;
    if (std::strcmp(name, "doIaCmd_User") == 0) return Handler::User;
    if (std::strcmp(name, "NONE") == 0) return Handler::None;
    return Handler::Special;
}

std::vector<KeyRow> buildRows() {
    std::vector<KeyRow> rows;
#define COMPLIANCE_KEY_ROW(name, key, cmd, handler) rows.push_back({key, cmd, #name, handlerOf(#handler)});
    SENSOR_KEY_CMD_TABLE(COMPLIANCE_KEY_ROW)
#undef COMPLIANCE_KEY_ROW
    return rows;
}

}  // namespace

const std::vector<KeyRow>& keyRows() {
    static const std::vector<KeyRow> rows = buildRows();
    return rows;
}

const KeyRow* rowOfKey(int key) {
    for (const KeyRow& row : keyRows())
        if (row.key == key) return &row;
    return nullptr;
}

const KeyRow* rowOfCommand(int cmd) {
    for (const KeyRow& row : keyRows())
        if (row.cmd == cmd && row.handler != Handler::None) return &row;
    return nullptr;
}

std::string describeKey(int key) {
    const KeyRow* row = rowOfKey(key);
    return row != nullptr ? std::string(row->name) + " (" + std::to_string(key) + ")"
                          : "key " + std::to_string(key);
}

std::string describeCommand(int cmd) {
    const KeyRow* row = rowOfCommand(cmd);
    return row != nullptr ? std::string(row->name) + " (" + std::to_string(cmd) + ")"
                          : "command " + std::to_string(cmd);
}

}  // namespace compliance
