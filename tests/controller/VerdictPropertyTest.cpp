// Property: for every pair the style admits, validateParameters' verdict predicts what
// setParameters then does with it, pair by pair — its result, the value the scheme in
// force keeps and the value the simulated pipeline ends with — on random controller
// states (schemes and selection rule, lens lock, corridor and option flags) of every
// sensor profile in data/profiles.

#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "ControllerTestSupport.h"

using namespace controllertest;

namespace {

struct Unit {
    const char* profile;
    const char* detail;
    int deviceType;  // 13: the thermal unit, whose controller runs channel 2
    bool corridor;   // its style has the corridor mode, which turns the mirror sent
};

void PrintTo(const Unit& unit, std::ostream* out) { *out << unit.profile; }

const Unit kUnits[] = {
    {"fixed-lens", kBulletDetail, 1, true},
    {"motor-zoom", kMotorisedDetail, 1, true},
    {"thermal", kBulletDetail, 13, false},
};

struct Verdict {
    std::string word;   // accepted, unchanged, corrected, kept, sent, or a refusal
    int32_t value = 0;  // corrected, kept, sent: X
};

Verdict parseVerdict(const std::string& line) {
    Verdict v;
    const size_t space = line.find(") ");
    const std::string text = line.substr(space + 2, line.size() - space - 3);  // without "\n"
    const size_t blank = text.find(' ');
    v.word = text.substr(0, blank);
    if (blank != std::string::npos && (v.word == "corrected" || v.word == "kept" || v.word == "sent"))
        v.value = std::stoi(text.substr(blank + 1));
    return v;
}

// Keys whose route depends on the state: corridor, options, day/night rule, lens lock,
// the thermal channel's fixed routes, the selection rule itself.
const u32 kStatefulKeys[] = {
    KEY_MIRROR,          KEY_BEAWAY,      KEY_WDR_MODE,          KEY_DN_MODE,
    KEY_DTN_THR,         KEY_NTD_H,       KEY_AUTO_FOCUS_MODE,   KEY_MF_POSITION,
    KEY_NONE_COLOR_MODE, KEY_SCHEME_MODE, KEY_ANTI_SHAKE_SWITCH, KEY_TEMPERATURE_STRIP_SWITCH};

const sensorctl::KeyCmdRow* rowOf(u32 key) {
    for (const sensorctl::KeyCmdRow& row : sensorctl::kKeyCmdRows)
        if (row.key == key) return &row;
    return nullptr;
}

bool setsCommand(int channel, int cmd) {
    for (const iasim::Call& call : iasim::callLog())
        if (call.channel == channel && call.cmd == cmd && call.option == IA_CMD_OPT_SET) return true;
    return false;
}

class VerdictPropertyTest : public ControllerTest, public ::testing::WithParamInterface<Unit> {
protected:
    // The corridor flag is the process's.
    void TearDown() override {
        setshowBeawayFalg(true);
        ControllerTest::TearDown();
    }

    void startUnit() {
        const Unit& unit = GetParam();
        if (unit.deviceType != 1) {
            root().writeMachineInfo(unit.deviceType);
            renew();
        }
        iasim::SensorProfile profile;
        std::string error;
        ASSERT_TRUE(iasim::loadProfileFile(
            std::string(SENSOR_SOURCE_DIR) + "/data/profiles/" + unit.profile + ".profile", profile, error))
            << error;
        channel = unit.deviceType == 13 ? 1 : 0;
        iasim::setProfile(channel, profile);
        start(unit.detail, channel + 1);
        schemes = ControllerTestAccess::schemeSum(ctrl());
    }

    // A random state: the scheme in force (the factory set too), the selection rule of
    // scheme 0, the lens lock, the corridor mode and the offered options.
    void shuffleState(std::mt19937& random) {
        auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
        ctrl().setParamScheme(0);
        ctrl().setParameter(KEY_SCHEME_MODE, pick(3) == 0 ? 2 : 0, true);
        ctrl().setParamScheme(pick(static_cast<int>(schemes) + 1));
        ctrl().setParameter(KEY_BEAWAY, pick(2), true);
        SensorZoomFocusParam lock;
        lock.setLockZoomFocusEnable(pick(2) == 1);
        ctrl().setSensorZoomFocusParam(lock);
        ctrl().setShowWDRFalg(pick(3) != 0);
        setshowBeawayFalg(pick(3) != 0);
    }

