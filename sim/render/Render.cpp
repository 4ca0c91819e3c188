// The simulated camera's picture. A frame photographs the chart (Chart.cpp) through what
// the pipeline holds: the command table below turns the pipeline's values into the
// settings of the image operations, each of which defaults to leaving the picture
// alone; the stages then run in a camera's order: optics (zoom, focus), light and
// exposure, the IR-cut filter, one tone table (white balance, wide dynamic range,
// highlight compensation, gamma, brightness, contrast), colour, defog, sensor noise,
// noise reduction, sharpness, mirror and corridor, and the camera's text line.
#include <sensordll/sim/Render.h>

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "Chart.h"

namespace simrender {

namespace {

constexpr double kPi = 3.14159265358979323846;

int percent(int32_t v) { return static_cast<int>(std::clamp<int32_t>(v, 0, 100)); }

// What the image operations take, every field at the value that leaves the picture as
// the plain chart would look (or, for exposure, as the sensor does without being told).
struct Settings {
    int brightness = 50, contrast = 50, saturation = 50, sharpness = 50;
    std::optional<int> gamma;  // option index; none: the sensor's own 2.2
    // Exposure: mode 0 auto, 1 manual, 2 shutter priority, 3 iris priority, 4 gain priority.
    int exposeMode = 0;
    std::optional<int> maxShutter, fixShutter;  // indexes of the shutter ladder
    std::optional<int> maxGain, fixGain;        // 0..100
    bool irisAuto = true;
    std::optional<int> irisPosition;  // 0..1023
    std::optional<int> irisSize;      // opening, 0..100
    Area meter = Area::Full;
    // White balance: 0 auto, 1 manual, 2 indoor, 3 outdoor, 4 fluorescent, 5 sodium lamp,
    // 6 auto tracking, 7 locked.
    int wbMode = 0, redGain = 50, blueGain = 50;
    // Day/night: 0 auto (the pipeline's state), 1 day, 2 night, 3 schedule.
    int dnMode = 0;
    int nightFromHour = 18, nightFromMinute = 0, dayFromHour = 6, dayFromMinute = 0;
    bool ir = false;
    int irMode = 0;  // 0 auto, 1 smart, 2 manual
    int irAuto[3] = {50, 50, 50}, irManual[3] = {50, 50, 50};  // near, medium, far
    bool white = false;
    int whiteStrength = 50;
    bool nr2d = false, nr3d = false;
    int nr2dMode = 0, nr2dAuto = 50, nr2dManual = 50;
    int nr3dMode = 0, nr3dAuto = 50, nr3dManual = 50;
    int wdrMode = 0, wdrStrength = 50;  // mode 0 off, 1 on, 2 auto
    bool hlc = false;
    int hlcStrength = 50;
    bool blc = false;
    Area blcArea = Area::Centre;
    int blcStrength = 50;
    bool defog = false;
    int defogStrength = 50;
    int mirror = 0;  // 1 horizontal, 2 vertical, 3 both
    bool corridor = false;
    std::optional<int32_t> zoom, focus;  // lens positions
    // The thermal imager.
    int palette = 0;
    std::optional<int> stretch;  // 0 auto, 1 linear, 2 histogram equalisation
    int stretchLevel = 50;
    int detailMode = 0, detailLevel = 1;  // mode 0 off, 1 auto, 2 manual; level low, medium, high
    bool strip = false;
};

// Options of the metering area and of the backlight area, in the order the commands
// number them.
const Area kMeterAreas[] = {Area::Full, Area::Bottom, Area::Centre, Area::Top};
const Area kBlcAreas[] = {Area::Full, Area::Top, Area::Centre, Area::Bottom, Area::Left, Area::Right};
template <size_t N>
Area areaOption(const Area (&options)[N], int32_t v) {
    return v >= 0 && static_cast<size_t>(v) < N ? options[v] : Area::Full;
}

// The one table: pipeline command -> what it sets of the image operations. README.md
// gives it in words; a command not here does not change the picture.
struct CommandRow {
    int cmd;
    void (*apply)(Settings&, int32_t);
};
const CommandRow kCommandTable[] = {
    {34, [](Settings& s, int32_t v) { s.brightness = percent(v); }},
    {2353, [](Settings& s, int32_t v) { s.contrast = percent(v); }},
    {2337, [](Settings& s, int32_t v) { s.saturation = percent(v); }},
    {2321, [](Settings& s, int32_t v) { s.sharpness = percent(v); }},
    {2528, [](Settings& s, int32_t v) { s.gamma = v; }},
    {16, [](Settings& s, int32_t v) { s.exposeMode = v; }},
    {49, [](Settings& s, int32_t v) { s.maxShutter = v; }},
    {50, [](Settings& s, int32_t v) { s.fixShutter = v; }},
    {65, [](Settings& s, int32_t v) { s.maxGain = percent(v); }},
    {66, [](Settings& s, int32_t v) { s.fixGain = percent(v); }},
    {80, [](Settings& s, int32_t v) { s.irisAuto = v != 0; }},
    {82, [](Settings& s, int32_t v) { s.irisPosition = v; }},
    {85, [](Settings& s, int32_t v) { s.irisSize = percent(v); }},
    {96, [](Settings& s, int32_t v) { s.meter = areaOption(kMeterAreas, v); }},
    {768, [](Settings& s, int32_t v) { s.wbMode = v; }},
    {770, [](Settings& s, int32_t v) { s.redGain = percent(v); }},
    {771, [](Settings& s, int32_t v) { s.blueGain = percent(v); }},
    {144, [](Settings& s, int32_t v) { s.dnMode = v; }},
    {149, [](Settings& s, int32_t v) { s.nightFromHour = v; }},
    {150, [](Settings& s, int32_t v) { s.nightFromMinute = v; }},
    {151, [](Settings& s, int32_t v) { s.dayFromHour = v; }},
    {152, [](Settings& s, int32_t v) { s.dayFromMinute = v; }},
    {160, [](Settings& s, int32_t v) { s.ir = v != 0; }},
    {161, [](Settings& s, int32_t v) { s.irMode = v; }},
    {162, [](Settings& s, int32_t v) { s.irAuto[0] = percent(v); }},
    {163, [](Settings& s, int32_t v) { s.irManual[0] = percent(v); }},
    {164, [](Settings& s, int32_t v) { s.irAuto[1] = percent(v); }},
    {165, [](Settings& s, int32_t v) { s.irManual[1] = percent(v); }},
    {166, [](Settings& s, int32_t v) { s.irAuto[2] = percent(v); }},
    {167, [](Settings& s, int32_t v) { s.irManual[2] = percent(v); }},
    {168, [](Settings& s, int32_t v) { s.white = v != 0; }},
    {170, [](Settings& s, int32_t v) { s.whiteStrength = percent(v); }},
    {2304, [](Settings& s, int32_t v) { s.nr2d = v != 0; }},
    {2305, [](Settings& s, int32_t v) { s.nr2dMode = v; }},
    {2306, [](Settings& s, int32_t v) { s.nr2dAuto = percent(v); }},
    {2307, [](Settings& s, int32_t v) { s.nr2dManual = percent(v); }},
    {2308, [](Settings& s, int32_t v) { s.nr3d = v != 0; }},
    {2309, [](Settings& s, int32_t v) { s.nr3dMode = v; }},
    {2312, [](Settings& s, int32_t v) { s.nr3dAuto = percent(v); }},
    {2313, [](Settings& s, int32_t v) { s.nr3dManual = percent(v); }},
    {2368, [](Settings& s, int32_t v) { s.wdrMode = v; }},
    {2369, [](Settings& s, int32_t v) { s.wdrStrength = percent(v); }},
    {112, [](Settings& s, int32_t v) { s.hlc = v != 0; }},
    {113, [](Settings& s, int32_t v) { s.hlcStrength = percent(v); }},
    {128, [](Settings& s, int32_t v) { s.blc = v != 0; }},
    {129, [](Settings& s, int32_t v) { s.blcArea = areaOption(kBlcAreas, v); }},
    {130, [](Settings& s, int32_t v) { s.blcStrength = percent(v); }},
    {2400, [](Settings& s, int32_t v) { s.defog = v != 0; }},
    {2401, [](Settings& s, int32_t v) { s.defogStrength = percent(v); }},
    {2384, [](Settings& s, int32_t v) { s.mirror = v; }},
    {2385, [](Settings& s, int32_t v) { s.corridor = v != 0; }},
    {1568, [](Settings& s, int32_t v) { s.zoom = v; }},
    {1552, [](Settings& s, int32_t v) { s.focus = v; }},
    {8201, [](Settings& s, int32_t v) { s.palette = v; }},
    {8205, [](Settings& s, int32_t v) { s.stretch = v; }},
    {8206, [](Settings& s, int32_t v) { s.stretchLevel = percent(v); }},
    {8202, [](Settings& s, int32_t v) { s.detailMode = v; }},
    {8208, [](Settings& s, int32_t v) { s.detailLevel = v; }},
    {8217, [](Settings& s, int32_t v) { s.strip = v != 0; }},
};

Settings settingsOf(const std::map<int, int32_t>& values) {
    Settings s;
    for (const CommandRow& row : kCommandTable) {
        const auto it = values.find(row.cmd);
        if (it != values.end()) row.apply(s, it->second);
    }
    return s;
}

// --- light and exposure ----------------------------------------------------------------

// Daylight in stops below noon: full from about 7:00 to 17:00, sixteen stops down (a
// moonlit night) from about 19:00 to 5:00, with dawn and dusk between.
constexpr double kNightStops = -16;
double daylightStops(long long secondsOfDay) {
    const double hours = static_cast<double>(((secondsOfDay % 86400) + 86400) % 86400) / 3600.0;
    const double sun = std::sin(kPi * (hours - 6) / 12);
    return std::clamp(kNightStops + (sun + 0.25) * -2 * kNightStops, kNightStops, 0.0);
}

bool nightMode(const Settings& s, int dayNightState, long long secondsOfDay) {
    switch (s.dnMode) {
        case 1:
            return false;
        case 2:
            return true;
        case 3: {
            const long long minute = (((secondsOfDay / 60) % 1440) + 1440) % 1440;
            const long long from = s.nightFromHour * 60LL + s.nightFromMinute;
            const long long to = s.dayFromHour * 60LL + s.dayFromMinute;
            return from <= to ? minute >= from && minute < to : minute >= from || minute < to;
        }
        default:
            return dayNightState != 0;
    }
}

// Exposure-time ladder of the shutter commands, in seconds.
const double kShutterLadder[] = {1 / 3.0,     1 / 6.0,     1 / 12.0,    1 / 25.0,    1 / 30.0,    1 / 50.0,
                                 1 / 60.0,    1 / 100.0,   1 / 120.0,   1 / 150.0,   1 / 200.0,   1 / 250.0,
                                 1 / 300.0,   1 / 400.0,   1 / 500.0,   1 / 750.0,   1 / 1000.0,  1 / 1500.0,
                                 1 / 2000.0,  1 / 3000.0,  1 / 4000.0,  1 / 5000.0,  1 / 6000.0,  1 / 8000.0,
                                 1 / 10000.0, 1 / 12000.0, 1 / 15000.0, 1 / 20000.0, 1 / 30000.0, 1 / 50000.0};
constexpr int kShutterSteps = sizeof(kShutterLadder) / sizeof(kShutterLadder[0]);
constexpr int kSensorMaxShutter = 3;  // 1/25 s, when nothing limits it
constexpr int kSensorFixShutter = 5;  // 1/50 s
constexpr int kSensorMaxGain = 50;
double shutterSeconds(int index) { return kShutterLadder[std::clamp(index, 0, kShutterSteps - 1)]; }
// 0..100 is 0..36 dB.
double gainFactor(int gain) { return std::exp2(6.0 * gain / 100.0); }
constexpr double kMinAperture = 1.0 / 64;
// The exposure that gives the chart's mid grey its place in full daylight.
constexpr double kBaseShutter = 1.0 / 1000, kBaseAperture = 0.5;
constexpr double kMidGrey = 0.18;

struct Exposure {
    double shutter = kBaseShutter, aperture = kBaseAperture, gain = 1;
    double value() const { return shutter / kBaseShutter * aperture / kBaseAperture * gain; }
};

// Auto exposure: each knob the mode leaves free goes, in turn, as far as its limits let
// it towards the exposure needed (shutter first, then iris, then gain, which is noise).
Exposure expose(const Settings& s, double needed) {
    const bool manual = s.exposeMode == 1;
    const bool shutterFree = !manual && s.exposeMode != 2;
    const bool irisFree = !manual && s.exposeMode != 3 && s.irisAuto;
    const bool gainFree = !manual && s.exposeMode != 4;
    Exposure e;
    e.shutter = shutterFree ? kShutterLadder[kShutterSteps - 1] : shutterSeconds(s.fixShutter.value_or(kSensorFixShutter));
    const double fixedAperture = (manual || s.exposeMode == 3)
                                     ? s.irisPosition.value_or(256) / 1023.0
                                     : s.irisSize.value_or(50) / 100.0;
    e.aperture = irisFree ? kMinAperture : std::clamp(fixedAperture, kMinAperture, 1.0);
    e.gain = gainFree ? 1 : gainFactor(s.fixGain.value_or(0));
    auto free = [&](double& knob, double lo, double hi) {
        knob = std::clamp(knob * needed / e.value(), lo, hi);
    };
    if (shutterFree)
        free(e.shutter, kShutterLadder[kShutterSteps - 1], shutterSeconds(s.maxShutter.value_or(kSensorMaxShutter)));
    if (irisFree) free(e.aperture, kMinAperture, 1.0);
    if (gainFree) free(e.gain, 1.0, gainFactor(s.maxGain.value_or(kSensorMaxGain)));
    return e;
}

// Sensor noise in 8-bit levels: read noise amplified by the gain, and the dark current of
// exposures longer than 1/25 s.
double noiseSigma(const Exposure& e) {
    return 0.8 * std::sqrt(e.gain) + 1.5 * std::max(0.0, std::log2(e.shutter * 25));
}

double strengthOf(int mode, int automatic, int manual) { return (mode == 1 ? manual : automatic) / 100.0; }

// --- the tone table ----------------------------------------------------------------------

constexpr double kGammas[] = {1.0, 1.6, 1.8, 2.0, 2.2};
double displayGamma(const Settings& s) {
    constexpr int n = sizeof(kGammas) / sizeof(kGammas[0]);
    return s.gamma && *s.gamma >= 0 && *s.gamma < n ? kGammas[*s.gamma] : 2.2;
}

// Brightness and contrast on a display value 0..1.
double brightnessContrast(const Settings& s, double d) {
    d = (d - 0.5) * std::exp2((s.contrast - 50) / 30.0) + 0.5;
    return d + (s.brightness - 50) / 100.0 * 0.6;
}

uchar level(double d) { return cv::saturate_cast<uchar>(d * 255.0); }

// Per channel (blue, green, red): scene code -> display level, for a light level and an
// exposure with white-balance gains.
void toneTable(const Settings& s, double exposure, const double gains[3], cv::Mat& lut) {
    lut.create(1, 256, CV_8UC3);
    const bool wdr = s.wdrMode == 1 || s.wdrMode == 2;
    const double k = 2 + 30 * s.wdrStrength / 100.0;
    const double brightest = std::max(1.0, radianceOfCode(255) * exposure * std::max({gains[0], gains[1], gains[2]}));
    const double inverseGamma = 1 / displayGamma(s);
    for (int code = 0; code < 256; ++code) {
        cv::Vec3b& out = lut.at<cv::Vec3b>(code);
        for (int c = 0; c < 3; ++c) {
            double v = radianceOfCode(code) * exposure * gains[c];
            // Wide dynamic range: the sensor's whole range, compressed into the picture.
            v = wdr ? std::log1p(k * v) / std::log1p(k * brightest) : std::min(v, 1.0);
            if (s.hlc && v > 0.7) v = 0.7 + (v - 0.7) * (1 - 0.9 * s.hlcStrength / 100.0);
            out[c] = level(brightnessContrast(s, std::pow(v, inverseGamma)));
        }
    }
}

// White-balance gains (blue, green, red) against the light's colour.
void whiteBalance(const Settings& s, const double tint[3], double gains[3]) {
    double preset[3] = {1, 1, 1};
    switch (s.wbMode) {
        case 0:
        case 6:  // automatic: the light's colour taken out
            for (int c = 0; c < 3; ++c) preset[c] = 1 / tint[c];
            break;
        case 1:
            preset[0] = std::exp2((s.blueGain - 50) / 50.0);
            preset[2] = std::exp2((s.redGain - 50) / 50.0);
            break;
        case 2:  // indoor: tungsten
            preset[0] = 1.5, preset[2] = 0.65;
            break;
        case 4:
            preset[0] = 1.25, preset[2] = 0.8;
            break;
        case 5:
            preset[0] = 2.0, preset[2] = 0.45;
            break;
        default:  // outdoor (daylight) and locked
            break;
    }
    for (int c = 0; c < 3; ++c) gains[c] = preset[c] * tint[c];
}

// --- thermal -----------------------------------------------------------------------------

// Palettes of the thermal imager, in the order its command numbers them: white hot,
// black hot, iron, rainbow, lava, arctic, medical, red hot.
constexpr int kPalettes = 8;
void paletteTable(int palette, cv::Mat& lut) {
    cv::Mat ramp(1, 256, CV_8UC1);
    for (int i = 0; i < 256; ++i) ramp.at<uchar>(i) = static_cast<uchar>(i);
    switch (palette) {
        case 1:
            cv::cvtColor(255 - ramp, lut, cv::COLOR_GRAY2BGR);
            return;
        case 2:
            cv::applyColorMap(ramp, lut, cv::COLORMAP_INFERNO);
            return;
        case 3:
            cv::applyColorMap(ramp, lut, cv::COLORMAP_RAINBOW);
            return;
        case 4:
            cv::applyColorMap(ramp, lut, cv::COLORMAP_HOT);
            return;
        case 5:
            cv::applyColorMap(ramp, lut, cv::COLORMAP_OCEAN);
            return;
        case 6:
            cv::applyColorMap(ramp, lut, cv::COLORMAP_JET);
            return;
        case 7: {  // grey, the hottest quarter turning red
            cv::cvtColor(ramp, lut, cv::COLOR_GRAY2BGR);
            for (int i = 192; i < 256; ++i) lut.at<cv::Vec3b>(i) = cv::Vec3b(0, 0, 255);
            return;
        }
        default:
            cv::cvtColor(ramp, lut, cv::COLOR_GRAY2BGR);
            return;
    }
}

}  // namespace

View capture(int iaChannel, long long secondsOfDay) {
    View view;
    view.channel = iasim::snapshot(iaChannel);
    view.secondsOfDay = secondsOfDay;
    return view;
}

cv::Size frameSize(const iasim::SensorProfile& sensor, int width) {
    width = std::clamp(width, kMinWidth, kMaxWidth) & ~1;
    const int aw = std::max(1, sensor.aspectWidth), ah = std::max(1, sensor.aspectHeight);
    const int height = static_cast<int>(std::lround(static_cast<double>(width) * ah / aw / 2)) * 2;
    return cv::Size(width, std::max(2, height));
}

// The lens's positions at 1x, 2x, ... 16x; linear between them.
double zoomRatio(int32_t position) {
    static const int32_t kPositions[] = {16384, 24576, 27264, 28672, 29056, 29440, 29728, 30016,
                                         30208, 30400, 30560, 30720, 30912, 31104, 31232, 31424};
    constexpr int n = sizeof(kPositions) / sizeof(kPositions[0]);
    if (position <= kPositions[0]) return 1;
    for (int k = 0; k + 1 < n; ++k)
        if (position <= kPositions[k + 1])
            return k + 1 + static_cast<double>(position - kPositions[k]) / (kPositions[k + 1] - kPositions[k]);
    return n;
}

struct Renderer::State {
    // The chart as the latest frame size and zoom see it, with its mean light per area.
    cv::Mat scene;
    cv::Size sceneSize;
    double sceneZoom = 0;
    double areaLight[kAreas] = {};
    // Falloff of the infrared lamp, in scene codes to take off, for a share of lamp light.
    cv::Mat falloff;
    cv::Size falloffSize;
    int falloffShare = -1;
    // Gaussian noise around 128 (sigma kNoiseSigma), larger than the frame so each frame
    // takes another window of it.
    cv::Mat noise;
    cv::Size noiseSize;
    cv::RNG rng{0x5eed};
    cv::Mat codes, frame, scratch, blurred, luma, noiseChannel, lut, palette;
    tjhandle jpeg = nullptr;
    std::vector<unsigned char> jpegBuffer;

