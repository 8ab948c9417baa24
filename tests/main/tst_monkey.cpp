// A seeded random-input run on the real main window: keys, typed text, clicks on cells and tool
// buttons, the grid's context menu, the settings and Info dialogs, message boxes and file dialogs
// answered at random, opens of valid, truncated and damaged files, and saves that a file-size limit
// makes fail at random. After every step the window is checked against a view of the document worked
// out here, independently of the window's own rendering. A failure prints the seed and the shortest
// list of steps found that still fails.
//
// KADENZO_MONKEY_SECONDS (default 30) bounds the run, KADENZO_MONKEY_SEED (default: from the clock)
// fixes it; scripts/monkey.sh sets both.

#include "cuegrid.h"
#include "filesizelimit.h"
#include "formparts.h"
#include "mainform.h"
#include "options.h"
#include "playbackform.h"
#include "shrinksteps.h"
#include "testfiles.h"
#include "testinipath.h"
#include "timingform.h"
#include "toolbar.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------------
// The document as this test sees it: plain values, rendered and decoded here.

struct TPlainCue {
    // Time in hundredths of a second, as RenderTime splits it; a file holds three bytes of it.
    std::int32_t time = 0;
    bool flag = false;
    std::uint8_t aux = 0;
    QByteArray data;
    // Compares memberwise, data bytes included; the checks compare whole cue lists with it.
    bool operator==(const TPlainCue&) const = default;
};

struct TPlainDoc {
    // Defaults to 99, so Encode(TPlainDoc{}) writes 99 as the settings of empty.v24.
    std::uint8_t settings = 99;
    std::vector<TPlainCue> cues;
};

// Copies the list in its own order, reading each cue's bytes through GetByte for 0 to Length - 1.
TPlainDoc Snapshot(const TV24List& list) {
    TPlainDoc doc;
    doc.settings = list.Settings;
    for (const TV24Cue& cue : list) {
        TPlainCue plain{cue.Time, cue.Flag, cue.AuxByte, {}};
        for (int i = 0; i < cue.Length; ++i)
            plain.data.append(static_cast<char>(cue.GetByte(static_cast<std::uint8_t>(i))));
        doc.cues.push_back(plain);
    }
    return doc;
}

// The first 16 bytes of every file; Decode checks them and Encode writes them.
const QByteArray Signature("V24-FILE V2.0\r\n\x1a", 16);

// A V24 file as bytes, decoded without the program's reader; nullopt when it is none.
std::optional<TPlainDoc> Decode(const QByteArray& bytes) {
    // Layout as this test reads it: a 512-byte header that starts with Signature, the record size
    // at byte 16 and the settings at byte 20, then records from offset 512. Fewer than 512 bytes,
    // a different signature or a record size under 6 give nullopt.
    if (bytes.size() < 512 || !bytes.startsWith(Signature))
        return std::nullopt;
    const int size = static_cast<std::uint8_t>(bytes.at(16));
    if (size < 6)
        return std::nullopt;
    TPlainDoc doc;
    doc.settings = static_cast<std::uint8_t>(bytes.at(20));
    auto byte = [&bytes](qsizetype at) { return static_cast<std::uint8_t>(bytes.at(at)); };
    // A trailing part shorter than one record is dropped. With size 22 and 530 bytes, no record is
    // read, since 512 + 22 > 530.
    for (qsizetype at = 512; at + size <= bytes.size(); at += size) {
        TPlainCue cue;
        // The time is three bytes, low byte first; the flag is the top bit of byte 3.
        cue.time = byte(at) | (byte(at + 1) << 8) | (byte(at + 2) << 16);
        cue.flag = (byte(at + 3) & 0x80) != 0;
        cue.aux = byte(at + 4);
        const int length = byte(at + 5);
        // At most size - 6 data bytes are stored per record, and a larger length byte is made up
        // with zero bytes. For example, size 10 and length 7 give four read bytes and three zeros.
        cue.data = bytes.mid(at + 6, std::min(length, size - 6));
        cue.data.append(QByteArray(length - cue.data.size(), '\0'));
        doc.cues.push_back(cue);
    }
    return doc;
}

// Writes the layout Decode reads, using one record size for all cues: six plus the longest data,
// capped at 255. An empty document is therefore the bare 512-byte header with record size 6.
QByteArray Encode(const TPlainDoc& doc) {
    int longest = 0;
    for (const TPlainCue& cue : doc.cues)
        longest = std::max(longest, static_cast<int>(cue.data.size()));
    const int size = std::min(longest + 6, 255);
    QByteArray bytes(512, '\0');
    bytes.replace(0, 16, Signature);
    bytes[16] = static_cast<char>(size);
    bytes[20] = static_cast<char>(doc.settings);
    for (const TPlainCue& cue : doc.cues) {
        QByteArray record(size, '\0');
        record[0] = static_cast<char>(cue.time & 0xff);
        record[1] = static_cast<char>((cue.time >> 8) & 0xff);
        record[2] = static_cast<char>((cue.time >> 16) & 0xff);
        record[3] = static_cast<char>(cue.flag ? 0x80 : 0);
        record[4] = static_cast<char>(cue.aux);
        record[5] = static_cast<char>(cue.data.size());
        // Data past size - 6 is cut, while byte 5 keeps the full length. RandomDoc's data stays
        // under 40 bytes, well inside the cap.
        record.replace(6, std::min<qsizetype>(cue.data.size(), size - 6), cue.data.left(size - 6));
        bytes += record;
    }
    return bytes;
}

// What the file written from doc must hold: its cues in time order; the writer refuses a time it
// cannot keep, so every time is written as it is.
bool SameAsWritten(const TPlainDoc& file, const TPlainDoc& doc) {
    // The settings and every cue, in the given order, must match exactly.
    if (file.settings != doc.settings || file.cues.size() != doc.cues.size())
        return false;
    for (std::size_t i = 0; i < doc.cues.size(); ++i) {
        if (!(file.cues[i] == doc.cues[i]))
            return false;
    }
    return true;
}

