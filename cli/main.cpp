// v24: the command-line companion of the editor, for scripts, checks and diffs.
// Exit codes: 0 success, 1 invalid data or a failed write, 2 wrong usage.

#include "csvcommand.h"
#include "cuejson.h"
#include "cuetext.h"
#include "v24file.h"
#include "v24format.h"
#include "v24settings.h"
#include "wirecommands.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <span>
#include <string>

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

constexpr char Usage[] =
    "Aufruf:\n"
    "  v24 info DATEI                 Satzlänge, Einstellungen, Anzahl der Einträge,\n"
    "                                 erste und letzte Zeit\n"
    "  v24 dump DATEI                 eine Zeile je Eintrag: Zeit, HEX, ASCII\n"
    "  v24 export DATEI [-o AUSGABE]  die Einträge als JSON\n"
    "  v24 import EINGABE.json -o AUSGABE.v24\n"
    "                                 schreibt JSON als V24-Datei\n"
    "  v24 export DATEI --csv [--sep ZEICHEN] [-o AUSGABE.csv]\n"
    "                                 die Einträge als CSV; --sep \";\" (Vorgabe), \",\" oder tab\n"
    "  v24 import EINGABE.csv -o AUSGABE.v24 [--sep ZEICHEN]\n"
    "                                 schreibt CSV als V24-Datei (Trennzeichen sonst erkannt)\n"
    "  v24 check DATEI...             prüft, ob jede Datei eine gültige V24-Datei ist\n"
    "  v24 check --timing DATEI...    prüft, ob jeder Eintrag gesendet ist, bevor der\n"
    "                                 nächste beginnt (eine Zeile je Überschneidung)\n"
    "  v24 play DATEI --port GERÄT [--from hh:mm:ss.cc]\n"
    "                                 spielt die Datei über die Schnittstelle ab\n"
    "  v24 --help                     diese Hilfe\n"
    "  v24 --version                  die Version\n"
    "\n"
    "JSON: {\"settings\": 99, \"cues\": [{\"time\": 9050, \"flag\": false, \"aux\": 0, "
    "\"data\": \"4142\"}]}\n"
    "CSV (bei --csv, --sep oder einer Datei *.csv): Zeile 1 \"Einstellungen;99;;;\",\n"
    "  Zeile 2 \"Zeit;HEX;ASCII;Flag;Aux\", dann je Eintrag \"00:01:30.50;41 42;AB;0;0\"\n"
    "Rückgabewert: 0 Erfolg, 1 ungültige Daten oder Schreibfehler, 2 falscher Aufruf\n"
    "check --timing: 1 auch bei einer Überschneidung oder ohne Baudrate;\n"
    "play: 1 auch bei einem Fehler der Schnittstelle, 130/143 nach Strg+C/SIGTERM\n";

// Everything goes out as UTF-8; a failed write to stdout counts as a failed command.
bool Print(const QByteArray& text) {
    return std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout) ==
           static_cast<std::size_t>(text.size());
}

void PrintError(const QString& text) {
    std::fputs((u"v24: " + text + u'\n').toUtf8().constData(), stderr);
}

int UsageError(const QString& text) {
    PrintError(text);
    std::fputs("Hilfe: v24 --help\n", stderr);
    return ExitUsage;
}

int FileError(const QString& path, const QString& reason) {
    PrintError(path + u": " + reason);
    return ExitFailed;
}

// Stdout is buffered: only a successful flush proves that everything arrived.
int FinishOutput() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        PrintError(QStringLiteral("die Ausgabe kann nicht geschrieben werden"));
        return ExitFailed;
    }
    return ExitOk;
}

