// The window's commands through its controller: commands added by features, and every question and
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
#include <QTest>
#include <QTimer>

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
    void addedCommandSitsInMenuAndShortcuts();
    void addedCommandFollowsItsCondition();
    void commandsGreyWithoutDocument();
    void questionsGoToThePromptsInUse_data();
    void questionsGoToThePromptsInUse();
    void playbackErrorGoesToThePrompts();
    void invalidStartFileGoesToThePrompts();
    void windowBoxesAreBackAfterReset();
};

void TestController::addedCommandSitsInMenuAndShortcuts() {
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(100), MakeCue(200)}));
    TMainController& controller = *f.form->Controller();
    int runs = 0;
    QAction* action = controller.AddCommand(
        u"ProbeAction"_s, u"Probe"_s, {QKeySequence(Qt::CTRL | Qt::Key_J)}, [&runs] { ++runs; }, true);
    QCOMPARE(controller.Command(u"ProbeAction"_s), action);
    QCOMPARE(GridMenuOf(*f.form)->actions().last(), action);
    QVERIFY(GridMenuOf(*f.form)->actions().at(GridMenuOf(*f.form)->actions().size() - 2)->isSeparator());
    QVERIFY(f.form->actions().contains(action));
    QVERIFY(action->isEnabled());
    // The shortcut works from the grid, where the focus is.
    QTest::keyClick(GridOf(*f.form), Qt::Key_J, Qt::ControlModifier);
    QCOMPARE(runs, 1);
    QVERIFY(controller.Command(u"NoSuchAction"_s) == nullptr);
}

void TestController::addedCommandFollowsItsCondition() {
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(100), MakeCue(200), MakeCue(300)}));
    TMainController& controller = *f.form->Controller();
    // Enabled on a line of the list only, as a command on the current line would be.
    QAction* action = controller.AddCommand(
        u"LineAction"_s, u"Zeile"_s, {}, [] {}, false,
        [&controller] { return controller.CurrentLine() < controller.Document()->Count(); });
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
    QAction* action = f.form->Controller()->AddCommand(u"ProbeAction"_s, u"Probe"_s, {}, [] {});
    f.form->FormDestroy();
    QVERIFY(!action->isEnabled());
    QVERIFY(!ActionOf(*f.form, "PlayAction")->isEnabled());
    QVERIFY(!ActionOf(*f.form, "UndoAction")->isEnabled());
    // Nothing runs on a document that is gone.
    f.form->Controller()->InsertLine();
    f.form->Controller()->Paste();
    QVERIFY(f.form->Document() == nullptr);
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
    TPlaybackForm* window = f.form->PlaybackForm();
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
