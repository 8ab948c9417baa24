// Lines as text in the window: the range of lines, copy, cut and paste through the clipboard, and
// files dropped on the window.

#include "cuetablemodel.h"
#include "cuetextcases.h"
#include "formfixture.h"
#include "formparts.h"
#include "modalscript.h"
#include "testfiles.h"
#include "toolbar.h"
#include "v24file.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// A key with its modifiers, as a table column.
struct TKey {
    // Defaults to Qt::Key_unknown, so a default-built TKey (which a QTest column needs) names no
    // real key; mods starts empty, meaning no modifier.
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers mods;
};
using TKeys = QList<TKey>;

// Short names for the data tables; Ctrl | Shift combines them into one KeyboardModifiers value, as
// in the Ctrl+Shift+Home row.
constexpr Qt::KeyboardModifiers Shift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;

// Cues at 1 s, 2 s, … with one data byte each ('A', 'B', …), so every line is told apart.
QList<TV24Cue> NumberedCues(int count) {
    // Times are in hundredths of a second, so cue i sits at (i + 1) * 100: i = 0 gives 100 (1 s),
    // i = 9 gives 1000. The data byte wraps after 26 cues (i = 27 gives 'B' again), but the times
    // stay distinct even for the 200 cues of the page test.
    QList<TV24Cue> cues;
    for (int i = 0; i < count; ++i)
        cues.append(MakeCue((i + 1) * 100, QByteArray(1, char('A' + i % 26))));
    return cues;
}

// The focused widget is looked up again for every key, so once a key such as F2 opens an editor,
// the keys after it go to that editor rather than to the grid.
void Press(const TKeys& keys) {
    for (const TKey& k : keys)
        QTest::keyClick(QApplication::focusWidget(), k.key, k.mods);
}

// Tests first write a known value such as "before", so a clipboard a command left alone can be
// told apart from one it wrote.
QString Clipboard() {
    return QGuiApplication::clipboard()->text();
}

void SetClipboard(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

// The time and the data bytes of each cue, as one comparable text.
QStringList Lines(const TV24List& list) {
    // Example: a cue at 150 with bytes "AB", no flag and aux 0 gives "150 4142 0 0". A cue with no
    // bytes gives "100  0 0", with two spaces, because toHex of an empty array is empty.
    QStringList lines;
    for (const TV24Cue& cue : list)
        lines += QString::number(cue.Time) + u' ' + QString::fromLatin1(CueBytes(cue).toHex()) + u' ' +
                 QString::number(cue.Flag ? 1 : 0) + u' ' + QString::number(cue.AuxByte);
    return lines;
}

// row is 1-based like the grid's Row(), so row 1 maps to model row 0; col is the 0-based model
// column. CellCentre(grid, 2, 5) is the centre of model index (4, 2).
QPoint CellCentre(const TCueGrid& grid, int col, int row) {
    return grid.visualRect(grid.model()->index(row - 1, col)).center();
}

// Sends a drag-enter and then a drop to the form itself, both carrying the same URL list, and
// reports through the two pointers whether each was accepted. The drop is sent even when the enter
// was refused, so both answers can be checked. sendEvent is synchronous, so the stack-held mime
// data outlives both events.
void SendDrop(TMainForm& form, const QList<QUrl>& urls, bool* enterAccepted, bool* dropAccepted) {
    QMimeData mime;
    mime.setUrls(urls);
    // The grid's centre is mapped into form coordinates because the events go to the form, not to
    // the grid.
    const QPoint at = GridOf(form)->mapTo(&form, GridOf(form)->rect().center());
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &enter);
    *enterAccepted = enter.isAccepted();
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &drop);
    *dropAccepted = drop.isAccepted();
}

} // namespace

// Lets a list of keys serve as a QTest data column and be read back with QFETCH in rangeKeys.
Q_DECLARE_METATYPE(TKeys)

class TestClipboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs each private slot as a test function; a slot named X_data fills the rows that X
    // then runs once each.
    void rangeKeys_data();
    void rangeKeys();
    void pageKeysExtendAsFarAsAPage();
    void shiftClickAndHighlight();
    void deleteRange_data();
    void deleteRange();
    void copy_data();
    void copy();
    void ctrlCInTheGridCopiesLinesNotTheCell();
    void cutAndPasteElsewhere();
    void paste_data();
    void paste();
    void pasteRefused_data();
    void pasteRefused();
    void pasteTimes_data();
    void pasteTimes();
    void editorKeepsItsClipboardKeys_data();
    void editorKeepsItsClipboardKeys();
    void menuItems();
    void pasteAnchorsTheRangeAtItsFirstLine();
    void rightClickKeepsARangeItHits_data();
    void rightClickKeepsARangeItHits();
    void drop_data();
    void drop();
    void dropAsksAboutUnsavedChanges();
    void importedDocumentNeverCountsAsSaved();
};

