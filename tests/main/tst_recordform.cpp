// The recording window through the real window and F6, against a pseudo-terminal on whose master the
// test sends: the capture into a new document and into the list with its undo, the line parameters
// reaching the device, every way a recording ends with the question about its capture, and the
// messages for a port that cannot be opened or fails while recording.

#include "cuedocument.h"
#include "documentprompts.h"
#include "formfixture.h"
#include "ptypair.h"
#include "recordform.h"
#include "serialline.h"
#include "v24settings.h"
#include "wiretiming.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

// Answers each question with the next answer given (Abbrechen when none is left) and records every
// question and error.
class TAnswers final : public TDocumentPrompts {
public:
    QList<TAnswer> answers;
    QStringList questions;
    QStringList errors;
    QString openFile;

    TAnswer Confirm(const QString& question) override {
        questions.append(question);
        // Answers are consumed front first, and a question beyond them is cancelled. A test
        // therefore sets the answers just before the action that asks, since leftovers would
        // answer later questions.
        return answers.isEmpty() ? TAnswer::Cancel : answers.takeFirst();
    }
    void ShowError(const QString& text) override { errors.append(text); }
    // Returned by ChooseOpenFile, so the Open button and the drop ending open this file without a
    // dialog.
    QString ChooseOpenFile() override { return openFile; }
    QString ChooseSaveFile() override { return {}; }
};

// "Ja Nein Abbrechen" as answers.
QList<TDocumentPrompts::TAnswer> Answers(const QString& words) {
    QList<TDocumentPrompts::TAnswer> answers;
    // Any word other than Ja or Nein maps to Cancel, so "Ja Abbrechen" yields Yes, then Cancel.
    for (const QString& word : words.split(u' ', Qt::SkipEmptyParts))
        answers.append(word == u"Ja"     ? TDocumentPrompts::TAnswer::Yes
                       : word == u"Nein" ? TDocumentPrompts::TAnswer::No
                                         : TDocumentPrompts::TAnswer::Cancel);
    return answers;
}

// The save question is compared whole, while the question about a capture is matched only by its
// start and one phrase.
const QString SaveQuestion = u"Änderungen speichern ?"_s;

// A window with its prompts answered by the test.
struct TRecordFixture : TFormFixture {
    TAnswers prompts;

    // Routes every question and error of the main window to prompts instead of a dialog.
    TRecordFixture() { form->SetPrompts(&prompts); }
    // The form lives in the base fixture and outlives this member, so the pointer to prompts is
    // detached before prompts is destroyed. This happens only while the fixture still has a
    // window.
    ~TRecordFixture() {
        if (form)
            form->SetPrompts(nullptr);
    }
    // The window holds the address of this fixture's prompts, so a copy would have prompts the
    // window never uses.
    TRecordFixture(const TRecordFixture&) = delete;
    TRecordFixture& operator=(const TRecordFixture&) = delete;

    // F6 in the grid, as the user opens it; the port typed in.
    [[nodiscard]] TRecordForm* OpenRecord(const QString& port) const {
        // F6 goes to the grid, as the user's key would. The window is then found as a child of the
        // main window, so nullptr means F6 opened nothing.
        QTest::keyClick(GridOf(*form), Qt::Key_F6);
        TRecordForm* window = form->findChild<TRecordForm*>();
        if (window != nullptr) {
            window->Port->setEditText(port);
            // SendTwoCues pauses 200 ms between its parts, far longer than this gap, so its bytes
            // split into two cues.
            window->Gap->setValue(30);
        }
        return window;
    }
};

void Send(const PtyPair& pty, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A short write advances done by n, so the next write starts after the bytes already
        // taken. A write that takes nothing sleeps a millisecond and retries, so the loop ends
        // only when every byte is out.
        const ssize_t n = ::write(pty.Master(), bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else
            QTest::qSleep(1);
    }
}

// Two cues, a pause well beyond the gap between them: "AB", then "CD" and a carriage return.
bool SendTwoCues(const PtyPair& pty, const TRecordForm& window) {
    Send(pty, "AB");
    QTest::qWait(200);
    Send(pty, "CD\r");
    // Waits up to five seconds until the window counts two cues, so the caller can stop knowing
    // both are captured. It returns false on timeout.
    return QTest::qWaitFor([&window] { return window.Snapshot().cues == 2; }, 5000);
}

