/*
 * Reads an INI file into a list of lines, each line's text kept apart from its own line break, and
 * finds sections and keys by scanning that list, matching names without regard to case. Writes
 * edit the lines in memory, so comments, blank lines and the file's own breaks are written back
 * unchanged. Nothing reaches the disk until UpdateFile writes the whole list in one go, throwing
 * TIniWriteError when that fails.
 */
#include "inifile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <utility>

namespace {

// Strips only spaces and tabs at both ends, so " a=1\t" gives "a=1"; other whitespace stays.
QByteArray Trimmed(const QByteArray& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.mid(begin, end - begin);
}

// The name of a "[name]" line, or nothing for any other line.
std::optional<QString> SectionName(const QByteArray& line) {
    const QByteArray t = Trimmed(line);
    if (!t.startsWith('['))
        return std::nullopt;
    // The first ']' ends the name and anything after it is ignored: "[ Main ] x" gives "Main".
    const qsizetype close = t.indexOf(']');
    if (close < 0)
        return std::nullopt;
    return QString::fromUtf8(Trimmed(t.mid(1, close - 1)));
}

bool IsComment(const QByteArray& trimmed) {
    return trimmed.startsWith(';') || trimmed.startsWith('#');
}

// The key of a "key=value" line, or nothing for any other line.
std::optional<QString> KeyName(const QByteArray& line) {
    const QByteArray t = Trimmed(line);
    // Blank lines, comments and section headers have no key.
    if (t.isEmpty() || IsComment(t) || t.startsWith('['))
        return std::nullopt;
    const qsizetype eq = t.indexOf('=');
    // Without '=', or with '=' as the first character, the line has no key.
    if (eq <= 0)
        return std::nullopt;
    const QByteArray key = Trimmed(t.left(eq));
    if (key.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(key);
}

bool SameName(const QString& a, const QString& b) {
    // Names match regardless of case, so "[main]" finds the section "Main".
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

TIniWriteError::TIniWriteError(const QString& path)
    : std::runtime_error(QStringLiteral("nach %1 kann nicht geschrieben werden")
                             .arg(QDir::toNativeSeparators(path))
                             .toStdString())
    , FPath(path) {}

TIniFile::TIniFile(QString path)
    : FPath(std::move(path)) {
    QFile file(FPath);
    // An unreadable or missing file leaves no lines: reads then return their defaults and writes
    // build the file anew in memory.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray data = file.readAll();
    qsizetype start = 0;
    while (start < data.size()) {
        const qsizetype nl = data.indexOf('\n', start);
        // A last line without a newline keeps an empty break, so it is written back without one.
        if (nl < 0) {
            FLines.append({data.mid(start), QByteArray()});
            break;
        }
        Line line{data.mid(start, nl - start), QByteArrayLiteral("\n")};
        // "a=1\r\n" is stored as the text "a=1" with the break "\r\n".
        if (line.Text.endsWith('\r')) {
            line.Text.chop(1);
            line.Break = QByteArrayLiteral("\r\n");
        }
        FLines.append(line);
        start = nl + 1;
    }
    // New lines follow the file's own line breaks.
    if (!FLines.isEmpty() && !FLines.first().Break.isEmpty())
        FNewline = FLines.first().Break;
}

qsizetype TIniFile::FindSection(const QString& section) const {
    // The first match wins: of a section with two headers, only the first is found.
    for (qsizetype i = 0; i < FLines.size(); ++i) {
        const auto name = SectionName(FLines[i].Text);
        if (name && SameName(*name, section))
            return i;
    }
    return -1;
}

qsizetype TIniFile::SectionEnd(qsizetype sectionLine) const {
    // A section runs up to the next header or the end of the list; the result is the index of that
    // header, or the line count.
    qsizetype i = sectionLine + 1;
    while (i < FLines.size() && !SectionName(FLines[i].Text))
        ++i;
    return i;
}

qsizetype TIniFile::FindKey(qsizetype sectionLine, const QString& key) const {
    const qsizetype end = SectionEnd(sectionLine);
    for (qsizetype i = sectionLine + 1; i < end; ++i) {
        const auto name = KeyName(FLines[i].Text);
        if (name && SameName(*name, key))
            return i;
    }
    return -1;
}

std::optional<QByteArray> TIniFile::ReadValue(const QString& section, const QString& key) const {
    const qsizetype s = FindSection(section);
    if (s < 0)
        return std::nullopt;
    const qsizetype k = FindKey(s, key);
    if (k < 0)
        return std::nullopt;
    const QByteArray& text = FLines[k].Text;
    // The value is everything after the first '=', trimmed, so "Left = 10 " gives "10" and later
    // '=' characters stay in it.
    return Trimmed(text.mid(text.indexOf('=') + 1));
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    const auto value = ReadValue(section, key);
    return value ? QString::fromUtf8(*value) : def;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    const auto value = ReadValue(section, key);
    if (!value)
        return def;
    bool ok = false;
    // Empty text, text such as "12px" or a number outside int gives the default.
    const int result = value->toInt(&ok, 10);
    return ok ? result : def;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    const QByteArray text = key.toUtf8() + '=' + value.toUtf8();
    qsizetype s = FindSection(section);
    if (s < 0) {
        // A final line without a break gets one first; otherwise the new header would be joined
        // onto its text.
        if (!FLines.isEmpty() && FLines.last().Break.isEmpty())
            FLines.last().Break = FNewline;
        FLines.append({'[' + section.toUtf8() + ']', FNewline});
        FLines.append({text, FNewline});
        return;
    }
    const qsizetype k = FindKey(s, key);
    if (k >= 0) {
        FLines[k].Text = text;
        return;
    }
    // After the section's last key, so that blank lines and comments before the next section stay there.
    qsizetype at = s + 1;
    const qsizetype end = SectionEnd(s);
    for (qsizetype i = s + 1; i < end; ++i) {
        if (KeyName(FLines[i].Text))
            at = i + 1;
    }
    // The line before the insertion point may be the file's last line without a break; it gets
    // one.
    if (FLines[at - 1].Break.isEmpty())
        FLines[at - 1].Break = FNewline;
    FLines.insert(at, {text, FNewline});
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

QByteArray TIniFile::Contents() const {
    QByteArray out;
    // Each text is followed by its own break, so an unchanged list reproduces the file byte for
    // byte.
    for (const Line& line : FLines)
        out += line.Text + line.Break;
    return out;
}

void TIniFile::UpdateFile() const {
    QSaveFile file(FPath);
    // A writable file in a folder where no file can be created aside is still written, in place.
    file.setDirectWriteFallback(true);
    const QByteArray data = Contents();
    // A failed open, a short write or a failed commit each throw TIniWriteError naming the path.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw TIniWriteError(FPath);
}
