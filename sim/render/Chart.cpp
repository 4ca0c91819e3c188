#include "Chart.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace simrender {

namespace {

// The chart is laid out on a 16:9 card one unit wide; a frame of another aspect sees
// it whole, with the background around it.
constexpr double kCardHeight = 9.0 / 16.0;
constexpr int kSubpixelBits = 4;  // of the drawing functions' coordinates
constexpr int kSubpixel = 1 << kSubpixelBits;

struct Box {
    double x0, y0, x1, y1;
};
constexpr Box kOsd = {0, 0, 1, 0.055};  // frame units: the top strip of any frame
constexpr Box kSteps = {0.04, 0.07, 0.96, 0.15};
constexpr int kStepCount = 11;
constexpr Box kPatches = {0.04, 0.19, 0.36, 0.33};
constexpr int kPatchColumns = 6;
constexpr double kStarX = 0.5, kStarY = 0.34, kStarRadius = 0.13;
constexpr int kStarWedges = 36;
constexpr Box kWindow = {0.70, 0.19, 0.95, 0.40};
constexpr Box kDark = {0.70, 0.43, 0.96, 0.545};
constexpr Box kText = {0.04, 0.37, 0.36, 0.545};

// Reflectances (blue, green, red) of the patches, row by row: red, green, blue, cyan,
// magenta, yellow; skin, sky, foliage, orange, purple, white.
const double kPatchColours[][3] = {
    {0.05, 0.05, 0.45}, {0.06, 0.30, 0.07}, {0.35, 0.06, 0.04}, {0.40, 0.35, 0.05},
    {0.35, 0.06, 0.40}, {0.05, 0.50, 0.55}, {0.25, 0.30, 0.45}, {0.40, 0.20, 0.12},
    {0.05, 0.15, 0.10}, {0.03, 0.20, 0.60}, {0.30, 0.07, 0.15}, {0.85, 0.85, 0.85},
};
constexpr int kPatchCount = sizeof(kPatchColours) / sizeof(kPatchColours[0]);

constexpr double kBackground = 0.18;
constexpr double kBlack = 0.03;
constexpr double kWhite = 0.80;
constexpr double kCard = 0.85;
constexpr double kInk = 0.04;
constexpr double kWindowLight = 5.6;    // the sky seen through the window
constexpr double kWindowHouse = 3.2;    // a sunlit house in it: lost when the window clips
constexpr double kShadowLight = 1.0 / 32;  // the dark corner's share of the light
constexpr double kShadowWall = 0.5;
constexpr double kShadowInk = 0.12;

cv::Scalar grey(double radiance) {
    const double c = codeOfRadiance(radiance);
    return cv::Scalar(c, c, c);
}

// Card units to a frame's pixels (fixed point) through the zoom about the centre.
class Mapping {
public:
    Mapping(cv::Size frame, double zoom)
        : m_frame(frame), m_scale(std::min<double>(frame.width, frame.height / kCardHeight) * zoom) {}

