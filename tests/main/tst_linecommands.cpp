// Inserting, deleting and sorting lines in the main window, from the tool bar and the keyboard.

#include "cuetablemodel.h"
#include "formfixture.h"
#include "formparts.h"
#include "toolbar.h"

#include <algorithm>

namespace {

// Builds one cue per time with MakeCue and keeps the given order, so a test can hand an unsorted
// list to the form as it is.
QList<TV24Cue> Cues(const QList<int>& times) {
    QList<TV24Cue> cues;
    for (const int time : times)
        cues.append(MakeCue(time));
    return cues;
}

} // namespace

// Each test shows a fresh form on a list through TFormFixture, with the current cell given as
// column and grid row. Row 0 is the header, rows 1 to n hold the n lines, and row n + 1 is the
// spare row for a new line. That is why every row count checked is the list size plus 2.
class TestLineCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void insertTimes_data();
    void insertTimes();
    void secondInsertGoesBeforeTheNewLine();
    void deleteLines_data();
    void deleteLines();
    void reachedBy_data();
    void reachedBy();
    void otherKeysChangeNoLine();
    void sort_data();
    void sort();
    void lineKeysWithOpenEditor_data();
    void lineKeysWithOpenEditor();
};

// Each case puts the current cell on the given row in column 0 and presses Insert once; expected
// is the whole list afterwards. Times count hundredths of a second, so the spare-row step of 1 s
// adds 100: 9050 becomes 9150.
void TestLineCommands::insertTimes_data() {
    QTest::addColumn<QList<int>>("times");
    QTest::addColumn<int>("row");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("empty list") << QList<int>{} << 1 << QList<int>{100};
    QTest::newRow("spare row: last + 1 s") << QList<int>{100, 9050} << 3 << QList<int>{100, 9050, 9150};
    // Halving in integers: 501 / 2 gives 250.
    QTest::newRow("first row: half the first") << QList<int>{501} << 1 << QList<int>{250, 501};
    // Before a first time of 1 or of 0 the new line gets 1 in both cases, not the half.
    QTest::newRow("first row before 1") << QList<int>{1} << 1 << QList<int>{1, 1};
    QTest::newRow("first row before 0") << QList<int>{0} << 1 << QList<int>{1, 0};
    // The mean is taken in integers: (100 + 201) / 2 = 150. The next case, 500 then 100, gives
    // 300, so the neighbours need not be in order.
    QTest::newRow("middle: mean of the neighbours") << QList<int>{100, 201} << 2 << QList<int>{100, 150, 201};
    QTest::newRow("unsorted neighbours") << QList<int>{500, 100} << 2 << QList<int>{500, 300, 100};
    // 8639950 + 100 = 8640050 passes 8640000, which is 24 hours, and is kept as it is with no wrap
    // to zero.
    QTest::newRow("spare row past midnight") << QList<int>{8639950} << 2 << QList<int>{8639950, 8640050};
    // A record keeps 24 bits of a time: a new line stops at the largest, so no save changes it.
    QTest::newRow("spare row below the largest time")
        << QList<int>{16777000} << 2 << QList<int>{16777000, 16777100};
    // 16777215 is 2^24 - 1. Here 16777200 + 100 would pass it, so the new time stops there; a line
    // already at the largest time is simply repeated.
    QTest::newRow("spare row near the largest time")
        << QList<int>{16777200} << 2 << QList<int>{16777200, 16777215};
    QTest::newRow("spare row after the largest time")
        << QList<int>{16777215} << 2 << QList<int>{16777215, 16777215};
    QTest::newRow("between two largest times")
        << QList<int>{16777215, 16777215} << 2 << QList<int>{16777215, 16777215, 16777215};
}

