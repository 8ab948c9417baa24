// The grid driven as the user drives it: keys and clicks on a real, shown TCueGrid, with the events it
// raises recorded in order.

#include "cuegrid.h"
#include "rowsmodel.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Mask handed to column 0. Its 11 characters are why a time cell always hands over 11 characters,
// for example "  :  :  .  " when nothing was typed.
const QString TimeMask = u"00:00:00.00"_s;
// Mask handed to column 2: sixteen pairs with fifteen separating blanks, 16 * 2 + 15 = 47
// characters. This is why the hex expectations below are padded with leftJustified(47).
const QString HexMask = u"aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa"_s;

// A window with the grid and one more focusable widget, a small cue table behind the model, and a
// log of the grid's events. An ended edit is stored in the table, as the window stores it in the cues.
struct Fixture {
    // Parented to the window, as are the line edit and the model, so all three are deleted when
    // the window member is destroyed.
    TCueGrid* grid = nullptr;
    QLineEdit* other = nullptr;
    // Grid row n is model row n - 1. Grid row 0 is the header, served from the model's header
    // texts.
    TRowsModel* model = nullptr; // the cues: time, ASCII, HEX
    // One entry per handler call in call order: "mask c r", "text c r", "set c r [text]" and
    // "after c r". Tests compare the whole list, so an extra or missing call fails them.
    QStringList log;
    // One "key mods" entry per non-modifier key that OnKeyDown saw, compared as a whole list.
    QStringList keys;
    QString editorTextAtKey; // the editor's text when OnKeyDown ran
    QWidget window;          // last, so it goes first: the handlers above stay valid while it closes

    // The two cue lines give the model 2 + 1 = 3 rows, the last an empty spare row. With the
    // header, the grid has the 4 rows that layoutOfAClassicGrid expects.
    Fixture() {
        model = new TRowsModel(
            {{u"12:34:56.78"_s, u"Hello"_s, u"48 65 6C 6C 6F"_s}, {u"00:00:01.00"_s, QString(), QString()}},
            &window);
        auto* layout = new QVBoxLayout(&window);
        grid = new TCueGrid(&window);
        other = new QLineEdit(&window);
        layout->addWidget(grid);
        layout->addWidget(other);
        // The handlers are assigned after the model is set, but before the window is shown and any
        // key can reach the grid.
        grid->setModel(model);
        // Column 1 gets an empty mask. The grid then opens an unmasked editor, which
        // unmaskedEditorTakesAnyLength relies on.
        grid->OnGetEditMask = [this](int col, int row, QString& mask) {
            log << u"mask %1 %2"_s.arg(col).arg(row);
            mask = col == 0 ? TimeMask : col == 2 ? HexMask : QString();
        };
        // The editor's starting text is read from the model each time an editor opens or reloads.
        // Unannounced changes to rows therefore still show up in the next editor.
        grid->OnGetEditText = [this](int col, int row, QString& text) {
            log << u"text %1 %2"_s.arg(col).arg(row);
            text = Render(col, row);
        };
        // Storing through the model announces the change. Cells() then returns the handed-over
        // text, which the tests check after the end of an edit.
        grid->OnSetEditText = [this](int col, int row, const QString& text) {
            log << u"set %1 %2 [%3]"_s.arg(col).arg(row).arg(text);
            Store(col, row, text);
        };
        // Only logged. The endsEdit rows expect no "after" entry for Escape and for a click below
        // the rows.
        grid->OnAfterEdit = [this](int col, int row) { log << u"after %1 %2"_s.arg(col).arg(row); };
        // The key arrives by reference. A handler that sets it to 0 drops the key, as
        // keyDownMayDropAKey shows.
        grid->OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) {
            // Without this return, a Shift+Delete click would log the Shift press too, and the
            // one-entry comparison in keyDownSeesEveryKeyOnce would fail.
            if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta)
                return; // the modifier's own key press
            keys << u"%1 %2"_s.arg(key).arg(int(shift));
            // Recorded now, before the editor applies the key. A Backspace test can thus see "abc"
            // rather than "ab".
            if (grid->InplaceEditor() != nullptr)
                editorTextAtKey = grid->InplaceEditor()->text();
        };
        window.resize(520, 300);
        window.show();
        window.activateWindow();
        // init waits for both activation and this focus, because Key() sends to whatever widget
        // has the focus.
        grid->setFocus();
    }

    // Reads the model at call time, so the tests' expectations follow any direct change to
    // model->rows.
    QString Render(int col, int row) const { return model->Text(col, row); }
    // What the window does with an ended edit: the cue takes the text.
    void Store(int col, int row, const QString& text) const {
        // With two texts the spare row is grid row 3. Inserting there grows the model by one row,
        // so a new empty spare row follows the stored line.
        if (row == model->rows.size() + 1) { // the spare row: a new line takes the text
            QStringList texts{QString(), QString(), QString()};
            texts[col] = text;
            model->InsertRows(row, {texts});
            return;
        }
        // The header (row 0) and rows past the spare row are ignored, so such an edit changes
        // nothing.
        if (row < 1 || row > model->rows.size())
            return;
        QStringList texts = model->rows.at(row - 1);
        // A row may hold fewer than three texts, for example an empty list appended by InsertRows
        // or SetRow. Padding keeps texts[col] in range.
        while (texts.size() < 3)
            texts.append(QString());
        texts[col] = text;
        model->SetRow(row, texts);
    }

    // Keys go to whatever has the focus, as a real key would.
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // After an editor opens it holds the focus, so the same call types into the editor instead
        // of the grid.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), mods);
    }
    void Type(const QString& text) {
        // Each character is a separate press and release to the focused widget. A character that
        // ends the edit sends the following characters to the grid.
        for (const QChar c : text)
            QTest::keyClick(QApplication::focusWidget(), char(c.unicode()));
    }
    QPoint CellCenter(int col, int row) const {
        // Converts the grid row to a model row; the header has no model index, so row 0 can't be
        // clicked this way.
        return grid->visualRect(grid->model()->index(row - 1, col)).center();
    }
    void Click(int col, int row) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, CellCenter(col, row));
    }
    QString EditorText() const {
        QLineEdit* editor = grid->InplaceEditor();
        // displayText shows a masked editor's blanks for unfilled positions, which is the form the
        // expectations use, for example "1 :  :  .  ".
        return editor != nullptr ? editor->displayText() : u"<no editor>"_s;
    }
    // The move comes first and the logs are cleared after it, so each test sees only the events it
    // causes itself.
    void Goto(int col, int row) {
        grid->SetRow(row);
        grid->SetCol(col);
        log.clear();
        keys.clear();
    }
};

} // namespace