    double scale() const { return m_scale; }
    double x(double u) const { return (u - 0.5) * m_scale + m_frame.width / 2.0; }
    double y(double v) const { return (v - kCardHeight / 2) * m_scale + m_frame.height / 2.0; }
    cv::Point point(double u, double v) const { return fixed(x(u), y(v)); }
    static cv::Point fixed(double px, double py) {
        return cv::Point(static_cast<int>(std::lround(px * kSubpixel)), static_cast<int>(std::lround(py * kSubpixel)));
    }
    // The pixels of a box (whole pixels; for the layout and for filled rectangles).
    cv::Rect rect(const Box& b) const {
        const int left = static_cast<int>(std::lround(x(b.x0))), top = static_cast<int>(std::lround(y(b.y0)));
        return cv::Rect(left, top, static_cast<int>(std::lround(x(b.x1))) - left,
                        static_cast<int>(std::lround(y(b.y1))) - top);
    }

private:
    cv::Size m_frame;
    double m_scale;
};

void fill(cv::Mat& codes, const Mapping& m, const Box& b, const cv::Scalar& colour) {
    cv::rectangle(codes, m.point(b.x0, b.y0), m.point(b.x1, b.y1), colour, cv::FILLED, cv::LINE_AA,
                  kSubpixelBits);
}

Box cell(const Box& area, int columns, int rows, int column, int row, double gap) {
    const double w = (area.x1 - area.x0 - gap * (columns - 1)) / columns;
    const double h = (area.y1 - area.y0 - gap * (rows - 1)) / rows;
    const double x = area.x0 + column * (w + gap), y = area.y0 + row * (h + gap);
    return {x, y, x + w, y + h};
}

Box stepBox(int i) { return cell(kSteps, kStepCount, 1, i, 0, 0.004); }
Box patchBox(int i) { return cell(kPatches, kPatchColumns, 2, i % kPatchColumns, i / kPatchColumns, 0.006); }

// Reflectance of grey step i: even steps of the logarithm from black to white.
double stepReflectance(int i) {
    const double first = 0.0125, last = 0.9;
    return first * std::pow(last / first, static_cast<double>(i) / (kStepCount - 1));
}

// A line of text starting at (u, v), as wide as width card units.
void text(cv::Mat& codes, const Mapping& m, const char* line, double u, double v, double width,
          const cv::Scalar& colour) {
    int baseline = 0;
    const double unitWidth = cv::getTextSize(line, cv::FONT_HERSHEY_SIMPLEX, 1.0, 1, &baseline).width;
    const double scale = width * m.scale() / unitWidth;
    const int thickness = std::max(1, static_cast<int>(std::lround(scale * 1.5)));
    cv::putText(codes, line, cv::Point(static_cast<int>(std::lround(m.x(u))), static_cast<int>(std::lround(m.y(v)))),
                cv::FONT_HERSHEY_SIMPLEX, scale, colour, thickness, cv::LINE_AA);
}

}  // namespace

double radianceOfCode(double code) { return std::exp2((code - kCodeOfWhite) / kCodesPerStop); }
double codeOfRadiance(double radiance) {
    return std::clamp(kCodeOfWhite + kCodesPerStop * std::log2(std::max(radiance, 1e-9)), 0.0, 255.0);
}

