// Standard output of a stretch of library calls, taken through a temporary file
// (the library prints with stdio; a pipe would block on long output).
#ifndef SENSOR_SIM_OUTPUT_CAPTURE_H
#define SENSOR_SIM_OUTPUT_CAPTURE_H

#include <cstdio>
#include <string>
#include <vector>

namespace sensorsim {

class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    // Restores standard output and returns what was written meanwhile.
    std::string finish();

private:
    FILE* m_file = nullptr;
    int m_saved = -1;
};

// Output lines without colour codes; blank lines dropped.
std::vector<std::string> plainLines(const std::string& text);
// Assertion statements in library output.
int assertionCount(const std::string& text);

}  // namespace sensorsim

#endif
