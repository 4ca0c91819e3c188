// The library's key-command map as the checks read it.
#ifndef SENSORDLL_COMPLIANCE_KEY_TABLE_H
#define SENSORDLL_COMPLIANCE_KEY_TABLE_H

#include <string>
#include <vector>

namespace compliance {

enum class Handler { Plain, User, Special, None };

struct KeyRow {
    int key;
    int cmd;
    const char* name;
    Handler handler;
};

const std::vector<KeyRow>& keyRows();
const KeyRow* rowOfKey(int key);
// The first row whose command is cmd.
const KeyRow* rowOfCommand(int cmd);
// "KEY_BRIGHTNESS (34)", or "command 4112" for a number the table does not name.
std::string describeKey(int key);
std::string describeCommand(int cmd);

}  // namespace compliance

#endif
