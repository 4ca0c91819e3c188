// The cost of the library's operations against their floors: bare code doing only the
// work the operation must do, measured in the same run and interleaved with it. Beside
// the times: system calls per operation (counted by tracing a child process) and heap
// allocations per operation (counted by the replaced allocator). bench/README.md says
// what each floor is.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sensordll/ISensorController.h>
#include <sensordll/SensorDebug.h>
#include <sensordll/platform/ModuleConfigure.h>
#include <sensordll/platform/ia_ioctrl.h>
#include <sensordll/sim/IaSim.h>
#include <sensordll/sim/SimClock.h>

#include "AllocationCounter.h"
#include "Controller.h"
#include "SensorTestFixture.h"

namespace {

// The merged style text a running controller holds.
std::string mergedStyle(ISensorController& ctrl) {
    sensorctl::StyleConfig& style = sensorctl::Controller::of(ctrl).style();
    sensorctl::MutexLock lock(style.lock());
    return style.sysConf().szUIStyle != nullptr ? style.sysConf().szUIStyle : "";
}

constexpr int kRepetitions = 21;
constexpr double kSampleNanos = 4e6;  // each timed sample runs about this long

// The thread's CPU time, system calls included: the time other processes take from the
// machine does not count, which keeps ratios steady on a loaded machine.
double nowNanos() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Runs an operation n times and returns the nanoseconds that count (set-up left out).
using Runner = std::function<double(long)>;

// Repeats plain code n times.
Runner loop(std::function<void()> body) {
    return [body](long n) {
        const double start = nowNanos();
        for (long i = 0; i < n; ++i) body();
        return nowNanos() - start;
    };
}

long iterationsFor(const Runner& run) {
    long n = 1;
    for (;;) {
        const double ns = run(n);
        if (ns >= kSampleNanos / 4 || n >= (1L << 24))
            return std::max(1L, static_cast<long>(n * kSampleNanos / std::max(ns, 1.0)));
        n *= 4;
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Timing {
    double ns = 0;
    double floorNs = 0;
    double ratio = 0;  // median of the per-repetition ratios
};

// Threads kept for the whole run that take one body at a time and start it together, so
// that their operations overlap as those of a host's threads do.
class Team {
public:
    explicit Team(int size) : m_size(size) {
        for (int i = 0; i < size; ++i) m_threads.emplace_back([this, i] { serve(i); });
    }
    ~Team() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
            ++m_round;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads) t.join();
    }
    int size() const { return m_size; }

    // Runs body(thread) n times on every thread at once; the mean of their CPU times.
    double run(long n, const std::function<void(int)>& body) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_body = &body;
        m_n = n;
        m_total = 0;
        m_done = 0;
        m_started = 0;
        ++m_round;
        m_wake.notify_all();
        m_finished.wait(lock, [&] { return m_done == m_size; });
        return m_total / m_size;
    }

private:
    void serve(int index) {
        long seen = 0;
        for (;;) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [&] { return m_round != seen; });
            seen = m_round;
            if (m_quit) return;
            const std::function<void(int)>& body = *m_body;
            const long n = m_n;
            lock.unlock();
            // All in before any starts: the operations overlap from the first on.
            m_started.fetch_add(1);
            while (m_started.load() < m_size) {
            }
            const double start = nowNanos();
            for (long i = 0; i < n; ++i) body(index);
            const double ns = nowNanos() - start;
            lock.lock();
            m_total += ns;
            if (++m_done == m_size) m_finished.notify_one();
        }
    }

    const int m_size;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_finished;
    const std::function<void(int)>* m_body = nullptr;
    long m_n = 0;
    long m_round = 0;
    bool m_quit = false;
    double m_total = 0;
    int m_done = 0;
    std::atomic<int> m_started{0};
};

// The same body on every thread of a team.
Runner together(Team& team, std::function<void(int)> body) {
    return [&team, body](long n) { return team.run(n, body); };
}

// Samples of the operation and of its floor alternate, so a change of the machine's load
// falls on both.
Timing paired(const Runner& op, const Runner& floor) {
    const long n = iterationsFor(op);
    const long m = iterationsFor(floor);
    std::vector<double> ops, floors, ratios;
    for (int r = 0; r < kRepetitions; ++r) {
        double a = 0, b = 0;
        if (r % 2 == 0) {
            a = op(n) / n;
            b = floor(m) / m;
        } else {
            b = floor(m) / m;
            a = op(n) / n;
        }
        ops.push_back(a);
        floors.push_back(b);
        ratios.push_back(a / b);
    }
    Timing t;
    t.ns = median(ops);
    t.floorNs = median(floors);
    t.ratio = median(ratios);
    return t;
}

