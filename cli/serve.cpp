// v24 serve: the unattended player. Loads a show (or one list into one output), answers the
// remote's commands over HTTP, the WebSocket and OSC, follows or gives timecode when asked, tells
// systemd when it is ready and pings its watchdog from the event loop, so that a hung loop is
// restarted.
#include "v24cli.h"

#include "commandset.h"
#include "httpremote.h"
#include "log.h"
#include "oscremote.h"
#include "showtarget.h"
#include "statefile.h"
#include "token.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

namespace v24cli {

namespace {

// The two ends of the socket pair the signal handler talks through: OnSignal writes to [1] and the
// event loop reads [0]. Both are -1 until Serve creates the pair.
int g_signalPipe[2] = {-1, -1};

// Sends the signal number as a single byte, which the notifier in Serve turns back into caught.
void OnSignal(int signal) {
    const char byte = char(signal);
    // Only async-signal-safe calls here: the event loop reads the byte.
    (void)!::write(g_signalPipe[1], &byte, 1);
}

bool ReadEndpoint(const QString& text, QHostAddress& address, quint16& port) {
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    std::int64_t number = 0;
    if (!ReadNumber(text.mid(colon + 1), 0, 65535, number))
        return false;
    port = quint16(number);
    if (host == QLatin1String("localhost"))
        host = QStringLiteral("127.0.0.1");
    address = QHostAddress(host);
    return !address.isNull();
}

} // namespace

// Checks the options, gets the token, loads the show, starts HTTP and OSC, then resumes or
// autostarts. It then runs the Qt event loop until SIGTERM or SIGINT arrives through the signal
// pipe, and afterwards stops the outputs and returns ExitOk.
int Serve(const Invocation& call) {
    using remote::Level;
    using remote::Log;
    const QString show = call.files.first();
    // Both remotes listen on the loopback address unless --http or --osc name another endpoint.
    QHostAddress httpAddress(QHostAddress::LocalHost);
    quint16 httpPort = 8024;
    QHostAddress oscAddress(QHostAddress::LocalHost);
    quint16 oscPort = 8025;
    if (call.IsSet(QStringLiteral("http")) &&
        !ReadEndpoint(call.Value(QStringLiteral("http")), httpAddress, httpPort))
        return UsageError(
            QStringLiteral("serve: --http %1 ist nicht ADRESSE:PORT").arg(call.Value(QStringLiteral("http"))),
            call.command);
    if (call.IsSet(QStringLiteral("osc")) &&
        !ReadEndpoint(call.Value(QStringLiteral("osc")), oscAddress, oscPort))
        return UsageError(
            QStringLiteral("serve: --osc %1 ist nicht ADRESSE:PORT").arg(call.Value(QStringLiteral("osc"))),
            call.command);
    QList<QPair<QHostAddress, int>> allowed;
    // --osc-allow may be given several times; each value adds one network, and a single bad value
    // ends the command.
    for (const QString& text : call.parser.values(QStringLiteral("osc-allow"))) {
        QPair<QHostAddress, int> network;
        if (!remote::OscRemote::ReadNetwork(text, network))
            return UsageError(
                QStringLiteral("serve: --osc-allow %1 ist kein Netz (etwa 192.168.1.0/24)").arg(text),
                call.command);
        allowed << network;
    }
    TTimecodeRequest timecode;
    if (int exit = ExitOk; !ReadTimecodeRequest(call, timecode, exit))
        return exit;
    // The file name decides the mode: a name ending in .v24, in any case, is one list; anything
    // else is a show.
    const bool list = show.endsWith(QLatin1String(".v24"), Qt::CaseInsensitive);
    if (list && !call.IsSet(QStringLiteral("port")))
        return UsageError(QStringLiteral("serve: eine einzelne Liste braucht --port GERÄT"), call.command);
    if (!list && call.IsSet(QStringLiteral("port")))
        return UsageError(
            QStringLiteral("serve: --port gilt nur für eine einzelne Liste; eine Show nennt ihre "
                           "Ausgaben selbst"),
            call.command);
    // Without --show-dir, the folder is the one the show file lies in.
    const QString folder = call.IsSet(QStringLiteral("show-dir")) ? call.Value(QStringLiteral("show-dir"))
                                                                  : QFileInfo(show).absolutePath();
    if (!QFileInfo(folder).isDir())
        return FileError(folder, QStringLiteral("ist kein Ordner"));

    // The token before anything listens.
    QString error;
    std::optional<QByteArray> token;
    bool created = false;
    const QString stateFolder = remote::StateFile::DefaultFolder();
    // A given token file is only read; otherwise a kept token is used, and created reports whether
    // a new one had to be made.
    if (call.IsSet(QStringLiteral("token-file")))
        token = remote::ReadTokenFile(call.Value(QStringLiteral("token-file")), error);
    else
        token = remote::KeptToken(stateFolder, created, error);
    if (!token) {
        PrintError(error);
        return ExitFailed;
    }

    // A show, or one list as a show of one into the output --port names, plays through the show run.
    auto owned = std::make_unique<remote::ShowTarget>();
    owned->SetTimecode(timecode);
    // A show names its own outputs, so only a single list passes the --port device.
    if (!owned->LoadFirst(show, list ? call.Value(QStringLiteral("port")) : QString(), error))
        return FileError(show, error);
    remote::Target& target = *owned;
    remote::StateFile state(QDir(stateFolder).filePath(QStringLiteral("player.state")));
    // The state file lets Recover below pick up what the player was doing before.
    remote::CommandSet commands(target, folder, &state);
    commands.SetShowPath(QFileInfo(show).absoluteFilePath());

    remote::HttpRemote http(commands, *token);
    if (!http.Listen(httpAddress, httpPort, error)) {
        PrintError(error);
        return ExitFailed;
    }
    remote::OscRemote osc(commands, allowed);
    if (!osc.Listen(oscAddress, oscPort, error)) {
        PrintError(error);
        return ExitFailed;
    }
    // An IPv6 address gets brackets so that the port can follow it in the log line and the printed
    // URL.
    const QString host = httpAddress.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(httpAddress.toString())
                             : httpAddress.toString();
    Log(Level::Info, QStringLiteral("Show %1 geladen; HTTP auf %2:%3, OSC auf %4:%5.")
                         .arg(QFileInfo(show).fileName(), host)
                         .arg(http.Port())
                         .arg(oscAddress.toString())
                         .arg(osc.Port()));
    if (timecode.Chasing())
        Log(Level::Info, QStringLiteral("Start folgt Zeitcode (%1).").arg(timecode.chaseSource->text));
    // A newly made token is printed only this once, with a remote URL that carries it after '#'.
    if (created)
        Print(
            QStringLiteral(
                "Neues Token (wird nur dieses eine Mal gezeigt): %1\nFernbedienung: http://%2:%3/#token=%1\n")
                .arg(QString::fromLatin1(*token), host)
                .arg(http.Port())
                .toUtf8());
    // stdout may be buffered when it is not a terminal, so the token is flushed before the event
    // loop takes over.
    std::fflush(stdout);

    // A failed resume is logged and not fatal; the player still serves.
    if (const remote::Result recovered = commands.Recover(call.IsSet(QStringLiteral("resume")));
        recovered.outcome != remote::Outcome::Ok)
        Log(Level::Error, QStringLiteral("Fortsetzen ging nicht: %1").arg(recovered.error));
    // Autostart applies only when recovery left the show stopped, so a resumed show is not started
    // over.
    if (call.IsSet(QStringLiteral("autostart")) && commands.Snapshot().state == remote::State::Stopped) {
        const remote::Reply reply = commands.Run(QStringLiteral("start"), {});
        if (reply.result.outcome != remote::Outcome::Ok)
            Log(Level::Error, QStringLiteral("Autostart ging nicht: %1").arg(reply.result.error));
    }

    // SIGTERM and Ctrl+C end the loop through a pipe: a signal handler may do nothing else.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
        PrintError(QStringLiteral("serve: kein Signalkanal"));
        return ExitFailed;
    }
    // Reads the socket pair's read end inside the event loop, where quitting is allowed.
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    int caught = 0;
    // caught keeps the signal number for the closing log line; QCoreApplication::quit makes exec
    // return.
    QObject::connect(&notifier, &QSocketNotifier::activated, [&caught] {
        unsigned char byte = 0;
        if (::read(g_signalPipe[0], &byte, 1) == 1)
            caught = byte;
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls that the signal interrupts carry on instead of failing.
    action.sa_flags = SA_RESTART;
    // The handlers are installed only after the pair exists, so OnSignal never writes to -1.
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    // The watchdog is pinged from the event loop: a loop that hangs is what it must catch.
    QTimer watchdog;
    std::uint64_t watchdogUs = 0;
    if (sd_watchdog_enabled(0, &watchdogUs) > 0) {
        // The watchdog timeout is in microseconds; dividing by 2000 gives half of it in
        // milliseconds, with a floor of 100 ms: 30,000,000 µs gives pings every 15000 ms.
        watchdog.setInterval(int(std::max<std::uint64_t>(watchdogUs / 2000, 100)));
        QObject::connect(&watchdog, &QTimer::timeout, [] { sd_notify(0, "WATCHDOG=1"); });
        watchdog.start();
    }
    // Ready is reported only after both listeners are open and recovery has run.
    sd_notify(0, "READY=1");

    QCoreApplication::exec();

    sd_notify(0, "STOPPING=1");
    Log(Level::Info, QStringLiteral("Signal %1: Ausgaben werden gestoppt, der Player endet.").arg(caught));
    // Outputs that still play are stopped before the command set is closed.
    if (commands.Snapshot().state != remote::State::Stopped)
        target.Stop();
    commands.Close();
    // Ending by signal is the normal end for this command, so the result is ExitOk.
    return ExitOk;
}

} // namespace v24cli
