// The simulated camera's picture: a frame rendered and encoded as JPEG at both sizes,
// on one core, against its goal. Times are the measuring thread's CPU time; each row is
// the median of 21 samples of about 40 ms each. bench/README.md says what each row is.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <sensordll/sim/IaSim.h>
#include <sensordll/sim/Render.h>

namespace {

constexpr int kSamples = 21;
constexpr double kSampleNanos = 40e6;

double nowNanos() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Median nanoseconds of one call.
double measure(const std::function<void()>& op) {
    op();  // the chart, the noise field and the buffers are made once per size
    const double first = nowNanos();
    op();
    const long perSample = std::max(1L, static_cast<long>(kSampleNanos / std::max(nowNanos() - first, 1.0)));
    std::vector<double> samples;
    for (int s = 0; s < kSamples; ++s) {
        const double start = nowNanos();
        for (long i = 0; i < perSample; ++i) op();
        samples.push_back((nowNanos() - start) / perSample);
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// The sample camera's factory set as the pipeline holds it.
simrender::View factoryView() {
    simrender::View v;
    v.channel.profile = iasim::defaultProfile();
    v.channel.values = {{34, 50}, {2353, 50}, {2337, 50}, {2321, 50}, {2528, 2},  {16, 0},    {49, 3},
                        {50, 5},  {65, 50},   {66, 30},   {80, 1},    {82, 256},  {85, 50},   {96, 0},
                        {768, 0}, {144, 0},   {160, 1},   {2304, 1},  {2306, 50}, {2308, 1},  {2312, 50},
                        {2368, 0}, {112, 0},  {128, 0},   {2400, 0},  {2384, 0},  {2385, 0}};
    return v;
}

// Every stage at work: night with the lamp, WDR, defog, sharpening, saturation, mirror.
simrender::View busyView() {
    simrender::View v = factoryView();
    for (const auto& kv : std::vector<std::pair<int, int32_t>>{
             {144, 2}, {2368, 1}, {2400, 1}, {2321, 80}, {2337, 70}, {2384, 3}, {112, 1}})
        v.channel.values[kv.first] = kv.second;
    v.secondsOfDay = 22 * 3600;
    return v;
}

struct Row {
    std::string what;
    double ns;
    double goalNs;  // 0: no goal
    size_t bytes;   // of the JPEG; 0 for a row without one
};

}  // namespace

int main() {
    simrender::Renderer renderer;
    const simrender::View day = factoryView();
    const simrender::View busy = busyView();
    std::vector<Row> rows;
    for (int width : {640, 1280}) {
        const cv::Size size = simrender::frameSize(day.channel.profile, width);
        const std::string dims = std::to_string(size.width) + "x" + std::to_string(size.height);
        const double goal = width == 640 ? 3e6 : 10e6;
        size_t bytes = renderer.jpeg(day, width).size();
        rows.push_back({"render + JPEG " + dims + ", factory set", measure([&] { renderer.jpeg(day, width); }), goal,
                        bytes});
        rows.push_back({"  render only", measure([&] { renderer.render(day, width); }), 0, 0});
        const cv::Mat frame = renderer.render(day, width).clone();
        rows.push_back({"  JPEG only (quality 85, 4:2:0)", measure([&] { renderer.encode(frame); }), 0, bytes});
        bytes = renderer.jpeg(busy, width).size();
        rows.push_back({"render + JPEG " + dims + ", every stage at work",
                        measure([&] { renderer.jpeg(busy, width); }), 0, bytes});
    }
    printf("%-48s %10s %8s %10s %5s\n", "frame (one core)", "time", "goal", "JPEG", "met");
    for (const Row& r : rows) {
        char goal[16] = "", met[8] = "", bytes[32] = "";
        if (r.goalNs > 0) {
            snprintf(goal, sizeof goal, "%.0f ms", r.goalNs / 1e6);
            snprintf(met, sizeof met, "%s", r.ns <= r.goalNs ? "yes" : "NO");
        }
        if (r.bytes > 0) snprintf(bytes, sizeof bytes, "%zu B", r.bytes);
        printf("%-48s %7.2f ms %8s %10s %5s\n", r.what.c_str(), r.ns / 1e6, goal, bytes, met);
    }
    return 0;
}
