// The window manager's part of the height snap and the size limits, on a real X server with openbox
// (run through run-x11.sh).
#include "windowgeometry.h"
#include "x11hints.h"

#include <QApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

using namespace windowgeometry;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int Pitch = 19;

// Stand-in for the main window: a 30-pixel tool bar, the grid filling the middle, a 19-pixel status bar.
// A press of the left mouse button starts an interactive resize by the chosen edges, as a press on the
// window manager's frame would.
class TFixtureWindow : public QWidget {
public:
    TFixtureWindow() {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* toolBar = new QWidget;
        toolBar->setFixedHeight(30);
        Grid = new QWidget;
        Grid->setMinimumSize(1, 1);
        auto* statusBar = new QWidget;
        statusBar->setFixedHeight(19);
        layout->addWidget(toolBar);
        layout->addWidget(Grid, 1);
        layout->addWidget(statusBar);
        setMinimumSize(1, 1);
    }

    [[nodiscard]] int Overhead() const { return frameGeometry().height() - Grid->height(); }

    QWidget* Grid;
    Qt::Edges ResizeEdges;
    bool ResizeStarted = false;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && ResizeEdges)
            ResizeStarted = windowHandle()->startSystemResize(ResizeEdges);
    }
};

bool Xdotool(const QStringList& args) {
    return QProcess::execute(u"xdotool"_s, args) == 0;
}

// Outer bounds of a shown window, frame included.
void SetOuterBounds(QWidget& window, const QRect& outer) {
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    window.move(outer.topLeft());
    window.resize(outer.size() - frame);
}

} // namespace

class TestSizeHints : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void hints();
    void startBoundsKept();
    void drag_data();
    void drag();
    void limits_data();
    void limits();
    void maximise();

private:
    void Drag(Qt::Edges edges, QPoint move);
    void Settle();
    // Shows the fixture at the given outer bounds, waits for its frame and applies the hints.
    void ShowAt(const QRect& outer);

    std::unique_ptr<TFixtureWindow> FWindow;
    int FOverhead = 0;
};

void TestSizeHints::initTestCase() {
    if (QGuiApplication::platformName() != u"xcb"_s)
        QSKIP("needs an X server with a window manager; run through run-x11.sh");
    QVERIFY2(QProcess::execute(u"xdotool"_s, {u"version"_s}) == 0, "xdotool is needed to drag");
}

void TestSizeHints::init() {
    FWindow = std::make_unique<TFixtureWindow>();
}

void TestSizeHints::cleanup() {
    // A failed drag must not leave the button held for the next test.
    Xdotool({u"mouseup"_s, u"1"_s});
    FWindow.reset();
}

void TestSizeHints::ShowAt(const QRect& outer) {
    FWindow->show();
    // The first window of a fresh X server and window manager can take longer than Qt's default
    // five seconds to appear on a loaded machine.
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get(), 30000));
    // The frame arrives from the window manager some time after mapping.
    QTRY_VERIFY(FWindow->frameGeometry().height() > FWindow->geometry().height());
    SetOuterBounds(*FWindow, outer);
    QTRY_COMPARE(FWindow->frameGeometry(), outer);
    FOverhead = FWindow->Overhead();
    QVERIFY(FOverhead > 30 + 19);
    ApplyWindowSizeHints(FWindow.get(), FOverhead, Pitch);
}

void TestSizeHints::hints() {
    ShowAt(QRect(200, 150, 500, 300));
    const QSize frame = FWindow->frameGeometry().size() - FWindow->geometry().size();
    QString hints;
    QTRY_VERIFY((hints = NormalHints(*FWindow)).contains(u"resize increment"_s));
    const HeightLimits heights = RowHeightLimits(FOverhead, Pitch);
    QVERIFY(heights.Min >= MinOuterHeight);
    QVERIFY(heights.Max <= MaxOuterHeight);
    QCOMPARE(HintPair(hints, u"program specified minimum size"_s), QSize(480, heights.Min) - frame);
    QCOMPARE(HintPair(hints, u"program specified maximum size"_s), QSize(3000, heights.Max) - frame);
    QCOMPARE(HintPair(hints, u"program specified resize increment"_s), QSize(1, Pitch));
    QCOMPARE(HintPair(hints, u"program specified base size"_s).height(), FOverhead - frame.height());
}

