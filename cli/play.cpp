#include "cuetext.h"
#include "player.h"
#include "v24file.h"
#include "wirecommands.h"
#include "wiretiming.h"

#include <QRegularExpression>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace wirecommands {

namespace {

volatile std::sig_atomic_t g_signal = 0;

extern "C" void OnSignal(int signal) {
    g_signal = signal;
}

void Err(const QString& text) {
    std::fputs((u"v24: " + text + u'\n').toUtf8().constData(), stderr);
}

int Usage(const QString& text) {
    Err(text);
    std::fputs("Hilfe: v24 --help\n", stderr);
    return 2;
}

// hh:mm:ss.cc in hundredths; -1 when the text is not such a time.
std::int32_t ParseTime(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,2}):(\\d{2}):(\\d{2})[.,](\\d{2})$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return -1;
    const int h = m.captured(1).toInt();
    const int min = m.captured(2).toInt();
    const int s = m.captured(3).toInt();
    const int cs = m.captured(4).toInt();
    if (min > 59 || s > 59)
        return -1;
    return ((h * 60 + min) * 60 + s) * 100 + cs;
}

QString Ms(std::int64_t us) {
    return QString::fromStdString(wiretiming::MillisecondsText((us + 5) / 10));
}

QString ProgressLine(const playback::Progress& p) {
    QString line = QString::fromStdString(cuetext::TimeText(p.showTime));
    if (p.currentIndex >= 0)
        line += QStringLiteral("  Zeile %1").arg(p.currentIndex + 1);
    line += QStringLiteral("  gesendet %1 von %2, %3 übrig").arg(p.sent).arg(p.total).arg(p.Remaining());
    if (p.lateness.count > 0)
        line +=
            QStringLiteral("  Verspätung max. %1, 99 %: %2").arg(Ms(p.lateness.maxUs), Ms(p.lateness.p99Us));
    return line;
}

void Put(const QString& text) {
    std::fputs(text.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

} // namespace

int Play(const QStringList& args) {
    QString file;
    QString port;
    QString from;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == u"--port" || arg == u"--from") {
            QString& value = arg == u"--port" ? port : from;
            if (i + 1 >= args.size())
                return Usage(QStringLiteral("play: nach %1 fehlt ein Wert").arg(arg));
            if (!value.isEmpty())
                return Usage(QStringLiteral("play: die Option %1 ist doppelt").arg(arg));
            value = args[++i];
            if (value.isEmpty())
                return Usage(QStringLiteral("play: nach %1 fehlt ein Wert").arg(arg));
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            return Usage(QStringLiteral("unbekannte Option \"%1\"").arg(arg));
        } else if (!file.isEmpty()) {
            return Usage(QStringLiteral("play: nur eine Datei wird erwartet"));
        } else {
            file = arg;
        }
    }
    if (file.isEmpty())
        return Usage(QStringLiteral("play: es fehlt der Name einer Datei"));
    if (port.isEmpty())
        return Usage(QStringLiteral("play: es fehlt --port GERÄT"));
    const std::int32_t fromTime = from.isEmpty() ? 0 : ParseTime(from);
    if (fromTime < 0)
        return Usage(QStringLiteral("play: \"%1\" ist keine Zeit der Form hh:mm:ss.cc").arg(from));

    TV24List list;
    if (const v24::FileResult read = v24::ReadFile(file, list); !read) {
        Err(file + u": " + read.reason);
        return 1;
    }
    playback::Schedule schedule = from.isEmpty() ? playback::Schedule::FromBeginning(list)
                                                 : playback::Schedule::FromTime(list, fromTime);

    // No SA_RESTART: the signal also cuts the progress loop's sleep short.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    playback::Player player;
    QString error;
    if (!player.Start(port, std::move(schedule), error)) {
        Err(error);
        return 1;
    }
    // On a terminal the line is redrawn in place; into a file or pipe one line a second.
    const bool tty = isatty(STDERR_FILENO) == 1;
    std::int64_t nextLineUs = 0;
    playback::Progress p = player.Snapshot();
    while (p.state == playback::PlayState::Running) {
        const timespec pause{0, 50 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        if (g_signal != 0)
            player.Stop();
        p = player.Snapshot();
        if (p.state != playback::PlayState::Running)
            break;
        if (tty) {
            Put(u'\r' + ProgressLine(p) + QStringLiteral("\x1b[K"));
        } else if (p.elapsedUs >= nextLineUs) {
            Put(ProgressLine(p) + u'\n');
            nextLineUs = (p.elapsedUs / 1000000 + 1) * 1000000;
        }
    }
    Put((tty ? QStringLiteral("\r\x1b[K") : QString()) + ProgressLine(p) + u'\n');

    QString summary = QStringLiteral("%1 von %2 Einträgen gesendet").arg(p.sent).arg(p.total);
    if (p.lateness.count > 0)
        summary += QStringLiteral("; größte Verspätung %1, 99. Perzentil %2, Median %3")
                       .arg(Ms(p.lateness.maxUs), Ms(p.lateness.p99Us), Ms(p.lateness.medianUs));
    Put(summary + u'\n');
    switch (p.state) {
    case playback::PlayState::Finished:
        return 0;
    case playback::PlayState::Failed:
        Err(p.error);
        return 1;
    default:
        Put(QStringLiteral("Abgebrochen (%1), die Schnittstelle ist geschlossen.\n")
                .arg(g_signal == SIGTERM ? QStringLiteral("SIGTERM") : QStringLiteral("Strg+C")));
        return 128 + (g_signal != 0 ? int(g_signal) : SIGINT);
    }
}

} // namespace wirecommands