// True when the program has let go of the device: it opens exclusively, so a second open fails while
// the port is still held.
bool PortFree(const QString& path) {
    QString error;
    // Open returns an owning pointer that dies at the end of this expression, so a successful
    // probe releases the port again at once.
    return playback::SerialLine::Open(path, wiretiming::Decode(TV24List::DefaultSettings), error) != nullptr;
}

// Renders each cue as time, colon, bytes, so a cue at 100 holding "x" gives "100:x". Whole lists
// can then be compared before and after undo.
QStringList CueTexts(const TV24List& list) {
    QStringList texts;
    for (const TV24Cue& cue : list)
        texts.append(QString::number(cue.Time) + u':' + QString::fromLatin1(CueBytes(cue)));
    return texts;
}

using Ending = std::function<void(TRecordFixture&, TRecordForm&)>;

} // namespace

class TestRecordForm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void commandInMenuAndOnF6();
    void recordIntoNewDocument_data();
    void recordIntoNewDocument();
    void insertAfterCurrentLine_data();
    void insertAfterCurrentLine();
    void insertPastTheLatestTimeIsRefused();
    void framingFieldsReachTheRecorder();
    void secondStartWithSevenBitsAndParity();
    void endingAsksAboutTheCapture_data();
    void endingAsksAboutTheCapture();
    void endingWithNothingCapturedAsksNothing();
    void portThatCannotBeOpened_data();
    void portThatCannotBeOpened();
    void deviceGoneKeepsTheCapture();
    void discardAsksFirst();
};

// Checks the command's text, F6 and the grid menu, then the window's initial buttons and options.
void TestRecordForm::commandInMenuAndOnF6() {
    TRecordFixture f;
    QVERIFY(f.Show({MakeCue(100)}));
    QAction* action = ActionOf(*f.form, "RecordAction");
    QVERIFY(action != nullptr);
    QCOMPARE(action->text(), u"Aufnehmen"_s);
    QCOMPARE(action->shortcut(), QKeySequence(Qt::Key_F6));
    QVERIFY(GridMenuOf(*f.form)->actions().contains(action));
    // An empty port is enough to open the window; the port is checked only on Start.
    TRecordForm* window = f.OpenRecord(QString());
    QVERIFY(window != nullptr);
    QVERIFY(window->isVisible() && !window->isModal());
    QCOMPARE(window->windowTitle(), u"Aufnehmen"_s);
    // The ampersand marks the mnemonic, so it is removed before comparing.
    QCOMPARE(window->ZeroAtStart->text().remove(u'&'), u"Zeit ab Start"_s);
    QCOMPARE(window->ZeroAtFirstByte->text().remove(u'&'), u"Zeit ab erstem Byte"_s);
    QVERIFY(window->ZeroAtStart->isChecked() && window->ToNewDocument->isChecked());
    QVERIFY(window->StartButton->isEnabled() && !window->StopButton->isEnabled());
    QVERIFY(!window->TakeButton->isEnabled() && !window->DiscardButton->isEnabled());
    // Nothing recorded: Escape closes it without a question.
    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(!window->isVisible());
    QVERIFY(f.prompts.questions.isEmpty());
}

void TestRecordForm::recordIntoNewDocument_data() {
    // The rows cover both time origins, and a modified document whose save question is answered
    // Nein or cancelled.
    QTest::addColumn<bool>("changed");    // the document has unsaved changes
    QTest::addColumn<QString>("answers"); // to the question about them
    QTest::addColumn<bool>("zeroAtFirstByte");
    QTest::newRow("unchanged document, time from the start") << false << QString() << false;
    QTest::newRow("unchanged document, time from the first byte") << false << QString() << true;
    QTest::newRow("changes not saved") << true << u"Nein"_s << true;
    // With Abbrechen the capture stays pending, and Take is then pressed with Nein ready.
    QTest::newRow("question cancelled: the capture waits") << true << u"Abbrechen"_s << true;
}

