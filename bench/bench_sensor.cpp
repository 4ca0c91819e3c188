// Costs of the hot paths: text parsing, map lookup, applying a scheme, the dynamic style
// and the per-statement switch-file read.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <sensordll/ISensorController.h>
#include <sensordll/SensorDebug.h>
#include <sensordll/SensorKeyVal.h>
#include <sensordll/sim/IaSim.h>
#include <sensordll/sim/SimClock.h>

#include "SensorTestFixture.h"

namespace {

// One initialised controller on a sample camera root, shared by the benchmarks.
struct Camera {
    sensortest::TempRoot root;
    std::unique_ptr<ISensorController> ctrl;
    Camera() {
        iasim::reset();
        simclock::setMode(simclock::Mode::Instant);
        ctrl.reset(new ISensorController());
        ModuleConfigure module;
        module.setModuleId(1);
        module.setDetail("(max_scheme=4)");
        ctrl->init(module);
        iasim::setLogEnabled(false);
    }
    ~Camera() {
        ctrl->uinit();
        ctrl.reset();
        simclock::reset();
    }
};

Camera& camera() {
    static Camera* c = new Camera();
    return *c;
}

std::string pairText(int groups) {
    std::string text;
    for (int i = 0; i < groups; ++i) text += "(" + std::to_string(34 + i) + "," + std::to_string(i) + ")";
    return text;
}

void BM_PairTextToRecords(benchmark::State& state) {
    const std::string text = pairText(static_cast<int>(state.range(0)));
    std::vector<KeyVal> records(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        u32 count = 0;
        keyval_str2st(text, records.data(), static_cast<u32>(records.size()), count);
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PairTextToRecords)->Arg(1)->Arg(16)->Arg(138);

void BM_SetUnchangedValue(benchmark::State& state) {
    Camera& c = camera();
    int value = 0;
    c.ctrl->getParameter(KEY_BRIGHTNESS, value);
    for (auto _ : state) benchmark::DoNotOptimize(c.ctrl->setParameter(KEY_BRIGHTNESS, value, true));
}
BENCHMARK(BM_SetUnchangedValue);

void BM_SetChangingValue(benchmark::State& state) {
    Camera& c = camera();
    int value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(c.ctrl->setParameter(KEY_BRIGHTNESS, (value++) % 100, true));
}
BENCHMARK(BM_SetChangingValue);

// The same with a host listening: the cost of queuing the event (the sink keeps nothing;
// a full queue drops, as a slow host would make it).
void BM_SetChangingValueWithEventSink(benchmark::State& state) {
    Camera& c = camera();
    c.ctrl->setEventSink([](const SensorEvent&) {});
    int value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(c.ctrl->setParameter(KEY_BRIGHTNESS, (value++) % 100, true));
    c.ctrl->clearEventSink();
}
BENCHMARK(BM_SetChangingValueWithEventSink);

void BM_SwitchBetweenSchemes(benchmark::State& state) {
    Camera& c = camera();
    c.ctrl->setParamMode(0);
    c.ctrl->setParamScheme(1);
    c.ctrl->setParameter(KEY_BRIGHTNESS, 10, true);
    int next = 0;
    for (auto _ : state) {
        c.ctrl->setParamScheme(next);
        next ^= 1;
    }
}
BENCHMARK(BM_SwitchBetweenSchemes);

void BM_AllParameters(benchmark::State& state) {
    Camera& c = camera();
    for (auto _ : state) {
        std::string out;
        c.ctrl->getAllParameters(out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_AllParameters);

void BM_UIStyleFile(benchmark::State& state) {
    Camera& c = camera();
    for (auto _ : state) benchmark::DoNotOptimize(c.ctrl->getUIStyleFile());
}
BENCHMARK(BM_UIStyleFile);

// Arg: whether the switch file exists; with several threads, statements run at once.
void BM_SwitchFileReread(benchmark::State& state) {
    Camera& c = camera();
    if (state.thread_index() == 0 && state.range(0)) c.root.setDebugLevel(1);
    for (auto _ : state) updateDebugLevel();
    if (state.thread_index() == 0) c.root.remove("/mnt/mtd/sign/Debug.sign");
}
BENCHMARK(BM_SwitchFileReread)->Arg(0)->Arg(1)->ThreadRange(1, 4)->UseRealTime();

}  // namespace

// The library prints to standard output (the blank line after every application, the
// dynamic-style lines); the results go to a copy of the original standard output.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    fflush(stdout);
    const int nResults = dup(STDOUT_FILENO);
    const int nNull = open("/dev/null", O_WRONLY);
    if (nResults < 0 || nNull < 0 || dup2(nNull, STDOUT_FILENO) < 0) return 1;
    close(nNull);
    __gnu_cxx::stdio_filebuf<char> objBuf(nResults, std::ios::out);
    std::ostream objOut(&objBuf);
    benchmark::ConsoleReporter objReporter(isatty(nResults) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                            : benchmark::ConsoleReporter::OO_Tabular);
    objReporter.SetOutputStream(&objOut);
    objReporter.SetErrorStream(&objOut);
    benchmark::RunSpecifiedBenchmarks(&objReporter);
    benchmark::Shutdown();
    return 0;
}
