// The tools over many cues through the real window: each command from its action, its dialog driven
// with keys, one step that Undo takes back, refusals that change nothing and say which line, and the
// collision marks and the timing window following at once.
#include "collisionmarks.h"
#include "cuetablemodel.h"
#include "findform.h"
#include "formfixture.h"
#include "gototimedialog.h"
#include "timingform.h"
#include "toolcommands.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSpinBox>
#include <QTableView>

#include <functional>
#include <memory>

namespace {

// A window transient for the active main window counts as active at once (qWaitForWindowActive);
// this waits until it takes the keys.
[[nodiscard]] bool TakesKeys(QWidget* window) {
    // Polls the event loop until the application's active window is this one, and returns false if
    // that never happens within qWaitFor's default timeout.
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
}

// Answers the tools' questions with their real dialogs, shown without a modal loop and driven with
// the keys of one script per question ("<Esc>" cancels); records what each showed.
class TKeyPrompts final : public TToolPrompts {
public:
    // Holds only a reference to the fixture, so the fixture must outlive the prompts. TToolFixture
    // meets this by owning the prompts as a member.
    explicit TKeyPrompts(const TFormFixture& fixture)
        : m_fixture(fixture) {}

    // Scripts are used front first, one for each dialog opened. A dialog that finds none left is
    // recorded as "unexpected" and counts as cancelled.
    QStringList scripts;
    // Per dialog: "title|what its first field showed|its other line"; per box: "Fehler|text".
    QStringList shown;
    // Runs on the dialog once it is open, before its script.
    std::function<void(QDialog&)> look;

    // The offset field and the scope are recorded before the script runs. Only on acceptance is
    // the request written back. A refused shift that asks again therefore reopens with what was
    // typed, as in "Zeiten verschieben|-0,2|alle".
    bool AskShift(TShiftRequest& request, bool hasSelected, bool hasCurrent) override {
        TShiftDialog dialog(m_fixture.form.get());
        dialog.SetRequest(request, hasSelected, hasCurrent);
        if (!Run(dialog, dialog.OffsetEdit()->text(), ScopeName(dialog.Scope()->Scope())))
            return false;
        request = dialog.Request();
        return true;
    }
    // Records the line saying the current span, e.g. "Bisher 00:00:00.00 bis 00:01:00.00", and the
    // scope. The request is written back only if the script accepted.
    bool AskStretch(TStretchRequest& request, const TStretchDialog::TSpanOf& spanOf) override {
        TStretchDialog dialog(m_fixture.form.get());
        dialog.SetRequest(request, spanOf);
        if (!Run(dialog, dialog.NowLabel()->text(), ScopeName(dialog.Scope()->Scope())))
            return false;
        request = dialog.Request();
        return true;
    }
    // There is no second field here, so the record ends in a bare separator, e.g. "Gehe zu
    // Zeit|00:00:01.00|".
    bool AskGoToTime(std::int32_t& time) override {
        TGoToTimeDialog dialog(m_fixture.form.get());
        dialog.SetTime(time);
        if (!Run(dialog, dialog.TimeEdit()->text(), {}))
            return false;
        time = dialog.Time();
        return true;
    }
    // The preview text can span several lines, so tests compare only the first two '|' sections of
    // this record.
    bool AskChecksum(TChecksumRequest& request, const QString& linesText,
                     const TChecksumDialog::TPreview& preview) override {
        TChecksumDialog dialog(m_fixture.form.get());
        dialog.SetRequest(request, linesText, preview);
        if (!Run(dialog, dialog.LinesLabel()->text(), dialog.PreviewLabel()->text()))
            return false;
        request = dialog.Request();
        return true;
    }
    // No box is shown. The text is only recorded with its kind as prefix, so tests compare the
    // exact wording and the order among the dialogs.
    void ShowError(const QString& text) override { shown.append(u"Fehler|"_s + text); }
    void ShowInfo(const QString& text) override { shown.append(u"Hinweis|"_s + text); }

private:
    // TToolScope::All and any value not listed both fall through to "alle".
    static QString ScopeName(TToolScope scope) {
        switch (scope) {
        case TToolScope::Selected:
            return u"markierte"_s;
        case TToolScope::FromCurrent:
            return u"ab aktueller"_s;
        case TToolScope::All:
            break;
        }
        return u"alle"_s;
    }

    // The dialog is shown without a modal loop, so the script's keys are handled in this same
    // call. The look hook runs after activation and before the keys. A dialog that never takes the
    // keys is recorded as "not active" and counts as cancelled.
    bool Run(QDialog& dialog, const QString& first, const QString& other) {
        dialog.show();
        dialog.activateWindow();
        if (!TakesKeys(&dialog)) {
            shown.append(u"not active"_s);
            return false;
        }
        shown.append(dialog.windowTitle() + u'|' + first + u'|' + other);
        if (look)
            look(dialog);
        if (scripts.isEmpty()) {
            shown.append(u"unexpected"_s);
            return false;
        }
        // The dialog counts as accepted only if the script closed it with Accepted. A script that
        // leaves it open is treated like Escape.
        m_fixture.Keys(scripts.takeFirst());
        const bool accepted = !dialog.isVisible() && dialog.result() == QDialog::Accepted;
        // Hidden in every case, so a dialog left open by its script does not keep the keyboard
        // from the main window.
        dialog.hide();
        return accepted;
    }

