// v24 record: what a device sends, cut into cues on the recorder's reading thread and written as a
// V24 file through the editor's writer when the recording ends.
#include "cueframer.h"
#include "cuetext.h"
#include "player.h"
#include "recorder.h"
#include "recordjournal.h"
#include "v24cli.h"
#include "v24file.h"
#include "wiretiming.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <limits>
#include <optional>

namespace v24cli {

namespace {

// What the command line asks for.
struct Recording {
    QString port;
    QString output;
    // Starts from the line that the list's default settings byte decodes to; the options below
    // change single fields of it.
    wiretiming::LineParameters line = wiretiming::Decode(TV24List::DefaultSettings);
    TFramingRules rules;
    // When unset, the recording runs until a stop signal arrives.
    std::optional<std::int32_t> duration; // hundredths
};

// Beside the target, so that whoever looks for the recording finds what is left of it.
QString JournalPath(const QString& output) {
    // For example, take.v24 gets its journal at take.v24.journal.
    return output + QStringLiteral(".journal");
}

QString TimeText(std::int64_t hundredths) {
    // Clamped to LastTime before the narrowing cast, so an hours-long elapsed count cannot wrap
    // into a wrong or negative time.
    return QString::fromStdString(cuetext::FormatTime(
        static_cast<std::int32_t>(std::min<std::int64_t>(hundredths, v24limits::LastTime))));
}

QString ParityText(wiretiming::Parity parity) {
    switch (parity) {
    case wiretiming::Parity::Odd:
        return QStringLiteral("ungerade Parität");
    case wiretiming::Parity::Even:
        return QStringLiteral("gerade Parität");
    case wiretiming::Parity::None:
        break;
    }
    // None breaks out of the switch to this line, as does any value outside the three cases.
    return QStringLiteral("keine Parität");
}

// Reads the options into job; ExitOk, or the exit code after a message about wrong usage.
int ReadRecording(const Invocation& call, Recording& job) {
    // Every usage message gets the "record: " prefix, and the command's usage code is returned.
    const auto usage = [&call](const QString& text) {
        return UsageError(QStringLiteral("record: ") + text, call.command);
    };
    const auto value = [&call](const char* name) { return call.Value(QLatin1String(name)); };
    const auto given = [&call](const char* name) { return call.IsSet(QLatin1String(name)); };
    // Refuses any option that was given with an empty value, before a default could hide the
    // mistake.
    for (const char* name :
         {"port", "output", "baud", "databits", "parity", "stopbits", "gap", "end", "zero", "duration"}) {
        if (given(name) && value(name).isEmpty())
            return usage(QStringLiteral("nach --%1 fehlt ein Wert").arg(QLatin1String(name)));
    }
    if (!given("port"))
        return usage(QStringLiteral("es fehlt --port GERÄT"));
    if (!given("output"))
        return usage(QStringLiteral("es fehlt -o AUSGABE.v24"));
    job.port = value("port");
    job.output = value("output");

    std::int64_t number = 0;
    if (given("baud")) {
        // Any number is read here; whether a settings byte holds it is asked below.
        if (!ReadNumber(value("baud"), 1, 100'000'000, number))
            return usage(QStringLiteral("--baud \"%1\" ist keine Baudrate").arg(value("baud")));
        // The bounds of ReadNumber keep the value within int.
        job.line.baud = static_cast<int>(number);
    }
    if (given("databits")) {
        if (!ReadNumber(value("databits"), 7, 8, number))
            return usage(QStringLiteral("--databits \"%1\": 7 oder 8 Datenbits").arg(value("databits")));
        job.line.dataBits = static_cast<int>(number);
    }
    if (given("parity")) {
        const QString parity = value("parity");
        if (parity == u"none")
            job.line.parity = wiretiming::Parity::None;
        else if (parity == u"odd")
            job.line.parity = wiretiming::Parity::Odd;
        else if (parity == u"even")
            job.line.parity = wiretiming::Parity::Even;
        else
            return usage(QStringLiteral("--parity \"%1\": none, odd oder even").arg(parity));
    }
    if (given("stopbits")) {
        if (!ReadNumber(value("stopbits"), 1, 2, number))
            return usage(QStringLiteral("--stopbits \"%1\": 1 oder 2 Stoppbits").arg(value("stopbits")));
        job.line.stopBits = static_cast<int>(number);
    }
    // Checked after every line option has been read, so the combination is judged as a whole.
    // Encode yields no value when the settings byte cannot hold the line, and that message names
    // only the baud rate.
    if (!wiretiming::Encode(job.line))
        return usage(QStringLiteral("--baud %1: eine V24-Datei hält nur 1200, 2400, 4800, 9600, 19200, 31250 "
                                    "oder 38400 Baud fest")
                         .arg(job.line.baud));
    if (given("gap")) {
        // Up to the longest time a list holds; a longer pause cannot matter.
        if (!ReadNumber(value("gap"), 0, std::int64_t(v24limits::LastTime) * 10, number))
            return usage(QStringLiteral("--gap \"%1\" sind keine Millisekunden (eine ganze Zahl ab 0)")
                             .arg(value("gap")));
        // Milliseconds to nanoseconds: --gap 20 gives 20,000,000 ns.
        job.rules.gapNs = number * 1'000'000;
    }
    if (given("end")) {
        const QString hex = value("end");
        // Exactly two hex digits: "0D" gives 0 * 16 + 13 = 13, while "D" or "0x0D" is refused.
        if (hex.size() != 2 || cuetext::HexDigitValue(hex[0].unicode()) < 0 ||
            cuetext::HexDigitValue(hex[1].unicode()) < 0)
            return usage(QStringLiteral("--end \"%1\" ist kein Byte aus zwei Hexziffern (etwa 0D)").arg(hex));
        job.rules.endByte = static_cast<std::uint8_t>(cuetext::HexDigitValue(hex[0].unicode()) * 16 +
                                                      cuetext::HexDigitValue(hex[1].unicode()));
    }
    if (given("zero")) {
        const QString zero = value("zero");
        if (zero == u"start")
            job.rules.zero = TRecordZero::Start;
        else if (zero == u"first")
            job.rules.zero = TRecordZero::FirstByte;
        else
            return usage(QStringLiteral("--zero \"%1\": start oder first").arg(zero));
    }
    if (given("duration")) {
        std::int32_t hundredths = 0;
        QString error;
        if (!ReadTimeValue(value("duration"), hundredths, error))
            return usage(QStringLiteral("--duration: ") + error);
        // A zero or negative duration is refused, so a limited recording lasts at least one
        // hundredth.
        if (hundredths <= 0)
            return usage(
                QStringLiteral("--duration \"%1\": die Dauer muss länger als 0 sein").arg(value("duration")));
        job.duration = hundredths;
    }
    return ExitOk;
}

QString OpeningText(const Recording& job, std::uint8_t settings) {
    QString text =
        QStringLiteral("Aufnahme an %1: %2 Baud, %3 Datenbits, %4, %5 Stoppbits (Einstellungen %6), "
                       "Pause %7 ms")
            .arg(job.port)
            .arg(job.line.baud)
            .arg(job.line.dataBits)
            .arg(ParityText(job.line.parity))
            .arg(job.line.stopBits)
            .arg(settings)
            .arg(job.rules.gapNs / 1'000'000);
    // The end byte is optional and is shown only when --end set it.
    if (job.rules.endByte)
        text += QStringLiteral(", Endbyte ") +
                QString::fromStdString(cuetext::HexPairs(&*job.rules.endByte, 1, true, '\0'));
    text += job.rules.zero == TRecordZero::Start ? QStringLiteral(", Zeiten ab dem Start")
                                                 : QStringLiteral(", Zeiten ab dem ersten Byte");
    text += job.duration ? QStringLiteral("; Ende nach %1 oder mit Strg+C").arg(TimeText(*job.duration))
                         : QStringLiteral("; Ende mit Strg+C");
    return text;
}

// "1 Eintrag, 2 Bytes"
QString Figures(std::int64_t cues, std::int64_t bytes) {
    // Chooses singular or plural separately for cues and bytes: 1 cue and 2 bytes give "1 Eintrag,
    // 2 Bytes".
    return (cues == 1 ? QStringLiteral("1 Eintrag") : QStringLiteral("%1 Einträge").arg(cues)) +
           (bytes == 1 ? QStringLiteral(", 1 Byte") : QStringLiteral(", %1 Bytes").arg(bytes));
}

QString ProgressText(const playback::RecordProgress& p) {
    // Microseconds divided by 10000 give hundredths: 1,500,000 µs becomes 150.
    return TimeText(p.elapsedUs / 10000) + QStringLiteral("  ") + Figures(p.cues, p.bytes);
}

// v24 record --recover JOURNAL -o OUT: the list a recording that did not end had captured.
int Recover(const Invocation& call) {
    const auto usage = [&call](const QString& text) {
        return UsageError(QStringLiteral("record: ") + text, call.command);
    };
    const QString path = call.Value(QStringLiteral("recover"));
    if (path.isEmpty())
        return usage(QStringLiteral("nach --recover fehlt ein Wert"));
    // The journal header carries the line, the rules and the port, so any option that would
    // override them is refused.
    for (const char* name :
         {"port", "baud", "databits", "parity", "stopbits", "gap", "end", "zero", "duration"}) {
        if (call.IsSet(QLatin1String(name)))
            return usage(
                QStringLiteral("--recover nimmt die Leitung aus dem Protokoll, --%1 passt nicht dazu")
                    .arg(QLatin1String(name)));
    }
    if (!call.IsSet(QStringLiteral("output")) || call.Value(QStringLiteral("output")).isEmpty())
        return usage(QStringLiteral("es fehlt -o AUSGABE.v24"));
    const QString output = call.Value(QStringLiteral("output"));
    // Compares absolute paths, so "./take.v24.journal" and "take.v24.journal" count as the same
    // file and the journal cannot be written over.
    if (QFileInfo(output).absoluteFilePath() == QFileInfo(path).absoluteFilePath())
        return usage(QStringLiteral("AUSGABE darf nicht das Protokoll selbst sein"));

    const playback::JournalContents journal = playback::ReadJournal(path);
    if (!journal.ok) {
        PrintError(journal.reason);
        return ExitFailed;
    }
    // The cues are written even from a damaged journal, so whatever could be read is saved before
    // the damage is reported below.
    const v24::FileResult written = v24::WriteFile(output, journal.cues);
    if (!written)
        return FileError(output, written.reason);
    const QString start = QDateTime::fromMSecsSinceEpoch(journal.header.startMs)
                              .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    QString text =
        QStringLiteral("Wiederhergestellt: %1 der Aufnahme an %2 vom %3")
            .arg(journal.cues.Count() == 1 ? QStringLiteral("1 Eintrag")
                                           : QStringLiteral("%1 Einträge").arg(journal.cues.Count()),
                 journal.header.port, start);
    // tornBytes counts the bytes of a last cue that was cut short; they are dropped and only
    // reported here.
    if (journal.tornBytes > 0)
        text += QStringLiteral("; ein unvollständiger letzter Eintrag (%1 Bytes) wurde verworfen")
                    .arg(journal.tornBytes);
    Put(text + QStringLiteral("\nGeschrieben: %1\n").arg(output));
    // The file is written, yet the run still fails, so a script can notice that the journal was
    // damaged.
    if (journal.damaged) {
        PrintError(journal.reason);
        return ExitFailed;
    }
    return ExitOk;
}

} // namespace

int Record(const Invocation& call) {
    // With --recover no recording takes place, and every other recording option is handled there.
    if (call.IsSet(QStringLiteral("recover")))
        return Recover(call);
    Recording job;
    if (const int usage = ReadRecording(call, job); usage != ExitOk)
        return usage;
    // A recording of hours must not end in a target that cannot be written: the folder is tried
    // before the port is opened, without touching the target itself.
    QSaveFile probe(job.output);
    // QSaveFile writes to a temporary file beside the target, so a successful open proves the
    // folder is writable.
    if (!probe.open(QIODevice::WriteOnly))
        return FileError(job.output,
                         QStringLiteral("Die Datei kann nicht angelegt werden: %1").arg(probe.errorString()));
    // Discards the temporary file, leaving any existing target as it was.
    probe.cancelWriting();
    // A journal left beside the target is the only copy of a recording that did not end.
    const QString journalPath = JournalPath(job.output);
    // exists() is false for a symlink that points nowhere, so isSymLink is asked as well.
    if (QFileInfo::exists(journalPath) || QFileInfo(journalPath).isSymLink())
        return FileError(
            journalPath,
            QStringLiteral("Eine frühere Aufnahme wurde nicht beendet. Erst mit \"v24 record --recover "
                           "%1 -o DATEI\" wiederherstellen oder das Protokoll löschen.")
                .arg(journalPath));

    // A hangup (the terminal closed) ends the recording as Ctrl+C does, and a closed pipe on stderr
    // must not end the program before the capture is written.
    CatchStopSignals({SIGINT, SIGTERM, SIGHUP});
    // Ignoring SIGPIPE turns a write to a closed stderr into a failed write instead of an ended
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    playback::Recorder recorder;
    QString error;
    playback::JournalHeader header;
    // ReadRecording already refused any line that Encode cannot hold, so this dereference has a
    // value.
    header.settings = *wiretiming::Encode(job.line);
    header.line = job.line;
    header.startMs = QDateTime::currentMSecsSinceEpoch();
    header.rules = job.rules;
    header.port = job.port;
    // The journal is created before the port is opened, so every cue that is captured can also go
    // to it.
    std::unique_ptr<playback::RecordJournal> journal =
        playback::RecordJournal::Create(journalPath, header, error);
    if (!journal) {
        PrintError(error);
        return ExitFailed;
    }
    recorder.SetSinks({journal.get()});
    if (!recorder.Start(job.port, job.line, job.rules, error)) {
        // Opening the port failed, so the empty journal is removed rather than left to block the
        // next recording.
        journal->Remove();
        PrintError(error);
        return ExitFailed;
    }
    // The settings byte comes from the recorder, not from job.line.
    Put(OpeningText(job, recorder.Settings()) + u'\n');

    // Without --duration the end lies beyond any recording.
    const std::int64_t endNs =
        job.duration ? recorder.Snapshot().startNs + std::int64_t(*job.duration) * TCueFramer::NsPerHundredth
                     : std::numeric_limits<std::int64_t>::max();
    // Collects cues across the whole loop; the list is built from it only after the recording has
    // ended.
    TCueBatch captured;
    ProgressLine progress;
    bool journalReported = false;
    // Once, as soon as the journal had to stop: the recording itself goes on in memory.
    const auto reportJournal = [&] {
        // journalReported keeps the report to one message, even though this runs on every poll and
        // once more after Finish.
        if (journalReported || !journal->Failed())
            return;
        journalReported = true;
        progress.Clear();
        PrintError(journal->Error());
    };
    playback::RecordProgress p = recorder.Snapshot();
    while (p.Active()) {
        // Wakes at most 50 ms ahead and never later than endNs, so a --duration ends on time: with
        // the end 30 ms away, the sleep ends exactly there.
        std::int64_t wakeNs = playback::MonotonicNs() + 50'000'000;
        wakeNs = std::min(wakeNs, endNs);
        const timespec wake{static_cast<time_t>(wakeNs / 1'000'000'000),
                            static_cast<long>(wakeNs % 1'000'000'000)};
        // An absolute deadline on the monotonic clock, so time spent in the loop body does not add
        // up across polls.
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr);
        // Stop is asked for while cues are still taken below, so the cues of the last stretch are
        // collected.
        if (StopSignal() != 0 || playback::MonotonicNs() >= endNs)
            recorder.Stop();
        // Taken as they come, so that the recorder's own batch stays small.
        recorder.TakeCues(captured);
        reportJournal();
        p = recorder.Snapshot();
        if (p.Active())
            progress.Show(ProgressText(p), p.elapsedUs);
    }
    // Takes the cues that came between the last poll and the stop.
    recorder.TakeCues(captured);
    // Finish may itself make the journal fail, so the report is asked for again after it.
    journal->Finish();
    reportJournal();

    // The capture is written before anything more is printed; the journal goes only once it is.
    TV24List list;
    list.Settings = recorder.Settings();
    captured.AppendTo(list);
    const v24::FileResult written = v24::WriteFile(job.output, list);
    // The journal is removed only after a successful write, so a failed write leaves it for
    // --recover, and the next recording to the same target is refused until then.
    if (written)
        journal->Remove();

    progress.Close(ProgressText(p));
    const QString figures =
        Figures(list.Count(), p.bytes) +
        QStringLiteral(" in %1, %2").arg(TimeText(p.elapsedUs / 10000), playback::PriorityText(p.realTime));
    // A recording that hit its time limit prints the recorder's note as a plain line, not as an
    // error.
    if (p.state == playback::RecordState::TimeLimit)
        Put(p.error + u'\n');
    if (p.state == playback::RecordState::Failed)
        Put(QStringLiteral("Aufnahme abgebrochen: ") + figures + u'\n');
    else
        Put(QStringLiteral("Aufnahme beendet: ") + figures + u'\n');
    // When both the recording and the write failed, the recording's error is printed first, and
    // the exit code is the file error's.
    if (!written) {
        if (p.state == playback::RecordState::Failed)
            PrintError(p.error);
        return FileError(job.output, written.reason);
    }
    Put(QStringLiteral("Geschrieben: %1\n").arg(job.output));
    // The file was written, yet a failed recording still ends with ExitFailed.
    if (p.state == playback::RecordState::Failed) {
        PrintError(p.error);
        return ExitFailed;
    }
    return ExitOk;
}

} // namespace v24cli