    static constexpr double kNoiseSigma = 32;
    static constexpr int kNoiseMargin = 64;

    void prepareScene(cv::Size size, double zoom) {
        if (size == sceneSize && zoom == sceneZoom) return;
        drawChart(scene, size, zoom);
        sceneSize = size;
        sceneZoom = zoom;
        // Metering averages the logarithm of the light (the codes), as exposure meters
        // do, so that a bright window does not take the whole picture down.
        for (int a = 0; a < kAreas; ++a) {
            const cv::Scalar mean = cv::mean(scene(areaRect(size, static_cast<Area>(a))));
            areaLight[a] = radianceOfCode((mean[0] + mean[1] + mean[2]) / 3);
        }
    }

    void prepareNoise(cv::Size size) {
        if (size == noiseSize) return;
        noise.create(size.height + kNoiseMargin, size.width + kNoiseMargin, CV_8UC3);
        cv::randn(noise, cv::Scalar::all(128), cv::Scalar::all(kNoiseSigma));
        noiseSize = size;
    }

    // The lamp lights the middle most: codes to subtract where the lamp's share of the
    // light at the centre is share percent.
    const cv::Mat& lampFalloff(cv::Size size, int share) {
        if (size == falloffSize && share == falloffShare) return falloff;
        cv::Mat offsets(size, CV_8UC1);
        const double cx = size.width / 2.0, cy = size.height / 2.0, reach = std::hypot(cx, cy) * 0.6;
        const double lamp = share / 100.0;
        for (int y = 0; y < size.height; ++y) {
            uchar* row = offsets.ptr<uchar>(y);
            for (int x = 0; x < size.width; ++x) {
                const double r = std::hypot(x - cx, y - cy) / reach;
                const double light = (1 - lamp) + lamp / (1 + r * r);
                row[x] = cv::saturate_cast<uchar>(-kCodesPerStop * std::log2(light));
            }
        }
        cv::cvtColor(offsets, falloff, cv::COLOR_GRAY2BGR);
        falloffSize = size;
        falloffShare = share;
        return falloff;
    }

