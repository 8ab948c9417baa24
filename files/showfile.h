#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <vector>

// The show file (*.v24show, JSON, UTF-8): several cue lists, each on an output of its own, on one
// clock:
//   {"version": 1, "entries": [{"file": "a.v24", "output": "/dev/ttyUSB0", "offset": 0,
//                               "enabled": true, "tc_start": "01:00:00:00"}]}
// Fields this program does not know, at the top and in an entry, are kept and written back, so that
// a newer program's show survives a round trip through this one.
namespace showfile {

// The timecode at which an entry's time 0 falls when the show follows timecode, as written
// ("HH:MM:SS:FF") and split up; turning frames into time needs the frame rate, which the source tells.
struct TimecodeStart {
    QString text = QStringLiteral("00:00:00:00");
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int frames = 0;
};

struct Entry {
    QString file;            // as written: relative to the show file's folder, or absolute
    QString output;          // "/dev/ttyUSB0", "tcp:HOST:PORT" or "udp:HOST:PORT"
    std::int32_t offset = 0; // hundredths added to every cue's time; may be negative
    bool enabled = true;     // an entry that is off is kept in the file and not played
    TimecodeStart tcStart;
    QJsonObject unknown; // fields this program does not know, written back as they came
};

struct Show {
    std::vector<Entry> entries;
    QJsonObject unknown;
    // The folder relative file names are taken from; set by Read, used by FilePath.
    QString folder;
};

// Outcome of reading or writing; reason is a German sentence naming the entry and the fault.
struct Result {
    bool ok = false;
    QString reason;
    explicit operator bool() const { return ok; }
};

// The largest offset either way: 99:59:59.99.
constexpr std::int32_t MaxOffset = 35999999;

// Parses and checks a show file's text. On failure show is untouched.
Result Parse(const QByteArray& json, Show& show);
// The text of a show, indented, with the known fields first and the unknown ones kept.
[[nodiscard]] QByteArray Serialize(const Show& show);
// Reads and parses the file at path; show.folder becomes the file's folder.
Result Read(const QString& path, Show& show);
// Writes through QSaveFile: a failed write leaves the old file whole.
Result Write(const QString& path, const Show& show);

// "HH:MM:SS:FF" with two digits each, hours below 24, minutes and seconds below 60, frames below 30.
bool ParseTimecode(const QString& text, TimecodeStart& start);
// The entry's file as a path to open: absolute as written, or within show.folder.
[[nodiscard]] QString FilePath(const Show& show, const Entry& entry);
// "Eintrag 2 (b.v24)": how messages name an entry; index from 0.
[[nodiscard]] QString EntryName(const Show& show, std::size_t index);

} // namespace showfile
