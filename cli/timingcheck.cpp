// v24 check --timing: whether every cue is out on the line before the next one is due.
#include "cuetext.h"
#include "v24cli.h"
#include "v24file.h"
#include "wiretiming.h"

namespace v24cli {

namespace {

QByteArray Latin(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

int CheckTiming(const QStringList& paths) {
    int result = ExitOk;
    QByteArray out;
    for (const QString& path : paths) {
        TV24List list;
        if (const v24::FileResult read = v24::ReadFile(path, list); !read) {
            result = FileError(path, read.reason);
            continue;
        }
        const wiretiming::TimingReport report = wiretiming::CheckTiming(list);
        const QByteArray name = path.toUtf8();
        if (!report.HasRate()) {
            out += name + ": die Einstellungen (" + QByteArray::number(list.Settings) +
                   ") legen keine Baudrate fest, die Zeiten werden nicht geprüft\n";
            result = ExitFailed;
            continue;
        }
        for (const wiretiming::Collision& c : report.collisions) {
            out += name + ": Zeile " + QByteArray::number(c.index + 1) + ", " +
                   Latin(cuetext::FormatTime(c.time)) + ": " + Latin(wiretiming::CollisionText(c)) + '\n';
        }
        if (!report.collisions.empty())
            result = ExitFailed;
    }
    Print(out);
    if (FinishOutput() != ExitOk)
        return ExitFailed;
    return result;
}

} // namespace v24cli
