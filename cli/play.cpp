// v24 play: the file played out on a serial line, a progress line and a summary on stderr.
#include "cuetext.h"
#include "player.h"
#include "v24cli.h"
#include "v24file.h"
#include "wiretiming.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace v24cli {

namespace {

volatile std::sig_atomic_t g_signal = 0;

extern "C" void OnSignal(int signal) {
    g_signal = signal;
}

QString Ms(std::int64_t us) {
    return QString::fromStdString(wiretiming::MillisecondsText((us + 5) / 10));
}

QString ProgressLine(const playback::Progress& p) {
    QString line = QString::fromStdString(cuetext::FormatTime(static_cast<std::int32_t>(p.showTime)));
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

int Play(const Invocation& call) {
    const QString& file = call.files.first();
    const QString port = call.Value(QStringLiteral("port"));
    const QString from = call.Value(QStringLiteral("from"));
    if (!call.IsSet(QStringLiteral("port")))
        return UsageError(QStringLiteral("play: es fehlt --port GERÄT"), call.command);
    for (const char* name : {"port", "from"}) {
        if (call.IsSet(QLatin1String(name)) && call.Value(QLatin1String(name)).isEmpty())
            return UsageError(QStringLiteral("play: nach --%1 fehlt ein Wert").arg(QLatin1String(name)),
                              call.command);
    }
    std::int32_t fromTime = 0;
    if (!from.isEmpty()) {
        const QByteArray text = from.toUtf8();
        const cuetext::TimeRead read =
            cuetext::ReadTime(std::string_view(text.constData(), std::size_t(text.size())));
        if (!read.Ok())
            return UsageError(QStringLiteral("play: ") + QString::fromStdString(read.error), call.command);
        fromTime = read.time;
    }

    TV24List list;
    if (const v24::FileResult read = v24::ReadFile(file, list); !read) {
        return FileError(file, read.reason);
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
        PrintError(error);
        return ExitFailed;
    }
    // On a terminal the line is redrawn in place; into a file or pipe one line a second.
    const bool tty = isatty(STDERR_FILENO) == 1;
    std::int64_t nextLineUs = 0;
    playback::Progress p = player.Snapshot();
    while (p.state == playback::PlayState::Running) {
        const timespec pause{0, 50L * 1000 * 1000};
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
        return ExitOk;
    case playback::PlayState::Failed:
        PrintError(p.error);
        return ExitFailed;
    default:
        Put(QStringLiteral("Abgebrochen (%1), die Schnittstelle ist geschlossen.\n")
                .arg(g_signal == SIGTERM ? QStringLiteral("SIGTERM") : QStringLiteral("Strg+C")));
        return 128 + (g_signal != 0 ? int(g_signal) : SIGINT);
    }
}

} // namespace v24cli