void TestSizeHints::startBoundsKept() {
    // The default height holds whole rows; bounds applied before the hints stay as they are.
    ShowAt(QRect(150, 120, 517, 400));
    const QRect outer(150, 120, 517, FOverhead + 11 * Pitch);
    FWindow->hide();
    FWindow = std::make_unique<TFixtureWindow>();
    ShowAt(outer);
    Settle();
    QCOMPARE(FWindow->frameGeometry(), outer);
}

void TestSizeHints::Drag(Qt::Edges edges, QPoint move) {
    QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
    FWindow->ResizeEdges = edges;
    FWindow->ResizeStarted = false;
    const QPoint inside = FWindow->mapToGlobal(FWindow->rect().center());
    QVERIFY(Xdotool({u"mousemove"_s, u"--sync"_s, QString::number(inside.x()), QString::number(inside.y())}));
    QVERIFY(Xdotool({u"mousedown"_s, u"1"_s}));
    // The press reaches the window, which hands the drag to the window manager.
    QTRY_VERIFY(FWindow->ResizeStarted);
    QTest::qWait(100);
    // Move in steps, as a hand would; the window manager steps the size at each.
    for (int step = 1; step <= 4; ++step) {
        const QPoint to = inside + move * step / 4;
        QVERIFY(Xdotool({u"mousemove"_s, u"--sync"_s, QString::number(to.x()), QString::number(to.y())}));
        QTest::qWait(50);
    }
    QVERIFY(Xdotool({u"mouseup"_s, u"1"_s}));
    FWindow->ResizeEdges = {};
    Settle();
}

void TestSizeHints::Settle() {
    // The window manager's last configure has arrived when the bounds stay put for a while.
    QRect last = FWindow->frameGeometry();
    for (int quiet = 0, round = 0; quiet < 3 && round < 60; ++round) {
        QTest::qWait(150);
        quiet = FWindow->frameGeometry() == last ? quiet + 1 : 0;
        last = FWindow->frameGeometry();
    }
}

void TestSizeHints::drag_data() {
    QTest::addColumn<int>("edges"); // Qt::Edges
    QTest::addColumn<QPoint>("move");

    QTest::newRow("bottom down") << int(Qt::BottomEdge) << QPoint(0, 47);
    QTest::newRow("bottom up") << int(Qt::BottomEdge) << QPoint(0, -33);
    QTest::newRow("bottom, less than a row") << int(Qt::BottomEdge) << QPoint(0, 6);
    QTest::newRow("top up") << int(Qt::TopEdge) << QPoint(0, -50);
    QTest::newRow("top down") << int(Qt::TopEdge) << QPoint(0, 29);
    QTest::newRow("bottom-right corner") << int(Qt::BottomEdge | Qt::RightEdge) << QPoint(37, 41);
    QTest::newRow("bottom-left corner") << int(Qt::BottomEdge | Qt::LeftEdge) << QPoint(-31, -22);
    QTest::newRow("top-left corner") << int(Qt::TopEdge | Qt::LeftEdge) << QPoint(-23, -45);
    QTest::newRow("top-right corner") << int(Qt::TopEdge | Qt::RightEdge) << QPoint(52, 64);
    QTest::newRow("right edge") << int(Qt::RightEdge) << QPoint(61, 0);
    QTest::newRow("left edge") << int(Qt::LeftEdge) << QPoint(-44, 0);
}

