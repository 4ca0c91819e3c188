// Every absolute device path of the library goes through devicePath, which places it
// under the directory named by SENSOR_ROOT (unset or empty: the real root).
#ifndef SUPPORT_DEVICE_PATH_H
#define SUPPORT_DEVICE_PATH_H
#include <string>

std::string devicePath(const char* absolutePath);
// The root as a single-quoted shell word, safe for any root; empty for the real root.
std::string deviceRootShellQuoted();
#endif
