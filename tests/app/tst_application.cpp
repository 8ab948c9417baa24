/*
 * Tests how TApplication turns an exception that escapes an event handler into a message:
 * ExceptionText's closing dot, the critical box shown whether the throw comes from a click or from
 * a timer, the route through TDocumentPrompts when prompts are set, and that Qt's own button texts
 * come out in German. The box tests start a polling timer through AnswerNextBox before anything
 * throws, so the modal box is read and closed from inside its own loop. The prompts test swaps in
 * TRecordingPrompts, so no modal loop starts. main makes the TApplication first, since every test
 * checks behaviour of that object.
 */
#include "application.h"
#include "applicationtitle.h"
#include "documentprompts.h"
#include "v24obj.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <stdexcept>

namespace {

// What the exception box showed, recorded by the helper that answered it.
struct TBoxSeen {
    bool Seen = false;
    QString Caption;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QStringList Buttons;
};

// Waits for the next modal message box, records it and presses its first button.
void AnswerNextBox(TBoxSeen& seen) {
    // The timer is parented to qApp and deletes itself, so it outlives this function and keeps
    // polling while the box's modal loop runs; it stops at the first tick that finds a QMessageBox
    // as the active modal widget.
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        timer->stop();
        timer->deleteLater();
        // seen is written through a reference, so it must live until the box has been answered;
        // exceptionBox keeps it on its stack until QTRY_VERIFY has seen it.
        seen.Seen = true;
        seen.Caption = box->windowTitle();
        seen.Text = box->text();
        seen.Icon = box->icon();
        for (QAbstractButton* button : box->buttons())
            seen.Buttons.append(button->text());
        // Pressing the first button closes the box and ends its modal loop; value(0) gives null if
        // the box had no buttons.
        QTest::mouseClick(box->buttons().value(0), Qt::LeftButton);
    });
    timer->start();
}

// Records the exception box's text in place of showing it.
class TRecordingPrompts final : public TDocumentPrompts {
public:
    QStringList exceptions;
    // Confirm cancels every question and both file choosers return empty names, so nothing in a
    // test can wait on a person.
    TAnswer Confirm(const QString& /*question*/) override { return TAnswer::Cancel; }
    void ShowError(const QString& /*text*/) override {}
    void ShowException(const QString& text) override { exceptions.append(text); }
    QString ChooseOpenFile() override { return {}; }
    QString ChooseSaveFile() override { return {}; }
};

// Kind 0 throws the program's index error with 5, and any other kind a std::runtime_error. The
// index text ends in ")", so no dot is added to it, while the runtime error's text ends in a
// letter and gets one.
[[noreturn]] void Throw(int kind) {
    if (kind == 0)
        throw TListIndexError(5);
    throw std::runtime_error("nach /nur/lesen/kadenzo.ini kann nicht geschrieben werden");
}

} // namespace

class TestApplication : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void exceptionText_data();
    void exceptionText();
    void exceptionBox_data();
    void exceptionBox();
    void exceptionThroughPrompts();
    void germanQtTexts();
};

void TestApplication::exceptionText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    // A dot is added after a letter, digit, umlaut or slash, but not after a dot, closing bracket,
    // exclamation mark or hyphen; an empty message stays empty.
    QTest::newRow("ends in a letter") << u"Fehler"_qs << u"Fehler."_qs;
    QTest::newRow("ends in a digit") << u"Wert 5"_qs << u"Wert 5."_qs;
    QTest::newRow("ends in a dot") << u"Fehler."_qs << u"Fehler."_qs;
    QTest::newRow("ends in a bracket") << u"Maximum (5)"_qs << u"Maximum (5)"_qs;
    QTest::newRow("ends in an exclamation mark") << u"Halt!"_qs << u"Halt!"_qs;
    QTest::newRow("ends in a hyphen") << u"a-"_qs << u"a-"_qs;
    QTest::newRow("ends in a slash, just above the dot") << u"/tmp/"_qs << u"/tmp/."_qs;
    QTest::newRow("ends in an umlaut") << u"Größe ü"_qs << u"Größe ü."_qs;
    QTest::newRow("empty") << QString() << QString();
}