    void addNoise(cv::Mat& image, double sigma) {
        if (sigma < 0.05) return;
        prepareNoise(cv::Size(image.cols, image.rows));
        const int dx = rng.uniform(0, kNoiseMargin), dy = rng.uniform(0, kNoiseMargin);
        const cv::Mat window = noise(cv::Rect(dx, dy, image.cols, image.rows));
        const double k = sigma / kNoiseSigma;
        if (image.channels() == 1) {
            cv::extractChannel(window, noiseChannel, 0);
            cv::addWeighted(image, 1, noiseChannel, k, -128 * k, image);
        } else {
            cv::addWeighted(image, 1, window, k, -128 * k, image);
        }
    }

    // Sharpness 50 leaves the picture alone; above it sharpens, below it softens.
    void sharpen(cv::Mat& image, double amount, double sigma) {
        if (amount == 0) return;
        cv::GaussianBlur(image, blurred, cv::Size(0, 0), sigma);
        cv::addWeighted(image, 1 + amount, blurred, -amount, 0, image);
    }

    void optics(const Settings& s, const iasim::SensorProfile& sensor, cv::Size size, const cv::Mat*& source) {
        // Zoom and focus are the motorised lens's; a fixed lens ignores both.
        const double zoom = sensor.zoomStep > 0 && s.zoom ? zoomRatio(*s.zoom) : 1.0;
        prepareScene(size, zoom);
        source = &scene;
        if (sensor.focusStep <= 0 || !s.focus) return;
        int32_t sharpAt = 10000;
        for (const auto& iv : sensor.initialValues)
            if (iv.first == 1552) sharpAt = iv.second;
        const double away = std::abs(static_cast<double>(*s.focus) - sharpAt);
        const int box = static_cast<int>(std::lround(away / 250.0 * size.width / 1280.0));
        if (box < 2) return;
        cv::blur(scene, blurred, cv::Size(box, box));
        source = &blurred;
    }