void TestSizeHints::drag() {
    QFETCH(int, edges);
    QFETCH(QPoint, move);
    const Qt::Edges dragged(edges);

    ShowAt(QRect(300, 250, 520, 400));
    const QRect before(300, 250, 520, FOverhead + 11 * Pitch);
    SetOuterBounds(*FWindow, before);
    QTRY_COMPARE(FWindow->frameGeometry(), before);
    Drag(dragged, move);
    const QRect after = FWindow->frameGeometry();

    // The width follows the mouse exactly, by the dragged side.
    QCOMPARE(after.left(), before.left() + ((dragged & Qt::LeftEdge) ? move.x() : 0));
    QCOMPARE(after.right(), before.right() + ((dragged & Qt::RightEdge) ? move.x() : 0));
    if (!(dragged & (Qt::TopEdge | Qt::BottomEdge))) {
        QCOMPARE(after.top(), before.top());
        QCOMPARE(after.bottom(), before.bottom());
        return;
    }
    // The grid holds whole rows; the dragged edge moved to within a row of the mouse, the other stayed.
    QCOMPARE(FWindow->Grid->height() % Pitch, 0);
    QCOMPARE((after.height() - FOverhead) % Pitch, 0);
    if (dragged & Qt::TopEdge) {
        QCOMPARE(after.bottom(), before.bottom());
        QVERIFY2(qAbs(after.top() - (before.top() + move.y())) < Pitch,
                 qPrintable(QString::number(after.top())));
    } else {
        QCOMPARE(after.top(), before.top());
        QVERIFY2(qAbs(after.bottom() - (before.bottom() + move.y())) < Pitch,
                 qPrintable(QString::number(after.bottom())));
    }
}

void TestSizeHints::limits_data() {
    QTest::addColumn<int>("edges");
    QTest::addColumn<QPoint>("move");

    QTest::newRow("smaller than the smallest") << int(Qt::BottomEdge | Qt::RightEdge) << QPoint(-500, -500);
    QTest::newRow("smallest from the top left") << int(Qt::TopEdge | Qt::LeftEdge) << QPoint(400, 400);
}

void TestSizeHints::limits() {
    QFETCH(int, edges);
    QFETCH(QPoint, move);

    ShowAt(QRect(500, 400, 700, 500));
    const QRect before(500, 400, 700, FOverhead + 20 * Pitch);
    SetOuterBounds(*FWindow, before);
    QTRY_COMPARE(FWindow->frameGeometry(), before);
    Drag(Qt::Edges(edges), move);
    const QRect after = FWindow->frameGeometry();
    QCOMPARE(after.width(), MinOuterWidth);
    QVERIFY2(after.height() >= MinOuterHeight, qPrintable(QString::number(after.height())));
    QCOMPARE(after.height(), RowHeightLimits(FOverhead, Pitch).Min);
    // The edges not dragged stay.
    if (Qt::Edges(edges) & Qt::TopEdge)
        QCOMPARE(after.bottomRight(), before.bottomRight());
    else
        QCOMPARE(after.topLeft(), before.topLeft());
}

void TestSizeHints::maximise() {
    ShowAt(QRect(100, 100, 600, 400));
    const QRect normal(100, 100, 600, FOverhead + 12 * Pitch);
    SetOuterBounds(*FWindow, normal);
    QTRY_COMPARE(FWindow->frameGeometry(), normal);

    // Maximised, the window takes the whole screen, its height not stepped to rows.
    FWindow->showMaximized();
    QTRY_VERIFY(FWindow->windowState() & Qt::WindowMaximized);
    Settle();
    const QRect screen = FWindow->screen()->availableGeometry();
    QCOMPARE(FWindow->geometry().width(), screen.width());
    QCOMPARE(FWindow->geometry().bottom(), screen.bottom());
    QVERIFY(FWindow->Grid->height() % Pitch != 0); // or the check above could not show a snap

    FWindow->showNormal();
    QTRY_VERIFY(!(FWindow->windowState() & Qt::WindowMaximized));
    Settle();
    QCOMPARE(FWindow->frameGeometry(), normal);
}

QTEST_MAIN(TestSizeHints)
#include "tst_sizehints.moc"
