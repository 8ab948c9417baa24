// The main window's start bounds, stored geometry and window-manager hints on a real X server with
// openbox (run through tests/common/run-x11.sh), where the frame comes from the window manager.
#include "cuegrid.h"
#include "formparts.h"
#include "mainform.h"
#include "testfiles.h"
#include "x11hints.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Height of one grid row in pixels as these checks use it. Grid client heights are compared as row
// counts times Pitch, and the window manager's resize increment must be 1 by Pitch.
constexpr int Pitch = 19;

// Runs xdotool and waits for it to finish. The result is true only on exit status 0, so a missing
// or failing xdotool becomes a failed QVERIFY at the caller.
bool Xdotool(const QStringList& args) {
    return QProcess::execute(u"xdotool"_s, args) == 0;
}

// Waits until the window manager has stopped moving the window.
void Settle(const QWidget& window) {
    // Polls the frame every 150 ms and returns after three equal readings in a row, or after 60
    // polls (about 9 seconds) without failing. A window that never settles therefore shows up in
    // the comparisons that follow, not here.
    QRect last = window.frameGeometry();
    for (int quiet = 0, round = 0; quiet < 3 && round < 60; ++round) {
        QTest::qWait(150);
        quiet = window.frameGeometry() == last ? quiet + 1 : 0;
        last = window.frameGeometry();
    }
}

} // namespace

// Each test builds its forms on a fresh temporary folder, so the ini file is absent unless the
// test writes one itself.
class TestMainWindowX11 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void firstStartAndRestart();
    void storedBounds_data();
    void storedBounds();
    void bottomEdgeDragSnapsToRows();
    void maximisedBoundsStored();

private:
    // Shows the window and waits for the window manager's frame and the start bounds.
    [[nodiscard]] bool ShowFramed(TMainForm& form);
    [[nodiscard]] QString IniPath() const { return FDir->filePath(u"kadenzo.ini"_s); }

    // Made anew by init and dropped by cleanup, so no stored bounds carry over from one test to
    // the next.
    std::unique_ptr<QTemporaryDir> FDir;
};

// Under any other platform plugin there is no window manager frame to measure, so the whole class
// is skipped.
void TestMainWindowX11::initTestCase() {
    if (QGuiApplication::platformName() != u"xcb"_s)
        QSKIP("needs an X server with a window manager; run through tests/common/run-x11.sh");
}

void TestMainWindowX11::init() {
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
}

void TestMainWindowX11::cleanup() {
    // Releases button 1 in case bottomEdgeDragSnapsToRows failed between mousedown and mouseup,
    // which would leave the button held on the X server for later tests. The result is ignored.
    Xdotool({u"mouseup"_s, u"1"_s});
    FDir.reset();
}

bool TestMainWindowX11::ShowFramed(TMainForm& form) {
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return false;
    // The frame arrives from the window manager some time after the window is mapped; the size
    // hints come once the bounds are in place.
    if (!QTest::qWaitFor([&form] { return form.frameGeometry().height() > form.geometry().height(); }))
        return false;
    // The frame wait uses qWaitFor's default timeout, while the hints get up to 10 seconds. Settle
    // then waits out any move the window manager makes after the hints arrive.
    if (!QTest::qWaitFor([&form] { return NormalHints(form).contains(u"resize increment"_s); }, 10000))
        return false;
    Settle(form);
    return true;
}

// With no ini file the form starts at 200,150, 500 wide, with 11 grid rows. Closing writes those
// bounds and the column widths, and a second form built from the same file must come back with
// exactly the same frame.
void TestMainWindowX11::firstStartAndRestart() {
    QRect first;
    {
        TMainForm form(IniPath());
        QVERIFY(ShowFramed(form));
        first = form.frameGeometry();
        QCOMPARE(first.topLeft(), QPoint(200, 150));
        QCOMPARE(first.width(), 500);
        QCOMPARE(GridOf(form)->ClientHeight(), 11 * Pitch);
        QCOMPARE(GridOf(form)->ColWidths(0), 110);
        QCOMPARE(GridOf(form)->ColWidths(1), 150);

        // The window manager steps the height by rows above what is not grid rows inside the frame.
        const QString hints = NormalHints(form);
        QCOMPARE(HintPair(hints, u"program specified resize increment"_s), QSize(1, Pitch));
        QCOMPARE(HintPair(hints, u"program specified base size"_s).height(),
                 form.geometry().height() - GridOf(form)->ClientHeight());

        // These widths differ from the defaults 110 and 150, so the second form can show 123 and
        // 88 only if it read them back.
        GridOf(form)->SetColWidths(0, 123);
        GridOf(form)->SetColWidths(1, 88);
        QVERIFY(form.close());
        form.FormDestroy();
    }
    // Left, Top, Width and Height describe the frame, window manager decoration included, in this
    // key order. The file is compared right after FormDestroy.
    const QByteArray expected =
        "[Geometry]\nLeft=200\nWidth=500\nTop=150\nHeight=" + QByteArray::number(first.height()) +
        "\nCol0Width=123\nCol1Width=88\n";
    QCOMPARE(FileBytes(IniPath()), expected);

    TMainForm again(IniPath());
    QVERIFY(ShowFramed(again));
    QCOMPARE(again.frameGeometry(), first);
    QCOMPARE(GridOf(again)->ClientHeight(), 11 * Pitch);
    QCOMPARE(GridOf(again)->ColWidths(0), 123);
    QCOMPARE(GridOf(again)->ColWidths(1), 88);
}