// --- system calls --------------------------------------------------------------------

constexpr long kMarker = 0x7ff0;  // no such system call: brackets the counted part

struct Syscalls {
    bool counted = false;
    double perOp = 0;
    double statementsPerOp = 0;  // switch-file checks: one per statement
    std::map<std::string, double> byName;
};

std::string syscallName(long nr) {
    switch (nr) {
#ifdef SYS_newfstatat
        case SYS_newfstatat:
            return "stat";
#endif
#ifdef SYS_stat
        case SYS_stat:
            return "stat";
#endif
#ifdef SYS_fstat
        case SYS_fstat:
            return "fstat";
#endif
#ifdef SYS_access
        case SYS_access:
            return "access";
#endif
#ifdef SYS_open
        case SYS_open:
            return "open";
#endif
        case SYS_openat:
            return "open";
        case SYS_read:
            return "read";
        case SYS_write:
            return "write";
        case SYS_close:
            return "close";
        case SYS_lseek:
            return "lseek";
        case SYS_futex:
            return "futex";
        case SYS_fsync:
            return "fsync";
        case SYS_rename:
            return "rename";
        case SYS_unlink:
            return "unlink";
        case SYS_clone:
            return "clone";
        case SYS_mmap:
            return "mmap";
        case SYS_munmap:
            return "munmap";
        case SYS_mprotect:
            return "mprotect";
        case SYS_madvise:
            return "madvise";
#ifdef SYS_epoll_wait
        case SYS_epoll_wait:
            return "epoll_wait";
#endif
        case SYS_epoll_pwait:
            return "epoll_wait";
        default:
            return "nr" + std::to_string(nr);
    }
}

bool isPathStat(long nr) {
#ifdef SYS_stat
    if (nr == SYS_stat) return true;
#endif
#ifdef SYS_newfstatat
    if (nr == SYS_newfstatat) return true;
#endif
    return nr == SYS_statx;
}

bool isEpollWait(long nr) {
#ifdef SYS_epoll_wait
    if (nr == SYS_epoll_wait) return true;
#endif
    return nr == SYS_epoll_pwait;
}

// The path argument of a stat call in the traced child.
std::string pathArgument(pid_t pid, const __ptrace_syscall_info& info) {
#ifdef SYS_stat
    const unsigned long long address = info.entry.nr == SYS_stat ? info.entry.args[0] : info.entry.args[1];
#else
    const unsigned long long address = info.entry.args[1];
#endif
    char buffer[4096] = {};
    iovec local = {buffer, sizeof(buffer) - 1};
    iovec remote = {reinterpret_cast<void*>(address), sizeof(buffer) - 1};
    if (process_vm_readv(pid, &local, 1, &remote, 1, 0) <= 0) return std::string();
    return std::string(buffer);
}

// Runs op n times in a traced child process and counts its system calls. The child is a
// copy of this process: the controller's worker thread is not in it, so op must not
// need it. A statement's check is one wait for change notices, or one stat of the switch
// file where notices cannot be had; the child sets up its own watch before the counting.
// prepare runs in the child before the counting starts.
Syscalls countSyscalls(const std::function<void()>& op, int n,
                       const std::function<void()>& prepare = nullptr) {
    Syscalls result;
    fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(1);
        if (prepare) prepare();
        updateDebugLevel();
        raise(SIGSTOP);
        syscall(kMarker);
        for (int i = 0; i < n; ++i) op();
        syscall(kMarker);
        _exit(0);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return result;
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    bool inside = false;
    bool done = false;
    long total = 0, statements = 0;
    std::map<std::string, long> byName;
    while (ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr) == 0) {
        if (waitpid(pid, &status, 0) != pid || WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (!WIFSTOPPED(status) || WSTOPSIG(status) != (SIGTRAP | 0x80)) continue;
        __ptrace_syscall_info info = {};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof(info), &info) <= 0) break;
        if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
        const long nr = static_cast<long>(info.entry.nr);
        if (nr == kMarker) {
            done = inside;
            inside = !inside;
            continue;
        }
        if (!inside) continue;
        ++total;
        ++byName[syscallName(nr)];
        if (isEpollWait(nr)) ++statements;
        if (isPathStat(nr)) {
            const std::string path = pathArgument(pid, info);
            if (path.size() >= 11 && path.compare(path.size() - 11, 11, "/Debug.sign") == 0) ++statements;
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    if (!done) return result;
    result.counted = true;
    result.perOp = static_cast<double>(total) / n;
    result.statementsPerOp = static_cast<double>(statements) / n;
    for (const auto& entry : byName) result.byName[entry.first] = static_cast<double>(entry.second) / n;
    return result;
}