// After the insert the list, the grid row count, the modified flag, the current row, the new
// line's cell, the empty spare row and the cue count in status panel 0 must all agree. The panel
// uses "Cue" for one line and "Cues" otherwise, e.g. " 3 Cues".
void TestLineCommands::insertTimes() {
    QFETCH(QList<int>, times);
    QFETCH(int, row);
    QFETCH(QList<int>, expected);

    TFormFixture f;
    QVERIFY(f.Show(Cues(times), 0, row));
    f.Keys(u"<Ins>"_s);

    QCOMPARE(CueTimes(f.List()), expected);
    QCOMPARE(f.Grid().RowCount(), int(expected.size()) + 2);
    QVERIFY(f.form->Modified());
    // The current cell stays; its row now shows the new line, the spare row moved down.
    QCOMPARE(f.Grid().Row(), row);
    // Grid row r shows list index r - 1, so expected.at(row - 1) is the line just inserted.
    QCOMPARE(f.Grid().Cells(0, row), TCueTableModel::TimeText(expected.at(row - 1)));
    QCOMPARE(f.Grid().Cells(0, int(expected.size()) + 1), QString());
    QCOMPARE(StatusBarOf(*f.form)->PanelText(0),
             u" %1 %2"_s.arg(expected.size()).arg(expected.size() == 1 ? u"Cue"_s : u"Cues"_s));
}

// Starting on the spare row of {100}, the first Insert appends 200, and current row 2 now holds
// it. The second Insert therefore lands before 200, at (100 + 200) / 2 = 150.
void TestLineCommands::secondInsertGoesBeforeTheNewLine() {
    TFormFixture f;
    QVERIFY(f.Show(Cues({100}), 0, 2));
    f.Keys(u"<Ins>"_s);
    QCOMPARE(CueTimes(f.List()), (QList<int>{100, 200}));
    QCOMPARE(f.Grid().Row(), 2);
    f.Keys(u"<Ins>"_s);
    QCOMPARE(CueTimes(f.List()), (QList<int>{100, 150, 200}));
    // Past 24 hours the line shows its full time, as the list keeps it.
    f.form->Document()->StoreTime(2, 8639950);
    f.Grid().SetRow(4);
    f.Keys(u"<Ins>"_s);
    // 8639950 + 100 = 8640050 lands at index 3 and is shown on grid row 4.
    QCOMPARE(f.List().GetCue(3).Time, 8640050);
    QCOMPARE(f.Grid().Cells(0, 4), u"24:00:00.50"_s);
}

void TestLineCommands::deleteLines_data() {
    QTest::addColumn<QList<int>>("times");
    QTest::addColumn<int>("row");
    QTest::addColumn<QList<int>>("expected");

    // Each case presses Delete on the given row in column 0; expected is the list afterwards.
    QTest::newRow("middle line") << QList<int>{100, 200, 300} << 2 << QList<int>{100, 300};
    QTest::newRow("first line") << QList<int>{100, 200, 300} << 1 << QList<int>{200, 300};
    QTest::newRow("last line") << QList<int>{100, 200, 300} << 3 << QList<int>{100, 200};
    QTest::newRow("only line") << QList<int>{100} << 1 << QList<int>{};
    // On the spare row Delete removes nothing, so the modified flag must stay off.
    QTest::newRow("spare row does nothing") << QList<int>{100, 200} << 3 << QList<int>{100, 200};
    QTest::newRow("spare row of an empty list") << QList<int>{} << 1 << QList<int>{};
}

void TestLineCommands::deleteLines() {
    QFETCH(QList<int>, times);
    QFETCH(int, row);
    QFETCH(QList<int>, expected);

    TFormFixture f;
    QVERIFY(f.Show(Cues(times), 0, row));
    f.Keys(u"<Del>"_s);

    QCOMPARE(CueTimes(f.List()), expected);
    QCOMPARE(f.Grid().RowCount(), int(expected.size()) + 2);
    // Nothing deleted, nothing changed.
    QCOMPARE(f.form->Modified(), expected.size() != times.size());
    // The current row shows the line that followed, or the spare row after the last line.
    const int current = std::min(row, int(expected.size()) + 1);
    QCOMPARE(f.Grid().Row(), current);
    QCOMPARE(f.Grid().Cells(0, current),
             current <= expected.size() ? TCueTableModel::TimeText(expected.at(current - 1)) : QString());
}