void TestApplication::exceptionText() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(TApplication::ExceptionText(message), shown);
}

void TestApplication::exceptionBox_data() {
    QTest::addColumn<bool>("fromClick"); // else from a timer
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");

    QTest::newRow("index error from a click")
        << true << 0 << u"Der Index der Liste überschreitet das Maximum (5)"_qs;
    QTest::newRow("write error from a timer")
        << false << 1 << u"nach /nur/lesen/kadenzo.ini kann nicht geschrieben werden."_qs;
    QTest::newRow("write error from a click")
        << true << 1 << u"nach /nur/lesen/kadenzo.ini kann nicht geschrieben werden."_qs;
}

void TestApplication::exceptionBox() {
    QFETCH(bool, fromClick);
    QFETCH(int, kind);
    QFETCH(QString, text);

    QWidget window;
    auto* failing = new QPushButton(u"fails"_qs, &window);
    auto* working = new QPushButton(u"works"_qs, &window);
    working->move(0, 40);
    bool reachedEnd = false;
    int worked = 0;
    QObject::connect(failing, &QPushButton::clicked, &window, [&] {
        Throw(kind);
        reachedEnd = true;
    });
    QObject::connect(working, &QPushButton::clicked, &window, [&] { ++worked; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    TBoxSeen seen;
    AnswerNextBox(seen);
    // The answering timer is armed first because the box opens modally inside the click or timer
    // callback, and mouseClick does not return until that box is closed.
    if (fromClick) {
        QTest::mouseClick(failing, Qt::LeftButton);
    } else {
        // Here the throw happens on the event loop that QTRY_VERIFY spins, so the box appears
        // while the test waits there.
        QTimer::singleShot(0, &window, [&] {
            Throw(kind);
            reachedEnd = true;
        });
    }
    QTRY_VERIFY(seen.Seen);
    QCOMPARE(seen.Caption, ApplicationTitle());
    QCOMPARE(seen.Text, text);
    QCOMPARE(seen.Icon, QMessageBox::Critical);
    QCOMPARE(seen.Buttons, QStringList{u"OK"_qs});
    // The modal box must be gone before the next click, or the click on working would not get
    // through.
    QTRY_VERIFY(!QApplication::activeModalWidget());

    // The handler was abandoned at the throw, and the program goes on with the next event.
    QVERIFY(!reachedEnd);
    // A counted click shows that events are still delivered after the exception.
    QTest::mouseClick(working, Qt::LeftButton);
    QCOMPARE(worked, 1);
}

void TestApplication::germanQtTexts() {
    // The default locale must be German, and Qt's own Cancel text must contain the German word;
    // the failure message shows the text actually found.
    QCOMPARE(QLocale().language(), QLocale::German);
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    QVERIFY2(buttons.button(QDialogButtonBox::Cancel)->text().contains(u"Abbrechen"_qs),
             qPrintable(buttons.button(QDialogButtonBox::Cancel)->text()));
}

void TestApplication::exceptionThroughPrompts() {
    // While the main window runs, its prompts show the box; a test answers them without a modal loop.
    TRecordingPrompts prompts;
    // UsePrompts sends the exception to the recorder; it is reset to null before prompts goes out
    // of scope at the end of the test.
    TApplication::UsePrompts(&prompts);
    QWidget window;
    auto* failing = new QPushButton(u"fails"_qs, &window);
    QObject::connect(failing, &QPushButton::clicked, &window, [] { Throw(1); });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(failing, Qt::LeftButton);
    TApplication::UsePrompts(nullptr);
    QCOMPARE(prompts.exceptions,
             QStringList{u"nach /nur/lesen/kadenzo.ini kann nicht geschrieben werden."_qs});
    // No box was opened, because the recorder only stores the text.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