    // This is the fixture that owns these prompts; it supplies the parent form and the key
    // sending.
    const TFormFixture& m_fixture;
};

// The window with its tools answering through TKeyPrompts.
struct TToolFixture : TFormFixture {
    // Bound to the fixture itself. The TFormFixture base is constructed before this member, so the
    // form already exists for the dialogs' parent.
    TKeyPrompts prompts{*this};
    // Looked up by object name among the controller's children. If it is absent this is null, and
    // Open fails instead of crashing.
    TToolCommands* tools = form->Controller()->findChild<TToolCommands*>(u"ToolCommands"_s);

    // The prompts are installed before the window is shown, so no tool can reach the real dialogs.
    // Rows are 1-based, so the default row 1 is the first line.
    [[nodiscard]] bool Open(const QList<TV24Cue>& cues, int row = 1) {
        if (tools == nullptr)
            return false;
        tools->SetPrompts(&prompts);
        return Show(cues, 0, row);
    }
    // Runs an action as its key would, with the grid focused.
    void Trigger(QAction* action) const {
        QVERIFY(action->isEnabled());
        action->trigger();
    }
    // Undo and Redo go through the window's own actions, the same path as their menu entries and
    // keys.
    void Undo() const { ActionOf(*form, "UndoAction")->trigger(); }
    void Redo() const { ActionOf(*form, "RedoAction")->trigger(); }
};

// Every cue gets the same single byte, so only the times differ. A time of 100 shows as
// 00:00:01.00, i.e. hundredths of a second.
QList<TV24Cue> Times(const QList<int>& times) {
    QList<TV24Cue> cues;
    for (const int time : times)
        cues.append(MakeCue(time, "a"));
    return cues;
}

// Cue payloads in list order, so a replace result can be compared line by line.
QList<QByteArray> AllBytes(const TV24List& list) {
    QList<QByteArray> bytes;
    for (const TV24Cue& cue : list)
        bytes.append(CueBytes(cue));
    return bytes;
}

} // namespace

class TestToolCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void menuAndGreyedOut();
    void keysReachTheActions_data();
    void keysReachTheActions();
    void shift_data();
    void shift();
    void shiftRefusedNamesLineAndAsksAgain();
    void stretch_data();
    void stretch();
    void goToTime_data();
    void goToTime();
    void findNextAndPrevious();
    void findTextWithEscapesAndNotFound();
    void findNothingOrBlankSays_data();
    void findNothingOrBlankSays();
    void replace_data();
    void replace();
    void replaceRefusedChangesNothing();
    void checksumPreviewAndApply();
    void checksumPreviewsFirstSelectedLine_data();
    void checksumPreviewsFirstSelectedLine();
    void marksAndTimingWindowFollow();
    void openEditIsEndedFirst();
};

void TestToolCommands::init() {
    // Clears the active window, so each test's wait for activation cannot be satisfied by a window
    // left active by the previous test.
    QApplication::setActiveWindow(nullptr);
}

// The tools follow the window's own commands in the grid's menu, each with its key shown; they are
// greyed out without cues, the checksum also without a selected line.
void TestToolCommands::menuAndGreyedOut() {
    TToolFixture f;
    // An empty list: every tool must be greyed out.
    QVERIFY(f.Open({}));
    // The tools' groups close the menu, as the registry orders them.
    const QStringList names = {u"ShiftAction"_s,   u"StretchAction"_s,  u"GoToTimeAction"_s,
                               u"FindAction"_s,    u"FindNextAction"_s, u"FindPreviousAction"_s,
                               u"ReplaceAction"_s, u"ChecksumAction"_s};
    const QStringList layout = f.form->Controller()->MenuLayout();
    QCOMPARE(MenuNamesOf(*f.form), layout);
    // Everything from the first tool to the end of the menu, with separators (empty names)
    // dropped. Comparing it as a set checks that only the tools follow, without fixing their order
    // among themselves.
    QStringList tail = layout.mid(layout.indexOf(u"ShiftAction"_s));
    tail.removeAll(QString());
    QCOMPARE(QSet<QString>(tail.cbegin(), tail.cend()), QSet<QString>(names.cbegin(), names.cend()));
    // A separator sits just before the tools' block.
    QCOMPARE(layout.at(layout.indexOf(u"ShiftAction"_s) - 1), QString());
    QList<QAction*> tools;
    QStringList texts;
    for (const QString& name : names) {
        QAction* action = f.form->Controller()->Command(name);
        tools.append(action);
        texts.append(action->text() + u'|' + action->shortcut().toString());
        QVERIFY(!action->isEnabled());
    }
    // The checksum command has no key, hence the trailing '|'.
    QCOMPARE(texts,
             (QStringList{u"Zeiten verschieben|Ctrl+T"_s, u"Zeiten strecken|Ctrl+Shift+T"_s,
                          u"Gehe zu Zeit|Ctrl+G"_s, u"Suchen|Ctrl+F"_s, u"Weitersuchen|F3"_s,
                          u"Rückwärts suchen|Shift+F3"_s, u"Ersetzen|Ctrl+H"_s, u"Prüfsumme anhängen|"_s}));
    AddCues(*f.form, Times({100, 200}));
    // With two cues, row 3 is the spare row after the last line. There is no current line there,
    // so only the checksum stays disabled.
    f.Grid().SetRow(3); // the spare row
    for (QAction* action : tools)
        QCOMPARE(action->isEnabled(), action != ActionOf(*f.form, "ChecksumAction"));
    f.Grid().SetRow(2);
    QVERIFY(ActionOf(*f.form, "ChecksumAction")->isEnabled());
}