class TestCueGrid : public QObject {
    Q_OBJECT

    std::unique_ptr<Fixture> f;

    // Maps a data row's "how" to an action. A "type " prefix types the rest of the string, so
    // "type  " types one blank.
    void Open(const QString& how) {
        if (how == u"F2")
            f->Key(Qt::Key_F2);
        else if (how == u"Enter")
            f->Key(Qt::Key_Return);
        else if (how == u"keypad Enter")
            f->Key(Qt::Key_Enter, Qt::KeypadModifier);
        else if (how == u"click")
            f->Click(f->grid->Col(), f->grid->Row());
        else if (how.startsWith(u"type "))
            f->Type(how.mid(5));
        else
            QFAIL("unknown way to open");
    }

private Q_SLOTS:
    void init() {
        // A new window and model for every test, so changes to rows, handlers or the clipboard
        // model don't carry over; cleanup deletes the fixture.
        f = std::make_unique<Fixture>();
        QVERIFY(QTest::qWaitForWindowActive(&f->window));
        QTRY_VERIFY(f->grid->hasFocus());
    }
    void cleanup() { f.reset(); }

    void layoutOfAClassicGrid() {
        TCueGrid* grid = f->grid;
        // 4 = header + two cue lines + the spare row.
        QCOMPARE(grid->RowCount(), 4);
        QCOMPARE(grid->Row(), 1);
        QCOMPARE(grid->Col(), 0);
        // Row height includes one grid line.
        QCOMPARE(grid->rowHeight(0), grid->DefaultRowHeight() + grid->GridLineWidth());
        QCOMPARE(grid->horizontalHeader()->height(), 19);
        // The client height counts the header as well as the viewport.
        QCOMPARE(grid->ClientHeight(), grid->horizontalHeader()->height() + grid->viewport()->height());
        QCOMPARE(grid->ColWidths(0), 64);
        QCOMPARE(grid->ColWidths(1), 64);
        QCOMPARE(grid->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
        const QFontMetrics metrics(grid->font());
        // Only a fixed-pitch font gives 'i' and 'W' the same advance.
        QCOMPARE(metrics.horizontalAdvance(u'i'), metrics.horizontalAdvance(u'W'));
        QCOMPARE(grid->Cells(0, 0), u" Zeitpunkt"_s);
        QCOMPARE(grid->model()->headerData(0, Qt::Horizontal).toString(), u" Zeitpunkt"_s);
        QCOMPARE(grid->Cells(1, 1), u"Hello"_s);
        // The spare row's cells are empty.
        QCOMPARE(grid->Cells(2, 3), QString());
    }

    // Each way to open ends the same way (Enter); the editor opens unselected with the caret at the end.
    void opensEditor_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("col");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("editorText");
        QTest::addColumn<int>("caret");
        // The caret sits at the end of the starting text: 11 for "12:34:56.78", 5 for "Hello".
        QTest::newRow("F2 on time") << u"F2"_s << 0 << 1 << u"12:34:56.78"_s << 11;
        QTest::newRow("Enter on ASCII") << u"Enter"_s << 1 << 1 << u"Hello"_s << 5;
        // Row 2 has no ASCII text, so the editor opens empty with the caret at 0.
        QTest::newRow("keypad Enter") << u"keypad Enter"_s << 1 << 2 << QString() << 0;
        // The editor shows the full 47-character mask width. The caret is expected at 15, one past
        // the 14 filled characters and the separator after them.
        QTest::newRow("click on current HEX")
            << u"click"_s << 2 << 1 << u"48 65 6C 6C 6F"_s.leftJustified(47) << 15;
        // A typed character opens the editor and is appended to the starting text rather than
        // replacing it: "Hello" + "x" leaves the caret at 6.
        QTest::newRow("typed char goes in") << u"type x"_s << 1 << 1 << u"Hellox"_s << 6;
        QTest::newRow("typed blank goes in") << u"type  "_s << 1 << 1 << u"Hello "_s << 6;
        // Row 3 is the spare row. The digit fills the first mask position and the literals stay in
        // place, leaving the caret at 1.
        QTest::newRow("typed digit into empty time") << u"type 1"_s << 0 << 3 << u"1 :  :  .  "_s << 1;
    }
    void opensEditor() {
        QFETCH(QString, how);
        QFETCH(int, col);
        QFETCH(int, row);
        QFETCH(QString, editorText);
        QFETCH(int, caret);
        f->Goto(col, row);
        Open(how);
        QVERIFY(f->grid->EditorMode());
        QLineEdit* editor = f->grid->InplaceEditor();
        QVERIFY(editor->hasFocus());
        QCOMPARE(editor->displayText(), editorText);
        QVERIFY(!editor->hasSelectedText());
        QCOMPARE(editor->cursorPosition(), caret);
        // The mask is asked for before the text, and each exactly once.
        QCOMPARE(f->log, (QStringList{u"mask %1 %2"_s.arg(col).arg(row), u"text %1 %2"_s.arg(col).arg(row)}));

        f->Key(Qt::Key_Return);
        QTRY_VERIFY(!f->grid->EditorMode());
        // mid(2) skips the two opening entries. The set entry carries the displayed text, mask
        // blanks included.
        QCOMPARE(f->log.mid(2), (QStringList{u"set %1 %2 [%3]"_s.arg(col).arg(row).arg(editorText),
                                             u"after %1 %2"_s.arg(col).arg(row)}));
        // Enter ends the edit without moving. The focus returning to the grid is checked next.
        QCOMPARE(f->grid->Row(), row); // Enter does not move
        QCOMPARE(f->grid->Col(), col);
        QVERIFY(f->grid->hasFocus());
    }

