// The operations of sensor-sim on one running camera, shared by the shell, the demo
// and the HTTP API. Every argument arrives as the text a user gave and is checked here,
// strictly and against its range, before anything reaches the library; every
// operation answers with a structured result that the shell prints and the API writes
// as JSON. Operations are serialised; each one records the pipeline calls and the
// video-module notes it caused in the session's journal.
#ifndef SENSOR_SIM_CAMERA_SESSION_H
#define SENSOR_SIM_CAMERA_SESSION_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sensordll/SensorEvents.h>
#include <sensordll/SensorVerdict.h>
#include <sensordll/sim/IaSim.h>

#include "SimHost.h"
#include "StyleIndex.h"

namespace simrender {
class Renderer;
}

namespace sensorsim {

// Why an operation did not do what was asked.
struct Failure {
    enum Kind { BadArgument, Refused };
    Kind kind = BadArgument;
    std::string field;  // the argument at fault (BadArgument)
    std::string message;
    std::optional<uint32_t> key;  // the setting a refused value was for
};

template <typename T>
class Outcome {
public:
    Outcome(T value) : m_value(std::move(value)) {}
    Outcome(Failure failure) : m_failure(std::move(failure)) {}
    explicit operator bool() const { return m_value.has_value(); }
    const T& operator*() const { return *m_value; }
    const T* operator->() const { return &*m_value; }
    const Failure& failure() const { return m_failure; }

private:
    std::optional<T> m_value;
    Failure m_failure;
};

struct KeyValue {
    uint32_t key = 0;
    std::optional<int> value;  // nullopt: not readable
};

enum class SetStatus { Applied, Unchanged, Corrected, Refused, NotApplied };
const char* setStatusName(SetStatus status);

struct SetEntry {
    uint32_t key = 0;
    int asked = 0;
    int value = 0;  // the value the scheme holds afterwards (an action: the value sent)
    SetStatus status = SetStatus::Applied;
    // The library's: accepted, unchanged, corrected X, kept X, sent X; or "action" for a
    // button of the style, a command sent once that no scheme keeps.
    std::string verdict;
};
struct SetResult {
    int result = 0;               // the library's: 0, or the negated key it stopped at
    bool factoryCurrent = false;  // values reach the pipeline but are not stored
    std::vector<SetEntry> entries;
};

struct SchemeState {
    int scheme = -1;
    int userSchemes = 0;  // the factory set has this index
    int mode = 0;         // 0 manual, 1 automatic
};

struct FlushResult {
    int scheme = -1;
    std::string file;  // empty: no user scheme is current, nothing written
    long long bytes = -1;
};

struct ResetResult {
    int scheme = -1;
    std::vector<std::pair<std::string, long long>> files;  // parameter files and their sizes
};

struct RangeResult {
    uint32_t cmd = 0;
    bool hasList = false;
    int defaultValue = 0;
    std::string values;
};

struct ZoomState {
    int position = 0;
    int ratio = -1;  // thousandths; -1: beyond the ratio table
};
struct ShutterState {
    int index = -1;
    std::string ladder;
};
struct LightState {
    int ir = -1;
    int white = -1;
};
struct ClockState {
    long long secondsOfDay = 0;
    int scheme = -1;
    int seconds = 0;  // passed by this call
};

// A value of the current user scheme that its parameter file does not hold yet.
struct UnsavedValue {
    uint32_t key = 0;
    int value = 0;
    std::optional<int> stored;  // nullopt: the file has no such record (or is unreadable)
};

// A frame of the camera's picture.
struct Picture {
    std::string jpeg;
    int width = 0, height = 0;
};

struct Limits {
    long long min = 0;
    long long max = 0;
};
// What the unit has beside its settings: the lens and lights a panel may offer, with
// the limits of the style's settings for them.
struct UnitFeatures {
    std::optional<Limits> zoom, focus, iris;
    bool shutter = false;  // the sensor lists a shutter ladder to step on
    bool ir = false;
    bool white = false;
};

struct CameraState {
    SchemeState scheme;
    ClockState clock;
    int dayNight = 0;  // what the pipeline reports (1 night)
    LightState lights;
    std::string root;
    std::string profile;
    std::string detail;
    int channel = 1;          // as the library addresses the camera
    std::string channelNote;  // why it differs from the one asked for
    int deviceType = 0;
    int generation = 0;                    // counts starts; the page reloads its style when it moves
    std::vector<std::string> startOutput;  // assertion lines of the latest start
    std::vector<UnsavedValue> unsaved;
    UnitFeatures features;
    std::string language;  // of the style's texts; may be empty
};

// One line of the journal: a pipeline call, a video-module note, a change event of
// the library, or a note of the session itself (operation, start, style rebuilt).
struct JournalEntry {
    uint64_t seq = 0;
    // "call", "video", "event" (the library's change events), "session",
    // "restart" (a start, restart or reset)
    std::string kind;
    std::string text;
    std::optional<iasim::Call> call;
    std::optional<SensorEvent> event;  // kind "event": the library's record
    // Kind "session": the values of settings that the session took over from the
    // pipeline after a direct control moved them (the lens, say).
    std::vector<std::pair<uint32_t, int>> values;
};

class CameraSession {
public:
    explicit CameraSession(SimHost& host);
    // Stops the controller's events reaching the journal.
    ~CameraSession();
    CameraSession(const CameraSession&) = delete;
    CameraSession& operator=(const CameraSession&) = delete;

    // Starts the controller; with capture, the library's output of the start is kept
    // (its assertion lines appear in the state).
    void start(bool capture = false);
    // uinit and init on the same root, as a restart of the camera does.
    void restart(bool capture = false);