// Every case starts on row 2 of {100, 200, 300}. The value of how names a key or a tool button,
// and modifiers is cast to Qt::KeyboardModifiers, so the same key must act alike under Shift, Ctrl
// and Alt.
void TestLineCommands::reachedBy_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QList<int>>("expected");

    // On row 2 of 100, 200, 300. Modifiers do not matter to the line commands.
    const QList<int> inserted{100, 150, 200, 300};
    const QList<int> deleted{100, 300};
    QTest::newRow("Insert key") << u"Ins"_s << 0 << inserted;
    QTest::newRow("Shift+Insert") << u"Ins"_s << int(Qt::ShiftModifier) << inserted;
    QTest::newRow("Ctrl+Insert") << u"Ins"_s << int(Qt::ControlModifier) << inserted;
    QTest::newRow("Alt+Insert") << u"Ins"_s << int(Qt::AltModifier) << inserted;
    QTest::newRow("insert button") << u"BtnIns"_s << 0 << inserted;
    QTest::newRow("Delete key") << u"Del"_s << 0 << deleted;
    QTest::newRow("Shift+Delete") << u"Del"_s << int(Qt::ShiftModifier) << deleted;
    QTest::newRow("Ctrl+Alt+Delete") << u"Del"_s << int(Qt::ControlModifier | Qt::AltModifier) << deleted;
    QTest::newRow("delete button") << u"BtnDel"_s << 0 << deleted;
}

// Keys go to whichever widget has the focus, as a user's would. The buttons are found by object
// name and clicked with the mouse.
void TestLineCommands::reachedBy() {
    QFETCH(QString, how);
    QFETCH(int, modifiers);
    QFETCH(QList<int>, expected);

    TFormFixture f;
    QVERIFY(f.Show(Cues({100, 200, 300}), 0, 2));
    if (how == u"Ins")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Insert, Qt::KeyboardModifiers(modifiers));
    else if (how == u"Del")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete, Qt::KeyboardModifiers(modifiers));
    else if (how == u"BtnIns")
        QTest::mouseClick(ButtonOf(*f.form, "BtnIns"), Qt::LeftButton);
    else
        QTest::mouseClick(ButtonOf(*f.form, "BtnDel"), Qt::LeftButton);

    QCOMPARE(CueTimes(f.List()), expected);
    QVERIFY(f.form->Modified());
    // Both commands leave the current row at 2: after an insert it shows the new 150, after a
    // delete the 300 that followed.
    QCOMPARE(f.Grid().Row(), 2);
    QVERIFY(f.Grid().hasFocus()); // a tool button does not take the focus from the grid
}

