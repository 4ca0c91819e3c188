// The simulated camera's picture, judged by statistics of the frame (means, spreads,
// chroma, high-frequency energy, correlation), never by its bytes.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <functional>
#include <map>
#include <string>

#include <opencv2/imgproc.hpp>

#include <sensordll/sim/IaSim.h>
#include <sensordll/sim/Render.h>

namespace {

using simrender::Layout;
using simrender::Renderer;
using simrender::View;

// Times are seconds since midnight, as View.secondsOfDay takes them; dusk is 66600, that is 18:30.
constexpr long long kNoon = 12 * 3600;
constexpr long long kMidnight = 0;
constexpr long long kDusk = 18 * 3600 + 30 * 60;
constexpr int kWidth = 640;

// The values the sample fixed-lens camera's factory set sends the pipeline (by command).
std::map<int, int32_t> factoryValues() {
    return {{34, 50},   {2353, 50}, {2337, 50}, {2321, 50}, {2528, 2},  {16, 0},    {49, 3},    {50, 5},
            {65, 50},   {66, 30},   {80, 1},    {82, 256},  {85, 50},   {96, 0},    {768, 0},   {770, 50},
            {771, 50},  {144, 0},   {160, 1},   {161, 0},   {164, 50},  {165, 50},  {2304, 1},  {2305, 0},
            {2306, 50}, {2308, 1},  {2309, 0},  {2312, 50}, {2368, 0},  {2369, 50}, {112, 0},   {128, 0},
            {2400, 0},  {2384, 0},  {2385, 0}};
}

// Starts from the factory values and overwrites only the commands named in changes, so view({{34,
// 70}}) differs from the default view in one value. A command outside the factory set, such as
// 1552, is added.
View view(std::map<int, int32_t> changes = {}, long long secondsOfDay = kNoon,
          iasim::SensorProfile profile = iasim::defaultProfile()) {
    View v;
    v.channel.profile = std::move(profile);
    v.channel.values = factoryValues();
    for (const auto& change : changes) v.channel.values[change.first] = change.second;
    v.secondsOfDay = secondsOfDay;
    return v;
}

iasim::SensorProfile profileNamed(const std::string& name) {
    iasim::SensorProfile p;
    std::string error;
    // A failed load is recorded with its error text, but the function goes on and returns the
    // profile as it stands. The test then fails even if its later checks happen to pass.
    EXPECT_TRUE(iasim::loadProfileFile(std::string(SENSOR_SOURCE_DIR) + "/data/profiles/" + name + ".profile", p,
                                       error))
        << error;
    return p;
}

cv::Mat render(const View& v, int width = kWidth) {
    // A new renderer for each call keeps one picture from depending on the one before. The clone
    // gives the caller its own pixels, since copying a cv::Mat only shares them and the renderer
    // ends here.
    Renderer renderer;
    return renderer.render(v, width).clone();
}

// The frame below the camera's text line.
cv::Mat picture(const cv::Mat& frame) {
    // The text line changes with the camera's mode, so statistics of the scene leave it out. The
    // result is a view into the frame's pixels, not a copy.
    const int osd = simrender::layout(frame.size()).osd.height;
    return frame(cv::Rect(0, osd, frame.cols, frame.rows - osd));
}

cv::Mat grey(const cv::Mat& bgr) {
    cv::Mat g;
    cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
    return g;
}

double meanLuma(const cv::Mat& frame) { return cv::mean(grey(picture(frame)))[0]; }

// Mean distance of the chroma channels from neutral.
double chroma(const cv::Mat& frame) {
    cv::Mat ycc;
    cv::cvtColor(picture(frame), ycc, cv::COLOR_BGR2YCrCb);
    cv::Mat cr, cb;
    cv::extractChannel(ycc, cr, 1);
    cv::extractChannel(ycc, cb, 2);
    // OpenCV computes abs(m - s) as an absolute difference, so values under 128 are not clipped to
    // 0 first. Cr 120 and Cb 140 give 8 + 12 = 20, and a neutral grey gives 0.
    cv::Mat dist = cv::abs(cr - 128) + cv::abs(cb - 128);
    return cv::mean(dist)[0];
}

// Colour of the patches.
double patchChroma(const cv::Mat& frame) {
    const Layout l = simrender::layout(frame.size());
    // The union of rectangles is their bounding box, so any background between the patches counts
    // in the mean too.
    cv::Rect all = l.patches.front();
    for (const cv::Rect& r : l.patches) all |= r;
    cv::Mat ycc;
    cv::cvtColor(frame(all), ycc, cv::COLOR_BGR2YCrCb);
    cv::Mat cr, cb;
    cv::extractChannel(ycc, cr, 1);
    cv::extractChannel(ycc, cb, 2);
    cv::Mat dist = cv::abs(cr - 128) + cv::abs(cb - 128);
    return cv::mean(dist)[0];
}

// The window's lower right pane: a sunlit house under the sky, one white when clipped.
double windowDetail(const cv::Mat& frame) {
    const cv::Rect w = simrender::layout(frame.size()).window;
    // The pane starts 55% across and down the window and covers 40% of each side, which leaves a
    // 5% margin. In a window 200 wide it runs from 110 to 190. A clipped, uniform pane has a
    // spread near 0.
    const cv::Rect pane(w.x + w.width * 11 / 20, w.y + w.height * 11 / 20, w.width * 2 / 5, w.height * 2 / 5);
    cv::Scalar mean, dev;
    cv::meanStdDev(grey(frame(pane)), mean, dev);
    return dev[0];
}

double meanIn(const cv::Mat& frame, const cv::Rect& r) { return cv::mean(grey(frame(r)))[0]; }

// The middle half in each direction: a 40 by 20 rectangle at the origin becomes 20 by 10 at (10,
// 5). Keeping off the borders stops blur or sharpening at an edge from leaking into the mean.
cv::Rect inner(const cv::Rect& r) { return cv::Rect(r.x + r.width / 4, r.y + r.height / 4, r.width / 2, r.height / 2); }

// Black to white: the distance between the first and the last grey step.
double stepSpread(const cv::Mat& frame) {
    const Layout l = simrender::layout(frame.size());
    return meanIn(frame, inner(l.greySteps.back())) - meanIn(frame, inner(l.greySteps.front()));
}

// Energy of the Laplacian in the resolution star's middle ring.
double starDetail(const cv::Mat& frame) {
    const Layout l = simrender::layout(frame.size());
    // Half the side of the square, at 70% of the star's radius. Its corners lie at 0.7 times the
    // root of 2, about 0.99 of the radius, so the square just fits inside the star.
    const int r = l.starRadius * 7 / 10;
    const cv::Rect box(l.starCentre.x - r, l.starCentre.y - r, 2 * r, 2 * r);
    cv::Mat lap;
    // The Laplacian has negative values at edges, which an 8-bit result would clip, so it is kept
    // as float. The variance returned below grows as fine lines gain contrast.
    cv::Laplacian(grey(frame(box)), lap, CV_32F);
    cv::Scalar mean, dev;
    cv::meanStdDev(lap, mean, dev);
    return dev[0] * dev[0];
}

// Pearson correlation of two grey images of one size.
double correlation(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat fa, fb;
    grey(a).convertTo(fa, CV_32F);
    grey(b).convertTo(fb, CV_32F);
    cv::Mat r;
    // With a template as large as the image there is one position to compare, so the result is a
    // single value from -1 to 1. The means are subtracted and the result normalised, so a uniform
    // change of brightness or contrast does not lower it. Both images must have the same size.
    cv::matchTemplate(fa, fb, r, cv::TM_CCOEFF_NORMED);
    return r.at<float>(0, 0);
}

// Noise: the spread of a flat part of the background after its mean is taken out.
double flatNoise(const cv::Mat& frame) {
    const Layout l = simrender::layout(frame.size());
    // The strip lies in the empty band between the grey steps and the patches. With a gap of 40
    // rows it starts 16 rows down and is 10 high, which keeps it clear of both. It ends at the
    // window's left edge.
    const int gap = l.patches.front().y - l.greySteps.front().br().y;
    const cv::Rect flat(l.patches.front().x, l.greySteps.front().br().y + gap * 2 / 5,
                        l.window.x - l.patches.front().x, gap / 4);
    cv::Scalar mean, dev;
    cv::meanStdDev(grey(frame(flat)), mean, dev);
    return dev[0];
}

TEST(Render, FramesHaveTheUnitsAspectAtBothSizes) {
    Renderer renderer;
    EXPECT_EQ(cv::Size(640, 360), renderer.render(view(), 640).size());
    EXPECT_EQ(cv::Size(1280, 720), renderer.render(view(), 1280).size());
    const iasim::SensorProfile thermal = profileNamed("thermal");
    EXPECT_EQ(cv::Size(640, 480), renderer.render(view({}, kNoon, thermal), 640).size());
    // A width below the minimum is raised to it instead of being refused, and the height follows
    // from the raised width.
    EXPECT_EQ(cv::Size(simrender::kMinWidth, 90), renderer.render(view(), 1).size());
    EXPECT_EQ(CV_8UC3, renderer.render(view(), 1280).type());
}

// Each case: a change from the factory set, and what it must do to a statistic.
struct Case {
    const char* what;
    // Both maps are applied to the factory set, not one on top of the other. Whatever must stay
    // equal between the two pictures has to be written in both, as the noise cases do with 2304
    // and 2308.
    std::map<int, int32_t> base, changed;
    long long baseTime, changedTime;
    std::function<double(const cv::Mat&)> statistic;
    bool rises;
};

TEST(Render, EachSettingMovesItsStatistic) {
    // Cases about light change the time or the lamp, and the others keep the time fixed so that
    // only the setting can move the statistic. The noise cases run at dusk.
    const Case cases[] = {
        {"brightness raises the mean", {{34, 30}}, {{34, 70}}, kNoon, kNoon, meanLuma, true},
        {"gamma 2.2 over 1.0 raises the mean", {{2528, 0}}, {{2528, 4}}, kNoon, kNoon, meanLuma, true},
        {"night without infrared is darker", {}, {{160, 0}, {144, 2}}, kNoon, kMidnight, meanLuma, false},
        {"the clock's night is darker in day mode", {{144, 1}}, {{144, 1}}, kNoon, kMidnight, meanLuma, false},
        {"the infrared lamp lights the night", {{144, 2}, {160, 0}}, {{144, 2}, {160, 1}}, kMidnight, kMidnight,
         meanLuma, true},
        {"contrast spreads the grey steps", {{2353, 30}}, {{2353, 80}}, kNoon, kNoon, stepSpread, true},
        {"sharpness adds detail to the star", {{2321, 20}}, {{2321, 90}}, kNoon, kNoon, starDetail, true},
        {"saturation adds chroma", {{2337, 10}}, {{2337, 90}}, kNoon, kNoon, patchChroma, true},
        {"a sodium-lamp preset in daylight tints the grey steps", {}, {{768, 5}}, kNoon, kNoon, chroma, true},
        {"manual red gain moves the red patch", {{768, 1}, {770, 20}}, {{768, 1}, {770, 80}}, kNoon, kNoon,
         [](const cv::Mat& f) {
             // OpenCV stores blue, green, red, so this is red minus green in the middle of the
             // first patch. Unlike plain red, it does not rise when the whole picture merely gets
             // brighter.
             cv::Scalar m = cv::mean(f(inner(simrender::layout(f.size()).patches[0])));
             return m[2] - m[1];
         },
         true},
        {"gain brings noise", {{65, 0}, {2304, 0}, {2308, 0}}, {{65, 100}, {2304, 0}, {2308, 0}}, kDusk, kDusk,
         flatNoise, true},
        {"3D noise reduction takes noise away", {{65, 100}, {2304, 0}, {2308, 0}},
         {{65, 100}, {2304, 0}, {2308, 1}, {2309, 1}, {2313, 100}}, kDusk, kDusk, flatNoise, false},
        {"a long shutter brings noise", {{49, 5}, {65, 0}, {2304, 0}, {2308, 0}},
         {{49, 0}, {65, 0}, {2304, 0}, {2308, 0}}, kDusk, kDusk, flatNoise, true},
        {"manual iris opening brightens", {{16, 1}, {50, 20}, {66, 0}, {82, 100}},
         {{16, 1}, {50, 20}, {66, 0}, {82, 900}}, kNoon, kNoon, meanLuma, true},
        {"wide dynamic range lifts the dark corner", {{2368, 0}}, {{2368, 1}, {2369, 80}}, kNoon, kNoon,
         [](const cv::Mat& f) { return meanIn(f, simrender::layout(f.size()).darkCorner); }, true},
        {"wide dynamic range brings back the house in the window", {{2368, 0}}, {{2368, 1}, {2369, 80}}, kNoon,
         kNoon, windowDetail, true},
        {"backlight compensation lifts the dark corner", {{128, 0}}, {{128, 1}, {130, 100}}, kNoon, kNoon,
         [](const cv::Mat& f) { return meanIn(f, simrender::layout(f.size()).darkCorner); }, true},
        {"highlight compensation dims the window", {{112, 0}}, {{112, 1}, {113, 100}}, kNoon, kNoon,
         [](const cv::Mat& f) { return meanIn(f, simrender::layout(f.size()).window); }, false},
        {"defog raises local contrast in the dark corner", {{2400, 0}}, {{2400, 1}, {2401, 100}}, kNoon, kNoon,
         [](const cv::Mat& f) {
             // The spread inside the corner stands for local contrast. A mean would only show that
             // the corner got lighter.
             cv::Scalar mean, dev;
             cv::meanStdDev(grey(f(simrender::layout(f.size()).darkCorner)), mean, dev);
             return dev[0];
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double before = c.statistic(render(view(c.base, c.baseTime)));
        const double after = c.statistic(render(view(c.changed, c.changedTime)));
        // A change must exceed 10% and a small fixed amount: from 50, a rise has to pass 55.01 and
        // a fall has to go under 44.99. The fixed part keeps a statistic that stays at 0 from
        // passing as a rise. A falling case needs a base well above 0, as these statistics cannot
        // go below it.
        if (c.rises)
            EXPECT_GT(after, before * 1.1 + 0.01) << before << " -> " << after;
        else
            EXPECT_LT(after, before * 0.9 - 0.01) << before << " -> " << after;
    }
}

TEST(Render, SaturationZeroAndNightWithInfraredAreGrey) {
    // Shows first that the default picture has colour, so the near-zero values below come from the
    // settings and not from a colourless chart.
    EXPECT_GT(patchChroma(render(view())), 10.0);
    EXPECT_LT(chroma(render(view({{2337, 0}}))), 0.5);
    const cv::Mat night = render(view({{144, 2}, {160, 1}}, kMidnight));
    EXPECT_LT(chroma(night), 0.5);
    // Grey but not black: the lamp lights the chart, most in the middle.
    EXPECT_GT(meanLuma(night), 40);
    const Layout l = simrender::layout(night.size());
    // Compares a patch lit by the lamp with the first grey step, which must be at least 60 levels
    // darker. Index 11 needs a layout with at least twelve patches.
    EXPECT_GT(meanIn(night, inner(l.patches[11])), meanIn(night, inner(l.greySteps[0])) + 60);
}

TEST(Render, TheCameraTextNamesTheInfraredCutFilter) {
    // The same scene by day and at night mode in daylight: only the text line and the
    // colour differ; the line changes in either case.
    const cv::Mat day = render(view());
    // Only command 144 differs and the time stays at noon, so a change in the text line comes from
    // the mode and not from the clock.
    const cv::Mat night = render(view({{144, 2}}));
    const cv::Rect osd = simrender::layout(day.size()).osd;
    cv::Mat diff;
    cv::absdiff(grey(day(osd)), grey(night(osd)), diff);
    // Only pixels that differ by more than 64 levels count, which passes over slight shifts in
    // tone. More than 50 of them means that characters have changed.
    EXPECT_GT(cv::countNonZero(diff > 64), 50);
}

TEST(Render, MirrorSwapsTheHalvesAndCorridorTurnsThePicture) {
    const cv::Mat plain = render(view());
    const cv::Mat mirrored = render(view({{2384, 1}}));
    cv::Mat flipped;
    // Flip code 1 mirrors left and right. The text line is cut off before flipping, so only the
    // scene is compared.
    cv::flip(picture(plain), flipped, 1);
    EXPECT_GT(correlation(flipped, picture(mirrored)), 0.95);
    // Without this check a nearly symmetrical chart could pass the one above even if the mirror
    // setting did nothing.
    EXPECT_LT(correlation(picture(plain), picture(mirrored)), 0.5);
    const int half = plain.cols / 2;
    const cv::Mat p = picture(plain), m = picture(mirrored);
    EXPECT_NEAR(cv::mean(grey(p.colRange(0, half)))[0], cv::mean(grey(m.colRange(half, m.cols)))[0], 2.0);

    const cv::Mat flippedBoth = render(view({{2384, 3}}));
    EXPECT_EQ(plain.size(), flippedBoth.size());
    const cv::Mat corridor = render(view({{2385, 1}}));
    // A quarter turn swaps the sides: 640 by 360 becomes 360 by 640. Value 3 of command 2384 above
    // must leave the size as it was.
    EXPECT_EQ(cv::Size(plain.rows, plain.cols), corridor.size());
}

TEST(Render, ZoomCropsByTheRatioOfTheLens) {
    const iasim::SensorProfile zoomLens = profileNamed("motor-zoom");
    const cv::Mat wide = render(view({{1568, 16384}}, kNoon, zoomLens));
    for (int32_t position : {24576, 27264}) {  // 2x, 3x
        SCOPED_TRACE(position);
        const double ratio = simrender::zoomRatio(position);
        const cv::Mat zoomed = render(view({{1568, position}}, kNoon, zoomLens));
        // The expected picture is the centre of the wide one, enlarged. In a 640 by 360 frame, 2x
        // takes 320 by 180 from (160, 90), and 3x takes 213 by 120 from (213, 120), with fractions
        // cut off.
        const cv::Size crop(static_cast<int>(wide.cols / ratio), static_cast<int>(wide.rows / ratio));
        cv::Mat enlarged;
        cv::resize(wide(cv::Rect((wide.cols - crop.width) / 2, (wide.rows - crop.height) / 2, crop.width, crop.height)),
                   enlarged, wide.size(), 0, 0, cv::INTER_LINEAR);
        // The limit is well below 1 because enlarging a crop cannot restore the fine detail that a
        // picture rendered at that zoom can show. The check after it makes sure that the zoom
        // changed the picture at all.
        EXPECT_GT(correlation(picture(enlarged), picture(zoomed)), 0.75);
        EXPECT_LT(correlation(picture(wide), picture(zoomed)), 0.5);
    }
    // The lens's curve is the one the library reports ratios by.
    EXPECT_DOUBLE_EQ(1.0, simrender::zoomRatio(0));
    // Fixed points of the curve, checked apart from any picture. The crop test above takes its
    // ratio from the same function, so a wrong curve could agree with itself there.
    EXPECT_DOUBLE_EQ(1.5, simrender::zoomRatio(20480));
    EXPECT_DOUBLE_EQ(2.0, simrender::zoomRatio(24576));
    EXPECT_DOUBLE_EQ(16.0, simrender::zoomRatio(31424));
}

TEST(Render, FocusAwayFromTheSharpPositionBlursOnlyAMotorisedLens) {
    const iasim::SensorProfile zoomLens = profileNamed("motor-zoom");
    // 5000 is taken as the sharp position. 3000 is 2000 steps away and 9000 is 4000 away on the
    // other side, so the second must lose more detail than the first.
    const double sharp = starDetail(render(view({{1552, 5000}}, kNoon, zoomLens)));
    const double near = starDetail(render(view({{1552, 3000}}, kNoon, zoomLens)));
    const double far = starDetail(render(view({{1552, 9000}}, kNoon, zoomLens)));
    EXPECT_LT(near, sharp * 0.7);
    EXPECT_LT(far, near);
    // A fixed lens: whatever focus or zoom position the pipeline holds, the same picture.
    const cv::Mat plain = render(view());
    // The default profile gets positions that would matter on a motorised lens; 31424 alone is 16x
    // there. The values reach the renderer but must not move the picture.
    const cv::Mat moved = render(view({{1552, 20000}, {1568, 31424}}));
    EXPECT_NEAR(starDetail(plain), starDetail(moved), starDetail(plain) * 0.05);
    EXPECT_GT(correlation(picture(plain), picture(moved)), 0.99);
}

TEST(Render, SettingsTheUnitLacksLeaveThePictureAlone) {
    // Commands the pipeline never got: the chart as the sensor shows it by itself. A
    // frame with every setting at its neutral value looks the same.
    View bare;
    // Built by hand because view() would fill in the factory values, and here the map of commands
    // has to stay empty.
    bare.channel.profile = iasim::defaultProfile();
    View neutral = bare;
    // Copying bare keeps the profile and the time equal, so only the values can make a difference.
    // 9999 is used by no other test here and must be ignored by the renderer.
    neutral.channel.values = {{34, 50}, {2353, 50}, {2337, 50}, {2321, 50}, {2384, 0}, {2385, 0},
                              {2368, 0}, {128, 0},  {112, 0},   {2400, 0},  {9999, 7}};
    EXPECT_GT(correlation(picture(render(bare)), picture(render(neutral))), 0.99);
    EXPECT_NEAR(meanLuma(render(bare)), meanLuma(render(neutral)), 1.0);
}

TEST(Render, ThermalShowsHeatThroughItsPalette) {
    const iasim::SensorProfile thermal = profileNamed("thermal");
    const cv::Mat whiteHot = render(view({{8201, 0}}, kNoon, thermal));
    const cv::Mat blackHot = render(view({{8201, 1}}, kNoon, thermal));
    const cv::Mat iron = render(view({{8201, 2}}, kNoon, thermal));
    EXPECT_LT(chroma(whiteHot), 0.5);
    EXPECT_GT(chroma(iron), 5.0);
    // Reversing the palette turns bright into dark, so the two pictures should be near-perfect
    // opposites, close to -1. A value near 0 would mean unrelated pictures.
    EXPECT_LT(correlation(picture(whiteHot), picture(blackHot)), -0.9);
    // No light, no clock: midnight is as bright as noon.
    EXPECT_NEAR(meanLuma(whiteHot), meanLuma(render(view({{8201, 0}}, kMidnight, thermal))), 1.0);
}

TEST(Render, JpegIsTheFrameAtItsSize) {
    Renderer renderer;
    for (int width : {640, 1280}) {
        const std::string jpeg = renderer.jpeg(view(), width);
        tjhandle decoder = tjInitDecompress();
        int w = 0, h = 0, subsampling = 0, colourspace = 0;
        // These checks stop the test on failure because the decoding buffer below is sized from
        // the w and h read here.
        ASSERT_EQ(0, tjDecompressHeader3(decoder, reinterpret_cast<const unsigned char*>(jpeg.data()),
                                         jpeg.size(), &w, &h, &subsampling, &colourspace));
        EXPECT_EQ(width, w);
        EXPECT_EQ(width * 9 / 16, h);
        cv::Mat decoded(h, w, CV_8UC3);
        // A pitch of 0 means tightly packed rows, which matches a newly allocated cv::Mat.
        // TJPF_BGR gives OpenCV's channel order; with RGB, red and blue would be swapped in the
        // comparison.
        ASSERT_EQ(0, tjDecompress2(decoder, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(),
                                   decoded.data, w, 0, h, TJPF_BGR, 0));
        tjDestroy(decoder);
        // JPEG loses detail, so the decoded picture is compared by correlation instead of pixel by
        // pixel.
        EXPECT_GT(correlation(renderer.render(view(), width), decoded), 0.98);
    }
}

TEST(Render, CaptureReadsWhatThePipelineHolds) {
    // The simulated pipeline is shared by the whole process. Resetting it before and after keeps
    // values of other tests out of this one and this test's values out of the others.
    iasim::reset();
    iasim::setValue(0, 34, 80);
    iasim::setDayNightState(0, 1);
    const View v = simrender::capture(0, kNoon);
    // at() throws when command 34 is absent, so a value that was not captured fails the test
    // instead of reading as 0.
    EXPECT_EQ(80, v.channel.values.at(34));
    EXPECT_EQ(1, v.channel.profile.dayNightState);
    EXPECT_EQ(kNoon, v.secondsOfDay);
    iasim::reset();
}

}  // namespace