    void clickOnAnotherCellOnlyMovesThere() {
        f->Goto(0, 1);
        // A click on a cell that is not current only makes it current.
        f->Click(1, 2);
        QVERIFY(!f->grid->EditorMode());
        QCOMPARE(f->grid->Row(), 2);
        QCOMPARE(f->grid->Col(), 1);
        f->Click(1, 2); // now it is the current cell
        QVERIFY(f->grid->EditorMode());
        // Escape logs a set with the starting text and no "after", which makes three entries. The
        // mid(3) below skips them.
        f->Key(Qt::Key_Escape);
        QVERIFY(!f->grid->EditorMode());
        // A double click on another cell moves there and opens the editor.
        QTest::mouseDClick(f->grid->viewport(), Qt::LeftButton, Qt::NoModifier, f->CellCenter(0, 1));
        QVERIFY(f->grid->EditorMode());
        QCOMPARE(f->grid->Row(), 1);
        QCOMPARE(f->grid->Col(), 0);
        QCOMPARE(f->log.mid(3), (QStringList{u"mask 0 1"_s, u"text 0 1"_s}));
    }

    // Opened with F2 on the ASCII cell, "!" typed, then ended in each way. Moves land on (col, row).
    void endsEdit_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("handedOver");
        QTest::addColumn<bool>("afterEdit");
        QTest::addColumn<int>("col");
        QTest::addColumn<int>("row");
        QTest::newRow("Enter") << u"Enter"_s << u"Hello!"_s << true << 1 << 1;
        // Escape hands over the starting text and raises no OnAfterEdit.
        QTest::newRow("Escape hands over the start") << u"Escape"_s << u"Hello"_s << false << 1 << 1;
        QTest::newRow("arrow down") << u"Down"_s << u"Hello!"_s << true << 1 << 2;
        QTest::newRow("click on another cell") << u"click 0 2"_s << u"Hello!"_s << true << 0 << 2;
        // A click below the last row ends the edit like Escape does for the events, but hands over
        // the typed text.
        QTest::newRow("click below the rows") << u"click empty"_s << u"Hello!"_s << false << 1 << 1;
        // Row 3 is the spare row; SetCol(2) below moves within row 1.
        QTest::newRow("SetRow") << u"SetRow"_s << u"Hello!"_s << true << 1 << 3;
        QTest::newRow("SetCol") << u"SetCol"_s << u"Hello!"_s << true << 2 << 1;
        // Moving the focus to another widget in the same window ends the edit.
        QTest::newRow("focus leaves") << u"focus"_s << u"Hello!"_s << true << 1 << 1;
        // Tab ends the edit but the current cell stays at (1, 1).
        QTest::newRow("Tab") << u"Tab"_s << u"Hello!"_s << true << 1 << 1;
        QTest::newRow("ended by the program") << u"EndEdit"_s << u"Hello!"_s << true << 1 << 1;
    }
    void endsEdit() {
        QFETCH(QString, how);
        QFETCH(QString, handedOver);
        QFETCH(bool, afterEdit);
        QFETCH(int, col);
        QFETCH(int, row);
        f->Goto(1, 1);
        // F2 puts the caret at the end, so "!" is appended.
        f->Key(Qt::Key_F2);
        f->Type(u"!"_s);
        QCOMPARE(f->EditorText(), u"Hello!"_s);
        if (how == u"Enter")
            f->Key(Qt::Key_Return);
        else if (how == u"Escape")
            f->Key(Qt::Key_Escape);
        else if (how == u"Down")
            f->Key(Qt::Key_Down);
        else if (how == u"Tab")
            f->Key(Qt::Key_Tab);
        else if (how == u"click 0 2")
            f->Click(0, 2);
        else if (how == u"click empty")
            QTest::mouseClick(f->grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                              QPoint(10, f->grid->viewport()->height() - 3));
        else if (how == u"SetRow")
            f->grid->SetRow(3);
        else if (how == u"SetCol")
            f->grid->SetCol(2);
        else if (how == u"focus")
            f->other->setFocus();
        else if (how == u"EndEdit")
            f->grid->EndEdit();
        // The edited cell is always (1, 1), whichever way the edit ends and wherever the current
        // cell moves.
        const int editedRow = 1;
        QStringList expected{u"mask 1 %1"_s.arg(editedRow), u"text 1 %1"_s.arg(editedRow),
                             u"set 1 %1 [%2]"_s.arg(editedRow).arg(handedOver)};
        if (afterEdit)
            expected << u"after 1 %1"_s.arg(editedRow);
        // QTRY gives an end that arrives through the event loop time to come in.
        QTRY_VERIFY(!f->grid->EditorMode());
        QTRY_COMPARE(f->log, expected);
        // The handed-over text is now in the model through Store, so the grid shows it.
        QCOMPARE(f->grid->Cells(1, editedRow), handedOver);
        QCOMPARE(f->grid->Col(), col);
        QCOMPARE(f->grid->Row(), row);
        // Once, and not again later (no queued second end, no editor opened by the end).
        QTest::qWait(20);
        QCOMPARE(f->log, expected);
        QVERIFY(!f->grid->EditorMode());
    }

    // A masked editor hands over the mask's full length, literals in place, blanks where unfilled.
    void handsOverMaskedText_data() {
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("handedOver");
        QTest::newRow("time, two digits") << 0 << u"13"_s << u"13:  :  .  "_s;
        // Trace: '1' fills position 0. ':' jumps to the minute field at 3, where '3' goes. ':'
        // jumps to 6, '.' jumps to 9, and '5' lands there. Result: "1 :3 :  .5 ".
        QTest::newRow("time, literal skips") << 0 << u"1:3:.5"_s << u"1 :3 :  .5 "_s;
        // Literals are skipped as the digits arrive, so eight digits fill all eight places.
        QTest::newRow("time, full") << 0 << u"00013050"_s << u"00:01:30.50"_s;
        QTest::newRow("time, untouched") << 0 << QString() << u"  :  :  .  "_s;
        QTest::newRow("hex, one pair") << 2 << u"41"_s << u"41"_s.leftJustified(47);
        QTest::newRow("hex, letters") << 2 << u"4g42"_s << u"4g 42"_s.leftJustified(47);
        QTest::newRow("hex, untouched") << 2 << QString() << QString().leftJustified(47);
        // A separator typed where the caret has just skipped it is that separator, not a blank.
        QTest::newRow("hex, typed with blanks") << 2 << u"41 42 4"_s << u"41 42 4"_s.leftJustified(47);
        // The first blank after "41" is the separator just skipped. The second is a blank at
        // position 3, so '4' lands at 4 and '2' after the next separator: "41  4 2".
        QTest::newRow("hex, second blank") << 2 << u"41  42"_s << u"41  4 2"_s.leftJustified(47);
        // Each typed ':' comes right after the caret skipped that colon, so it is taken as the
        // separator.
        QTest::newRow("time, typed with separators") << 0 << u"12:34:5"_s << u"12:34:5 .  "_s;
    }
    void handsOverMaskedText() {
        QFETCH(int, col);
        QFETCH(QString, typed);
        QFETCH(QString, handedOver);
        // The spare row starts empty, so only the typed characters fill the mask.
        f->Goto(col, 3); // the spare row: empty starting text
        f->Key(Qt::Key_F2);
        f->Type(typed);
        f->Key(Qt::Key_Return);
        QTRY_VERIFY(!f->grid->EditorMode());
        const QString set = f->log.value(2);
        QCOMPARE(set, u"set %1 3 [%2]"_s.arg(col).arg(handedOver));
        // The length is the mask's length however little was typed: 11 for time, 47 for hex.
        QCOMPARE(f->grid->Cells(col, 3).size(), col == 0 ? 11 : 47);
    }

    // A message box or another program taking the focus is not the end of an edit.
    void anotherWindowDoesNotEndTheEdit() {
        f->Goto(1, 1);
        f->Key(Qt::Key_F2);
        f->Type(u"!"_s);
        // A second top-level window taking the activation must leave the editor open.
        QWidget box;
        box.show();
        box.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&box));
        QVERIFY(f->grid->EditorMode());
        box.close();
        f->window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f->window));
        // Once the window is active again, the same editor gets the focus back and keeps "Hello!".
        QTRY_VERIFY(f->grid->InplaceEditor() != nullptr && f->grid->InplaceEditor()->hasFocus());
        f->Type(u"?"_s);
        f->Key(Qt::Key_Return);
        QTRY_COMPARE(f->log,
                     (QStringList{u"mask 1 1"_s, u"text 1 1"_s, u"set 1 1 [Hello!?]"_s, u"after 1 1"_s}));
    }

    void escapeOnMaskedEditorHandsOverFullLengthStart() {
        f->Goto(2, 1);
        f->Key(Qt::Key_F2);
        f->Type(u"99"_s);
        f->Key(Qt::Key_Escape);
        QTRY_VERIFY(!f->grid->EditorMode());
        // The starting text is handed over at the mask's full 47 characters; the typed "99" is
        // dropped.
        QCOMPARE(f->log, (QStringList{u"mask 2 1"_s, u"text 2 1"_s,
                                      u"set 2 1 [%1]"_s.arg(u"48 65 6C 6C 6F"_s.leftJustified(47))}));
    }

    void unmaskedEditorTakesAnyLength() {
        // 40 000 characters is beyond QLineEdit's default maximum length of 32767. The test
        // expects all of them plus "yz" to come back.
        const QString longText(40'000, u'x');
        // Unannounced, but F2 asks OnGetEditText, which reads the row directly.
        f->model->rows[0][1] = longText;
        f->Goto(1, 1);
        f->Key(Qt::Key_F2);
        f->Type(u"yz"_s);
        f->Key(Qt::Key_Return);
        QTRY_VERIFY(!f->grid->EditorMode());
        QCOMPARE(f->grid->Cells(1, 1), longText + u"yz"_s);
    }

    // OnKeyDown sees each key once, before the editor or the grid acts, with its modifiers.
    void keyDownSeesEveryKeyOnce_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<bool>("editorOpen");
        // Each key is tried with the grid focused and with the editor open.
        for (const bool open : {false, true}) {
            const char* where = open ? "editor" : "grid";
            QTest::addRow("Delete, %s", where) << int(Qt::Key_Delete) << 0 << open;
            QTest::addRow("Insert, %s", where) << int(Qt::Key_Insert) << 0 << open;
            QTest::addRow("Shift+Delete, %s", where) << int(Qt::Key_Delete) << int(Qt::ShiftModifier) << open;
            QTest::addRow("Ctrl+Insert, %s", where)
                << int(Qt::Key_Insert) << int(Qt::ControlModifier) << open;
            QTest::addRow("Shift+Insert, %s", where) << int(Qt::Key_Insert) << int(Qt::ShiftModifier) << open;
            QTest::addRow("Up, %s", where) << int(Qt::Key_Up) << 0 << open;
            QTest::addRow("Return, %s", where) << int(Qt::Key_Return) << 0 << open;
        }
        QTest::addRow("Backspace, editor") << int(Qt::Key_Backspace) << 0 << true;
    }
    void keyDownSeesEveryKeyOnce() {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(bool, editorOpen);
        f->Goto(1, 2);
        // Unannounced. The editor still opens with "abc" because the text is read at F2.
        f->model->rows[1][1] = u"abc"_s;
        if (editorOpen) {
            f->Key(Qt::Key_F2);
            // F2 itself was logged. Clearing leaves only the key under test.
            f->keys.clear();
        }
        f->Key(key, Qt::KeyboardModifiers(mods));
        // Exactly one entry: the key was not seen twice, once by the grid and once by the editor.
        QCOMPARE(f->keys, QStringList{u"%1 %2"_s.arg(key).arg(mods)});
        if (editorOpen)
            QCOMPARE(f->editorTextAtKey, u"abc"_s); // before the editor acted
    }

    void keyDownMayDropAKey() {
        // Setting the key to 0 drops it before the grid or the editor acts.
        f->grid->OnKeyDown = [](int& key, Qt::KeyboardModifiers) {
            if (key == Qt::Key_F2 || key == Qt::Key_X)
                key = 0;
        };
        f->Goto(1, 1);
        f->Key(Qt::Key_F2);
        QVERIFY(!f->grid->EditorMode());
        f->Key(Qt::Key_Return);
        // The typed 'x' arrives as Qt::Key_X and is dropped, while 'y' is appended: "Helloy".
        f->Type(u"xy"_s);
        QCOMPARE(f->EditorText(), u"Helloy"_s);
    }

    // The window deletes or inserts a line on Delete/Insert and refreshes: the open editor is reloaded
    // with the line now in the current row, and the key itself does nothing more to it.
    void lineKeyWithOpenEditorReloadsIt_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<QString>("reloaded");
        // atIndex true uses insert and remove signals. False changes rows with only a change
        // announcement.
        QTest::addColumn<bool>("atIndex"); // the rows change where the line is, not at the end
        for (const bool atIndex : {false, true}) {
            const char* how = atIndex ? " at the line" : " at the end";
            QTest::addRow("Delete%s", how) << int(Qt::Key_Delete) << 0 << u"second"_s << atIndex;
            QTest::addRow("Shift+Delete%s", how)
                << int(Qt::Key_Delete) << int(Qt::ShiftModifier) << u"second"_s << atIndex;
            QTest::addRow("Insert%s", how) << int(Qt::Key_Insert) << 0 << u"new"_s << atIndex;
            QTest::addRow("Shift+Insert%s", how)
                << int(Qt::Key_Insert) << int(Qt::ShiftModifier) << u"new"_s << atIndex;
        }
    }
    void lineKeyWithOpenEditorReloadsIt() {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(QString, reloaded);
        QFETCH(bool, atIndex);
        // Two lines, with the spare row kept. All three model rows are announced as changed.
        f->model->SetAll(
            {{u"00:00:01.00"_s, u"first"_s, QString()}, {u"00:00:02.00"_s, u"second"_s, QString()}});
        f->grid->OnKeyDown = [this, atIndex](int& key, Qt::KeyboardModifiers) {
            // The model row of the current grid row, 0 for row 1.
            const int index = f->grid->Row() - 1;
            const QStringList line{u"00:00:00.50"_s, u"new"_s, QString()};
            if (key != Qt::Key_Delete && key != Qt::Key_Insert)
                return;
            if (atIndex && key == Qt::Key_Delete) {
                f->model->RemoveRows(index + 1, 1);
            } else if (atIndex) {
                f->model->InsertRows(index + 1, {line});
            } else {
                // Every row announced as changed, as a model that cannot tell which rows moved does.
                if (key == Qt::Key_Delete)
                    f->model->rows.removeAt(index);
                else
                    f->model->rows.insert(index, line);
                // Only a change of every row is announced; the row count stays as it was, so the
                // grid sees no insert or remove.
                f->model->Announce(1, int(f->model->rows.size()));
            }
        };
        // If the Shift+Insert paste reached the editor, "CLIP" would show up in the reloaded text.
        QGuiApplication::clipboard()->setText(u"CLIP"_s);
        f->Goto(1, 1);
        f->Key(Qt::Key_F2);
        f->Key(Qt::Key_Left);
        f->Key(Qt::Key_Left);
        // With the caret moved two left, the text becomes "firXXst". The reload discards it
        // without a set entry.
        f->Type(u"XX"_s); // typing not handed over is lost
        // OnKeyDown changes the model first. The grid then reloads the editor with the line now in
        // row 1: "second" after Delete, "new" after Insert.
        f->Key(key, Qt::KeyboardModifiers(mods));
        QVERIFY(f->grid->EditorMode());
        QCOMPARE(f->EditorText(), reloaded);
        QCOMPARE(f->grid->InplaceEditor()->cursorPosition(), reloaded.size());
        // Each load asks for the mask and the text again. No set appears, so nothing was handed
        // over on reload.
        QCOMPARE(f->log, (QStringList{u"mask 1 1"_s, u"text 1 1"_s, u"mask 1 1"_s, u"text 1 1"_s}));
        QCOMPARE(f->grid->Row(), 1);
        f->Key(Qt::Key_Return);
        // Entries 0 to 3 are the two loads, so entry 4 is the set from Enter.
        QTRY_COMPARE(f->log.value(4), u"set 1 1 [%1]"_s.arg(reloaded));
    }

    // The grid shows what the model renders when it asks; it keeps nothing.
    void cellsShowTheModel() {
        TCueGrid* grid = f->grid;
        QCOMPARE(grid->Cells(1, 1), u"Hello"_s);
        QCOMPARE(grid->Cells(0, 0), u" Zeitpunkt"_s);
        // Unannounced changes, still visible because Cells() renders from the model on each call.
        f->model->rows[0] = QStringList{u"00:00:09.00"_s, u"changed"_s, u"63"_s};
        f->model->headers[0] = u"Head"_s;
        QCOMPARE(grid->Cells(0, 1), u"00:00:09.00"_s); // rendered, not copied
        QCOMPARE(grid->Cells(1, 1), u"changed"_s);
        QCOMPARE(grid->Cells(2, 1), u"63"_s);
        QCOMPARE(grid->Cells(0, 0), u"Head"_s);
        QCOMPARE(grid->Cells(1, 3), QString()); // the spare row
        // Column 3 is past the model's three columns.
        QCOMPARE(grid->Cells(3, 1), QString()); // no such column
        QVERIFY(f->log.isEmpty());              // no editor, no events
    }

    // A change of the cell being edited reloads its editor; a change elsewhere, or of its looks only,
    // leaves it alone.
    void changeReloadsOpenEditor_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("reloads");
        QTest::newRow("its row") << u"row"_s << true;
        QTest::newRow("its cell") << u"cell"_s << true;
        QTest::newRow("every row") << u"all"_s << true;
        QTest::newRow("another row") << u"other row"_s << false;
        QTest::newRow("another cell of its row") << u"other cell"_s << false;
        QTest::newRow("its looks only") << u"looks"_s << false;
    }
    void changeReloadsOpenEditor() {
        QFETCH(QString, how);
        QFETCH(bool, reloads);
        f->Goto(1, 1);
        f->Key(Qt::Key_F2);
        f->Type(u"??"_s);
        // Unannounced. Only the announcement that follows decides whether the editor reloads.
        f->model->rows[0][1] = u"Fresh"_s;
        TRowsModel& model = *f->model;
        if (how == u"row")
            model.Announce(1, 1);
        else if (how == u"cell")
            Q_EMIT model.dataChanged(model.index(0, 1), model.index(0, 1), {Qt::DisplayRole});
        else if (how == u"all")
            model.Announce(1, 3);
        else if (how == u"other row")
            model.Announce(2, 2);
        else if (how == u"other cell")
            Q_EMIT model.dataChanged(model.index(0, 2), model.index(0, 2));
        else
            model.Announce(1, 1, {Qt::BackgroundRole, Qt::ToolTipRole});
        QVERIFY(f->grid->EditorMode());
        QCOMPARE(f->EditorText(), reloads ? u"Fresh"_s : u"Hello??"_s);
        QStringList expected{u"mask 1 1"_s, u"text 1 1"_s};
        if (reloads) {
            // A reload asks again, so the log reads mask, text, mask, text.
            expected << expected;
            // 5 is the length of "Fresh"; a reload puts the caret at the end unselected, like an
            // opening.
            QCOMPARE(f->grid->InplaceEditor()->cursorPosition(), 5);
            QVERIFY(!f->grid->InplaceEditor()->hasSelectedText());
        }
        QCOMPARE(f->log, expected);
        // Escape now hands over the text the (re)loaded edit started with.
        f->Key(Qt::Key_Escape);
        // After a reload, Escape hands over the reloaded starting text.
        QTRY_COMPARE(f->log.last(), u"set 1 1 [%1]"_s.arg(reloads ? u"Fresh"_s : u"Hello"_s));
    }

    // The window appends and removes rows from inside OnSetEditText and refreshes everything there.
    void handlersMayChangeRowsWhileTheEditEnds_data() {
        QTest::addColumn<int>("delta");
        QTest::newRow("append") << 1;
        QTest::newRow("remove") << -1;
    }
    void handlersMayChangeRowsWhileTheEditEnds() {
        QFETCH(int, delta);
        // Runs while the edit ends. Append inserts before the edited spare row 3; remove takes the
        // last text line, grid row 2.
        f->grid->OnSetEditText = [this, delta](int col, int row, const QString& text) {
            f->log << u"set %1 %2 [%3]"_s.arg(col).arg(row).arg(text);
            if (delta > 0)
                f->model->InsertRows(row, {{u"00:00:03.00"_s, text, QString()}});
            else
                f->model->RemoveRows(int(f->model->rows.size()), 1);
        };
        f->Goto(1, 3);
        f->Key(Qt::Key_F2);
        f->Type(u"new"_s);
        // Up moves to row 2 and ends the edit; the handler then changes the rows around the new
        // current row.
        f->Key(Qt::Key_Up); // a move, and the handler changes the rows below the new current row
        QTRY_VERIFY(!f->grid->EditorMode());
        // Append gives 4 + 1 rows. Remove takes model row 1, leaving 3.
        QCOMPARE(f->grid->RowCount(), 4 + delta);
        // OnAfterEdit still names the edited cell (1, 3), even though the rows changed under it.
        QCOMPARE(f->log.last(), u"after 1 3"_s);
        QCOMPARE(f->grid->Row(), 2);
        QCOMPARE(f->grid->Cells(1, 3), delta > 0 ? u"new"_s : QString());
        QVERIFY(f->grid->hasFocus());
    }

    void rowCountKeepsAnOpenEditorOnItsCell() {
        f->Goto(1, 1);
        f->Key(Qt::Key_F2);
        f->Type(u"!"_s);
        f->model->SetRowCount(50);
        // Grid rows 3 means two model rows: the spare row goes, the two texts stay, and row 1 is
        // untouched.
        f->model->SetRowCount(3);
        QVERIFY(f->grid->EditorMode());
        QCOMPARE(f->grid->Row(), 1);
        QCOMPARE(f->EditorText(), u"Hello!"_s);
        f->Key(Qt::Key_Return);
        QTRY_COMPARE(f->log.value(2), u"set 1 1 [Hello!]"_s);
    }

    // Rows inserted or removed anywhere leave the current cell, and an open editor, on their cell,
    // showing the line now there; nothing is handed over. Rows below both leave the editor as it is,
    // typing included.
    void rowsChangeUnderTheCurrentCell_data() {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("insert");
        QTest::addColumn<int>("row");
        // -1 is turned below into RowCount - row, every row from `row` to the end.
        QTest::addColumn<int>("count"); // -1: every row from `row` on
        QTest::addColumn<int>("expectedRow");
        QTest::addColumn<bool>("keepsTyping");

        for (const bool editing : {false, true}) {
            const char* how = editing ? ", editing" : "";
            // Two rows inserted above row 3 leave the current cell at row 3, now showing a
            // different line. Any typing is dropped.
            QTest::addRow("insert above%s", how) << editing << true << 1 << 2 << 3 << false;
            QTest::addRow("insert at the row%s", how) << editing << true << 3 << 1 << 3 << false;
            // Changes below the current row leave the editor's text, typing included.
            QTest::addRow("insert below%s", how) << editing << true << 5 << 3 << 3 << editing;
            QTest::addRow("remove above%s", how) << editing << false << 1 << 2 << 3 << false;
            QTest::addRow("remove the row%s", how) << editing << false << 3 << 1 << 3 << false;
            QTest::addRow("remove below%s", how) << editing << false << 5 << 2 << 3 << editing;
            // With 10 grid rows, count = 10 - 3 = 7. Grid rows 3 to 9 go, 3 remain, and the
            // current row moves up to 2.
            QTest::addRow("remove the row and all below%s", how) << editing << false << 3 << -1 << 2 << false;
        }
    }
    void rowsChangeUnderTheCurrentCell() {
        QFETCH(bool, editing);
        QFETCH(bool, insert);
        QFETCH(int, row);
        QFETCH(int, count);
        QFETCH(int, expectedRow);
        QFETCH(bool, keepsTyping);
        QList<QStringList> lines;
        for (int i = 0; i < 6; ++i)
            lines.append({u"00:00:0%1.00"_s.arg(i), u"line%1"_s.arg(i), QString()});
        f->model->InsertRows(3, lines);
        // Already 10 grid rows, so this emits nothing.
        f->model->SetRowCount(10);
        f->Goto(1, 3);
        if (editing) {
            f->Key(Qt::Key_F2);
            f->Type(u"typed"_s);
        }
        f->log.clear();
        // Taken after the edit has opened, so the count check covers only the change below.
        const int before = f->grid->RowCount();
        if (count < 0)
            count = before - row;
        if (insert) {
            QList<QStringList> added;
            for (int i = 0; i < count; ++i)
                added.append({u"00:00:00.01"_s, u"new%1"_s.arg(i), QString()});
            f->model->InsertRows(row, added);
        } else {
            f->model->RemoveRows(row, count);
        }
        QCOMPARE(f->grid->RowCount(), before + (insert ? count : -count));
        // The grid has one more row than the model: the header.
        QCOMPARE(f->model->rowCount(), f->grid->RowCount() - 1);
        QCOMPARE(f->grid->Row(), expectedRow);
        QCOMPARE(f->grid->Col(), 1);
        QCOMPARE(f->grid->EditorMode(), editing);
        // No entry may start with "set": a change of rows never hands the edit over.
        for (const QString& line : f->log)
            QVERIFY2(!line.startsWith(u"set"), qPrintable(line));
        if (editing) {
            // The editor must show the line now at its row, plus the typing only when the change
            // was below.
            const QString shown = f->Render(1, expectedRow) + (keepsTyping ? u"typed"_s : QString());
            QCOMPARE(f->EditorText(), shown);
            QVERIFY(f->grid->InplaceEditor()->hasFocus());
            f->Key(Qt::Key_Return);
            const QString set = u"set 1 %1 [%2]"_s.arg(expectedRow).arg(shown);
            // QTRY because the set entry may arrive through the event loop.
            QTRY_VERIFY2(f->log.contains(set), qPrintable(f->log.join(u", ")));
        }
    }

    void rowCountMovesTheCurrentRowInside() {
        // 99 model rows give 100 grid rows, and row 99 is the last.
        f->model->SetRowCount(100);
        f->Goto(2, 99);
        // Row 99 is past the 10 grid rows, so the current row moves to 9, the last body row; the
        // column stays.
        f->model->SetRowCount(10);
        QCOMPARE(f->grid->Row(), 9);
        QCOMPARE(f->grid->Col(), 2);
        // A count of 1 leaves only the header, with no body row to be current.
        f->model->SetRowCount(1);
        QCOMPARE(f->grid->RowCount(), 1);
        f->model->SetRowCount(3);
        // Once body rows return, the current row is 1 again.
        QCOMPARE(f->grid->Row(), 1); // a body row is current again
        QCOMPARE(f->grid->Col(), 2);
    }

    void currentCellIgnoresValuesOutside() {
        f->Goto(1, 2);
        // Row 0 is the header and row 4 is past the 4 grid rows; column 3 and -1 are outside the
        // three columns. Each call leaves the cell as it was.
        f->grid->SetRow(0);
        f->grid->SetRow(4);
        f->grid->SetCol(3);
        f->grid->SetCol(-1);
        QCOMPARE(f->grid->Row(), 2);
        QCOMPARE(f->grid->Col(), 1);
    }

    void lastColumnTakesTheRestOfTheWidth() {
        TCueGrid* grid = f->grid;
        const auto rest = [grid] {
            // The last column gets whatever the viewport width leaves after columns 0 and 1 and
            // three grid lines.
            return grid->viewport()->width() - grid->ColWidths(0) - grid->ColWidths(1) -
                   3 * grid->GridLineWidth();
        };
        QCOMPARE(grid->ColWidths(2), rest());
        // Widths set for the first two columns stick, and the last column follows.
        grid->SetColWidths(0, 110);
        grid->SetColWidths(1, 150);
        QCOMPARE(grid->ColWidths(0), 110);
        QCOMPARE(grid->ColWidths(2), rest());
        f->window.resize(700, 300);
        QTRY_COMPARE(grid->ColWidths(2), rest());
        // Enough rows for a vertical scroll bar: the client width shrinks, the last column follows.
        f->model->SetRowCount(200);
        // 200 rows can't fit the viewport, so a vertical scroll bar narrows it.
        QTRY_VERIFY(grid->verticalScrollBar()->isVisible());
        QTRY_COMPARE(grid->ColWidths(2), rest());
        // Columns 0 and 1 leave no room: column 2 keeps its width.
        const int before = grid->ColWidths(2);
        // 800 pixels leaves no room. Column 2 keeps its width, and since the horizontal policy is
        // always off, no scroll bar appears.
        grid->SetColWidths(0, 800);
        QCOMPARE(grid->ColWidths(2), before);
        QCOMPARE(grid->horizontalScrollBar()->isVisible(), false);
    }

    void clipboardKeysWorkOnCellTextsOnly() {
        f->Goto(1, 1);
        // Ctrl+Insert copies the current cell's text.
        f->Key(Qt::Key_Insert, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"Hello"_s);
        QGuiApplication::clipboard()->setText(u"other"_s);
        // Shift+Delete copies the text again, replacing "other", but the cell keeps it.
        f->Key(Qt::Key_Delete, Qt::ShiftModifier); // copies; the model refuses the cut
        QCOMPARE(QGuiApplication::clipboard()->text(), u"Hello"_s);
        QCOMPARE(f->grid->Cells(1, 1), u"Hello"_s);
        f->grid->SetRow(2);
        // The clipboard holds "Hello", yet the empty cell stays empty.
        f->Key(Qt::Key_Insert, Qt::ShiftModifier); // offered to the model, which refuses it
        QCOMPARE(f->grid->Cells(1, 2), QString());
        // No editor opened: none of these keys raised a grid event.
        QVERIFY(f->log.isEmpty());
        QCOMPARE(f->model->rows.at(0).at(1), u"Hello"_s);
    }
};

// Creates the application and runs each private slot, with init and cleanup around every one.
QTEST_MAIN(TestCueGrid)
#include "tst_cuegrid.moc"