QByteArray Latin(std::string_view text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// "99 (9600 Baud, 8 bit, No parity, 2 Stopbits)" in the status bar's words.
QByteArray SettingsText(std::uint8_t s) {
    QByteArray text = QByteArray::number(s);
    if (!v24settings::HasSettings(s))
        return text + " (keine Einstellungen)";
    QByteArrayList parts;
    for (std::string_view part : {v24settings::BaudTexts[v24settings::BaudCode(s)],
                                  v24settings::DataBitTexts[v24settings::DataBitCode(s)],
                                  v24settings::ParityTexts[v24settings::ParityCode(s)],
                                  v24settings::StopBitTexts[v24settings::StopBitCode(s)]}) {
        const QByteArray trimmed = Latin(part).trimmed();
        if (!trimmed.isEmpty())
            parts += trimmed;
    }
    return text + " (" + parts.join(", ") + ")";
}

struct Loaded {
    TV24List list;
    int recordSize = 0;
    qint64 fileSize = 0;
};

bool Load(const QString& path, Loaded& loaded, QString& reason) {
    QByteArray bytes;
    if (const v24::FileResult read = v24::ReadBytes(path, bytes); !read) {
        reason = read.reason;
        return false;
    }
    const auto span = std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                static_cast<std::size_t>(bytes.size()));
    if (const v24::Status decoded = v24::Decode(span, loaded.list); !decoded) {
        reason = QString::fromStdString(decoded.reason);
        return false;
    }
    loaded.recordSize = span[v24::RecordSizeOffset];
    loaded.fileSize = bytes.size();
    return true;
}

int Info(const QString& path) {
    Loaded loaded;
    QString reason;
    if (!Load(path, loaded, reason))
        return FileError(path, reason);
    const TV24List& list = loaded.list;
    QByteArray out;
    out += "Datei:          " + path.toUtf8() + '\n';
    out += "Satzlänge:      " + QByteArray::number(loaded.recordSize) + " Bytes\n";
    out += "Einstellungen:  " + SettingsText(list.Settings) + '\n';
    out += "Einträge:       " + QByteArray::number(list.Count()) + '\n';
    if (list.Count() > 0) {
        out += "Erste Zeit:     " + Latin(cuetext::TimeText(list.GetCue(0).Time)) + '\n';
        out += "Letzte Zeit:    " + Latin(cuetext::TimeText(list.GetCue(list.Count() - 1).Time)) + '\n';
    }
    const qint64 rest = (loaded.fileSize - v24::HeaderSize) % loaded.recordSize;
    if (rest != 0)
        out += "Rest:           " + QByteArray::number(rest) +
               " Bytes eines unvollständigen Eintrags, ignoriert\n";
    Print(out);
    return FinishOutput();
}

int Dump(const QString& path) {
    Loaded loaded;
    QString reason;
    if (!Load(path, loaded, reason))
        return FileError(path, reason);
    const TV24List& list = loaded.list;
    // The settings first, so that a diff also shows a change of the interface parameters.
    QByteArray out = "Einstellungen: " + SettingsText(list.Settings) + '\n';
    out.reserve(out.size() + static_cast<qsizetype>(list.Count()) * 80);
    constexpr qsizetype HexWidth = 47; // 16 bytes, as typed in the editor
    for (int n = 0; n < list.Count(); ++n) {
        const TV24Cue& cue = list.GetCue(n);
        out += Latin(cuetext::TimeText(cue.Time));
        if (cue.Length > 0) {
            const QByteArray hex = Latin(cuetext::HexText(cue));
            out += "  " + hex;
            if (hex.size() < HexWidth)
                out += QByteArray(HexWidth - hex.size(), ' ');
            out += "  " + Latin(cuetext::AsciiText(cue, '.'));
        }
        out += '\n';
    }
    Print(out);
    return FinishOutput();
}

int Export(const QString& path, const QString& output) {
    Loaded loaded;
    QString reason;
    if (!Load(path, loaded, reason))
        return FileError(path, reason);
    const QByteArray json = cuejson::ToJson(loaded.list);
    if (output.isEmpty()) {
        Print(json);
        return FinishOutput();
    }
    if (const v24::FileResult written = v24::WriteBytes(output, json.constData(), json.size()); !written)
        return FileError(output, written.reason);
    return ExitOk;
}