// Hours as they are: a file's times stop at 46:36:12.15.
QString RenderTime(std::int32_t time) {
    // The units are hundredths. 123456 gives 0 hours, 20 minutes (120000), 34 seconds and 56
    // hundredths, that is "00:20:34.56". Hours are not wrapped.
    const std::int32_t v = time;
    return QString::asprintf("%02d:%02d:%02d.%02d", v / 360000, v % 360000 / 6000, v % 6000 / 100, v % 100);
}

// Bytes 32 to 127 show as that character; every other byte shows as U+0001.
QString RenderAscii(const QByteArray& data) {
    QString text;
    for (const char c : data) {
        const auto b = static_cast<std::uint8_t>(c);
        text += (b >= 32 && b <= 127) ? QChar(static_cast<char16_t>(b)) : QChar(u'\x01');
    }
    return text;
}

// Upper-case hex pairs separated by one space; bytes 0x0a and 0xff give "0A FF".
QString RenderHex(const QByteArray& data) {
    return QString::fromLatin1(data.toHex(' ').toUpper());
}

// Grid row 1 shows cue 0, and any row outside the cues, such as the row after the last, is
// expected to be empty. Column 0 is the time, column 1 the ASCII text and column 2 the hex.
QString RenderCell(const TPlainDoc& doc, int col, int row) {
    if (row < 1 || row > static_cast<int>(doc.cues.size()))
        return {};
    const TPlainCue& cue = doc.cues[static_cast<std::size_t>(row - 1)];
    return col == 0 ? RenderTime(cue.time) : col == 1 ? RenderAscii(cue.data) : RenderHex(cue.data);
}

// Six panels: cue count, baud, data bits, parity, stop bits and the modified mark. Settings 255
// leave panels 1 to 4 empty. Otherwise bits 0-2 pick the baud, bits 3-4 the parity, bit 5 the stop
// bits and bit 6 the data bits. 99 is binary 01100011, which gives " 9600 Baud", " No parity", " 2
// Stopbits" and " 8 bit".
QStringList RenderStatus(const TPlainDoc& doc, bool modified) {
    static const char* const baud[] = {" 1200 Baud",  " 2400 Baud",  " 4800 Baud",  " 9600 Baud",
                                       " 19200 Baud", " 38400 Baud", " 31250 Baud", " ???? Baud"};
    static const char* const parity[] = {" No parity", " Odd parity", " Even parity", " "};
    const auto n = static_cast<int>(doc.cues.size());
    // Reads " 1 Cue" for one cue, and " 0 Cues" or " 2 Cues" otherwise.
    QStringList panels{u" "_s + QString::number(n) + (n == 1 ? u" Cue"_s : u" Cues"_s), {}, {}, {}, {}, {}};
    const std::uint8_t s = doc.settings;
    if (s != 255) {
        panels[1] = QString::fromLatin1(baud[s & 7]);
        panels[2] = ((s >> 6) & 1) != 0 ? u" 8 bit"_s : u" 7 bit"_s;
        panels[3] = QString::fromLatin1(parity[(s >> 3) & 3]);
        panels[4] = ((s >> 5) & 1) != 0 ? u" 2 Stopbits"_s : u" 1 Stopbit"_s;
    }
    panels[5] = modified ? u" <geändert> "_s : QString();
    return panels;
}

// ---------------------------------------------------------------------------------------------------
// Steps

enum class TKind { Type, Key, ClickCell, Tool, Menu };

// One key press for a Key step; the name is used only by Describe.
struct TKey {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    const char* name;
};

