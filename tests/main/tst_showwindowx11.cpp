// The show window on an X server with openbox (run through tests/common/run-x11.sh), with the keys
// alone as xdotool types them: F9 opens it with the keyboard's focus, a list is added through the
// file dialog, its output typed into the table, the show started and stopped with the buttons' keys,
// and Escape gives the keyboard back to the main window.
#include "cuegrid.h"
#include "documentcues.h"
#include "formparts.h"
#include "mainform.h"
#include "ptypair.h"
#include "showentriesmodel.h"
#include "showform.h"
#include "testinipath.h"
#include "v24file.h"

#include <QLabel>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

bool Xdotool(const QStringList& args) {
    return QProcess::execute(u"xdotool"_s, args) == 0;
}

bool Keys(const QStringList& keys) {
    return Xdotool(QStringList{u"key"_s, u"--delay"_s, u"60"_s} + keys);
}

bool Type(const QString& text) {
    return Xdotool({u"type"_s, u"--delay"_s, u"20"_s, text});
}

TV24Cue Cue(std::int32_t time, const QByteArray& bytes) {
    TV24Cue cue;
    cue.Time = time;
    cue.Length = std::uint8_t(bytes.size());
    for (int i = 0; i < bytes.size(); ++i)
        cue.SetByte(std::uint8_t(i), std::uint8_t(bytes.at(i)));
    return cue;
}

} // namespace

class TestShowWindowX11 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void keyboardAlone();
};

void TestShowWindowX11::initTestCase() {
    if (QGuiApplication::platformName() != u"xcb"_s)
        QSKIP("needs an X server with a window manager; run through tests/common/run-x11.sh");
}

void TestShowWindowX11::keyboardAlone() {
    PtyPair pty;
    QVERIFY(pty.IsValid());
    QTemporaryDir dir;
    TV24List list;
    // A cue now and one every half second: it plays until Stopp.
    for (int i = 0; i < 20; ++i)
        list.Add(Cue(50 * i, QByteArray(1, char('a' + i))));
    const QString file = dir.filePath(u"licht.v24"_s);
    QVERIFY(v24::WriteFile(file, list));

    TMainForm form(TestIniPath());
    AddCues(form, {Cue(10, "x")});
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    QVERIFY(Keys({u"F9"_s}));
    TShowForm* window = nullptr;
    QVERIFY(QTest::qWaitFor([&] {
        window = form.findChild<TShowForm*>();
        return window != nullptr && window->isActiveWindow();
    }));
    // Datei hinzufügen: the dialog, the name typed, Enter. The dialog runs its own event loop from
    // the first event processed after Alt+D, so its keys come from a process of their own.
    QVERIFY(QProcess::startDetached(
        u"sh"_s, {u"-c"_s, u"sleep 1.5; xdotool type --delay 20 '%1'; xdotool key Return"_s.arg(file)}));
    QVERIFY(Keys({u"alt+d"_s}));
    QTRY_COMPARE_WITH_TIMEOUT(window->Model().rowCount(), 1, 10000);
    QTRY_VERIFY(window->isActiveWindow());
    // To the table, its output cell edited in place.
    QVERIFY(Keys({u"alt+i"_s}));
    QTRY_COMPARE(QApplication::focusWidget(), window->Entries);
    QCOMPARE(window->Entries->currentIndex().column(), int(TShowEntriesModel::ColOutput));
    QVERIFY(Keys({u"F2"_s, u"ctrl+a"_s}));
    QVERIFY(Type(pty.SlavePath()));
    QVERIFY(Keys({u"Return"_s}));
    QTRY_COMPARE(window->Model().Show().entries.at(0).output, pty.SlavePath());

    QVERIFY(Keys({u"alt+r"_s}));
    QTRY_VERIFY(window->Playing());
    QCOMPARE(pty.Read(2, 3000), QByteArray("ab"));
    QVERIFY(Keys({u"alt+t"_s}));
    QTRY_VERIFY(!window->Playing());
    QCOMPARE(window->StateLabel->text(), u"Angehalten."_s);

    // Escape closes it; the main window has the keyboard again.
    QVERIFY(Keys({u"Escape"_s}));
    QTRY_VERIFY(!window->isVisible());
    QTRY_VERIFY(form.isActiveWindow());
    QVERIFY(Keys({u"F9"_s}));
    QTRY_VERIFY(window->isVisible() && window->isActiveWindow());
    QCOMPARE(window->Model().rowCount(), 1); // the entries stay with the window
    window->close();
    form.Document()->SetModified(false);
}

QTEST_MAIN(TestShowWindowX11)
#include "tst_showwindowx11.moc"