double allocationsPerOp(const std::function<void()>& op, int n) {
    const long count = alloccount::allocationsOf([&] {
        for (int i = 0; i < n; ++i) op();
    });
    return static_cast<double>(count) / n;
}

// --- the camera ----------------------------------------------------------------------

ModuleConfigure benchModule() {
    ModuleConfigure module;
    module.setModuleId(3);
    module.setDetail("(max_scheme=4)(lens=F2.8)(isInfrared=1)(model=B2)");
    return module;
}

// One initialised controller on a sample camera root; the worker waits on the virtual
// clock, so nothing runs beside the measured code.
struct Camera {
    sensortest::TempRoot root;
    std::unique_ptr<ISensorController> ctrl;
    Camera() {
        iasim::reset();
        simclock::setMode(simclock::Mode::Virtual);
        simclock::setTimeOfDay(12, 0);
        ctrl.reset(new ISensorController());
        ctrl->init(benchModule());
        simclock::settle();
        iasim::setLogEnabled(false);
    }
    std::string path(const char* device) const { return root.path(device); }
};

std::string readFile(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        text.resize(static_cast<size_t>(st.st_size));
        const ssize_t n = read(fd, &text[0], text.size());
        text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    }
    close(fd);
    return text;
}

// --- the table -----------------------------------------------------------------------

struct Row {
    std::string operation;
    std::string switchFile;
    Timing timing;
    bool timed = true;
    std::string goal;  // empty: none
    Syscalls syscalls;
    double statements = -1;  // per operation, -1: not shown
    double allocations = -1;
};

std::string fixed(double v, int decimals) {
    char text[64];
    snprintf(text, sizeof(text), "%.*f", decimals, v);
    return text;
}

std::string timeText(double ns) {
    if (ns >= 1e6) return fixed(ns / 1e6, 2) + " ms";
    if (ns >= 1e3) return fixed(ns / 1e3, 2) + " us";
    return fixed(ns, 1) + " ns";
}

std::string syscallText(const Syscalls& s) {
    if (!s.counted) return "n/a";
    std::string text = fixed(s.perOp, 1);
    std::string parts;
    for (const auto& entry : s.byName) {
        if (!parts.empty()) parts += " ";
        parts += entry.first + ":" + fixed(entry.second, entry.second < 10 ? 1 : 0);
    }
    return parts.empty() ? text : text + " (" + parts + ")";
}

void printTable(FILE* out, const std::vector<Row>& rows) {
    fprintf(out, "\n%-44s %-8s %10s %10s %7s %7s %7s %9s  %s\n", "operation", "switch", "project", "floor",
            "ratio", "goal", "allocs", "sys/stmt", "system calls per operation");
    fprintf(out, "%s\n", std::string(150, '-').c_str());
    for (const Row& r : rows) {
        std::string perStatement = "-";
        if (r.syscalls.counted && r.syscalls.statementsPerOp > 0)
            perStatement = fixed(r.syscalls.perOp / r.syscalls.statementsPerOp, 2);
        const std::string project = r.timed ? timeText(r.timing.ns) : fixed(r.timing.ns / 1024, 1) + " KiB";
        const std::string floor = r.timing.floorNs <= 0 ? "-"
                                  : r.timed             ? timeText(r.timing.floorNs)
                                                        : fixed(r.timing.floorNs / 1024, 1) + " KiB";
        fprintf(out, "%-44s %-8s %10s %10s %7s %7s %7s %9s  %s\n", r.operation.c_str(), r.switchFile.c_str(),
                project.c_str(), floor.c_str(),
                r.timing.ratio > 0 ? (fixed(r.timing.ratio, 2) + "x").c_str() : "-",
                r.goal.empty() ? "-" : r.goal.c_str(),
                r.allocations >= 0 ? fixed(r.allocations, 1).c_str() : "-", perStatement.c_str(),
                syscallText(r.syscalls).c_str());
    }
    fflush(out);
}

