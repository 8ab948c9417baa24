// Editing cues in the main window's grid: what an ended edit stores, typed with keys into the real grid.

#include "cuetablemodel.h"
#include "cuetext.h"
#include "formfixture.h"
#include "statusbar.h"

const QString Placeholder = QString(QChar(1));

class TestCellEditing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void editMasks_data();
    void editMasks();
    void startTexts_data();
    void startTexts();
    void typedTime_data();
    void typedTime();
    void timeToZero_data();
    void timeToZero();
    void typedAscii_data();
    void typedAscii();
    void typedHex_data();
    void typedHex();
    void longCueEditedWhole_data();
    void longCueEditedWhole();
    void leftUnchanged_data();
    void leftUnchanged();
    void spareRowAppends_data();
    void spareRowAppends();
    void spareRowWithoutTypingLeavesTheList_data();
    void spareRowWithoutTypingLeavesTheList();
    void timeOfAnotherShape();
};

void TestCellEditing::editMasks_data() {
    QTest::addColumn<int>("col");
    QTest::addColumn<QString>("mask");

    QTest::newRow("time") << 0 << u"00:00:00.00"_s;
    QTest::newRow("ASCII") << 1 << QString();
    QTest::newRow("HEX") << 2 << u"aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa"_s;
}

void TestCellEditing::editMasks() {
    QFETCH(int, col);
    QFETCH(QString, mask);

    TFormFixture f;
    QVERIFY(f.Show({MakeCue(100, "AB")}, col));
    for (const int row : {1, 2}) {
        QString value;
        f.form->Controller()->GridGetEditMask(col, row, value);
        QCOMPARE(value, mask);
    }
    // The editor the grid opens follows it: a masked one hands over the mask's full length.
    f.Keys(u"<F2>"_s);
    QVERIFY(f.Grid().EditorMode());
    QCOMPARE(f.Editor()->inputMask().isEmpty(), mask.isEmpty());
    if (!mask.isEmpty())
        QCOMPARE(f.EditorText().size(), mask.size());
}

void TestCellEditing::startTexts_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("cue") << 1 << QStringList{u"00:01:30.50"_s, u"A"_s + Placeholder + u"B"_s, u"41 0D 42"_s};
    QTest::newRow("cue past 24 hours") << 2 << QStringList{u"24:00:01.00"_s, QString(), QString()};
    QTest::newRow("spare row") << 3 << QStringList{u"00:00:00.00"_s, QString(), QString()};
}

void TestCellEditing::startTexts() {
    QFETCH(int, row);
    QFETCH(QStringList, texts);

    TFormFixture f;
    QVERIFY(f.Show({MakeCue(9050, QByteArray("A\rB")), MakeCue(8640100)}, 0, row));
    for (int col = 0; col < 3; ++col) {
        QString value = u"stale"_s;
        f.form->Controller()->GridGetEditText(col, row, value);
        QCOMPARE(value, texts.at(col));
    }
    // The editor opens unselected on that text with the caret at the end.
    f.Grid().SetCol(1);
    f.Keys(u"<Enter>"_s);
    QVERIFY(f.Grid().EditorMode());
    QCOMPARE(f.Editor()->text(), texts.at(1));
    QCOMPARE(f.Editor()->cursorPosition(), texts.at(1).size());
    QVERIFY(!f.Editor()->hasSelectedText());
}

void TestCellEditing::typedTime_data() {
    QTest::addColumn<int>("startTime");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("time");

    // <All><BS> blanks every position of the mask; typing a literal jumps to it.
    QTest::newRow("plain") << 100 << u"<All><BS>00013050<Enter>"_s << 9050;
    QTest::newRow("all nines limited to the last time a file holds")
        << 100 << u"<All><BS>99999999<Enter>"_s << 16777215;
    QTest::newRow("minutes and seconds limited, hundredths not")
        << 100 << u"<All><BS>25616161<Enter>"_s << 25 * 360000 + 359961;
    QTest::newRow("past 24 hours") << 100 << u"<All><BS>30000000<Enter>"_s << 30 * 360000;
    QTest::newRow("the last time") << 100 << u"<All><BS>46361215<Enter>"_s << 16777215;
    QTest::newRow("one past the last time") << 100 << u"<All><BS>46361216<Enter>"_s << 16777215;
    QTest::newRow("unfilled positions count as 0") << 100 << u"<All><BS>1:3:.5<Enter>"_s << 3780050;
    QTest::newRow("overwrite from the start")
        << 9050 << u"<Home>12<Enter>"_s << 12 * 360000 + 1 * 6000 + 3050;
    QTest::newRow("backspace blanks digits") << 9050 << u"<BS><BS><Enter>"_s << 9000;
    QTest::newRow("Enter without typing") << 9050 << u"<Enter>"_s << 9050;
    QTest::newRow("24 hours and more kept on Enter") << 8640100 << u"<Enter>"_s << 8640100;
    QTest::newRow("Escape keeps the time") << 8640100 << u"<All><BS>12<Esc>"_s << 8640100;
    QTest::newRow("hours typed over past 24") << 8640100 << u"<Home>3<Enter>"_s << 34 * 360000 + 100;
    // The separators typed as they are shown, also where the caret has already skipped them.
    QTest::newRow("typed with separators as shown")
        << 100 << u"<All><BS>12:34:56.78<Enter>"_s << 12 * 360000 + 34 * 6000 + 5678;
}

