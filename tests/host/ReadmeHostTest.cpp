// Runs the README's example host on a sample camera root.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstring>
#include <string>
#include <vector>

#include "SensorTestFixture.h"

namespace {

TEST(ReadmeHostTest, ExampleHostRunsAndStoresItsValues) {
    sensortest::TempRoot root;
    // READMEHOST_LAUNCHER: the emulator of a cross build, empty natively.
    const std::string command =
        "SENSOR_ROOT='" + root.dir() + "' " READMEHOST_LAUNCHER " '" READMEHOST_BIN "' > /dev/null 2>&1";
    const int status = system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    // The example sets (34,60)(2337,70) and flushes scheme 0.
    const std::string bytes = root.readFile("/mnt/mtd/code/config_file/sensor0.cfg");
    std::vector<int32_t> words(bytes.size() / 4);
    ASSERT_FALSE(words.empty());
    memcpy(words.data(), bytes.data(), words.size() * 4);
    int found = 0;
    for (size_t i = 0; i + 1 < words.size(); i += 2) {
        if (words[i] == 34) found += words[i + 1] == 60;
        if (words[i] == 2337) found += words[i + 1] == 70;
    }
    EXPECT_EQ(2, found);
}

}  // namespace