// Bare stat of the switch file, what the rule of a statement costs at least.
void statSwitchFile(const char* path) {
    struct stat st;
    benchmark::DoNotOptimize(stat(path, &st));
}

// The same operation against its floor plus one stat of the switch file for each of its
// statements: what the floor becomes under the rule that every statement looks at the file.
Row withStatementChecks(const Row& measured, const Runner& op, const Runner& floor, const char* switchPath) {
    Row r = measured;
    r.operation = "  the same, floor + one stat per statement";
    r.goal.clear();
    const long statements = measured.syscalls.counted ? std::lround(measured.syscalls.statementsPerOp) : 0;
    r.timing = paired(op, [&](long n) {
        double ns = floor(n);
        const double start = nowNanos();
        for (long i = 0; i < n * statements; ++i) statSwitchFile(switchPath);
        return ns + (nowNanos() - start);
    });
    return r;
}

void recordRows(Camera& cam, const char* state, const std::vector<Team*>& teams,
                const std::vector<std::unique_ptr<ISensorController>>& controllers, std::vector<Row>& rows) {
    ISensorController& ctrl = *cam.ctrl;
    const std::string switchPath = cam.path(SNS_DEBUG_SWITCH_FILE);
    const char* sw = switchPath.c_str();
    std::map<u32, s32> values;
    for (u32 key = 1; key <= 160; ++key) values[key * 7] = static_cast<s32>(key);
    // Each thread its own probe of the map, as each controller holds its own.
    auto mapLookup = [&] {
        thread_local u32 probe = 0;
        probe = (probe + 13) % 160 + 1;
        benchmark::DoNotOptimize(values.find(probe * 7));
    };

    int stored = 0;
    ctrl.getParameter(KEY_BRIGHTNESS, stored);
    auto unchanged = [&] { benchmark::DoNotOptimize(ctrl.setParameter(KEY_BRIGHTNESS, stored, true)); };
    int flip = 0;
    auto changed = [&] {
        flip ^= 1;
        benchmark::DoNotOptimize(ctrl.setParameter(KEY_CONTRAST, 40 + flip, true));
    };
    s32 pipelineValue = 0;
    auto pipelineCall = [&] {
        pipelineValue ^= 1;
        benchmark::DoNotOptimize(
            ia_ioctrl_v2(0, static_cast<ia_cmd_e>(KEY_CONTRAST), IA_CMD_OPT_SET, &pipelineValue));
    };

    Row check;
    check.switchFile = state;
    check.operation = "switch-file check (one statement)";
    check.goal = "0.5x";
    check.timing = paired(loop(updateDebugLevel), loop([&] { statSwitchFile(sw); }));
    check.syscalls = countSyscalls(updateDebugLevel, 200);
    check.allocations = allocationsPerOp(updateDebugLevel, 200);
    rows.push_back(check);

    Row r;
    r.switchFile = state;
    r.operation = "unchanged record (setParameter)";
    r.goal = "0.8x";
    r.timing = paired(loop(unchanged), loop([&] {
                          statSwitchFile(sw);
                          statSwitchFile(sw);
                          mapLookup();
                      }));
    r.syscalls = countSyscalls(unchanged, 200);
    r.allocations = allocationsPerOp(unchanged, 200);
    rows.push_back(r);

    Row bare = r;
    bare.operation = "  the same against a bare std::map lookup";
    bare.goal.clear();
    bare.timing = paired(loop(unchanged), loop(mapLookup));
    rows.push_back(bare);

    r.operation = "changed record applied (setParameter)";
    r.goal = "0.8x";
    r.timing = paired(loop(changed), loop([&] {
                          for (int i = 0; i < 4; ++i) statSwitchFile(sw);
                          pipelineCall();
                      }));
    r.syscalls = countSyscalls(changed, 200);
    r.allocations = allocationsPerOp(changed, 200);
    rows.push_back(r);

    // The same set with a host listening: what queuing the event costs the host thread
    // (the delivery thread's own time is not counted).
    const SensorEventSink trivialSink = [](const SensorEvent&) {};
    Row listened = r;
    listened.operation = "  the same, a trivial sink registered";
    listened.goal = "1.2x";
    listened.timing = paired(
        [&](long n) {
            ctrl.setEventSink(trivialSink);
            const double ns = loop(changed)(n);
            ctrl.drainEvents();
            ctrl.clearEventSink();
            return ns;
        },
        loop(changed));
    // The child has no delivery thread of this controller: it starts a listening one.
    ISensorController* listening = nullptr;
    int listenFlip = 0;
    listened.syscalls = countSyscalls(
        [&] {
            listenFlip ^= 1;
            listening->setParameter(KEY_CONTRAST, 40 + listenFlip, true);
        },
        200,
        [&] {
            listening = new ISensorController();
            listening->init(benchModule());
            simclock::settle();
            listening->setEventSink(trivialSink);
        });
    ctrl.setEventSink(trivialSink);
    listened.allocations = allocationsPerOp(changed, 200);
    ctrl.drainEvents();
    ctrl.clearEventSink();
    rows.push_back(listened);

    // The same in threads at once, each record on a controller of its own: what the host's
    // threads pay for sharing the switch file's check, against what they pay for sharing
    // a stat of it.
    for (Team* team : teams) {
        const std::string threads = std::to_string(team->size()) + " threads";
        Row t;
        t.switchFile = state;
        t.operation = "switch-file check, " + threads;
        t.goal = "0.5x";
        t.timing = paired(together(*team, [](int) { updateDebugLevel(); }),
                          together(*team, [&](int) { statSwitchFile(sw); }));
        rows.push_back(t);
    }
    std::vector<int> storedOf(controllers.size());
    for (size_t i = 0; i < controllers.size(); ++i) controllers[i]->getParameter(KEY_BRIGHTNESS, storedOf[i]);
    auto unchangedIn = [&](int i) {
        benchmark::DoNotOptimize(controllers[i]->setParameter(KEY_BRIGHTNESS, storedOf[i], true));
    };
    for (Team* team : teams) {
        Row t;
        t.switchFile = state;
        t.operation = "unchanged record, " + std::to_string(team->size()) + " threads";
        t.goal = "0.8x";
        t.timing = paired(together(*team, unchangedIn),
                          together(*team, [&](int) {
                              statSwitchFile(sw);
                              statSwitchFile(sw);
                              mapLookup();
                          }));
        rows.push_back(t);
        // Every record ends with a newline on standard output, whose stream has one lock
        // for the whole process: what that costs threads that share it.
        t.operation = "  the same, floor + the record's newline";
        t.goal.clear();
        t.timing = paired(together(*team, unchangedIn),
                          together(*team, [&](int) {
                              statSwitchFile(sw);
                              statSwitchFile(sw);
                              mapLookup();
                              fputs("\n", stdout);
                          }));
        rows.push_back(t);
    }

    int target = 1;
    auto switchScheme = [&] {
        ctrl.setParamScheme(target);
        target ^= 1;
    };
    Row sw2;
    sw2.switchFile = state;
    sw2.operation = "scheme switch, 3 records differ";
    sw2.timing.ns = loop(switchScheme)(200) / 200;
    sw2.timing.floorNs = 0;
    sw2.syscalls = countSyscalls(switchScheme, 50);
    sw2.allocations = allocationsPerOp(switchScheme, 50);
    rows.push_back(sw2);

    const std::string merged = mergedStyle(ctrl);
    auto styleFile = [&] { benchmark::DoNotOptimize(ctrl.getUIStyleFile()); };
    Row style;
    style.switchFile = state;
    style.operation = "getUIStyleFile";
    style.goal = "1.3x";
    const Runner styleFloor = loop([&] {
        tinyxml2::XMLDocument doc;
        doc.Parse(merged.c_str());
        tinyxml2::XMLPrinter printer;
        doc.Print(&printer);
        std::string text = printer.CStr();
        benchmark::DoNotOptimize(text);
    });
    style.timing = paired(loop(styleFile), styleFloor);
    style.syscalls = countSyscalls(styleFile, 10);
    style.allocations = allocationsPerOp(styleFile, 10);
    rows.push_back(style);
    rows.push_back(withStatementChecks(style, loop(styleFile), styleFloor, sw));

    // A start on files that are all in place (the version matches).
    const ModuleConfigure module = benchModule();
    auto startOnce = [&](bool timed) {
        std::unique_ptr<ISensorController> fresh(new ISensorController());
        const double start = nowNanos();
        fresh->init(module);
        const double ns = nowNanos() - start;
        simclock::settle();
        fresh->uinit();
        return timed ? ns : 0.0;
    };
    Runner initRun = [&](long n) {
        double ns = 0;
        for (long i = 0; i < n; ++i) ns += startOnce(true);
        return ns;
    };
    const std::string root = cam.root.dir();
    const char* const documents[] = {"/hd1/moduleConfig/sensorConfig/style/Style.xml",
                                     "/hd1/moduleConfig/sensorConfig/styleDiversity/StyleDiversity.xml"};
    const char* const plainFiles[] = {
        "/mnt/mtd/code/config_file/sensor0.cfg",    "/mnt/mtd/code/config_file/sensor1.cfg",
        "/mnt/mtd/code/config_file/sensor2.cfg",    "/mnt/mtd/code/config_file/sensor3.cfg",
        "/mnt/mtd/code/config_file/snsversion.cfg", "/mnt/mtd/code/factory_setting/machineinfo.ini"};
    Runner initFloor = loop([&] {
        tinyxml2::XMLDocument style0, diversity;
        const std::string styleText = readFile(root + documents[0]);
        const std::string diversityText = readFile(root + documents[1]);
        style0.Parse(styleText.c_str());
        diversity.Parse(diversityText.c_str());
        tinyxml2::XMLPrinter printer;
        style0.Print(&printer);
        benchmark::DoNotOptimize(printer.CStr());
        for (const char* file : plainFiles) benchmark::DoNotOptimize(readFile(root + file));
    });
    Row init;
    init.switchFile = state;
    init.operation = "init (files in place, virtual clock)";
    init.goal = "2x";
    init.timing = paired(initRun, initFloor);
    // Constructed before the counting: only init counts. The child ends without uinit.
    std::vector<ISensorController*> constructed;
    init.syscalls = countSyscalls(
        [&] {
            constructed.back()->init(module);
            constructed.pop_back();
        },
        3,
        [&] {
            for (int i = 0; i < 3; ++i) constructed.push_back(new ISensorController());
        });
    init.allocations = allocationsPerOp([&] { startOnce(false); }, 3);
    rows.push_back(init);
    rows.push_back(withStatementChecks(init, initRun, initFloor, sw));
}

