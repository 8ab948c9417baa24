// v24 info, dump, export, import and check: V24 files read and written with the editor's own reader
// and writer, shown and converted with the cue-text codec (cuetext.h, cuelines.h, cuejson.h).
#include "cuejson.h"
#include "cuelines.h"
#include "cuetext.h"
#include "v24cli.h"
#include "v24file.h"
#include "v24format.h"

#include <span>
#include <string>
#include <string_view>

namespace v24cli {

namespace {

QByteArray Latin(std::string_view text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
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

bool IsCsvName(const QString& name) {
    return name.endsWith(u".csv", Qt::CaseInsensitive);
}

// CSV when --csv or --sep is given or the named file (import: the input, export: the -o target) ends
// in ".csv"; otherwise JSON.
bool WantsCsv(const Invocation& call, const QString& name) {
    return call.IsSet(QStringLiteral("csv")) || call.IsSet(QStringLiteral("sep")) || IsCsvName(name);
}

// The separator as given to --sep: the character itself, or "tab"; 0 when not given. False when the
// value is none of them.
bool Separator(const Invocation& call, char& separator) {
    separator = 0;
    if (!call.IsSet(QStringLiteral("sep")))
        return true;
    const QString text = call.Value(QStringLiteral("sep"));
    if (text == u";")
        separator = ';';
    else if (text == u",")
        separator = ',';
    else if (text == u"\t" || text.compare(u"tab", Qt::CaseInsensitive) == 0)
        separator = '\t';
    return separator != 0;
}

int SeparatorError(const Invocation& call) {
    return UsageError(QStringLiteral("--sep \"%1\": erlaubt sind \";\", \",\" und tab")
                          .arg(call.Value(QStringLiteral("sep"))),
                      call.command);
}

// Writes text to the output file, or to stdout without one.
int Deliver(const QString& output, const QByteArray& text) {
    if (output.isEmpty()) {
        if (!Print(text)) {
            PrintError(QStringLiteral("die Ausgabe kann nicht geschrieben werden"));
            return ExitFailed;
        }
        return FinishOutput();
    }
    if (const v24::FileResult written = v24::WriteBytes(output, text.constData(), text.size()); !written)
        return FileError(output, written.reason);
    return ExitOk;
}

} // namespace

int Info(const Invocation& call) {
    const QString& path = call.files.first();
    Loaded loaded;
    QString reason;
    if (!Load(path, loaded, reason))
        return FileError(path, reason);
    const TV24List& list = loaded.list;
    QByteArray out;
    out += "Datei:          " + path.toUtf8() + '\n';
    out += "Satzlänge:      " + QByteArray::number(loaded.recordSize) + " Bytes\n";
    out += "Einstellungen:  " + Latin(cuetext::SettingsText(list.Settings)) + '\n';
    out += "Einträge:       " + QByteArray::number(list.Count()) + '\n';
    if (list.Count() > 0) {
        out += "Erste Zeit:     " + Latin(cuetext::FormatTime(list.GetCue(0).Time)) + '\n';
        out += "Letzte Zeit:    " + Latin(cuetext::FormatTime(list.GetCue(list.Count() - 1).Time)) + '\n';
    }
    const qint64 rest = (loaded.fileSize - v24::HeaderSize) % loaded.recordSize;
    if (rest != 0)
        out += "Rest:           " + QByteArray::number(rest) +
               " Bytes eines unvollständigen Eintrags, ignoriert\n";
    Print(out);
    return FinishOutput();
}

int Dump(const Invocation& call) {
    const QString& path = call.files.first();
    Loaded loaded;
    QString reason;
    if (!Load(path, loaded, reason))
        return FileError(path, reason);
    const TV24List& list = loaded.list;
    // The settings first, so that a diff also shows a change of the interface parameters.
    QByteArray out = "Einstellungen: " + Latin(cuetext::SettingsText(list.Settings)) + '\n';
    out.reserve(out.size() + static_cast<qsizetype>(list.Count()) * 80);
    constexpr qsizetype HexWidth = 47; // 16 bytes, as typed in the editor
    for (int n = 0; n < list.Count(); ++n) {
        const TV24Cue& cue = list.GetCue(n);
        // No wrap at 24 hours: two times a day apart must not look equal in a diff.
        out += Latin(cuetext::FormatTime(cue.Time));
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

int Export(const Invocation& call) {
    const QString& path = call.files.first();
    const QString output = call.Value(QStringLiteral("output"));
    char separator = 0;
    if (!Separator(call, separator))
        return SeparatorError(call);
    TV24List list;
    if (const v24::FileResult read = v24::ReadFile(path, list); !read)
        return FileError(path, read.reason);
    if (!WantsCsv(call, output))
        return Deliver(output, cuejson::ToJson(list));
    const std::string csv =
        cuelines::Encode(list, cuelines::WriteOptions::Csv(separator != 0 ? separator : ';'));
    return Deliver(output, Latin(csv));
}

int Import(const Invocation& call) {
    const QString& input = call.files.first();
    const QString output = call.Value(QStringLiteral("output"));
    char separator = 0;
    if (!Separator(call, separator))
        return SeparatorError(call);
    if (output.isEmpty())
        return UsageError(QStringLiteral("import: es fehlt -o AUSGABE.v24"), call.command);
    QByteArray text;
    if (const v24::FileResult read = v24::ReadBytes(input, text); !read)
        return FileError(input, read.reason);
    TV24List list;
    if (WantsCsv(call, input)) {
        cuelines::Decoded decoded;
        cuelines::Error error;
        if (!cuelines::Decode(std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                              decoded, error, separator))
            return FileError(input, QString::fromStdString(error.Message()));
        list = cuelines::ToList(std::move(decoded));
    } else {
        QString error;
        if (!cuejson::FromJson(text, list, error))
            return FileError(input, error);
    }
    if (const v24::FileResult written = v24::WriteFile(output, list); !written)
        return FileError(output, written.reason);
    return ExitOk;
}

int Check(const Invocation& call) {
    if (call.IsSet(QStringLiteral("timing")))
        return CheckTiming(call.files);
    int result = ExitOk;
    // Whether the editor would read each file, without building its cues.
    for (const QString& path : call.files) {
        if (const v24::FileResult read = v24::CheckFile(path); !read)
            result = FileError(path, read.reason);
    }
    return result;
}

} // namespace v24cli
