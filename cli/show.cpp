// v24 show play and v24 show check: a show file's lists on their outputs on one clock, with the
// progress per output on stderr; and the findings about a show before it plays.
#include "cuetext.h"
#include "showfile.h"
#include "showrun.h"
#include "v24cli.h"
#include "wiretiming.h"

#include <climits>
#include <csignal>
#include <ctime>

namespace v24cli {

namespace {

// Rounds microseconds to the nearest ten: 214 µs gives 21 units of ten microseconds.
QString Ms(std::int64_t us) {
    return QString::fromStdString(wiretiming::MillisecondsText((us + 5) / 10));
}

QString TimeText(std::int64_t time) {
    return QString::fromStdString(cuetext::FormatTime(static_cast<std::int32_t>(time)));
}

// A loop count of 0 is endless, so only the running pass is named.
QString PassText(const TShowStatus& s) {
    return s.loops == 0 ? QStringLiteral("Durchlauf %1").arg(s.pass)
                        : QStringLiteral("Durchlauf %1 von %2").arg(s.pass).arg(s.loops);
}

// "tcp:10.0.0.5:4001 12 gesendet, 1 verloren, Verspätung max. 0,21 ms"
QString OutputText(const TShowStatus::TOutput& o) {
    // A failed output shows only "Fehler" here; its message is printed at the end of RunShow.
    QString text = QStringLiteral("%1 %2 gesendet").arg(o.output).arg(o.sent);
    if (o.lost > 0)
        text += QStringLiteral(", %1 verloren").arg(o.lost);
    if (o.lateness.count > 0)
        text += QStringLiteral(", Verspätung max. %1").arg(Ms(o.lateness.maxUs));
    if (!o.error.isEmpty())
        text += QStringLiteral(", Fehler");
    return text;
}

// One segment per output after the position; the pass is left out for a single pass.
QString ProgressText(const TShowStatus& s) {
    QString line = TimeText(s.position);
    if (s.loops != 1)
        line += QStringLiteral("  ") + PassText(s);
    for (const TShowStatus::TOutput& o : s.outputs)
        line += QStringLiteral("  ") + OutputText(o);
    return line;
}

// Fills from and to only for options that are given and leaves loops unchanged without --loop. On
// failure it stores the usage code in exit and returns false.
bool ReadRange(const Invocation& call, std::optional<std::int32_t>& from, std::optional<std::int32_t>& to,
               std::int64_t& loops, int& exit) {
    for (const char* name : {"from", "to", "loop"}) {
        if (call.IsSet(QLatin1String(name)) && call.Value(QLatin1String(name)).isEmpty()) {
            exit = UsageError(
                QStringLiteral("%1: nach --%2 fehlt ein Wert").arg(call.command, QLatin1String(name)),
                call.command);
            return false;
        }
    }
    for (const char* name : {"from", "to"}) {
        const QString option = QLatin1String(name);
        if (!call.IsSet(option))
            continue;
        std::int32_t time = 0;
        QString error;
        if (!ReadTimeValue(call.Value(option), time, error)) {
            exit = UsageError(QStringLiteral("%1: --%2: ").arg(call.command, option) + error, call.command);
            return false;
        }
        (option == u"from" ? from : to) = time;
    }
    // Compared only when both ends are given; an open end cannot conflict.
    if (from && to && *from > *to) {
        exit = UsageError(QStringLiteral("%1: --from %2 liegt nach --to %3")
                              .arg(call.command, TimeText(*from), TimeText(*to)),
                          call.command);
        return false;
    }
    if (call.IsSet(QStringLiteral("loop")) &&
        !ReadNumber(call.Value(QStringLiteral("loop")), 0, INT_MAX, loops)) {
        exit =
            UsageError(QStringLiteral("%1: --loop \"%2\" ist keine Anzahl von Durchläufen (0 oder mehr; 0: "
                                      "bis Strg+C)")
                           .arg(call.command, call.Value(QStringLiteral("loop"))),
                       call.command);
        return false;
    }
    return true;
}

} // namespace

// Starts the timecode session before the run, so the run can follow its clock, then polls every 50
// ms until the run is neither playing nor paused. It prints a summary line per output and returns
// ExitOk, ExitFailed or 128 plus the stop signal.
int RunShow(TShowRun& run, std::optional<std::int32_t> from, std::optional<std::int32_t> to, int loops,
            const QString& opening, TTimecodeRun* timecode) {
    CatchStopSignals({SIGINT, SIGTERM});
    QString error;
    playback::TransportOptions options;
    if (timecode) {
        options.clock = timecode->Clock();
        // The session reads the run's position through this lambda, so it is stopped below only
        // after run.Stop.
        if (!timecode->Start([&run] { return run.PositionUs(); }, error)) {
            PrintError(error);
            return ExitFailed;
        }
    }
    if (!run.Start(from, to, loops, error, options)) {
        PrintError(error);
        return ExitFailed;
    }
    QString first = opening + u' ' + playback::PriorityText(run.Detail().realtime);
    if (loops == 0)
        first += QStringLiteral(", in der Schleife bis Strg+C");
    else if (loops > 1)
        first += QStringLiteral(", %1 Durchläufe").arg(loops);
    Put(first + u'\n');

    ProgressLine progress;
    const auto active = [&] {
        const playback::TransportState state = run.Detail().state;
        return state == playback::TransportState::Playing || state == playback::TransportState::Paused;
    };
    // Counted from the sleeps at 50 ms per poll, not measured, so it is only as exact as
    // nanosleep.
    std::int64_t elapsedUs = 0;
    while (active()) {
        const timespec pause{0, 50L * 1000 * 1000};
        nanosleep(&pause, nullptr);
        elapsedUs += 50000;
        if (StopSignal() != 0)
            run.Stop();
        // A failing timecode source stops the run; the failure is reported after the summary.
        if (timecode && !timecode->Failure().isEmpty())
            run.Stop();
        // The final state is not drawn as progress; Close draws the last line after the loop.
        if (!active())
            break;
        QString line = ProgressText(run.Status());
        if (timecode && !timecode->StatusText().isEmpty())
            line = timecode->StatusText() + QStringLiteral("  ") + line;
        progress.Show(line, elapsedUs);
    }
    // Read before the Stop below, so the state tells how playback ended (finished, failed or
    // stopped) and not the effect of this call.
    const playback::TransportStatus detail = run.Detail();
    run.Stop(); // joins the timing thread
    // Read before timecode->Stop so that a failure the session saw is not lost.
    const QString timecodeFailure = timecode ? timecode->Failure() : QString();
    if (timecode)
        timecode->Stop();
    const TShowStatus status = run.Status();
    progress.Close(ProgressText(status));
    bool faults = false;
    for (const TShowStatus::TOutput& o : status.outputs) {
        QString line = QStringLiteral("%1: %2 Einträge gesendet").arg(o.output).arg(o.sent);
        if (o.lost > 0)
            line += QStringLiteral(", %1 verloren").arg(o.lost);
        if (o.lateness.count > 0)
            line += QStringLiteral("; größte Verspätung %1, 99. Perzentil %2, Median %3")
                        .arg(Ms(o.lateness.maxUs), Ms(o.lateness.p99Us), Ms(o.lateness.medianUs));
        Put(line + u'\n');
        // Lost cues or an error on any output make the whole run fail.
        faults = faults || o.lost > 0 || !o.error.isEmpty();
    }
    // A timecode failure takes precedence over a stop and over the output results.
    if (!timecodeFailure.isEmpty()) {
        PrintError(timecodeFailure);
        return ExitFailed;
    }
    if (detail.state == playback::TransportState::Stopped) {
        Put(QStringLiteral("Abgebrochen (%1), die Ausgänge sind geschlossen.\n")
                .arg(StopSignal() == SIGTERM ? QStringLiteral("SIGTERM") : QStringLiteral("Strg+C")));
        // As in plain playback: SIGINT gives 130 and SIGTERM gives 143, and 130 is used when no
        // signal was recorded.
        return 128 + (StopSignal() != 0 ? StopSignal() : SIGINT);
    }
    for (const TShowStatus::TOutput& o : status.outputs) {
        if (!o.error.isEmpty())
            PrintError(o.error);
        else if (o.lost > 0)
            PrintError(QStringLiteral("Der Ausgang %1 hat %2 Einträge nicht rechtzeitig gesendet.")
                           .arg(o.output)
                           .arg(o.lost));
    }
    // Output faults or a failed transport give ExitFailed; a finished run without faults gives
    // ExitOk.
    return faults || detail.state == playback::TransportState::Failed ? ExitFailed : ExitOk;
}

int ShowPlay(const Invocation& call) {
    std::optional<std::int32_t> from;
    std::optional<std::int32_t> to;
    std::int64_t loops = 1;
    int exit = ExitOk;
    TTimecodeRequest request;
    // The || stops at the first failure, and the function that failed has left its exit code in
    // exit.
    if (!ReadTimecodeRequest(call, request, exit) || !ReadRange(call, from, to, loops, exit))
        return exit;
    const QString& path = call.files.first();
    showfile::Show show;
    if (const showfile::Result r = showfile::Read(path, show); !r) {
        PrintError(r.reason);
        return ExitFailed;
    }
    // Following timecode, an entry's time 0 falls at its tc_start: the show's time is the
    // timecode (less --tc-offset), each list placed at its tc_start plus its offset.
    if (QString error; request.Chasing() && !PlaceAtTimecodeStart(show, request, error)) {
        PrintError(QStringLiteral("%1: %2").arg(path, error));
        return ExitFailed;
    }
    TShowRun run;
    QString error;
    if (!run.LoadShow(show, error)) {
        PrintError(error);
        return ExitFailed;
    }
    // Without a timecode request, no session is created and the run follows its own clock.
    if (!request.Active())
        return RunShow(run, from, to, static_cast<int>(loops), QStringLiteral("Show %1").arg(path));
    TTimecodeRun session(request);
    QString opening = QStringLiteral("Show %1").arg(path);
    if (request.Chasing())
        opening += QStringLiteral(" folgt Zeitcode (%1)").arg(request.chaseSource->text);
    return RunShow(run, from, to, static_cast<int>(loops), opening, &session);
}

// Prints each finding as "path: finding" in one write and returns ExitFailed if there is any
// finding or if the output could not be finished. A show with no findings prints nothing and
// returns ExitOk.
int ShowCheck(const Invocation& call) {
    const QString& path = call.files.first();
    showfile::Show show;
    if (const showfile::Result r = showfile::Read(path, show); !r) {
        PrintError(r.reason);
        return ExitFailed;
    }
    const QStringList findings = TShowRun::Check(show);
    QByteArray out;
    for (const QString& finding : findings)
        out += (path + QStringLiteral(": ") + finding + u'\n').toUtf8();
    Print(out);
    // FinishOutput is checked so that a failed write to stdout cannot pass for a show without
    // findings.
    if (FinishOutput() != ExitOk)
        return ExitFailed;
    return findings.isEmpty() ? ExitOk : ExitFailed;
}

} // namespace v24cli
