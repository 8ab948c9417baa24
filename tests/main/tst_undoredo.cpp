// Undo and redo in the main window through the real grid and keys, and the grid's context menu.

#include "cuetablemodel.h"
#include "formfixture.h"
#include "formparts.h"
#include "toolbar.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>

namespace {

// Five cues whose times run out of order, so a sort moves every cue but "300 c"; grid rows 1 to 5
// show them, and row 6 is the spare row below.
QList<TV24Cue> StartCues() {
    return {MakeCue(500, "a"), MakeCue(100, "b"), MakeCue(300, "c"), MakeCue(200, "d"), MakeCue(400, "e")};
}

// Times and data of every cue, in order.
QStringList Lines(const TV24List& list) {
    // Each entry is the time in decimal, one blank and the data bytes read as Latin-1, e.g. "300
    // cX"; a cue with no data gives a trailing blank, as in "250 ".
    QStringList lines;
    for (const TV24Cue& cue : list)
        lines << QString::number(cue.Time) + u' ' + QString::fromLatin1(CueBytes(cue));
    return lines;
}

// The key goes to whichever widget holds focus, the grid or an open cell editor, so the shortcut
// takes the same route as a user's keystroke.
void PressUndo() {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
}

// Any text other than "Ctrl+Y" sends Ctrl+Shift+Z, so the data rows cover both redo shortcuts.
void PressRedo(const QString& how) {
    if (how == u"Ctrl+Y")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Y, Qt::ControlModifier);
    else
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
}

} // namespace

// Each slot builds its own TFormFixture and shows the start cues with a chosen current cell. It
// then checks the cue list, the modified flag, the enabled state of the undo and redo actions and
// the grid position after keys, tool button clicks or action triggers.
class TestUndoRedo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keysUndoAndRedo_data();
    void keysUndoAndRedo();
    void undoEndsAnOpenEdit_data();
    void undoEndsAnOpenEdit();
    void lineKeysActOnce();
    void contextMenu();
    void contextMenuCommandsAct();
};

// Six edits, each listed once per redo shortcut, make twelve rows. Rows are grid rows: row r shows
// cue r-1, and row 6 is the spare row. In "inserted line" the new cue goes before "200 d" with
// time 250, the midpoint of its neighbours 300 and 200. Sort touches every row, so its touchedRow
// is 0.
void TestUndoRedo::keysUndoAndRedo_data() {
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("keys"); // "sort" clicks the tool button instead
    QTest::addColumn<QString>("redoKey");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<int>("touchedRow"); // the current row after undo and redo; 0: left where it was

    for (const QString& redo : {u"Ctrl+Y"_s, u"Ctrl+Shift+Z"_s}) {
        const QByteArray tag = redo.toLatin1();
        QTest::addRow("typed text, %s", tag.constData())
            << 1 << 3 << u"<F2>X<Enter>"_s << redo
            << QStringList{u"500 a"_s, u"100 b"_s, u"300 cX"_s, u"200 d"_s, u"400 e"_s} << 3;
        QTest::addRow("typed time, %s", tag.constData())
            << 0 << 2 << u"<F2><Home>00000900<Enter>"_s << redo
            << QStringList{u"500 a"_s, u"900 b"_s, u"300 c"_s, u"200 d"_s, u"400 e"_s} << 2;
        QTest::addRow("typed into the spare row, %s", tag.constData())
            << 1 << 6 << u"<F2>new<Enter>"_s << redo
            << QStringList{u"500 a"_s, u"100 b"_s, u"300 c"_s, u"200 d"_s, u"400 e"_s, u"0 new"_s} << 6;
        QTest::addRow("inserted line, %s", tag.constData())
            << 0 << 4 << u"<Ins>"_s << redo
            << QStringList{u"500 a"_s, u"100 b"_s, u"300 c"_s, u"250 "_s, u"200 d"_s, u"400 e"_s} << 4;
        QTest::addRow("deleted line, %s", tag.constData())
            << 0 << 2 << u"<Del>"_s << redo << QStringList{u"500 a"_s, u"300 c"_s, u"200 d"_s, u"400 e"_s}
            << 2;
        QTest::addRow("sort, %s", tag.constData())
            << 0 << 3 << u"sort"_s << redo
            << QStringList{u"100 b"_s, u"200 d"_s, u"300 c"_s, u"400 e"_s, u"500 a"_s} << 0;
    }
}