int Import(const QString& input, const QString& output) {
    QByteArray json;
    if (const v24::FileResult read = v24::ReadBytes(input, json); !read)
        return FileError(input, read.reason);
    TV24List list;
    QString error;
    if (!cuejson::FromJson(json, list, error))
        return FileError(input, error);
    if (const v24::FileResult written = v24::WriteFile(output, list); !written)
        return FileError(output, written.reason);
    return ExitOk;
}

int Check(const QStringList& paths) {
    int result = ExitOk;
    for (const QString& path : paths) {
        TV24List list;
        if (const v24::FileResult read = v24::ReadFile(path, list); !read)
            result = FileError(path, read.reason);
    }
    return result;
}

// Splits the arguments after the command into plain ones and the value of -o.
bool SplitArguments(QStringList args, bool allowOutput, QStringList& plain, QString& output, QString& error) {
    bool outputSeen = false;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == u"-o" || arg == u"--output") {
            if (!allowOutput) {
                error = QStringLiteral("die Option %1 gibt es bei diesem Befehl nicht").arg(arg);
                return false;
            }
            if (args.isEmpty() || outputSeen) {
                error = args.isEmpty() ? QStringLiteral("nach %1 fehlt der Name der Ausgabedatei").arg(arg)
                                       : QStringLiteral("die Option %1 ist doppelt").arg(arg);
                return false;
            }
            output = args.takeFirst();
            outputSeen = true;
        } else if (arg == u"--") {
            plain += args;
            args.clear();
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            error = QStringLiteral("unbekannte Option \"%1\"").arg(arg);
            return false;
        } else {
            plain += arg;
        }
    }
    return true;
}

int Run(const QStringList& arguments) {
    if (arguments.isEmpty())
        return UsageError(QStringLiteral("es fehlt ein Befehl"));
    const QString command = arguments.first();
    if (command == u"--help" || command == u"-h" || command == u"help") {
        Print(Usage);
        return FinishOutput();
    }
    if (command == u"--version" || command == u"-v") {
        Print("v24 (ORVANDE Kadenzo), Version " KADENZO_VERSION "\n");
        return FinishOutput();
    }
    if (command == u"play")
        return wirecommands::Play(arguments.mid(1));
    if (command == u"check" && arguments.contains(u"--timing")) {
        QStringList rest = arguments.mid(1);
        rest.removeOne(QStringLiteral("--timing"));
        return wirecommands::CheckTiming(rest);
    }
    const bool known = command == u"info" || command == u"dump" || command == u"export" ||
                       command == u"import" || command == u"check";
    if (!known)
        return UsageError(QStringLiteral("unbekannter Befehl \"%1\"").arg(command));

    if ((command == u"export" || command == u"import") && csvcommand::Wanted(command, arguments.mid(1)))
        return csvcommand::Run(command, arguments.mid(1));

    QStringList plain;
    QString output;
    QString error;
    const bool withOutput = command == u"export" || command == u"import";
    if (!SplitArguments(arguments.mid(1), withOutput, plain, output, error))
        return UsageError(error);

    if (command == u"check") {
        if (plain.isEmpty())
            return UsageError(QStringLiteral("check: es fehlt der Name einer Datei"));
        return Check(plain);
    }
    if (plain.size() != 1) {
        return UsageError(plain.isEmpty() ? QStringLiteral("%1: es fehlt der Name einer Datei").arg(command)
                                          : QStringLiteral("%1: nur eine Datei wird erwartet").arg(command));
    }
    if (command == u"info")
        return Info(plain.first());
    if (command == u"dump")
        return Dump(plain.first());
    if (command == u"export")
        return Export(plain.first(), output);
    if (output.isEmpty())
        return UsageError(QStringLiteral("import: es fehlt -o AUSGABE.v24"));
    return Import(plain.first(), output);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    return Run(QCoreApplication::arguments().mid(1));
}
