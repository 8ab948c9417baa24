#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs the real v24 binary (V24_BINARY) for the suites of the command line.
struct Result {
    int exitCode = -1; // -1: it did not end normally within 30 s
    QByteArray out;
    QByteArray err;
};

// Waits for the end and collects what is left of the output; err keeps what was read before.
inline Result Finish(QProcess& process, const QByteArray& errSoFar = {}) {
    Result result;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = errSoFar + process.readAllStandardError();
    return result;
}

inline void Start(QProcess& process, const QStringList& args, const QString& dir) {
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral(V24_BINARY), args);
}

inline Result V24(const QStringList& args, const QString& dir) {
    QProcess process;
    Start(process, args, dir);
    return Finish(process);
}

// Words separated by blanks: "play a.v24 --port /dev/null".
inline QStringList Args(const QString& words) {
    return words.split(u' ', Qt::SkipEmptyParts);
}
inline QStringList Args(const char* words) {
    return Args(QString::fromUtf8(words));
}