void TestUndoRedo::keysUndoAndRedo() {
    QFETCH(int, col);
    QFETCH(int, row);
    QFETCH(QString, keys);
    QFETCH(QString, redoKey);
    QFETCH(QStringList, changed);
    QFETCH(int, touchedRow);

    TFormFixture f;
    QVERIFY(f.Show(StartCues(), col, row));
    const QStringList start = Lines(f.List());
    if (keys == u"sort")
        ButtonOf(*f.form, "BtnSort")->click();
    else
        f.Keys(keys);
    // QTRY_VERIFY keeps processing events until the editor has closed, so a commit that lands
    // after Enter is in the list before the comparison.
    QTRY_VERIFY(!f.Grid().EditorMode());
    QCOMPARE(Lines(f.List()), changed);
    QVERIFY(f.form->Modified());
    QVERIFY(ActionOf(*f.form, "UndoAction")->isEnabled());
    // A fresh change leaves nothing to redo.
    QVERIFY(!ActionOf(*f.form, "RedoAction")->isEnabled());

    // From elsewhere: the undo brings the touched line back into view as the current row.
    f.Grid().setFocus();
    // Row 1, column 2 matches none of the starting cells, so the checks below can see whether undo
    // moved the current row; for sort, with no single touched row, row 1 should stay.
    f.Grid().SetRow(1);
    f.Grid().SetCol(2);
    PressUndo();
    QCOMPARE(Lines(f.List()), start);
    QVERIFY(!f.form->Modified()); // back at the state opened
    // touchedRow 0 means the row set just above, 1.
    QCOMPARE(f.Grid().Row(), touchedRow == 0 ? 1 : touchedRow);
    // Undo moves only the row; the column stays 2.
    QCOMPARE(f.Grid().Col(), 2);
    // Grid row 1 must show the restored first cue's time in TimeText's format, so the view was
    // refreshed as well as the list.
    QCOMPARE(f.Grid().Cells(0, 1), TCueTableModel::TimeText(f.List().GetCue(0).Time));
    // Panel 0 holds the cue count with a leading blank: " 5 Cues" here.
    QCOMPARE(StatusBarOf(*f.form)->PanelText(0), u" %1 Cues"_s.arg(start.size()));
    QVERIFY(!ActionOf(*f.form, "UndoAction")->isEnabled());
    QVERIFY(ActionOf(*f.form, "RedoAction")->isEnabled());

    // Moving away again lets the check below see the redo return to the touched row.
    f.Grid().SetRow(1);
    PressRedo(redoKey);
    QCOMPARE(Lines(f.List()), changed);
    QVERIFY(f.form->Modified());
    QCOMPARE(f.Grid().Row(), touchedRow == 0 ? 1 : touchedRow);
    // Two grid rows lie outside the cues, row 0 above them and the spare row below, so 6 cues
    // after an insert give 8 rows.
    QCOMPARE(f.Grid().RowCount(), changed.size() + 2);
    // section(u' ', 1) keeps the text after the first blank, the data column's content; for "250 "
    // that is an empty string.
    for (int r = 1; r <= changed.size(); ++r)
        QCOMPARE(f.Grid().Cells(1, r), changed.at(r - 1).section(u' ', 1));
    QCOMPARE(StatusBarOf(*f.form)->PanelText(0), u" %1 Cues"_s.arg(changed.size()));
    // Panel 5 shows the modified marker once the redo makes the list differ from the state opened.
    QCOMPARE(StatusBarOf(*f.form)->PanelText(5), u" <geändert> "_s);
}

// Two ways to undo while a cell editor is open: Ctrl+Z sent to the editor, or the grid menu's undo
// action.
void TestUndoRedo::undoEndsAnOpenEdit_data() {
    QTest::addColumn<QString>("undoKey");
    QTest::newRow("Ctrl+Z in the editor") << u"key"_s;
    QTest::newRow("menu item") << u"menu"_s;
}

void TestUndoRedo::undoEndsAnOpenEdit() {
    QFETCH(QString, undoKey);
    TFormFixture f;
    // Column 1, row 2 is the data cell of cue "b".
    QVERIFY(f.Show(StartCues(), 1, 2));
    const QStringList start = Lines(f.List());
    // F2 opens the editor keeping "b", so typing XY leaves "bXY" pending but not yet in the list.
    f.Keys(u"<F2>XY"_s);
    QVERIFY(f.Grid().EditorMode());
    if (undoKey == u"key") {
        PressUndo();
    } else {
        // The open edit is something to undo: the menu offers it.
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                  f.Grid().viewport()->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(f.Grid().viewport(), &menuKey);
        QTRY_VERIFY(GridMenuOf(*f.form)->isVisible());
        QVERIFY(ActionOf(*f.form, "UndoAction")->isEnabled());
        ActionOf(*f.form, "UndoAction")->trigger();
        // Triggering the action does not close the menu by itself, so the test hides it.
        GridMenuOf(*f.form)->hide();
    }
    // The edit was stored as a step of its own, and that step undone.
    QTRY_VERIFY(!f.Grid().EditorMode());
    QCOMPARE(Lines(f.List()), start);
    // Undo restores the list and leaves the current row at 2, the edited row.
    QCOMPARE(f.Grid().Row(), 2);
    QVERIFY(ActionOf(*f.form, "RedoAction")->isEnabled());
    PressRedo(u"Ctrl+Y"_s);
    // Redo brings the edit back as one step: the cue's Length is 3, "b" plus the typed "XY".
    QCOMPARE(f.List().GetCue(1).Length, 3);
    QCOMPARE(CueBytes(f.List().GetCue(1)), QByteArray("bXY"));
}

