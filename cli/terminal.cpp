// What the long-running commands (play, record) share: the stop signals and the progress line.
#include "v24cli.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace v24cli {

namespace {

volatile std::sig_atomic_t g_signal = 0;

extern "C" void OnStopSignal(int signal) {
    g_signal = signal;
}

} // namespace

void CatchStopSignals(std::initializer_list<int> signals) {
    // No SA_RESTART: the signal also cuts the progress loop's sleep short.
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : signals)
        sigaction(signal, &action, nullptr);
}

int StopSignal() {
    return g_signal;
}

void Put(const QString& text) {
    std::fputs(text.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

ProgressLine::ProgressLine()
    : m_tty(isatty(STDERR_FILENO) == 1) {}

void ProgressLine::Show(const QString& line, std::int64_t elapsedUs) {
    if (m_tty) {
        Put(u'\r' + line + QStringLiteral("\x1b[K"));
    } else if (elapsedUs >= m_nextUs) {
        Put(line + u'\n');
        m_nextUs = (elapsedUs / 1000000 + 1) * 1000000;
    }
}

void ProgressLine::Clear() {
    if (m_tty)
        Put(QStringLiteral("\r\x1b[K"));
}

void ProgressLine::Close(const QString& line) {
    Put((m_tty ? QStringLiteral("\r\x1b[K") : QString()) + line + u'\n');
}

} // namespace v24cli
