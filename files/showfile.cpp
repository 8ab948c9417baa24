/*
 * Reads and writes a show file: a JSON object with version 1 and an array of entries, each naming
 * a V24 file, an output, an offset in hundredths, an enabled flag and a start timecode. Keys this
 * code does not know are kept in the unknown objects of the show and of each entry, and Serialize
 * writes them back, so a round trip keeps them. Read loads the bytes through v24::ReadBytes, sets
 * the folder from the path and passes the bytes to Parse; Write serializes the show and stores it
 * through v24::WriteBytes. A failed Parse or Read leaves the target show as it was.
 */
#include "showfile.h"

#include "v24file.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <array>
#include <cmath>

namespace showfile {

namespace {

const QString FileKey = QStringLiteral("file");
const QString OutputKey = QStringLiteral("output");
const QString OffsetKey = QStringLiteral("offset");
const QString EnabledKey = QStringLiteral("enabled");
const QString TcStartKey = QStringLiteral("tc_start");
const QString VersionKey = QStringLiteral("version");
const QString EntriesKey = QStringLiteral("entries");

Result Fail(const QString& reason) {
    return Result{false, reason};
}

QString Named(int number, const QString& file) {
    return file.isEmpty() ? QStringLiteral("Eintrag %1").arg(number)
                          : QStringLiteral("Eintrag %1 (%2)").arg(number).arg(file);
}

// One entry of the array; number counts from 1 for the message.
Result ParseEntry(const QJsonValue& value, int number, Entry& entry) {
    if (!value.isObject())
        return Fail(QStringLiteral("Eintrag %1 ist kein JSON-Objekt.").arg(number));
    // The object is copied because the known keys are removed from it at the end, and what remains
    // becomes entry.unknown.
    QJsonObject object = value.toObject();
    const QJsonValue file = object.value(FileKey);
    if (!file.isString() || file.toString().isEmpty())
        return Fail(QStringLiteral("%1: es fehlt \"file\", der Name der V24-Datei.").arg(Named(number, {})));
    entry.file = file.toString();
    const QString name = Named(number, entry.file);
    const QJsonValue output = object.value(OutputKey);
    if (!output.isString() || output.toString().isEmpty())
        return Fail(QStringLiteral("%1: es fehlt \"output\", der Ausgang.").arg(name));
    entry.output = output.toString();
    // An optional key that is absent leaves the entry's field as it came in.
    if (const QJsonValue offset = object.value(OffsetKey); !offset.isUndefined()) {
        const double value = offset.toDouble(NAN);
        if (!offset.isDouble() || value != std::floor(value) || std::abs(value) > MaxOffset)
            return Fail(QStringLiteral("%1: \"offset\" ist keine ganze Zahl von Hundertstelsekunden "
                                       "zwischen -%2 und %2.")
                            .arg(name)
                            .arg(MaxOffset));
        entry.offset = static_cast<std::int32_t>(value);
    }
    if (const QJsonValue enabled = object.value(EnabledKey); !enabled.isUndefined()) {
        if (!enabled.isBool())
            return Fail(QStringLiteral("%1: \"enabled\" ist weder true noch false.").arg(name));
        entry.enabled = enabled.toBool();
    }
    if (const QJsonValue tc = object.value(TcStartKey); !tc.isUndefined()) {
        if (!tc.isString() || !ParseTimecode(tc.toString(), entry.tcStart))
            return Fail(QStringLiteral("%1: \"tc_start\" ist kein Timecode der Form HH:MM:SS:FF.").arg(name));
    }
    // What remains after the five known keys are removed is kept as it is, so unknown keys survive
    // Serialize.
    for (const QString& key : {FileKey, OutputKey, OffsetKey, EnabledKey, TcStartKey})
        object.remove(key);
    entry.unknown = object;
    return Result{true, {}};
}

} // namespace

bool ParseTimecode(const QString& text, TimecodeStart& start) {
    // The form is exactly HH:MM:SS:FF: 11 characters, two digits at positions 0, 3, 6 and 9, with
    // colons between them.
    if (text.size() != 11)
        return false;
    std::array<int, 4> parts{};
    for (qsizetype part = 0; part < 4; ++part) {
        const QChar high = text[part * 3];
        const QChar low = text[part * 3 + 1];
        // QChar::isDigit also accepts non-ASCII digits, so the code point is also held to '9' or
        // below.
        if (!high.isDigit() || !low.isDigit() || high.unicode() > '9' || low.unicode() > '9')
            return false;
        if (part < 3 && text[part * 3 + 2] != u':')
            return false;
        parts[static_cast<std::size_t>(part)] = (high.unicode() - '0') * 10 + (low.unicode() - '0');
    }
    // Frames stop at 29: "01:02:03:29" is accepted, while "01:02:03:30" and "24:00:00:00" are
    // refused.
    if (parts[0] >= 24 || parts[1] >= 60 || parts[2] >= 60 || parts[3] >= 30)
        return false;
    // start is written only on success and keeps the original text, which Serialize writes back.
    start = TimecodeStart{text, parts[0], parts[1], parts[2], parts[3]};
    return true;
}

Result Parse(const QByteArray& json, Show& show) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return Fail(QStringLiteral("Die Show-Datei ist kein gültiges JSON (%1 bei Zeichen %2).")
                        .arg(parseError.errorString())
                        .arg(parseError.offset));
    if (!document.isObject())
        return Fail(QStringLiteral("Die Show-Datei ist kein JSON-Objekt."));
    QJsonObject top = document.object();
    const QJsonValue version = top.value(VersionKey);
    if (version.isUndefined())
        return Fail(QStringLiteral("Der Show-Datei fehlt \"version\"."));
    // Only a number equal to 1 passes. A string such as "1" is refused, and the message quotes it.
    if (!version.isDouble() || version.toDouble() != 1.0)
        return Fail(QStringLiteral("Die Show-Datei hat die Version %1; gelesen wird Version 1.")
                        .arg(version.isDouble()
                                 ? QString::number(version.toDouble())
                                 : QStringLiteral("\"%1\"").arg(version.toVariant().toString())));
    const QJsonValue entries = top.value(EntriesKey);
    if (!entries.isArray())
        return Fail(QStringLiteral("Der Show-Datei fehlt die Liste \"entries\"."));
    // Entries go into a local show, so a bad entry anywhere leaves show untouched; the first bad
    // entry ends the parse.
    Show read;
    const QJsonArray array = entries.toArray();
    read.entries.reserve(static_cast<std::size_t>(array.size()));
    for (qsizetype i = 0; i < array.size(); ++i) {
        Entry entry;
        if (Result r = ParseEntry(array.at(i), static_cast<int>(i + 1), entry); !r)
            return r;
        read.entries.push_back(std::move(entry));
    }
    // The two known top-level keys are dropped so that unknown holds only the rest; Serialize
    // inserts them again.
    top.remove(VersionKey);
    top.remove(EntriesKey);
    read.unknown = top;
    // The JSON does not carry the folder, so the caller's folder is kept; Read sets it before
    // calling Parse.
    read.folder = show.folder;
    show = std::move(read);
    return Result{true, {}};
}

