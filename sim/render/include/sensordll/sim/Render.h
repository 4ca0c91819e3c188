// The picture of the simulated camera: a tuning chart the program draws itself, shown
// through what the simulated pipeline holds for a channel. Which command drives which
// image operation is one table (Render.cpp, kCommandTable; README.md says it in words).
// A command the pipeline never got leaves its operation out, so a setting a unit lacks
// leaves the picture alone.
#ifndef SIM_RENDER_H
#define SIM_RENDER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include <sensordll/sim/IaSim.h>

namespace simrender {

// What one frame shows: a channel of the pipeline at a time of day (the scene's light
// follows the clock: dusk and night are darker).
struct View {
    iasim::ChannelSnapshot channel;
    long long secondsOfDay = 12 * 3600;
};
// The channel (0-based, as ia_ioctrl_v2 counts) as it stands now.
View capture(int iaChannel, long long secondsOfDay);

// Frame widths a caller may ask for; the height follows the sensor's aspect.
constexpr int kMinWidth = 160;
constexpr int kMaxWidth = 1920;
// The frame at a width for the sensor's aspect (height rounded to an even number),
// before corridor mode turns it on its side.
cv::Size frameSize(const iasim::SensorProfile& sensor, int width);

// Where the chart's parts lie in a frame at zoom 1, neither mirrored nor turned.
struct Layout {
    cv::Rect osd;                     // the camera's text line over the picture
    std::vector<cv::Rect> greySteps;  // black to white
    std::vector<cv::Rect> patches;    // colour patches
    cv::Point starCentre;
    int starRadius = 0;
    cv::Rect window;      // a bright window, far above the chart's white
    cv::Rect darkCorner;  // beside it, in deep shadow
    cv::Rect text;        // fine print
};
Layout layout(cv::Size frame);

// The lens of the simulated motorised zoom: ratio at a zoom position (1x at 16384, 16x
// at 31424), the same curve the library reports.
double zoomRatio(int32_t position);

// Renders frames on the calling thread (one thread at a time per renderer). It keeps
// the chart of the latest size and zoom, a noise field and its scratch images, so a
// frame of an unchanged view allocates nothing.
class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The frame, BGR with 8 bits a channel; valid until the next call. width is clamped
    // to kMinWidth..kMaxWidth.
    const cv::Mat& render(const View& view, int width);
    // The frame as a JPEG (libjpeg-turbo, 4:2:0), quality 1..100.
    std::string jpeg(const View& view, int width, int quality = 85);
    // Encodes any BGR frame.
    std::string encode(const cv::Mat& frame, int quality = 85);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace simrender

#endif
