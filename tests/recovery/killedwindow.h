#pragma once

// The edits the window under test makes (windowtodie) and the test replays on its own list: both
// sides follow these rules, so that the test knows the list after every edit.

#include "v24obj.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace killedwindow {

inline constexpr int EditEveryMs = 20;

enum class StepKind { Insert, Retime, Delete };
struct Step {
    StepKind kind = StepKind::Retime;
    int line = 0;
    std::int32_t time = 0;
};

// Times no cue of the documents under test has: a cue that bears one was made or changed by edit k.
inline constexpr std::int32_t EditTimeBase = 10'000'000;
inline std::int32_t EditTime(int k) {
    return EditTimeBase + k;
}
// The line edit k works on, spread over the list.
inline int Line(int k, int count) {
    return static_cast<int>((std::int64_t{k} * 7919) % count);
}

inline TV24Cue InsertedCue(int k) {
    TV24Cue cue;
    cue.Time = EditTime(k);
    const QByteArray bytes = "E" + QByteArray::number(k);
    cue.SetBytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<int>(bytes.size()));
    cue.Length = static_cast<std::uint8_t>(bytes.size());
    return cue;
}

// Hands edit k of a list of count cues to apply.
template <class F> void Apply(int k, const F& apply, int count) {
    Step step;
    step.line = Line(k, count);
    step.time = EditTime(k);
    step.kind = k % 3 == 0 ? StepKind::Insert : k % 3 == 1 ? StepKind::Retime : StepKind::Delete;
    apply(step);
}

// Edit k on the test's own list.
inline void Replay(int k, TV24List& list) {
    Apply(
        k,
        [&](Step step) {
            switch (step.kind) {
            case StepKind::Insert:
                list.Insert(step.line, InsertedCue(k));
                break;
            case StepKind::Retime:
                list.GetCue(step.line).Time = step.time;
                break;
            case StepKind::Delete:
                list.Delete(step.line);
                break;
            }
        },
        list.Count());
}

} // namespace killedwindow
