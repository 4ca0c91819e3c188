// The tuning chart the renderer photographs, drawn by OpenCV into an image of scene
// codes: 8 bits a channel holding the logarithm of the light each point sends, so that
// a bright window far above the chart's white fits beside a dark corner, and every
// global light and tone operation stays one lookup table.
#ifndef SIM_RENDER_CHART_H
#define SIM_RENDER_CHART_H

#include <opencv2/core.hpp>

#include <sensordll/sim/Render.h>

namespace simrender {

// Scene code of a relative radiance (1.0: the chart's white in full daylight).
constexpr double kCodeOfWhite = 200;
constexpr double kCodesPerStop = 20;
double radianceOfCode(double code);
double codeOfRadiance(double radiance);

// Draws the chart as a frame of that size sees it through a zoom ratio about its centre.
void drawChart(cv::Mat& codes, cv::Size frame, double zoom);

// Where auto exposure may meter.
enum class Area { Full, Top, Centre, Bottom, Left, Right };
constexpr int kAreas = 6;
// The part of a frame each area covers.
cv::Rect areaRect(cv::Size frame, Area area);

}  // namespace simrender

#endif