    void visible(const View& view, const Settings& s, cv::Size size, std::string& osd) {
        const cv::Mat* source = nullptr;
        optics(s, view.channel.profile, size, source);

        // Light: daylight by the clock, tinted at dawn and dusk, and the camera's lamps.
        const double stops = daylightStops(view.secondsOfDay);
        const double twilight = std::sin(kPi * std::clamp(stops / kNightStops, 0.0, 1.0));
        const double tint[3] = {1 - 0.3 * twilight, 1, 1 + 0.35 * twilight};
        const bool night = nightMode(s, view.channel.profile.dayNightState, view.secondsOfDay);
        const double irPower =
            night && s.ir ? (s.irMode == 2 ? s.irManual : s.irAuto)[1] / 50.0 : 0;  // medium range: the chart
        const double whitePower = s.white ? s.whiteStrength / 50.0 : 0;
        constexpr double kLamp = 1.0 / 32;  // a lamp at full strength against daylight
        // Without the IR-cut filter the sensor also takes the daylight's infrared.
        const double ambient = std::exp2(stops) * (night ? 1.5 : 1);
        const double light = ambient + (irPower + whitePower) * kLamp;

        // Exposure: metered on the chart, the backlight area when compensation is on.
        const Area area = s.blc ? s.blcArea : s.meter;
        double needed = kMidGrey / (areaLight[static_cast<int>(area)] * light);
        if (s.blc) needed *= std::exp2(1.5 * s.blcStrength / 100.0);
        const Exposure exposure = expose(s, needed);

        // Without the IR-cut filter the lamp lights the middle most.
        if (night && irPower > 0) {
            const int share = static_cast<int>(std::lround(100 * irPower * kLamp / light));
            cv::subtract(*source, lampFalloff(size, share), codes);
            source = &codes;
        }
        double gains[3] = {1, 1, 1};
        if (!night) whiteBalance(s, tint, gains);
        toneTable(s, exposure.value() * light, gains, lut);
        cv::LUT(*source, lut, frame);

        double sigma = noiseSigma(exposure);
        if (s.nr3d) sigma *= 1 - 0.75 * strengthOf(s.nr3dMode, s.nr3dAuto, s.nr3dManual);
        addNoise(frame, sigma);
        if (s.nr2d) {
            const double sigma2d = 0.2 + 0.8 * strengthOf(s.nr2dMode, s.nr2dAuto, s.nr2dManual);
            cv::GaussianBlur(frame, scratch, cv::Size(0, 0), sigma2d);
            std::swap(frame, scratch);
        }

        // Colour: at night grey with infrared's look (leaves and skin light, sky dark);
        // by day the saturation, about the luma.
        if (night) {
            static const cv::Matx33f kInfrared(0.15f, 0.35f, 0.50f, 0.15f, 0.35f, 0.50f, 0.15f, 0.35f, 0.50f);
            cv::transform(frame, scratch, kInfrared);
            std::swap(frame, scratch);
        } else if (s.saturation != 50) {
            const float k = s.saturation / 50.0f, g = 1 - k;
            const cv::Matx33f m(k + g * 0.114f, g * 0.587f, g * 0.299f, g * 0.114f, k + g * 0.587f, g * 0.299f,
                                g * 0.114f, g * 0.587f, k + g * 0.299f);
            cv::transform(frame, scratch, m);
            std::swap(frame, scratch);
        }
        if (s.defog) {
            cv::cvtColor(frame, scratch, cv::COLOR_BGR2YCrCb);
            cv::extractChannel(scratch, luma, 0);
            cv::createCLAHE(1 + 3 * s.defogStrength / 100.0, cv::Size(8, 8))->apply(luma, luma);
            cv::insertChannel(luma, scratch, 0);
            cv::cvtColor(scratch, frame, cv::COLOR_YCrCb2BGR);
        }
        const double amount = (s.sharpness - 50) / 50.0;
        sharpen(frame, amount > 0 ? 1.5 * amount : amount, 1.0);

        char text[96];
        const long long t = ((view.secondsOfDay % 86400) + 86400) % 86400;
        snprintf(text, sizeof text, "%02lld:%02lld:%02lld  %s  IR-CUT %s%s", t / 3600, t / 60 % 60, t % 60,
                 night ? "NIGHT" : "DAY", night ? "OUT" : "IN", irPower > 0 ? "  IR LAMP" : "");
        osd = text;
    }

