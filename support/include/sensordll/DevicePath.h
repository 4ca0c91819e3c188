// Every absolute device path of the library goes through devicePath, which places it
// under the directory named by SENSOR_ROOT (unset or empty: the real root).
#ifndef SUPPORT_DEVICE_PATH_H
#define SUPPORT_DEVICE_PATH_H
#include <stddef.h>

#include <string>

std::string devicePath(const char* absolutePath);
// The same into a caller's buffer, for paths taken on every statement; false (buffer
// empty) when it does not fit.
bool devicePathInto(char* buffer, size_t size, const char* absolutePath);
// The root as a single-quoted shell word, safe for any root; empty for the real root.
std::string deviceRootShellQuoted();
#endif