void TestClipboard::rangeKeys_data() {
    // startRow is the current 1-based row before the keys; row and col are where the cursor ends;
    // first and last give the range afterwards, both 0 when there is none.
    QTest::addColumn<int>("startRow");
    QTest::addColumn<TKeys>("keys");
    QTest::addColumn<int>("first"); // 0: no range
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");

    // Ten cues: rows 1 .. 10, spare row 11.
    QTest::newRow("Shift+Down twice")
        << 2 << TKeys{{Qt::Key_Down, Shift}, {Qt::Key_Down, Shift}} << 2 << 4 << 4 << 1;
    // The range is stored lowest row first whatever the direction: Shift+Up from 3 gives 2..3 with
    // the cursor on 2.
    QTest::newRow("Shift+Up") << 3 << TKeys{{Qt::Key_Up, Shift}} << 2 << 3 << 2 << 1;
    // At row 1, Shift+Up cannot move, yet a one-line range 1..1 still exists.
    QTest::newRow("Shift+Up at the first row") << 1 << TKeys{{Qt::Key_Up, Shift}} << 1 << 1 << 1 << 1;
    // Returning to the anchor leaves a one-line range 3..3, not no range.
    QTest::newRow("down and back to the anchor")
        << 3 << TKeys{{Qt::Key_Down, Shift}, {Qt::Key_Up, Shift}} << 3 << 3 << 3 << 1;
    // From 5: Down to 6 (5..6), then Up to 5, 4 and 3, which gives 3..5 with the cursor on 3, the
    // far side of the anchor.
    QTest::newRow("across the anchor")
        << 5 << TKeys{{Qt::Key_Down, Shift}, {Qt::Key_Up, Shift}, {Qt::Key_Up, Shift}, {Qt::Key_Up, Shift}}
        << 3 << 5 << 3 << 1;
    QTest::newRow("Shift+Home") << 5 << TKeys{{Qt::Key_Home, Shift}} << 1 << 5 << 1 << 1;
    QTest::newRow("Ctrl+Shift+Home") << 5 << TKeys{{Qt::Key_Home, Ctrl | Shift}} << 1 << 5 << 1 << 1;
    // Ten cues put the spare row at 11, and Shift+End reaches it, so a range may end on the spare
    // row.
    QTest::newRow("Shift+End to the spare row") << 5 << TKeys{{Qt::Key_End, Shift}} << 5 << 11 << 11 << 1;
    QTest::newRow("Ctrl+Shift+End") << 5 << TKeys{{Qt::Key_End, Ctrl | Shift}} << 5 << 11 << 11 << 1;
    // A plain move after a range drops it but still moves: from 3 to 4 here, and to 2 in the Up
    // row below.
    QTest::newRow("Down drops the range")
        << 2 << TKeys{{Qt::Key_Down, Shift}, {Qt::Key_Down, {}}} << 0 << 0 << 4 << 1;
    QTest::newRow("Up drops the range")
        << 2 << TKeys{{Qt::Key_Down, Shift}, {Qt::Key_Up, {}}} << 0 << 0 << 2 << 1;
    // Right moves the column from 1 to 2 and drops the range, while the row stays 3.
    QTest::newRow("a column move drops the range")
        << 2 << TKeys{{Qt::Key_Down, Shift}, {Qt::Key_Right, {}}} << 0 << 0 << 3 << 2;
    // Modifiers outside the range keys give a plain move, which drops the range just as Right
    // does.
    QTest::newRow("Shift+Right is no range key")
        << 2 << TKeys{{Qt::Key_Down, Shift}, {Qt::Key_Right, Shift}} << 0 << 0 << 3 << 2;
    // Ctrl+Shift+Down moves only one line, to 3, and starts no range.
    QTest::newRow("Ctrl+Shift+Down is no range key")
        << 2 << TKeys{{Qt::Key_Down, Ctrl | Shift}} << 0 << 0 << 3 << 1;
    // F2 and then Escape open and close an editor; the range is gone afterwards and the row stays
    // 3.
    QTest::newRow("an editor opening drops the range")
        << 2 << TKeys{{Qt::Key_Down, Shift}, {Qt::Key_F2, {}}, {Qt::Key_Escape, {}}} << 0 << 0 << 3 << 1;
}

void TestClipboard::rangeKeys() {
    QFETCH(int, startRow);
    QFETCH(TKeys, keys);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, row);
    QFETCH(int, col);

    TFormFixture f;
    // The fixture shows ten cues with column 1 and row startRow current.
    QVERIFY(f.Show(NumberedCues(10), 1, startRow));
    Press(keys);

    // HasRange must agree with the first column, and RangeFirst and RangeLast must read 0 when
    // there is no range.
    QCOMPARE(f.Grid().HasRange(), first != 0);
    QCOMPARE(f.Grid().RangeFirst(), first);
    QCOMPARE(f.Grid().RangeLast(), last);
    QCOMPARE(f.Grid().Row(), row);
    QCOMPARE(f.Grid().Col(), col); // range keys keep the column
    QVERIFY(!f.Grid().EditorMode());
    // Range keys never change the lines: all ten cues remain.
    QCOMPARE(f.List().Count(), 10);
}

void TestClipboard::pageKeysExtendAsFarAsAPage() {
    TFormFixture f;
    // 200 cues give a list several pages long, so neither PgDn nor Shift+PgDn reaches the end.
    QVERIFY(f.Show(NumberedCues(200), 0, 1));
    // Where plain PgDn goes from row 1 is a page further; Shift+PgDn extends to the same row.
    QTest::keyClick(&f.Grid(), Qt::Key_PageDown);
    const int page = f.Grid().Row();
    // More than one line down proves PgDn moved a page, not a line.
    QVERIFY(page > 2);
    // SetRow leaves no range behind, so the Shift+PgDn that follows starts its anchor at row 1.
    f.Grid().SetRow(1);
    QVERIFY(!f.Grid().HasRange());

    QTest::keyClick(&f.Grid(), Qt::Key_PageDown, Shift);
    QCOMPARE(f.Grid().Row(), page);
    QCOMPARE(f.Grid().RangeFirst(), 1);
    QCOMPARE(f.Grid().RangeLast(), page);
    QTest::keyClick(&f.Grid(), Qt::Key_PageDown, Shift);
    const int twoPages = f.Grid().Row();
    QVERIFY(twoPages > page);
    QCOMPARE(f.Grid().RangeFirst(), 1);
    QCOMPARE(f.Grid().RangeLast(), twoPages);
    // Shift+PgUp pulls the free end back while the anchor stays at 1, so the range shrinks to
    // 1..Row().
    QTest::keyClick(&f.Grid(), Qt::Key_PageUp, Shift);
    QCOMPARE(f.Grid().RangeFirst(), 1);
    QCOMPARE(f.Grid().RangeLast(), f.Grid().Row());
    QVERIFY(f.Grid().Row() < twoPages);
}

void TestClipboard::shiftClickAndHighlight() {
    TFormFixture f;
    // Six cues: rows 1..6 and spare row 7, with the cursor on column 0, row 2.
    QVERIFY(f.Show(NumberedCues(6), 0, 2));
    TCueGrid& grid = f.Grid();
    // A Shift+click on column 2, row 5 spans 2..5 from the current row, moves the cursor into the
    // clicked cell and opens no editor.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Shift, CellCentre(grid, 2, 5));
    QCOMPARE(grid.RangeFirst(), 2);
    QCOMPARE(grid.RangeLast(), 5);
    QCOMPARE(grid.Row(), 5);
    QCOMPARE(grid.Col(), 2);
    QVERIFY(!grid.EditorMode());

    // Whole rows of the range are highlighted, nothing else.
    const auto highlighted = [&](int col, int row) { return ShowsHighlight(grid, col, row); };
    // Rows 1..7 and columns 0..2 cover every line and the spare row, so any highlight outside 2..5
    // fails.
    for (int row = 1; row <= 7; ++row)
        for (int col = 0; col < 3; ++col)
            QCOMPARE(highlighted(col, row), row >= 2 && row <= 5);

    // A second Shift+click moves the free end, the anchor stays; one up to the spare row leaves it dark.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Shift, CellCentre(grid, 0, 7));
    QCOMPARE(grid.RangeFirst(), 2);
    QCOMPARE(grid.RangeLast(), 7);
    QVERIFY(highlighted(1, 6));
    QVERIFY(!highlighted(1, 7)); // the current cell (column 0) shows the selection, the rest is dark

    // A plain click elsewhere drops the range and its highlight.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CellCentre(grid, 0, 3));
    QVERIFY(!grid.HasRange());
    QCOMPARE(grid.Row(), 3);
    for (int row = 1; row <= 7; ++row)
        QVERIFY(!highlighted(1, row));
}