void TestMainWindowX11::storedBounds_data() {
    QTest::addColumn<QPoint>("topLeft");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("rows"); // grid rows in the stored height

    QTest::newRow("wider, taller") << QPoint(320, 90) << 700 << 20;
    QTest::newRow("smallest width, few rows") << QPoint(40, 400) << 480 << 7;
}

void TestMainWindowX11::storedBounds() {
    QFETCH(QPoint, topLeft);
    QFETCH(int, width);
    QFETCH(int, rows);

    // The overhead of a framed window, from one shown with the defaults.
    int overhead = 0;
    {
        // The probe has its own ini file, so IniPath stays unwritten until PutFile below.
        TMainForm probe(FDir->filePath(u"probe.ini"_s));
        QVERIFY(ShowFramed(probe));
        // This is everything in the frame height that is not grid rows. The stored height is this
        // plus whole rows; for example, 7 rows give overhead + 133.
        overhead = probe.frameGeometry().height() - GridOf(probe)->ClientHeight();
    }
    const QRect stored(topLeft, QSize(width, overhead + rows * Pitch));
    QVERIFY(PutFile(IniPath(), QStringLiteral("[Geometry]\nLeft=%1\nWidth=%2\nTop=%3\nHeight=%4\n")
                                   .arg(stored.left())
                                   .arg(stored.width())
                                   .arg(stored.top())
                                   .arg(stored.height())
                                   .toLatin1()));
    TMainForm form(IniPath());
    QVERIFY(ShowFramed(form));
    QCOMPARE(form.frameGeometry(), stored);
    QCOMPARE(GridOf(form)->ClientHeight(), rows * Pitch);
}

void TestMainWindowX11::bottomEdgeDragSnapsToRows() {
    TMainForm form(IniPath());
    QVERIFY(ShowFramed(form));
    QVERIFY(QTest::qWaitForWindowActive(&form));
    const QRect before = form.frameGeometry();

    // Press on the frame's bottom border, which the window manager answers with a resize.
    const QPoint border(before.center().x(),
                        before.bottom() - (form.frameGeometry().bottom() - form.geometry().bottom()) / 2);
    // The press point lies halfway through the bottom border's thickness, below the client area.
    // The --sync option waits until the pointer has arrived.
    QVERIFY(Xdotool({u"mousemove"_s, u"--sync"_s, QString::number(border.x()), QString::number(border.y())}));
    QVERIFY(Xdotool({u"mousedown"_s, u"1"_s}));
    QTest::qWait(150);
    // 2 * 19 + 7 = 45 pixels, which is past two rows but short of three. The increment must
    // therefore round the height to exactly two more rows, taking the grid from 11 to 13. The
    // pointer moves in four steps, to 11, 22, 33 and 45 pixels.
    const int move = 2 * Pitch + 7;
    for (int step = 1; step <= 4; ++step) {
        QVERIFY(Xdotool({u"mousemove"_s, u"--sync"_s, QString::number(border.x()),
                         QString::number(border.y() + move * step / 4)}));
        QTest::qWait(60);
    }
    QVERIFY(Xdotool({u"mouseup"_s, u"1"_s}));
    Settle(form);

    const QRect after = form.frameGeometry();
    // Only the bottom edge may move; the top and the width stay as they were.
    QCOMPARE(after.top(), before.top());
    QCOMPARE(after.width(), before.width());
    QCOMPARE(after.height(), before.height() + 2 * Pitch);
    QCOMPARE(GridOf(form)->ClientHeight(), 13 * Pitch);
}

// The stored bounds must be the maximised frame, not the normal one the window had before. The
// check uses startsWith because the column width lines follow.
void TestMainWindowX11::maximisedBoundsStored() {
    TMainForm form(IniPath());
    QVERIFY(ShowFramed(form));
    const QRect normal = form.frameGeometry();
    form.showMaximized();
    QTRY_VERIFY(form.windowState() & Qt::WindowMaximized);
    Settle(form);
    const QRect maximised = form.frameGeometry();
    QVERIFY(maximised.width() > normal.width());
    QVERIFY(maximised.height() > normal.height());

    form.FormDestroy();
    const QByteArray expected = QStringLiteral("[Geometry]\nLeft=%1\nWidth=%2\nTop=%3\nHeight=%4\n")
                                    .arg(maximised.left())
                                    .arg(maximised.width())
                                    .arg(maximised.top())
                                    .arg(maximised.height())
                                    .toLatin1();
    QVERIFY2(FileBytes(IniPath()).startsWith(expected), FileBytes(IniPath()).constData());
}

QTEST_MAIN(TestMainWindowX11)
#include "tst_mainwindowx11.moc"