void TestCellEditing::typedTime() {
    QFETCH(int, startTime);
    QFETCH(QString, keys);
    QFETCH(int, time);

    TFormFixture f;
    QVERIFY(f.Show({MakeCue(startTime, "x"), MakeCue(5)}, 0, 1));
    f.Keys(u"<F2>"_s + keys);
    QTRY_VERIFY(!f.Grid().EditorMode());

    QCOMPARE(f.List().Count(), 2);
    QCOMPARE(f.List().GetCue(0).Time, time);
    QCOMPARE(CueBytes(f.List().GetCue(0)), QByteArray("x"));
    QCOMPARE(f.List().GetCue(1).Time, 5);
    // An edit that leaves the time as it was changes nothing.
    const bool changed = time != startTime;
    QCOMPARE(f.form->Modified(), changed);
    QCOMPARE(StatusBarOf(*f.form)->PanelText(5), changed ? u" <geändert> "_s : QString());
    QCOMPARE(f.Grid().Cells(0, 1), TCueTableModel::TimeText(time));
}

void TestCellEditing::timeToZero_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("flag");
    QTest::addColumn<bool>("kept");

    QTest::newRow("cue without data is removed") << QByteArray() << 0 << false;
    QTest::newRow("flag and aux byte do not count") << QByteArray() << 1 << false;
    QTest::newRow("cue with data keeps its row") << QByteArray("A") << 0 << true;
}

void TestCellEditing::timeToZero() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, flag);
    QFETCH(bool, kept);

    TV24Cue cue = MakeCue(9050, bytes);
    cue.Flag = flag != 0;
    cue.AuxByte = static_cast<std::uint8_t>(flag * 7);
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(100), cue, MakeCue(300)}, 0, 2));
    f.Keys(u"<F2><All><BS>00000000<Enter>"_s);
    QTRY_VERIFY(!f.Grid().EditorMode());

    QVERIFY(f.form->Modified());
    if (kept) {
        QCOMPARE(CueTimes(f.List()), (QList<int>{100, 0, 300}));
        QCOMPARE(f.Grid().Cells(0, 2), u"00:00:00.00"_s);
    } else {
        QCOMPARE(CueTimes(f.List()), (QList<int>{100, 300}));
        QCOMPARE(f.Grid().RowCount(), 4);
        QCOMPARE(f.Grid().Cells(0, 2), u"00:00:03.00"_s);
        QCOMPARE(StatusBarOf(*f.form)->PanelText(0), u" 2 Cues"_s);
    }
}

void TestCellEditing::typedAscii_data() {
    QTest::addColumn<QByteArray>("startBytes");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray withCr("A\rB");
    QTest::newRow("Hello") << withCr << u"<All><BS>Hello<Enter>"_s << QByteArray("Hello");
    QTest::newRow("20 characters keep 16")
        << withCr << u"<All><BS>abcdefghijklmnopqrst<Enter>"_s << QByteArray("abcdefghijklmnop");
    QTest::newRow("300 characters keep 16")
        << withCr << QString(u"<All><BS>"_s + u"0123456789"_s.repeated(30) + u"<Enter>"_s)
        << QByteArray("0123456789012345");
    QTest::newRow("empty text") << withCr << u"<All><BS><Enter>"_s << QByteArray();
    QTest::newRow("appending keeps the byte behind a placeholder")
        << withCr << u"C<Enter>"_s << QByteArray("A\rBC");
    // The placeholder now stands at position 0 and takes the old byte there, not the one it showed.
    QTest::newRow("placeholder takes the old byte of its new position")
        << withCr << u"<Home><Right><BS><Enter>"_s << QByteArray("AB");
    QTest::newRow("character above 127 added stores 0")
        << QByteArray("ABC") << u"é<Enter>"_s << QByteArray("ABC\0", 4);
    QTest::newRow("character above 127 in place of the second stores the old second byte")
        << QByteArray("ABC") << u"<Home><Right><Right><BS>é<Enter>"_s << QByteArray("ABC");
    QTest::newRow("Escape stores the start") << withCr << u"xyz<Esc>"_s << withCr;
}