// Insert and Delete reach the lines once, through the grid, also with the menu's actions around.
void TestUndoRedo::lineKeysActOnce() {
    TFormFixture f;
    // The start is column 0, row 2, cue "b".
    QVERIFY(f.Show(StartCues(), 0, 2));
    const QStringList start = Lines(f.List());
    // Insert adds exactly one line, five to six, even though the menu's insert action also carries
    // the Insert shortcut.
    f.Keys(u"<Ins>"_s);
    QCOMPARE(f.List().Count(), 6);
    // Two Delete presses remove two lines, six to four, one line each.
    f.Keys(u"<Del><Del>"_s);
    QCOMPARE(f.List().Count(), 4);
    // With the editor open, Delete still removes a line, four to three, and the editor stays open.
    f.Keys(u"<F2><Del>"_s); // inside the editor too
    QCOMPARE(f.List().Count(), 3);
    QVERIFY(f.Grid().EditorMode());
    // Each was one step; the edit, ended by the first undo without a change, is none.
    int undone = 0;
    while (f.form->Document()->CanUndo()) {
        // UndoClick is called on the controller directly, so the loop does not depend on which
        // widget has focus; CanUndo ends it.
        f.form->Controller()->UndoClick();
        ++undone;
    }
    // One insert and three deletes make four steps.
    QCOMPARE(undone, 4);
    QCOMPARE(Lines(f.List()), start);
}