void TestClipboard::deleteRange_data() {
    // how selects the Delete key, the BtnDel tool button or the DeleteLineAction trigger; left is
    // the list of times that remain; row is the current row afterwards.
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QList<int>>("left");
    QTest::addColumn<int>("row");

    // Six cues at 1 .. 6 s, rows 1 .. 6, spare row 7.
    QTest::newRow("Delete key, middle") << u"key"_s << 2 << 4 << QList<int>{100, 500, 600} << 2;
    // From 4 to 2, reversed, removes the same lines as 2..4, and the cursor ends on the lower row,
    // 2.
    QTest::newRow("tool button, middle") << u"button"_s << 4 << 2 << QList<int>{100, 500, 600} << 2;
    QTest::newRow("menu item, middle") << u"action"_s << 2 << 4 << QList<int>{100, 500, 600} << 2;
    // The range 5..7 reaches into the spare row; only 500 and 600 go, and row 5 becomes the new
    // spare row.
    QTest::newRow("range into the spare row") << u"key"_s << 5 << 7 << QList<int>{100, 200, 300, 400} << 5;
    // Deleting 1..7 empties the list, so row 1 is the spare row of an empty list.
    QTest::newRow("every line") << u"key"_s << 1 << 7 << QList<int>{} << 1;
    QTest::newRow("one-line range") << u"key"_s << 3 << 3 << QList<int>{100, 200, 400, 500, 600} << 3;
}

void TestClipboard::deleteRange() {
    QFETCH(QString, how);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QList<int>, left);
    QFETCH(int, row);

    TFormFixture f;
    const QList<TV24Cue> cues = NumberedCues(6);
    QVERIFY(f.Show(cues, 0, from));
    // SetRange builds the range directly, so no keys or clicks are needed.
    f.Grid().SetRange(from, to);
    QVERIFY(f.Grid().HasRange());
    // The action is checked enabled first, so a disabled trigger cannot pass for a delete that
    // failed.
    QVERIFY(ActionOf(*f.form, "DeleteLineAction")->isEnabled());

    if (how == u"key")
        QTest::keyClick(&f.Grid(), Qt::Key_Delete);
    else if (how == u"button")
        ButtonOf(*f.form, "BtnDel")->click();
    else
        ActionOf(*f.form, "DeleteLineAction")->trigger();

    QCOMPARE(CueTimes(f.List()), left);
    // Two more rows than lines: three lines left gives 5 rows.
    QCOMPARE(f.Grid().RowCount(), int(left.size()) + 2);
    QCOMPARE(f.Grid().Row(), row);
    QVERIFY(!f.Grid().HasRange());
    QVERIFY(f.form->Modified());

    // One step: a single undo brings every line back, in place, and the document is clean again.
    QTest::keyClick(&f.Grid(), Qt::Key_Z, Ctrl);
    // Undo restores the full original sequence, so the lines come back in their old positions, not
    // appended.
    QCOMPARE(CueTimes(f.List()), (QList<int>{100, 200, 300, 400, 500, 600}));
    QVERIFY(!f.form->Modified());
    QVERIFY(!f.form->Document()->CanUndo());
    // The time cell of row 6 shows 6 s again, so the grid was refreshed with the restored lines.
    QCOMPARE(f.Grid().Cells(0, 6), u"00:00:06.00"_s);
}

void TestClipboard::copy_data() {
    // to is 0 for no range; otherwise SetRange(from, to) runs before the copy.
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to"); // 0: no range, the current line
    QTest::addColumn<QString>("text");

    // Each copied line holds time, hex, ASCII, flag and aux, separated by tabs and ending with \n;
    // cue 'B' at 200 gives 00:00:02.00, 42 and B.
    QTest::newRow("current line") << 2 << 0 << u"00:00:02.00\t42\tB\t0\t0\n"_s;
    QTest::newRow("range")
        << 3 << 1 << u"00:00:01.00\t41\tA\t0\t0\n00:00:02.00\t42\tB\t0\t0\n00:00:03.00\t43\tC\t0\t0\n"_s;
    // With three cues the spare row is 4; the range 3..5 copies only the one real line, 3.
    QTest::newRow("range into the spare row") << 3 << 5 << u"00:00:03.00\t43\tC\t0\t0\n"_s;
}

void TestClipboard::copy() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, text);

    TFormFixture f;
    QVERIFY(f.Show(NumberedCues(3), 0, from));
    if (to != 0)
        f.Grid().SetRange(from, to);
    // The marker proves the copy replaced the clipboard text.
    SetClipboard(u"before"_s);
    QVERIFY(ActionOf(*f.form, "CopyAction")->isEnabled());
    ActionOf(*f.form, "CopyAction")->trigger();
    QCOMPARE(Clipboard(), text);
    QCOMPARE(f.List().Count(), 3);
    QVERIFY(!f.form->Modified());
    // Copying adds no undo step and sets no change mark.
    QVERIFY(!f.form->Document()->CanUndo());
    // The range stays for a following command.
    QCOMPARE(f.Grid().HasRange(), to != 0);
}

void TestClipboard::ctrlCInTheGridCopiesLinesNotTheCell() {
    TFormFixture f;
    QList<TV24Cue> cues = NumberedCues(2);
    cues[1].Flag = true;
    cues[1].AuxByte = 7;
    // 16777215 hundredths is 167772.15 s, that is 46 h (165600 s), 36 min and 12.15 s, so the
    // hours run past 24.
    cues[1].Time = 16777215; // past 24 hours: no wrap in the text
    // Column 2 is current, yet Ctrl+C below still copies whole lines rather than one cell.
    QVERIFY(f.Show(cues, 2, 1));
    // Shift+Down from row 1 makes the range 1..2, so both lines are copied; the second shows flag
    // 1 and aux 7.
    QTest::keyClick(&f.Grid(), Qt::Key_Down, Shift);
    SetClipboard(u"before"_s);
    QTest::keyClick(&f.Grid(), Qt::Key_C, Ctrl);
    QCOMPARE(Clipboard(), u"00:00:01.00\t41\tA\t0\t0\n46:36:12.15\t42\tB\t1\t7\n"_s);

    // On the spare row there is no line to copy: the clipboard keeps what it had.
    f.Grid().SetRow(3);
    SetClipboard(u"before"_s);
    QVERIFY(!ActionOf(*f.form, "CopyAction")->isEnabled());
    QVERIFY(!ActionOf(*f.form, "CutAction")->isEnabled());
    QTest::keyClick(&f.Grid(), Qt::Key_C, Ctrl);
    QTest::keyClick(&f.Grid(), Qt::Key_X, Ctrl);
    QCOMPARE(Clipboard(), u"before"_s);
    QCOMPARE(f.List().Count(), 2);
}

