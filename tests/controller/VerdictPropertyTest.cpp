// Property: for every batch of two to five pairs the style admits, validateParameters'
// verdicts predict what setParameters of the same batch then does with each pair — its
// result, the value the scheme in force keeps and the value the simulated pipeline
// receives — on random controller states (schemes and selection rule, lens lock,
// corridor and option flags) of every sensor profile in data/profiles. A pair sees the
// pairs before it, so batches mix the keys whose routes depend on each other.

#include <algorithm>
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

bool isSet(const iasim::Call& call, int channel, int cmd) {
    return call.channel == channel && call.cmd == cmd && call.option == IA_CMD_OPT_SET;
}

// The value a set carried for a key: its own field of a record command, else the word.
int32_t sentFor(const iasim::Call& call, u32 key) {
    if (call.record.empty()) return call.value;
    size_t field = 0;
    if (key == KEY_NTD_THR) field = 1;
    if (key == KEY_DN_SENSITIVITY) field = 2;
    if (key >= KEY_DTN_H && key <= KEY_NTD_M) field = key - KEY_DTN_H;
    return field < call.record.size() ? call.record[field] : call.value;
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

TEST_P(VerdictPropertyTest, TheVerdictsPredictWhatTheBatchDoes) {
    startUnit();
    std::mt19937 random(20261225);
    auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    std::map<std::string, int> seen;
    int batches = 0;
    for (int state = 0; state < 40; ++state) {
        shuffleState(random);
        for (int n = 0; n < 30; ++n) {
            std::vector<KeyVal> batch(static_cast<size_t>(2 + pick(4)));
            for (KeyVal& pair : batch) pair = randomPair(random);
            std::string report;
            ctrl().validateParameters(batch.data(), static_cast<u32>(batch.size()), report);
            std::vector<Verdict> verdicts;
            for (size_t at = 0, end; (end = report.find('\n', at)) != std::string::npos; at = end + 1)
                verdicts.push_back(parseVerdict(report.substr(at, end - at + 1)));
            ASSERT_EQ(batch.size(), verdicts.size()) << report;
            // A host that respects the style sets only a batch it takes whole.
            bool taken = true;
            for (const Verdict& v : verdicts)
                taken = taken && (v.word == "accepted" || v.word == "unchanged" || v.word == "corrected" ||
                                  v.word == "kept" || v.word == "sent");
            if (!taken) continue;
            ++batches;
            for (const Verdict& v : verdicts) ++seen[v.word];
            SCOPED_TRACE(report + "on scheme " + std::to_string(current()));
            const int scheme = current();
            const bool factory = scheme == static_cast<int>(schemes);
            const std::vector<KeyVal> before = this->scheme(static_cast<u32>(scheme));
            iasim::clearCallLog();
            video().clearNotes();

            std::vector<KeyVal> asked = batch;
            ASSERT_EQ(0, ctrl().setParameters(asked.data(), static_cast<u32>(asked.size()), true));

            // What the scheme in force keeps, pair by pair; the factory set is never written.
            std::map<u32, int32_t> kept;
            for (size_t i = 0; i < batch.size(); ++i)
                kept[batch[i].key] = verdicts[i].word == "kept" ? verdicts[i].value : batch[i].value;
            const std::vector<KeyVal> after = this->scheme(static_cast<u32>(scheme));
            for (const auto& key : kept)
                EXPECT_EQ(factory ? valueOf(before, key.first) : key.second, valueOf(after, key.first))
                    << "key " << key.first;
            // What the pipeline receives, in the batch's order.
            const std::vector<iasim::Call> log = iasim::callLog();
            size_t next = 0;
            bool anyCall = false;
            for (size_t i = 0; i < batch.size(); ++i) {
                const Verdict& v = verdicts[i];
                const sensorctl::KeyCmdRow* row = rowOf(batch[i].key);
                ASSERT_NE(nullptr, row);
                const int cmd = static_cast<int>(row->ia_cmd);
                SCOPED_TRACE("pair " + std::to_string(i));
                if (v.word == "unchanged" || row->func == nullptr) continue;
                anyCall = true;
                if (v.word == "kept") {
                    bool sharedCmd = false;
                    for (const KeyVal& other : batch)
                        sharedCmd = sharedCmd || (other.key != batch[i].key && rowOf(other.key) != nullptr &&
                                                  rowOf(other.key)->ia_cmd == row->ia_cmd);
                    if (sharedCmd) continue;
                    for (const iasim::Call& call : log) EXPECT_FALSE(isSet(call, channel, cmd));
                    continue;
                }
                // Sent as asked, as another value, or as asked and taken by the sensor as X.
                const int32_t expected = v.word == "sent" ? v.value : batch[i].value;
                size_t at = next;
                while (at < log.size() &&
                       !(isSet(log[at], channel, cmd) && sentFor(log[at], batch[i].key) == expected))
                    ++at;
                ASSERT_LT(at, log.size()) << "no set of " << cmd << " with " << expected;
                next = at + 1;
                if (v.word == "corrected") {
                    int32_t correction = expected;
                    ASSERT_EQ(0, ia_ioctrl_v2(channel, static_cast<ia_cmd_e>(cmd), IA_CMD_OPT_CORRECT_PARAM,
                                              &correction));
                    EXPECT_EQ(v.value, correction);
                }
            }
            if (!anyCall) {
                for (const iasim::Call& call : log) EXPECT_NE(IA_CMD_OPT_SET, call.option) << iasim::describe(call);
                if (std::all_of(verdicts.begin(), verdicts.end(),
                                [](const Verdict& v) { return v.word == "unchanged"; })) {
                    EXPECT_TRUE(video().notes().empty());
                }
            }
        }
    }
    // The states and batches reach the verdicts of every route.
    EXPECT_GT(batches, 60);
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
