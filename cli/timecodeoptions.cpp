// --chase, --tc-offset, --freewheel, --fps and --send-tc of v24 play, v24 show play and v24 serve:
// the options as text for the one reader of timecode settings (runs/timecoderun.h).
#include "v24cli.h"

namespace v24cli {

bool ReadTimecodeRequest(const Invocation& call, TTimecodeRequest& request, int& exit) {
    const QString& cmd = call.command;
    for (const char* name : {"chase", "tc-offset", "freewheel", "fps", "send-tc"}) {
        if (call.IsSet(QLatin1String(name)) && call.Value(QLatin1String(name)).isEmpty()) {
            exit =
                UsageError(QStringLiteral("%1: nach --%2 fehlt ein Wert").arg(cmd, QLatin1String(name)), cmd);
            return false;
        }
    }
    if (call.IsSet(QStringLiteral("chase"))) {
        // optionNames(): a command without these options (serve) is not asked about them.
        const QStringList given = call.parser.optionNames();
        for (const char* name : {"from", "to", "loop"}) {
            if (given.contains(QLatin1String(name))) {
                exit = UsageError(
                    QStringLiteral("%1: --%2 geht nicht mit --chase: die Zeit gibt der Zeitcode vor")
                        .arg(cmd, QLatin1String(name)),
                    cmd);
                return false;
            }
        }
    }
    TTimecodeTexts texts;
    texts.chase = call.Value(QStringLiteral("chase"));
    texts.tcOffset = call.Value(QStringLiteral("tc-offset"));
    texts.freewheel = call.Value(QStringLiteral("freewheel"));
    texts.fps = call.Value(QStringLiteral("fps"));
    texts.sendTc = call.parser.values(QStringLiteral("send-tc"));
    QString error;
    if (!TTimecodeRequest::Read(texts, request, error)) {
        exit = UsageError(cmd + QStringLiteral(": ") + error, cmd);
        return false;
    }
    return true;
}

} // namespace v24cli