void TestCellEditing::typedAscii() {
    QFETCH(QByteArray, startBytes);
    QFETCH(QString, keys);
    QFETCH(QByteArray, bytes);

    TFormFixture f;
    QVERIFY(f.Show({MakeCue(100, startBytes)}, 1, 1));
    f.Keys(u"<F2>"_s + keys);
    QTRY_VERIFY(!f.Grid().EditorMode());

    QCOMPARE(f.List().Count(), 1);
    QCOMPARE(CueBytes(f.List().GetCue(0)), bytes);
    QCOMPARE(f.List().GetCue(0).Time, 100);
    QCOMPARE(f.form->Modified(), bytes != startBytes);
}

void TestCellEditing::typedHex_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QByteArray>("bytes");

    // After <All><BS> the caret stands on the first pair; the mask puts the blanks between pairs.
    QTest::newRow("lone first digit dropped") << u"<All><BS>41424<Enter>"_s << QByteArray("AB");
    QTest::newRow("a non-hex letter drops its pair") << u"<All><BS>4G42<Enter>"_s << QByteArray("B");
    QTest::newRow("lower case") << u"<All><BS>ab<Enter>"_s << QByteArray("\xAB");
    QTest::newRow("all blank") << u"<All><BS><Enter>"_s << QByteArray();
    QTest::newRow("16 pairs, no more")
        << u"<All><BS>000102030405060708090A0B0C0D0E0F1011<Enter>"_s
        << QByteArray("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F", 16);
    QTest::newRow("appending to the start text") << u"7e<Enter>"_s << QByteArray("\x01\xFF\x7E");
    QTest::newRow("Escape stores the start") << u"<All><BS>99<Esc>"_s << QByteArray("\x01\xFF");
    // A blank typed where the caret has just skipped the blank between two pairs is that blank.
    QTest::newRow("typed with blanks as shown") << u"<All><BS>41 42 4<Enter>"_s << QByteArray("AB");
    QTest::newRow("blanks after every pair") << u"<All><BS>41 42 43 <Enter>"_s << QByteArray("ABC");
    QTest::newRow("blanks and no blanks mixed") << u"<All><BS>41 4243 44<Enter>"_s << QByteArray("ABCD");
    QTest::newRow("a second blank fills a position") << u"<All><BS>41  42<Enter>"_s << QByteArray("A");
    // The editor opens with the caret past the blank after the last pair, as if it had skipped it.
    QTest::newRow("appended with a leading blank") << u" 7e<Enter>"_s << QByteArray("\x01\xFF\x7E");
}

void TestCellEditing::typedHex() {
    QFETCH(QString, keys);
    QFETCH(QByteArray, bytes);

    TFormFixture f;
    QVERIFY(f.Show({MakeCue(100, "\x01\xFF")}, 2, 1));
    f.Keys(u"<F2>"_s + keys);
    QTRY_VERIFY(!f.Grid().EditorMode());

    QCOMPARE(CueBytes(f.List().GetCue(0)), bytes);
    QCOMPARE(f.List().Count(), 1);
    QCOMPARE(f.form->Modified(), bytes != QByteArray("\x01\xFF"));
    // The row shows what was stored, in the cell's own form, at the latest when the window paints (an
    // edit ended by Escape leaves the handed-over text in the cell until then).
    f.form->repaint();
    QCOMPARE(f.Grid().Cells(2, 1), TCueTableModel::HexText(f.List().GetCue(0)));
}

// A cue longer than the HEX mask (from a file or a recording) opens a plain editor with all its bytes,
// and an edit keeps every byte it shows, up to what a file record holds.
void TestCellEditing::longCueEditedWhole_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("col");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QByteArray>("added");

    for (const int length : {17, 40, 249}) {
        // A byte added at the end, and one of the first bytes typed over.
        const QByteArray added = length < 249 ? QByteArray("A") : QByteArray();
        QTest::addRow("%d bytes, ASCII, one added", length) << length << 1 << u"<End>A<Enter>"_s << added;
        QTest::addRow("%d bytes, HEX, one added", length) << length << 2 << u"<End> 41<Enter>"_s << added;
        // (Delete acts on lines, so the first byte is taken back with Backspace.)
        QTest::addRow("%d bytes, ASCII, first typed over", length)
            << length << 1 << u"<Home><Right><BS>Z<Enter>"_s << QByteArray("Z");
        QTest::addRow("%d bytes, HEX, first typed over", length)
            << length << 2 << u"<Home><Right><Right><BS><BS>5A<Enter>"_s << QByteArray("Z");
    }
}

