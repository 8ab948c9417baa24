// The windows beside the main window, the timing check (F7), playback (F5), recording (F6) and the
// show (F9), opened
// with their keys:
// they open beside the main window rather than over it, and Escape closes them.
#include "formfixture.h"
#include "maincontroller.h"
#include "playbackform.h"
#include "recordform.h"
#include "showform.h"
#include "timingform.h"

#include "ptypair.h"
#include "serialline.h"
#include "toolwindow.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>

namespace {

QList<TV24Cue> Cues() {
    // Two cues of the same time collide, so the timing check lists a row.
    return {MakeCue(10, "a"), MakeCue(10, "b"), MakeCue(30, "c")};
}

QWidget* Open(TMainForm& form, int key) {
    QTest::keyClick(&form, static_cast<Qt::Key>(key));
    if (key == Qt::Key_F5)
        return form.findChild<TPlaybackForm*>();
    if (key == Qt::Key_F6)
        return form.findChild<TRecordForm*>();
    if (key == Qt::Key_F9)
        return form.findChild<TShowForm*>();
    return form.findChild<TTimingForm*>();
}

// The widget inside the window that has the focus when a person presses a key there.
QWidget* Inner(QWidget* window, int key) {
    if (key == Qt::Key_F5)
        return static_cast<TPlaybackForm*>(window)->Port->lineEdit();
    if (key == Qt::Key_F6)
        return static_cast<TRecordForm*>(window)->Port->lineEdit();
    if (key == Qt::Key_F9)
        return static_cast<TShowForm*>(window)->Entries;
    return static_cast<TTimingForm*>(window)->Table();
}

} // namespace

class TestToolWindows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void escapeCloses_data();
    void escapeCloses();
    void opensBesideTheMainWindow_data();
    void opensBesideTheMainWindow();
    void offeredPorts_data();
    void offeredPorts();
    void playbackOffersNetworkOutputs();
};

void TestToolWindows::escapeCloses_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("inner");
    QTest::newRow("F5, the window") << int(Qt::Key_F5) << false;
    QTest::newRow("F5, the port field") << int(Qt::Key_F5) << true;
    QTest::newRow("F6, the window") << int(Qt::Key_F6) << false;
    QTest::newRow("F6, the port field") << int(Qt::Key_F6) << true;
    QTest::newRow("F7, the window") << int(Qt::Key_F7) << false;
    QTest::newRow("F7, the list") << int(Qt::Key_F7) << true;
    QTest::newRow("F9, the window") << int(Qt::Key_F9) << false;
    QTest::newRow("F9, the entries") << int(Qt::Key_F9) << true;
}

void TestToolWindows::escapeCloses() {
    QFETCH(int, key);
    QFETCH(bool, inner);
    TFormFixture f;
    QVERIFY(f.Show(Cues()));
    QWidget* window = Open(*f.form, key);
    QVERIFY(window != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTest::keyClick(inner ? Inner(window, key) : window, Qt::Key_Escape);
    QVERIFY(!window->isVisible());
    QVERIFY(f.form->isVisible());
    // It opens again with its key, pressed in the main window.
    f.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    QCOMPARE(Open(*f.form, key), window);
    QVERIFY(window->isVisible());
}

void TestToolWindows::opensBesideTheMainWindow_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("roomOnTheRight");
    QTest::newRow("F5, room on the right") << int(Qt::Key_F5) << true;
    QTest::newRow("F5, main window at the right edge") << int(Qt::Key_F5) << false;
    QTest::newRow("F6, room on the right") << int(Qt::Key_F6) << true;
    QTest::newRow("F6, main window at the right edge") << int(Qt::Key_F6) << false;
    QTest::newRow("F7, room on the right") << int(Qt::Key_F7) << true;
    QTest::newRow("F7, main window at the right edge") << int(Qt::Key_F7) << false;
    QTest::newRow("F9, room on the right") << int(Qt::Key_F9) << true;
    QTest::newRow("F9, main window at the right edge") << int(Qt::Key_F9) << false;
}

