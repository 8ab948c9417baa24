// The window's commands through its controller: commands declared by features, and every question and
// message of the window answered through the prompts, without a modal box.
#include "formfixture.h"
#include "formparts.h"

#include "cuedocument.h"
#include "documentprompts.h"
#include "maincontroller.h"
#include "playbackform.h"
#include "startup.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Answers every prompt at once and records what was asked.
class TScriptedPrompts final : public TDocumentPrompts {
public:
    TAnswer answer = TAnswer::No;
    QStringList questions;
    QStringList errors;
    QStringList exceptions;

    TAnswer Confirm(const QString& question) override {
        questions.append(question);
        return answer;
    }
    void ShowError(const QString& text) override { errors.append(text); }
    void ShowException(const QString& text) override { exceptions.append(text); }
    QString ChooseOpenFile() override { return {}; }
    QString ChooseSaveFile() override { return {}; }
};

} // namespace

class TestController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void declaredCommandSitsInMenuAndShortcuts();
    void groupsKeysAndOwners();
    void declaredCommandFollowsItsCondition();
    void commandsGreyWithoutDocument();
    void fileButtonsRunTheirCommands();
    void questionsGoToThePromptsInUse_data();
    void questionsGoToThePromptsInUse();
    void playbackErrorGoesToThePrompts();
    void invalidStartFileGoesToThePrompts();
    void windowBoxesAreBackAfterReset();
};

void TestController::declaredCommandSitsInMenuAndShortcuts() {
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(100), MakeCue(200)}));
    TMainController& controller = *f.form->Controller();
    QObject owner;
    int runs = 0;
    QAction* action = controller.Declare({.name = u"ProbeAction"_s,
                                          .text = u"Probe"_s,
                                          .keys = {QKeySequence(Qt::CTRL | Qt::Key_J)},
                                          .group = TMenuGroup::Lines,
                                          .order = 3,
                                          .run = [&runs] { ++runs; }},
                                         owner);
    QCOMPARE(controller.Command(u"ProbeAction"_s), action);
    // Within its group by order: after the two line commands, before the group's separator.
    const QStringList layout = controller.MenuLayout();
    const qsizetype at = layout.indexOf(u"ProbeAction"_s);
    QCOMPARE(layout.mid(at - 2, 4),
             (QStringList{u"InsertLineAction"_s, u"DeleteLineAction"_s, u"ProbeAction"_s, QString()}));
    QCOMPARE(MenuNamesOf(*f.form), layout);
    QVERIFY(f.form->actions().contains(action));
    QVERIFY(action->isEnabled());
    // The shortcut works from the grid, where the focus is.
    QTest::keyClick(GridOf(*f.form), Qt::Key_J, Qt::ControlModifier);
    QCOMPARE(runs, 1);
    QVERIFY(controller.Command(u"NoSuchAction"_s) == nullptr);
}

// A group of its own gets separators around it; a command outside the menu and one with the grid's
// keys sit where they belong.
void TestController::groupsKeysAndOwners() {
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(100), MakeCue(200)}));
    TMainController& controller = *f.form->Controller();
    const QStringList before = controller.MenuLayout();
    auto owner = std::make_unique<QObject>();
    int runs = 0;
    QAction* first = controller.Declare(
        {.name = u"FirstAction"_s, .text = u"Erste"_s, .group = TMenuGroup::History, .order = -1}, *owner);
    QAction* hidden = controller.Declare({.name = u"HiddenAction"_s, .text = u"Versteckt"_s}, *owner);
    QAction* gridKey = controller.Declare({.name = u"GridKeyAction"_s,
                                           .text = u"Taste"_s,
                                           .keys = {QKeySequence(Qt::Key_F12)},
                                           .group = TMenuGroup::Checksum,
                                           .order = 1,
                                           .run = [&runs] { ++runs; },
                                           .gridKeys = true},
                                          *owner);
    QStringList expected = before;
    expected.prepend(u"FirstAction"_s);
    expected.append(u"GridKeyAction"_s);
    QCOMPARE(controller.MenuLayout(), expected);
    QCOMPARE(MenuNamesOf(*f.form), expected);
    QVERIFY(!GridMenuOf(*f.form)->actions().contains(hidden));
    QVERIFY(f.form->actions().contains(first));
    // The grid's own key: shown in the menu, but no window-wide shortcut.
    QVERIFY(!f.form->actions().contains(gridKey));
    QCOMPARE(gridKey->shortcut(), QKeySequence(Qt::Key_F12));
    QTest::keyClick(GridOf(*f.form), Qt::Key_F12);
    QCOMPARE(runs, 0);
    // Once the feature that owns them is gone, its commands are greyed and run nothing.
    QVERIFY(gridKey->isEnabled());
    owner.reset();
    controller.UpdateActions();
    QVERIFY(!gridKey->isEnabled());
    gridKey->setEnabled(true);
    gridKey->trigger();
    QCOMPARE(runs, 0);
}

void TestController::declaredCommandFollowsItsCondition() {
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(100), MakeCue(200), MakeCue(300)}));
    TMainController& controller = *f.form->Controller();
    // Enabled on a line of the list only, as a command on the current line would be.
    QAction* action = controller.Declare(
        {.name = u"LineAction"_s,
         .text = u"Zeile"_s,
         .enabledWhen = [&controller] { return controller.CurrentLine() < controller.Document()->Count(); }},
        controller);
    GridOf(*f.form)->SetRow(2);
    QVERIFY(action->isEnabled());
    GridOf(*f.form)->SetRow(4); // the spare row
    QVERIFY(!action->isEnabled());
    // A change of the list is followed as well: a line appended makes the row a line of the list.
    f.form->Document()->InsertCues(3, {MakeCue(400)});
    GridOf(*f.form)->SetRow(4);
    QVERIFY(action->isEnabled());
}