void TestRecordForm::recordIntoNewDocument() {
    QFETCH(bool, changed);
    QFETCH(QString, answers);
    QFETCH(bool, zeroAtFirstByte);
    PtyPair pty;
    QVERIFY(pty.IsValid());
    TRecordFixture f;
    QVERIFY(f.Show({MakeCue(100, "x")}));
    // 19200 baud, 8 data bits, no parity, 1 stop bit: the window starts from these.
    SetSettingsAsRead(*f.form, v24settings::MakeSettings(4, 0, 0, 1));
    // Changing the first cue's time makes the document modified, so replacing it with the capture
    // asks to save.
    if (changed)
        f.form->Document()->StoreTime(0, 150);
    TRecordForm* window = f.OpenRecord(pty.SlavePath());
    QVERIFY(window != nullptr);
    QCOMPARE(window->Baud->currentText(), u"19200"_s);
    QCOMPARE(window->DataBits->currentText(), u"8"_s);
    QCOMPARE(window->Parity->currentText(), u"keine"_s);
    QCOMPARE(window->StopBits->currentText(), u"1"_s);
    // Stop bits are changed from the value read, so CSTOPB on the device and the settings of the
    // new document show that the window's choice is used.
    window->StopBits->setCurrentIndex(window->StopBits->findText(u"2"_s));
    (zeroAtFirstByte ? window->ZeroAtFirstByte : window->ZeroAtStart)->setChecked(true);

    QTest::mouseClick(window->StartButton, Qt::LeftButton);
    // The collected errors are the failure message, so a failed Start shows its reason.
    QVERIFY2(window->Recording(), qPrintable(f.prompts.errors.join(u'\n')));
    QVERIFY(!window->StartButton->isEnabled() && window->StopButton->isEnabled());
    QVERIFY(!window->Port->isEnabled() && !window->Baud->isEnabled());
    // The window holds the device while it records, so a second open fails.
    QVERIFY(!PortFree(pty.SlavePath()));
    // The device was set up with the window's parameters.
    const termios t = pty.SlaveAttributes();
    QCOMPARE(cfgetospeed(&t), speed_t(B19200));
    QVERIFY((t.c_cflag & CSTOPB) != 0);

    // Measuring from the start, the first byte comes 300 ms late, so its cue time lies clearly
    // above zero (checked below). Measuring from the first byte, no wait is needed.
    QTest::qWait(zeroAtFirstByte ? 0 : 300);
    QVERIFY(SendTwoCues(pty, *window));
    QTRY_COMPARE(window->LastCues->topLevelItemCount(), 2);
    const QTreeWidgetItem* second = window->LastCues->topLevelItem(1);
    // Column 1 shows the bytes in hex, and column 2 shows them as text with the carriage return as
    // a dot.
    QCOMPARE(window->LastCues->topLevelItem(0)->text(1), u"41 42"_s);
    QCOMPARE(window->LastCues->topLevelItem(0)->text(2), u"AB"_s);
    QCOMPARE(second->text(1), u"43 44 0D"_s);
    QCOMPARE(second->text(2), u"CD."_s);
    QTRY_COMPARE(window->CueCount->text(), u"2"_s);
    // Five bytes, two in the first cue and three in the second.
    QCOMPARE(window->ByteCount->text(), u"5"_s);
    QVERIFY(window->RunningTime->text() != u"00:00:00.00"_s);
    QCOMPARE(f.List().Count(), 1); // nothing reaches the document before Stopp

    // The answers are set just before Stop, which is where the question about the modified
    // document comes.
    f.prompts.answers = Answers(answers);
    QTest::mouseClick(window->StopButton, Qt::LeftButton);
    QVERIFY(!window->Recording());
    QVERIFY(PortFree(pty.SlavePath()));
    // Only a modified document asks; an unmodified one is replaced without a question.
    QCOMPARE(f.prompts.questions, changed ? QStringList{SaveQuestion} : QStringList());

    if (answers == u"Abbrechen") {
        // The old document stays as it was; the capture waits in the window.
        QCOMPARE(f.List().GetCue(0).Time, 150);
        QVERIFY(f.form->Modified());
        QCOMPARE(window->PendingCues(), 2);
        QVERIFY(!window->StartButton->isEnabled());
        QVERIFY(window->TakeButton->isEnabled() && window->DiscardButton->isEnabled());
        QVERIFY2(window->StateLabel->text().contains(u"2 Cues (5 Bytes) warten"_s),
                 qPrintable(window->StateLabel->text()));
        // Nein is ready in case Take asks the save question again.
        f.prompts.answers = Answers(u"Nein"_s);
        QTest::mouseClick(window->TakeButton, Qt::LeftButton);
    }
    // Both paths meet here with the capture taken and nothing left waiting.
    QCOMPARE(window->PendingCues(), 0);
    QVERIFY(window->StartButton->isEnabled() && !window->TakeButton->isEnabled());
    QCOMPARE(window->StateLabel->text(), u"2 Cues (5 Bytes) in ein neues Dokument übernommen."_s);
    // A new, unsaved document with the line parameters recorded with.
    const TV24List& list = f.List();
    QCOMPARE(list.Count(), 2);
    // This differs from the settings read only in the third argument, matching the stop bits set
    // to 2 in the window.
    QCOMPARE(int(list.Settings), int(v24settings::MakeSettings(4, 0, 1, 1)));
    QVERIFY(f.form->Modified());
    QVERIFY(f.form->FileName().isEmpty());
    QCOMPARE(CueBytes(list.GetCue(0)), QByteArray("AB"));
    QCOMPARE(CueBytes(list.GetCue(1)), QByteArray("CD\r"));
    // Time from the first byte puts the first cue at 0. Time from the start includes the 300 ms
    // wait before it.
    if (zeroAtFirstByte)
        QCOMPARE(list.GetCue(0).Time, 0);
    else
        QVERIFY2(list.GetCue(0).Time >= 25, qPrintable(QString::number(list.GetCue(0).Time)));
    // The 200 ms pause between the two writes must appear as a gap within these bounds, allowing
    // for scheduling slack.
    const int apart = list.GetCue(1).Time - list.GetCue(0).Time;
    QVERIFY2(apart >= 15 && apart <= 150, qPrintable(QString::number(apart)));
    // The grid counts rows from 1, as the insert rows below show, so the cursor ends on the first
    // captured line.
    QCOMPARE(f.Grid().Row(), 1);
}