// Heap of a running controller against what it has to hold, and of the event queue a
// registered sink adds, against its events.
std::vector<Row> heapRows() {
    const long long before = alloccount::liveBytes();
    std::unique_ptr<ISensorController> ctrl(new ISensorController());
    ctrl->init(benchModule());
    simclock::settle();
    const long long heap = alloccount::liveBytes() - before;
    sensorctl::Controller& impl = sensorctl::Controller::of(*ctrl);
    const std::string merged = mergedStyle(*ctrl);
    const u32 records = impl.store().keyValSum();
    const u32 mapRows = impl.engine().keyCmdNum();
    const double schemes = impl.store().schemeSum() + 1.0;
    size_t rules = 0;
    {
        sensorctl::MutexLock lock(impl.style().lock());
        rules = impl.style().rules().bytes();
    }
    const double payload = sizeof(ISensorController) + sizeof(sensorctl::Controller) +
                           (merged.empty() ? 0 : merged.size() + 1) + schemes * records * sizeof(KeyVal) +
                           schemes * sizeof(KeyVal*) + records * sizeof(KeyVal) + 150 * sizeof(KeyVal) +
                           mapRows * sizeof(keycmd) + static_cast<double>(rules);

    const long long withoutSink = alloccount::liveBytes();
    ctrl->setEventSink([](const SensorEvent&) {});
    const long long queue = alloccount::liveBytes() - withoutSink;
    const double events = 2.0 * SNS_EVENT_QUEUE_DEFAULT * sizeof(SensorEvent);
    ctrl->clearEventSink();
    ctrl->uinit();

    std::vector<Row> rows(2);
    rows[0].operation = "heap of a running controller / payload";
    rows[0].timing.ns = static_cast<double>(heap);
    rows[0].timing.floorNs = payload;
    rows[1].operation = "  event queue of a sink / its two buffers";
    rows[1].timing.ns = static_cast<double>(queue);
    rows[1].timing.floorNs = events;
    for (Row& r : rows) {
        r.switchFile = "-";
        r.timed = false;
        r.goal = "1.2x";
        r.timing.ratio = r.timing.ns / r.timing.floorNs;
    }
    return rows;
}

