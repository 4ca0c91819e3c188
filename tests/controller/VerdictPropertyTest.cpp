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

#include <tinyxml2.h>

#include "ControllerTestSupport.h"

using namespace controllertest;

// Records compared as the scheme holds them (found by the standard containers' ==).
inline bool operator==(const KeyVal& a, const KeyVal& b) { return a.key == b.key && a.value == b.value; }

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
    int refusedBatches = 0;
    for (int state = 0; state < 40; ++state) {
        shuffleState(random);
        for (int n = 0; n < 30; ++n) {
            std::vector<KeyVal> batch(static_cast<size_t>(2 + pick(4)));
            for (KeyVal& pair : batch) pair = randomPair(random);
            std::string report;
            const bool admitted = ctrl().validateParameters(batch.data(), static_cast<u32>(batch.size()), report);
            std::vector<Verdict> verdicts;
            for (size_t at = 0, end; (end = report.find('\n', at)) != std::string::npos; at = end + 1)
                verdicts.push_back(parseVerdict(report.substr(at, end - at + 1)));
            ASSERT_EQ(batch.size(), verdicts.size()) << report;
            // The typed verdicts are what the text says, the text being their rendering.
            std::vector<PairVerdict> typed;
            EXPECT_EQ(admitted, ctrl().validateParameters(batch.data(), static_cast<u32>(batch.size()), typed));
            ASSERT_EQ(batch.size(), typed.size()) << report;
            std::string rendered;
            for (size_t i = 0; i < typed.size(); ++i) {
                rendered += sensorVerdictLine(typed[i]) + "\n";
                EXPECT_EQ(batch[i].key, typed[i].stPair.key);
                EXPECT_EQ(batch[i].value, typed[i].stPair.value);
                if (verdicts[i].word == "kept") {
                    EXPECT_EQ(verdicts[i].value, typed[i].nStored);
                }
                if (verdicts[i].word == "sent") {
                    EXPECT_TRUE(typed[i].bSent && typed[i].nSent == verdicts[i].value);
                }
                if (verdicts[i].word == "corrected") {
                    EXPECT_EQ(verdicts[i].value, typed[i].nCorrected);
                }
            }
            EXPECT_EQ(report, rendered);
            // A host that respects the style sets only a batch it takes whole.
            bool taken = true;
            bool refused = false;
            for (size_t i = 0; i < verdicts.size(); ++i) {
                const Verdict& v = verdicts[i];
                taken = taken && (v.word == "accepted" || v.word == "unchanged" || v.word == "corrected" ||
                                  v.word == "kept" || v.word == "sent");
                refused = refused || typed[i].refused();
            }
            EXPECT_EQ(!refused, admitted) << report;
            const int scheme = current();
            const bool factory = scheme == static_cast<int>(schemes);
            const std::vector<KeyVal> before = this->scheme(static_cast<u32>(scheme));
            iasim::clearCallLog();
            video().clearNotes();
            // Check-then-set on a refused batch sets nothing at all.
            if (refused) {
                std::vector<PairVerdict> checked;
                EXPECT_EQ(SNS_ERR_REFUSED,
                          ctrl().checkAndSetParameters(batch.data(), static_cast<u32>(batch.size()), checked));
                EXPECT_EQ(typed.size(), checked.size());
                EXPECT_EQ(before, this->scheme(static_cast<u32>(scheme))) << report;
                for (const iasim::Call& call : iasim::callLog())
                    EXPECT_NE(IA_CMD_OPT_SET, call.option) << iasim::describe(call) << " after " << report;
                EXPECT_TRUE(video().notes().empty()) << report;
                ++refusedBatches;
            }
            if (!taken) continue;
            ++batches;
            for (const Verdict& v : verdicts) ++seen[v.word];
            SCOPED_TRACE(report + "on scheme " + std::to_string(current()));

            // Every other batch goes through check-then-set, which must do what
            // setParameters does with it, and say so with the same verdicts.
            std::vector<KeyVal> asked = batch;
            if (batches % 2 == 0) {
                std::vector<PairVerdict> checked;
                ASSERT_EQ(0, ctrl().checkAndSetParameters(asked.data(), static_cast<u32>(asked.size()), checked));
                EXPECT_EQ(batch, asked);
                std::string checkedText;
                for (const PairVerdict& v : checked) checkedText += sensorVerdictLine(v) + "\n";
                EXPECT_EQ(report, checkedText);
            } else {
                ASSERT_EQ(0, ctrl().setParameters(asked.data(), static_cast<u32>(asked.size()), true));
            }

            // What the scheme in force keeps, pair by pair, as the typed verdict says; the
            // factory set is never written.
            std::map<u32, int32_t> kept;
            for (size_t i = 0; i < batch.size(); ++i) {
                kept[batch[i].key] = verdicts[i].word == "kept" ? verdicts[i].value : batch[i].value;
                EXPECT_EQ(!factory && verdicts[i].word != "unchanged", typed[i].bStored) << "pair " << i;
                if (typed[i].bStored) {
                    EXPECT_EQ(kept[batch[i].key], typed[i].nStored) << "pair " << i;
                }
            }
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
                EXPECT_TRUE(typed[i].bSent);
                EXPECT_EQ(expected, typed[i].nSent);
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
    EXPECT_GT(refusedBatches, 20);
    for (const char* word : {"accepted", "unchanged", "corrected", "kept"}) EXPECT_GT(seen[word], 0) << word;
    if (GetParam().corridor) {
        EXPECT_GT(seen["sent"], 0);
    }
}

// The limits a host reads are those of the style the controller adapted to its unit:
// every setting of the adapted document that names its key once, by its attributes.
TEST_P(VerdictPropertyTest, HostsReadTheLimitsOfTheAdaptedStyle) {
    startUnit();
    tinyxml2::XMLDocument doc;
    const std::string style = ctrl().getUIStyleFile();
    ASSERT_EQ(tinyxml2::XML_SUCCESS, doc.Parse(style.c_str(), style.size()));
    std::map<u32, std::vector<const tinyxml2::XMLElement*>> settings;
    std::vector<const tinyxml2::XMLElement*> open{doc.RootElement()};
    while (!open.empty()) {
        const tinyxml2::XMLElement* e = open.back();
        open.pop_back();
        unsigned id = 0;
        if (std::string(e->Name()) == "setting" && e->QueryUnsignedAttribute("id", &id) == tinyxml2::XML_SUCCESS)
            settings[id].push_back(e);
        for (const tinyxml2::XMLElement* c = e->FirstChildElement(); c != nullptr; c = c->NextSiblingElement())
            open.push_back(c);
    }
    std::map<SettingKind, int> kinds;
    for (const auto& entry : settings) {
        if (entry.second.size() != 1) continue;
        const tinyxml2::XMLElement* e = entry.second.front();
        SCOPED_TRACE("key " + std::to_string(entry.first));
        SettingLimits limits;
        ASSERT_TRUE(ctrl().getSettingLimits(static_cast<int>(entry.first), limits));
        ++kinds[limits.eKind];
        EXPECT_EQ(e->Attribute("min") != nullptr, limits.bHasMin);
        EXPECT_EQ(e->Attribute("max") != nullptr, limits.bHasMax);
        if (limits.bHasMin) {
            EXPECT_EQ(e->IntAttribute("min"), limits.nMin);
        }
        if (limits.bHasMax) {
            EXPECT_EQ(e->IntAttribute("max"), limits.nMax);
        }
        std::vector<s32> options;
        for (const tinyxml2::XMLElement* o = e->FirstChildElement(); o != nullptr; o = o->NextSiblingElement())
            if (o->Attribute("index") != nullptr) options.push_back(o->IntAttribute("index"));
        EXPECT_EQ(options, limits.vecOptions);
        const std::string type = e->Attribute("type") != nullptr ? e->Attribute("type") : "";
        const bool readonly = e->IntAttribute("readonly", 0) != 0;
        SettingKind expected = SettingKind::Free;
        if (type == "button") {
            expected = SettingKind::Action;
        } else if (readonly) {
            expected = SettingKind::ReadOnly;
        } else if (!options.empty() || !limits.vecSensorValues.empty()) {
            expected = SettingKind::Options;
        } else if (limits.bHasMin || limits.bHasMax) {
            expected = SettingKind::Range;
        }
        EXPECT_EQ(expected, limits.eKind);
        // The verdict on a value outside the limits carries the same limits.
        if (limits.eKind == SettingKind::Range && limits.bHasMax) {
            std::vector<PairVerdict> verdicts;
            const KeyVal pair{entry.first, limits.nMax + 1};
            ctrl().validateParameters(&pair, 1, verdicts);
            ASSERT_EQ(1u, verdicts.size());
            if (verdicts[0].eKind == VerdictKind::OutOfRange) {
                EXPECT_EQ(limits.nMax, verdicts[0].stLimits.nMax);
                EXPECT_EQ(limits.bHasMin, verdicts[0].stLimits.bHasMin);
                EXPECT_EQ(limits.nMin, verdicts[0].stLimits.nMin);
            }
        }
    }
    EXPECT_GT(kinds[SettingKind::Range], 0);
    EXPECT_GT(kinds[SettingKind::Options], 0);
    EXPECT_GT(kinds[SettingKind::Action], 0);
    if (GetParam().deviceType == 1) {
        EXPECT_GT(kinds[SettingKind::ReadOnly], 0);
    }
    // Not a setting of the style, and the brightness slider every unit shows.
    SettingLimits none;
    EXPECT_FALSE(ctrl().getSettingLimits(99999, none));
    SettingLimits brightness;
    ASSERT_TRUE(ctrl().getSettingLimits(KEY_BRIGHTNESS, brightness));
    EXPECT_EQ(SettingKind::Range, brightness.eKind);
    EXPECT_EQ(0, brightness.nMin);
    EXPECT_EQ(100, brightness.nMax);
}

INSTANTIATE_TEST_SUITE_P(Profiles, VerdictPropertyTest, ::testing::ValuesIn(kUnits),
                         [](const ::testing::TestParamInfo<Unit>& param) {
                             std::string name = param.param.profile;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