void TestRecordForm::insertAfterCurrentLine_data() {
    QTest::addColumn<QList<int>>("times"); // of the list before
    QTest::addColumn<int>("row");          // the grid's current row
    QTest::addColumn<int>("index");        // where the capture goes
    QTest::addColumn<int>("base");         // the time it starts at
    // Grid rows count from 1. Row 2 is the second line, so the capture goes to index 2 and starts
    // at that line's time, 200. Row 4 is the spare row after three lines, so the capture goes to
    // the end with base 300. An empty list starts at index 0 and time 0.
    QTest::newRow("after a line in the middle") << QList<int>{100, 200, 300} << 2 << 2 << 200;
    QTest::newRow("after the first line") << QList<int>{100, 200, 300} << 1 << 1 << 100;
    QTest::newRow("in the spare row: after the last line") << QList<int>{100, 200, 300} << 4 << 3 << 300;
    QTest::newRow("into an empty list") << QList<int>{} << 1 << 0 << 0;
}

void TestRecordForm::insertAfterCurrentLine() {
    QFETCH(QList<int>, times);
    QFETCH(int, row);
    QFETCH(int, index);
    QFETCH(int, base);
    PtyPair pty;
    TRecordFixture f;
    QList<TV24Cue> cues;
    for (const int time : times)
        cues.append(MakeCue(time, "o"));
    QVERIFY(f.Show(cues, 1, row));
    const QStringList before = CueTexts(f.List());
    TRecordForm* window = f.OpenRecord(pty.SlavePath());
    // With time from the first byte, the first captured cue lands exactly on the base time.
    window->ZeroAtFirstByte->setChecked(true);
    window->AfterCurrentLine->setChecked(true);
    // Start and Stop are called directly; Start returns whether recording began.
    QVERIFY(window->Start());
    QVERIFY(SendTwoCues(pty, *window));
    window->Stop();

    // No question: the document keeps its file and gains the lines as one step.
    QVERIFY(f.prompts.questions.isEmpty());
    QCOMPARE(window->PendingCues(), 0);
    const TV24List& list = f.List();
    QCOMPARE(list.Count(), times.size() + 2);
    QCOMPARE(list.GetCue(index).Time, base);
    QCOMPARE(CueBytes(list.GetCue(index)), QByteArray("AB"));
    QCOMPARE(CueBytes(list.GetCue(index + 1)), QByteArray("CD\r"));
    QVERIFY(list.GetCue(index + 1).Time > base);
    // The list keeps its own settings; an insert does not take the line parameters of the
    // recording.
    QCOMPARE(int(list.Settings), int(TV24List::DefaultSettings));
    QVERIFY(f.form->Modified());
    // The inserted lines are the grid's range, as pasted lines are.
    QVERIFY(f.Grid().HasRange());
    // Grid rows are list indices plus one, so the two inserted lines are rows index+1 and index+2.
    QCOMPARE(f.Grid().RangeFirst(), index + 1);
    QCOMPARE(f.Grid().RangeLast(), index + 2);
    const QStringList after = CueTexts(list);

    // One undo removes both lines and makes the document unmodified again, and redo restores them.
    // Once undone again, nothing is left to undo, so the insert was a single step.
    ActionOf(*f.form, "UndoAction")->trigger();
    QCOMPARE(CueTexts(f.List()), before);
    QVERIFY(!f.form->Modified());
    ActionOf(*f.form, "RedoAction")->trigger();
    QCOMPARE(CueTexts(f.List()), after);
    ActionOf(*f.form, "UndoAction")->trigger();
    QCOMPARE(CueTexts(f.List()), before);
    QVERIFY(!f.form->Document()->CanUndo());
}

