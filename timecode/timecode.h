#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// Timecode as show systems count it: hours, minutes, seconds and frames at one of four rates.
namespace timecode {

// The four rates MIDI timecode, Art-Net and LTC carry; the order is their code in MTC and Art-Net.
enum class FrameRate : std::uint8_t {
    Fps24 = 0,
    Fps25 = 1,
    Fps2997Drop = 2, // 30 frame labels a second, two labels skipped each minute but every tenth
    Fps30 = 3,
};

// 24, 25, 30 or 30: the frames counted in one second of labels.
[[nodiscard]] int NominalFps(FrameRate rate);
[[nodiscard]] bool IsDropFrame(FrameRate rate);
// "24", "25", "29.97 DF", "30".
[[nodiscard]] QString RateText(FrameRate rate);
// From a frames-per-second figure as a user writes it: 24, 25, 29.97 (drop frame) or 30.
[[nodiscard]] std::optional<FrameRate> RateFromText(const QString& text);
// The rate with code 0-3 (MTC, Art-Net).
[[nodiscard]] std::optional<FrameRate> RateFromCode(int code);

// The length of one frame in real time, in microseconds (not rounded: 29.97 gives 33366.67).
[[nodiscard]] double FrameMicroseconds(FrameRate rate);
// The frames in one day of labels, 00:00:00:00 to 23:59:59:last.
[[nodiscard]] std::int64_t FramesPerDay(FrameRate rate);

// One frame's label.
struct Timecode {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int frames = 0;
    friend bool operator==(const Timecode&, const Timecode&) = default;
};

// Whether the label exists at rate: fields in range, and in drop-frame counting not one of the two
// labels skipped at the start of each minute that is not a tenth.
[[nodiscard]] bool IsValid(const Timecode& tc, FrameRate rate);
// Frames since 00:00:00:00 of a valid label.
[[nodiscard]] std::int64_t ToFrameCount(const Timecode& tc, FrameRate rate);
// The label of a frame count, taken modulo one day (so 24:00:00:00 and -1 wrap to midnight).
[[nodiscard]] Timecode FromFrameCount(std::int64_t frames, FrameRate rate);

// The real time of a frame's start since 00:00:00:00: its first whole microsecond (rounded up, so
// that MicrosecondsToFrame gives the frame back).
[[nodiscard]] std::int64_t FrameToMicroseconds(std::int64_t frames, FrameRate rate);
// The frame running at a real time since 00:00:00:00 (rounded down; negative times give negative frames).
[[nodiscard]] std::int64_t MicrosecondsToFrame(std::int64_t us, FrameRate rate);
// The length of a day of labels in real time: a frame count past the last label wraps to midnight here.
[[nodiscard]] std::int64_t DayMicroseconds(FrameRate rate);
// The start of a label's frame in real time since midnight.
[[nodiscard]] inline std::int64_t ToMicroseconds(const Timecode& tc, FrameRate rate) {
    return FrameToMicroseconds(ToFrameCount(tc, rate), rate);
}

// "HH:MM:SS:FF", two digits each.
[[nodiscard]] QString ToText(const Timecode& tc);
// Reads "HH:MM:SS:FF" (';' or '.' before the frames as drop-frame tools write it is accepted too).
// Null with a German error naming the text and the reason when it is no label at rate.
[[nodiscard]] std::optional<Timecode> FromText(const QString& text, FrameRate rate, QString& error);

} // namespace timecode