    void thermal(const View& view, const Settings& s, cv::Size size, std::string& osd) {
        const cv::Mat* source = nullptr;
        optics(s, view.channel.profile, size, source);
        // Heat, not light: the sunlit window is hot, the shadow cold; no clock, no lamp.
        cv::cvtColor(*source, codes, cv::COLOR_BGR2GRAY);
        if (s.stretch == 0) cv::normalize(codes, codes, 0, 255, cv::NORM_MINMAX);
        if (s.stretch == 2) cv::equalizeHist(codes, codes);
        lut.create(1, 256, CV_8UC1);
        const double linear = s.stretch == 1 ? 0.5 + s.stretchLevel / 50.0 : 1.0;
        for (int i = 0; i < 256; ++i)
            lut.at<uchar>(i) = level(brightnessContrast(s, (i / 255.0 - 0.5) * linear + 0.5));
        cv::LUT(codes, lut, scratch);
        constexpr double kDetail[] = {0.3, 0.6, 1.0};
        if (s.detailMode == 1 || s.detailMode == 2)
            sharpen(scratch, s.detailMode == 1 ? kDetail[1] : kDetail[std::clamp(s.detailLevel, 0, 2)], 2.0);
        constexpr double kCoreNoise = 1.5;
        double sigma = kCoreNoise;
        if (s.nr3d) sigma *= 1 - 0.75 * strengthOf(s.nr3dMode, s.nr3dAuto, s.nr3dManual);
        addNoise(scratch, sigma);
        if (s.nr2d)
            cv::GaussianBlur(scratch, scratch, cv::Size(0, 0),
                             0.2 + 0.8 * strengthOf(s.nr2dMode, s.nr2dAuto, s.nr2dManual));
        const double amount = (s.sharpness - 50) / 50.0;
        sharpen(scratch, amount > 0 ? 1.5 * amount : amount, 1.0);

        paletteTable(s.palette >= 0 && s.palette < kPalettes ? s.palette : 0, palette);
        cv::cvtColor(scratch, codes, cv::COLOR_GRAY2BGR);
        cv::LUT(codes, palette, frame);
        if (s.strip) {
            // The palette's scale on the right edge, hot at the top.
            const cv::Rect bar(size.width - size.width / 24 - 4, size.height / 10, size.width / 24, size.height * 8 / 10);
            cv::Mat ramp(bar.height, 1, CV_8UC1);
            for (int y = 0; y < bar.height; ++y) ramp.at<uchar>(y) = cv::saturate_cast<uchar>(255 - 255 * y / std::max(1, bar.height - 1));
            cv::Mat rampBgr, strip;
            cv::cvtColor(ramp, rampBgr, cv::COLOR_GRAY2BGR);
            cv::LUT(rampBgr, palette, strip);
            cv::resize(strip, frame(bar), bar.size(), 0, 0, cv::INTER_NEAREST);
        }
        osd = "THERMAL";
    }