void TestToolCommands::keysReachTheActions_data() {
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<QString>("title");

    QTest::newRow("Ctrl+T") << QKeySequence(Qt::CTRL | Qt::Key_T) << u"Zeiten verschieben"_s;
    QTest::newRow("Ctrl+Shift+T") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T) << u"Zeiten strecken"_s;
    QTest::newRow("Ctrl+G") << QKeySequence(Qt::CTRL | Qt::Key_G) << u"Gehe zu Zeit"_s;
    QTest::newRow("Ctrl+F") << QKeySequence(Qt::CTRL | Qt::Key_F) << u"Suchen"_s;
    QTest::newRow("Ctrl+H") << QKeySequence(Qt::CTRL | Qt::Key_H) << u"Ersetzen"_s;
    QTest::newRow("F3 before a search") << QKeySequence(Qt::Key_F3) << u"Suchen"_s;
}

// The keys work from the grid, also with a cell editor open, which they end first.
void TestToolCommands::keysReachTheActions() {
    QFETCH(QKeySequence, key);
    QFETCH(QString, title);
    TToolFixture f;
    QVERIFY(f.Open(Times({100, 200})));
    // One Escape for each of the two openings below. The search window is not a prompt, so it uses
    // no script.
    f.prompts.scripts = {u"<Esc>"_s, u"<Esc>"_s};
    // Returns the search window's title and closes it if it is open; otherwise it takes the title
    // of the first recorded prompt. It returns an empty string if nothing opened at all.
    const auto opened = [&f] {
        if (f.tools->FindForm() != nullptr && f.tools->FindForm()->isVisible()) {
            QString shown = f.tools->FindForm()->windowTitle();
            f.tools->FindForm()->close();
            return shown;
        }
        return f.prompts.shown.isEmpty() ? QString() : f.prompts.shown.takeFirst().section(u'|', 0, 0);
    };
    QTest::keySequence(&f.Grid(), key);
    QCOMPARE(opened(), title);
    // The dialog or the search window took activation, so the main window and its grid get the
    // keys back before the second attempt.
    f.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    f.Grid().setFocus();
    QTest::keyClick(&f.Grid(), Qt::Key_F2);
    QVERIFY(f.Grid().EditorMode());
    // The two backspaces remove the "00" after the seconds' point; typing 50 turns 1.00 s into
    // 1.50 s.
    f.Keys(u"<BS><BS>50"_s); // 00:00:01.00 -> 00:00:01.50
    // The key goes to the in-place editor itself, so the shortcut must reach the action while the
    // editor has focus.
    QTest::keySequence(f.Grid().InplaceEditor(), key);
    QCOMPARE(opened(), title);
    // The edit was ended, and stored as a step of its own.
    QVERIFY(!f.Grid().EditorMode());
    // The one step is the ended edit. A cancelled dialog or a search adds none.
    QCOMPARE(f.form->Document()->HistorySteps(), 1);
}

void TestToolCommands::shift_data() {
    QTest::addColumn<QList<int>>("times");
    QTest::addColumn<int>("row");       // current grid row
    QTest::addColumn<int>("rangeTo");   // 0: no range
    QTest::addColumn<QString>("scope"); // the scope the dialog opened with
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("from the current line, the default")
        << QList<int>{100, 200, 300, 400, 500} << 3 << 0 << u"ab aktueller"_s << u"1,5<Enter>"_s
        << QList<int>{100, 200, 450, 550, 650};
    QTest::newRow("selected lines, the default with a range")
        << QList<int>{100, 200, 300, 400, 500} << 2 << 3 << u"markierte"_s << u"-0.5<Enter>"_s
        << QList<int>{100, 150, 250, 400, 500};
    // Tab moves to the scope and Down changes "ab aktueller" to "alle", so every line gains 200.
    QTest::newRow("all lines, chosen with the keys")
        << QList<int>{100, 200, 300} << 2 << 0 << u"ab aktueller"_s << u"00:00:02.00\t<Down><Enter>"_s
        << QList<int>{300, 400, 500};
    QTest::newRow("from the current line's time in an unsorted list")
        << QList<int>{500, 100, 300, 200} << 3 << 0 << u"ab aktueller"_s << u"1<Enter>"_s
        << QList<int>{600, 100, 400, 200};
    // On the spare row the scope opens as alle. 1:00 is 60 s = 6000, giving 6100 and 6200.
    QTest::newRow("on the spare row: all lines")
        << QList<int>{100, 200} << 3 << 0 << u"alle"_s << u"1:00<Enter>"_s << QList<int>{6100, 6200};
}