void TestClipboard::cutAndPasteElsewhere() {
    TFormFixture f;
    // Five cues with row 2 current; the cut below removes 200 and 300 (range 2..3).
    QVERIFY(f.Show(NumberedCues(5), 0, 2));
    const QStringList original = Lines(f.List());
    QTest::keyClick(&f.Grid(), Qt::Key_Down, Shift);
    QTest::keyClick(&f.Grid(), Qt::Key_X, Ctrl);
    QCOMPARE(CueTimes(f.List()), (QList<int>{100, 400, 500}));
    QCOMPARE(Clipboard(), u"00:00:02.00\t42\tB\t0\t0\n00:00:03.00\t43\tC\t0\t0\n"_s);
    // After the cut the cursor stays on row 2, which now holds the cue at 400.
    QCOMPARE(f.Grid().Row(), 2);
    QVERIFY(f.form->Modified());

    // Paste in the spare row appends and selects the pasted lines.
    f.Grid().SetRow(4);
    QTest::keyClick(&f.Grid(), Qt::Key_V, Ctrl);
    QCOMPARE(CueTimes(f.List()), (QList<int>{100, 400, 500, 200, 300}));
    QCOMPARE(f.Grid().RangeFirst(), 4);
    QCOMPARE(f.Grid().RangeLast(), 5);
    QCOMPARE(f.Grid().Row(), 4);
    // 5 cues + 2 = 7 rows; the pasted lines are rows 4 and 5.
    QCOMPARE(f.Grid().RowCount(), 7);
    QCOMPARE(f.Grid().Cells(0, 5), u"00:00:03.00"_s);
    // Row 6, the new spare row, shows an empty time cell.
    QCOMPARE(f.Grid().Cells(0, 6), QString());

    // Each is one step: the paste, then the cut, taken back one at a time.
    QTest::keyClick(&f.Grid(), Qt::Key_Z, Ctrl);
    QCOMPARE(CueTimes(f.List()), (QList<int>{100, 400, 500}));
    QTest::keyClick(&f.Grid(), Qt::Key_Z, Ctrl);
    // Whole lines are compared here, not just times, so the bytes, flag and aux of the cut lines
    // must all come back.
    QCOMPARE(Lines(f.List()), original);
    QVERIFY(!f.form->Modified());
    // Two redos apply the cut and then the paste again, in their original order.
    QTest::keyClick(&f.Grid(), Qt::Key_Y, Ctrl);
    QTest::keyClick(&f.Grid(), Qt::Key_Y, Ctrl);
    QCOMPARE(CueTimes(f.List()), (QList<int>{100, 400, 500, 200, 300}));
}

void TestClipboard::paste_data() {
    // The list is shown with column 1 and row current; text is put on the clipboard and pasted
    // with Ctrl+V.
    QTest::addColumn<QList<int>>("times"); // the list before
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines"); // the list after: time, hex, flag, aux

    const QList<int> two = {100, 200};
    // Row 1 inserts before the first line. 00:00:00.50 becomes 50, "41 42" becomes the bytes 4142
    // because the space is dropped, and flag 1 and aux 9 are taken as given.
    QTest::newRow("one line before the first") << two << 1 << u"00:00:00.50\t41 42\tAB\t1\t9\n"_s
                                               << QStringList{u"50 4142 1 9"_s, u"100  0 0"_s, u"200  0 0"_s};
    // A one-digit hour and a text with no final line end are still read as one line; 0:00:01.50
    // becomes 150 and lands before the cue at 200.
    QTest::newRow("before the second, no line end")
        << two << 2 << u"0:00:01.50\t4142\t\t0\t0"_s
        << QStringList{u"100  0 0"_s, u"150 4142 0 0"_s, u"200  0 0"_s};
    // Empty flag and aux fields read as 0, and an empty hex field gives no bytes, as the 400 line
    // shows.
    QTest::newRow("spare row appends")
        << two << 3 << u"00:00:03.00\tff\t\t\t\n00:00:04.00\t\t\t\t\n"_s
        << QStringList{u"100  0 0"_s, u"200  0 0"_s, u"300 ff 0 0"_s, u"400  0 0"_s};
    QTest::newRow("empty list") << QList<int>{} << 1 << u"00:00:01.00\t01\t.\t0\t0\n"_s
                                << QStringList{u"100 01 0 0"_s};
    // The header line is skipped and CRLF is accepted. The quoted ASCII field """<tab>" holds an
    // escaped quote followed by a tab, which splits no field, so it matches hex 22 09.
    QTest::newRow("header line, CRLF, spreadsheet quoting")
        << two << 3 << u"Zeit\tHEX\tASCII\tFlag\tAux\r\n00:00:05.00\t22 09\t\"\"\"\t\"\t0\t0\r\n"_s
        << QStringList{u"100  0 0"_s, u"200  0 0"_s, u"500 2209 0 0"_s};
    // 46:36:12.15 reads back as 16777215, with no wrap at 24 h.
    QTest::newRow("past 24 hours, no wrap") << two << 3 << u"46:36:12.15\t\t\t0\t0\n"_s
                                            << QStringList{u"100  0 0"_s, u"200  0 0"_s, u"16777215  0 0"_s};
    // Semicolons separate fields as tabs do; 00:00:00.10 becomes 10.
    QTest::newRow("semicolons from a CSV file") << two << 1 << u"00:00:00.10;41;A;0;0\n"_s
                                                << QStringList{u"10 41 0 0"_s, u"100  0 0"_s, u"200  0 0"_s};
    // What people copy from spreadsheets and protocol documents.
    QTest::newRow("time and HEX, German decimal")
        << two << 3 << u"00:00:01,50\t41 42\n"_s
        << QStringList{u"100  0 0"_s, u"200  0 0"_s, u"150 4142 0 0"_s};
    // 1:30,5 is m:ss,c, which is 90.5 s = 9050; 90,5 alone is seconds and gives the same 9050. The
    // two lines differ only in their bytes.
    QTest::newRow("time, HEX and ASCII, short times")
        << two << 3 << u"1:30,5\t41\tA\n90,5\t4142\tAB\r\n"_s
        << QStringList{u"100  0 0"_s, u"200  0 0"_s, u"9050 41 0 0"_s, u"9050 4142 0 0"_s};
    // Columns are found by header name, not by position: aux 3, bytes 4142 and time 0,5 = 50.
    QTest::newRow("header in another order") << two << 1 << u"Aux\tHEX\tZeit\n3\t4142\t0,5\n"_s
                                             << QStringList{u"50 4142 0 3"_s, u"100  0 0"_s, u"200  0 0"_s};
    // With no HEX column the bytes come from ASCII, where \r and \n are escapes: OK\r\n gives 4f
    // 4b 0d 0a, and 2,5 gives 250.
    QTest::newRow("only ASCII, with escapes")
        << two << 3 << u"Zeit;ASCII\n2,5;OK\\r\\n\n"_s
        << QStringList{u"100  0 0"_s, u"200  0 0"_s, u"250 4f4b0d0a 0 0"_s};
}