QByteArray Serialize(const Show& show) {
    QJsonObject top = show.unknown;
    // The known keys are inserted after unknown is copied, so they replace any key of the same
    // name there.
    top.insert(VersionKey, 1);
    QJsonArray entries;
    for (const Entry& entry : show.entries) {
        QJsonObject object = entry.unknown;
        object.insert(FileKey, entry.file);
        object.insert(OutputKey, entry.output);
        object.insert(OffsetKey, entry.offset);
        object.insert(EnabledKey, entry.enabled);
        // All five keys are written every time, the optional ones included, so a file read without
        // "offset" gets one when it is saved.
        object.insert(TcStartKey, entry.tcStart.text);
        entries.append(object);
    }
    top.insert(EntriesKey, entries);
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

Result Read(const QString& path, Show& show) {
    QByteArray bytes;
    if (const v24::FileResult r = v24::ReadBytes(path, bytes); !r)
        return Fail(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), r.reason));
    Show read;
    // absolutePath lets FilePath resolve relative entry files against the show file's own folder.
    read.folder = QFileInfo(path).absolutePath();
    if (Result r = Parse(bytes, read); !r)
        return Fail(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), r.reason));
    show = std::move(read);
    return Result{true, {}};
}

Result Write(const QString& path, const Show& show) {
    const QByteArray bytes = Serialize(show);
    if (const v24::FileResult r = v24::WriteBytes(path, bytes.constData(), bytes.size()); !r)
        return Fail(r.reason);
    return Result{true, {}};
}

QString FilePath(const Show& show, const Entry& entry) {
    if (QFileInfo(entry.file).isAbsolute())
        return entry.file;
    // Without a folder, relative names resolve against the current working directory.
    return QDir(show.folder.isEmpty() ? QDir::currentPath() : show.folder).filePath(entry.file);
}

QString EntryName(const Show& show, std::size_t index) {
    // An index beyond the entries gives just "Eintrag n", without a file name.
    return Named(static_cast<int>(index + 1),
                 index < show.entries.size() ? show.entries[index].file : QString());
}

} // namespace showfile