// A trivial sink at the host's full rate: how many events reach it, how many the queue
// merged or dropped, and whether the sink ends with the final value of every key set.
struct FullRate {
    u32 queue = 0;
    long sets = 0;
    size_t keys = 0;
    u32 delivered = 0;
    u32 merged = 0;
    u32 dropped = 0;
    size_t keysCurrent = 0;
};

FullRate fullRate(ISensorController& ctrl, u32 queue) {
    static constexpr u32 kKeys[] = {KEY_BRIGHTNESS, KEY_CONTRAST, KEY_SATURATION, KEY_SHARPNESS};
    constexpr size_t kKeyCount = sizeof(kKeys) / sizeof(kKeys[0]);
    FullRate result;
    result.queue = queue;
    result.sets = 50000;
    result.keys = kKeyCount;
    // Written on the delivery thread, read after drainEvents.
    s32 told[kKeyCount] = {};
    u32 delivered = 0;
    const u32 droppedBefore = ctrl.getDroppedEvents();
    const u32 mergedBefore = ctrl.getMergedEvents();
    ctrl.setEventSink(
        [&](const SensorEvent& e) {
            ++delivered;
            if (e.eKind != SensorEventKind::ValueApplied) return;
            for (size_t k = 0; k < kKeyCount; ++k)
                if (kKeys[k] == e.nKey) told[k] = e.nNew;
        },
        queue);
    // Every set changes its key's value: one event each.
    for (long i = 0; i < result.sets; ++i)
        ctrl.setParameter(static_cast<int>(kKeys[i % kKeyCount]), 30 + static_cast<int>((i / kKeyCount) % 41),
                          true);
    ctrl.drainEvents();
    result.delivered = delivered;
    result.dropped = ctrl.getDroppedEvents() - droppedBefore;
    result.merged = ctrl.getMergedEvents() - mergedBefore;
    for (size_t k = 0; k < kKeyCount; ++k) {
        int value = -1;
        if (ctrl.getParameter(static_cast<int>(kKeys[k]), value) && value == told[k]) ++result.keysCurrent;
    }
    ctrl.clearEventSink();
    return result;
}

}  // namespace

