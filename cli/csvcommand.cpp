/*
 * Runs `v24 export` and `v24 import` in their CSV form. Wanted scans the words after the command
 * to decide whether this path applies. Run then parses them strictly with Parse and sends the
 * result to Export or Import. Export reads a V24 file and writes it as CSV to a file or to stdout,
 * while Import decodes a CSV file into cues and writes a V24 file. Usage mistakes end with exit
 * code 2 and a pointer to --help, and read, decode or write failures end with code 1.
 */
#include "csvcommand.h"

#include "cuelines.h"
#include "v24file.h"

#include <QByteArray>

#include <cstdio>
#include <string_view>

namespace csvcommand {

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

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

bool IsCsvName(const QString& name) {
    return name.endsWith(u".csv", Qt::CaseInsensitive);
}

struct Arguments {
    QString file;
    QString output;
    // Zero means --sep was absent: Export then falls back to ';', and Import hands the 0 on to
    // Decode unchanged.
    char separator = 0; // 0: not given
};

// The separator as given to --sep: the character itself, or "tab".
char Separator(const QString& text) {
    if (text == u";")
        return ';';
    if (text == u",")
        return ',';
    if (text == u"\t" || text.compare(u"tab", Qt::CaseInsensitive) == 0)
        return '\t';
    return 0;
}

// Walks the words once; --csv is accepted and skipped, -o, --output and --sep each consume the
// next word, and "--" turns all remaining words into file names.
bool Parse(const QString& command, QStringList args, Arguments& parsed, QString& error) {
    QStringList plain;
    bool outputSeen = false;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == u"--csv") {
            continue;
        }
        if (arg == u"-o" || arg == u"--output" || arg == u"--sep") {
            if (args.isEmpty()) {
                error = arg == u"--sep"
                            ? QStringLiteral("nach --sep fehlt das Trennzeichen (\";\", \",\" oder tab)")
                            : QStringLiteral("nach %1 fehlt der Name der Ausgabedatei").arg(arg);
                return false;
            }
            // The next word is taken as the value even when it begins with '-', so "-o --sep"
            // names an output file called "--sep".
            const QString value = args.takeFirst();
            if (arg == u"--sep") {
                // A valid separator is never 0, so a nonzero one marks a second --sep; the output
                // needs its own flag because an empty value would not reveal a repeat.
                if (parsed.separator != 0) {
                    error = QStringLiteral("die Option --sep ist doppelt");
                    return false;
                }
                parsed.separator = Separator(value);
                if (parsed.separator == 0) {
                    error = QStringLiteral("--sep \"%1\": erlaubt sind \";\", \",\" und tab").arg(value);
                    return false;
                }
            } else {
                if (outputSeen) {
                    error = QStringLiteral("die Option %1 ist doppelt").arg(arg);
                    return false;
                }
                parsed.output = value;
                outputSeen = true;
            }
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
    // Exactly one file is required: "export a.v24 b.v24" fails with "nur eine Datei wird
    // erwartet".
    if (plain.size() != 1) {
        error = plain.isEmpty() ? QStringLiteral("%1: es fehlt der Name einer Datei").arg(command)
                                : QStringLiteral("%1: nur eine Datei wird erwartet").arg(command);
        return false;
    }
    parsed.file = plain.first();
    if (command == u"import" && parsed.output.isEmpty()) {
        error = QStringLiteral("import: es fehlt -o AUSGABE.v24");
        return false;
    }
    return true;
}

int Export(const Arguments& args) {
    TV24List list;
    if (const v24::FileResult read = v24::ReadFile(args.file, list); !read)
        return FileError(args.file, read.reason);
    const std::string csv =
        cuelines::Encode(list, cuelines::WriteOptions::Csv(args.separator != 0 ? args.separator : ';'));
    if (args.output.isEmpty()) {
        // Buffered stdout: only a successful flush proves that everything arrived.
        if (std::fwrite(csv.data(), 1, csv.size(), stdout) != csv.size() || std::fflush(stdout) != 0 ||
            std::ferror(stdout)) {
            PrintError(QStringLiteral("die Ausgabe kann nicht geschrieben werden"));
            return ExitFailed;
        }
        return ExitOk;
    }
    if (const v24::FileResult written =
            v24::WriteBytes(args.output, csv.data(), static_cast<qint64>(csv.size()));
        !written)
        return FileError(args.output, written.reason);
    return ExitOk;
}

int Import(const Arguments& args) {
    QByteArray text;
    if (const v24::FileResult read = v24::ReadBytes(args.file, text); !read)
        return FileError(args.file, read.reason);
    cuelines::Decoded decoded;
    cuelines::Error error;
    if (!cuelines::Decode(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), decoded,
                          error, args.separator))
        return FileError(args.file, QString::fromStdString(error.Message()));
    TV24List list;
    // Settings from the CSV are used when present, otherwise the defaults, and the cues are moved
    // into the list in decoded order.
    list.Settings = decoded.settings.value_or(TV24List::DefaultSettings);
    for (TV24Cue& cue : decoded.cues)
        list.Add(std::move(cue));
    if (const v24::FileResult written = v24::WriteFile(args.output, list); !written)
        return FileError(args.output, written.reason);
    return ExitOk;
}

} // namespace

// Scans loosely without rejecting anything. Each -o value is skipped, so for import "in.json -o
// out.csv" returns false, while for export only that value can make the name test succeed.
bool Wanted(const QString& command, const QStringList& args) {
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == u"--csv" || arg == u"--sep")
            return true;
        if (arg == u"-o" || arg == u"--output") {
            if (command == u"export" && i + 1 < args.size() && IsCsvName(args[i + 1]))
                return true;
            ++i;
        } else if (command == u"import" && !arg.startsWith(u'-') && IsCsvName(arg)) {
            return true;
        }
    }
    return false;
}

int Run(const QString& command, const QStringList& args) {
    Arguments parsed;
    QString error;
    if (!Parse(command, args, parsed, error))
        return UsageError(error);
    // Any command other than "export" runs Import.
    return command == u"export" ? Export(parsed) : Import(parsed);
}

} // namespace csvcommand