void TestClipboard::paste() {
    QFETCH(QList<int>, times);
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(QStringList, lines);

    TFormFixture f;
    QList<TV24Cue> cues;
    for (const int time : times)
        cues.append(MakeCue(time));
    // Column 1 and row row start current; the asserts below expect both to hold after the paste.
    QVERIFY(f.Show(cues, 1, row));
    SetClipboard(text);
    // A script with no answers; the check below requires that no box was shown.
    TModalScript script({});
    QTest::keyClick(&f.Grid(), Qt::Key_V, Ctrl);

    QCOMPARE(Lines(f.List()), lines);
    // Example: the first row goes from two lines to three, so pasted is 1 and the range is
    // row..row.
    const int pasted = int(lines.size() - times.size());
    QCOMPARE(f.Grid().RowCount(), int(lines.size()) + 2);
    QCOMPARE(f.Grid().Row(), row);
    QCOMPARE(f.Grid().Col(), 1);
    QCOMPARE(f.Grid().RangeFirst(), row);
    QCOMPARE(f.Grid().RangeLast(), row + pasted - 1);
    // The first pasted line sits on the current row, and its time cell shows the formatted time.
    QCOMPARE(f.Grid().Cells(0, row), TCueTableModel::TimeText(f.List().GetCue(row - 1).Time));
    QVERIFY(f.form->Modified());
    // Example: three lines give " 3 Cues"; one line gives " 1 Cue".
    QCOMPARE(StatusBarOf(*f.form)->PanelText(0),
             u" %1 Cue%2"_s.arg(lines.size()).arg(lines.size() == 1 ? u""_s : u"s"_s));
    QVERIFY(script.Shown().isEmpty());

    // A paste of several lines is undone in one step.
    QTest::keyClick(&f.Grid(), Qt::Key_Z, Ctrl);
    QCOMPARE(CueTimes(f.List()), times);
    QVERIFY(!f.form->Modified());
}

void TestClipboard::pasteRefused_data() {
    QTest::addColumn<QString>("text");
    // where is the part of the message after the fixed prefix; it names the line and column, and
    // sometimes the reason.
    QTest::addColumn<QString>("where");

    const QString good = u"00:00:01.00\t41\tA\t0\t0\n"_s;
    QTest::newRow("time that does not parse")
        << good + u"1:2:3\t41\t\t0\t0\n"_s << u"Zeile 2, Spalte Zeit: "_s;
    QTest::newRow("minutes past 59") << u"00:60:00.00\t\t\t0\t0"_s << u"Zeile 1, Spalte Zeit: "_s;
    QTest::newRow("plain prose") << u"Einkaufsliste\nMilch"_s << u"Zeile 1, Spalte Zeit: "_s;
    QTest::newRow("odd hex") << good + good + u"00:00:03.00\t414\t\t0\t0\n"_s
                             << u"Zeile 3, Spalte HEX: ungerade Anzahl Hexziffern in \"414\""_s;
    QTest::newRow("not a hex digit") << u"00:00:03.00\t4G\t\t0\t0\n"_s << u"Zeile 1, Spalte HEX: "_s;
    // 500 hex digits are 250 bytes; the message must name that count.
    QTest::newRow("250 bytes") << u"00:00:03.00\t"_s + QString(500, u'a') + u"\t\t0\t0\n"_s
                               << u"Zeile 1, Spalte HEX: 250 Bytes"_s;
    // Only 0 and 1 appear as flag values in the accepted rows; 2 is refused.
    QTest::newRow("flag 2") << good + u"00:00:03.00\t41\t\t2\t0\n"_s << u"Zeile 2, Spalte Flag: "_s;
    QTest::newRow("aux 256") << u"00:00:03.00\t41\t\t0\t256\n"_s << u"Zeile 1, Spalte Aux: "_s;
    // The message quotes the whole field, not just the part before the fault.
    QTest::newRow("the whole German time is quoted")
        << u"00:00:01,5x\t41\n"_s
        << u"Zeile 1, Spalte Zeit: \"00:00:01,5x\" ist keine Zeit der Form h:mm:ss.cc, m:ss.cc oder s.cc"_s;
    QTest::newRow("header without the time")
        << u"HEX\tASCII\n41\tA\n"_s << u"Zeile 1, Spalte Zeit: fehlt in der Kopfzeile"_s;
    QTest::newRow("umlaut in ASCII without HEX")
        << u"Zeit\tASCII\n1\tä\n"_s << u"Zeile 2, Spalte ASCII: \"ä\" (Zeichen 1) ist kein druckbares"_s;
}

// The codec's time cases through Ctrl+V: the same value, or an error box with the same reason.
void TestClipboard::pasteTimes_data() {
    // A negative time marks a case that must be refused; errorPart must then appear in the box.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("time");
    QTest::addColumn<QString>("errorPart");
    for (const cuetextcases::TimeCase& c : cuetextcases::Times)
        QTest::newRow(c.name) << QString::fromUtf8(c.text) << c.time << QString::fromUtf8(c.errorPart);
}

void TestClipboard::pasteTimes() {
    QFETCH(QString, text);
    QFETCH(int, time);
    QFETCH(QString, errorPart);

    TFormFixture f;
    QVERIFY(f.Show({}, 0, 1));
    SetClipboard(u"Zeit\tHEX\n"_s + text + u"\t41\n"_s);
    // Answers OK to a single box; the accepted branch checks that none was shown.
    TModalScript script({u"OK"_s});
    QTest::keyClick(&f.Grid(), Qt::Key_V, Ctrl);
    if (time >= 0) {
        QVERIFY(script.Shown().isEmpty());
        QCOMPARE(Lines(f.List()), QStringList{u"%1 41 0 0"_s.arg(time)});
    } else {
        // Exactly one error box, and nothing pasted into the empty list.
        QCOMPARE(script.Shown().size(), 1);
        const QString shown = script.Shown().constFirst();
        QVERIFY2(shown.contains(u"Zeile 2, Spalte Zeit: "_s) && shown.contains(errorPart), qPrintable(shown));
        QCOMPARE(f.List().Count(), 0);
    }
}

