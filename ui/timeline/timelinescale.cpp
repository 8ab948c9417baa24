/*
 * Maps between microseconds and pixels for a timeline::View (start, span, width), keeps views
 * inside Limits taken from the list's whole extent, and builds the ruler. ZoomAt, PanBy and
 * StartAt each change one aspect of a view and finish with Clamp, so each view they return
 * respects the limits. MajorStep picks the labelled spacing from a fixed table and MinorStep
 * divides it. Ticks and Label use floor division, so instants before zero fall on the same grid as
 * later ones.
 */
#include "timelinescale.h"

#include "cuetext.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace timelinescale {

namespace {

constexpr std::int64_t Second = 100 * UsPerHundredth;
constexpr std::int64_t Minute = 60 * Second;
constexpr std::int64_t Hour = 60 * Minute;

// Ascending, so the first step wide enough is the smallest. Each entry is a multiple of 5, so
// MinorStep splits it into fifths.
constexpr std::array<std::int64_t, 24> Steps{
    UsPerHundredth,
    2 * UsPerHundredth,
    5 * UsPerHundredth,
    10 * UsPerHundredth,
    20 * UsPerHundredth,
    50 * UsPerHundredth,
    Second,
    2 * Second,
    5 * Second,
    10 * Second,
    15 * Second,
    30 * Second,
    Minute,
    2 * Minute,
    5 * Minute,
    10 * Minute,
    15 * Minute,
    30 * Minute,
    Hour,
    2 * Hour,
    3 * Hour,
    6 * Hour,
    12 * Hour,
    24 * Hour,
};

// C++ division truncates toward zero, while this rounds toward minus infinity: FloorDiv(-7, 5) is
// -2 where -7 / 5 is -1.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if (a % b != 0 && a < 0)
        --q;
    return q;
}

} // namespace

double XOf(const timeline::View& view, std::int64_t us) {
    // Linear: startUs lies at x 0 and startUs + spanUs at x width.
    return double(us - view.startUs) * view.width / double(view.spanUs);
}

std::int64_t UsAt(const timeline::View& view, double x) {
    // llround takes the instant to the nearest microsecond.
    return view.startUs + std::int64_t(std::llround(x * double(view.spanUs) / view.width));
}

Limits LimitsFor(const timeline::View& whole) {
    Limits limits;
    limits.firstUs = whole.startUs;
    limits.lastUs = whole.startUs + whole.spanUs;
    // The narrowest span is MinUsPerPixel per pixel: 1000 pixels give 100,000 µs.
    limits.minSpanUs = std::max<std::int64_t>(1, std::int64_t(whole.width) * MinUsPerPixel);
    // minSpanUs is included so that the maximum is never below the minimum, which std::clamp
    // requires.
    limits.maxSpanUs = std::max({4 * whole.spanUs, 10 * Second, limits.minSpanUs});
    return limits;
}

timeline::View Clamp(timeline::View view, const Limits& limits) {
    view.width = std::max(1, view.width);
    view.spanUs = std::clamp(view.spanUs, limits.minSpanUs, limits.maxSpanUs);
    // Half a span, so that at least half of the view overlaps the extent.
    const std::int64_t half = view.spanUs / 2;
    // The start may lie from half a span before firstUs to half a span before lastUs. std::max
    // keeps the upper bound at or above the lower one when the extent is shorter than half a span.
    view.startUs =
        std::clamp(view.startUs, limits.firstUs - half, std::max(limits.firstUs, limits.lastUs - half));
    return view;
}

timeline::View ZoomAt(const timeline::View& view, double x, double factor, const Limits& limits) {
    // Zero, negative and NaN factors leave the view unchanged; the negated test also catches NaN.
    if (!(factor > 0))
        return view;
    // The instant under x stays there: the new start is anchor - x * newSpan / width. Example:
    // span 1,000,000 over 1000 px, x 250, factor 2 gives span 500,000 and start anchor - 125,000.
    const std::int64_t anchor = UsAt(view, x);
    timeline::View zoomed = view;
    zoomed.spanUs = std::clamp(std::int64_t(std::llround(double(view.spanUs) / factor)), limits.minSpanUs,
                               limits.maxSpanUs);
    zoomed.startUs = anchor - std::int64_t(std::llround(x * double(zoomed.spanUs) / view.width));
    return Clamp(zoomed, limits);
}

timeline::View PanBy(const timeline::View& view, double pixels, const Limits& limits) {
    timeline::View moved = view;
    // Pixels convert at the current scale: 100 px on 1,000,000 µs over 1000 px moves the start by
    // 100,000 µs.
    moved.startUs += std::int64_t(std::llround(pixels * double(view.spanUs) / view.width));
    return Clamp(moved, limits);
}

timeline::View StartAt(const timeline::View& view, std::int64_t startUs, const Limits& limits) {
    timeline::View moved = view;
    moved.startUs = startUs;
    return Clamp(moved, limits);
}

std::int64_t MajorStep(const timeline::View& view, int minPixels) {
    for (const std::int64_t step : Steps) {
        // The number of pixels one step covers at this zoom.
        if (double(step) * view.width / double(view.spanUs) >= minPixels)
            return step;
    }
    // Beyond a day a tick: whole days, as many as it takes.
    const double perPixel = double(view.spanUs) / view.width;
    // Enough whole days to span minPixels.
    const auto days = std::int64_t(std::ceil(perPixel * minPixels / double(24 * Hour)));
    // At least one day.
    return std::max<std::int64_t>(1, days) * 24 * Hour;
}

std::int64_t MinorStep(std::int64_t majorStep) {
    for (const std::int64_t parts : {5, 3, 2}) {
        // Fifths first, then thirds, then halves; a step none of them divides is not split.
        if (majorStep % parts == 0)
            return majorStep / parts;
    }
    return majorStep;
}

std::vector<Tick> Ticks(const timeline::View& view, std::int64_t majorStep) {
    std::vector<Tick> ticks;
    const std::int64_t minor = MinorStep(majorStep);
    const std::int64_t end = view.startUs + view.spanUs;
    // k starts at the first multiple of minor at or after startUs. Example: start -15, minor 10:
    // FloorDiv gives -2, the remainder is non-zero, so k is -1 and the first tick is at -10.
    for (std::int64_t k = FloorDiv(view.startUs, minor) + (view.startUs % minor == 0 ? 0 : 1);; ++k) {
        const std::int64_t us = k * minor;
        // A tick exactly at the right edge is still included.
        if (us > end)
            break;
        // A tick is major where it is a whole multiple of majorStep, on either side of zero.
        ticks.push_back({us, us % majorStep == 0});
    }
    return ticks;
}

QString Label(std::int64_t us, std::int64_t majorStep) {
    // Floored to hundredths, so an instant just short of a boundary keeps the earlier label. The
    // value is clamped to the int32 range before the cast.
    const auto hundredths =
        std::int32_t(std::clamp<std::int64_t>(FloorDiv(us, UsPerHundredth), INT32_MIN, INT32_MAX));
    QString text = QString::fromStdString(cuetext::FormatTime(hundredths));
    // From a second upward the last three characters, the hundredths, are dropped.
    if (majorStep >= Second)
        text.chop(3);
    return text;
}

} // namespace timelinescale
