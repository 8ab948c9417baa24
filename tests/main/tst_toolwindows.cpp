// The windows beside the main window, the timing check (F7), playback (F5) and recording (F6), opened
// with their keys:
// they open beside the main window rather than over it, and Escape closes them.
#include "formfixture.h"
#include "maincontroller.h"
#include "playbackform.h"
#include "recordform.h"
#include "timingform.h"

#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QTableView>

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
    return form.findChild<TTimingForm*>();
}

// The widget inside the window that has the focus when a person presses a key there.
QWidget* Inner(QWidget* window, int key) {
    if (key == Qt::Key_F5)
        return static_cast<TPlaybackForm*>(window)->Port->lineEdit();
    if (key == Qt::Key_F6)
        return static_cast<TRecordForm*>(window)->Port->lineEdit();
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

QTEST_MAIN(TestToolWindows)
#include "tst_toolwindows.moc"