void TestToolCommands::shift() {
    QFETCH(QList<int>, times);
    QFETCH(int, row);
    QFETCH(int, rangeTo);
    QFETCH(QString, scope);
    QFETCH(QString, keys);
    QFETCH(QList<int>, expected);
    TToolFixture f;
    QVERIFY(f.Open(Times(times), row));
    if (rangeTo > 0)
        f.Grid().SelectLines(row, rangeTo);
    // The data rows write Tab as a literal '\t'; the key script needs "<Tab>".
    f.prompts.scripts = {keys.replace(u'\t', u"<Tab>"_s)};
    f.Trigger(ActionOf(*f.form, "ShiftAction"));
    // The offset field opens empty, hence the two adjacent separators.
    QCOMPARE(f.prompts.shown, QStringList{u"Zeiten verschieben||"_s + scope});
    QCOMPARE(CueTimes(f.List()), expected);
    QVERIFY(f.form->Modified());
    QCOMPARE(f.Grid().Row(), row);
    // One step.
    f.Undo();
    QCOMPARE(CueTimes(f.List()), times);
    // The whole shift is one step: a single Undo restores every time and leaves nothing to undo,
    // and the document is unmodified again.
    QVERIFY(!f.form->Document()->CanUndo());
    QVERIFY(!f.form->Modified());
    f.Redo();
    QCOMPARE(CueTimes(f.List()), expected);
}

void TestToolCommands::shiftRefusedNamesLineAndAsksAgain() {
    TToolFixture f;
    QVERIFY(f.Open(Times({500, 10, 300})));
    // All lines back by 0,2 s: line 2 would go below 0; the dialog comes back with what was typed.
    f.prompts.scripts = {u"-0,2<Tab><Down><Enter>"_s, u"<Esc>"_s};
    f.Trigger(ActionOf(*f.form, "ShiftAction"));
    QCOMPARE(f.prompts.shown,
             (QStringList{u"Zeiten verschieben||ab aktueller"_s,
                          u"Fehler|Zeile 2: Die neue Zeit -0:00:00.10 läge außerhalb von 0:00:00.00 bis "
                          u"46:36:12.15.\nEs wurde nichts geändert."_s,
                          u"Zeiten verschieben|-0,2|alle"_s}));
    QCOMPARE(CueTimes(f.List()), (QList<int>{500, 10, 300}));
    QVERIFY(!f.form->Document()->CanUndo());
    QVERIFY(!f.form->Modified());
}

void TestToolCommands::stretch_data() {
    QTest::addColumn<QList<int>>("times");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("rangeTo");
    QTest::addColumn<QString>("opened"); // the line saying the times now, and the scope
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QList<int>>("expected");

    // Every line: 1:00 becomes 1:02, so 0:30 becomes 0:31.
    QTest::newRow("two points, all lines")
        << QList<int>{0, 3000, 6000} << 1 << 0 << u"Bisher 00:00:00.00 bis 00:01:00.00|alle"_s
        << u"<Tab>1:02<Enter>"_s << QList<int>{0, 3100, 6200};
    QTest::newRow("two points, selected lines, rounded")
        << QList<int>{100, 200, 300, 401, 500} << 2 << 4 << u"Bisher 00:00:02.00 bis 00:00:04.01|markierte"_s
        << u"3<Tab>5<Enter>"_s << QList<int>{100, 300, 400, 500, 500};
    // A tempo of 150 keeps the earliest line at 1000 and scales the distances by 1,5: 1100→1150,
    // 1200→1300.
    QTest::newRow("tempo from the earliest line")
        << QList<int>{1000, 1100, 1200} << 1 << 0 << u"Bisher 00:00:10.00 bis 00:00:12.00|alle"_s
        << u"<Alt+T>150<Enter>"_s << QList<int>{1000, 1150, 1300};
}

void TestToolCommands::stretch() {
    QFETCH(QList<int>, times);
    QFETCH(int, row);
    QFETCH(int, rangeTo);
    QFETCH(QString, opened);
    QFETCH(QString, keys);
    QFETCH(QList<int>, expected);
    TToolFixture f;
    QVERIFY(f.Open(Times(times), row));
    if (rangeTo > 0)
        f.Grid().SelectLines(row, rangeTo);
    if (keys.startsWith(u"<Alt+T>")) {
        // Seven is the length of "<Alt+T>". That key is pressed in the look hook instead, where
        // its delayed click can be waited for.
        keys.remove(0, 7);
        f.prompts.look = [](QDialog& dialog) {
            // A mnemonic clicks its radio button with a short delay.
            QTest::keyClick(&dialog, Qt::Key_T, Qt::AltModifier);
            QTRY_VERIFY(static_cast<TStretchDialog&>(dialog).TempoButton()->isChecked());
        };
    }
    f.prompts.scripts = {keys};
    f.Trigger(ActionOf(*f.form, "StretchAction"));
    QCOMPARE(f.prompts.shown, QStringList{u"Zeiten strecken|"_s + opened});
    QCOMPARE(CueTimes(f.List()), expected);
    f.Undo();
    QCOMPARE(CueTimes(f.List()), times);
    QVERIFY(!f.form->Document()->CanUndo());
}

void TestToolCommands::goToTime_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("note");

    // Times 100 300 300 200: the earliest time at or after it, the first line of equal ones.
    QTest::newRow("between times") << u"2,5<Enter>"_s << 2 << QString();
    QTest::newRow("equal times: the first line") << u"3<Enter>"_s << 2 << QString();
    QTest::newRow("unsorted: the earliest later time") << u"1,5<Enter>"_s << 4 << QString();
    QTest::newRow("before every line") << u"0<Enter>"_s << 1 << QString();
    QTest::newRow("after every line")
        << u"10<Enter>"_s << 1 << u"Hinweis|Keine Zeile hat die Zeit 00:00:10.00 oder eine spätere."_s;
    QTest::newRow("cancelled") << u"3<Esc>"_s << 1 << QString();
}

