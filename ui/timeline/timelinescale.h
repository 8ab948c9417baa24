#pragma once

#include "timeline.h"

#include <QString>

#include <cstdint>
#include <vector>

// The strip's time axis: where an instant lies in pixels, zoom and pan within limits, and the
// ruler's ticks and labels. Instants are microseconds from 00:00:00.00, as in timeline::View.
namespace timelinescale {

inline constexpr std::int64_t UsPerHundredth = 10000;
// The closest zoom: 100 µs a pixel, a hundredth of a second 100 pixels wide.
inline constexpr std::int64_t MinUsPerPixel = 100;

// The x of an instant, in pixels from the view's left edge (fractional, may lie outside).
[[nodiscard]] double XOf(const timeline::View& view, std::int64_t us);
// The instant at x.
[[nodiscard]] std::int64_t UsAt(const timeline::View& view, double x);

// How far a view may zoom and pan over a list whose whole extent is `whole` (Summary::Whole): from
// MinUsPerPixel a pixel out to four times the whole extent (at least ten seconds), and never so far
// that less than half the view shows the extent.
struct Limits {
    std::int64_t minSpanUs = 0;
    std::int64_t maxSpanUs = 0;
    std::int64_t firstUs = 0; // the extent's start
    std::int64_t lastUs = 0;  // its end
};
[[nodiscard]] Limits LimitsFor(const timeline::View& whole);
[[nodiscard]] timeline::View Clamp(timeline::View view, const Limits& limits);
// Zooms by factor (above 1 closer, below 1 farther), keeping the instant at x where it is.
[[nodiscard]] timeline::View ZoomAt(const timeline::View& view, double x, double factor,
                                    const Limits& limits);
// Moves the view by pixels (positive: later instants come into view).
[[nodiscard]] timeline::View PanBy(const timeline::View& view, double pixels, const Limits& limits);
// A view of the same span that starts at startUs.
[[nodiscard]] timeline::View StartAt(const timeline::View& view, std::int64_t startUs, const Limits& limits);

// The ruler's step between labelled ticks: the smallest of 1, 2, 5, 10, 20, 50 hundredths, 1, 2, 5,
// 10, 15, 30 s, 1, 2, 5, 10, 15, 30 min and 1, 2, 3, 6, 12, 24 h that keeps labelled ticks at least
// minPixels apart (24 h beyond).
[[nodiscard]] std::int64_t MajorStep(const timeline::View& view, int minPixels);
// The step of the unlabelled ticks between two labelled ones.
[[nodiscard]] std::int64_t MinorStep(std::int64_t majorStep);

struct Tick {
    std::int64_t us = 0;
    bool major = false;
};
// Every tick inside the view, at whole multiples of the minor step from 00:00:00.00.
[[nodiscard]] std::vector<Tick> Ticks(const timeline::View& view, std::int64_t majorStep);
// A tick's label: hh:mm:ss (at least two hour digits, no wrap at 24 hours), with the hundredths when
// the step is below a second.
[[nodiscard]] QString Label(std::int64_t us, std::int64_t majorStep);

} // namespace timelinescale
