// v24 play: the file, or a range of it, played out on a serial line once or in a loop, a progress
// line and a summary on stderr.
#include "cuetext.h"
#include "player.h"
#include "showrun.h"
#include "v24cli.h"
#include "v24file.h"
#include "wiretiming.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <ctime>

namespace v24cli {

namespace {

// Rounds microseconds to the nearest ten before formatting: 214 µs gives (214 + 5) / 10 = 21 units
// of ten microseconds, and 215 µs gives 22.
QString Ms(std::int64_t us) {
    return QString::fromStdString(wiretiming::MillisecondsText((us + 5) / 10));
}

QString TimeText(std::int32_t time) {
    return QString::fromStdString(cuetext::FormatTime(time));
}

// "Durchlauf 2 von 5", or "Durchlauf 7" in a loop until stopped.
QString PassText(const playback::Progress& p) {
    // A loop count of 0 means play until stopped, so there is no total to show; p.loop is the pass
    // now running.
    return p.loops == 0 ? QStringLiteral("Durchlauf %1").arg(p.loop)
                        : QStringLiteral("Durchlauf %1 von %2").arg(p.loop).arg(p.loops);
}

QString ProgressText(const playback::Progress& p) {
    QString line = TimeText(p.showTime);
    // The pass is left out for a single pass, where it would always read 1 of 1.
    if (p.loops != 1)
        line += QStringLiteral("  ") + PassText(p);
    // A negative index means no line is current yet; the index is 0-based and shown 1-based.
    if (p.currentIndex >= 0)
        line += QStringLiteral("  Zeile %1").arg(p.currentIndex + 1);
    // Counted within the running pass.
    line += QStringLiteral("  gesendet %1 von %2, %3 übrig")
                .arg(p.total - p.Remaining())
                .arg(p.total)
                .arg(p.Remaining());
    // Lateness appears only once at least one send has been measured, so the line does not show
    // empty figures at the start.
    if (p.lateness.count > 0)
        line +=
            QStringLiteral("  Verspätung max. %1, 99 %: %2").arg(Ms(p.lateness.maxUs), Ms(p.lateness.p99Us));
    return line;
}

QString SummaryText(const playback::Progress& p) {
    QString summary;
    // An endless loop has no total to compare against, so only the count sent and the running pass
    // are shown.
    if (p.loops == 0)
        summary =
            QStringLiteral("%1 Einträge gesendet, %2 (Schleife bis Strg+C)").arg(p.sent).arg(PassText(p));
    else if (p.loops == 1)
        summary = QStringLiteral("%1 von %2 Einträgen gesendet").arg(p.sent).arg(p.total);
    else
        summary = QStringLiteral("%1 von %2 Einträgen gesendet, %3")
                      .arg(p.sent)
                      .arg(std::int64_t(p.total) * p.loops)
                      .arg(PassText(p));
    summary += QStringLiteral(", ") + playback::PriorityText(p.realtime);
    if (p.lateness.count > 0)
        summary += QStringLiteral("; größte Verspätung %1, 99. Perzentil %2, Median %3")
                       .arg(Ms(p.lateness.maxUs), Ms(p.lateness.p99Us), Ms(p.lateness.medianUs));
    return summary;
}

// The latest time of the list, or 0 for a list without cues.
std::int32_t LastTime(const TV24List& list) {
    std::int32_t last = 0;
    for (const TV24Cue& cue : list)
        last = std::max(last, cue.Time);
    return last;
}

} // namespace

// Checks the options, reads the file, then takes one of three ways. Timecode and network outputs
// run as a show of one through RunShow. Any other port plays on a Player that is polled every 50
// ms. The result is ExitOk, ExitFailed, a usage or file error code, or 128 plus the stop signal.
int Play(const Invocation& call) {
    const QString& file = call.files.first();
    const QString port = call.Value(QStringLiteral("port"));
    // The value is read before this check, but it is only used once the option is known to be set.
    if (!call.IsSet(QStringLiteral("port")))
        return UsageError(QStringLiteral("play: es fehlt --port GERÄT"), call.command);
    // An option given with an empty value is refused before any parsing, so "--from" alone never
    // falls back to 0.
    for (const char* name : {"port", "from", "to", "loop"}) {
        if (call.IsSet(QLatin1String(name)) && call.Value(QLatin1String(name)).isEmpty())
            return UsageError(QStringLiteral("play: nach --%1 fehlt ein Wert").arg(QLatin1String(name)),
                              call.command);
    }
    std::int32_t from = 0;
    std::int32_t to = 0;
    // Each time goes into from or to through the reference that the ternary picks; an option that
    // is not given keeps its 0.
    for (const char* name : {"from", "to"}) {
        const QString option = QLatin1String(name);
        QString error;
        if (call.IsSet(option) && !ReadTimeValue(call.Value(option), option == u"from" ? from : to, error))
            return UsageError(QStringLiteral("play: --%1: ").arg(option) + error, call.command);
    }
    const bool hasTo = call.IsSet(QStringLiteral("to"));
    // Only checked when --to is given: without it the end is max(from, LastTime), which never lies
    // before from.
    if (hasTo && from > to)
        return UsageError(
            QStringLiteral("play: --from %1 liegt nach --to %2").arg(TimeText(from), TimeText(to)),
            call.command);
    // Defaults to one pass; 0 means until stopped. The range of 0 to INT_MAX keeps the later
    // static_cast<int> exact.
    std::int64_t loops = 1;
    if (call.IsSet(QStringLiteral("loop")) &&
        !ReadNumber(call.Value(QStringLiteral("loop")), 0, INT_MAX, loops))
        return UsageError(
            QStringLiteral("play: --loop \"%1\" ist keine Anzahl von Durchläufen (0 oder mehr; 0: "
                           "bis Strg+C)")
                .arg(call.Value(QStringLiteral("loop"))),
            call.command);

    TTimecodeRequest request;
    // exit starts as ExitOk, and on failure ReadTimecodeRequest leaves the code to return in it.
    if (int exit = ExitOk; !ReadTimecodeRequest(call, request, exit))
        return exit;

    TV24List list;
    if (const v24::FileResult read = v24::ReadFile(file, list); !read) {
        return FileError(file, read.reason);
    }
    // Following or giving timecode, a list plays as a show of one: the show's engine follows a
    // clock from outside and tells its position to the senders.
    if (request.Active()) {
        TShowRun run;
        QString error;
        if (!run.LoadList(list, port, error))
            return UsageError(QStringLiteral("play: ") + error, call.command);
        TTimecodeRun session(request);
        QString opening = QStringLiteral("Wiedergabe an %1").arg(port);
        if (request.Chasing()) {
            opening += QStringLiteral(" folgt Zeitcode (%1)").arg(request.chaseSource->text);
            // While chasing, the outside clock sets the position, so there is no range and only
            // one pass.
            return RunShow(run, std::nullopt, std::nullopt, 1, opening, &session);
        }
        // Giving timecode keeps the range and loop count of plain playback.
        return RunShow(run, from, hasTo ? to : std::max(from, LastTime(list)), static_cast<int>(loops),
                       opening, &session);
    }
    // A network output plays as a show of one, on the engine that keeps its connection.
    if (port.startsWith(QStringLiteral("tcp:")) || port.startsWith(QStringLiteral("udp:"))) {
        TShowRun run;
        QString error;
        if (!run.LoadList(list, port, error))
            return UsageError(QStringLiteral("play: ") + error, call.command);
        return RunShow(run, from, hasTo ? to : std::max(from, LastTime(list)), static_cast<int>(loops),
                       QStringLiteral("Wiedergabe an %1").arg(port));
    }
    // Without --to a pass ends with the last cue; the next pass begins one hundredth after it.
    playback::Schedule schedule =
        playback::Schedule::Range(list, from, hasTo ? to : std::max(from, LastTime(list)));

    // Installed before Start, so a Ctrl+C at any point from here on is seen by the polling loop
    // below.
    CatchStopSignals({SIGINT, SIGTERM});
    playback::Player player;
    QString error;
    playback::PlayOptions options;
    options.loops = static_cast<int>(loops);
    // The schedule is moved into the player and must not be used after this call.
    if (!player.Start(port, std::move(schedule), error, options)) {
        PrintError(error);
        return ExitFailed;
    }
    // The first snapshot right after Start supplies the priority that the opening line reports.
    playback::Progress p = player.Snapshot();
    QString opening = QStringLiteral("Wiedergabe an %1 %2").arg(port, playback::PriorityText(p.realtime));
    if (loops == 0)
        opening += QStringLiteral(", in der Schleife bis Strg+C");
    else if (loops > 1)
        opening += QStringLiteral(", %1 Durchläufe").arg(loops);
    Put(opening + u'\n');

    ProgressLine progress;
    while (p.state == playback::PlayState::Running) {
        const timespec pause{0, 50L * 1000 * 1000};
        nanosleep(&pause, nullptr);
        // Stop only asks the player to end; the next snapshot shows the state leaving Running.
        if (StopSignal() != 0)
            player.Stop();
        p = player.Snapshot();
        // The final state is not drawn as progress; Close draws the last line once, after the
        // loop.
        if (p.state != playback::PlayState::Running)
            break;
        progress.Show(ProgressText(p), p.elapsedUs);
    }
    progress.Close(ProgressText(p));
    Put(SummaryText(p) + u'\n');
    // The default case covers every state other than Finished and Failed, which here means the
    // player was stopped.
    switch (p.state) {
    case playback::PlayState::Finished:
        return ExitOk;
    case playback::PlayState::Failed:
        PrintError(p.error);
        return ExitFailed;
    default:
        Put(QStringLiteral("Abgebrochen (%1), die Schnittstelle ist geschlossen.\n")
                .arg(StopSignal() == SIGTERM ? QStringLiteral("SIGTERM") : QStringLiteral("Strg+C")));
        // Follows the shell's 128 + signal convention: SIGINT (2) gives 130 and SIGTERM (15) gives
        // 143. If no signal was recorded, 130 is returned.
        return 128 + (StopSignal() != 0 ? StopSignal() : SIGINT);
    }
}

} // namespace v24cli