void TestToolCommands::goToTime() {
    QFETCH(QString, keys);
    QFETCH(int, row);
    QFETCH(QString, note);
    TToolFixture f;
    QVERIFY(f.Open(Times({100, 300, 300, 200})));
    f.prompts.scripts = {keys};
    f.Trigger(ActionOf(*f.form, "GoToTimeAction"));
    // It opens on the current line's time.
    QCOMPARE(f.prompts.shown.value(0), u"Gehe zu Zeit|00:00:01.00|"_s);
    // QStringList::value gives an empty string when no second entry was recorded, which matches
    // the rows without a note.
    QCOMPARE(f.prompts.shown.value(1), note);
    QCOMPARE(f.Grid().Row(), row);
    // Moving to a line is not a document change, so there is no step to undo.
    QVERIFY(!f.form->Document()->CanUndo());
}

void TestToolCommands::findNextAndPrevious() {
    TToolFixture f;
    QVERIFY(f.Open({MakeCue(100, "x"),
                    MakeCue(200, "\x1b"
                                 "A"),
                    MakeCue(300, "y"),
                    MakeCue(400, "z\x1b"
                                 "Ab")}));
    f.Trigger(ActionOf(*f.form, "FindAction"));
    TFindForm* find = f.tools->FindForm();
    QVERIFY(find != nullptr);
    QVERIFY(TakesKeys(find));
    QCOMPARE(find->windowTitle(), u"Suchen"_s);
    QVERIFY(!find->ReplaceEdit()->isVisible());
    QCOMPARE(QApplication::focusWidget(), find->FindEdit());
    f.Keys(u"1b 41<Enter>"_s);
    QCOMPARE(f.Grid().Row(), 2);
    QCOMPARE(find->StatusLabel()->text(), u"Gefunden in Zeile 2."_s);
    // F3 in the search window, then in the main window.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
    QCOMPARE(f.Grid().Row(), 4);
    // Escape in the search field closes the window.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!find->isVisible());
    f.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    f.Grid().setFocus();
    QTest::keyClick(&f.Grid(), Qt::Key_F3);
    QCOMPARE(f.Grid().Row(), 2);
    QCOMPARE(find->StatusLabel()->text(), u"Gefunden in Zeile 2. Vom Anfang an weitergesucht."_s);
    QTest::keyClick(&f.Grid(), Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(f.Grid().Row(), 4);
    QCOMPARE(find->StatusLabel()->text(), u"Gefunden in Zeile 4. Vom Ende an weitergesucht."_s);
    QVERIFY(f.Grid().hasFocus());
    QVERIFY(f.prompts.shown.isEmpty());
    QVERIFY(!f.form->Document()->CanUndo());
}

void TestToolCommands::findTextWithEscapesAndNotFound() {
    TToolFixture f;
    QVERIFY(f.Open({MakeCue(100, "AB\r"), MakeCue(200, "A\\B")}));
    // F3 before anything was looked for opens the search window.
    f.Trigger(ActionOf(*f.form, "FindNextAction"));
    TFindForm* find = f.tools->FindForm();
    QVERIFY(find != nullptr && find->isVisible());
    QVERIFY(TakesKeys(find));
    find->TextButton()->click();
    find->FindEdit()->setFocus();
    f.Keys(u"B\\r<Enter>"_s);
    QCOMPARE(f.Grid().Row(), 1);
    QCOMPARE(find->StatusLabel()->text(), u"Gefunden in Zeile 1. Vom Anfang an weitergesucht."_s);
    f.Keys(u"<All>\\\\<Enter>"_s);
    QCOMPARE(f.Grid().Row(), 2);
    // An unknown escape is refused. The status quotes it and the row does not move.
    f.Keys(u"<All>\\q<Enter>"_s);
    QVERIFY2(find->StatusLabel()->text().contains(u"\\q"_s), qPrintable(find->StatusLabel()->text()));
    QCOMPARE(f.Grid().Row(), 2);
    f.Keys(u"<All>zz<Enter>"_s);
    QCOMPARE(find->StatusLabel()->text(), u"\"zz\" kommt in keiner Zeile vor."_s);
    // With the window closed the note comes as a box.
    find->close();
    // Not found with the window closed: the note goes through ShowInfo as a box.
    f.Trigger(ActionOf(*f.form, "FindPreviousAction"));
    QCOMPARE(f.prompts.shown, QStringList{u"Hinweis|\"zz\" kommt in keiner Zeile vor."_s});
    QCOMPARE(f.Grid().Row(), 2);
}

// A search for nothing, or for a blank only, always gives an answer in words.
void TestToolCommands::findNothingOrBlankSays_data() {
    QTest::addColumn<bool>("text");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    const QString none = u"Bitte eine Bytefolge zum Suchen eingeben."_s;
    // In HEX, blanks read as no bytes at all, so a blank alone asks for input just like an empty
    // field.
    QTest::newRow("HEX, nothing") << false << QString() << none;
    QTest::newRow("HEX, a blank") << false << u" "_s << none;
    QTest::newRow("HEX, blanks") << false << u"   "_s << none;
    QTest::newRow("text, nothing") << true << QString() << none;
    // In text mode a blank is a byte of its own, so it is searched for and reported as not found.
    QTest::newRow("text, a blank") << true << u" "_s << u"\" \" kommt in keiner Zeile vor."_s;
}

void TestToolCommands::findNothingOrBlankSays() {
    QFETCH(bool, text);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    TToolFixture f;
    QVERIFY(f.Open({MakeCue(100, "AB"), MakeCue(200, "CD")}));
    f.Trigger(ActionOf(*f.form, "FindAction"));
    TFindForm* find = f.tools->FindForm();
    QVERIFY(find != nullptr && find->isVisible());
    QVERIFY(TakesKeys(find));
    (text ? find->TextButton() : find->HexButton())->click();
    find->FindEdit()->setFocus();
    f.Keys(typed + u"<Enter>"_s);
    QCOMPARE(find->StatusLabel()->text(), message);
    QVERIFY(find->isVisible());
    // F3 from the grid says it too; with the window closed, in a box.
    QTest::keyClick(find->FindEdit(), Qt::Key_F3);
    QCOMPARE(find->StatusLabel()->text(), message);
    if (!typed.isEmpty()) {
        find->close();
        f.Trigger(ActionOf(*f.form, "FindNextAction"));
        // Exactly one box. Only its text is compared, not its kind prefix.
        QCOMPARE(f.prompts.shown.size(), 1);
        QVERIFY2(f.prompts.shown.first().endsWith(message), qPrintable(f.prompts.shown.first()));
    }
    QCOMPARE(f.Grid().Row(), 1);
    QVERIFY(!f.form->Document()->CanUndo());
}

void TestToolCommands::replace_data() {
    QTest::addColumn<int>("rangeTo"); // the range from line 1; 0: none
    QTest::addColumn<bool>("text");   // typed as text, else as HEX
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QList<QByteArray>>("expected");
    QTest::addColumn<QString>("status");

    const QList<QByteArray> none{"AAA", "xAAy", "AA"};
    // Matches are taken left to right without overlap: "AAA" becomes "BA", since its last A is
    // left over. The lines give 1+1+1 = 3 places.
    QTest::newRow("all lines, overlapping, shorter")
        << 0 << true << u"AA"_s << u"B"_s << QList<QByteArray>{"BA", "xBy", "B"} << u"3 Stellen ersetzt."_s;
    QTest::newRow("selected lines, longer")
        << 2 << false << u"41 41"_s << u"41 41 41"_s << QList<QByteArray>{"AAAA", "xAAAy", "AA"}
        << u"2 Stellen ersetzt."_s;
    QTest::newRow("with nothing: removed") << 0 << false << u"78"_s << QString()
                                           << QList<QByteArray>{"AAA", "AAy", "AA"} << u"1 Stelle ersetzt."_s;
    QTest::newRow("found nowhere") << 0 << false << u"7a"_s << u"41"_s << none
                                   << u"Nichts ersetzt: \"7a\" kommt in keiner dieser Zeilen vor."_s;
    // An odd number of HEX digits in the replacement does not read, so nothing changes.
    QTest::newRow("replacement that does not read")
        << 0 << false << u"41"_s << u"4"_s << none << u"ungerade Anzahl Hexziffern in \"4\""_s;
}

void TestToolCommands::replace() {
    QFETCH(int, rangeTo);
    QFETCH(bool, text);
    QFETCH(QString, search);
    QFETCH(QString, replacement);
    QFETCH(QList<QByteArray>, expected);
    QFETCH(QString, status);
    const QList<QByteArray> before{"AAA", "xAAy", "AA"};
    TToolFixture f;
    QVERIFY(f.Open({MakeCue(100, before.at(0)), MakeCue(200, before.at(1)), MakeCue(300, before.at(2))}));
    if (rangeTo > 0)
        f.Grid().SelectLines(1, rangeTo);
    f.Trigger(ActionOf(*f.form, "ReplaceAction"));
    TFindForm* find = f.tools->FindForm();
    QVERIFY(TakesKeys(find));
    QCOMPARE(find->windowTitle(), u"Ersetzen"_s);
    QVERIFY(find->ReplaceEdit()->isVisible());
    // The window offers "selected lines" only when the range covers more than one line.
    QCOMPARE(find->SelectedLines(), rangeTo > 1);
    QCOMPARE(QApplication::focusWidget(), find->FindEdit());
    // The Alt+T mnemonic checks the text button after a short delay, hence the QTRY below.
    if (text)
        QTest::keyClick(find, Qt::Key_T, Qt::AltModifier);
    QTRY_COMPARE(find->TextButton()->isChecked(), text);
    find->FindEdit()->setFocus();
    f.Keys(search);
    find->ReplaceEdit()->setFocus();
    f.Keys(replacement + u"<Enter>"_s);
    QVERIFY2(find->StatusLabel()->text().contains(status), qPrintable(find->StatusLabel()->text()));
    QCOMPARE(AllBytes(f.List()), expected);
    // Undo only when something changed. A replace that changed nothing must leave no step, which
    // the last check covers.
    if (expected != before) {
        f.Undo();
        QCOMPARE(AllBytes(f.List()), before);
    }
    QVERIFY(!f.form->Document()->CanUndo());
}

void TestToolCommands::replaceRefusedChangesNothing() {
    TToolFixture f;
    const QByteArray long1(200, 'b');
    QVERIFY(f.Open({MakeCue(100, "a"), MakeCue(200, long1 + "aa")}));
    f.Trigger(ActionOf(*f.form, "ReplaceAction"));
    TFindForm* find = f.tools->FindForm();
    find->TextButton()->click();
    find->FindEdit()->setText(u"a"_s);
    find->ReplaceEdit()->setText(QString(30, u'c'));
    find->ReplaceButton()->click();
    QCOMPARE(f.prompts.shown,
             QStringList{u"Fehler|Zeile 2: Nach dem Ersetzen hätte sie 260 Bytes; eine Zeile hält "
                         u"höchstens 249.\nEs wurde nichts geändert."_s});
    QCOMPARE(find->StatusLabel()->text(), u"Nichts ersetzt."_s);
    QCOMPARE(AllBytes(f.List()), (QList<QByteArray>{"a", long1 + "aa"}));
    QVERIFY(!f.form->Document()->CanUndo());
}

// CRC-16/MODBUS of "123456789" is 0x4B37, sent low byte first.
void TestToolCommands::checksumPreviewAndApply() {
    TToolFixture f;
    QVERIFY(f.Open({MakeCue(100, "123456789"), MakeCue(200, "AB"), MakeCue(300, "C")}, 2));
    f.Grid().SelectLines(1, 2); // the current line is line 1
    QString preview;
    f.prompts.look = [&preview](QDialog& dialog) {
        auto& checksumDialog = static_cast<TChecksumDialog&>(dialog);
        checksumDialog.KindBox()->setCurrentIndex(3);
        preview = checksumDialog.PreviewLabel()->text();
    };
    f.prompts.scripts = {u"<Enter>"_s};
    f.Trigger(ActionOf(*f.form, "ChecksumAction"));
    // The record is cut to its first two sections, since the preview in the third spans lines.
    QCOMPARE(f.prompts.shown.value(0).section(u'|', 0, 1), u"Prüfsumme anhängen|Für Zeilen 1 bis 2"_s);
    QCOMPARE(preview, u"Zeile 1: Prüfsumme 37 4B\n31 32 33 34 35 36 37 38 39 37 4B"_s);
    QCOMPARE(AllBytes(f.List()), (QList<QByteArray>{"123456789\x37\x4b", "AB\xb1\xd1", "C"}));
    f.Undo();
    QCOMPARE(AllBytes(f.List()), (QList<QByteArray>{"123456789", "AB", "C"}));

    // Sum from byte 2 of the current line alone; a line shorter than that is refused.
    f.Grid().ClearRange();
    f.Grid().SetRow(3);
    f.prompts.look = [&preview](QDialog& dialog) {
        auto& checksumDialog = static_cast<TChecksumDialog&>(dialog);
        checksumDialog.KindBox()->setCurrentIndex(0);
        checksumDialog.FromBox()->setValue(3);
        preview = checksumDialog.PreviewLabel()->text();
    };
    f.prompts.shown.clear();
    // Enter tries the refused sum, Escape closes the dialog asked again. That gives three records:
    // dialog, error, dialog.
    f.prompts.scripts = {u"<Enter>"_s, u"<Esc>"_s};
    f.Trigger(ActionOf(*f.form, "ChecksumAction"));
    QCOMPARE(preview, u"Zeile 3 hat 1 Bytes; eine Prüfsumme ab Byte 3 gibt es nicht."_s);
    QCOMPARE(f.prompts.shown.value(1).section(u'\n', 1), u"Es wurde nichts geändert."_s);
    QCOMPARE(f.prompts.shown.size(), 3);
    QCOMPARE(AllBytes(f.List()), (QList<QByteArray>{"123456789", "AB", "C"}));
}

// However whole lines were selected, the preview shows the first of them, and the current cell stays
// visible inside the range as a frame in the selection's text colour.
void TestToolCommands::checksumPreviewsFirstSelectedLine_data() {
    QTest::addColumn<int>("startRow");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("currentRow");
    QTest::addColumn<QString>("lines");
    QTest::newRow("Shift+Down") << 2 << u"<Shift+Down>"_s << 3 << u"Für Zeilen 2 bis 3"_s;
    QTest::newRow("Shift+Up") << 3 << u"<Shift+Up>"_s << 2 << u"Für Zeilen 2 bis 3"_s;
    QTest::newRow("Shift+Up twice") << 4 << u"<Shift+Up><Shift+Up>"_s << 2 << u"Für Zeilen 2 bis 4"_s;
    QTest::newRow("Shift+End, to the spare row") << 2 << u"<Shift+End>"_s << 5 << u"Für Zeilen 2 bis 4"_s;
}

void TestToolCommands::checksumPreviewsFirstSelectedLine() {
    QFETCH(int, startRow);
    QFETCH(QString, keys);
    QFETCH(int, currentRow);
    QFETCH(QString, lines);
    TToolFixture f;
    QVERIFY(f.Open({MakeCue(100, "1"), MakeCue(200, "AB"), MakeCue(300, "C"), MakeCue(400, "D")}, 2));
    f.Grid().SetRow(startRow);
    // The outer '<' and '>' are stripped and the rest split at "><". Each name is pressed with
    // Shift held.
    for (const QString& key : keys.mid(1, keys.size() - 2).split(u"><"_s))
        QTest::keyClick(&f.Grid(),
                        key == u"Shift+Down"_s ? Qt::Key_Down
                        : key == u"Shift+Up"_s ? Qt::Key_Up
                                               : Qt::Key_End,
                        Qt::ShiftModifier);
    QVERIFY(f.Grid().HasRange());
    QCOMPARE(f.Grid().Row(), currentRow);

    const QColor text = f.Grid().palette().color(QPalette::Active, QPalette::HighlightedText);
    const QColor band = f.Grid().palette().color(QPalette::Active, QPalette::Highlight);
    const int col = f.Grid().Col();
    const int middle = f.Grid().columnWidth(col) / 2;
    // The spare row is not painted as part of the range, so the pixel check runs only when the
    // current row is a line.
    if (currentRow < f.Grid().RowCount() - 1) {
        // The top edge of the current cell shows the frame in the selection's text colour. Another
        // line in the range shows the plain highlight band there.
        QVERIFY(Near(CellPixel(f.Grid(), col, currentRow, QPoint(middle, 0)), text));
        const int other = currentRow == 2 ? 3 : 2;
        QVERIFY(Near(CellPixel(f.Grid(), col, other, QPoint(middle, 0)), band));
    }

    QString preview;
    f.prompts.look = [&preview](QDialog& dialog) {
        preview = static_cast<TChecksumDialog&>(dialog).PreviewLabel()->text();
    };
    f.prompts.scripts = {u"<Esc>"_s};
    f.Trigger(ActionOf(*f.form, "ChecksumAction"));
    QCOMPARE(f.prompts.shown.value(0).section(u'|', 0, 1), u"Prüfsumme anhängen|"_s + lines);
    QVERIFY2(preview.startsWith(u"Zeile 2: Prüfsumme "_s) && preview.contains(u"\n41 42 "_s),
             qPrintable(preview));
}

// 9600 baud, 11 bits a byte: nine bytes take 10,31 ms. A shift that brings two lines within 10 ms
// marks the first at once, in the grid and in the open timing window, and its undo clears it.
void TestToolCommands::marksAndTimingWindowFollow() {
    TToolFixture f;
    QVERIFY(f.Open({MakeCue(100, "123456789"), MakeCue(200, "a"), MakeCue(300, "b")}, 2));
    SetSettingsAsRead(*f.form, 99);
    ActionOf(*f.form, "TimingAction")->trigger();
    TTimingForm* timing = f.form->findChild<TTimingForm*>();
    QVERIFY(timing != nullptr);
    QCOMPARE(f.form->Marks()->Count(), 0);
    f.form->activateWindow();
    f.Grid().setFocus();
    f.Grid().SetRow(2);
    // Down changes the scope from "ab aktueller" to alle, so 100, 200 and 300 each lose 99.
    f.prompts.scripts = {u"-0,99\t<Down><Enter>"_s.replace(u'\t', u"<Tab>"_s)};
    f.Trigger(ActionOf(*f.form, "ShiftAction"));
    QCOMPARE(CueTimes(f.List()), (QList<int>{1, 101, 201}));
    f.prompts.scripts = {u"<Tab>00:00:00.02<Enter>"_s};
    f.Trigger(ActionOf(*f.form, "StretchAction")); // 1..201 onto 1..2: every line within 10 ms
    QCOMPARE(CueTimes(f.List()), (QList<int>{1, 2, 2}));
    // The last line has no next one to collide with.
    QCOMPARE(f.form->Marks()->CollidingIndices(), (std::vector<int>{0, 1}));
    QTRY_COMPARE(timing->ListModel()->rowCount(), 2);
    // One Undo takes back the stretch alone; at 1, 101 and 201 nothing collides.
    f.Undo();
    QCOMPARE(f.form->Marks()->Count(), 0);
    QTRY_COMPARE(timing->ListModel()->rowCount(), 0);
}

// A cell being edited is stored first and is its own step.
void TestToolCommands::openEditIsEndedFirst() {
    TToolFixture f;
    QVERIFY(f.Open(Times({100, 200})));
    // The edit is left open while the shift is triggered.
    f.Keys(u"<F2><BS><BS>50"_s); // 00:00:01.00 -> 00:00:01.50
    QVERIFY(f.Grid().EditorMode());
    f.prompts.scripts = {u"1<Tab><Down><Enter>"_s};
    f.Trigger(ActionOf(*f.form, "ShiftAction"));
    QVERIFY(!f.Grid().EditorMode());
    // The edit to 150 is stored first, then every line moves by 1 s = 100: 150→250, 200→300.
    QCOMPARE(CueTimes(f.List()), (QList<int>{250, 300}));
    f.Undo();
    QCOMPARE(CueTimes(f.List()), (QList<int>{150, 200}));
    // The second Undo takes back the edit, its own step.
    f.Undo();
    QCOMPARE(CueTimes(f.List()), (QList<int>{100, 200}));
}

QTEST_MAIN(TestToolCommands)
#include "tst_toolcommands.moc"
