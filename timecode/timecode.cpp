/*
 * Converts between timecode labels, frame counts and real microseconds at four rates. Frame
 * lengths are kept as exact fractions of a microsecond, so 29.97 accumulates no rounding drift,
 * and drop-frame counting removes or restores the skipped labels arithmetically. It also formats
 * labels as HH:MM:SS:FF and parses them back, checking that each label exists at the given rate.
 */
#include "timecode.h"

#include <QStringList>

namespace timecode {

namespace {

// A frame lasts num/den microseconds: 1000000/fps, or 1001000/30 at 29.97.
struct FrameLength {
    std::int64_t num;
    std::int64_t den;
};

// At 29.97 one frame is 1001000/30 = 33366.67 µs; at 25 it is 1000000/25 = 40000 µs.
FrameLength LengthOf(FrameRate rate) {
    if (rate == FrameRate::Fps2997Drop)
        return {1001000, 30};
    return {1000000, NominalFps(rate)};
}

// Division rounded toward negative infinity: -7/2 gives q = -3 with a nonzero remainder and
// opposite signs, so the result is -4.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Drop-frame counting: labels 00 and 01 are skipped at the start of every minute except each tenth,
// 18 labels in ten minutes: 17982 frames per ten minutes, 1798 in each minute after the first.
constexpr std::int64_t kDropFramesPer10Min = 17982;
// 1800 labels a minute less the two skipped ones.
constexpr std::int64_t kDropFramesPerMin = 1798;

} // namespace

// Values outside the enum fall back to 30.
int NominalFps(FrameRate rate) {
    switch (rate) {
    case FrameRate::Fps24:
        return 24;
    case FrameRate::Fps25:
        return 25;
    case FrameRate::Fps2997Drop:
    case FrameRate::Fps30:
        return 30;
    }
    return 30;
}

bool IsDropFrame(FrameRate rate) {
    return rate == FrameRate::Fps2997Drop;
}

QString RateText(FrameRate rate) {
    switch (rate) {
    case FrameRate::Fps24:
        return QStringLiteral("24");
    case FrameRate::Fps25:
        return QStringLiteral("25");
    case FrameRate::Fps2997Drop:
        return QStringLiteral("29.97 DF");
    case FrameRate::Fps30:
        return QStringLiteral("30");
    }
    return {};
}

// Case-insensitive after trimming; a decimal comma and "30df" are also read as 29.97 drop frame.
std::optional<FrameRate> RateFromText(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t == u"24")
        return FrameRate::Fps24;
    if (t == u"25")
        return FrameRate::Fps25;
    if (t == u"29.97" || t == u"29,97" || t == u"29.97df" || t == u"29.97 df" || t == u"30df")
        return FrameRate::Fps2997Drop;
    if (t == u"30")
        return FrameRate::Fps30;
    return std::nullopt;
}

// Codes 0 to 3 map straight to the enum's order.
std::optional<FrameRate> RateFromCode(int code) {
    if (code < 0 || code > 3)
        return std::nullopt;
    return static_cast<FrameRate>(code);
}

double FrameMicroseconds(FrameRate rate) {
    const FrameLength l = LengthOf(rate);
    return double(l.num) / double(l.den);
}

// Drop frame gives 24 × 6 × 17982 = 2589408 frames; 25 fps gives 24 × 3600 × 25 = 2160000.
std::int64_t FramesPerDay(FrameRate rate) {
    if (rate == FrameRate::Fps2997Drop)
        return std::int64_t(24) * 6 * kDropFramesPer10Min;
    return std::int64_t(24) * 3600 * NominalFps(rate);
}

bool IsValid(const Timecode& tc, FrameRate rate) {
    if (tc.hours < 0 || tc.hours > 23 || tc.minutes < 0 || tc.minutes > 59 || tc.seconds < 0 ||
        tc.seconds > 59 || tc.frames < 0 || tc.frames >= NominalFps(rate))
        return false;
    // At drop frame, 00:01:00:00 and 00:01:00:01 are rejected, while 00:10:00:00 is kept.
    if (IsDropFrame(rate) && tc.seconds == 0 && tc.frames < 2 && tc.minutes % 10 != 0)
        return false;
    return true;
}