// A capture shifted past 46:36:12.15 would be cut to 24 bits in the file; it is refused and waits.
void TestRecordForm::insertPastTheLatestTimeIsRefused() {
    PtyPair pty;
    TRecordFixture f;
    // The error below shows this time as 46:36:12.10. The second cue, coming later, would land
    // past 46:36:12.15.
    QVERIFY(f.Show({MakeCue(16777210, "z")}, 1, 1));
    TRecordForm* window = f.OpenRecord(pty.SlavePath());
    window->AfterCurrentLine->setChecked(true);
    window->ZeroAtFirstByte->setChecked(true);
    QVERIFY(window->Start());
    QVERIFY(SendTwoCues(pty, *window));
    window->Stop();
    // A single error and no question, leaving the list and its modified flag untouched.
    QCOMPARE(f.prompts.errors.size(), 1);
    QVERIFY2(f.prompts.errors.first().startsWith(u"Die Aufnahme passt nicht ab 46:36:12.10 in die Liste"_s),
             qPrintable(f.prompts.errors.first()));
    QVERIFY(f.prompts.errors.first().contains(u"46:36:12.15"_s));
    QCOMPARE(f.List().Count(), 1);
    QVERIFY(!f.form->Modified());
    QCOMPARE(window->PendingCues(), 2);
    // Into a new document it fits.
    window->ToNewDocument->setChecked(true);
    QVERIFY(window->Take());
    QCOMPARE(f.List().Count(), 2);
    QCOMPARE(f.List().GetCue(0).Time, 0);
}

void TestRecordForm::framingFieldsReachTheRecorder() {
    PtyPair pty;
    TRecordFixture f;
    QVERIFY(f.Show({}));
    TRecordForm* window = f.OpenRecord(pty.SlavePath());
    // The end byte is written as two hex digits.
    window->EndByte->setText(u"0d"_s);
    window->Gap->setValue(1000);
    // The empty list is replaced by a new document, the default target.
    QVERIFY(window->Start());
    // One write, cut after each end byte; the pause after it is far shorter than the gap.
    Send(pty, "A\rBC\rD");
    // The trailing D is not yet closed by an end byte, so two cues are counted. Stop closes it as
    // a third, and three reach the list.
    QTRY_COMPARE(window->Snapshot().cues, 2);
    window->Stop();
    QCOMPARE(f.List().Count(), 3);
    QCOMPARE(CueBytes(f.List().GetCue(0)), QByteArray("A\r"));
    QCOMPARE(CueBytes(f.List().GetCue(1)), QByteArray("BC\r"));
    QCOMPARE(CueBytes(f.List().GetCue(2)), QByteArray("D"));
}

// Seven data bits with parity, Start, Stop, Start again on the same device: the second Start finds what
// the first left in the device's settings and still sets the line up.
void TestRecordForm::secondStartWithSevenBitsAndParity() {
    PtyPair pty;
    QVERIFY(pty.IsValid());
    TRecordFixture f;
    QVERIFY(f.Show({}));
    TRecordForm* window = f.OpenRecord(pty.SlavePath());
    QVERIFY(window != nullptr);
    // The options are chosen by their shown text, as in the combo boxes.
    window->DataBits->setCurrentIndex(window->DataBits->findText(u"7"_s));
    window->Parity->setCurrentIndex(window->Parity->findText(u"gerade"_s));
    window->StopBits->setCurrentIndex(window->StopBits->findText(u"1"_s));
    for (int run = 1; run <= 2; ++run) {
        QTest::mouseClick(window->StartButton, Qt::LeftButton);
        QVERIFY2(window->Recording(), qPrintable(u"Start %1: "_s.arg(run) + f.prompts.errors.join(u'\n')));
        QVERIFY(f.prompts.errors.isEmpty());
        QTest::mouseClick(window->StopButton, Qt::LeftButton);
        QVERIFY(!window->Recording());
        // Each Stop releases the device, so the next Start can open it again.
        QVERIFY(PortFree(pty.SlavePath()));
    }
    // Nothing was sent, so neither stop asks about a capture.
    QVERIFY(f.prompts.questions.isEmpty());
}