    Outcome<CameraState> state();
    std::vector<KeyValue> values();  // every value of the current scheme
    Outcome<std::vector<KeyValue>> get(const std::vector<std::string>& keys);
    Outcome<SetResult> set(const std::vector<std::pair<std::string, std::string>>& pairs);
    // Strict pair text (KEY,VALUE)(KEY,VALUE)...
    Outcome<SetResult> setText(const std::string& text);
    Outcome<SchemeState> scheme(const std::optional<std::string>& select);
    Outcome<SchemeState> mode(const std::optional<std::string>& select);
    Outcome<FlushResult> flush();
    Outcome<KeyValue> restore(const std::string& key);
    Outcome<SchemeState> reload();
    Outcome<ResetResult> reset();
    Outcome<RangeResult> range(const std::string& cmd);
    Outcome<ZoomState> zoom(const std::optional<std::string>& position);
    Outcome<int> focus(const std::optional<std::string>& position);
    Outcome<int> iris(const std::optional<std::string>& value);
    Outcome<ShutterState> shutter(const std::optional<std::string>& move);  // up, down or an index
    Outcome<LightState> ir(const std::optional<std::string>& on);
    Outcome<LightState> white(const std::optional<std::string>& on);
    Outcome<int> dayNight(const std::optional<std::string>& state);
    Outcome<ClockState> clock(const std::string& hhmm);
    Outcome<ClockState> pass(const std::optional<std::string>& seconds);
    Outcome<int> debug(const std::optional<std::string>& level);
    std::string style();
    // The picture the pipeline makes now, at the clock's time of day, as a JPEG; width in
    // pixels (default 1280), the height following the sensor's aspect. Frames are made
    // beside the operations, not between them.
    Outcome<Picture> snapshot(const std::optional<std::string>& width);
    UnitFeatures features();
    // The current user scheme's values that its file does not hold (none on the factory set).
    std::vector<UnsavedValue> unsaved();

    // The journal from a cursor (the seq after the last entry seen), at most limit
    // entries; waitMs > 0 waits that long for an entry when there is none yet.
    std::vector<JournalEntry> journal(uint64_t cursor, int waitMs = 0, size_t limit = SIZE_MAX);
    uint64_t cursor();
    // The pipeline calls journaled from a cursor.
    std::vector<iasim::Call> callsSince(uint64_t cursor);
    // Adds a note of the session to the journal (for example "style rebuilt").
    void note(const std::string& text);
    // Called after every new journal entry, on the thread that added it, outside the
    // journal's lock. Once onJournal returns, the listener it replaced runs no more.
    void onJournal(std::function<void()> listener);

    SimHost& host() { return m_host; }
    // Runs fn on the controller as one operation of the session (another service's
    // request, say); what it makes the pipeline do goes to the journal.
    void withController(const std::function<void(ISensorController&)>& fn);

private:
    ISensorController& ctl() { return m_host.controller(); }
    int currentScheme();
    SchemeState schemeState();
    LightState lights();
    ClockState clockState(int seconds);
    // The library's answer to getParameter.
    std::optional<int> readValue(int key);
    // The current scheme's value, without asking the pipeline.
    std::optional<int> storedValue(uint32_t key);
    // Every read of a value ends here: the value the library answered, or while the factory
    // set is current (factory), which is not stored into, the value the pipeline runs.
    std::optional<int> shown(uint32_t key, std::optional<int> answered, bool factory);
    // Drains the pipeline's call log and the video notes into the journal; lock held.
    void collect();
    void append(const std::string& kind, const std::string& text, std::optional<iasim::Call> call,
                std::optional<SensorEvent> event = std::nullopt,
                std::vector<std::pair<uint32_t, int>> values = {});
    // The pipeline's values of the settings that the direct controls move around the
    // scheme (kDirectKeys in CameraSession.cpp).
    std::vector<std::optional<int>> directValues();
    // After an operation that used the direct controls: each such setting whose value the
    // pipeline changed takes it, so that every read and a save say what the pipeline runs;
    // pages hear of it through the journal. Keys in skip are the operation's own settings.
    void followDirect(const std::vector<std::optional<int>>& before, const std::vector<uint32_t>& skip = {});
    UnitFeatures featuresLocked();
    std::vector<UnsavedValue> unsavedLocked();
    // The pipeline's value of a key's command, when the pipeline holds one.
    std::optional<int> pipelineValue(uint32_t key);
    bool factoryCurrent();
    // The library's verdict on the pairs, and the style's read-only flag; the first
    // refusal, in words.
    std::optional<Failure> refusal(const std::vector<std::pair<uint32_t, int>>& asked,
                                   const std::vector<PairVerdict>& verdicts);
    Outcome<LightState> light(const std::optional<std::string>& on, bool (ISensorController::*setter)(int),
                              const char* name);
    void startLocked(bool restart, bool capture);
    // The controller's change events go to the journal (SensorEvents.h).
    void listenForEvents();

    SimHost& m_host;
    std::mutex m_mutex;  // one operation at a time
    std::mutex m_journalMutex;
    std::condition_variable m_journalChanged;
    std::deque<JournalEntry> m_journal;
    uint64_t m_nextSeq = 0;
    int m_generation = 0;
    bool m_started = false;
    unsigned m_droppedEvents = 0;
    std::vector<std::string> m_startOutput;
    StyleIndex m_style;  // of the latest start
    std::function<void()> m_listener;
    int m_listenerCalls = 0;  // listener calls in progress
    std::mutex m_renderMutex;
    std::unique_ptr<simrender::Renderer> m_renderer;  // made for the first picture
};

// A failure for a bad argument.
Failure badArgument(const std::string& field, const std::string& message);

}  // namespace sensorsim

#endif