std::int64_t ToFrameCount(const Timecode& tc, FrameRate rate) {
    const std::int64_t fps = NominalFps(rate);
    const std::int64_t labels =
        ((std::int64_t(tc.hours) * 60 + tc.minutes) * 60 + tc.seconds) * fps + tc.frames;
    if (!IsDropFrame(rate))
        return labels;
    const std::int64_t minutes = std::int64_t(tc.hours) * 60 + tc.minutes;
    // Two labels are removed for each minute that is not a tenth: 00:01:00:02 gives 1802 labels
    // minus 2, i.e. frame 1800.
    return labels - 2 * (minutes - minutes / 10);
}

Timecode FromFrameCount(std::int64_t frames, FrameRate rate) {
    // Wraps into one day; a negative count gets a day added, so -1 becomes the last frame of the
    // day.
    std::int64_t n = frames % FramesPerDay(rate);
    if (n < 0)
        n += FramesPerDay(rate);
    if (IsDropFrame(rate)) {
        const std::int64_t tens = n / kDropFramesPer10Min;
        const std::int64_t rest = n % kDropFramesPer10Min;
        // Restores the skipped labels: 18 per whole ten minutes, plus 2 per minute boundary
        // crossed inside the block. n = 1800 becomes 1802, which is 00:01:00:02; n = 1799 stays
        // 00:00:59:29.
        n += 18 * tens + (rest > 1 ? 2 * ((rest - 2) / kDropFramesPerMin) : 0);
    }
    const std::int64_t fps = NominalFps(rate);
    Timecode tc;
    tc.frames = int(n % fps);
    n /= fps;
    tc.seconds = int(n % 60);
    n /= 60;
    tc.minutes = int(n % 60);
    tc.hours = int(n / 60);
    return tc;
}

std::int64_t FrameToMicroseconds(std::int64_t frames, FrameRate rate) {
    const FrameLength l = LengthOf(rate);
    // Rounds up by negating, flooring and negating back: frame 1 at 29.97 is 33366.67 µs, which
    // gives 33367.
    return -FloorDiv(-frames * l.num, l.den);
}

std::int64_t MicrosecondsToFrame(std::int64_t us, FrameRate rate) {
    const FrameLength l = LengthOf(rate);
    // Rounds down: 33366 µs is still frame 0 at 29.97, and 33367 µs gives frame 1, so
    // FrameToMicroseconds round-trips.
    return FloorDiv(us * l.den, l.num);
}

std::int64_t DayMicroseconds(FrameRate rate) {
    // At 25 fps this is exactly 86400000000 µs; a 29.97 drop-frame day is 86399913600 µs, 86.4 ms
    // short of a calendar day.
    return FrameToMicroseconds(FramesPerDay(rate), rate);
}

QString ToText(const Timecode& tc) {
    return QStringLiteral("%1:%2:%3:%4")
        .arg(tc.hours, 2, 10, QLatin1Char('0'))
        .arg(tc.minutes, 2, 10, QLatin1Char('0'))
        .arg(tc.seconds, 2, 10, QLatin1Char('0'))
        .arg(tc.frames, 2, 10, QLatin1Char('0'));
}

std::optional<Timecode> FromText(const QString& text, FrameRate rate, QString& error) {
    QString t = text.trimmed();
    // Drop-frame tools mark the frames with ';' or '.'.
    if (t.size() == 11 && (t[8] == u';' || t[8] == u'.'))
        t[8] = u':';
    const QStringList parts = t.split(u':');
    bool ok = parts.size() == 4;
    int fields[4] = {};
    for (int i = 0; ok && i < 4; ++i) {
        // Each field must be exactly two digits; signs, spaces and single digits are rejected.
        ok = parts[i].size() == 2 && parts[i][0].isDigit() && parts[i][1].isDigit();
        fields[i] = ok ? parts[i].toInt() : 0;
    }
    if (!ok) {
        error = QStringLiteral("Zeitcode \"%1\" ist nicht von der Form HH:MM:SS:FF").arg(text);
        return std::nullopt;
    }
    const Timecode tc{fields[0], fields[1], fields[2], fields[3]};
    // Catches fields out of range and labels that drop frame skips.
    if (!IsValid(tc, rate)) {
        error = QStringLiteral("Zeitcode \"%1\" gibt es bei %2 Bildern pro Sekunde nicht")
                    .arg(text, RateText(rate));
        return std::nullopt;
    }
    return tc;
}

} // namespace timecode