void TestRecordForm::endingAsksAboutTheCapture_data() {
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<QString>("answers");
    QTest::addColumn<QStringList>("asked"); // "capture" for the question about it, else the text
    QTest::addColumn<QString>("document");  // afterwards: "capture", "original", "empty", "opened"
    QTest::addColumn<bool>("windowOpen");
    QTest::addColumn<bool>("mainOpen");
    // Cues still pending after the ending, which is 2 when the capture was kept back.
    QTest::addColumn<int>("waiting"); // cues left in the window

    // Each ending is something that stops the recording and must first settle the pending capture.
    const Ending closeWindow = [](TRecordFixture&, TRecordForm& w) { w.close(); };
    const Ending escape = [](TRecordFixture&, TRecordForm& w) { QTest::keyClick(&w, Qt::Key_Escape); };
    const Ending newDocument = [](TRecordFixture& f, TRecordForm&) {
        QTest::mouseClick(ButtonOf(*f.form, "BtnNew"), Qt::LeftButton);
    };
    const Ending open = [](TRecordFixture& f, TRecordForm&) {
        QTest::mouseClick(ButtonOf(*f.form, "BtnOpen"), Qt::LeftButton);
    };
    const Ending drop = [](TRecordFixture& f, TRecordForm&) {
        // The drop calls the controller directly with the same file the Open button would get.
        f.form->Controller()->OpenDroppedFile(f.prompts.openFile);
    };
    const Ending closeProgram = [](TRecordFixture& f, TRecordForm&) { f.form->close(); };
    const QStringList capture{u"capture"_s};
    // After Ja the capture is the modified document, so New, Open and closing the program then ask
    // to save it.
    const QStringList captureThenSave{u"capture"_s, SaveQuestion};

    // Ja turns the capture into the document. Nein drops it, and both let the window close.
    // Abbrechen keeps the window open with the two cues waiting.
    QTest::newRow("window closed, Ja")
        << closeWindow << u"Ja"_s << capture << u"capture"_s << false << true << 0;
    QTest::newRow("window closed, Nein")
        << closeWindow << u"Nein"_s << capture << u"original"_s << false << true << 0;
    QTest::newRow("window closed, Abbrechen")
        << closeWindow << u"Abbrechen"_s << capture << u"original"_s << true << true << 2;
    QTest::newRow("Escape, Abbrechen")
        << escape << u"Abbrechen"_s << capture << u"original"_s << true << true << 2;
    // New goes on after the capture became the document, and asks about saving it.
    QTest::newRow("New, Ja, then not saved")
        << newDocument << u"Ja Nein"_s << captureThenSave << u"empty"_s << true << true << 0;
    QTest::newRow("New, Nein") << newDocument << u"Nein"_s << capture << u"empty"_s << true << true << 0;
    QTest::newRow("New, Abbrechen") << newDocument << u"Abbrechen"_s << capture << u"original"_s << true
                                    << true << 2;
    QTest::newRow("Open, Ja, then the save question cancelled")
        << open << u"Ja Abbrechen"_s << captureThenSave << u"capture"_s << true << true << 0;
    QTest::newRow("Open, Nein") << open << u"Nein"_s << capture << u"opened"_s << true << true << 0;
    QTest::newRow("file dropped, Abbrechen")
        << drop << u"Abbrechen"_s << capture << u"original"_s << true << true << 2;
    QTest::newRow("file dropped, Nein") << drop << u"Nein"_s << capture << u"opened"_s << true << true << 0;
    QTest::newRow("program closed, Ja, then the save question cancelled")
        << closeProgram << u"Ja Abbrechen"_s << captureThenSave << u"capture"_s << true << true << 0;
    // Nein lets the program close, so both windows disappear with the original list.
    QTest::newRow("program closed, Nein")
        << closeProgram << u"Nein"_s << capture << u"original"_s << false << false << 0;
    QTest::newRow("program closed, Abbrechen")
        << closeProgram << u"Abbrechen"_s << capture << u"original"_s << true << true << 2;
}