    // The camera's text line: drawn after mirror and corridor, as an encoder's overlay is.
    void overlay(const std::string& text) {
        const double scale = frame.rows / 720.0 * 0.9;
        const cv::Point at(static_cast<int>(frame.cols * 0.015), static_cast<int>(frame.rows * 0.042));
        const int thickness = std::max(1, static_cast<int>(std::lround(scale * 2)));
        cv::putText(frame, text, at, cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(0, 0, 0), thickness + 2, cv::LINE_AA);
        cv::putText(frame, text, at, cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(255, 255, 255), thickness, cv::LINE_AA);
    }
};

Renderer::Renderer() : m_state(new State()) {
    // Frames are made on the caller's thread: the simulator renders beside its server and
    // a benchmark measures one core.
    cv::setNumThreads(1);
    m_state->jpeg = tjInitCompress();
    if (m_state->jpeg == nullptr) throw std::runtime_error("libjpeg-turbo: no compressor");
}

Renderer::~Renderer() { tjDestroy(m_state->jpeg); }

const cv::Mat& Renderer::render(const View& view, int width) {
    State& st = *m_state;
    const Settings s = settingsOf(view.channel.values);
    const cv::Size size = frameSize(view.channel.profile, width);
    std::string osd;
    if (view.channel.profile.thermal)
        st.thermal(view, s, size, osd);
    else
        st.visible(view, s, size, osd);
    if (s.mirror >= 1 && s.mirror <= 3) {
        static const int kFlipCodes[] = {1, 0, -1};  // horizontal, vertical, both
        cv::flip(st.frame, st.scratch, kFlipCodes[s.mirror - 1]);
        std::swap(st.frame, st.scratch);
    }
    if (s.corridor) {
        cv::rotate(st.frame, st.scratch, cv::ROTATE_90_CLOCKWISE);
        std::swap(st.frame, st.scratch);
    }
    st.overlay(osd);
    return st.frame;
}

std::string Renderer::encode(const cv::Mat& frame, int quality) {
    State& st = *m_state;
    CV_Assert(frame.type() == CV_8UC3);
    st.jpegBuffer.resize(tjBufSize(frame.cols, frame.rows, TJSAMP_420));
    unsigned char* out = st.jpegBuffer.data();
    unsigned long size = st.jpegBuffer.size();
    if (tjCompress2(st.jpeg, frame.data, frame.cols, static_cast<int>(frame.step), frame.rows, TJPF_BGR, &out, &size,
                    TJSAMP_420, std::clamp(quality, 1, 100), TJFLAG_NOREALLOC | TJFLAG_FASTDCT) != 0)
        throw std::runtime_error(std::string("libjpeg-turbo: ") + tjGetErrorStr2(st.jpeg));
    return std::string(reinterpret_cast<const char*>(out), size);
}

std::string Renderer::jpeg(const View& view, int width, int quality) { return encode(render(view, width), quality); }

}  // namespace simrender