// The library prints to standard output; the table goes to a copy of the original one.
int main() {
    fflush(stdout);
    const int results = dup(STDOUT_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    if (results < 0 || devNull < 0 || dup2(devNull, STDOUT_FILENO) < 0) return 1;
    close(devNull);
    FILE* out = fdopen(results, "w");
    if (out == nullptr) return 1;

    Camera& cam = *new Camera();
    std::vector<std::unique_ptr<Team>> ownTeams;
    std::vector<Team*> teams;
    for (int size : {1, 2, 4, 8}) {
        ownTeams.emplace_back(new Team(size));
        teams.push_back(ownTeams.back().get());
    }
    std::vector<std::unique_ptr<ISensorController>> controllers;
    for (int i = 0; i < 8; ++i) {
        controllers.emplace_back(new ISensorController());
        controllers.back()->init(benchModule());
    }
    simclock::settle();
    std::vector<Row> rows;
    cam.root.remove(SNS_DEBUG_SWITCH_FILE);
    recordRows(cam, "absent", teams, controllers, rows);
    // The default queue, and a short one that a sink falls behind at once.
    const FullRate events[] = {fullRate(*cam.ctrl, SNS_EVENT_QUEUE_DEFAULT), fullRate(*cam.ctrl, 16)};
    cam.root.setDebugLevel(1);
    // A file that did not change lately: older than any file system's timestamp tick.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    recordRows(cam, "present", teams, controllers, rows);
    const std::vector<Row> heap = heapRows();
    rows.insert(rows.end(), heap.begin(), heap.end());
    printTable(out, rows);
    fprintf(out,
            "\nheap: %.0f bytes in use for a payload of %.0f bytes; an event queue of %u events %.0f bytes\n",
            heap[0].timing.ns, heap[0].timing.floorNs, SNS_EVENT_QUEUE_DEFAULT, heap[1].timing.ns);
    for (const FullRate& e : events)
        fprintf(
            out,
            "events at the host's full rate, a trivial sink, queue %u: %ld sets of %zu keys, %u delivered, "
            "%u merged, %u dropped; the sink ends with the final value of %zu of %zu keys (goal: all)\n",
            e.queue, e.sets, e.keys, e.delivered, e.merged, e.dropped, e.keysCurrent, e.keys);
    fclose(out);
    return 0;
}