void TestCellEditing::longCueEditedWhole() {
    QFETCH(int, length);
    QFETCH(int, col);
    QFETCH(QString, keys);
    QFETCH(QByteArray, added);

    QByteArray bytes;
    for (int i = 0; i < length; ++i)
        bytes.append(static_cast<char>(i % 2 == 0 ? 'a' + i % 26 : 0x80 + i % 100));
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(100, bytes), MakeCue(200, "AB")}, col, 1));
    f.Keys(u"<F2>"_s);
    QVERIFY(f.Grid().EditorMode());
    QVERIFY(f.Editor()->inputMask().isEmpty());
    QCOMPARE(f.Editor()->text(), f.form->Model()->CellText(col, 1));
    QCOMPARE(f.Editor()->text().size(), col == 1 ? length : 3 * length - 1);
    f.Keys(keys);
    QTRY_VERIFY(!f.Grid().EditorMode());

    QByteArray expected = bytes;
    if (keys.startsWith(u"<Home>"_s))
        expected[0] = added.at(0);
    else
        expected += added;
    QCOMPARE(CueBytes(f.List().GetCue(0)), expected);
    QCOMPARE(f.form->Modified(), expected != bytes);
    // A short cue keeps its mask.
    f.Grid().SetRow(2);
    f.Keys(u"<F2>"_s);
    QCOMPARE(f.Editor()->inputMask().isEmpty(), col == 1);
    f.Keys(u"<Esc>"_s);
}

// Opening a cell and leaving it without a change never changes the cue: not a time past 24 hours, not
// the bytes of a cue longer than the mask. No step, no change mark.
void TestCellEditing::leftUnchanged_data() {
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("time");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("way");

    struct Case {
        const char* name;
        int col;
        int time;
        int length;
    };
    const Case cases[] = {
        {"30:00:00.00", 0, 30 * 360000, 3}, {"the last time", 0, 16777215, 3},
        {"249 bytes, HEX", 2, 100, 249},    {"249 bytes, ASCII", 1, 100, 249},
        {"17 bytes, HEX", 2, 100, 17},      {"16 bytes, HEX", 2, 100, 16},
        {"3 bytes, ASCII", 1, 100, 3},
    };
    for (const Case& c : cases) {
        QTest::addRow("%s, F2 and Escape", c.name) << c.col << c.time << c.length << u"<F2><Esc>"_s;
        QTest::addRow("%s, Return twice", c.name) << c.col << c.time << c.length << u"<Enter><Enter>"_s;
        QTest::addRow("%s, click in and away", c.name) << c.col << c.time << c.length << u"click"_s;
    }
}

void TestCellEditing::leftUnchanged() {
    QFETCH(int, col);
    QFETCH(int, time);
    QFETCH(int, length);
    QFETCH(QString, way);

    QByteArray bytes;
    for (int i = 0; i < length; ++i)
        bytes.append(static_cast<char>(i % 3 == 0 ? 'A' + i % 26 : i));
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(time, bytes), MakeCue(5)}, col, 1));
    const QString shown = f.Grid().Cells(col, 1);
    if (col == 0)
        QCOMPARE(shown, QString::fromStdString(cuetext::FormatTime(time)));

    if (way == u"click") {
        TCueGrid& grid = f.Grid();
        const auto click = [&grid](int row) {
            const QRect cell = grid.visualRect(grid.model()->index(row - 1, grid.Col()));
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
        };
        click(1); // on the current cell: opens the editor
        QVERIFY(grid.EditorMode());
        click(2); // another cell: the edit ends as a move
    } else {
        f.Keys(way);
    }
    QTRY_VERIFY(!f.Grid().EditorMode());

    QCOMPARE(f.List().Count(), 2);
    QCOMPARE(f.List().GetCue(0).Time, time);
    QCOMPARE(CueBytes(f.List().GetCue(0)), bytes);
    QVERIFY(!f.form->Modified());
    QVERIFY(!f.form->Document()->CanUndo());
    QCOMPARE(StatusBarOf(*f.form)->PanelText(5), QString());
    f.form->repaint();
    QCOMPARE(f.Grid().Cells(col, 1), shown);
}

