// v24 check --timing: whether every cue is out on the line before the next one is due.
#include "cuetext.h"
#include "v24cli.h"
#include "v24file.h"
#include "v24format.h"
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
        // Only the times and lengths: the lines named are those of the list the editor would show,
        // sorted by time.
        v24::FileOutline file;
        if (const v24::FileResult read = v24::CheckFile(path, &file); !read) {
            result = FileError(path, read.reason);
            continue;
        }
        const wiretiming::TimingReport report =
            wiretiming::CheckTiming(file.times, file.lengths, file.settings);
        const QByteArray name = path.toUtf8();
        if (!report.HasRate()) {
            out += name + ": die Einstellungen (" + QByteArray::number(file.settings) +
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
