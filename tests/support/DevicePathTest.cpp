/*
 * Checks how SENSOR_ROOT shapes a device path and the shell-quoted form of the root. One test
 * compares both results with a table, the other sends the quoted root through a real shell and
 * expects the same bytes back. RootEnv sets the variable for one scope and then restores it, so
 * the rows and tests do not depend on each other or on the caller's environment.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include <sensordll/DevicePath.h>

namespace {

// Sets SENSOR_ROOT for one test and puts the previous value back.
class RootEnv {
public:
    explicit RootEnv(const char* value) {
        const char* old = getenv("SENSOR_ROOT");
        m_bHadOld = old != nullptr;
        // Copied before the variable is changed, because setenv and unsetenv may invalidate the
        // text that getenv points to.
        if (m_bHadOld) m_strOld = old;
        if (value == nullptr)
            unsetenv("SENSOR_ROOT");
        else
            setenv("SENSOR_ROOT", value, 1);
    }
    ~RootEnv() {
        if (m_bHadOld)
            setenv("SENSOR_ROOT", m_strOld.c_str(), 1);
        else
            unsetenv("SENSOR_ROOT");
    }
    RootEnv(const RootEnv&) = delete;
    RootEnv& operator=(const RootEnv&) = delete;

private:
    bool m_bHadOld = false;
    std::string m_strOld;
};

TEST(DevicePathTest, RootPrefixAndShellQuoting) {
    struct Case {
        const char* root;  // nullptr: unset
        const char* path;
        const char* quoted;
    };
    // An unset and an empty root both give the bare path and an empty quoted text, not a pair of
    // quotes. A single quote in the root closes the quoted word, adds an escaped quote and opens
    // the word again.
    const Case cases[] = {
        {nullptr, "/mnt/mtd/sign/Debug.sign", ""},
        {"", "/mnt/mtd/sign/Debug.sign", ""},
        {"/tmp/r", "/tmp/r/mnt/mtd/sign/Debug.sign", "'/tmp/r'"},
        {"/tmp/a b;rm -rf x", "/tmp/a b;rm -rf x/mnt/mtd/sign/Debug.sign", "'/tmp/a b;rm -rf x'"},
        {"/tmp/it's", "/tmp/it's/mnt/mtd/sign/Debug.sign", "'/tmp/it'\\''s'"},
        {"/tmp/$(x)`y`", "/tmp/$(x)`y`/mnt/mtd/sign/Debug.sign", "'/tmp/$(x)`y`'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root == nullptr ? "<unset>" : c.root);
        RootEnv env(c.root);
        EXPECT_EQ(devicePath("/mnt/mtd/sign/Debug.sign"), c.path);
        EXPECT_EQ(deviceRootShellQuoted(), c.quoted);
    }
}

// The quoted root must come back from the shell as the very same word.
TEST(DevicePathTest, ShellReadsQuotedRootBack) {
    const std::string root = "/tmp/odd 'root' $HOME \"x\" \\ `y`";
    RootEnv env(root.c_str());
    FILE* shell = popen(("printf %s " + deviceRootShellQuoted()).c_str(), "r");
    ASSERT_NE(shell, nullptr);
    std::string echoed;
    char buf[256];
    for (size_t n; (n = fread(buf, 1, sizeof(buf), shell)) > 0;) echoed.append(buf, n);
    EXPECT_EQ(pclose(shell), 0);
    EXPECT_EQ(echoed, root);
}

}  // namespace