// Steps index this table with a % KeyCount. The entries listed twice (Down, Enter and Ctrl+Z)
// therefore come up about twice as often as the rest.
const TKey Keys[] = {
    {Qt::Key_Up, Qt::NoModifier, "Up"},
    {Qt::Key_Down, Qt::NoModifier, "Down"},
    {Qt::Key_Down, Qt::NoModifier, "Down"},
    {Qt::Key_Left, Qt::NoModifier, "Left"},
    {Qt::Key_Right, Qt::NoModifier, "Right"},
    {Qt::Key_Home, Qt::NoModifier, "Home"},
    {Qt::Key_End, Qt::NoModifier, "End"},
    {Qt::Key_PageUp, Qt::NoModifier, "PageUp"},
    {Qt::Key_PageDown, Qt::NoModifier, "PageDown"},
    {Qt::Key_Home, Qt::ControlModifier, "Ctrl+Home"},
    {Qt::Key_End, Qt::ControlModifier, "Ctrl+End"},
    {Qt::Key_F2, Qt::NoModifier, "F2"},
    {Qt::Key_Return, Qt::NoModifier, "Enter"},
    {Qt::Key_Return, Qt::NoModifier, "Enter"},
    {Qt::Key_Enter, Qt::KeypadModifier, "KeypadEnter"},
    {Qt::Key_Escape, Qt::NoModifier, "Escape"},
    {Qt::Key_Tab, Qt::NoModifier, "Tab"},
    {Qt::Key_Backtab, Qt::ShiftModifier, "Shift+Tab"},
    {Qt::Key_Backspace, Qt::NoModifier, "Backspace"},
    {Qt::Key_Insert, Qt::NoModifier, "Insert"},
    {Qt::Key_Delete, Qt::NoModifier, "Delete"},
    {Qt::Key_Insert, Qt::ShiftModifier, "Shift+Insert"},
    {Qt::Key_Insert, Qt::ControlModifier, "Ctrl+Insert"},
    {Qt::Key_Delete, Qt::ShiftModifier, "Shift+Delete"},
    {Qt::Key_Z, Qt::ControlModifier, "Ctrl+Z"},
    {Qt::Key_Z, Qt::ControlModifier, "Ctrl+Z"},
    {Qt::Key_Y, Qt::ControlModifier, "Ctrl+Y"},
    {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+Z"},
    {Qt::Key_A, Qt::ControlModifier, "Ctrl+A"},
    {Qt::Key_C, Qt::ControlModifier, "Ctrl+C"},
    {Qt::Key_X, Qt::ControlModifier, "Ctrl+X"},
    {Qt::Key_V, Qt::ControlModifier, "Ctrl+V"},
};
constexpr std::uint32_t KeyCount = std::size(Keys);

// Typed text: digits, hex letters, the mask's literals, other printable characters and ones the ASCII
// column keeps the old byte for.
const QString Typed = u"0123456789abcdefABCDEF :. :.xyzQ!~\u007f\u00e4\u00df"_s;

// The tool buttons by object name; Save-like ones may run under a file-size limit.
const char* const Tools[] = {"BtnNew", "BtnOpen", "BtnSave", "BtnSaveAs", "BtnSort", "BtnOptions",
                             "BtnIns", "BtnDel",  "BtnInfo", "BtnExit",   "BtnSave", "BtnOpen"};
// Save and Open are listed twice in Tools, so Tool steps pick them about twice as often as the
// other buttons.
constexpr std::uint32_t ToolCount = std::size(Tools);

// One random action. How a and b are read depends on kind and is always taken modulo a table size,
// so any 32-bit values make a valid step.
struct TStep {
    TKind kind = TKind::Key;
    // For Type and Key, an index into Typed or Keys; for ClickCell, the column as a % 3; for Tool,
    // an index into Tools; for Menu, an index among the enabled context menu actions.
    std::uint32_t a = 0;
    // Used by ClickCell only: b % 16 picks a visible row, and bit 0x100 makes the click a double
    // click.
    std::uint32_t b = 0;
    // Writes past this many bytes fail during the step; 0: no limit.
    std::uint32_t sizeLimit = 0;
    // One number per modal widget that comes up, in order; each picks a button, a file or a choice.
    std::vector<std::uint32_t> answers;

    // Uses the same modulo arithmetic as Act, so the text names what the step actually did.
    // Answers are shown modulo 1000 only to keep the line short.
    [[nodiscard]] QString Describe() const {
        QString text;
        switch (kind) {
        case TKind::Type:
            text = u"type '%1'"_s.arg(Typed.at(a % Typed.size()));
            break;
        case TKind::Key:
            text = u"key %1"_s.arg(QString::fromLatin1(Keys[a % KeyCount].name));
            break;
        case TKind::ClickCell:
            text = u"click cell, column %1, visible row %2%3"_s.arg(a % 3).arg(b % 16).arg(
                (b & 0x100) != 0 ? u" (double)"_s : QString());
            break;
        case TKind::Tool:
            text = u"tool %1"_s.arg(QString::fromLatin1(Tools[a % ToolCount]));
            break;
        case TKind::Menu:
            text = u"context menu item %1"_s.arg(a);
            break;
        }
        if (sizeLimit != 0)
            text += u", writes fail past %1 bytes"_s.arg(sizeLimit);
        if (!answers.empty()) {
            QStringList list;
            for (const std::uint32_t answer : answers)
                list << QString::number(answer % 1000);
            text += u", answers "_s + list.join(u',');
        }
        return text;
    }
};

// The same seed always gives the same steps. The draws for each step come in a fixed order (kind,
// a, b, then limit and answers), so changing that order changes the steps of every seed. Kinds
// come as 35% Type, 40% Key, 10% ClickCell, 12% Tool and 3% Menu.
std::vector<TStep> MakeSteps(std::uint64_t seed, int count) {
    std::mt19937_64 random(seed);
    auto pick = [&random](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    std::vector<TStep> steps;
    for (int i = 0; i < count; ++i) {
        TStep step;
        const std::uint32_t roll = pick(100);
        step.kind = roll < 35   ? TKind::Type
                    : roll < 75 ? TKind::Key
                    : roll < 85 ? TKind::ClickCell
                    : roll < 97 ? TKind::Tool
                                : TKind::Menu;
        step.a = static_cast<std::uint32_t>(random());
        step.b = static_cast<std::uint32_t>(random());
        // Only Key and Tool steps get a size limit (one in three, from 1 to 3000 bytes) and eight
        // answers. Any other step answers every modal widget with 0, the value NextAnswer returns
        // on an empty queue.
        if (step.kind == TKind::Tool || step.kind == TKind::Key) {
            if (pick(3) == 0)
                step.sizeLimit = 1 + pick(3000);
            for (int k = 0; k < 8; ++k)
                step.answers.push_back(static_cast<std::uint32_t>(random()));
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

// ---------------------------------------------------------------------------------------------------
// Files the open dialog offers: valid, truncated and damaged ones, all made from the seed.

TPlainDoc RandomDoc(std::mt19937_64& random, int maxCues) {
    // Settings are 99 or 255 a quarter of the time each, and random otherwise. Times are under
    // 9000 two times in three and any 24-bit value otherwise. Data is under 17 bytes nine times in
    // ten and under 40 otherwise, with half of its bytes printable.
    TPlainDoc doc;
    const std::uint32_t settingsRoll = static_cast<std::uint32_t>(random() % 4);
    doc.settings = settingsRoll == 0 ? 99 : settingsRoll == 1 ? 255 : static_cast<std::uint8_t>(random());
    const int count = static_cast<int>(random() % static_cast<std::uint64_t>(maxCues + 1));
    for (int i = 0; i < count; ++i) {
        TPlainCue cue;
        cue.time = static_cast<std::int32_t>(random() % 3 == 0 ? random() % 0x1000000 : random() % 9000);
        cue.flag = random() % 4 == 0;
        cue.aux = static_cast<std::uint8_t>(random() % 3 == 0 ? random() : 0);
        const int length = static_cast<int>(random() % 10 == 0 ? random() % 40 : random() % 17);
        for (int k = 0; k < length; ++k)
            cue.data.append(static_cast<char>(random() % 2 == 0 ? 32 + random() % 96 : random()));
        doc.cues.push_back(cue);
    }
    return doc;
}

// The seed is mixed with a constant so the files' random stream differs from MakeSteps' stream for
// the same seed. This makes up to twelve files: four valid (the last with up to 400 cues), one
// empty, three truncated and four damaged.
QStringList MakeOpenFiles(const QString& folder, std::uint64_t seed) {
    std::mt19937_64 random(seed ^ 0x5eed5eedULL);
    QDir().mkpath(folder);
    QStringList paths;
    auto put = [&](const QString& name, const QByteArray& bytes) {
        const QString path = folder + u'/' + name;
        // A file that could not be written is left out of the list, so the open dialog never
        // offers a missing path.
        if (PutFile(path, bytes))
            paths << path;
    };
    for (int i = 0; i < 4; ++i)
        put(u"valid%1.v24"_s.arg(i), Encode(RandomDoc(random, i == 3 ? 400 : 30)));
    put(u"empty.v24"_s, Encode(TPlainDoc{}));
    for (int i = 0; i < 3; ++i) {
        const QByteArray whole = Encode(RandomDoc(random, 20));
        // Each file is cut to any length from 0 to its whole size, so the header itself may be
        // incomplete.
        put(u"truncated%1.v24"_s.arg(i),
            whole.left(static_cast<qsizetype>(random() % static_cast<std::uint64_t>(whole.size() + 1))));
    }
    for (int i = 0; i < 4; ++i) {
        QByteArray bytes = Encode(RandomDoc(random, 20));
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int k = 0; k < flips; ++k) {
            // Header bytes 16 (record size) and 20 (settings) and the records are the interesting ones;
            // now and then the signature.
            const std::uint64_t where = random() % 6;
            // Half of the flips land in the record area, and a sixth each on the record size, the
            // settings and a signature byte. With no cues the size is 512, so the record pick
            // becomes offset 512 and the check below skips the flip.
            const qsizetype at =
                where == 0   ? 16
                : where == 1 ? 20
                : where == 2
                    ? static_cast<qsizetype>(random() % 16)
                    : static_cast<qsizetype>(512 + random() % std::max<std::uint64_t>(1, bytes.size() - 512));
            if (at < bytes.size())
                bytes[at] = static_cast<char>(random());
        }
        put(u"damaged%1.v24"_s.arg(i), bytes);
    }
    return paths;
}

// ---------------------------------------------------------------------------------------------------
// One run of steps on a fresh window.

class TMonkeyRun {
public:
    // Makes the files the open dialog may offer from the seed, so every run with one seed sees the
    // same files. Saves go to a separate folder.
    explicit TMonkeyRun(std::uint64_t seed) {
        m_openFolder = m_dir.filePath(u"in"_s);
        m_saveFolder = m_dir.filePath(u"out"_s);
        QDir().mkpath(m_saveFolder);
        m_openFiles = MakeOpenFiles(m_openFolder, seed);
    }

    // Runs the steps; the first broken check as text, or an empty text. stepsDone tells how many ran.
    QString Run(const std::vector<TStep>& steps, int* stepsDone = nullptr) {
        // Builds a new form on each call and keeps m_clean current through the document's signals.
        // It drives the steps while m_answerer answers modal widgets. The loop stops after the
        // first failing step, which counts in stepsDone.
        m_form = std::make_unique<TMainForm>(TestIniPath());
        TCueDocument* document = m_form->Document();
        // A save or an open leaves the document unmodified. Both signals then record the list as
        // the one now on disk, and Check accepts it as the content of the changed file and as the
        // unmodified state.
        QObject::connect(document, &TCueDocument::ModifiedChanged, m_form.get(), [this](bool modified) {
            if (!modified)
                RecordClean();
        });
        QObject::connect(document, &TCueDocument::ListReset, m_form.get(), [this] {
            if (!m_form->Modified())
                RecordClean();
        });
        m_clean = Snapshot(m_form->Document()->List());
        if (!ShowWindow())
            return u"the window did not become active"_s;
        // Polls for modal widgets every 2 ms. Act's clicks can block inside a modal loop, and only
        // this timer can answer there.
        m_answerer.setInterval(2);
        QObject::connect(&m_answerer, &QTimer::timeout, [this] { Answer(); });
        m_answerer.start();
        // The fresh window is checked before any step, without comparing files.
        QString failure = Check(nullptr);
        int done = 0;
        for (const TStep& step : steps) {
            if (!failure.isEmpty())
                break;
            failure = RunStep(step);
            ++done;
        }
        m_answerer.stop();
        // Stopped and disconnected before the form goes, so no tick reaches Answer once m_form is
        // reset.
        QObject::disconnect(&m_answerer, nullptr, nullptr, nullptr);
        if (stepsDone != nullptr)
            *stepsDone = done;
        // Nothing may ask on the way out.
        m_form->Document()->SetModified(false);
        m_form.reset();
        return failure;
    }

private:
    // Focus goes to the grid so the first keys reach it, as keysToGrid in RunStep expects.
    bool ShowWindow() {
        m_form->show();
        m_form->activateWindow();
        if (!QTest::qWaitForWindowActive(m_form.get()))
            return false;
        GridOf(*m_form)->setFocus();
        return true;
    }

    // Keeps the file name with the snapshot so Check can match a changed file to the document
    // written under its name.
    void RecordClean() {
        m_clean = Snapshot(m_form->Document()->List());
        m_writtenThisStep.emplace_back(m_form->FileName(), m_clean);
    }

    // Hidden files are included, so any file that appears in either folder during a step gets
    // compared.
    std::map<QString, QByteArray> FolderBytes() const {
        std::map<QString, QByteArray> files;
        for (const QString& folder : {m_openFolder, m_saveFolder})
            for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
                files[info.absoluteFilePath()] = FileBytes(info.absoluteFilePath());
        return files;
    }

    // Loads the step's answers, records the folders and the cue position, and acts. It then puts
    // the window back where keys reach it and checks the line keys, Sort, and finally Check.
    QString RunStep(const TStep& step) {
        m_answers.assign(step.answers.begin(), step.answers.end());
        m_writtenThisStep.clear();
        const std::map<QString, QByteArray> before = FolderBytes();
        const int countBefore = m_form->Document()->List().Count();
        // Grid row 1 is cue 0, so this is the cue index under the cursor. It equals countBefore on
        // the row after the last cue.
        const int indexBefore = GridOf(*m_form)->Row() - 1;
        // Keys reach the lines only through the grid or its editor; with the timeline shown (its
        // menu item), Tab takes them to the strip, where Insert and Delete do nothing.
        const QWidget* focusBefore = QApplication::focusWidget();
        // An unset focus counts as the grid, as it does in Act.
        const bool keysToGrid = focusBefore == nullptr || focusBefore == GridOf(*m_form) ||
                                GridOf(*m_form)->isAncestorOf(focusBefore);
        {
            // The limit lives only for Act and the event processing; the checks below read the
            // files after its block has ended.
            std::optional<TFileSizeLimit> limit;
            if (step.sizeLimit != 0)
                limit.emplace(step.sizeLimit);
            Act(step);
            // Lets queued work from the step run before anything is checked.
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
        }
        // A context menu left open would take the next keys.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        // The tool windows (timing check, playback, search) are not modal: while one is active, keys
        // go to it, not to the grid. The run closes them as soon as they have come up, so that its keys
        // stay the grid's.
        for (QWidget* tool : m_form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (tool->isWindow() && tool->isVisible() && !tool->isModal())
                tool->close();
        // After Exit the window may be hidden, so it is shown again and the run goes on.
        if (!m_form->isVisible() && !ShowWindow())
            return u"the window did not come back after Exit"_s;
        // A window manager gives the window back its activation when a dialog closes; the offscreen
        // platform does not, and keys would then reach a widget the user could not type into.
        if (QApplication::activeWindow() != m_form.get()) {
            m_form->activateWindow();
            if (!QTest::qWaitForWindowActive(m_form.get()))
                return u"the window did not become active again after the step"_s;
        }

        // Direct consequences of the line keys and of Sort.
        const int count = m_form->Document()->List().Count();
        // Insert on a cue or on the row after the last must add exactly one cue and set the
        // modified mark; on 5 cues with indexBefore 5, the count must become 6. Delete needs a cue
        // under the cursor, so indexBefore 5 of 5 is not checked.
        if (step.kind == TKind::Key && keysToGrid) {
            const TKey& key = Keys[step.a % KeyCount];
            if (key.mods == Qt::NoModifier && key.key == Qt::Key_Insert && indexBefore <= countBefore &&
                (count != countBefore + 1 || !m_form->Modified()))
                return u"Insert on line %1 of %2: %3 cues, modified %4"_s.arg(indexBefore)
                    .arg(countBefore)
                    .arg(count)
                    .arg(m_form->Modified());
            if (key.mods == Qt::NoModifier && key.key == Qt::Key_Delete && indexBefore < countBefore &&
                (count != countBefore - 1 || !m_form->Modified()))
                return u"Delete on line %1 of %2: %3 cues, modified %4"_s.arg(indexBefore)
                    .arg(countBefore)
                    .arg(count)
                    .arg(m_form->Modified());
        }
        // Sort must mark the document modified even when it was already in order, and must leave
        // it sorted.
        if (step.kind == TKind::Tool && qstrcmp(Tools[step.a % ToolCount], "BtnSort") == 0) {
            if (!m_form->Modified())
                return u"Sort left the document unmodified"_s;
            if (!m_form->Document()->List().IsSorted())
                return u"Sort left the list out of order"_s;
        }
        return Check(&before);
    }

    void Act(const TStep& step) {
        TCueGrid* grid = GridOf(*m_form);
        // With no focus widget, the events go to the grid.
        QWidget* focus = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : grid;
        switch (step.kind) {
        case TKind::Type: {
            const QChar c = Typed.at(step.a % Typed.size());
            // Characters below 127 are sent by key code. The rest (DEL and the two Latin-1 letters
            // of Typed) go as text with Qt::Key_unknown. Space, colon and period appear twice in
            // Typed and so come up more often.
            if (c.unicode() < 127)
                QTest::keyClick(focus, static_cast<char>(c.unicode()));
            else
                QTest::sendKeyEvent(QTest::Click, focus, Qt::Key_unknown, QString(c), Qt::NoModifier);
            break;
        }
        case TKind::Key: {
            const TKey& key = Keys[step.a % KeyCount];
            QTest::keyClick(focus, key.key, key.mods);
            break;
        }
        case TKind::ClickCell: {
            // Picks among the visible rows. rowAt gives -1 below the last row, and then the last
            // model row bounds the span. With top 5 and bottom 14 the span is 10, and b % 16 = 13
            // gives row 5 + 3 = 8.
            const int top = std::max(0, grid->rowAt(0));
            const int bottom = grid->rowAt(grid->viewport()->height() - 1);
            const int last = bottom < 0 ? grid->model()->rowCount() - 1 : bottom;
            const int span = std::max(1, last - top + 1);
            const QModelIndex index = grid->model()->index(top + static_cast<int>(step.b % 16) % span,
                                                           static_cast<int>(step.a % 3));
            // An empty model gives an invalid index, and no click is made.
            if (!index.isValid())
                break;
            const QPoint at = grid->visualRect(index).center();
            if ((step.b & 0x100) != 0)
                QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
            else
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
            break;
        }
        case TKind::Tool: {
            auto* button =
                m_form->findChild<QAbstractButton*>(QString::fromLatin1(Tools[step.a % ToolCount]));
            if (button != nullptr)
                QTest::mouseClick(button, Qt::LeftButton);
            break;
        }
        case TKind::Menu: {
            // Updates the enabled states first so they match the current document, since the menu
            // itself is never shown. One enabled, non-separator action is then triggered directly.
            m_form->Controller()->UpdateActions();
            QList<QAction*> actions;
            for (QAction* action : GridMenuOf(*m_form)->actions())
                if (!action->isSeparator() && action->isEnabled())
                    actions << action;
            if (!actions.isEmpty())
                actions.at(static_cast<qsizetype>(step.a % static_cast<std::uint32_t>(actions.size())))
                    ->trigger();
            break;
        }
        }
    }

    // An empty queue answers 0.
    std::uint32_t NextAnswer() {
        if (m_answers.empty())
            return 0;
        const std::uint32_t answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }

    // Answers the modal widget on top, once, with the step's next number.
    void Answer() {
        // A tick with no visible modal widget clears m_answered, so a modal that comes back later,
        // even the same object, is answered again.
        QWidget* widget = QApplication::activeModalWidget();
        if (widget == nullptr || !widget->isVisible()) {
            m_answered = nullptr;
            return;
        }
        // Each modal is answered once, and later ticks only watch for a hang. After 3 seconds a
        // dialog is rejected, and its class is kept in m_hung for Check to report.
        if (widget == m_answered) {
            // One that does not close within seconds is a hang; end it so the run goes on, and say so.
            if (m_answeredAt.elapsed() > 3000)
                if (auto* dialog = qobject_cast<QDialog*>(widget)) {
                    m_hung = QString::fromLatin1(widget->metaObject()->className());
                    dialog->done(QDialog::Rejected);
                }
            return;
        }
        m_answered = widget;
        m_answeredAt.start();
        // The window reuses its file dialogs: the next run of the same one is a new question.
        if (auto* dialog = qobject_cast<QDialog*>(widget)) {
            // Only the latest dialog's finished signal is watched. Finishing clears m_answered, so
            // a reused file dialog shown again counts as a new question even without an empty tick
            // in between.
            QObject::disconnect(m_finished);
            m_finished = QObject::connect(dialog, &QDialog::finished, dialog, [this] {
                QObject::disconnect(m_finished);
                m_answered = nullptr;
            });
        }
        // Answers are used in the order the modals appear within the step. The call is tied to
        // widget, so Qt drops it if the widget is deleted first.
        const std::uint32_t answer = NextAnswer();
        // Answered from a fresh call: what the answer opens (Qt's overwrite question inside the save
        // dialog's accept) runs a modal loop of its own, and this timer does not fire inside its own
        // handler.
        QTimer::singleShot(0, widget, [this, widget, answer] { Respond(widget, answer); });
    }

    // The widget may have closed between the tick and this call.
    void Respond(QWidget* widget, std::uint32_t answer) {
        if (!widget->isVisible())
            return;
        if (auto* box = qobject_cast<QMessageBox*>(widget)) {
            const QList<QAbstractButton*> buttons = box->buttons();
            // One answer in five presses Escape; the others pick a button by remainder. Answer 7
            // with three buttons gives button 1.
            if (answer % 5 == 4)
                QTest::keyClick(box, Qt::Key_Escape);
            else if (!buttons.isEmpty())
                buttons.at(static_cast<qsizetype>(answer % static_cast<std::uint32_t>(buttons.size())))
                    ->click();
            return;
        }
        if (auto* files = qobject_cast<QFileDialog*>(widget)) {
            QString path;
            // The open choices are the prepared files, then the .v24 files saved so far, then one
            // extra that cancels. With 12 prepared and 2 saved there are 15 choices: 13 picks the
            // second saved file and 14 rejects.
            if (files->acceptMode() == QFileDialog::AcceptOpen) {
                const QStringList saved = QDir(m_saveFolder).entryList({u"*.v24"_s}, QDir::Files);
                const auto choices = static_cast<std::uint32_t>(m_openFiles.size() + saved.size() + 1);
                const std::uint32_t choice = answer % choices;
                if (choice < static_cast<std::uint32_t>(m_openFiles.size()))
                    path = m_openFiles.at(choice);
                else if (choice < choices - 1)
                    path = m_saveFolder + u'/' +
                           saved.at(choice - static_cast<std::uint32_t>(m_openFiles.size()));
            } else if (answer % 5 != 0) {
                // Every fifth answer cancels. The rest use three names, so saves often hit an
                // existing file, and the next queued answer goes to whatever modal that brings up.
                path = m_saveFolder + u"/save%1.v24"_s.arg(answer % 3);
            }
            if (path.isEmpty()) {
                files->reject();
                return;
            }
            // The name field is filled as well, for a dialog that takes the name from it.
            files->selectFile(path);
            if (auto* name = files->findChild<QLineEdit*>(u"fileNameEdit"_s))
                name->setText(QFileInfo(path).fileName());
            static_cast<QDialog*>(files)->accept();
            return;
        }
        // Four bits per box, starting from the lowest. Bit 0 of each group decides whether that
        // box changes, and the remaining bits shifted down by one, modulo the box's item count,
        // pick the item. Answer 3 sets the first box to item 1 and leaves the others. Bits 20 and
        // 21 are then 0, which clicks OK.
        if (auto* options = qobject_cast<TOptionForm*>(widget)) {
            const QList<QComboBox*> boxes = {options->ComboBoxBaud, options->ComboBoxNBit,
                                             options->ComboBoxPBit, options->ComboBoxSBit};
            std::uint32_t bits = answer;
            for (QComboBox* box : boxes) {
                if (bits % 2 == 1)
                    box->setCurrentIndex(
                        static_cast<int>((bits >> 1) % static_cast<std::uint32_t>(box->count())));
                bits >>= 4;
            }
            // Half of the answers click OK, a quarter click Cancel and a quarter close the window.
            switch ((answer >> 20) % 4) {
            case 0:
            case 1:
                options->BtnOk->click();
                break;
            case 2:
                options->BtnCancel->click();
                break;
            default:
                options->close();
                break;
            }
            return;
        }
        // Any other dialog is rejected.
        if (auto* dialog = qobject_cast<QDialog*>(widget))
            dialog->reject();
    }

    // Compares the window with the view worked out here. That covers grid size and cursor, status
    // panels, caption, modified mark, visible cells and headers, and, when before is given, every
    // file changed in the step.
    QString Check(const std::map<QString, QByteArray>* before) {
        // A hang reported by Answer fails the check once and is then cleared.
        if (!m_hung.isEmpty()) {
            const QString hung = m_hung;
            m_hung.clear();
            return u"a modal %1 did not close when answered"_s.arg(hung);
        }
        const TPlainDoc doc = Snapshot(m_form->Document()->List());
        const bool modified = m_form->Modified();
        const auto count = static_cast<int>(doc.cues.size());
        TCueGrid* grid = GridOf(*m_form);
        // The grid has one row above and one below the cues, so 0 cues give 2 rows.
        if (grid->RowCount() != count + 2)
            return u"grid has %1 rows for %2 cues"_s.arg(grid->RowCount()).arg(count);
        // The cursor may be on any cue row or on the row after the last, but never on row 0.
        if (grid->Row() < 1 || grid->Row() >= grid->RowCount())
            return u"current row %1 outside the grid's %2 rows"_s.arg(grid->Row()).arg(grid->RowCount());

        const QStringList panels = RenderStatus(doc, modified);
        for (int panel = 0; panel < TMainForm::StatusPanelCount; ++panel)
            if (StatusBarOf(*m_form)->PanelText(panel) != panels.at(panel))
                return u"status panel %1 shows \"%2\", the list gives \"%3\""_s.arg(panel).arg(
                    StatusBarOf(*m_form)->PanelText(panel), panels.at(panel));
        // KADENZO_VERSION is joined in as a literal, so the caption must be exactly this text
        // around the file name.
        const QString caption =
            u" ORVANDE Kadenzo  V" KADENZO_VERSION "   <"_s + m_form->FileName() + u"> "_s;
        if (m_form->windowTitle() != caption)
            return u"caption \"%1\" for file name \"%2\""_s.arg(m_form->windowTitle(), m_form->FileName());

        // Unsaved changes must show: a document without the mark holds the cues last saved or opened.
        if (!modified && doc.cues != m_clean.cues)
            return u"no modified mark, but the cues differ from those last saved or opened"_s;

        // Every visible cell as the view shows it: the grid keeps no text, so each must match its cue.
        const QAbstractItemModel* model = grid->model();
        // Model row r is grid row r + 1; this is the same visible range Act uses.
        const int top = std::max(0, grid->rowAt(0));
        int bottom = grid->rowAt(grid->viewport()->height() - 1);
        if (bottom < 0)
            bottom = model->rowCount() - 1;
        for (int modelRow = top; modelRow <= bottom; ++modelRow)
            for (int col = 0; col < 3; ++col) {
                const int row = modelRow + 1;
                // The cell under an open editor is left out of the comparison.
                if (grid->EditorMode() && grid->Row() == row && grid->Col() == col)
                    continue;
                const QString shown = model->data(model->index(modelRow, col)).toString();
                const QString expected = RenderCell(doc, col, row);
                if (shown != expected)
                    return u"cell (%1, %2) shows \"%3\", its cue gives \"%4\""_s.arg(col).arg(row).arg(
                        shown, expected);
            }
        const QStringList header = {u" Zeitpunkt"_s, u" String (ASCII)"_s, u" String (HEX)"_s};
        for (int col = 0; col < 3; ++col)
            if (model->headerData(col, Qt::Horizontal).toString() != header.at(col))
                return u"header of column %1 is \"%2\""_s.arg(col).arg(
                    model->headerData(col, Qt::Horizontal).toString());

        // Files: one that changed holds what was saved; a failed save left it byte for byte.
        if (before != nullptr) {
            const std::map<QString, QByteArray> after = FolderBytes();
            for (const auto& [path, bytes] : after) {
                const auto old = before->find(path);
                // Unchanged files pass; a new file has no old entry and is always checked.
                if (old != before->end() && old->second == bytes)
                    continue;
                const std::optional<TPlainDoc> file = Decode(bytes);
                bool known = false;
                // A changed file passes if it decodes and equals a document recorded in this step
                // under the same path. It also passes if there is no modified mark and it is the
                // current file holding the list. A save cut short by the size limit leaves bytes
                // that match neither.
                if (file)
                    for (const auto& [name, written] : m_writtenThisStep)
                        known =
                            known || (QFileInfo(name) == QFileInfo(path) && SameAsWritten(*file, written));
                if (file && !modified && QFileInfo(m_form->FileName()) == QFileInfo(path))
                    known = known || SameAsWritten(*file, doc);
                if (!known)
                    return u"%1 changed (%2 bytes) but holds no document saved in this step"_s.arg(path).arg(
                        bytes.size());
            }
        }
        return {};
    }

    QTemporaryDir m_dir;
    QString m_openFolder;
    QString m_saveFolder;
    QStringList m_openFiles;
    std::unique_ptr<TMainForm> m_form;
    QTimer m_answerer;
    std::deque<std::uint32_t> m_answers;
    // Tracks the modal answered last; the QPointer becomes null if that widget is deleted.
    QPointer<QWidget> m_answered;
    QMetaObject::Connection m_finished;
    QElapsedTimer m_answeredAt;
    // Set by Answer, then read and cleared by Check.
    QString m_hung;
    // The list as last saved or opened. Check compares the current list with it when the modified
    // mark is off.
    TPlainDoc m_clean;
    // Documents recorded by RecordClean during the current step, with their file names; the list
    // is cleared at the start of each step.
    std::vector<std::pair<QString, TPlainDoc>> m_writtenThisStep;
};

// The fallback also covers a variable that is set but is not an integer.
int EnvInt(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

} // namespace

class TestMonkey : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shrinkFindsShortestFailingSteps_data();
    void shrinkFindsShortestFailingSteps();
    void decodeReadsWhatEncodeWrote();
    void randomRun();
};

void TestMonkey::shrinkFindsShortestFailingSteps_data() {
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<QList<int>>("needed"); // fails when all of these appear, in this order
    QTest::addColumn<QList<int>>("expected");

    // Each row gives the steps, the steps a failure needs in that order, and the shortest list
    // ShrinkSteps must return.
    QTest::newRow("one step among many")
        << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9} << QList<int>{7} << QList<int>{7};
    QTest::newRow("two apart, order kept")
        << QList<int>{5, 1, 9, 2, 8, 3, 7} << QList<int>{1, 3} << QList<int>{1, 3};
    QTest::newRow("repeated step needed twice")
        << QList<int>{4, 4, 1, 4, 2} << QList<int>{4, 4} << QList<int>{4, 4};
    QTest::newRow("whole list needed") << QList<int>{3, 1, 2} << QList<int>{3, 1, 2} << QList<int>{3, 1, 2};
}

void TestMonkey::shrinkFindsShortestFailingSteps() {
    QFETCH(QList<int>, steps);
    QFETCH(QList<int>, needed);
    QFETCH(QList<int>, expected);
    // True when needed is a subsequence of list. {5, 1, 9, 2, 8, 3, 7} holds 1 and later 3, so it
    // fails.
    const std::function<bool(const std::vector<int>&)> fails = [&needed](const std::vector<int>& list) {
        qsizetype at = 0;
        for (const int step : list)
            if (at < needed.size() && step == needed.at(at))
                ++at;
        return at == needed.size();
    };
    // Ten seconds are ample for lists this short.
    const std::vector<int> shortest = ShrinkSteps(std::vector<int>(steps.begin(), steps.end()), fails,
                                                  Clock::now() + std::chrono::seconds(10));
    QCOMPARE(QList<int>(shortest.begin(), shortest.end()), expected);
}

void TestMonkey::decodeReadsWhatEncodeWrote() {
    // The checks decode saved files with this test's own decoder; it must agree with the program's
    // reader on the file it writes.
    std::mt19937_64 random(7);
    // The seed is fixed, so these twenty documents are the same on every run.
    for (int i = 0; i < 20; ++i) {
        const TPlainDoc doc = RandomDoc(random, 30);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"x.v24"_s);
        QVERIFY(PutFile(path, Encode(doc)));
        TV24List list;
        QVERIFY(v24::ReadFile(path, list));
        // What the reader should hold: cues by time, with equal times in file order.
        TPlainDoc sorted = doc;
        std::stable_sort(sorted.cues.begin(), sorted.cues.end(),
                         [](const TPlainCue& a, const TPlainCue& b) { return a.time < b.time; });
        const TPlainDoc read = Snapshot(list);
        QCOMPARE(read.settings, doc.settings);
        QCOMPARE(read.cues.size(), doc.cues.size());
        // The reader sorts stably: cues of equal time keep their order in the file. Then the decoder
        // on the program's own file.
        QVERIFY(read.cues == sorted.cues);
        // Decode on Encode's bytes must give the cues back in their original, unsorted order.
        const std::optional<TPlainDoc> decoded = Decode(Encode(doc));
        QVERIFY(decoded.has_value());
        QVERIFY(decoded->cues == doc.cues);
    }
    // One byte short of the header is not a file.
    QVERIFY(!Decode(QByteArray(511, '\0')).has_value());
}

// Runs rounds of 250 steps, each on a fresh run with the next seed, until the time is up. The
// first failure is shrunk to a shorter list that still fails. The report gives the seed, the first
// failure, the shortest list and that list's own failure.
void TestMonkey::randomRun() {
    const int seconds = EnvInt("KADENZO_MONKEY_SECONDS", 30);
    // The clock default stays below 1000000; the seed variable is read as an int.
    const auto firstSeed = static_cast<std::uint64_t>(
        EnvInt("KADENZO_MONKEY_SEED", static_cast<int>(QDateTime::currentMSecsSinceEpoch() % 1000000)));
    constexpr int StepsPerRound = 250;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    std::uint64_t seed = firstSeed;
    long long totalSteps = 0;
    int rounds = 0;
    while (Clock::now() < end) {
        const std::vector<TStep> steps = MakeSteps(seed, StepsPerRound);
        int done = 0;
        // A new TMonkeyRun per round means new temporary folders, files made from this round's
        // seed and a new window.
        const QString failure = TMonkeyRun(seed).Run(steps, &done);
        totalSteps += done;
        ++rounds;
        if (!failure.isEmpty()) {
            // The steps that ran, with the failing one last.
            const std::vector<TStep> ran(steps.begin(), steps.begin() + done);
            // Each try builds its own run on the same seed, so the open dialog offers the same
            // files every time.
            const std::function<bool(const std::vector<TStep>&)> fails =
                [seed](const std::vector<TStep>& list) { return !TMonkeyRun(seed).Run(list).isEmpty(); };
            // KADENZO_MONKEY_SHRINK_SECONDS, default 120, bounds the shrinking.
            const std::vector<TStep> shortest = ShrinkSteps(
                ran, fails,
                Clock::now() + std::chrono::seconds(EnvInt("KADENZO_MONKEY_SHRINK_SECONDS", 120)));
            // Runs the shortest list once more to get its failure text, which may differ from the
            // first one.
            const QString lastFailure = TMonkeyRun(seed).Run(shortest);
            QString report =
                u"seed %1 (KADENZO_MONKEY_SEED=%1), failed after %2 steps: %3\n"_s.arg(seed).arg(done).arg(
                    failure);
            report +=
                u"shortest list found, %1 steps, fails with: %2\n"_s.arg(shortest.size()).arg(lastFailure);
            for (std::size_t i = 0; i < shortest.size(); ++i)
                report += u"  %1. %2\n"_s.arg(i + 1).arg(shortest[i].Describe());
            QFAIL(qPrintable(report));
        }
        ++seed;
    }
    qInfo("monkey: %lld steps in %d rounds, seeds %llu to %llu, no fault found", totalSteps, rounds,
          static_cast<unsigned long long>(firstSeed), static_cast<unsigned long long>(seed - 1));
    // With KADENZO_MONKEY_SECONDS at 0 or below, no round runs and the test fails here.
    QVERIFY(totalSteps > 0);
}

QTEST_MAIN(TestMonkey)
#include "tst_monkey.moc"