void TestClipboard::pasteRefused() {
    QFETCH(QString, text);
    QFETCH(QString, where);

    TFormFixture f;
    // Two cues with row 2 current; the refused paste must leave them exactly as they were.
    QVERIFY(f.Show(NumberedCues(2), 0, 2));
    const QStringList before = Lines(f.List());
    SetClipboard(text);
    TModalScript script({u"OK"_s});
    QTest::keyClick(&f.Grid(), Qt::Key_V, Ctrl);

    QCOMPARE(script.Shown().size(), 1);
    const QString shown = script.Shown().constFirst();
    // The shown text is the title and the message joined by |, and it must start with the fixed
    // message followed by the where part.
    QVERIFY2(shown.startsWith(u"Fehler|Die Zwischenablage enthält keine gültigen Cue-Zeilen.\n\n"_s + where),
             qPrintable(shown));
    // The error box uses the Critical icon.
    QCOMPARE(script.Icons().constFirst(), QMessageBox::Critical);
    QCOMPARE(Lines(f.List()), before);
    QVERIFY(!f.form->Modified());
    QVERIFY(!f.form->Document()->CanUndo());
    // A refused paste creates no range, unlike a successful one.
    QVERIFY(!f.Grid().HasRange());
}

void TestClipboard::editorKeepsItsClipboardKeys_data() {
    // typed follows <F2> in f.Keys; <All> selects the editor's whole text before the key is sent.
    QTest::addColumn<QString>("typed"); // after the editor opened on "AB" in the ASCII cell of row 1
    QTest::addColumn<TKey>("key");
    QTest::addColumn<QString>("editorText");
    QTest::addColumn<QString>("clipboard");

    QTest::newRow("Ctrl+C copies the editor's text")
        << u"<All>"_s << TKey{Qt::Key_C, Ctrl} << u"AB"_s << u"AB"_s;
    QTest::newRow("Ctrl+X cuts the editor's text") << u"<All>"_s << TKey{Qt::Key_X, Ctrl} << u""_s << u"AB"_s;
    // Nothing is typed, so the clipboard's xy is inserted after AB and gives ABxy; the editor
    // keeps its Ctrl+V.
    QTest::newRow("Ctrl+V pastes into the editor") << u""_s << TKey{Qt::Key_V, Ctrl} << u"ABxy"_s << u"xy"_s;
}

void TestClipboard::editorKeepsItsClipboardKeys() {
    QFETCH(QString, typed);
    QFETCH(TKey, key);
    QFETCH(QString, editorText);
    QFETCH(QString, clipboard);

    TFormFixture f;
    QVERIFY(f.Show({MakeCue(100, "AB"), MakeCue(200, "CD")}, 1, 1));
    // The clipboard starts as xy; after Ctrl+C and Ctrl+X it must read AB, the editor's text.
    SetClipboard(u"xy"_s);
    f.Keys(u"<F2>"_s + typed);
    QVERIFY(f.Grid().EditorMode());
    // The key goes to the focused widget, which is the open editor, not the grid.
    QTest::keyClick(QApplication::focusWidget(), key.key, key.mods);

    // The editor stays open, so the key was not taken for a grid command.
    QVERIFY(f.Grid().EditorMode());
    QCOMPARE(f.Editor()->text(), editorText);
    QCOMPARE(Clipboard(), clipboard);
    // Nothing reached the lines: same cues, no step, no change mark.
    QCOMPARE(f.List().Count(), 2);
    QCOMPARE(CueBytes(f.List().GetCue(0)), QByteArray("AB"));
    QVERIFY(!f.form->Modified());
    QVERIFY(!f.form->Document()->CanUndo());
}

void TestClipboard::menuItems() {
    TFormFixture f;
    QVERIFY(f.Show(NumberedCues(2), 0, 1));
    // The menu shows what the registry declares; the clipboard's group sits between the history
    // and the line commands, each with its key.
    const QStringList layout = f.form->Controller()->MenuLayout();
    QCOMPARE(MenuNamesOf(*f.form), layout);
    // The slice from cut - 2 reads RedoAction, an empty separator, Cut, Copy, Paste and a second
    // separator; cut + 4 is InsertLineAction.
    const qsizetype cut = layout.indexOf(u"CutAction"_s);
    QCOMPARE(layout.mid(cut - 2, 6), (QStringList{u"RedoAction"_s, QString(), u"CutAction"_s, u"CopyAction"_s,
                                                  u"PasteAction"_s, QString()}));
    QCOMPARE(layout.at(cut + 4), u"InsertLineAction"_s);
    QStringList texts;
    // Each entry joins the action's text and its shortcut text with |.
    for (const char* name : {"CutAction", "CopyAction", "PasteAction"})
        texts += ActionOf(*f.form, name)->text() + u'|' + ActionOf(*f.form, name)->shortcut().toString();
    QCOMPARE(texts, (QStringList{u"Ausschneiden|Ctrl+X"_s, u"Kopieren|Ctrl+C"_s, u"Einfügen|Ctrl+V"_s}));

    // Opened with an empty clipboard, Einfügen is greyed; it comes back once the menu is gone.
    QGuiApplication::clipboard()->clear();
    const QPoint at = CellCentre(f.Grid(), 0, 2);
    // Emitting the grid's signal opens the menu at a cell without a real right click.
    Q_EMIT f.Grid().customContextMenuRequested(at);
    QTRY_VERIFY(GridMenuOf(*f.form)->isVisible());
    QVERIFY(!ActionOf(*f.form, "PasteAction")->isEnabled());
    QVERIFY(ActionOf(*f.form, "CopyAction")->isEnabled());
    GridMenuOf(*f.form)->hide();
    // QTRY_VERIFY keeps the event loop running until Paste is enabled again or the wait times out.
    QTRY_VERIFY(ActionOf(*f.form, "PasteAction")->isEnabled());

    // A right click inside the range keeps it, so the items act on all of it.
    f.Grid().SetRange(1, 2);
    SetClipboard(u"x"_s);
    Q_EMIT f.Grid().customContextMenuRequested(CellCentre(f.Grid(), 1, 1));
    QTRY_VERIFY(GridMenuOf(*f.form)->isVisible());
    QVERIFY(ActionOf(*f.form, "PasteAction")->isEnabled());
    QCOMPARE(f.Grid().RangeFirst(), 1);
    QCOMPARE(f.Grid().RangeLast(), 2);
    GridMenuOf(*f.form)->hide();
}