// Backspace, Home, End, Left, Right, Down and Shift+Up on two lines must neither change a time nor
// set the modified flag.
void TestLineCommands::otherKeysChangeNoLine() {
    TFormFixture f;
    QVERIFY(f.Show(Cues({100, 200}), 0, 1));
    f.Keys(u"<BS><Home><End><Right><Left>"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(CueTimes(f.List()), (QList<int>{100, 200}));
    QVERIFY(!f.form->Modified());
}

// The sort marks the document changed even when the order is already right or the list is empty.
void TestLineCommands::sort_data() {
    QTest::addColumn<QList<int>>("times");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("unsorted") << QList<int>{300, 100, 200} << QList<int>{100, 200, 300};
    QTest::newRow("already sorted, still marked") << QList<int>{100, 200} << QList<int>{100, 200};
    QTest::newRow("empty, still marked") << QList<int>{} << QList<int>{};
}

// The sort is reached through BtnSort. Status panel 5 must carry the modified mark, and every line
// row is checked against the sorted times.
void TestLineCommands::sort() {
    QFETCH(QList<int>, times);
    QFETCH(QList<int>, expected);

    TFormFixture f;
    QVERIFY(f.Show(Cues(times), 0, 1));
    QTest::mouseClick(ButtonOf(*f.form, "BtnSort"), Qt::LeftButton);

    QCOMPARE(CueTimes(f.List()), expected);
    QVERIFY(f.form->Modified());
    QCOMPARE(StatusBarOf(*f.form)->PanelText(5), u" <geändert> "_s);
    for (int row = 1; row <= expected.size(); ++row)
        QCOMPARE(f.Grid().Cells(0, row), TCueTableModel::TimeText(expected.at(row - 1)));
}

// col picks the column the editor opens in: 0 time, 1 ASCII, 2 HEX. caret is the expected cursor
// position in the reloaded editor, which for time and ASCII is the length of editorText.
void TestLineCommands::lineKeysWithOpenEditor_data() {
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<QString>("editorText");
    QTest::addColumn<int>("caret");

    // Cues 100 "abc", 200 "def", 300 "ghi"; the editor is open with typing not yet handed over.
    QTest::newRow("Delete, ASCII") << 1 << 1 << int(Qt::Key_Delete) << 0 << QList<int>{200, 300} << u"def"_s
                                   << 3;
    QTest::newRow("Shift+Delete, ASCII")
        << 1 << 1 << int(Qt::Key_Delete) << int(Qt::ShiftModifier) << QList<int>{200, 300} << u"def"_s << 3;
    // Deleting 200 on row 2 brings 300 into that row, shown as 00:00:03.00, eleven characters
    // long.
    QTest::newRow("Delete, time") << 0 << 2 << int(Qt::Key_Delete) << 0 << QList<int>{100, 300}
                                  << u"00:00:03.00"_s << 11;
    // The HEX text is padded with spaces after its pairs, and caret 9 sits after the third pair
    // and its space.
    QTest::newRow("Delete, HEX") << 2 << 1 << int(Qt::Key_Delete) << 0 << QList<int>{200, 300}
                                 << u"64 65 66                                       "_s << 9;
    // Deleting the last line makes row 3 the spare row, so the editor reloads empty with caret 0.
    QTest::newRow("Delete of the last line, spare row reloaded")
        << 1 << 3 << int(Qt::Key_Delete) << 0 << QList<int>{100, 200} << QString() << 0;
    QTest::newRow("Insert, ASCII") << 1 << 2 << int(Qt::Key_Insert) << 0 << QList<int>{100, 150, 200, 300}
                                   << QString() << 0;
    QTest::newRow("Insert, time") << 0 << 2 << int(Qt::Key_Insert) << 0 << QList<int>{100, 150, 200, 300}
                                  << u"00:00:01.50"_s << 11;
    // Ctrl+Insert on row 1 still halves the first time: 100 gives 50.
    QTest::newRow("Ctrl+Insert, time") << 0 << 1 << int(Qt::Key_Insert) << int(Qt::ControlModifier)
                                       << QList<int>{50, 100, 200, 300} << u"00:00:00.50"_s << 11;
    // On the spare row after 300, Insert appends 300 + 100 = 400.
    QTest::newRow("Insert on the spare row")
        << 0 << 4 << int(Qt::Key_Insert) << 0 << QList<int>{100, 200, 300, 400} << u"00:00:04.00"_s << 11;
}

// F2 opens the editor, Home moves the caret and "1" is typed but not yet stored. The line key then
// acts on the list while the editor is still open.
void TestLineCommands::lineKeysWithOpenEditor() {
    QFETCH(int, col);
    QFETCH(int, row);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QList<int>, expected);
    QFETCH(QString, editorText);
    QFETCH(int, caret);

    TFormFixture f;
    QVERIFY(f.Show({MakeCue(100, "abc"), MakeCue(200, "def"), MakeCue(300, "ghi")}, col, row));
    f.Keys(u"<F2><Home>1"_s);
    QVERIFY(f.Grid().EditorMode());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(CueTimes(f.List()), expected);
    QVERIFY(f.form->Modified());
    // The editor stays open on the same cell, reloaded with the text of the line now in that row and
    // the caret at its end (in the HEX mask ready for the next pair): the key itself removed nothing from it
    // and what was typed is gone.
    QVERIFY(f.Grid().EditorMode());
    QCOMPARE(f.Grid().Row(), row);
    QCOMPARE(f.EditorText(), editorText);
    QCOMPARE(f.Editor()->cursorPosition(), caret);

    // Ending the edit stores the reloaded text unchanged into that line.
    const QList<QByteArray> bytesBefore = [&] {
        QList<QByteArray> all;
        for (const TV24Cue& cue : f.List())
            all.append(CueBytes(cue));
        return all;
    }();
    f.Keys(u"<Enter>"_s);
    // Polls until the editor has closed after Enter.
    QTRY_VERIFY(!f.Grid().EditorMode());
    QCOMPARE(CueTimes(f.List()), expected);
    // Every line must match its bytes from before the edit ended, byte for byte.
    for (int i = 0; i < f.List().Count(); ++i)
        QCOMPARE(CueBytes(f.List().GetCue(i)), bytesBefore.at(i));
}

QTEST_MAIN(TestLineCommands)
#include "tst_linecommands.moc"
