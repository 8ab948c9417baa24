// v24 shift and scale: the editor's time tools (timetools.h) over a file, the result written through
// the editor's writer. Every time is checked before anything is written, so a refusal leaves the
// output as it was.
#include "cuetext.h"
#include "timetools.h"
#include "v24cli.h"
#include "v24file.h"

#include <algorithm>
#include <numeric>
#include <string_view>

namespace v24cli {

namespace {

// A text read by cuetext::ReadTime or cuetext::ReadOffset.
using TimeReader = cuetext::TimeRead (*)(std::string_view);

// Reads text with reader; on a refusal the German reason goes to error.
bool ReadWith(TimeReader reader, const QString& text, std::int32_t& value, QString& error) {
    const QByteArray utf8 = text.toUtf8();
    const cuetext::TimeRead read =
        reader(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    if (!read.Ok()) {
        error = QString::fromStdString(read.error);
        return false;
    }
    value = read.time;
    return true;
}

// What shift and scale share: the input, the output and the range of times they change.
struct Job {
    QString input;
    QString output;
    bool whole = true; // neither --from nor --to: every cue
    std::int32_t from = 0;
    std::int32_t to = v24limits::LastTime;
};

// Reads -o, --from and --to; ExitOk, or the exit code after a message about wrong usage.
int ReadJob(const Invocation& call, Job& job) {
    job.input = call.files.first();
    job.output = call.Value(QStringLiteral("output"));
    if (job.output.isEmpty())
        return UsageError(call.command + QStringLiteral(": es fehlt -o AUSGABE.v24"), call.command);
    for (const char* name : {"from", "to"}) {
        const QString option = QLatin1String(name);
        if (!call.IsSet(option))
            continue;
        QString error;
        std::int32_t& bound = option == u"from" ? job.from : job.to;
        if (!ReadWith(cuetext::ReadTime, call.Value(option), bound, error))
            return UsageError(call.command + QStringLiteral(": --%1: ").arg(option) + error, call.command);
        job.whole = false;
    }
    if (job.from > job.to)
        return UsageError(QStringLiteral("%1: --from %2 liegt nach --to %3")
                              .arg(call.command, QString::fromStdString(cuetext::FormatTime(job.from)),
                                   QString::fromStdString(cuetext::FormatTime(job.to))),
                          call.command);
    return ExitOk;
}

// The cues a job changes, as the list stands before the change.
cuetools::CueSet CuesOf(const Job& job, const TV24List& list) {
    return job.whole ? cuetools::CueSet::All() : cuetools::CueSet::InTimeRange(list, job.from, job.to);
}

// The message of a refused change: the cue as `check --timing` names it, line and time, then the
// tool's reason without the line it starts with.
int Refused(const Job& job, const TV24List& list, const cuetools::Status& status) {
    std::string reason = status.reason;
    if (status.index < 0 || status.index >= list.Count())
        return FileError(job.input, QString::fromStdString(reason));
    if (const std::string line = cuetools::LineText(status.index) + ": "; reason.starts_with(line))
        reason.erase(0, line.size());
    return FileError(job.input, QString::fromStdString(cuetools::LineText(status.index) + ", " +
                                                       cuetext::FormatTime(list.GetCue(status.index).Time) +
                                                       ": " + reason));
}

// Sorts by time as a save does, but cues of equal time keep the order they have: a cue moved onto the
// time of another stays where the tool left it relative to that one.
void SortKeepingOrder(TV24List& list) {
    if (list.IsSorted())
        return;
    std::vector<std::int32_t> times;
    times.reserve(static_cast<std::size_t>(list.Count()));
    for (const TV24Cue& cue : list)
        times.push_back(cue.Time);
    std::vector<int> order(times.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&times](int a, int b) {
        return times[static_cast<std::size_t>(a)] < times[static_cast<std::size_t>(b)];
    });
    list.Permute(order);
}

int Write(const Job& job, TV24List& list) {
    // Sorted here, stably, so that the writer finds the list in order and keeps it.
    SortKeepingOrder(list);
    if (const v24::FileResult written = v24::WriteFile(job.output, list); !written)
        return FileError(job.output, written.reason);
    return ExitOk;
}

// "ALT=NEU" as two times; false with the reason in error.
bool ReadMapPoint(const QString& text, std::int64_t& oldTime, std::int64_t& newTime, QString& error) {
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0 || text.indexOf(u'=', equals + 1) >= 0) {
        error = QStringLiteral("--map \"%1\" ist kein Paar ALT=NEU (etwa 1:00=1:02)").arg(text);
        return false;
    }
    std::int32_t a = 0;
    std::int32_t b = 0;
    if (!ReadWith(cuetext::ReadTime, text.left(equals), a, error) ||
        !ReadWith(cuetext::ReadTime, text.mid(equals + 1), b, error)) {
        error = QStringLiteral("--map: ") + error;
        return false;
    }
    oldTime = a;
    newTime = b;
    return true;
}

// Reads the job's input, retimes the cues in its range and writes the output; a refusal leaves the
// output untouched.
template <typename Change> int Retime(const Job& job, Change change) {
    TV24List list;
    if (const v24::FileResult read = v24::ReadFile(job.input, list); !read)
        return FileError(job.input, read.reason);
    if (const cuetools::Status status = change(list, CuesOf(job, list)); !status)
        return Refused(job, list, status);
    return Write(job, list);
}

} // namespace

int Shift(const Invocation& call) {
    if (!call.IsSet(QStringLiteral("by")))
        return UsageError(QStringLiteral("shift: es fehlt --by ABSTAND"), call.command);
    std::int32_t delta = 0;
    if (QString error; !ReadWith(cuetext::ReadOffset, call.Value(QStringLiteral("by")), delta, error))
        return UsageError(QStringLiteral("shift: --by: ") + error, call.command);
    Job job;
    if (const int usage = ReadJob(call, job); usage != ExitOk)
        return usage;

    return Retime(job, [delta](TV24List& list, const cuetools::CueSet& cues) {
        return cuetools::Shift(list, cues, delta);
    });
}

int Scale(const Invocation& call) {
    const QStringList points = call.parser.values(QStringLiteral("map"));
    if (points.size() != 2)
        return UsageError(QStringLiteral("scale: --map ALT=NEU wird genau zweimal erwartet, nicht %1-mal")
                              .arg(points.size()),
                          call.command);
    cuetools::TimeMap map;
    QString error;
    if (!ReadMapPoint(points[0], map.oldA, map.newA, error) ||
        !ReadMapPoint(points[1], map.oldB, map.newB, error))
        return UsageError(QStringLiteral("scale: ") + error, call.command);
    if (const cuetools::Status status = cuetools::CheckMap(map); !status)
        return UsageError(QStringLiteral("scale: ") + QString::fromStdString(status.reason), call.command);
    Job job;
    if (const int usage = ReadJob(call, job); usage != ExitOk)
        return usage;

    return Retime(job, [&map](TV24List& list, const cuetools::CueSet& cues) {
        return cuetools::Stretch(list, cues, map);
    });
}

} // namespace v24cli
