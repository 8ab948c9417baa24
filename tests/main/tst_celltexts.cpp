/*
 * Checks the texts the cue table shows: time cells as hh:mm:ss.cc from a count of hundredths, data
 * cells as ASCII and as spaced hex, and the header and empty rows that model and grid report. The
 * conversions are tested on TCueTableModel's static functions with cues built by MakeCue. The
 * remaining tests build a TMainForm on a test ini path, add cues and compare the model's CellText
 * with the grid's Cells. The last two tests check that the grid follows the document through
 * store, insert and undo, and that an edit ended by Escape shows the cue again while Return stores
 * the typed bytes.
 */
#include "cuegrid.h"
#include "cuetablemodel.h"
#include "documentcues.h"
#include "formparts.h"
#include "mainform.h"
#include "testinipath.h"

#include <QLineEdit>
#include <QTest>

namespace {

// Length takes the byte count as an 8-bit value, and SetByte takes an 8-bit index, so callers keep
// to at most 255 bytes; the 200-byte row stays within that.
TV24Cue MakeCue(std::int32_t time, const QByteArray& bytes) {
    TV24Cue cue;
    cue.Time = time;
    cue.Length = static_cast<std::uint8_t>(bytes.size());
    for (int i = 0; i < bytes.size(); ++i)
        cue.SetByte(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(bytes.at(i)));
    return cue;
}

// The single character U+0001, which the expected ASCII texts use for every byte outside
// 0x20..0x7F; the rows below show 0x20, 0x7E and 0x7F printed as they are, and 0x00, 0x0D, 0x1F,
// 0x80 and 0xFF replaced.
const QString Placeholder = QString(QChar(1));

} // namespace

class TestCellTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void timeText_data();
    void timeText();
    void dataTexts_data();
    void dataTexts();
    void dataTextsFollowLength();
    void cellTexts_data();
    void cellTexts();
    void gridFollowsTheList();
    void endedEditShowsTheCue();
};

void TestCellTexts::timeText_data() {
    QTest::addColumn<int>("time");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << 0 << u"00:00:00.00"_qs;
    // 9050 hundredths is 90.50 s, that is 1 min 30.50 s.
    QTest::newRow("1:30.50") << 9050 << u"00:01:30.50"_qs;
    QTest::newRow("20:34.56") << 123456 << u"00:20:34.56"_qs;
    QTest::newRow("last of the day") << 8639999 << u"23:59:59.99"_qs;
    // No wrap at 24 hours: the cell shows what an edit hands back.
    QTest::newRow("24 h") << 8640000 << u"24:00:00.00"_qs;
    QTest::newRow("24 h + 1 s") << 8640100 << u"24:00:01.00"_qs;
    QTest::newRow("30 h") << 10800000 << u"30:00:00.00"_qs;
    // 2^24−1 hundredths is 167772.15 s: 46 h is 165600 s, leaving 2172.15 s, which is 36 min 12.15
    // s.
    QTest::newRow("24-bit maximum") << 16777215 << u"46:36:12.15"_qs;
    // 3723045 hundredths is 37230.45 s, which is 10 h, 20 min and 30.45 s, so each field has a
    // different value.
    QTest::newRow("each field") << 3723045 << u"10:20:30.45"_qs;
}

void TestCellTexts::timeText() {
    QFETCH(int, time);
    QFETCH(QString, text);
    QCOMPARE(TCueTableModel::TimeText(time), text);
}

void TestCellTexts::dataTexts_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("ascii");
    QTest::addColumn<QString>("hex");

    QTest::newRow("no data") << QByteArray() << QString() << QString();
    QTest::newRow("letters, CR and 0x80")
        << QByteArray("\x48\x69\x0D\x80", 4) << QString(u"Hi"_qs + Placeholder + Placeholder)
        << u"48 69 0D 80"_qs;
    QTest::newRow("blank and 127") << QByteArray("\x20\x7F", 2) << u" \x7f"_qs << u"20 7F"_qs;
    QTest::newRow("edges of the printable range")
        << QByteArray("\x00\x1F\x20\x7E\x7F\x80\xFF", 7)
        << QString(Placeholder + Placeholder + u" ~\x7f"_qs + Placeholder + Placeholder)
        << u"00 1F 20 7E 7F 80 FF"_qs;
    QTest::newRow("one byte: no trailing blank") << QByteArray("A") << u"A"_qs << u"41"_qs;
    QTest::newRow("16 bytes") << QByteArray("0123456789abcdef") << u"0123456789abcdef"_qs
                              << u"30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66"_qs;

    // A cue from a file may carry more than an edit can store; nothing of it is cut.
    QByteArray many(200, '\xAB');
    many[199] = 'Z';
    QTest::newRow("200 bytes") << many << QString(Placeholder.repeated(199) + u"Z"_qs)
                               << QString(u"AB "_qs.repeated(199) + u"5A"_qs);
}

void TestCellTexts::dataTexts() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, ascii);
    QFETCH(QString, hex);

    const TV24Cue cue = MakeCue(0, bytes);
    QCOMPARE(TCueTableModel::AsciiText(cue), ascii);
    QCOMPARE(TCueTableModel::HexText(cue), hex);
    QCOMPARE(TCueTableModel::AsciiText(cue).size(), bytes.size());
    // Each byte takes two hex digits plus a blank, with no blank after the last one, so n bytes
    // give 3n−1 characters (599 for 200), and no bytes give 0.
    QCOMPARE(TCueTableModel::HexText(cue).size(), bytes.isEmpty() ? 0 : 3 * bytes.size() - 1);
}