// After a paste the first pasted line is current and anchors the range: a move and Shift with a move
// then reach from there, as from any current line.
void TestClipboard::pasteAnchorsTheRangeAtItsFirstLine() {
    TFormFixture f;
    QVERIFY(f.Show({}, 0, 1));
    QStringList lines;
    // 14 lines at 10 s to 23 s with bytes 40..49 and then 40..43, from i % 10; i = 12 gives
    // 00:00:22.00 and 42.
    for (int i = 0; i < 14; ++i)
        lines << u"00:00:%1.00\t4%2\t\t0\t0"_s.arg(10 + i).arg(i % 10);
    // Lines are joined with CRLF, and a final CRLF ends the last one.
    SetClipboard(lines.join(u"\r\n"_s) + u"\r\n"_s);
    Press({{Qt::Key_V, Ctrl}});
    QCOMPARE(f.List().Count(), 14);
    QCOMPARE(f.Grid().Row(), 1);
    QCOMPARE(f.Grid().RangeFirst(), 1);
    QCOMPARE(f.Grid().RangeLast(), 14);
    QVERIFY(ShowsHighlight(f.Grid(), 2, 2));
    Press({{Qt::Key_Home, Ctrl}, {Qt::Key_End, Ctrl | Shift}, {Qt::Key_C, Ctrl}});
    QCOMPARE(Clipboard().count(u'\n'), 14);

    // Pasted in the middle: the range starts on the first pasted line, and Shift+Down goes on from it.
    SetClipboard(u"00:00:01.00\t41\t\t0\t0\r\n00:00:02.00\t42\t\t0\t0\r\n00:00:03.00\t43\t\t0\t0\r\n"_s);
    // Row 5 is the spare row of four cues (the pasted and deleted lines above leave 14? no: 14
    // lines, row 5 is a middle line), so the paste inserts before it.
    f.Grid().SetRow(5);
    Press({{Qt::Key_V, Ctrl}});
    QCOMPARE(f.Grid().Row(), 5);
    QCOMPARE(f.Grid().RangeFirst(), 5);
    QCOMPARE(f.Grid().RangeLast(), 7);
    // The anchor is the first pasted line, 5, and the cursor sits on it, so Shift+Down shrinks the
    // range from 5..7 to 5..6.
    Press({{Qt::Key_Down, Shift}});
    QCOMPARE(f.Grid().RangeFirst(), 5);
    QCOMPARE(f.Grid().RangeLast(), 6);
    QCOMPARE(f.Grid().Row(), 6);
}

// A right click inside the range keeps it for the menu, which then acts on all of its lines; outside
// the range it makes the clicked line current and drops the range.
void TestClipboard::rightClickKeepsARangeItHits_data() {
    QTest::addColumn<int>("clicked");
    // copied is the number of lines, counted by \n, that Copy puts on the clipboard with the menu
    // open.
    QTest::addColumn<int>("first"); // the range afterwards; 0 for none
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("copied");
    // The range 2..5 is set up in the test; a click on row 3 keeps it, and the cursor stays on 5.
    QTest::newRow("inside") << 3 << 2 << 5 << 5 << 4;
    QTest::newRow("on the anchor") << 2 << 2 << 5 << 5 << 4;
    // Row 7 is outside 2..5: it becomes current, the range is dropped, and only that one line is
    // copied.
    QTest::newRow("outside") << 7 << 0 << 0 << 7 << 1;
}

void TestClipboard::rightClickKeepsARangeItHits() {
    QFETCH(int, clicked);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, row);
    QFETCH(int, copied);
    TFormFixture f;
    // Eight cues with column 0, row 2 current; the Shift+click below makes the range 2..5.
    QVERIFY(f.Show(NumberedCues(8), 0, 2));
    QTest::mouseClick(f.Grid().viewport(), Qt::LeftButton, Shift, CellCentre(f.Grid(), 0, 5));
    QCOMPARE(f.Grid().RangeLast(), 5);
    // The press, then the menu request a window system sends with it.
    const QPoint at = CellCentre(f.Grid(), 1, clicked);
    QTest::mouseClick(f.Grid().viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, f.Grid().viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(f.Grid().viewport(), &request);
    QTRY_VERIFY(GridMenuOf(*f.form)->isVisible());
    QCOMPARE(f.Grid().RangeFirst(), first);
    QCOMPARE(f.Grid().RangeLast(), last);
    QCOMPARE(f.Grid().Row(), row);
    // An empty clipboard makes the newline count equal to the number of copied lines.
    SetClipboard(QString());
    ActionOf(*f.form, "CopyAction")->trigger(); // Kopieren in the menu
    GridMenuOf(*f.form)->hide();
    QCOMPARE(Clipboard().count(u'\n'), copied);
}

void TestClipboard::drop_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // empty: a valid V24 file with two cues and settings 42
    // taken is the expected answer of both the enter and the drop; settings is the list's expected
    // Settings; hasFileName says whether the form takes the dropped path as its file name.
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("box"); // the error box's text, empty for none
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("settings");
    QTest::addColumn<bool>("hasFileName");

    // The single cue the fixture shows before the drop, and what must remain when a drop loads
    // nothing.
    const QStringList unchanged = {u"100 41 0 0"_s};
    // The file is written with the 9050 cue added before the 300 one, yet 300 is expected first.
    QTest::newRow("v24 file") << u"show.v24"_s << QByteArray() << true << QString()
                              << QStringList{u"300 41 0 0"_s, u"9050 4142 1 5"_s} << 42 << true;
    // The capitalised extension is still taken as a V24 file.
    QTest::newRow("v24 in capitals") << u"SHOW.V24"_s << QByteArray() << true << QString()
                                     << QStringList{u"300 41 0 0"_s, u"9050 4142 1 5"_s} << 42 << true;
    // The drop is accepted, but the content fails to load; an error box appears, and the cue and
    // Settings 99 stay as they were.
    QTest::newRow("bad v24 file") << u"bad.v24"_s << QByteArray("not a cue file") << true
                                  << u"Keine gültige Datei"_s << unchanged << 99 << false;
    // The Einstellungen line sets Settings to 17, and the two lines come out in time order, 300
    // before 9050.
    QTest::newRow("csv file, sorted as a file is read")
        << u"cues.csv"_s
        << QByteArray("Einstellungen;17;;;\r\nZeit;HEX;ASCII;Flag;Aux\r\n"
                      "00:01:30.50;41 42;AB;1;5\r\n00:00:03.00;41;A;0;0\r\n")
        << true << QString() << QStringList{u"300 41 0 0"_s, u"9050 4142 1 5"_s} << 17 << false;
    // Commas separate fields here; with no settings line, Settings keeps 99.
    QTest::newRow("csv without settings line")
        << u"plain.csv"_s << QByteArray("00:00:07.00,0d,.,0,0\n") << true << QString()
        << QStringList{u"700 0d 0 0"_s} << 99 << false;
    QTest::newRow("csv from a German spreadsheet: a header in its own order, decimal commas")
        << u"tabelle.csv"_s << QByteArray("HEX;Zeit\r\n4142;1:30,5\r\n41;3\r\n") << true << QString()
        << QStringList{u"300 41 0 0"_s, u"9050 4142 0 0"_s} << 99 << false;
    QTest::newRow("bad csv") << u"bad.csv"_s << QByteArray("00:00:01.00;41;A;0;0\n00:00:02.00;4;;0;0\n")
                             << true << u"enthält keine gültigen Cue-Zeilen.\n\nZeile 2, Spalte HEX: "_s
                             << unchanged << 99 << false;
    // A .txt file is refused at enter and at drop, although its content would parse.
    QTest::newRow("text file not taken") << u"notes.txt"_s << QByteArray("00:00:01.00;41;A;0;0\n") << false
                                         << QString() << unchanged << 99 << false;
}