void drawChart(cv::Mat& codes, cv::Size frame, double zoom) {
    codes.create(frame, CV_8UC3);
    codes.setTo(grey(kBackground));
    const Mapping m(frame, zoom);

    // The steps on a black strip, so that none vanishes into the background.
    fill(codes, m, {kSteps.x0 - 0.006, kSteps.y0 - 0.006, kSteps.x1 + 0.006, kSteps.y1 + 0.006}, grey(kBlack));
    for (int i = 0; i < kStepCount; ++i) fill(codes, m, stepBox(i), grey(stepReflectance(i)));
    for (int i = 0; i < kPatchCount; ++i) {
        const double* c = kPatchColours[i];
        fill(codes, m, patchBox(i), cv::Scalar(codeOfRadiance(c[0]), codeOfRadiance(c[1]), codeOfRadiance(c[2])));
    }

    // Resolution star: black sectors on a white disc, finest at the centre.
    const cv::Point centre = m.point(kStarX, kStarY);
    const int radius = static_cast<int>(std::lround(kStarRadius * m.scale() * kSubpixel));
    cv::circle(codes, centre, radius, grey(kWhite), cv::FILLED, cv::LINE_AA, kSubpixelBits);
    const double sector = 360.0 / (2 * kStarWedges);
    for (int i = 0; i < kStarWedges; ++i)
        cv::ellipse(codes, centre, cv::Size(radius, radius), 0, 2 * i * sector, (2 * i + 1) * sector, grey(kBlack),
                    cv::FILLED, cv::LINE_AA, kSubpixelBits);

    // The bright window: sky and a house, behind a dark frame and cross bars.
    fill(codes, m, kWindow, grey(kWindowLight));
    fill(codes, m, {0.78, 0.29, 0.90, 0.40}, grey(kWindowHouse));
    fill(codes, m, {0.80, 0.32, 0.83, 0.36}, grey(kWindowLight));
    fill(codes, m, {0.85, 0.32, 0.88, 0.36}, grey(kWindowLight));
    const double bar = 0.008, midX = (kWindow.x0 + kWindow.x1) / 2, midY = (kWindow.y0 + kWindow.y1) / 2;
    const cv::Scalar frameColour = grey(kBlack * 2);
    for (const Box& b : {Box{kWindow.x0 - bar, kWindow.y0 - bar, kWindow.x1 + bar, kWindow.y0},
                         Box{kWindow.x0 - bar, kWindow.y1, kWindow.x1 + bar, kWindow.y1 + bar},
                         Box{kWindow.x0 - bar, kWindow.y0, kWindow.x0, kWindow.y1},
                         Box{kWindow.x1, kWindow.y0, kWindow.x1 + bar, kWindow.y1},
                         Box{midX - bar / 2, kWindow.y0, midX + bar / 2, kWindow.y1},
                         Box{kWindow.x0, midY - bar / 2, kWindow.x1, midY + bar / 2}})
        fill(codes, m, b, frameColour);

    // The dark corner beside it, with writing only a wide dynamic range brings out.
    fill(codes, m, kDark, grey(kShadowWall * kShadowLight));
    text(codes, m, "SHADOW DETAIL", kDark.x0 + 0.02, kDark.y0 + 0.045, 0.2, grey(kShadowInk * kShadowLight));
    text(codes, m, "0123456789", kDark.x0 + 0.02, kDark.y0 + 0.09, 0.12, grey(kShadowInk * kShadowLight));

    // Fine print on a white card, line by line smaller.
    fill(codes, m, kText, grey(kCard));
    double v = kText.y0 + 0.01, width = kText.x1 - kText.x0 - 0.02;
    for (int line = 0; line < 6; ++line) {
        v += width * 0.075;
        text(codes, m, "THE QUICK BROWN FOX JUMPS 0123456789", kText.x0 + 0.01, v, width, grey(kInk));
        width *= 0.72;
    }
}

cv::Rect areaRect(cv::Size frame, Area area) {
    const int w = frame.width, h = frame.height;
    switch (area) {
        case Area::Top:
            return cv::Rect(0, 0, w, h / 3);
        case Area::Centre:
            return cv::Rect(w / 3, h / 3, w / 3, h / 3);
        case Area::Bottom:
            return cv::Rect(0, h - h / 3, w, h / 3);
        case Area::Left:
            return cv::Rect(0, 0, w / 2, h);
        case Area::Right:
            return cv::Rect(w - w / 2, 0, w / 2, h);
        case Area::Full:
            break;
    }
    return cv::Rect(0, 0, w, h);
}

Layout layout(cv::Size frame) {
    const Mapping m(frame, 1.0);
    Layout out;
    out.osd = cv::Rect(0, 0, frame.width, static_cast<int>(std::lround(kOsd.y1 * frame.height)));
    for (int i = 0; i < kStepCount; ++i) out.greySteps.push_back(m.rect(stepBox(i)));
    for (int i = 0; i < kPatchCount; ++i) out.patches.push_back(m.rect(patchBox(i)));
    out.starCentre = cv::Point(static_cast<int>(std::lround(m.x(kStarX))), static_cast<int>(std::lround(m.y(kStarY))));
    out.starRadius = static_cast<int>(std::lround(kStarRadius * m.scale()));
    out.window = m.rect(kWindow);
    out.darkCorner = m.rect(kDark);
    out.text = m.rect(kText);
    return out;
}

}  // namespace simrender