void TestRecordForm::endingAsksAboutTheCapture() {
    QFETCH(Ending, ending);
    QFETCH(QString, answers);
    QFETCH(QStringList, asked);
    QFETCH(QString, document);
    QFETCH(bool, windowOpen);
    QFETCH(bool, mainOpen);
    QFETCH(int, waiting);

    // A saved file with one cue at 5 holding "o", which the Open and drop endings load. Only the
    // file outlives the inner block.
    QTemporaryDir dir;
    const QString file = dir.filePath(u"other.v24"_s);
    {
        TCueDocument other;
        other.InsertCues(0, {MakeCue(5, "o")});
        QVERIFY(other.Save(file));
    }
    PtyPair pty;
    TRecordFixture f;
    f.prompts.openFile = file;
    QVERIFY(f.Show({MakeCue(100, "x")}));
    TRecordForm* window = f.OpenRecord(pty.SlavePath());
    window->ZeroAtFirstByte->setChecked(true);
    QVERIFY(window->Start());
    QVERIFY(SendTwoCues(pty, *window));

    f.prompts.answers = Answers(answers);
    // Answers are set first, since the ending itself asks.
    ending(f, *window);
    // The recording ended first, whatever the answer.
    QVERIFY(!window->Recording());
    QVERIFY(PortFree(pty.SlavePath()));
    // Every question is checked in order, the capture question by its start and phrase, others by
    // their whole text.
    QCOMPARE(f.prompts.questions.size(), asked.size());
    for (qsizetype i = 0; i < asked.size(); ++i) {
        const QString& question = f.prompts.questions.at(i);
        if (asked.at(i) == u"capture")
            QVERIFY2(question.startsWith(u"Die Aufnahme an "_s + pty.SlavePath() +
                                         u" ist beendet: 2 Cues (5 Bytes)."_s) &&
                         question.contains(u"Soll sie in ein neues Dokument übernommen werden?"_s),
                     qPrintable(question));
        else
            QCOMPARE(question, asked.at(i));
    }
    QCOMPARE(window->PendingCues(), waiting);
    // Take is enabled exactly when cues wait.
    QCOMPARE(window->TakeButton->isEnabled(), waiting > 0);
    QCOMPARE(window->isVisible(), windowOpen);
    QCOMPARE(f.form->isVisible(), mainOpen);
    const QStringList texts = CueTexts(f.List());
    if (document == u"capture") {
        QCOMPARE(f.List().Count(), 2);
        QCOMPARE(CueBytes(f.List().GetCue(1)), QByteArray("CD\r"));
        QVERIFY(f.form->Modified());
    } else if (document == u"original") {
        QCOMPARE(texts, QStringList{u"100:x"_s});
    } else if (document == u"empty") {
        QCOMPARE(texts, QStringList());
    } else {
        QCOMPARE(texts, QStringList{u"5:o"_s});
    }
}

// Closing the program while recording nothing ends the recording and asks no question.
void TestRecordForm::endingWithNothingCapturedAsksNothing() {
    PtyPair pty;
    TRecordFixture f;
    QVERIFY(f.Show({MakeCue(100, "x")}));
    TRecordForm* window = f.OpenRecord(pty.SlavePath());
    QVERIFY(window->Start());
    // Nothing pending, so close is not held up and returns true.
    QVERIFY(f.form->close());
    QVERIFY(!window->Recording());
    QVERIFY(PortFree(pty.SlavePath()));
    QVERIFY(f.prompts.questions.isEmpty());
}

void TestRecordForm::portThatCannotBeOpened_data() {
    // The busy row first opens the pty itself. The error must then name its path and contain
    // "belegt".
    QTest::addColumn<QString>("port"); // "busy": the pty, held open by another
    QTest::addColumn<QString>("endByte");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << u"/dev/kadenzo-no-such-port"_s << QString()
                             << u"Die Schnittstelle /dev/kadenzo-no-such-port gibt es nicht"_s;
    QTest::newRow("busy") << u"busy"_s << QString() << u"PTY"_s;
    QTest::newRow("none given") << QString() << QString() << u"Es ist keine Schnittstelle angegeben."_s;
    // With a missing port and a bad end byte, the single error is about the end byte.
    QTest::newRow("end byte of one digit")
        << u"/dev/kadenzo-no-such-port"_s << u"D"_s
        << u"Das Endbyte \"D\" ist kein Byte aus zwei Hexziffern (etwa 0D)."_s;
}

