// sensor-sim as its users run it: the built binary, its exit status, its output and
// the files it leaves on a camera root.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <tinyxml2.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "SensorTestFixture.h"
#include "ShellRun.h"

namespace fs = std::filesystem;

namespace {

#ifdef SENSOR_SIM_SERVE
// A constant, not a bare #ifdef around the tests, so the serve tests are compiled in either build
// and decide at run time: they skip themselves or leave out their serve cases when it is false.
constexpr bool kHasServe = true;
#else
constexpr bool kHasServe = false;  // built without libmicrohttpd
#endif

// Standard output and standard error, and the exit status.
using Result = sensortest::ShellRun;

// Runs sensor-sim with args; input becomes its standard input; env: assignments for its
// environment ("NAME=value ...", for the shell).
Result runTool(const std::string& args, const std::string& input = "", const std::string& env = "") {
    // Together the process id and this counter name the input file: the id keeps test processes
    // running side by side apart, the counter keeps the calls within one process apart.
    static int scripts = 0;
    const std::string script = (fs::temp_directory_path() / ("sensor-sim-input-" + std::to_string(getpid()) +
                                                             "-" + std::to_string(scripts++)))
                                   .string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the shell opens it. With an empty input the file is still created, so the tool
    // reads an immediate end of input instead of waiting on a terminal.
    std::ofstream(script) << input;
    // SENSOR_SIM_LAUNCHER: the emulator of a cross build, empty natively.
    const std::string launcher = SENSOR_SIM_LAUNCHER;
    // The order matters to the shell: assignments come first so that they hold for this one
    // command, then the launcher, then the binary with its arguments. 2>&1 folds standard error
    // into the captured text, so a test finds messages of both streams in Result::out.
    const std::string command =
        (env.empty() ? "" : env + " ") + (launcher.empty() ? "" : launcher + " ") + SENSOR_SIM_BIN + " " + args +
        " < " + script + " 2>&1";
    Result result = sensortest::shellRun(command);
    fs::remove(script);
    return result;
}

std::string dataPath(const std::string& relative) {
    return std::string(SENSOR_SOURCE_DIR) + "/data/" + relative;
}

// A file that cannot be opened gives an empty string, the same as an empty file. A test that
// compares two files this way must first check that one of them is not empty.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One setting as a scheme file stores it: a 4-byte key followed by a 4-byte value. Two 4-byte
// fields leave no padding, so the struct is exactly the 8 bytes that records() and fileOf() copy
// in bulk. Adding or widening a field would break both.
struct Rec {
    uint32_t key;
    int32_t value;
    bool operator==(const Rec& o) const { return key == o.key && value == o.value; }
};

// The division drops an incomplete record at the end: 12 bytes give 12 / 8 = 1 record and the last
// 4 bytes are ignored. A test that cares about the exact size has to check it on the bytes
// themselves.
std::vector<Rec> records(const std::string& bytes) {
    std::vector<Rec> out(bytes.size() / 8);
    // Copied rather than read through a cast pointer, because the characters of a string carry no
    // promise of being aligned for Rec.
    std::memcpy(out.data(), bytes.data(), out.size() * 8);  // little-endian host, as the camera
    return out;
}

// The inverse of records(): the vector's elements lie next to each other, so their memory is
// already the content of a scheme file.
std::string fileOf(const std::vector<Rec>& recs) {
    return std::string(reinterpret_cast<const char*>(recs.data()), recs.size() * 8);
}

// The first record with the key wins. A missing key answers -999, which none of the expectations
// here ask for, so a failed comparison showing -999 means the record is absent rather than wrong.
int valueOf(const std::vector<Rec>& recs, uint32_t key) {
    for (const Rec& r : recs)
        if (r.key == key) return r.value;
    return -999;
}

// Keys of the elements that carry both "id" and "value", in document order.
void valuedIds(const tinyxml2::XMLElement* e, std::vector<uint32_t>& ids) {
    // Document order comes from handling an element before its children and its children before
    // its next sibling. Demo output is compared with this list position by position, so a
    // different walk would fail even with the same set of ids.
    for (; e != nullptr; e = e->NextSiblingElement()) {
        if (e->Attribute("id") && e->Attribute("value")) ids.push_back(e->UnsignedAttribute("id"));
        // A leaf passes a null child, which ends the recursion at once in the loop condition.
        valuedIds(e->FirstChildElement(), ids);
    }
}

// A decoded JPEG picture and its statistics.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    // Reads the header first, because the buffer for the pixels can only be sized once width and
    // height are known. The object may be used for several pictures in turn: a successful call
    // replaces size and pixels. The decoder handle is released whether decoding worked or not.
    bool decode(const std::string& jpeg) {
        tjhandle decoder = tjInitDecompress();
        const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
        int subsampling = 0, colourspace = 0;
        bool ok = tjDecompressHeader3(decoder, data, jpeg.size(), &width, &height, &subsampling, &colourspace) == 0;
        if (ok) {
            rgb.resize(static_cast<size_t>(width) * height * 3);
            // A pitch of 0 tells the library that rows are packed without gaps, width * 3 bytes
            // each, which is what the buffer was sized for and what the statistics below assume
            // when they step by 3.
            ok = tjDecompress2(decoder, data, jpeg.size(), rgb.data(), width, 0, height, TJPF_RGB, 0) == 0;
        }
        tjDestroy(decoder);
        return ok;
    }
    // Average brightness on the scale of the samples, since the three weights add up to 1: a black
    // picture gives 0, a white one 255. A picture without pixels divides 0 by 0 and gives NaN, for
    // which the greater-than and less-than checks of the tests fail.
    double meanLuma() const {
        double sum = 0;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) sum += 0.299 * rgb[i] + 0.587 * rgb[i + 1] + 0.114 * rgb[i + 2];
        return sum / (rgb.size() / 3);
    }
    // Mean distance of red and blue from green: 0 for a grey picture.
    double colourfulness() const {
        double sum = 0;
        // The samples are promoted to int before subtracting, so a difference may be negative
        // until std::abs. A pixel of red 120, green 100, blue 90 adds 20 + 10 = 30.
        for (size_t i = 0; i + 2 < rgb.size(); i += 3)
            sum += std::abs(rgb[i] - rgb[i + 1]) + std::abs(rgb[i + 2] - rgb[i + 1]);
        return sum / (rgb.size() / 3);
    }
};

// EXPECT and not ASSERT, since the fatal form returns without a value and so cannot stand in a
// function that returns one. After a failed decode the caller goes on with whatever the picture
// holds, and the failure names the file.
Picture pictureOf(const std::string& file) {
    Picture p;
    EXPECT_TRUE(p.decode(readFile(file))) << file;
    return p;
}

// One request on its own connection to a server on the loopback; the whole answer.
std::string httpAsk(int port, const std::string& method, const std::string& path, const std::string& body = "") {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The Connection: close header is what ends the receive loop below: the server closes the
    // connection after its answer, so no length has to be parsed here. The two content headers are
    // sent only with a body; the blank line that ends the headers is sent in both cases.
    const std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n" +
                                (body.empty() ? "" : "Content-Type: application/json\r\nContent-Length: " +
                                                         std::to_string(body.size()) + "\r\n") +
                                "\r\n" + body;
    // Stays empty when connecting or sending fails, which httpStatus() turns into -1, so a test
    // sees a wrong status rather than a crash.
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
        char buffer[65536];
        // Collects pieces until recv reports the close (0) or an error (-1). Appending with an
        // explicit length keeps zero bytes, which a JPEG body contains.
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return answer;
}