void TestCellTexts::dataTextsFollowLength() {
    // Bytes above a shortened Length are kept by the cue but are no longer part of its message.
    TV24Cue cue = MakeCue(0, QByteArray("ABCD"));
    cue.Length = 2;
    QCOMPARE(TCueTableModel::AsciiText(cue), u"AB"_qs);
    QCOMPARE(TCueTableModel::HexText(cue), u"41 42"_qs);
}

void TestCellTexts::cellTexts_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("texts");

    // Row 0 is the header, and each of its titles starts with a blank.
    QTest::newRow("header") << 0 << QStringList{u" Zeitpunkt"_qs, u" String (ASCII)"_qs, u" String (HEX)"_qs};
    QTest::newRow("first cue") << 1 << QStringList{u"00:01:30.50"_qs, u"Hi"_qs, u"48 69"_qs};
    QTest::newRow("cue without data") << 2 << QStringList{u"00:20:34.56"_qs, QString(), QString()};
    QTest::newRow("spare row") << 3 << QStringList{QString(), QString(), QString()};
    // This row lies beyond the grid's four rows (header, two cues, one spare), so only the model
    // is asked for it.
    QTest::newRow("past the spare row") << 7 << QStringList{QString(), QString(), QString()};
}

void TestCellTexts::cellTexts() {
    QFETCH(int, row);
    QFETCH(QStringList, texts);

    TMainForm form(TestIniPath());
    AddCues(form, {MakeCue(9050, QByteArray("Hi")), MakeCue(123456, QByteArray())});

    for (int col = 0; col < 3; ++col) {
        QCOMPARE(form.Model()->CellText(col, row), texts.at(col));
        if (row < GridOf(form)->RowCount())
            QCOMPARE(GridOf(form)->Cells(col, row), texts.at(col));
    }
    // Column 3 lies past the three columns and gives an empty text in every row, header included.
    QCOMPARE(form.Model()->CellText(3, row), QString());
}

// The grid shows the list as it is at every moment, without a refresh by hand.
void TestCellTexts::gridFollowsTheList() {
    TMainForm form(TestIniPath());
    // An empty list still shows the header and one spare row.
    QCOMPARE(GridOf(form)->RowCount(), 2);
    for (int col = 0; col < 3; ++col)
        QCOMPARE(GridOf(form)->Cells(col, 1), QString());

    AddCue(form, MakeCue(100, QByteArray("x")));
    QCOMPARE(GridOf(form)->RowCount(), 3);
    QCOMPARE(GridOf(form)->Cells(0, 1), u"00:00:01.00"_qs);
    QCOMPARE(GridOf(form)->Cells(1, 1), u"x"_qs);
    QCOMPARE(GridOf(form)->Cells(2, 1), u"78"_qs);
    // The status panel counts the cues, with "Cue" for one and "Cues" for more.
    QCOMPARE(StatusBarOf(form)->PanelText(0), u" 1 Cue"_qs);

    form.Document()->StoreTime(0, 200);
    QCOMPARE(GridOf(form)->Cells(0, 1), u"00:00:02.00"_qs);
    // The inserted cue shows 00:00:01.00 and takes row 1, so the cue stored at 2.00 s moves down
    // to row 2.
    form.Document()->InsertCue(0);
    QCOMPARE(GridOf(form)->RowCount(), 4);
    QCOMPARE(GridOf(form)->Cells(0, 1), u"00:00:01.00"_qs);
    QCOMPARE(GridOf(form)->Cells(0, 2), u"00:00:02.00"_qs);
    QCOMPARE(StatusBarOf(form)->PanelText(0), u" 2 Cues"_qs);
    // Undo takes the inserted cue out again, so row 2 falls back to an empty spare row.
    form.Document()->Undo();
    QCOMPARE(GridOf(form)->RowCount(), 3);
    QCOMPARE(GridOf(form)->Cells(0, 1), u"00:00:02.00"_qs);
    QCOMPARE(GridOf(form)->Cells(0, 2), QString());
}

// An edit ended without a change of the cue (Escape) shows the cue's text, not what was typed.
void TestCellTexts::endedEditShowsTheCue() {
    TMainForm form(TestIniPath());
    AddCue(form, MakeCue(100, QByteArray("x")));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    GridOf(form)->setFocus();
    // Column 1 is the ASCII column; F2 opens the editor with the cell's "x" and the cursor after
    // it, which is why the typed text is appended.
    GridOf(form)->SetCol(1);
    QTest::keyClick(GridOf(form), Qt::Key_F2);
    QVERIFY(GridOf(form)->EditorMode());
    QTest::keyClicks(GridOf(form)->InplaceEditor(), u"typed"_qs);
    QCOMPARE(GridOf(form)->InplaceEditor()->text(), u"xtyped"_qs); // what an open edit shows
    QTest::keyClick(GridOf(form)->InplaceEditor(), Qt::Key_Escape);
    QTRY_VERIFY(!GridOf(form)->EditorMode());
    QCOMPARE(GridOf(form)->Cells(1, 1), u"x"_qs);
    QTest::keyClick(GridOf(form), Qt::Key_F2);
    QTest::keyClicks(GridOf(form)->InplaceEditor(), u"yz"_qs);
    QTest::keyClick(GridOf(form)->InplaceEditor(), Qt::Key_Return);
    QTRY_VERIFY(!GridOf(form)->EditorMode());
    QCOMPARE(GridOf(form)->Cells(1, 1), u"xyz"_qs);
    // Return stored the edited text "xyz" as three bytes, so the cue's Length follows the text.
    QCOMPARE(form.Document()->List().GetCue(0).Length, 3);
}

QTEST_MAIN(TestCellTexts)
#include "tst_celltexts.moc"