void TestRecordForm::portThatCannotBeOpened() {
    QFETCH(QString, port);
    QFETCH(QString, endByte);
    QFETCH(QString, message);
    PtyPair pty;
    // The holder keeps the device open until the end of the test, so the window's Start finds it
    // taken.
    std::unique_ptr<playback::SerialLine> holder;
    if (port == u"busy") {
        port = pty.SlavePath();
        QString error;
        holder = playback::SerialLine::Open(port, wiretiming::Decode(TV24List::DefaultSettings), error);
        QVERIFY2(holder != nullptr, qPrintable(error));
        message = port;
    }
    TRecordFixture f;
    QVERIFY(f.Show({MakeCue(100, "x")}));
    TRecordForm* window = f.OpenRecord(port);
    window->EndByte->setText(endByte);
    // Start fails and the window stays as before, ready for another Start.
    QVERIFY(!window->Start());
    QCOMPARE(f.prompts.errors.size(), 1);
    QVERIFY2(f.prompts.errors.first().contains(message), qPrintable(f.prompts.errors.first()));
    if (holder)
        QVERIFY2(f.prompts.errors.first().contains(u"belegt"_s), qPrintable(f.prompts.errors.first()));
    QVERIFY(!window->Recording());
    QVERIFY(window->StartButton->isEnabled());
    QCOMPARE(window->StateLabel->text(), u"Nicht gestartet."_s);
}

void TestRecordForm::deviceGoneKeepsTheCapture() {
    // The pair lives on the heap so it can be destroyed in the middle of the test.
    auto pty = std::make_unique<PtyPair>();
    const QString path = pty->SlavePath();
    TRecordFixture f;
    QVERIFY(f.Show({MakeCue(100, "x")}));
    TRecordForm* window = f.OpenRecord(path);
    QVERIFY(window->Start());
    Send(*pty, "AB");
    QTRY_COMPARE(window->Snapshot().cues, 1);
    // The device side goes away, as a USB adapter pulled out.
    pty.reset();
    // Up to five seconds for the window to notice the lost device and stop.
    QTRY_VERIFY_WITH_TIMEOUT(!window->Recording(), 5000);
    QCOMPARE(f.prompts.errors.size(), 1);
    QVERIFY2(f.prompts.errors.first().contains(path), qPrintable(f.prompts.errors.first()));
    // The single error names the port and keeps the one cue captured so far.
    QVERIFY2(f.prompts.errors.first().contains(u"Der bis dahin aufgenommene Cue bleibt erhalten"_s),
             qPrintable(f.prompts.errors.first()));
    // Nothing changed the document unasked; the capture waits.
    QCOMPARE(CueTexts(f.List()), QStringList{u"100:x"_s});
    QCOMPARE(window->PendingCues(), 1);
    QVERIFY(window->StateLabel->text().startsWith(u"Abgebrochen."_s));
    QVERIFY(window->TakeButton->isEnabled() && !window->StartButton->isEnabled());
    // Take puts the one waiting cue into a new document holding only "AB".
    QTest::mouseClick(window->TakeButton, Qt::LeftButton);
    QCOMPARE(f.List().Count(), 1);
    QCOMPARE(CueBytes(f.List().GetCue(0)), QByteArray("AB"));
}

// Discard asks first: Nein keeps the capture, Ja drops it, and the document is never touched.
void TestRecordForm::discardAsksFirst() {
    auto pty = std::make_unique<PtyPair>();
    TRecordFixture f;
    QVERIFY(f.Show({MakeCue(100, "x")}));
    TRecordForm* window = f.OpenRecord(pty->SlavePath());
    QVERIFY(window->Start());
    Send(*pty, "AB");
    QTRY_COMPARE(window->Snapshot().cues, 1);
    // Losing the device ends the recording with one cue waiting, so there is something to discard.
    pty.reset();
    QTRY_VERIFY(!window->Recording());
    f.prompts.answers = Answers(u"Nein"_s);
    QTest::mouseClick(window->DiscardButton, Qt::LeftButton);
    QCOMPARE(window->PendingCues(), 1);
    f.prompts.answers = Answers(u"Ja"_s);
    QTest::mouseClick(window->DiscardButton, Qt::LeftButton);
    QCOMPARE(window->PendingCues(), 0);
    QCOMPARE(f.prompts.questions.size(), 2);
    QVERIFY(f.prompts.questions.first().startsWith(u"Die Aufnahme an "_s));
    QCOMPARE(CueTexts(f.List()), QStringList{u"100:x"_s});
    QVERIFY(window->StartButton->isEnabled());
}

QTEST_MAIN(TestRecordForm)
#include "tst_recordform.moc"