void TestUndoRedo::contextMenu() {
    TFormFixture f;
    QVERIFY(f.Show(StartCues(), 0, 6)); // the spare row: nothing to delete there
    // Text on the clipboard, so Paste is expected to be enabled even on the spare row.
    QGuiApplication::clipboard()->setText(u"00:00:01.00\t41\tA\t0\t0\n"_s);
    // The menu event is placed at the centre of the current cell.
    const QPoint at = f.Grid().visualRect(f.Grid().currentIndex()).center();
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, at, f.Grid().viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(f.Grid().viewport(), &menuKey);
    QMenu* menu = GridMenuOf(*f.form);
    QTRY_VERIFY(menu->isVisible());

    // One expected menu entry: the controller's command name, its text, all its shortcuts in
    // order, and whether it is enabled on the spare row.
    struct TItem {
        QString name;
        QString text;
        QList<QKeySequence> keys;
        bool enabled;
    };
    // Twenty-one commands; on the spare row with no change yet, undo, redo, cut, copy, delete and
    // the checksum are off.
    const QList<TItem> expected = {
        {u"UndoAction"_s, u"Rückgängig"_s, {QKeySequence(Qt::CTRL | Qt::Key_Z)}, false},
        {u"RedoAction"_s,
         u"Wiederholen"_s,
         {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
         false},
        {u"CutAction"_s, u"Ausschneiden"_s, {QKeySequence(Qt::CTRL | Qt::Key_X)}, false},
        {u"CopyAction"_s, u"Kopieren"_s, {QKeySequence(Qt::CTRL | Qt::Key_C)}, false},
        {u"PasteAction"_s, u"Einfügen"_s, {QKeySequence(Qt::CTRL | Qt::Key_V)}, true},
        {u"InsertLineAction"_s, u"Zeile einfügen"_s, {QKeySequence(Qt::Key_Insert)}, true},
        {u"DeleteLineAction"_s, u"Zeile löschen"_s, {QKeySequence(Qt::Key_Delete)}, false},
        {u"SortAction"_s, u"Sortieren"_s, {}, true},
        {u"TimingAction"_s, u"Zeitprüfung"_s, {QKeySequence(Qt::Key_F7)}, true},
        {u"PlayAction"_s, u"Abspielen"_s, {QKeySequence(Qt::Key_F5)}, true},
        {u"RecordAction"_s, u"Aufnehmen"_s, {QKeySequence(Qt::Key_F6)}, true},
        {u"ShowAction"_s, u"Show"_s, {QKeySequence(Qt::Key_F9)}, true},
        {u"TimelineAction"_s, u"Zeitleiste"_s, {QKeySequence(Qt::Key_F8)}, true},
        // The time and byte tools; the checksum needs a line, which the spare row is not.
        {u"ShiftAction"_s, u"Zeiten verschieben"_s, {QKeySequence(Qt::CTRL | Qt::Key_T)}, true},
        {u"StretchAction"_s, u"Zeiten strecken"_s, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T)}, true},
        {u"GoToTimeAction"_s, u"Gehe zu Zeit"_s, {QKeySequence(Qt::CTRL | Qt::Key_G)}, true},
        {u"FindAction"_s, u"Suchen"_s, {QKeySequence(Qt::CTRL | Qt::Key_F)}, true},
        {u"FindNextAction"_s, u"Weitersuchen"_s, {QKeySequence(Qt::Key_F3)}, true},
        {u"FindPreviousAction"_s, u"Rückwärts suchen"_s, {QKeySequence(Qt::SHIFT | Qt::Key_F3)}, true},
        {u"ReplaceAction"_s, u"Ersetzen"_s, {QKeySequence(Qt::CTRL | Qt::Key_H)}, true},
        {u"ChecksumAction"_s, u"Prüfsumme anhängen"_s, {}, false},
    };
    // In the registry's order; each command with its text, keys and state.
    QCOMPARE(MenuNamesOf(*f.form), f.form->Controller()->MenuLayout());
    // Separators are skipped so only commands are counted against the expected list.
    QList<QAction*> items;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            items << action;
    QCOMPARE(items.size(), expected.size());
    for (const TItem& item : expected) {
        // Finding the pointer looked up by name among the menu's items shows the menu holds the
        // controller's own actions.
        const QAction* action = f.form->Controller()->Command(item.name);
        QVERIFY2(items.contains(action), qPrintable(item.name));
        QCOMPARE(action->text(), item.text);
        QCOMPARE(action->shortcuts(), item.keys);
        QCOMPARE(action->isEnabled(), item.enabled);
        // Each action must show its shortcut text in the context menu.
        QVERIFY(action->isShortcutVisibleInContextMenu());
    }
    menu->hide();

    // After a change, on a cue row: undo and delete can act, redo cannot.
    f.Keys(u"<Ins>"_s);
    // Row 2 holds a cue, so delete has a line to act on.
    f.Grid().SetRow(2);
    QContextMenuEvent again(QContextMenuEvent::Keyboard, QPoint(5, 5),
                            f.Grid().viewport()->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(f.Grid().viewport(), &again);
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(ActionOf(*f.form, "UndoAction")->isEnabled());
    QVERIFY(!ActionOf(*f.form, "RedoAction")->isEnabled());
    QVERIFY(ActionOf(*f.form, "DeleteLineAction")->isEnabled());
    menu->hide();
}

void TestUndoRedo::contextMenuCommandsAct() {
    TFormFixture f;
    // Row 3 is cue "c" at 300.
    QVERIFY(f.Show(StartCues(), 0, 3));
    // Triggered with no menu shown, the action must act like the key: the new line goes in before
    // "c" at index 2 with time 200, the midpoint of 100 and 300, and becomes current row 3.
    ActionOf(*f.form, "InsertLineAction")->trigger();
    QCOMPARE(f.List().GetCue(2).Time, 200);
    QCOMPARE(f.Grid().Row(), 3);
    // The first delete removes the new line and the second removes "300 c", leaving the list
    // below.
    ActionOf(*f.form, "DeleteLineAction")->trigger();
    ActionOf(*f.form, "DeleteLineAction")->trigger();
    QCOMPARE(Lines(f.List()), (QStringList{u"500 a"_s, u"100 b"_s, u"200 d"_s, u"400 e"_s}));
    ActionOf(*f.form, "SortAction")->trigger();
    QCOMPARE(Lines(f.List()), (QStringList{u"100 b"_s, u"200 d"_s, u"400 e"_s, u"500 a"_s}));
    // Undo reverts only the sort, the last step, and redo repeats it.
    ActionOf(*f.form, "UndoAction")->trigger();
    QCOMPARE(Lines(f.List()), (QStringList{u"500 a"_s, u"100 b"_s, u"200 d"_s, u"400 e"_s}));
    ActionOf(*f.form, "RedoAction")->trigger();
    QCOMPARE(Lines(f.List()), (QStringList{u"100 b"_s, u"200 d"_s, u"400 e"_s, u"500 a"_s}));
}

// QTEST_MAIN creates a full application object, which the shown form and its widgets need.
QTEST_MAIN(TestUndoRedo)
#include "tst_undoredo.moc"
