#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// What the remote's commands drive: a loaded show that starts, stops, pauses, resumes and goes to a
// time, and a consistent copy of its state. The service puts the show run behind it; the protocol
// tests put a fake behind it. Everything runs in the thread of the event loop.
namespace remote {

enum class State { Stopped, Playing, Paused, Chasing };

// "stopped", "playing", "paused", "chasing": the names on every interface.
[[nodiscard]] QString StateName(State state);

// The figures of one output of the show.
struct OutputStatus {
    QString output;         // the device, as the show names it
    std::int64_t sent = 0;  // cues sent since the start
    double lateMsP99 = 0.0; // 99th percentile of the lateness, in milliseconds
    QString error;          // German, empty while it works
};

struct NextCue {
    std::int32_t time = 0; // hundredths
    QByteArray bytes;
};

struct Status {
    State state = State::Stopped;
    std::int64_t positionCs = 0;
    QString show; // the show's file name, without its folder
    QStringList lists;
    std::vector<OutputStatus> outputs;
    std::optional<NextCue> next;
    QString error; // the last error, German; empty when none
    // The chase of a timecode when the player follows one (source, state, state text, the last
    // timecode heard, frame rate; the state null while not armed); empty when it does not.
    QJsonObject chase;
    // Where an unplanned end (a crash, a power cut) interrupted the show, as it came back.
    std::optional<std::int64_t> interruptedCs;
};

// The status object of HTTP, the WebSocket and the web remote.
[[nodiscard]] QJsonObject ToJson(const Status& status);

// What a command came to.
enum class Outcome {
    Ok,
    NotApplicable, // not in this state (stop while stopped): HTTP 409
    BadRequest,    // the request itself is wrong: HTTP 400
};

struct Result {
    Outcome outcome = Outcome::Ok;
    QString error; // German, empty when Ok
    static Result Ok() { return {}; }
    static Result NotApplicable(QString why) { return {Outcome::NotApplicable, std::move(why)}; }
    static Result Bad(QString why) { return {Outcome::BadRequest, std::move(why)}; }
};

struct StartRange {
    std::optional<std::int32_t> from; // nothing: the current position
    std::optional<std::int32_t> to;   // nothing: to the end
    int loops = 1;                    // 0: until stopped
};

class Target {
public:
    virtual ~Target() = default;
    virtual Result Start(const StartRange& range) = 0;
    virtual Result Stop() = 0;
    virtual Result Pause() = 0;
    virtual Result Resume() = 0;
    virtual Result GoTo(std::int32_t time) = 0;
    // path: a show file already checked to lie in the show folder; the target refuses a show whose
    // entries leave `folder`.
    virtual Result Load(const QString& path, const QString& folder) = 0;
    [[nodiscard]] virtual Status Snapshot() const = 0;
    // Called after every change of the state and at least ten times a second while playing.
    virtual void SetChanged(std::function<void()> changed) = 0;
};

} // namespace remote
