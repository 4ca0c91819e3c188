// The library colours its statements. When standard output is not a terminal the
// colour codes only get in the way of whoever reads the file or pipe, so they are
// taken out on the way.
#ifndef SENSOR_SIM_PLAIN_OUTPUT_H
#define SENSOR_SIM_PLAIN_OUTPUT_H

#include <string>
#include <thread>

namespace sensorsim {

class PlainOutput {
public:
    // Does nothing when standard output is a terminal.
    PlainOutput();
    // Everything written so far has reached the real standard output.
    ~PlainOutput();
    PlainOutput(const PlainOutput&) = delete;
    PlainOutput& operator=(const PlainOutput&) = delete;

private:
    void pump(int in, int out);
    int m_saved = -1;
    std::thread m_thread;
};

// Removes ESC [ ... final-byte sequences; state carries a sequence cut between chunks.
std::string stripColour(const std::string& text, int& state);

}  // namespace sensorsim

#endif