void TestController::commandsGreyWithoutDocument() {
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(100)}));
    QAction* action =
        f.form->Controller()->Declare({.name = u"ProbeAction"_s, .text = u"Probe"_s}, *f.form->Controller());
    f.form->FormDestroy();
    QVERIFY(!action->isEnabled());
    QVERIFY(!ActionOf(*f.form, "PlayAction")->isEnabled());
    QVERIFY(!ActionOf(*f.form, "UndoAction")->isEnabled());
    // Nothing runs on a document that is gone.
    f.form->Controller()->BtnInsClick();
    f.form->Controller()->PasteClick();
    ActionOf(*f.form, "NewAction")->trigger();
    QVERIFY(f.form->Document() == nullptr);
}

// The tool bar's file buttons run the file commands, which are actions outside the menu.
void TestController::fileButtonsRunTheirCommands() {
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(100)}));
    f.form->Document()->SetModified(true);
    TScriptedPrompts prompts;
    f.form->SetPrompts(&prompts);
    prompts.answer = TDocumentPrompts::TAnswer::Cancel;
    const char* const names[] = {"NewAction", "OpenAction", "SaveAction", "SaveAsAction"};
    const char* const buttons[] = {"BtnNew", "BtnOpen", "BtnSave", "BtnSaveAs"};
    for (const char* name : names) {
        QVERIFY(ActionOf(*f.form, name) != nullptr);
        QVERIFY(ActionOf(*f.form, name)->isEnabled());
        QVERIFY(!MenuNamesOf(*f.form).contains(QLatin1String(name)));
    }
    QSignalSpy triggered(ActionOf(*f.form, "NewAction"), &QAction::triggered);
    ButtonOf(*f.form, buttons[0])->click();
    QCOMPARE(triggered.size(), 1);
    // New asked about the unsaved change and was cancelled: the list stays.
    QCOMPARE(prompts.questions.size(), 1);
    QCOMPARE(f.form->Document()->Count(), 1);
    f.form->SetPrompts(nullptr);
}

void TestController::questionsGoToThePromptsInUse_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("cuesAfter");
    QTest::addColumn<bool>("modifiedAfter");
    QTest::newRow("not saved: a new document") << int(TDocumentPrompts::TAnswer::No) << 0 << false;
    QTest::newRow("cancelled: the list stays") << int(TDocumentPrompts::TAnswer::Cancel) << 2 << true;
}

void TestController::questionsGoToThePromptsInUse() {
    QFETCH(int, answer);
    QFETCH(int, cuesAfter);
    QFETCH(bool, modifiedAfter);
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(100), MakeCue(200)}));
    TScriptedPrompts prompts;
    prompts.answer = static_cast<TDocumentPrompts::TAnswer>(answer);
    f.form->SetPrompts(&prompts);
    f.form->SetModified(true);
    f.form->BtnNewClick();
    QCOMPARE(prompts.questions.size(), 1);
    QVERIFY(prompts.questions.first().contains(u"speichern"_s, Qt::CaseInsensitive));
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QCOMPARE(f.form->Document()->Count(), cuesAfter);
    QCOMPARE(f.form->Modified(), modifiedAfter);
    f.form->SetPrompts(nullptr);
    f.form->SetModified(false);
}

void TestController::playbackErrorGoesToThePrompts() {
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(100, "A")}));
    TScriptedPrompts prompts;
    f.form->SetPrompts(&prompts);
    ActionOf(*f.form, "PlayAction")->trigger();
    TPlaybackForm* window = f.form->findChild<TPlaybackForm*>();
    QVERIFY(window != nullptr);
    window->Port->setEditText(u"/dev/kadenzo-no-such-port"_s);
    QVERIFY(!window->Start());
    QCOMPARE(prompts.errors.size(), 1);
    QVERIFY(prompts.errors.first().contains(u"/dev/kadenzo-no-such-port"_s));
    QVERIFY(!window->Playing());
    f.form->SetPrompts(nullptr);
}

void TestController::invalidStartFileGoesToThePrompts() {
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(100)}));
    TScriptedPrompts prompts;
    f.form->SetPrompts(&prompts);
    OpenAtStart(*f.form, u"/kadenzo/no/such/show.v24"_s);
    QCOMPARE(prompts.errors, QStringList{u"Keine gültige Datei"_s});
    QCOMPARE(f.form->Document()->Count(), 1); // the list as it was
    f.form->SetPrompts(nullptr);
}

void TestController::windowBoxesAreBackAfterReset() {
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(100)}));
    TScriptedPrompts prompts;
    f.form->SetPrompts(&prompts);
    TDocumentPrompts* relay = &f.form->Prompts();
    relay->ShowError(u"eins"_s);
    f.form->SetPrompts(nullptr);
    QCOMPARE(&f.form->Prompts(), relay);
    // Now the window's own box shows: answer it by its OK button.
    QTimer::singleShot(0, [] {
        QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
        QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return);
    });
    relay->ShowError(u"zwei"_s);
    QCOMPARE(prompts.errors, QStringList{u"eins"_s});
}

QTEST_MAIN(TestController)
#include "tst_controller.moc"
