/*
 * Reads the file once into a list of lines, each keeping its text and its own line break, and then
 * answers reads and applies writes by scanning that list. A section runs from its "[name]" line to
 * the next such line; keys are looked up only inside it, without regard to case, and the first
 * match wins. Writes change or insert lines in memory, using the file's line break. Contents joins
 * text and break back together, and UpdateFile hands that text to QSaveFile.
 */
#include "inifile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <utility>

namespace {

// Only spaces and tabs are stripped, so " \tA=1 " becomes "A=1" while other whitespace stays.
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
    // A line such as "[abc" with no closing bracket is not a section; text after the ']' is
    // ignored, so "[ Geo ] x" names "Geo".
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
    if (t.isEmpty() || IsComment(t) || t.startsWith('['))
        return std::nullopt;
    const qsizetype eq = t.indexOf('=');
    // An index of 0 means the trimmed line starts with '=', as in "=x", which has no key; -1 means
    // there is no '=' at all.
    if (eq <= 0)
        return std::nullopt;
    const QByteArray key = Trimmed(t.left(eq));
    if (key.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(key);
}

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

TIniWriteError::TIniWriteError(const QString& path)
    : std::runtime_error(QStringLiteral("nach %1 kann nicht geschrieben werden")
                             .arg(QDir::toNativeSeparators(path))
                             .toStdString())
    , m_path(path) {}

TIniFile::TIniFile(QString path)
    : m_path(std::move(path)) {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray data = file.readAll();
    qsizetype start = 0;
    while (start < data.size()) {
        // A file that ends in "\n" yields no empty last line, because the loop stops once start
        // reaches the size; only a final line without a break gets an empty Break.
        const qsizetype nl = data.indexOf('\n', start);
        if (nl < 0) {
            m_lines.append({data.mid(start), QByteArray()});
            break;
        }
        Line line{data.mid(start, nl - start), QByteArrayLiteral("\n")};
        if (line.Text.endsWith('\r')) {
            line.Text.chop(1);
            line.Break = QByteArrayLiteral("\r\n");
        }
        m_lines.append(line);
        start = nl + 1;
    }
    // New lines follow the file's own line breaks.
    if (!m_lines.isEmpty() && !m_lines.first().Break.isEmpty())
        m_newline = m_lines.first().Break;
}

qsizetype TIniFile::FindSection(const QString& section) const {
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const auto name = SectionName(m_lines[i].Text);
        if (name && SameName(*name, section))
            return i;
    }
    return -1;
}

qsizetype TIniFile::SectionEnd(qsizetype sectionLine) const {
    qsizetype i = sectionLine + 1;
    // Blank lines and comments after a section's last key count as part of that section, up to the
    // next section line or the end of the list.
    while (i < m_lines.size() && !SectionName(m_lines[i].Text))
        ++i;
    return i;
}

qsizetype TIniFile::FindKey(qsizetype sectionLine, const QString& key) const {
    const qsizetype end = SectionEnd(sectionLine);
    for (qsizetype i = sectionLine + 1; i < end; ++i) {
        const auto name = KeyName(m_lines[i].Text);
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
    const QByteArray& text = m_lines[k].Text;
    // The value starts after the first '=', so "A = x=y" reads "x=y".
    return Trimmed(text.mid(text.indexOf('=') + 1));
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    const auto value = ReadValue(section, key);
    if (!value)
        return def;
    bool ok = false;
    // Base 10 only: "0x10", "12abc" and values outside the int range all fail and give def.
    const int result = value->toInt(&ok, 10);
    return ok ? result : def;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    // The line is rebuilt without blanks around '=', so a replaced key loses its original spacing
    // and anything else that was on its line.
    const QByteArray text = key.toUtf8() + '=' + value.toUtf8();
    qsizetype s = FindSection(section);
    if (s < 0) {
        // The last line gets a break first, otherwise the new section header would be joined onto
        // it.
        if (!m_lines.isEmpty() && m_lines.last().Break.isEmpty())
            m_lines.last().Break = m_newline;
        m_lines.append({'[' + section.toUtf8() + ']', m_newline});
        m_lines.append({text, m_newline});
        return;
    }
    const qsizetype k = FindKey(s, key);
    if (k >= 0) {
        m_lines[k].Text = text;
        return;
    }
    // After the section's last key, so that blank lines and comments before the next section stay there.
    qsizetype at = s + 1;
    const qsizetype end = SectionEnd(s);
    for (qsizetype i = s + 1; i < end; ++i) {
        if (KeyName(m_lines[i].Text))
            at = i + 1;
    }
    // The line before the insertion point may be the file's last line without a break; giving it
    // one keeps the new key on a line of its own.
    if (m_lines[at - 1].Break.isEmpty())
        m_lines[at - 1].Break = m_newline;
    m_lines.insert(at, {text, m_newline});
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

QByteArray TIniFile::Contents() const {
    QByteArray out;
    for (const Line& line : m_lines)
        out += line.Text + line.Break;
    return out;
}

void TIniFile::UpdateFile() const {
    QSaveFile file(m_path);
    // A writable file in a folder where no file can be created aside is still written, in place.
    file.setDirectWriteFallback(true);
    const QByteArray data = Contents();
    // QSaveFile discards its work when it is not committed, so an error at any of the three steps
    // leaves the old file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw TIniWriteError(m_path);
}