void TestClipboard::drop() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, taken);
    QFETCH(QString, box);
    QFETCH(QStringList, lines);
    QFETCH(int, settings);
    QFETCH(bool, hasFileName);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    // An empty bytes column writes a real V24 file through v24::WriteFile; any other row writes
    // its raw bytes.
    if (bytes.isEmpty()) {
        TV24List list;
        list.Settings = 42;
        TV24Cue second = MakeCue(9050, "AB");
        second.Flag = true;
        second.AuxByte = 5;
        list.Add(second);
        list.Add(MakeCue(300, "A"));
        QVERIFY(v24::WriteFile(path, list));
    } else {
        QVERIFY(PutFile(path, bytes));
    }

    TFormFixture f;
    QVERIFY(f.Show({MakeCue(100, "A")}, 0, 1));
    // OK is scripted only when an error box is expected.
    TModalScript script(box.isEmpty() ? QStringList{} : QStringList{u"OK"_s});
    bool enterAccepted = false;
    bool dropAccepted = false;
    SendDrop(*f.form, {QUrl::fromLocalFile(path)}, &enterAccepted, &dropAccepted);
    QCOMPARE(enterAccepted, taken);
    QCOMPARE(dropAccepted, taken);

    // QTRY waits because the drop may be handled later through the event loop.
    if (!box.isEmpty()) {
        QTRY_COMPARE(script.Shown().size(), 1);
        QVERIFY2(script.Shown().constFirst().startsWith(u"Fehler|"_s) &&
                     script.Shown().constFirst().contains(box),
                 qPrintable(script.Shown().constFirst()));
    } else {
        QTRY_COMPARE(Lines(f.List()), lines);
    }
    // A short wait lets late events run, so the checks below also catch a change that arrives
    // after the first match.
    QTest::qWait(20);
    QCOMPARE(Lines(f.List()), lines);
    QCOMPARE(int(f.List().Settings), settings);
    // Only an opened V24 file becomes the form's file name; a CSV import and a refused file leave
    // it empty.
    QCOMPARE(f.form->FileName(), hasFileName ? path : QString());
    // A dropped CSV file is a new document not yet saved; an opened file and a refused one are clean.
    QCOMPARE(f.form->Modified(), name.endsWith(u".csv") && box.isEmpty());
    // The grid always has two more rows than the list has lines.
    QCOMPARE(f.Grid().RowCount(), int(lines.size()) + 2);
    if (box.isEmpty())
        QVERIFY(script.Shown().isEmpty());
}

void TestClipboard::dropAsksAboutUnsavedChanges() {
    QTemporaryDir dir;
    // The V24 file holds one cue, 500 with byte Z; the CSV holds one line at 800 with byte 38.
    const QString v24 = dir.filePath(u"a.v24"_s);
    const QString csv = dir.filePath(u"b.csv"_s);
    TV24List list;
    list.Add(MakeCue(500, "Z"));
    QVERIFY(v24::WriteFile(v24, list));
    QVERIFY(PutFile(csv, "00:00:08.00;38;8;0;0\n"));

    TFormFixture f;
    QVERIFY(f.Show({MakeCue(100, "A")}, 1, 1));
    // An edit still open becomes a change of this document, asked about before anything is replaced.
    f.Keys(u"<F2>B"_s);
    bool enter = false;
    bool dropped = false;
    {
        // Abbrechen cancels the question, so the drop replaces nothing: the edited line stays and
        // the change mark remains.
        TModalScript script({u"Abbrechen"_s});
        SendDrop(*f.form, {QUrl::fromLocalFile(v24)}, &enter, &dropped);
        QTRY_COMPARE(script.Shown(), QStringList{u"Bestätigung|Änderungen speichern ?"_s});
        QTest::qWait(20);
        QCOMPARE(Lines(f.List()), QStringList{u"100 4142 0 0"_s});
        QVERIFY(f.form->Modified());
    }
    {
        // Nein discards the change and imports the CSV.
        TModalScript script({u"Nein"_s});
        SendDrop(*f.form, {QUrl::fromLocalFile(csv)}, &enter, &dropped);
        QTRY_COMPARE(Lines(f.List()), QStringList{u"800 38 0 0"_s});
        QCOMPARE(script.Shown(), QStringList{u"Bestätigung|Änderungen speichern ?"_s});
    }
    {
        // Several files: the first the window takes is opened.
        TModalScript script({u"Nein"_s});
        // x.txt is not a taken type (and is never written), so the V24 file later in the list is
        // the one opened.
        SendDrop(*f.form, {QUrl::fromLocalFile(dir.filePath(u"x.txt"_s)), QUrl::fromLocalFile(v24)}, &enter,
                 &dropped);
        QVERIFY(dropped);
        QTRY_COMPARE(Lines(f.List()), QStringList{u"500 5a 0 0"_s});
        QCOMPARE(f.form->FileName(), v24);
        // The freshly opened V24 file counts as unchanged.
        QVERIFY(!f.form->Modified());
    }
}

void TestClipboard::importedDocumentNeverCountsAsSaved() {
    QTemporaryDir dir;
    const QString csv = dir.filePath(u"b.csv"_s);
    QVERIFY(PutFile(csv, "00:00:08.00;38;8;0;0\n"));
    TFormFixture f;
    QVERIFY(f.Show({}, 0, 1));
    bool enter = false;
    bool dropped = false;
    SendDrop(*f.form, {QUrl::fromLocalFile(csv)}, &enter, &dropped);
    // QTRY waits for the deferred import to put one cue into the empty list.
    QTRY_COMPARE(f.List().Count(), 1);
    QVERIFY(f.form->Modified());
    // The import counts as modified, yet adds no undo step, so Ctrl+Z cannot take it back.
    QVERIFY(!f.form->Document()->CanUndo());
    // A change and its undo bring back the imported state, which is still not saved anywhere.
    QTest::keyClick(&f.Grid(), Qt::Key_Insert);
    QCOMPARE(f.List().Count(), 2);
    QTest::keyClick(&f.Grid(), Qt::Key_Z, Ctrl);
    QCOMPARE(f.List().Count(), 1);
    // Undo returns to the imported state, which is still marked modified and shows the change
    // marker in status panel 5.
    QVERIFY(f.form->Modified());
    QCOMPARE(StatusBarOf(*f.form)->PanelText(5), u" <geändert> "_s);
}

// Creates the application and runs every test slot of TestClipboard; the .moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestClipboard)
#include "tst_clipboard.moc"
