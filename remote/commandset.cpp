/*
 * Dispatches remote commands by name onto the Target. Each command checks its arguments in a fixed
 * order: unknown fields first, then time values, then the target's state, and only then does it
 * call the target. A successful command other than status writes the state file through Save. Save
 * also runs a one-second heartbeat while the show plays or chases, so the file holds a recent
 * position. Recover reads that file at start to detect an unplanned end and can resume; Close
 * marks a planned end by writing Stopped.
 */
#include "commandset.h"

#include "cuetext.h"
#include "log.h"
#include "showname.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>

#include <utility>

namespace remote {

namespace {

// The value is clamped into 0..INT32_MAX before formatting, so a negative count such as -5 shows
// as zero and a huge one cannot wrap.
QString TimeText(std::int64_t cs) {
    return QString::fromStdString(
        cuetext::FormatTime(std::int32_t(std::clamp<std::int64_t>(cs, 0, INT32_MAX))));
}

// Fields a command does not know are an error: a typo ("form" for "from") must not start the show
// at the wrong place.
Result OnlyFields(const QString& command, const QJsonObject& args, const QSet<QString>& known) {
    // An empty known set rejects every field. The key is cut to 40 characters in the message, so a
    // long junk key cannot bloat the answer or the log.
    for (auto it = args.begin(); it != args.end(); ++it)
        if (!known.contains(it.key()))
            return Result::Bad(
                QStringLiteral("„%1“ kennt das Feld „%2“ nicht.").arg(command, it.key().left(40)));
    return Result::Ok();
}

} // namespace

// The target's change callback captures this object, and the heartbeat calls Save every 1000 ms
// once Save starts it.
CommandSet::CommandSet(Target& target, QString showFolder, StateFile* state, QObject* parent)
    : QObject(parent)
    , m_target(target)
    , m_folder(std::move(showFolder))
    , m_state(state) {
    m_target.SetChanged([this] { TargetChanged(); });
    m_heartbeat.setInterval(1000);
    connect(&m_heartbeat, &QTimer::timeout, this, &CommandSet::Save);
}

// A missing or null value is an error only when required; otherwise time is left untouched, and
// the caller sees an empty optional. The value must be a string; parse errors come back prefixed
// with the key.
Result CommandSet::ReadTimeArg(const QJsonObject& args, const QString& key, bool required,
                               std::optional<std::int32_t>& time) {
    const QJsonValue value = args.value(key);
    if (value.isUndefined() || value.isNull()) {
        if (required)
            return Result::Bad(QStringLiteral("Die Zeit „%1“ fehlt (etwa \"0:01:30.50\").").arg(key));
        return Result::Ok();
    }
    if (!value.isString())
        return Result::Bad(
            QStringLiteral("„%1“ muss eine Zeit als Text sein (etwa \"0:01:30.50\").").arg(key));
    const cuetext::TimeRead read = cuetext::ReadTime(value.toString().toStdString());
    if (!read.Ok())
        return Result::Bad(QStringLiteral("„%1“: %2").arg(key, QString::fromStdString(read.error)));
    time = read.time;
    return Result::Ok();
}

Reply CommandSet::Run(const QString& name, const QJsonObject& args) {
    // The state is read once, so every check in this call sees the same state even if the target
    // changes while a command runs.
    const State state = m_target.Snapshot().state;
    Result result;
    // Used by commands that take no arguments, so any field at all is refused.
    auto noFields = [&] { return OnlyFields(name, args, {}); };
    if (name == QLatin1String("status")) {
        result = noFields();
    } else if (name == QLatin1String("start")) {
        result = Start(args);
    } else if (name == QLatin1String("stop")) {
        result = noFields();
        // Stopping a show that already stands is reported as not applicable instead of calling the
        // target.
        if (result.outcome == Outcome::Ok)
            result = state == State::Stopped
                         ? Result::NotApplicable(QStringLiteral("Die Show steht bereits."))
                         : m_target.Stop();
    } else if (name == QLatin1String("pause")) {
        result = noFields();
        // The empty branch keeps the field error. Pausing while chasing timecode and pausing a
        // show that is not playing are each refused with their own text.
        if (result.outcome != Outcome::Ok)
            ;
        else if (state == State::Chasing)
            result = Result::NotApplicable(
                QStringLiteral("Pause geht nicht, während die Show dem Timecode folgt."));
        else if (state != State::Playing)
            result = Result::NotApplicable(QStringLiteral("Pause geht nur, während die Show spielt."));
        else
            result = m_target.Pause();
    } else if (name == QLatin1String("resume")) {
        result = noFields();
        if (result.outcome == Outcome::Ok)
            result =
                state != State::Paused
                    ? Result::NotApplicable(QStringLiteral("Fortsetzen geht nur, wenn die Show pausiert."))
                    : m_target.Resume();
    } else if (name == QLatin1String("goto")) {
        // The time is required, so whenever result is still Ok after ReadTimeArg, time holds a
        // value and the dereference below is reached only then.
        std::optional<std::int32_t> time;
        result = OnlyFields(name, args, {QStringLiteral("time")});
        if (result.outcome == Outcome::Ok)
            result = ReadTimeArg(args, QStringLiteral("time"), true, time);
        if (result.outcome != Outcome::Ok)
            ;
        else if (state == State::Chasing)
            result = Result::NotApplicable(
                QStringLiteral("Springen geht nicht, während die Show dem Timecode folgt."));
        else
            result = m_target.GoTo(*time);
    } else if (name == QLatin1String("load")) {
        result = Load(args);
    } else {
        result = Result::Bad(QStringLiteral("Unbekannter Befehl „%1“.").arg(name.left(40)));
    }
    // Status is neither saved nor logged. Every other successful command clears the interruption
    // note except load, so a crash report survives loading another show.
    if (result.outcome == Outcome::Ok && name != QLatin1String("status")) {
        if (name != QLatin1String("load"))
            m_interrupted.reset();
        Save();
        Log(Level::Info, QStringLiteral("%1: ausgeführt").arg(name));
    } else if (result.outcome != Outcome::Ok) {
        // Failed commands are logged as warnings, with the name cut to 40 characters because it
        // comes from the client.
        Log(Level::Warning, QStringLiteral("%1: %2").arg(name.left(40), result.error));
    }
    // The reply carries a fresh snapshot on failure too.
    return {result, Snapshot()};
}

// The checks run in this order: fields, from, to, loop, the from/to order, and finally the state.
// A malformed request is therefore refused as bad even while the show plays.
Result CommandSet::Start(const QJsonObject& args) {
    Result result = OnlyFields(QStringLiteral("start"), args,
                               {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("loop")});
    StartRange range;
    if (result.outcome == Outcome::Ok)
        result = ReadTimeArg(args, QStringLiteral("from"), false, range.from);
    if (result.outcome == Outcome::Ok)
        result = ReadTimeArg(args, QStringLiteral("to"), false, range.to);
    if (result.outcome != Outcome::Ok)
        return result;
    const QJsonValue loop = args.value(QStringLiteral("loop"));
    if (!loop.isUndefined() && !loop.isNull()) {
        const double n = loop.toDouble(-1);
        if (!loop.isDouble() || n < 0 || n > 1000000 || n != double(int(n)))
            return Result::Bad(
                QStringLiteral("„loop“ muss eine ganze Zahl von 0 bis 1000000 sein (0: bis Stopp)."));
        range.loops = int(n);
    }
    // The order is checked only when both ends are given. For example, from 0:02:00.00 with to
    // 0:01:00.00 is refused, and the message shows both times.
    if (range.from && range.to && *range.to < *range.from)
        return Result::Bad(QStringLiteral("„to“ (%1) liegt vor „from“ (%2).")
                               .arg(TimeText(*range.to), TimeText(*range.from)));
    const State state = m_target.Snapshot().state;
    // Only a stopped or paused show may start.
    if (state == State::Playing || state == State::Chasing)
        return Result::NotApplicable(QStringLiteral("Die Show spielt bereits; erst stoppen."));
    return m_target.Start(range);
}

Result CommandSet::Load(const QJsonObject& args) {
    Result result = OnlyFields(QStringLiteral("load"), args, {QStringLiteral("show")});
    if (result.outcome != Outcome::Ok)
        return result;
    const QJsonValue show = args.value(QStringLiteral("show"));
    if (!show.isString())
        return Result::Bad(QStringLiteral("„show“ fehlt: der Name einer Show im Showordner."));
    QString error;
    // The show name is resolved before the state check, so a bad name is reported as a bad request
    // even while the show runs.
    const std::optional<QString> path = ResolveShow(m_folder, show.toString(), error);
    if (!path)
        return Result::Bad(error);
    if (m_target.Snapshot().state != State::Stopped)
        return Result::NotApplicable(
            QStringLiteral("Eine andere Show lässt sich nur laden, wenn die Show steht."));
    result = m_target.Load(*path, m_folder);
    // The path is remembered only after a successful load, so the state file always names the show
    // actually loaded.
    if (result.outcome == Outcome::Ok)
        m_showPath = *path;
    return result;
}

// The interruption text is added only when the target reports no error of its own, so a real
// target error is never hidden.
Status CommandSet::Snapshot() const {
    Status status = m_target.Snapshot();
    status.interruptedCs = m_interrupted;
    if (m_interrupted && status.error.isEmpty())
        status.error = QStringLiteral("Der Player endete unerwartet, während die Show bei %1 stand; "
                                      "er steht jetzt.")
                           .arg(TimeText(*m_interrupted));
    return status;
}

// Without a state file, nothing is written and the heartbeat never starts.
void CommandSet::Save() {
    if (m_state == nullptr)
        return;
    const Status status = m_target.Snapshot();
    // TargetChanged compares against this to decide whether the state changed since the last
    // write.
    m_savedState = status.state;
    if (status.state == State::Playing || status.state == State::Chasing) {
        // The timer is started only when it is not already running, because restarting it on every
        // command would push the next heartbeat back each time.
        if (!m_heartbeat.isActive())
            m_heartbeat.start();
    } else {
        m_heartbeat.stop();
    }
    // The wall-clock time lets Recover work out how far a playing show has moved since this write.
    SavedState saved{m_showPath, status.state, status.positionCs, QDateTime::currentMSecsSinceEpoch()};
    QString error;
    if (!m_state->Write(saved, error))
        Log(Level::Error, error);
}

// Saves only on a change of state, not on the frequent position updates, which the heartbeat
// covers instead.
void CommandSet::TargetChanged() {
    // A show that came to its end or failed by itself is stopped in the state file too.
    if (m_target.Snapshot().state != m_savedState)
        Save();
    Q_EMIT Changed();
}

// Does nothing without a state file, when the file cannot be read, or when the last run ended
// stopped.
Result CommandSet::Recover(bool resume) {
    if (m_state == nullptr)
        return Result::Ok();
    const std::optional<SavedState> saved = m_state->Read();
    if (!saved || saved->state == State::Stopped)
        return Result::Ok();
    std::int64_t position = saved->positionCs;
    // For example, 9000 cs saved 25 s ago while playing gives 9000 + 25000/10 = 11500 cs. A clock
    // set backwards adds nothing, and a paused show keeps its saved position.
    if (saved->state == State::Playing || saved->state == State::Chasing)
        position += std::max<std::int64_t>(0, QDateTime::currentMSecsSinceEpoch() - saved->wallMs) / 10;
    Log(Level::Warning, QStringLiteral("Unerwartetes Ende erkannt: die Show %1 war bei %2.")
                            .arg(StateName(saved->state), TimeText(saved->positionCs)));
    // The note and the log name the position at the last write, not the advanced one used for
    // resuming.
    m_interrupted = saved->positionCs;
    // Without resume, Save overwrites the playing or paused record with the target's present
    // state, so the next start does not report the same end again.
    if (!resume) {
        Save();
        return Result::Ok();
    }
    Result result;
    // A target with a chase set is armed again with an empty range instead of being sent to a
    // computed position.
    const bool chases = !m_target.Snapshot().chase.isEmpty();
    if (chases) {
        // A player that follows timecode needs no position: armed again, the chase takes up the
        // timecode wherever the source stands now.
        result = m_target.Start({});
    } else if (saved->state == State::Paused) {
        // A paused show is only moved to the saved position, not started; the clamp keeps
        // positions past INT32_MAX from wrapping.
        result = m_target.GoTo(std::int32_t(std::min<std::int64_t>(position, INT32_MAX)));
    } else {
        StartRange range;
        // The same clamp as for the paused case; playing resumes from the advanced position.
        range.from = std::int32_t(std::min<std::int64_t>(position, INT32_MAX));
        result = m_target.Start(range);
    }
    // The note is cleared only when resuming worked, so the status keeps the interruption text
    // after a failed resume.
    if (result.outcome == Outcome::Ok) {
        m_interrupted.reset();
        Log(Level::Info, chases ? QStringLiteral("Fortgesetzt: folgt wieder dem Zeitcode.")
                                : QStringLiteral("Fortgesetzt bei %1.").arg(TimeText(position)));
    }
    // Saved in both cases, so the file reflects whatever state the resume left the target in.
    Save();
    return result;
}

// Writes Stopped directly with the current position whatever the target's state, without going
// through Save or touching the heartbeat.
void CommandSet::Close() {
    if (m_state == nullptr)
        return;
    QString error;
    if (!m_state->Write(
            {m_showPath, State::Stopped, m_target.Snapshot().positionCs, QDateTime::currentMSecsSinceEpoch()},
            error))
        Log(Level::Error, error);
}

} // namespace remote
