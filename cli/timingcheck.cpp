#include "cuetext.h"
#include "v24file.h"
#include "wirecommands.h"
#include "wiretiming.h"

#include <cstdio>

namespace wirecommands {

namespace {

void Err(const QString& text) {
    std::fputs((u"v24: " + text + u'\n').toUtf8().constData(), stderr);
}

QByteArray Latin(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

int CheckTiming(const QStringList& args) {
    QStringList paths;
    bool plainOnly = false;
    for (const QString& arg : args) {
        if (!plainOnly && arg == u"--") {
            plainOnly = true;
        } else if (!plainOnly && arg.startsWith(u'-') && arg.size() > 1) {
            Err(QStringLiteral("unbekannte Option \"%1\"").arg(arg));
            std::fputs("Hilfe: v24 --help\n", stderr);
            return 2;
        } else {
            paths += arg;
        }
    }
    if (paths.isEmpty()) {
        Err(QStringLiteral("check --timing: es fehlt der Name einer Datei"));
        std::fputs("Hilfe: v24 --help\n", stderr);
        return 2;
    }
    int result = 0;
    QByteArray out;
    for (const QString& path : paths) {
        TV24List list;
        if (const v24::FileResult read = v24::ReadFile(path, list); !read) {
            Err(path + u": " + read.reason);
            result = 1;
            continue;
        }
        const wiretiming::TimingReport report = wiretiming::CheckTiming(list);
        const QByteArray name = path.toUtf8();
        if (!report.HasRate()) {
            out += name + ": die Einstellungen (" + QByteArray::number(list.Settings) +
                   ") legen keine Baudrate fest, die Zeiten werden nicht geprüft\n";
            result = 1;
            continue;
        }
        for (const wiretiming::Collision& c : report.collisions) {
            out += name + ": Zeile " + QByteArray::number(c.index + 1) + ", " +
                   Latin(cuetext::TimeText(c.time)) + ": " + Latin(wiretiming::CollisionText(c)) + '\n';
        }
        if (!report.collisions.empty())
            result = 1;
    }
    std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Err(QStringLiteral("die Ausgabe kann nicht geschrieben werden"));
        return 1;
    }
    return result;
}

} // namespace wirecommands