// In a status line such as "HTTP/1.1 200 OK" the version and a space take 9 characters, so the
// three digits start at offset 9. An answer too short to hold them gives -1.
int httpStatus(const std::string& answer) { return answer.size() > 12 ? std::stoi(answer.substr(9, 3)) : -1; }
std::string httpBody(const std::string& answer) {
    // The first blank line separates headers from body. Searching from the front is essential: a
    // binary body could contain the same four bytes again.
    const size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

// GoogleTest builds a new fixture object for each test, so m_tmp belongs to one test, and runs of
// the tool within that test can share files through it.
class SensorSimTest : public ::testing::Test {
protected:
    sensortest::TempRoot m_tmp{false};
    // Only forms a path and creates nothing. Several tests depend on that: they hand the tool a
    // directory that does not exist yet, or check afterwards that it still does not.
    std::string tmp(const std::string& name) const { return m_tmp.dir() + "/" + name; }
};

TEST_F(SensorSimTest, DemoPassesAndLeavesFactoryFilesAndTheUiStyle) {
    const std::string root = tmp("camera");
    const Result r = runTool("demo --root " + root + " --keep");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("demo passed: 10 steps"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("FAILED"), std::string::npos);

    // The tour ends with a factory reset: every scheme file holds the factory set, which
    // is the valued settings of the UI style in document order.
    const std::string config = root + "/mnt/mtd/code/config_file/";
    const std::string scheme0 = readFile(config + "sensor0.cfg");
    // Must come before the comparisons: readFile() answers "" for a missing file, so without this
    // check four missing scheme files would count as equal.
    ASSERT_FALSE(scheme0.empty());
    EXPECT_EQ(scheme0.size() % 8, 0u);
    for (const char* name : {"sensor1.cfg", "sensor2.cfg", "sensor3.cfg"})
        EXPECT_EQ(readFile(config + name), scheme0) << name;
    // Schemes 0 to 3 have a file each; scheme 4 can be selected in the shell but must not leave
    // one.
    EXPECT_FALSE(fs::exists(config + "sensor4.cfg"));
    // The number 8 as four little-endian bytes. The length is given explicitly because a string
    // built from the literal alone would end at the first zero byte, after one character.
    EXPECT_EQ(readFile(config + "snsversion.cfg"), std::string("\x08\x00\x00\x00", 4));

    tinyxml2::XMLDocument style;
    ASSERT_EQ(style.LoadFile((root + "/tmp/ui_style.xml").c_str()), tinyxml2::XML_SUCCESS);
    ASSERT_NE(style.RootElement(), nullptr);
    ASSERT_NE(style.RootElement()->FirstChildElement(), nullptr);
    std::vector<uint32_t> ids;
    valuedIds(style.RootElement(), ids);
    const std::vector<Rec> recs = records(scheme0);
    // Fatal on purpose: the loop below indexes recs by the positions of ids and would run past the
    // end if the file held fewer records.
    ASSERT_EQ(recs.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(recs[i].key, ids[i]) << "record " << i;
    EXPECT_EQ(valueOf(recs, 8000), 0);  // KEY_SCHEME_MODE of a non-LPR unit
    // A log that does not exist reads as empty and passes too, so this checks the absence of
    // assertions and not that a log was written.
    EXPECT_EQ(readFile(root + "/mnt/mtd/log/SensorError.log").find("Assertion failed"), std::string::npos);
}

TEST_F(SensorSimTest, DemoWithoutRootRemovesItsTemporaryRoot) {
    const Result r = runTool("demo");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string prefix = "camera root: ";
    const size_t at = r.out.find(prefix);
    ASSERT_NE(at, std::string::npos);
    // Cuts out the text between the prefix and the next semicolon. The prefix is 13 characters
    // long, so in "camera root: /tmp/x; ..." the path starts at at + 13, and its length is the
    // position of the semicolon minus that start.
    const std::string dir = r.out.substr(at + prefix.size(), r.out.find(';', at) - at - prefix.size());
    EXPECT_FALSE(fs::exists(dir)) << dir;
}

TEST_F(SensorSimTest, ShellScriptIsAnsweredAndBadCommandsDoNotStopIt) {
    const std::string root = tmp("camera");
    // Seven lines of this script are refused: bogus, the three sets with a bad value or key, the
    // unclosed pair, scheme 9 and the second flush. That is the count in the expected "7
    // command(s) failed"; adding or removing a bad line changes it.
    const Result r = runTool("shell --root " + root + " --keep",
                             "set brightness 55\n"
                             "get brightness\n"
                             "set (34,45)(2337,65)\n"
                             "get 34,saturation\n"
                             "bogus\n"
                             "set brightness abc\n"
                             "set brightness 99999999999\n"
                             "set nosuchkey 1\n"
                             "set (34,50\n"
                             "scheme 9\n"
                             "flush\n"
                             "set (8001,8)(8002,0)(8003,8)(8004,0)\n"
                             "flush\n"
                             "zoom 24576\n"
                             "iris 100\n"
                             "keys\n"
                             "quit\n"
                             "get brightness\n");
    EXPECT_EQ(r.status, 1) << r.out;  // a script with rejected commands fails
    // Answers with two lines in one string also pin that the second follows the first directly: a
    // set prints the value it took, and the get after it prints the same.
    for (const char* answer : {
             "KEY_BRIGHTNESS (34) = 55\nKEY_BRIGHTNESS (34) = 55\n",
             "KEY_BRIGHTNESS (34) = 45\nKEY_SATURATION (2337) = 65\n",
             "error: unknown command 'bogus'",
             "error: Brightness takes whole numbers; not 'abc'",
             "error: Brightness goes from 0 to 100 %; not 99999999999",
             "error: unknown key 'nosuchkey'",
             "error: pair text must be groups (KEY,VALUE)",
             "error: the scheme must be a whole number from 0 to 4, not '9'",
             "written /mnt/mtd/code/config_file/sensor0.cfg (",
             "error: flush refused (507)",
             "zoom position 24576, ratio 2.000x",
             "iris position 256",
             "KEY_PANO_OFFSETY_4",
             "7 command(s) failed",
         }) {
        EXPECT_NE(r.out.find(answer), std::string::npos) << answer << "\n" << r.out;
    }
    // The refused flush left the file of the accepted one.
    const std::vector<Rec> recs = records(readFile(root + "/mnt/mtd/code/config_file/sensor0.cfg"));
    // 45 and not 55, because the pair set came after the named one and before the accepted flush.
    EXPECT_EQ(valueOf(recs, 34), 45);
    EXPECT_EQ(valueOf(recs, 2337), 65);
    // The refused request asked for 8 here. Finding 24 shows that the second flush did not reach
    // the file.
    EXPECT_EQ(valueOf(recs, 8003), 24);
}

TEST_F(SensorSimTest, ShellFollowsTheSimulatedDayNightState) {
    // The clock lines carry the timing: a bare pass is one second and ends at 12:00:02, the pass 2
    // after it ends at 12:00:04. Tracing is switched on between them, so the pipeline line
    // expected below stems from what follows that command.
    const Result r = runTool("shell",
                             "set scheme_mode 2\n"
                             "daynight 1\n"
                             "pass\n"
                             "trace on\n"
                             "daynight 0\n"
                             "pass 2\n");
    EXPECT_EQ(r.status, 0) << r.out;
    // With scheme_mode 2 the active scheme follows the daynight command: 1 after night is set, and
    // 0 again after the return to day.
    EXPECT_NE(r.out.find("1 second(s) passed; clock 12:00:02, scheme 1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("pipeline: ch0 cmd 153 GET"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 second(s) passed; clock 12:00:04, scheme 0"), std::string::npos) << r.out;
}

TEST_F(SensorSimTest, ShellOnTheThermalChannelUsesTheThermalFiles) {
    const std::string root = tmp("camera");
    // Channel, machine and profile are given together, so that this run describes a unit with a
    // thermal sensor as its second channel.
    const Result r = runTool("shell --root " + root + " --keep --channel 2 --machine " +
                                 dataPath("machines/thermal_double.ini") + " --profile " +
                                 dataPath("profiles/thermal.profile"),
                             "set KEY_NONE_COLOR_MODE 2\nflush\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("module 10 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("written /mnt/mtd/code/config_file/sensor-thermal0.cfg"), std::string::npos)
        << r.out;
    // 8201 is the number behind KEY_NONE_COLOR_MODE of the script: the name was resolved, and the
    // value went to the thermal file.
    EXPECT_EQ(valueOf(records(readFile(root + "/mnt/mtd/code/config_file/sensor-thermal0.cfg")), 8201), 2);
    // The ordinary scheme file must not appear beside it, or the settings of the two channels
    // would be mixed up.
    EXPECT_FALSE(fs::exists(root + "/mnt/mtd/code/config_file/sensor0.cfg"));
}

TEST_F(SensorSimTest, StylePreviewForEachDeviceFamily) {
    // One row for each style document the tool can be led to here: the arguments, the document
    // they must select, and a line showing how the lens or model details were applied to it.
    const struct {
        const char* args;
        const char* document;
        const char* diversity;
    } cases[] = {
        {"--device-type 1 --detail '(max_scheme=4)(lens=F2.8)(isInfrared=1)(model=B2)'", "style/Style.xml",
         "tab replaced: lens"},
        {"--device-type 4 --detail '(max_scheme=4)(lens=Z20X)(isInfrared=1)(model=D1)'",
         "style/Style_dome.xml", "diversity rules:"},
        {"--device-type 14 --channel 2 --profile PROFILE --detail '(max_scheme=4)(model=T2)(measure=0)'",
         "style/Style_Thermal.xml", "diversity rules:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::string args = c.args;
        // PROFILE in a row stands for a path known only at run time, which a string literal cannot
        // contain; 7 is the length of the word being replaced.
        const size_t profile = args.find("PROFILE");
        if (profile != std::string::npos) args.replace(profile, 7, dataPath("profiles/thermal.profile"));
        const std::string out = tmp("style.txt");
        const Result r = runTool("style " + args + " --out " + out);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(std::string("style document: /hd1/moduleConfig/sensorConfig/") + c.document),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(c.diversity), std::string::npos) << r.out;
        // With --out the run is split: the library's own output is still reported on the console,
        // while the style sections go to the file. The two checks here pin both halves.
        EXPECT_NE(r.out.find("== library output: "), std::string::npos);
        EXPECT_EQ(r.out.find("== merged style =="), std::string::npos);  // written to the file instead
        const std::string written = readFile(out);
        const size_t merged = written.find("== merged style ==\n");
        const size_t dynamic = written.find("== dynamic style ==\n");
        const size_t factory = written.find("== factory set: ");
        // All three positions must be valid before they are used as offsets and lengths below,
        // hence the fatal check.
        ASSERT_TRUE(merged != std::string::npos && dynamic != std::string::npos &&
                    factory != std::string::npos);
        EXPECT_LT(merged, dynamic);
        EXPECT_LT(dynamic, factory);
        // The search starts at the factory heading, so a mention of the key in the two XML
        // sections before it does not satisfy the check.
        EXPECT_NE(written.find("KEY_SCHEME_MODE (8000)", factory), std::string::npos);
        tinyxml2::XMLDocument doc;
        // The heading "== dynamic style ==" and its newline are 20 characters. Skipping them and
        // stopping at the factory heading leaves the XML alone, which must then parse as a
        // document of its own.
        const std::string dynamicXml = written.substr(dynamic + 20, factory - dynamic - 20);
        EXPECT_EQ(doc.Parse(dynamicXml.c_str()), tinyxml2::XML_SUCCESS);
    }
}

TEST_F(SensorSimTest, InspectDecodesFlagsAndCompares) {
    // Sets a and b are chosen so that a comparison has one key of each kind: 34 differs, 2337 is
    // equal, 8000 is only in a and 96 only in b.
    const std::vector<Rec> a = {{34, 50}, {2337, 60}, {8000, 0}};
    const std::vector<Rec> b = {{34, 55}, {2337, 60}, {96, 1}};
    std::ofstream(tmp("a.cfg"), std::ios::binary) << fileOf(a);
    std::ofstream(tmp("b.cfg"), std::ios::binary) << fileOf(b);
    // 12 bytes are one whole record and half of the next. The size is reported as wrong, yet the
    // whole record must still be decoded.
    std::ofstream(tmp("short.cfg"), std::ios::binary) << fileOf(a).substr(0, 12);
    std::ofstream(tmp("snsversion.cfg"), std::ios::binary) << std::string("\x08\x00\x00\x00", 4);

    // The status tells scripts the outcome without reading the text: 0 for a file in order or
    // equal files, 1 for a wrong size or for differences. The shown texts must all occur, in any
    // order.
    const struct {
        std::string args;
        int status;
        std::vector<std::string> shown;
    } cases[] = {
        {tmp("a.cfg") + " --expect 3",
         0,
         {"24 bytes, 3 records", "KEY_BRIGHTNESS (34) = 50", "KEY_SCHEME_MODE (8000) = 0"}},
        {tmp("a.cfg") + " --expect 4", 1, {"WRONG size: 3 records, expected 4"}},
        {tmp("short.cfg"), 1, {"WRONG size: 12 bytes is not a multiple of 8", "KEY_BRIGHTNESS (34) = 50"}},
        {tmp("snsversion.cfg"), 0, {"version file, version 8"}},
        {"--diff " + tmp("a.cfg") + " " + tmp("b.cfg"),
         1,
         {"differs: KEY_BRIGHTNESS (34)  A 50  B 55", "only in A: KEY_SCHEME_MODE (8000) = 0",
          "only in B: KEY_METER_AREA (96) = 1"}},
        {"--diff " + tmp("a.cfg") + " " + tmp("a.cfg"), 0, {"same settings"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = runTool("inspect " + c.args);
        EXPECT_EQ(r.status, c.status) << r.out;
        for (const std::string& text : c.shown)
            EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    }
}

TEST_F(SensorSimTest, BadCommandLinesFailWithAMessage) {
    // A directory with one file in it, for the demo case below that must refuse a root that is not
    // empty.
    fs::create_directories(tmp("used"));
    std::ofstream(tmp("used/file")) << "x";
    // This table asks for a failure with a helpful message and leaves the exact status open; the
    // shorter list further down asks for status 2.
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"", "A subcommand is required"},
        {"bogus", "bogus"},
        {"style", "--device-type is required"},
        {"style --device-type x", "--device-type"},
        {"style --device-type 999", "--device-type: 999 not in {1,4,8,9,11,13,14,15,16,17,18,19,20,104}"},
        {"shell --device-type 999", "--device-type: 999 not in"},
        {"style --device-type 1 --out " + tmp("no-dir/style.txt"),
         "cannot write " + tmp("no-dir/style.txt") + ": No such file or directory"},
        {"shell --channel 3", "not in range"},
        {"shell --module 7", "module 7 does not exist"},
        {"demo --profile /no/such/file",
         "no sensor profile '/no/such/file': give a profile file or one of fixed-lens motor-zoom thermal"},
        {"demo --root " + tmp("used"), "is not empty"},
        {"inspect", "give FILE"},
        {"inspect /no/such/file", "File does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = runTool(c.args);
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
    const Result version = runTool("--version");
    EXPECT_EQ(version.status, 0);
    // Compared as a whole and not searched, so any extra line, for instance a start message of the
    // library, fails the test.
    EXPECT_EQ(version.out,
              "sensor-sim " SENSOR_PROJECT_VERSION " (libsensordll " SENSOR_PROJECT_VERSION ")\n");
    // Command lines the tool cannot run at all are usage errors: status 2.
    for (const char* args :
         {"", "bogus", "style", "style --device-type x", "shell --device-type 999", "shell --channel 3",
          "shell --bogus", "demo --profile no-such-sensor", "serve --port 70000", "inspect"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(runTool(args).status, 2);
    }
    for (const char* command : {"demo", "shell", "serve", "style", "inspect"}) {
        SCOPED_TRACE(command);
        const Result r = runTool(std::string(command) + " --help");
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("Usage:"), std::string::npos) << r.out;
    }
}

TEST_F(SensorSimTest, ShellShowsEventsHistoryCalmAndVerdicts) {
    // calm 3 0 delays the change of scheme: after daynight 1 the first pass 2 is too short and
    // scheme 0 stays, and the second makes 4 seconds in all, so scheme 1 is active at 12:00:05.
    const Result r = runTool("shell",
                             "events on\n"
                             "set brightness 70\n"
                             "events off\n"
                             "set scheme_mode 2\n"
                             "calm 3 0\n"
                             "daynight 1\n"
                             "pass 2\n"
                             "pass 2\n"
                             "history\n"
                             "validate (34,70)(34,150)(49,4)(4242,1)\n"
                             "calm x 1\n");
    EXPECT_EQ(r.status, 1) << r.out;  // the bad calm line
    EXPECT_NE(r.out.find("  event: seq=1 event=applied scheme=0 key=34 old=50 new=70 source=host"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("2 second(s) passed; clock 12:00:03, scheme 0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 second(s) passed; clock 12:00:05, scheme 1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("12:00:05  0 -> 1  daynight"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 switch(es) kept, 2 in the last hour"), std::string::npos) << r.out;
    // One string for the four verdicts and the summary, so their order must be that of the
    // request, with a refused pair not cutting off those after it.
    EXPECT_NE(
        r.out.find("(34,70) accepted\n(34,150) out-of-range 0..100\n(49,4) corrected 3\n(4242,1) unknown\n"
                   "some would be refused"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("error: dwell and hold must be whole numbers"), std::string::npos) << r.out;
}

// The tool's sets respect the style and report the library's own verdicts: a pair the
// style refuses sets nothing of its request, a corrected one shows what the sensor took.
TEST_F(SensorSimTest, ShellSetsGoThroughTheLibrarysVerdicts) {
    // Brightness is 50 at the start, and the last line sets it to that same value. The check that
    // "cmd 34 SET" is absent covers the whole run, so it holds for the refused request and for
    // this set that changes nothing.
    const Result r = runTool("shell",
                             "trace on\n"
                             "set (34,70)(34,150)\n"
                             "get brightness\n"
                             "set 49 4\n"
                             "set brightness 50\n");
    EXPECT_EQ(r.status, 1) << r.out;  // the refused set
    EXPECT_NE(r.out.find("error: Brightness goes from 0 to 100 %; not 150"), std::string::npos) << r.out;
    // The first pair, (34,70), was valid by itself. Its absence from the trace shows that the
    // request was checked as a whole before anything was sent.
    EXPECT_EQ(r.out.find("cmd 34 SET"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("KEY_BRIGHTNESS (34) = 50\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("KEY_MAX_SHUTTER (49) = 3 (corrected from 4)"), std::string::npos) << r.out;
    // The trace shows the 4 that was asked for going to the pipeline, while the answer shows the 3
    // that came back.
    EXPECT_NE(r.out.find("cmd 49 SET 4"), std::string::npos) << r.out;
}

// The buttons of a style are commands sent once, with no value a scheme keeps: each one
// of every sample unit reaches the pipeline (the panoramic stitching, the video module)
// through a set, and takes only the value a button sends.
TEST_F(SensorSimTest, ShellSetsTheButtonsOfEveryUnit) {
    // The key a button has in the style and the command that reaches the pipeline can differ: on
    // the default unit 17 and 18 arrive as commands 83 and 84, while the motor-zoom keys arrive
    // under their own numbers. The panoramic buttons go to the video module instead.
    const struct {
        std::string unit;
        const char* buttons;  // their keys
        std::vector<std::string> reached;
    } cases[] = {
        {"", "17 18", {"cmd 83 SET 1 -> 0", "cmd 84 SET 1 -> 0"}},
        {"--device-type 4 --detail '(max_scheme=4)(lens=Z04X)(isInfrared=0)(model=D2)' --profile motor-zoom",
         "1539 1553 1554 1569 1570 1616",
         {"cmd 1539 SET 1", "cmd 1553 SET 1", "cmd 1554 SET 1", "cmd 1569 SET 1", "cmd 1570 SET 1",
          "cmd 1616 SET 1"}},
        {"--machine " + dataPath("machines/thermal.ini") + " --profile thermal",
         "8231 8212",
         {"ch1 cmd 8231 SET 1 -> 0", "ch1 cmd 8212 SET 1 -> 0"}},
        {"--machine " + dataPath("machines/panoramic.ini"),
         "9001 9002",
         {"video: ch1 KEY_PANO_SAVE (9001) 1", "video: ch1 KEY_PANO_RESET (9002) 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        // Turns the key list into a script: "17 18" becomes trace on, set 17 1, set 18 1, one
        // command to a line. Tracing has to be first, or the commands would leave no line to look
        // for.
        std::string script = "trace on\n";
        std::istringstream keys(c.buttons);
        for (std::string key; keys >> key;) script += "set " + key + " 1\n";
        const Result r = runTool("shell " + c.unit, script);
        EXPECT_EQ(r.status, 0) << r.out;
        for (const std::string& line : c.reached)
            EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
    const Result r = runTool("shell --profile motor-zoom", "trace on\nset iris_up 2\n");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("error: Open iris is a button: its value is 1; not 2"), std::string::npos) << r.out;
    // The button's command must not be in the trace at all: the value 2 is refused before the
    // pipeline is asked.
    EXPECT_EQ(r.out.find("cmd 83 SET"), std::string::npos) << r.out;
}

// What the direct controls move (the lens, and the modes the iris and focus moves switch
// the pipeline to) is the value of its setting for every read and a save; the factory set
// answers what the pipeline runs on every read path.
TEST_F(SensorSimTest, ShellReadsSayWhatThePipelineRuns) {
    const std::string root = tmp("camera");
    // The numbers follow from the script. Zooming to 24000 and pressing zoom_in once gives 24512,
    // a step of 512; focusing to 7000 and pressing focus_near once gives 6900, a step of 100.
    // Moving the iris to 650 also turns KEY_EXPOSE_MODE to 3.
    const Result r =
        runTool("shell --root " + root +
                    " --keep --device-type 4 --detail '(max_scheme=4)(lens=Z04X)(isInfrared=0)(model=D2)'"
                    " --profile motor-zoom",
                "mode 0\n"
                "zoom 24000\n"
                "get 1568\n"
                "iris 650\n"
                "get 82,16\n"
                "set zoom_in 1\n"
                "get mz_position\n"
                "focus 7000\n"
                "set focus_near 1\n"
                "all\n"
                "flush\n"
                "scheme 4\n"
                "set sharpness 81\n"
                "get sharpness\n"
                "get sharpness,34\n"
                "all\n");
    EXPECT_EQ(r.status, 0) << r.out;
    // Lines that start with two spaces come from all, the others from set and get. A value
    // expected in both forms shows that the single read, the read of several keys and the full
    // listing agree.
    for (const char* answer : {
             "KEY_MZ_POSITION (1568) = 24000\n",
             "KEY_IRIS_POSITION (82) = 650\nKEY_EXPOSE_MODE (16) = 3\n",
             "KEY_MZ_POSITION (1568) = 24512\n",
             "  KEY_MF_POSITION (1552) = 6900\n",
             "  KEY_MZ_POSITION (1568) = 24512\n",
             "KEY_SHARPNESS (2321) = 81\nKEY_SHARPNESS (2321) = 81\n",
             "KEY_SHARPNESS (2321) = 81\nKEY_BRIGHTNESS (34) = 50\n",
             "  KEY_SHARPNESS (2321) = 81\n",
         }) {
        EXPECT_NE(r.out.find(answer), std::string::npos) << answer << "\n" << r.out;
    }
    // The flush ran before the script went on to scheme 4, so this file holds scheme 0 with the
    // positions the lens controls left.
    const std::vector<Rec> saved = records(readFile(root + "/mnt/mtd/code/config_file/sensor0.cfg"));
    EXPECT_EQ(valueOf(saved, 1568), 24512);
    EXPECT_EQ(valueOf(saved, 1552), 6900);
    EXPECT_EQ(valueOf(saved, 82), 650);
    EXPECT_EQ(valueOf(saved, 16), 3);
}

// A refusal names the rule the value breaks; a unit whose sensor lists no shutter ladder
// has no shutter to step.
TEST_F(SensorSimTest, ShellRefusalsNameTheRule) {
    const Result r =
        runTool("shell", "set brightness 50.5\nset brightness 99999999999\nset brightness abc\n");
    EXPECT_EQ(r.status, 1) << r.out;
    for (const char* answer : {"error: Brightness takes whole numbers; not '50.5'",
                               "error: Brightness goes from 0 to 100 %; not 99999999999",
                               "error: Brightness takes whole numbers; not 'abc'"})
        EXPECT_NE(r.out.find(answer), std::string::npos) << answer << "\n" << r.out;
    // The thermal unit is used because its sensor has no shutter ladder; the refusal has to
    // explain that rather than blame the argument.
    const Result thermal =
        runTool("shell --machine " + dataPath("machines/thermal.ini") + " --profile thermal", "shutter up\n");
    EXPECT_EQ(thermal.status, 1) << thermal.out;
    EXPECT_NE(thermal.out.find("error: this camera's sensor lists no shutter ladder"), std::string::npos)
        << thermal.out;
}

TEST_F(SensorSimTest, ExportAndImportCarryASchemeBetweenCameraRoots) {
    const std::string tuned = tmp("tuned");
    const std::string fresh = tmp("fresh");
    // The brightness of 71 is the marker that is followed through the test: from this root into
    // the exported text, and from there into another root.
    ASSERT_EQ(runTool("shell --root " + tuned + " --keep", "set brightness 71\nflush\n").status, 0);
    const Result exported = runTool("export --root " + tuned + " --scheme 0 " + tmp("scheme.txt"));
    ASSERT_EQ(exported.status, 0) << exported.out;
    const std::string text = readFile(tmp("scheme.txt"));
    // Position 0 means that the text begins with a comment line, not merely that it contains one.
    EXPECT_EQ(text.find("# "), 0u) << text;
    EXPECT_NE(text.find("(34,71)"), std::string::npos) << text;

    // Exported from scheme 0 but imported as scheme 2 into a root nobody has used, so the text is
    // bound neither to its scheme number nor to its camera root.
    const Result imported = runTool("import --root " + fresh + " --scheme 2 " + tmp("scheme.txt"));
    EXPECT_EQ(imported.status, 0) << imported.out;
    EXPECT_NE(imported.out.find("imported scheme 2: "), std::string::npos) << imported.out;
    EXPECT_EQ(valueOf(records(readFile(fresh + "/mnt/mtd/code/config_file/sensor2.cfg")), 34), 71);

    // A text from another family, or with a value the style does not allow, changes nothing.
    struct Bad {
        const char* from;
        const char* to;
        const char* why;
    };
    // Each row spoils one spot of the good export: the first changes the device family, the second
    // puts brightness just above its limit of 100.
    const Bad bad[] = {{"hardware=Hi3516AV200", "hardware=Hi3519V101", "refused: device family"},
                       {"(34,71)", "(34,101)", "refused: (34,101) out-of-range 0..100\n"}};
    // Taken after the good import, so it is the state the refused imports must leave byte for
    // byte.
    const std::string before = readFile(fresh + "/mnt/mtd/code/config_file/sensor1.cfg");
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.to);
        std::string other = text;
        // If the text to be replaced is not in the export, find gives npos and replace throws, so
        // a change of the export format fails the test instead of importing an unspoiled text.
        other.replace(other.find(b.from), strlen(b.from), b.to);
        std::ofstream(tmp("other.txt"), std::ios::trunc) << other;
        const Result refused = runTool("import --root " + fresh + " --scheme 1 " + tmp("other.txt"));
        EXPECT_EQ(refused.status, 1) << refused.out;
        EXPECT_NE(refused.out.find(b.why), std::string::npos) << refused.out;
        EXPECT_EQ(refused.out.find("written"), std::string::npos) << refused.out;
        EXPECT_EQ(readFile(fresh + "/mnt/mtd/code/config_file/sensor1.cfg"), before);
    }
    // Both take the camera root they are given, as their help says: without it the
    // command line is a usage error.
    for (const std::string& command : std::vector<std::string>{"export --scheme 0", "import --scheme 0 " + tmp("scheme.txt")}) {
        SCOPED_TRACE(command);
        const Result r = runTool(command);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find("--root is required"), std::string::npos) << r.out;
        // Both subcommand names have six letters, so the first six characters of the command are
        // the name without its options.
        const Result help = runTool(command.substr(0, 6) + " --help");
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("(required)"), std::string::npos) << help.out;
        // The help must not offer a temporary root, which these two commands do not have.
        EXPECT_EQ(help.out.find("temporary"), std::string::npos) << help.out;
    }
}

// A factory reset on a camera whose flash refuses the removal (mounted read-only) fails in
// the tool as in the library: the reason and status 1, no success line, and the value
// stored before stays.
TEST_F(SensorSimTest, ShellFactoryResetThatCannotRemoveTheFilesFails) {
    const std::string root = tmp("readonly-cam");
    // This run stores a value worth losing: without it the last check could not tell a kept
    // setting from a factory one.
    ASSERT_EQ(runTool("shell --root " + root, "set brightness 71\nflush\n").status, 0);
    const std::string bin = tmp("readonly-bin");
    fs::create_directories(bin);
    std::ofstream(bin + "/rm") << "#!/bin/sh\necho \"rm: cannot remove: Read-only file system\" >&2\nexit 1\n";
    fs::permissions(bin + "/rm", fs::perms::owner_all);
    const Result r = runTool("shell --root " + root, "events on\nreset\nget brightness\n", "PATH=" + bin + ":\"$PATH\"");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("error: the factory reset failed"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("factory reset: scheme"), std::string::npos) << r.out;
    // The event stream must stay silent about success as well: a listener that saw result=0 would
    // believe the reset was done.
    EXPECT_EQ(r.out.find("event=stored scheme=0 result=0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("KEY_BRIGHTNESS (34) = 71"), std::string::npos) << r.out;
}

TEST_F(SensorSimTest, SnapshotShowsTheCamerasSettingsAtTheTimeGiven) {
    // Two roots that differ in one stored setting, so that a brighter picture can only come from
    // the brightness of 90 saved in the second.
    const std::string plain = tmp("plain"), bright = tmp("bright");
    ASSERT_EQ(runTool("shell --root " + bright, "set brightness 90\nflush\n").status, 0);
    const Result noon = runTool("snapshot --root " + plain + " --width 640 " + tmp("noon.jpg"));
    ASSERT_EQ(noon.status, 0) << noon.out;
    EXPECT_NE(noon.out.find("noon.jpg: 640x360 JPEG, "), std::string::npos) << noon.out;
    EXPECT_NE(noon.out.find("clock 12:00, scheme 0, day"), std::string::npos) << noon.out;
    ASSERT_EQ(runTool("snapshot --root " + bright + " --width 640 " + tmp("bright.jpg")).status, 0);
    ASSERT_EQ(runTool("snapshot --root " + plain + " --at 23:30 " + tmp("late.jpg")).status, 0);
    const Result night = runTool("snapshot --root " + plain + " --at 23:30 --daynight 1 " + tmp("night.jpg"));
    ASSERT_EQ(night.status, 0) << night.out;
    EXPECT_NE(night.out.find("clock 23:30, scheme 0, night"), std::string::npos) << night.out;

    const Picture day = pictureOf(tmp("noon.jpg"));
    EXPECT_EQ(640, day.width);
    EXPECT_EQ(360, day.height);
    // Pictures are compared with each other and not with fixed numbers. The margin of 20, on a
    // scale of 0 to 255, is far more than JPEG loss would explain.
    EXPECT_GT(pictureOf(tmp("bright.jpg")).meanLuma(), day.meanLuma() + 20);
    // No width was given for this one, so it also shows the default of 1280.
    const Picture late = pictureOf(tmp("late.jpg"));
    EXPECT_EQ(1280, late.width);
    EXPECT_LT(late.meanLuma(), day.meanLuma() / 2);  // day mode in the dark
    const Picture lamp = pictureOf(tmp("night.jpg"));
    EXPECT_GT(lamp.meanLuma(), late.meanLuma() + 20);  // night mode with the infrared lamp
    EXPECT_GT(day.colourfulness(), 3.0);
    // The night picture is meant to be grey. The limit is above 0 because decoding a JPEG can
    // leave small colour errors even in a grey picture.
    EXPECT_LT(lamp.colourfulness(), 1.5);

    // The thermal channel's own aspect.
    const Result thermal = runTool("snapshot --profile thermal --width 640 " + tmp("thermal.jpg"));
    ASSERT_EQ(thermal.status, 0) << thermal.out;
    // 480 rows at a width of 640 is 4:3, where the other camera gives 360 rows, 16:9.
    EXPECT_EQ(480, pictureOf(tmp("thermal.jpg")).height);

    // These must all be usage errors, found before a picture is made. The values lie just outside
    // what is allowed or are no numbers at all.
    const struct {
        const char* args;
        const char* says;
    } bad[] = {
        {"--width 100 x.jpg", "--width: the width must be a whole number from 160 to 1920, not '100'"},
        {"--width wide x.jpg", "not 'wide'"},
        {"--at 24:00 x.jpg", "--at: the hour of the time must be a whole number from 0 to 23, not '24'"},
        {"--at noon x.jpg", "--at: the time must be HH:MM, not 'noon'"},
        {"--daynight 2 x.jpg", "--daynight: the day/night state must be a whole number from 0 to 1"},
        {"", "file is required"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.args);
        const Result refused = runTool(std::string("snapshot --root ") + plain + " " + b.args);
        EXPECT_EQ(refused.status, 2) << refused.out;
        EXPECT_NE(refused.out.find(b.says), std::string::npos) << refused.out;
    }
    // The refused runs named a relative file, so it would have appeared in the working directory
    // of the tests.
    EXPECT_FALSE(fs::exists("x.jpg"));
}

TEST_F(SensorSimTest, ADirectoryTheUserNamesIsNeverRemoved) {
    fs::create_directories(tmp("empty"));
    // The order counts: "new/nested" is placed inside the root that the "new" round has just made,
    // so a removal of either would show.
    for (const char* name : {"empty", "new", "new/nested"}) {
        SCOPED_TRACE(name);
        for (const char* command : {"shell", "demo"}) {
            SCOPED_TRACE(command);
            // The command is part of the name, so shell and demo do not work on each other's
            // directories.
            const std::string root = tmp(std::string(command) + "-" + name);
            if (std::string(name) == "empty") fs::create_directories(root);
            const Result r = runTool(std::string(command) + " --root " + root, "flush\n");
            EXPECT_EQ(r.status, 0) << r.out;
            // Neither run was given --keep. Finding the unit's own files afterwards shows that a
            // root named on the command line stays without it.
            EXPECT_TRUE(fs::exists(root + "/hd1/moduleConfig/moduleConfig.xml")) << r.out;
            EXPECT_TRUE(fs::exists(root + "/mnt/mtd/code/config_file/sensor0.cfg"));
        }
    }
    // A camera root made before is used as it is and stays.
    const Result again = runTool("shell --root " + tmp("shell-new"), "get brightness\n");
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_TRUE(fs::exists(tmp("shell-new") + "/mnt/mtd/code/config_file/sensor0.cfg"));
}

TEST_F(SensorSimTest, AForeignDirectoryIsRefusedAndLeftAsItWas) {
    const std::string dir = tmp("documents");
    fs::create_directories(dir);
    std::ofstream(dir + "/notes.txt") << "mine";
    for (const char* command : {"shell", "serve --port 0"}) {
        SCOPED_TRACE(command);
        // rfind with position 0 can match only at the start, so this asks whether the command
        // begins with "serve", whatever options follow.
        if (!kHasServe && std::string(command).rfind("serve", 0) == 0) continue;
        const Result r = runTool(std::string(command) + " --root " + dir);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(dir + " is not a camera root"), std::string::npos) << r.out;
        std::vector<std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            entries.push_back(entry.path().string());
        // Comparing the complete recursive listing catches both kinds of damage: a file that was
        // added and one that was removed.
        EXPECT_EQ(entries, std::vector<std::string>{dir + "/notes.txt"});
    }
}

TEST_F(SensorSimTest, AModuleTheUnitLacksIsAUsageErrorAndLeavesTheRootAsItWas) {
    fs::create_directories(tmp("empty"));
    for (const char* command : {"shell", "serve --port 0"}) {
        SCOPED_TRACE(command);
        if (!kHasServe && std::string(command).rfind("serve", 0) == 0) continue;
        for (const char* name : {"new", "empty"}) {
            SCOPED_TRACE(name);
            // A new unit of this kind has one module, numbered 0, so 1 is the first number that
            // does not exist.
            const Result r = runTool(std::string(command) + " --module 1 --root " + tmp(name));
            EXPECT_EQ(r.status, 2) << r.out;
            EXPECT_NE(r.out.find("module 1 does not exist: 1 module(s) of moduleConfig.xml fit"),
                      std::string::npos)
                << r.out;
            // The missing directory must still be missing and the empty one still there. Both
            // commands use the same two names, so anything the shell left behind would also show
            // in the serve round.
            EXPECT_EQ(fs::exists(tmp(name)), std::string(name) == "empty");
            if (fs::exists(tmp(name))) {
                EXPECT_TRUE(fs::is_empty(tmp(name)));
            }
        }
    }
}

TEST_F(SensorSimTest, AFailedFlushIsReportedAndFailsTheScript) {
    const std::string root = tmp("camera");
    // A run with no commands is enough to set up the root with its scheme files.
    ASSERT_EQ(runTool("shell --root " + root).status, 0);
    // The scheme's file becomes something the library cannot replace.
    const std::string file = root + "/mnt/mtd/code/config_file/sensor0.cfg";
    fs::remove(file);
    // A directory under the file's name cannot be opened for writing or replaced by a file, which
    // makes the flush fail whatever rights the tests run with.
    fs::create_directories(file);
    const Result r = runTool("shell --root " + root, "set brightness 70\nflush\n");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out.find("written "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("error: flush "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("error: the library reported an assertion"), std::string::npos) << r.out;
}

TEST_F(SensorSimTest, LibraryLinesArePlainAndNameSourceRelativeFiles) {
    // A parameter file of the wrong size makes the library assert at start.
    const std::string root = tmp("camera");
    ASSERT_EQ(runTool("shell --root " + root).status, 0);
    // Five bytes, which is not a multiple of the 8-byte record, in place of the file the first run
    // left.
    std::ofstream(root + "/mnt/mtd/code/config_file/sensor1.cfg", std::ios::binary | std::ios::trunc)
        << "short";
    const Result r = runTool("shell --root " + root, "get brightness\n");
    EXPECT_EQ(r.status, 1) << r.out;  // the assertion at start fails the script
    EXPECT_NE(r.out.find("[sensor assert] file:sensor/src/"), std::string::npos) << r.out;
    // The message has to name the file relative to the source tree: the absolute path of the build
    // machine must not appear anywhere in the output.
    EXPECT_EQ(r.out.find(SENSOR_SOURCE_DIR), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\033'), std::string::npos) << r.out;  // a pipe gets no colour codes
}

TEST_F(SensorSimTest, AnAssertionLongerThanALogLineFailsTheScriptAndTheDemo) {
    // The library's check of the device type names every accepted type: the log cuts it.
    std::ofstream(tmp("machineinfo.ini"))
        << "[machine]\ndeviceType=999\nhardwareModel=Hi3516AV200\nhardwareCode=IPC-B2\n";
    // The text cut by the log must still be recognised as an assertion by both commands, since
    // that alone makes them fail here.
    for (const char* command : {"shell", "demo"}) {
        SCOPED_TRACE(command);
        const Result r =
            runTool(std::string(command) + " --machine " + tmp("machineinfo.ini"), "get brightness\n");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("the library reported an assertion"), std::string::npos) << r.out;
    }
}

TEST_F(SensorSimTest, ProfilesAreNamedAsInTheDataDirectory) {
    for (const char* name : {"motor-zoom", "thermal", "fixed-lens"}) {
        SCOPED_TRACE(name);
        // The script is empty, so the shell starts, prints its banner with the sensor's name and
        // ends at the end of its input.
        const Result r = runTool(std::string("shell --profile ") + name);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(std::string("sensor ") + name + "; type help"), std::string::npos) << r.out;
    }
}

// A running subcommand, its output read until a line shows up; stopped with a signal.
class Running {
public:
    // Where runTool() returns after the program has ended, this leaves it running with a pipe on
    // each side. The usual course is to construct it, call waitFor() for a ready line, then send()
    // or signal(), then status(). If the program cannot be started, m_pid stays -1.
    explicit Running(const std::vector<std::string>& args) {
        int out[2], in[2];
        if (pipe(out) != 0 || pipe(in) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child reads its standard input from one pipe and writes both output streams to the
        // other, so m_output holds messages and errors in the order they were written.
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        // The child must not inherit the writing end of its own input: as long as it held that
        // end, it would never see the end of the input.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // The emulator of a cross build comes first, as in runTool.
        std::vector<std::string> all;
        // Split at spaces, since no shell does it here; an empty launcher adds no word and the
        // binary itself comes first.
        std::istringstream launcher(SENSOR_SIM_LAUNCHER);
        for (std::string word; launcher >> word;) all.push_back(word);
        all.push_back(SENSOR_SIM_BIN);
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // These pointers refer to the strings in all, so that vector must neither change nor go
        // away until the program has been started.
        for (std::string& a : all) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        // This form looks the program up in PATH, which a launcher given by its bare name needs.
        if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        // Without this the test would hold a writing end of the output pipe itself, and read()
        // would never report the end of the output.
        close(out[1]);
        m_out = out[0];
        m_in = in[1];  // kept open: the shell waits for input
    }
    ~Running() {
        // Only a program that status() has not already collected is killed and waited for, so a
        // test that stops early leaves neither a running server nor a zombie.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_out);
        close(m_in);
    }
    // Reads until text appears; false at the end of the output or after the time-out.
    bool waitFor(const std::string& text) {
        // One deadline for the whole call: a program that keeps printing other lines does not
        // extend the wait.
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        char buffer[4096];
        // The search covers all output so far. Text split over two reads is therefore found, and
        // text that was already read succeeds at once without waiting.
        while (m_output.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fd = {m_out, POLLIN, 0};
            // Fails when the time is up, and when poll reports a time-out (0) or an error (-1).
            // m_ended stays false, which is how status() recognises a run that hangs.
            if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) return false;
            const ssize_t n = read(m_out, buffer, sizeof buffer);
            if (n <= 0) {
                // The end of the output, unlike a time-out: the program has closed both of its
                // output streams.
                m_ended = true;
                return false;
            }
            m_output.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    void send(const std::string& input) {
        if (write(m_in, input.data(), input.size()) != static_cast<ssize_t>(input.size())) ADD_FAILURE();
    }
    void signal(int number) { kill(m_pid, number); }
    // The exit status once the output has ended; -1 when killed by a signal, -2 when the
    // program is still running after the time-out (then it is killed).
    int status() {
        // The byte 1 is not expected in the output, so the wait goes on until the output ends or
        // the time is up, and m_output is complete afterwards.
        waitFor("\x01");  // the rest of the output, to its end
        if (!m_ended) return -2;
        int status = 0;
        // A second deadline of the same length, for a program that has closed its output but does
        // not exit. WNOHANG makes waitpid return at once, so the deadline can be checked between
        // attempts.
        for (auto deadline = std::chrono::steady_clock::now() + kPatience;;) {
            const pid_t done = waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) break;
            if (std::chrono::steady_clock::now() > deadline) return -2;
            usleep(1000);  // the output has ended: the exit follows at once
        }
        // The process has been collected and its number may be given to another one, so the
        // destructor must not signal it any more.
        m_pid = -1;
        // A program that died from the signal itself has no exit status. The -1 distinguishes it
        // from one that handled the signal and returned 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int stop(int number) {
        signal(number);
        return status();
    }
    const std::string& output() const { return m_output; }

    // Far beyond any start or stop even under an emulator or a sanitizer: reached only
    // when a run hangs.
    static constexpr std::chrono::milliseconds kPatience{30000};

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_in = -1;
    // Set only when reading meets the end of the output; status() needs it to tell "finished" from
    // "still running".
    bool m_ended = false;
    std::string m_output;
};

TEST_F(SensorSimTest, ServeAnswersTheCamerasPictureAtAWidth) {
    if (!kHasServe) GTEST_SKIP() << "built without the HTTP server";
    // Port 0 lets the system choose a free port, so tests running side by side do not collide. The
    // port chosen is read from the banner below.
    Running serve({"serve", "--root", tmp("camera"), "--port", "0"});
    ASSERT_TRUE(serve.waitFor("(Ctrl-C stops)")) << serve.output();
    const std::string marker = "listening on http://127.0.0.1:";
    const size_t at = serve.output().find(marker);
    ASSERT_NE(at, std::string::npos) << serve.output();
    // std::stoi stops at the first character that is not a digit, so whatever follows the port in
    // the line does no harm.
    const int port = std::stoi(serve.output().substr(at + marker.size()));

    const std::string full = httpAsk(port, "GET", "/api/snapshot.jpg");
    // The message is cut to 400 characters because a good answer continues with the binary
    // picture.
    EXPECT_EQ(200, httpStatus(full)) << full.substr(0, 400);
    EXPECT_NE(full.find("Content-Type: image/jpeg"), std::string::npos) << full.substr(0, 400);
    Picture picture;
    ASSERT_TRUE(picture.decode(httpBody(full)));
    EXPECT_EQ(1280, picture.width);
    EXPECT_EQ(720, picture.height);

    ASSERT_TRUE(picture.decode(httpBody(httpAsk(port, "GET", "/api/snapshot.jpg?width=640"))));
    EXPECT_EQ(640, picture.width);
    EXPECT_EQ(360, picture.height);
    // Kept as a number because the next decode overwrites the same Picture.
    const double before = picture.meanLuma();
    // A change through the API is in the next picture.
    EXPECT_EQ(200, httpStatus(httpAsk(port, "POST", "/api/values", "{\"key\": 34, \"value\": 90}")));
    ASSERT_TRUE(picture.decode(httpBody(httpAsk(port, "GET", "/api/snapshot.jpg?width=640"))));
    EXPECT_GT(picture.meanLuma(), before + 20);

    // Widths one below and one above the range of 160 to 1920, no number, an empty value, a
    // repeated parameter and one the address does not know. None may be quietly ignored.
    for (const char* query : {"?width=159", "?width=1921", "?width=abc", "?width=", "?width=640&width=640",
                              "?height=360"}) {
        SCOPED_TRACE(query);
        const std::string refused = httpAsk(port, "GET", std::string("/api/snapshot.jpg") + query);
        EXPECT_EQ(400, httpStatus(refused)) << refused;
        EXPECT_NE(refused.find("Content-Type: application/json"), std::string::npos) << refused;
    }
    EXPECT_EQ(405, httpStatus(httpAsk(port, "POST", "/api/snapshot.jpg", "{}")));
    EXPECT_EQ(serve.stop(SIGINT), 0) << serve.output();
}

TEST_F(SensorSimTest, CtrlCEndsTheShellAndTheServerWithStatusZero) {
    // Both subcommands use the same root, the server finding what the shell has created, so the
    // interrupted shell must leave a root that can still be used.
    const std::string root = tmp("camera");
    const struct {
        std::vector<std::string> args;
        const char* ready;
        const char* goodbye;
    } cases[] = {
        {{"shell", "--root", root}, "; type help", nullptr},
        {{"serve", "--root", root, "--port", "0"}, "(Ctrl-C stops)", "sensor-sim serve: stopped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        if (!kHasServe && c.args[0] == "serve") continue;
        // Declared inside the loop, so each program is gone before the next case opens the same
        // root.
        Running running(c.args);
        ASSERT_TRUE(running.waitFor(c.ready)) << running.output();
        EXPECT_EQ(running.stop(SIGINT), 0) << running.output();
        if (c.goodbye) {
            EXPECT_NE(running.output().find(c.goodbye), std::string::npos) << running.output();
        }
    }
    EXPECT_TRUE(fs::exists(root + "/mnt/mtd/code/config_file/sensor0.cfg"));
}

// A signal at any moment of a run: before the banner, while the shell waits for input or
// runs a long command, while the server starts. Every run must end with status 0, and
// the shell runs no command given after the signal.
TEST_F(SensorSimTest, ASignalAtAnyMomentEndsTheRun) {
    const std::string root = tmp("camera");
    // Creates the camera root first, so that the runs below start from existing files and an
    // interrupted start cannot be confused with a first set-up.
    ASSERT_EQ(runTool("shell --root " + root).status, 0);
    struct Subcommand {
        std::vector<std::string> args;
        const char* starting;  // the first line of a run (a signal before it kills any program)
        const char* ready;
    };
    std::vector<Subcommand> subcommands = {{{"shell", "--root", root}, "dnaCmdList", "; type help"}};
    if (kHasServe)
        subcommands.push_back(
            {{"serve", "--root", root, "--port", "0"}, "sensor-sim serve: camera root", "(Ctrl-C stops)"});
    // A fixed seed, so that one build draws the same waiting times in each execution; the exact
    // moment the signal arrives still varies with the load.
    std::mt19937 random(20261225);
    for (const Subcommand& sub : subcommands) {
        const bool shell = sub.args[0] == "shell";
        // Sixteen runs give each of the four moments four turns for the shell: moment 0 in runs 0,
        // 4, 8 and 12, and so on. The server takes no commands, so all its runs use the random
        // wait.
        for (int run = 0; run < 16; ++run) {
            SCOPED_TRACE(sub.args[0] + " run " + std::to_string(run));
            Running running(sub.args);
            // The signal may only be sent once the program has shown its first line; earlier it
            // would end the process in the default way and status() would give -1.
            ASSERT_TRUE(running.waitFor(sub.starting)) << running.output();
            const int moment = run % 4;
            if (moment == 0 || !shell) {
                // Somewhere in the start: the camera's (shell) or the server's listen.
                usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(random));
            } else if (moment == 1) {
                ASSERT_TRUE(running.waitFor(sub.ready)) << running.output();
            } else {
                // A long command, or a short one just answered.
                ASSERT_TRUE(running.waitFor(sub.ready)) << running.output();
                // pass 3600 is still working when the signal arrives, so a long command has to
                // notice it. The short command is waited for, which puts the signal at the return
                // to the prompt.
                running.send(moment == 2 ? "pass 3600\n" : "get brightness\n");
                if (moment == 3) {
                    ASSERT_TRUE(running.waitFor("KEY_BRIGHTNESS (34) = ")) << running.output();
                }
            }
            running.signal(SIGINT);
            // Lines after the signal are not run.
            running.send("set brightness 77\nflush\n");
            EXPECT_EQ(running.status(), 0) << running.output();
            // A flush that ran would have printed "written ", so its absence shows that the lines
            // sent after the signal were ignored.
            EXPECT_EQ(running.output().find("written "), std::string::npos) << running.output();
        }
    }
    // A last look from a new process: brightness is still 50, so none of the interrupted runs
    // stored the 77 and the root still opens normally.
    const Result after = runTool("shell --root " + root, "get brightness\n");
    EXPECT_NE(after.out.find("KEY_BRIGHTNESS (34) = 50"), std::string::npos) << after.out;
}

}  // namespace