    // A pair for a key of the scheme in force (or now and then one it lacks), with a value
    // near the stored one, at a limit of its setting or anywhere.
    KeyVal randomPair(std::mt19937& random) {
        auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
        const int scheme = current();
        const std::vector<KeyVal> records =
            scheme >= 0 ? this->scheme(static_cast<u32>(scheme)) : std::vector<KeyVal>();
        KeyVal pair{};
        const int from = pick(10);
        if (records.empty() || from == 0) {
            pair.key = sensorctl::kKeyCmdRows[pick(static_cast<int>(sensorctl::kKeyCmdRowCount))].key;
        } else if (from <= 2) {
            pair.key =
                kStatefulKeys[pick(static_cast<int>(sizeof(kStatefulKeys) / sizeof(kStatefulKeys[0])))];
            for (const KeyVal& record : records)
                if (record.key == pair.key) pair.value = record.value;
        } else {
            pair = records[static_cast<size_t>(pick(static_cast<int>(records.size())))];
        }
        const int32_t stored = pair.value;
        switch (pick(5)) {
            case 0:
                break;  // unchanged
            case 1:
                pair.value = stored + (pick(2) == 0 ? 1 : -1);
                break;
            case 2:
                pair.value = pick(4);
                break;
            case 3:
                pair.value = pick(30);
                break;
            default:
                pair.value = pick(400) - 50;
                break;
        }
        return pair;
    }

    int channel = 0;
    u32 schemes = 0;
};

TEST_P(VerdictPropertyTest, TheVerdictPredictsWhatTheSetDoes) {
    startUnit();
    std::mt19937 random(20261225);
    std::map<std::string, int> seen;
    for (int state = 0; state < 25; ++state) {
        shuffleState(random);
        for (int n = 0; n < 30; ++n) {
            const KeyVal pair = randomPair(random);
            std::string report;
            ctrl().validateParameters(&pair, 1, report);
            const Verdict v = parseVerdict(report);
            if (v.word != "accepted" && v.word != "unchanged" && v.word != "corrected" && v.word != "kept" &&
                v.word != "sent")
                continue;
            ++seen[v.word];
            SCOPED_TRACE(report.substr(0, report.size() - 1) + " on scheme " + std::to_string(current()));
            const int scheme = current();
            const bool factory = scheme == static_cast<int>(schemes);
            const std::vector<KeyVal> before = this->scheme(static_cast<u32>(scheme));
            const sensorctl::KeyCmdRow* row = rowOf(pair.key);
            ASSERT_NE(nullptr, row);
            const bool hasCommand = row->func != nullptr;
            int32_t pipelineBefore = 0;
            iasim::getValue(channel, static_cast<int>(row->ia_cmd), pipelineBefore);
            iasim::clearCallLog();
            video().clearNotes();

            KeyVal asked = pair;
            ASSERT_EQ(0, ctrl().setParameters(&asked, 1, true));

            const std::vector<KeyVal> after = this->scheme(static_cast<u32>(scheme));
            int32_t pipeline = 0;
            iasim::getValue(channel, static_cast<int>(row->ia_cmd), pipeline);
            // What the scheme in force keeps; the factory set is never written.
            const int32_t kept = v.word == "kept" ? v.value : pair.value;
            EXPECT_EQ(factory ? valueOf(before, pair.key) : kept, valueOf(after, pair.key));
            if (v.word == "unchanged") {
                EXPECT_TRUE(iasim::callLog().empty());
                EXPECT_TRUE(video().notes().empty());
                EXPECT_EQ(bytesOf(before), bytesOf(after));
            } else if (v.word == "kept") {
                EXPECT_FALSE(setsCommand(channel, static_cast<int>(row->ia_cmd)));
                EXPECT_EQ(pipelineBefore, pipeline);
            } else if (hasCommand) {
                // Sent as asked, as another value, or as asked and taken by the sensor as X.
                EXPECT_TRUE(setsCommand(channel, static_cast<int>(row->ia_cmd)));
                EXPECT_EQ(v.word == "sent" || v.word == "corrected" ? v.value : pair.value, pipeline);
                if (v.word == "corrected") {
                    int32_t taken = pipeline;
                    ASSERT_EQ(0, ia_ioctrl_v2(channel, static_cast<ia_cmd_e>(row->ia_cmd),
                                              IA_CMD_OPT_CORRECT_PARAM, &taken));
                    EXPECT_EQ(v.value, taken);
                }
            } else {
                // A setting the scheme alone reads.
                EXPECT_TRUE(iasim::callLog().empty());
            }
        }
    }
    // The states and pairs reach the verdicts of every route.
    for (const char* word : {"accepted", "unchanged", "corrected", "kept"}) EXPECT_GT(seen[word], 0) << word;
    if (GetParam().corridor) {
        EXPECT_GT(seen["sent"], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, VerdictPropertyTest, ::testing::ValuesIn(kUnits),
                         [](const ::testing::TestParamInfo<Unit>& param) {
                             std::string name = param.param.profile;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