void TestToolWindows::opensBesideTheMainWindow() {
    QFETCH(int, key);
    QFETCH(bool, roomOnTheRight);
    TFormFixture f;
    QVERIFY(f.Show(Cues()));
    // Narrow enough that either side of the screen has room for the other window.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    f.form->resize(std::max(f.form->minimumWidth(), 240), f.form->height());
    const int width = f.form->frameGeometry().width();
    f.form->move(roomOnTheRight ? available.left() + 20 : available.right() + 1 - 20 - width,
                 available.top() + 40);
    QTRY_COMPARE(f.form->frameGeometry().top(), available.top() + 40);
    const QRect main = f.form->frameGeometry();
    QWidget* window = Open(*f.form, key);
    QVERIFY(window != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QRect beside = window->frameGeometry();
    QVERIFY2(!beside.intersects(main), qPrintable(u"main %1,%2 %3x%4, window %5,%6 %7x%8"_s.arg(main.x())
                                                      .arg(main.y())
                                                      .arg(main.width())
                                                      .arg(main.height())
                                                      .arg(beside.x())
                                                      .arg(beside.y())
                                                      .arg(beside.width())
                                                      .arg(beside.height())));
    if (roomOnTheRight)
        QVERIFY(beside.left() > main.right());
    else
        QVERIFY(beside.right() < main.left());
    QCOMPARE(beside.top(), main.top());
    QVERIFY(available.contains(beside));
}

void TestToolWindows::offeredPorts_data() {
    // Links in a by-id folder, each a name and a target (relative, as udev makes them; "gone" names a
    // device that is not there); the system's ports; the ports offered, named relative to the folder
    // ("@") where they are links.
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QStringList>("system");
    QTest::addColumn<QStringList>("offered");
    QTest::newRow("no folder") << QStringList() << QStringList{u"/dev/ttyS0"_s}
                               << QStringList{u"/dev/ttyS0"_s};
    QTest::newRow("stable names first, sorted, then every other port")
        << QStringList{u"usb-b-if00=pty"_s, u"usb-a-if00=pty"_s}
        << QStringList{u"/dev/ttyS0"_s, u"/dev/ttyUSB0"_s}
        << QStringList{u"@usb-a-if00"_s, u"@usb-b-if00"_s, u"/dev/ttyS0"_s, u"/dev/ttyUSB0"_s};
    // "pty" in the system's list stands for the pseudo-terminal's own path.
    QTest::newRow("a device with a stable name is offered once")
        << QStringList{u"usb-a-if00=pty"_s} << QStringList{u"pty"_s, u"/dev/ttyS0"_s}
        << QStringList{u"@usb-a-if00"_s, u"/dev/ttyS0"_s};
    QTest::newRow("a link left by a device that is gone")
        << QStringList{u"usb-gone=gone"_s, u"usb-here=pty"_s} << QStringList{u"/dev/ttyS0"_s}
        << QStringList{u"@usb-here"_s, u"/dev/ttyS0"_s};
    QTest::newRow("nothing at all") << QStringList() << QStringList() << QStringList();
}

void TestToolWindows::offeredPorts() {
    QFETCH(QStringList, links);
    QFETCH(QStringList, system);
    QFETCH(QStringList, offered);
    // A pseudo-terminal stands in for an adapter: a device that exists.
    PtyPair pty;
    QVERIFY(pty.IsValid());
    QTemporaryDir dir;
    const QString folder = links.isEmpty() ? dir.filePath(u"missing"_s) : dir.path();
    for (const QString& link : links) {
        const QStringList parts = link.split(u'=');
        const QString target = parts.at(1) == u"pty"_s ? pty.SlavePath() : dir.filePath(u"../gone-device"_s);
        QVERIFY(QFile::link(target, dir.filePath(parts.at(0))));
    }
    for (QString& port : system) {
        if (port == u"pty"_s)
            port = pty.SlavePath();
    }
    QStringList expected;
    for (const QString& port : offered)
        expected += port.startsWith(u'@') ? dir.filePath(port.mid(1)) : port;
    QCOMPARE(toolwindow::OfferedPorts(system, folder), expected);
}

// The playback window offers the beginnings of the network outputs after the serial ports, and a
// network output once played to; the recording window, which reads a serial line, does not.
void TestToolWindows::playbackOffersNetworkOutputs() {
    TFormFixture f;
    QVERIFY(f.Show(Cues()));
    auto* playback = qobject_cast<TPlaybackForm*>(Open(*f.form, Qt::Key_F5));
    auto* record = qobject_cast<TRecordForm*>(Open(*f.form, Qt::Key_F6));
    QVERIFY(playback != nullptr && record != nullptr);
    const auto items = [](const QComboBox* field) {
        QStringList texts;
        for (int i = 0; i < field->count(); ++i)
            texts += field->itemText(i);
        return texts;
    };
    const QStringList serial = toolwindow::OfferedPorts(playback::SerialLine::AvailablePorts());
    QCOMPARE(items(playback->Port), serial + (QStringList{u"tcp:"_s, u"udp:"_s}));
    QCOMPARE(items(record->Port), serial);
    toolwindow::RememberNetworkOutput(u"udp:127.0.0.1:9"_s);
    toolwindow::RememberNetworkOutput(u"tcp:127.0.0.1:7"_s);
    toolwindow::RememberNetworkOutput(u"/dev/ttyS0"_s); // not a network output: not remembered
    playback->Port->setEditText(u"tcp:host:1"_s);
    playback->RefreshPorts();
    QCOMPARE(items(playback->Port),
             serial + (QStringList{u"tcp:127.0.0.1:7"_s, u"udp:127.0.0.1:9"_s, u"tcp:"_s, u"udp:"_s}));
    QCOMPARE(playback->Port->currentText(), u"tcp:host:1"_s); // what was typed stays
}

QTEST_MAIN(TestToolWindows)
#include "tst_toolwindows.moc"
