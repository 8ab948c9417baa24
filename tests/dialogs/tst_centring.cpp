/*
 * Checks the rule that places a dialog in the middle of its main window. It first tests
 * dialogs::CentredTopLeft on plain rectangles and sizes. It then runs the settings dialog and the
 * Info dialog modally over a main window whose outer frame is put on a given rectangle. In each
 * case the offset is half the size difference, added to the owner's top left.
 */
#include "about.h"
#include "centring.h"
#include "modaldriver.h"
#include "options.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestCentring : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void centredTopLeft_data();
    void centredTopLeft();
    void runDialogs_data();
    void runDialogs();
};

void TestCentring::centredTopLeft_data() {
    QTest::addColumn<QRect>("owner");
    QTest::addColumn<QSize>("dialog");
    QTest::addColumn<QPoint>("expected");

    // 200 + (500 - 338) / 2 = 281 and 150 + (275 - 149) / 2 = 213.
    QTest::newRow("default main window") << QRect(200, 150, 500, 275) << QSize(338, 149) << QPoint(281, 213);
    // 163 / 2 and 127 / 2 give 81 and 63.
    QTest::newRow("odd differences round down") << QRect(0, 0, 501, 276) << QSize(338, 149) << QPoint(81, 63);
    // Positions far off screen are not clamped: the dialog keeps the same offset from its owner.
    QTest::newRow("off the left and top")
        << QRect(-400, -250, 500, 266) << QSize(299, 223) << QPoint(-400 + 100, -250 + 21);
    QTest::newRow("off the right and bottom")
        << QRect(3800, 2100, 700, 400) << QSize(338, 149) << QPoint(3800 + 181, 2100 + 125);
    // A main window smaller than the dialog: the negative half truncates toward zero (-19, not -20).
    QTest::newRow("owner narrower than dialog")
        << QRect(10, 10, 299, 110) << QSize(338, 149) << QPoint(10 - 19, 10 - 19);
    // Outer sizes go in, under the same rule: 100 + 162 / 2 = 181 and 100 + 124 / 2 = 162.
    QTest::newRow("with frames") << QRect(100, 100, 508, 302) << QSize(346, 178) << QPoint(181, 162);
}

void TestCentring::centredTopLeft() {
    QFETCH(QRect, owner);
    QFETCH(QSize, dialog);
    QFETCH(QPoint, expected);
    QCOMPARE(dialogs::CentredTopLeft(owner, dialog), expected);
}

void TestCentring::runDialogs_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<QRect>("mainWindow");
    QTest::addColumn<QPoint>("expected");

    // The offscreen platform gives every window a frame 2 pixels wide: the settings dialog is 342 x 153
    // outside, the Info dialog 303 x 227.
    QTest::newRow("settings, on screen") << u"options"_s << QRect(200, 150, 500, 275) << QPoint(279, 211);
    QTest::newRow("settings, off the top left")
        << u"options"_s << QRect(-450, -200, 500, 266) << QPoint(-450 + 79, -200 + 56);
    QTest::newRow("settings, narrow") << u"options"_s << QRect(50, 40, 299, 200) << QPoint(50 - 21, 40 + 23);
    // 200 + (500 - 303) / 2 = 298 and 150 + (275 - 227) / 2 = 174. In the next row the owner is
    // shorter than the dialog, so (200 - 227) / 2 = -13 puts the dialog above it.
    QTest::newRow("info, on screen") << u"about"_s << QRect(200, 150, 500, 275) << QPoint(298, 174);
    QTest::newRow("info, off the bottom right")
        << u"about"_s << QRect(5000, 3000, 480, 200) << QPoint(5000 + 88, 3000 - 13);
}

void TestCentring::runDialogs() {
    QFETCH(QString, which);
    QFETCH(QRect, mainWindow);
    QFETCH(QPoint, expected);

    // The rule is on outer sizes: place the main window's frame on the given rectangle.
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Measures the frame as the distance between client geometry and frame geometry on each side.
    const QMargins frame(window.geometry().left() - window.frameGeometry().left(),
                         window.geometry().top() - window.frameGeometry().top(),
                         window.frameGeometry().right() - window.geometry().right(),
                         window.frameGeometry().bottom() - window.geometry().bottom());
    // Every expected position assumes this 2-pixel frame on all four sides.
    QCOMPARE(frame, QMargins(2, 2, 2, 2));
    // Subtracting the margins shrinks the rectangle to the client area, so the frame lands exactly
    // on mainWindow.
    window.setGeometry(mainWindow - frame);
    QCOMPARE(window.frameGeometry(), mainWindow);

    QPoint placed;
    QSize outer;
    // Records where the dialog's frame was placed and how large it is, then closes it so that the
    // modal run returns.
    WhenModal([&](QDialog* dialog) {
        placed = dialog->frameGeometry().topLeft();
        outer = dialog->frameGeometry().size();
        dialog->close();
    });
    if (which == u"options"_s) {
        std::uint8_t settings = 99;
        // The dialog is closed rather than accepted, so the run reports false.
        QVERIFY(!RunOptionsDialog(&window, settings));
    } else {
        RunAboutDialog(&window, u"ORVANDE Kadenzo  V" KADENZO_VERSION ""_s);
    }
    QCOMPARE(outer, which == u"options"_s ? QSize(342, 153) : QSize(303, 227));
    QCOMPARE(placed, expected);
}

QTEST_MAIN(TestCentring)
#include "tst_centring.moc"
