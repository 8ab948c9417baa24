#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

// Raised when an INI file cannot be written; what() is the German message in UTF-8.
class TIniWriteError : public std::runtime_error {
public:
    explicit TIniWriteError(const QString& path);
    [[nodiscard]] const QString& Path() const { return m_path; }

private:
    QString m_path;
};

// A small INI file that keeps everything it does not change: the order of sections and keys, comments,
// blank lines, unknown lines and line endings. The file is read once when the object is created;
// writes go to memory until UpdateFile().
//
// Section and key names compare without regard to letter case; the first of duplicate keys counts.
// Values are read trimmed of blanks and tabs; integers are decimal with an optional sign.
class TIniFile {
public:
    // A missing or unreadable file reads as empty.
    explicit TIniFile(QString path);

    [[nodiscard]] const QString& FileName() const { return m_path; }

    // Default when the key is missing or its value is not an integer in range.
    [[nodiscard]] int ReadInteger(const QString& section, const QString& key, int def) const;

    // Changes the key in place when it exists; otherwise adds it after the section's last key, and the
    // section at the end of the file when that is missing.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);

    // Writes the whole file (aside, then renamed over the old one, so a failure leaves the old file
    // whole). Throws TIniWriteError when the file cannot be written.
    void UpdateFile() const;

    // The file's text as UpdateFile() would write it.
    [[nodiscard]] QByteArray Contents() const;

private:
    struct Line {
        QByteArray Text;  // without its line break
        QByteArray Break; // "\n", "\r\n" or empty for a last line without one
    };

    // The value text of a key, or nothing when the section or key is missing.
    [[nodiscard]] std::optional<QByteArray> ReadValue(const QString& section, const QString& key) const;
    [[nodiscard]] qsizetype FindSection(const QString& section) const;
    [[nodiscard]] qsizetype FindKey(qsizetype sectionLine, const QString& key) const;
    [[nodiscard]] qsizetype SectionEnd(qsizetype sectionLine) const;

    QString m_path;
    QList<Line> m_lines;
    QByteArray m_newline = "\n";
};