void TestCellEditing::spareRowAppends_data() {
    QTest::addColumn<int>("col");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("time");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("time") << 0 << u"<F2><All><BS>00000500<Enter>"_s << 500 << QByteArray();
    QTest::newRow("time overwritten from the start")
        << 0 << u"<F2><Home>1<Enter>"_s << 10 * 360000 << QByteArray();
    QTest::newRow("ASCII") << 1 << u"Hi<Enter>"_s << 0 << QByteArray("Hi");
    QTest::newRow("ASCII above 127 stores 0") << 1 << u"é<Enter>"_s << 0 << QByteArray("\0", 1);
    QTest::newRow("HEX") << 2 << u"4142<Enter>"_s << 0 << QByteArray("AB");
}

void TestCellEditing::spareRowAppends() {
    QFETCH(int, col);
    QFETCH(QString, keys);
    QFETCH(int, time);
    QFETCH(QByteArray, bytes);

    TFormFixture f;
    QVERIFY(f.Show({MakeCue(100, "a")}, col, 2));
    f.Keys(keys);
    QTRY_VERIFY(!f.Grid().EditorMode());

    QCOMPARE(f.List().Count(), 2);
    QCOMPARE(f.List().GetCue(1).Time, time);
    QCOMPARE(CueBytes(f.List().GetCue(1)), bytes);
    QCOMPARE(f.Grid().RowCount(), 4);
    QCOMPARE(StatusBarOf(*f.form)->PanelText(0), u" 2 Cues"_s);
    QVERIFY(f.form->Modified());
    // The new cue shows in its row, the new spare row below is empty.
    QCOMPARE(f.Grid().Cells(col, 2), f.form->Model()->CellText(col, 2));
    for (int c = 0; c < 3; ++c)
        QCOMPARE(f.Grid().Cells(c, 3), QString());
}

void TestCellEditing::spareRowWithoutTypingLeavesTheList_data() {
    QTest::addColumn<int>("col");
    QTest::addColumn<QString>("end");

    for (int col = 0; col < 3; ++col) {
        QTest::addRow("col %d, Enter", col) << col << u"<Enter>"_s;
        QTest::addRow("col %d, Escape", col) << col << u"<Esc>"_s;
    }
    // A typed time of zero is dropped as well.
    QTest::newRow("time 0 typed") << 0 << u"<All><BS>0<Enter>"_s;
}

void TestCellEditing::spareRowWithoutTypingLeavesTheList() {
    QFETCH(int, col);
    QFETCH(QString, end);

    TFormFixture f;
    QVERIFY(f.Show({MakeCue(100, "a")}, col, 2));
    f.Keys(u"<F2>"_s + end);
    QTRY_VERIFY(!f.Grid().EditorMode());

    // Nothing appended, nothing marked.
    QCOMPARE(CueTimes(f.List()), QList<int>{100});
    QCOMPARE(f.Grid().RowCount(), 3);
    QCOMPARE(StatusBarOf(*f.form)->PanelText(0), u" 1 Cue"_s);
    QVERIFY(!f.form->Modified());
    QVERIFY(!f.form->Document()->CanUndo());
    for (int c = 0; c < 3; ++c)
        QCOMPARE(f.Grid().Cells(c, 2), QString());
}

void TestCellEditing::timeOfAnotherShape() {
    // Only possible without the mask: nothing is stored. On the spare row no cue was appended, so the
    // check for an empty cue asks for an index past the list and the list's index error follows.
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(100, "a"), MakeCue(0)}));

    f.form->Controller()->GridSetEditText(0, 1, u"1:30"_s);
    QCOMPARE(CueTimes(f.List()), (QList<int>{100, 0}));
    QVERIFY(!f.form->Modified());

    // The check still runs on a cue row: an empty cue from a file goes.
    f.form->Controller()->GridSetEditText(0, 2, u"00-00-00,00"_s);
    QCOMPARE(CueTimes(f.List()), QList<int>{100});
    QCOMPARE(f.Grid().RowCount(), 3);
    QVERIFY(f.form->Modified());

    f.form->SetModified(false);
    QVERIFY_THROWS_EXCEPTION(TListIndexError, f.form->Controller()->GridSetEditText(0, 2, u"00:01:30.5"_s));
    QCOMPARE(CueTimes(f.List()), QList<int>{100});
    QCOMPARE(f.Grid().RowCount(), 3);
    QVERIFY(!f.form->Modified());
}

QTEST_MAIN(TestCellEditing)
#include "tst_cellediting.moc"
