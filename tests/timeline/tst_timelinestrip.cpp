// The timeline strip on its own, offscreen: what it draws follows every change of the document, its
// hit tests and tool tips, zoom and pan by wheel and keys, a click and a ruler drag choosing lines,
// the playhead, its height in steps, the ruler's ticks and labels, and its binding to the grid.

#include "collisionmarks.h"
#include "cuedocument.h"
#include "cuegrid.h"
#include "cuetablemodel.h"
#include "timelinebinding.h"
#include "timelinescale.h"
#include "timelinestrip.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// 9600 baud, 8 data bits, no parity, 2 stop bits: 11 bits a byte, 1,1458 ms.
constexpr std::uint8_t Baud9600 = 99;
constexpr std::uint8_t NoSettings = 255;
constexpr std::int64_t Us = 10000; // a hundredth in microseconds
constexpr std::int64_t Second = 100 * Us;

TV24Cue Cue(std::int32_t time, int length) {
    TV24Cue cue;
    cue.Time = time;
    cue.Length = std::uint8_t(length);
    for (int i = 0; i < length; ++i)
        cue.SetByte(std::uint8_t(i), std::uint8_t(0x41 + i % 26));
    return cue;
}

TV24List ListOf(const QList<TV24Cue>& cues, std::uint8_t settings = Baud9600) {
    TV24List list;
    list.Settings = settings;
    for (const TV24Cue& cue : cues)
        list.Add(cue);
    return list;
}

// A document with its collision marks and a shown strip, 400 pixels wide, bound as the window binds it.
struct StripFixture {
    TCueDocument document;
    TCollisionMarks marks{document};
    std::unique_ptr<TTimelineStrip> strip;

    explicit StripFixture(const TV24List& list) {
        document.Adopt(list);
        strip = std::make_unique<TTimelineStrip>(document, marks.Order());
        QObject::connect(&marks, &TCollisionMarks::CueMoved, strip.get(), &TTimelineStrip::CueMoved);
        strip->resize(400, strip->StripHeight());
        strip->show();
    }

    // A view of [fromUs, fromUs + spanUs) over the strip's width.
    void Look(std::int64_t fromUs, std::int64_t spanUs) const {
        strip->SetView({fromUs, spanUs, strip->width()});
    }

    [[nodiscard]] QPoint Bars(double x) const { return {int(x), strip->BarsArea().center().y()}; }
    [[nodiscard]] QPoint Ruler(double x) const { return {int(x), strip->RulerArea().center().y()}; }
};

void Send(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton,
          Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)),
                      type == QEvent::MouseMove ? Qt::NoButton : button, buttons, mods);
    QApplication::sendEvent(widget, &event);
}

void Drag(QWidget* widget, QPoint from, QPoint to) {
    Send(widget, QEvent::MouseButtonPress, from);
    for (int step = 1; step <= 4; ++step)
        Send(widget, QEvent::MouseMove, from + (to - from) * step / 4);
    Send(widget, QEvent::MouseButtonRelease, to);
}

void Wheel(QWidget* widget, QPoint pos, int delta, Qt::KeyboardModifiers mods) {
    QWheelEvent event(QPointF(pos), QPointF(widget->mapToGlobal(pos)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// One step of a script: "t I T" time T at line I, "b I N" N bytes at line I, "i I" a new line before
// I, "d I N" N lines deleted from I, "s" sort, "S B" settings B, "u" undo, "r" redo.
void Apply(TCueDocument& document, const QString& step) {
    const QStringList w = step.split(u' ', Qt::SkipEmptyParts);
    const auto n = [&w](int i) { return w.at(i).toInt(); };
    const QString op = w.at(0);
    if (op == u"t") {
        document.StoreTime(n(1), n(2));
    } else if (op == u"b") {
        const std::vector<std::uint8_t> bytes(std::size_t(n(2)), 0x55);
        document.StoreData(n(1), bytes);
    } else if (op == u"i") {
        document.InsertCue(n(1));
    } else if (op == u"d") {
        document.DeleteCues(n(1), n(2));
    } else if (op == u"s") {
        document.Sort();
    } else if (op == u"S") {
        document.SetSettings(std::uint8_t(n(1)));
    } else if (op == u"u") {
        document.Undo();
    } else if (op == u"r") {
        document.Redo();
    } else {
        QFAIL(qPrintable(u"unknown step "_s + step));
    }
}

} // namespace

class TstTimelineStrip : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void followsEveryChange_data();
    void followsEveryChange();
    void followsChangesWhileHidden();
    void hitTests_data();
    void hitTests();
    void toolTips_data();
    void toolTips();
    void zoomAndPan();
    void keys_data();
    void keys();
    void clickChoosesLine();
    void rulerDragChoosesLines_data();
    void rulerDragChoosesLines();
    void playhead();
    void heightInSteps();
    void paintsMarksAndHighlights();
    void darkPaletteReadable();
    void currentLineComesIntoView();
    void bindingToGrid();
    void currentLineAfterNewList();
    void fitLeavesRoomAtTheEdges_data();
    void fitLeavesRoomAtTheEdges();
    void selectionBandOverDenseBars();
    void majorSteps_data();
    void majorSteps();
    void labelsAndTicks();
};

void TstTimelineStrip::followsEveryChange_data() {
    QTest::addColumn<QString>("script");

    QTest::newRow("time moves a line far in sending order") << u"t 0 900; t 5 5; t 2 2"_s;
    QTest::newRow("equal times keep list order") << u"t 3 200; t 1 200; t 4 200"_s;
    QTest::newRow("bytes make and end collisions") << u"b 0 40; b 1 0; b 0 1"_s;
    QTest::newRow("inserted lines") << u"i 0; i 3; i 8"_s;
    QTest::newRow("deleted lines") << u"d 0 1; d 4 1; d 1 3"_s;
    QTest::newRow("sort of an unsorted list") << u"t 0 950; t 6 1; s"_s;
    QTest::newRow("new settings, none, back") << u"S 96; S 255; S 100"_s;
    QTest::newRow("undo and redo of each") << u"t 2 700; i 1; d 3 1; b 4 30; u; u; u; r; r"_s;
    QTest::newRow("spare row edit appends") << u"t 8 1200; b 9 5"_s;
}

void TstTimelineStrip::followsEveryChange() {
    QFETCH(QString, script);
    // Cues 100 ms apart; some share a time, one carries a long message.
    StripFixture f(ListOf(
        {Cue(0, 3), Cue(10, 1), Cue(20, 2), Cue(20, 0), Cue(30, 12), Cue(40, 1), Cue(50, 60), Cue(60, 2)}));
    f.Look(-5 * Us, 100 * Us);
    for (const QString& step : script.split(u';')) {
        Apply(f.document, step.trimmed());
        // What it draws equals what a summary read afresh from the list draws.
        const std::vector<timeline::Column> drawn = f.strip->Columns();
        timeline::Summary fresh;
        fresh.Rebuild(f.document.List());
        std::vector<timeline::Column> expected;
        fresh.Summarize(f.strip->View(), expected);
        QCOMPARE(f.strip->Summary().Count(), fresh.Count());
        for (int r = 0; r < fresh.Count(); ++r) {
            QCOMPARE(f.strip->Summary().Time(r), fresh.Time(r));
            QCOMPARE(f.strip->Summary().Length(r), fresh.Length(r));
            QCOMPARE(f.strip->Summary().IsColliding(r), fresh.IsColliding(r));
        }
        QCOMPARE(drawn.size(), expected.size());
        for (std::size_t x = 0; x < drawn.size(); ++x) {
            const timeline::Column& a = drawn[x];
            const timeline::Column& b = expected[x];
            QVERIFY2(a.first == b.first && a.count == b.count && a.longestBytes == b.longestBytes &&
                         a.colliding == b.colliding && a.covered == b.covered &&
                         a.coveredColliding == b.coveredColliding,
                     qPrintable(u"column %1 after \"%2\""_s.arg(x).arg(step)));
        }
    }
}

void TstTimelineStrip::followsChangesWhileHidden() {
    StripFixture f(ListOf({Cue(0, 3), Cue(10, 1), Cue(20, 2)}));
    f.Look(0, 50 * Us);
    QCOMPARE(f.strip->Columns()[0].count, 1);
    f.strip->hide();
    f.document.StoreTime(0, 30);
    f.document.InsertCue(0);
    f.strip->show();
    timeline::Summary fresh;
    fresh.Rebuild(f.document.List());
    QCOMPARE(f.strip->Summary().Count(), 4);
    for (int r = 0; r < fresh.Count(); ++r)
        QCOMPARE(f.strip->Summary().Time(r), fresh.Time(r));
}

void TstTimelineStrip::hitTests_data() {
    QTest::addColumn<QList<TV24Cue>>("cues");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("line");

    // 0 .. 4 s over 400 pixels: 10 ms a pixel. 10 bytes take 11,46 ms, 200 bytes 229,17 ms.
    const QList<TV24Cue> sorted{Cue(100, 10), Cue(200, 0), Cue(300, 200)};
    QTest::newRow("on a tick") << sorted << 100 << 0;
    QTest::newRow("a bar's end") << sorted << 101 << 0;
    QTest::newRow("a tick without bytes") << sorted << 200 << 1;
    QTest::newRow("within a long bar") << sorted << 320 << 2;
    QTest::newRow("a few pixels beside a tick") << sorted << 197 << 1;
    QTest::newRow("nothing there") << sorted << 150 << -1;
    QTest::newRow("past the long bar") << sorted << 340 << -1;
    // Line order differs from time order: the line found is the list's.
    const QList<TV24Cue> unsorted{Cue(300, 200), Cue(100, 10), Cue(200, 0)};
    QTest::newRow("unsorted: first in time") << unsorted << 100 << 1;
    QTest::newRow("unsorted: bar of the first line") << unsorted << 310 << 0;
    QTest::newRow("unsorted: tick") << unsorted << 200 << 2;
}

void TstTimelineStrip::hitTests() {
    QFETCH(QList<TV24Cue>, cues);
    QFETCH(int, x);
    QFETCH(int, line);
    StripFixture f(ListOf(cues));
    f.Look(0, 400 * Us);
    QCOMPARE(f.strip->LineAt(f.Bars(x)), line);
    // The ruler is no bar.
    QCOMPARE(f.strip->LineAt(f.Ruler(x)), -1);
}

void TstTimelineStrip::toolTips_data() {
    QTest::addColumn<std::uint8_t>("settings");
    QTest::addColumn<int>("x");
    QTest::addColumn<QString>("expected");

    QTest::newRow("bytes at 9600 baud")
        << Baud9600 << 300 << u"Zeile 3\nZeit: 00:00:03.00\nHEX: 41 42 43\nSendedauer: 3,44 ms"_s;
    QTest::newRow("a colliding cue")
        << Baud9600 << 100
        << u"Zeile 1\nZeit: 00:00:01.00\nHEX: 41 42 43 44 45 46 47 48 49\nSendedauer: 10,31 ms\n"
           u"Zu knapp vor Zeile 2: Sendedauer 10,31 ms, Abstand 10,00 ms"_s;
    QTest::newRow("no bytes") << Baud9600 << 200
                              << u"Zeile 4\nZeit: 00:00:02.00\nHEX: –\nSendedauer: 0,00 ms"_s;
    QTest::newRow("settings without a rate")
        << NoSettings << 300
        << u"Zeile 3\nZeit: 00:00:03.00\nHEX: 41 42 43\nSendedauer: ohne Baudrate nicht bestimmt"_s;
}

void TstTimelineStrip::toolTips() {
    QFETCH(std::uint8_t, settings);
    QFETCH(int, x);
    QFETCH(QString, expected);
    StripFixture f(ListOf({Cue(100, 9), Cue(101, 1), Cue(300, 3), Cue(200, 0)}, settings));
    f.Look(0, 400 * Us);
    QCOMPARE(f.strip->ToolTipAt(f.Bars(x)), expected);
    QCOMPARE(f.strip->ToolTipAt(f.Bars(150)), QString());
}

void TstTimelineStrip::zoomAndPan() {
    StripFixture f(ListOf({Cue(0, 1), Cue(1000, 1), Cue(2000, 1)}));
    f.Look(0, 2000 * Us);
    const timeline::View before = f.strip->View();

    // Ctrl+wheel zooms around the pointer: the instant under it stays.
    const QPoint at = f.Bars(300);
    const std::int64_t under = f.strip->UsAt(at.x());
    Wheel(f.strip.get(), at, 120, Qt::ControlModifier);
    QVERIFY(f.strip->View().spanUs < before.spanUs);
    QVERIFY(std::abs(f.strip->UsAt(at.x()) - under) <= f.strip->View().spanUs / f.strip->width());
    Wheel(f.strip.get(), at, -120, Qt::ControlModifier);
    QCOMPARE(f.strip->View().spanUs, before.spanUs);

    // The wheel pans: down brings later times, up earlier ones; the span stays.
    Wheel(f.strip.get(), at, -120, Qt::NoModifier);
    QVERIFY(f.strip->View().startUs > before.startUs);
    QCOMPARE(f.strip->View().spanUs, before.spanUs);
    Wheel(f.strip.get(), at, 120, Qt::NoModifier);
    QCOMPARE(f.strip->View().startUs, before.startUs);

    // A drag on the bars pans with the pointer: the instant grabbed follows it.
    const std::int64_t grabbed = f.strip->UsAt(200);
    Drag(f.strip.get(), f.Bars(200), f.Bars(100));
    QVERIFY(std::abs(f.strip->UsAt(100) - grabbed) <= f.strip->View().spanUs / f.strip->width());

    // A double click fits the whole list, the drag's position forgotten.
    QTest::mouseDClick(f.strip.get(), Qt::LeftButton, Qt::NoModifier, f.Bars(50));
    QVERIFY(f.strip->XOf(0) >= 0);
    QVERIFY(f.strip->XOf(2000 * Us) < f.strip->width());
    QVERIFY(f.strip->XOf(2000 * Us) - f.strip->XOf(0) > 0.9 * f.strip->width());

    // Zoom stops at its limits: 100 µs a pixel and four times the list.
    for (int i = 0; i < 100; ++i)
        Wheel(f.strip.get(), at, 120, Qt::ControlModifier);
    QCOMPARE(f.strip->View().spanUs, std::int64_t(f.strip->width()) * timelinescale::MinUsPerPixel);
    for (int i = 0; i < 100; ++i)
        Wheel(f.strip.get(), at, -120, Qt::ControlModifier);
    QVERIFY(f.strip->View().spanUs <= 4 * (2001 * Us));
}

void TstTimelineStrip::keys_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<std::int64_t>("startUs");
    QTest::addColumn<std::int64_t>("spanUs");

    // From a view of 10 s at 20 s in a list from 0 to 60 s; the pointer is not over the strip.
    QTest::newRow("+ zooms in around the middle") << u"+"_s << 21 * Second << 8 * Second;
    QTest::newRow("- zooms out around the middle")
        << u"-"_s << std::int64_t(18.75 * Second) << std::int64_t(12.5 * Second);
    QTest::newRow("Right pans an eighth") << u"Right"_s << std::int64_t(21.25 * Second) << 10 * Second;
    QTest::newRow("Left pans an eighth") << u"Left"_s << std::int64_t(18.75 * Second) << 10 * Second;
    QTest::newRow("PgDn pans most of a view") << u"PgDown"_s << 29 * Second << 10 * Second;
    QTest::newRow("Home goes to the start") << u"Home"_s << std::int64_t(0) << 10 * Second;
    QTest::newRow("End goes to the end") << u"End"_s << (6001 * Us - 10 * Second) << 10 * Second;
}

void TstTimelineStrip::keys() {
    QFETCH(QString, key);
    QFETCH(std::int64_t, startUs);
    QFETCH(std::int64_t, spanUs);
    StripFixture f(ListOf({Cue(0, 1), Cue(3000, 1), Cue(6000, 1)}));
    f.strip->move(2000, 2000);
    QCursor::setPos(0, 0);
    f.Look(2000 * Us, 1000 * Us);
    const std::map<QString, Qt::Key> keys{{u"+"_s, Qt::Key_Plus},          {u"-"_s, Qt::Key_Minus},
                                          {u"Right"_s, Qt::Key_Right},     {u"Left"_s, Qt::Key_Left},
                                          {u"PgDown"_s, Qt::Key_PageDown}, {u"Home"_s, Qt::Key_Home},
                                          {u"End"_s, Qt::Key_End}};
    QTest::keyClick(f.strip.get(), keys.at(key));
    QCOMPARE(f.strip->View().spanUs, spanUs);
    QCOMPARE(f.strip->View().startUs, startUs);
    // 0 fits the whole list.
    QTest::keyClick(f.strip.get(), Qt::Key_0);
    QVERIFY(f.strip->XOf(0) >= 0 && f.strip->XOf(6000 * Us) < f.strip->width());
}

void TstTimelineStrip::clickChoosesLine() {
    StripFixture f(ListOf({Cue(100, 10), Cue(200, 0), Cue(300, 200)}));
    f.Look(0, 400 * Us);
    QSignalSpy chosen(f.strip.get(), &TTimelineStrip::LineChosen);
    QTest::mouseClick(f.strip.get(), Qt::LeftButton, Qt::NoModifier, f.Bars(320));
    QTest::mouseClick(f.strip.get(), Qt::LeftButton, Qt::NoModifier, f.Bars(150));
    QTest::mouseClick(f.strip.get(), Qt::LeftButton, Qt::NoModifier, f.Bars(100));
    // Nothing there chooses nothing; a drag is no click.
    Drag(f.strip.get(), f.Bars(200), f.Bars(260));
    QCOMPARE(chosen.count(), 2);
    QCOMPARE(chosen.at(0).at(0).toInt(), 2);
    QCOMPARE(chosen.at(1).at(0).toInt(), 0);
}

void TstTimelineStrip::rulerDragChoosesLines_data() {
    QTest::addColumn<QList<TV24Cue>>("cues");
    QTest::addColumn<int>("fromX");
    QTest::addColumn<int>("toX");
    QTest::addColumn<int>("first"); // -1: nothing chosen
    QTest::addColumn<int>("last");

    const QList<TV24Cue> sorted{Cue(100, 1), Cue(200, 1), Cue(250, 1), Cue(300, 1), Cue(350, 1)};
    QTest::newRow("lines in the range") << sorted << 150 << 320 << 1 << 3;
    QTest::newRow("right to left") << sorted << 320 << 150 << 1 << 3;
    QTest::newRow("a time on the range's edge counts") << sorted << 200 << 250 << 1 << 2;
    QTest::newRow("no line in the range") << sorted << 110 << 190 << -1 << -1;
    // Lines 0 and 3 lie in the range; the grid's range is one block, from the first to the last.
    const QList<TV24Cue> unsorted{Cue(200, 1), Cue(100, 1), Cue(350, 1), Cue(250, 1)};
    QTest::newRow("unsorted: the block around them") << unsorted << 180 << 260 << 0 << 3;
}

void TstTimelineStrip::rulerDragChoosesLines() {
    QFETCH(QList<TV24Cue>, cues);
    QFETCH(int, fromX);
    QFETCH(int, toX);
    QFETCH(int, first);
    QFETCH(int, last);
    StripFixture f(ListOf(cues));
    f.Look(0, 400 * Us);
    QSignalSpy chosen(f.strip.get(), &TTimelineStrip::LinesChosen);
    QSignalSpy line(f.strip.get(), &TTimelineStrip::LineChosen);
    Drag(f.strip.get(), f.Ruler(fromX), f.Ruler(toX));
    QCOMPARE(line.count(), 0);
    if (first < 0) {
        QCOMPARE(chosen.count(), 0);
        return;
    }
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toInt(), first);
    QCOMPARE(chosen.at(0).at(1).toInt(), last);
}

void TstTimelineStrip::playhead() {
    StripFixture f(ListOf({Cue(0, 1), Cue(1000, 1), Cue(6000, 1)}));
    f.Look(0, 2000 * Us);
    std::optional<std::int64_t> now = 500 * Us;
    f.strip->SetPlayheadSource([&now] { return now; });
    QVERIFY(!f.strip->Playhead());
    f.strip->SetPlaying(true);
    QCOMPARE(f.strip->Playhead(), std::optional<std::int64_t>(500 * Us));
    now = 1500 * Us;
    QTRY_COMPARE(f.strip->Playhead(), std::optional<std::int64_t>(1500 * Us));
    QCOMPARE(f.strip->View().startUs, 0);
    // Past the view's end the view pages along, while the user leaves it alone.
    now = 4000 * Us;
    QTRY_COMPARE(f.strip->Playhead(), std::optional<std::int64_t>(4000 * Us));
    QVERIFY(f.strip->View().startUs <= 4000 * Us &&
            f.strip->View().startUs + f.strip->View().spanUs > 4000 * Us);
    // A view the user just moved stays where it is.
    QTest::keyClick(f.strip.get(), Qt::Key_Home);
    now = 5000 * Us;
    QTRY_COMPARE(f.strip->Playhead(), std::optional<std::int64_t>(5000 * Us));
    QCOMPARE(f.strip->View().startUs, 0);
    f.strip->SetPlaying(false);
    QVERIFY(!f.strip->Playhead());
}

void TstTimelineStrip::heightInSteps() {
    StripFixture f(ListOf({Cue(0, 1)}));
    f.strip->SetHeightStep(19);
    QCOMPARE(f.strip->StripHeight(), TTimelineStrip::DefaultSteps * 19);
    QCOMPARE(f.strip->height(), TTimelineStrip::DefaultSteps * 19);
    QCOMPARE(f.strip->SetStripHeight(100), 5 * 19);
    QCOMPARE(f.strip->SetStripHeight(10), TTimelineStrip::MinSteps * 19);
    QCOMPARE(f.strip->SetStripHeight(5000), TTimelineStrip::MaxSteps * 19);
    f.strip->SetStripHeight(5 * 19);

    // Dragging the top edge up by two steps and a bit makes it two steps taller.
    QSignalSpy changed(f.strip.get(), &TTimelineStrip::StripHeightChanged);
    const QPoint edge(50, 1);
    Send(f.strip.get(), QEvent::MouseButtonPress, edge);
    // The strip grows upwards under the pointer: its coordinates move, the global ones count.
    Send(f.strip.get(), QEvent::MouseMove, edge - QPoint(0, 2 * 19 + 5));
    Send(f.strip.get(), QEvent::MouseButtonRelease, edge - QPoint(0, 2 * 19 + 5));
    QCOMPARE(f.strip->StripHeight(), 7 * 19);
    QVERIFY(!changed.isEmpty());
    QCOMPARE(changed.last().at(0).toInt(), 7 * 19);
}

void TstTimelineStrip::paintsMarksAndHighlights() {
    // Line 1 (9 bytes, 10,31 ms) collides with line 2 10 ms later; 10 ms a pixel.
    StripFixture f(ListOf({Cue(100, 9), Cue(101, 1), Cue(300, 100)}));
    f.Look(0, 400 * Us);
    f.strip->SetCollisionColor(QColor(0xff, 0xb4, 0x8c));
    const QRect bars = f.strip->BarsArea();
    const int barY = bars.bottom() - 4;
    QImage shot = f.strip->grab().toImage();
    // The colliding bar in the mark colour, the long plain bar in the bar colour, nothing between.
    QCOMPARE(shot.pixelColor(100, barY), QColor(0xff, 0xb4, 0x8c));
    QCOMPARE(shot.pixelColor(310, barY), TTimelineStrip::BarColor());
    QCOMPARE(shot.pixelColor(200, barY), f.strip->palette().color(QPalette::Base));
    // Above the bars a stripe three pixels wide marks the colliding cue at any zoom.
    QCOMPARE(shot.pixelColor(99, bars.top() + 4), QColor(0xff, 0xb4, 0x8c));
    QCOMPARE(shot.pixelColor(101, bars.top() + 4), QColor(0xff, 0xb4, 0x8c));
    QCOMPARE(shot.pixelColor(310, bars.top() + 4), f.strip->palette().color(QPalette::Base));

    // The current line is a line in the highlight colour; the selected lines a band.
    f.strip->SetCurrentLine(2);
    f.strip->SetSelectedLines(0, 1);
    shot = f.strip->grab().toImage();
    const QColor highlight = f.strip->palette().color(QPalette::Highlight);
    QCOMPARE(shot.pixelColor(300, bars.top() + 2), highlight);
    QVERIFY(shot.pixelColor(100, bars.top() + 2) != f.strip->palette().color(QPalette::Base));
    QCOMPARE(shot.pixelColor(250, bars.top() + 2), f.strip->palette().color(QPalette::Base));

    // The playhead across the whole strip.
    std::optional<std::int64_t> now = 200 * Us;
    f.strip->SetPlayheadSource([&now] { return now; });
    f.strip->SetPlaying(true);
    shot = f.strip->grab().toImage();
    QCOMPARE(shot.pixelColor(200, bars.center().y()), TTimelineStrip::PlayheadColor());
    QCOMPARE(shot.pixelColor(200, f.strip->RulerArea().center().y()), TTimelineStrip::PlayheadColor());
    f.strip->SetPlaying(false);
    shot = f.strip->grab().toImage();
    QVERIFY(shot.pixelColor(200, bars.center().y()) != TTimelineStrip::PlayheadColor());
}

void TstTimelineStrip::darkPaletteReadable() {
    StripFixture f(ListOf({Cue(100, 9), Cue(300, 3)}));
    QPalette dark = f.strip->palette();
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
    dark.setColor(QPalette::Button, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::ButtonText, QColor(0xf0, 0xf0, 0xf0));
    f.strip->setPalette(dark);
    f.Look(0, 400 * Us);
    const QImage shot = f.strip->grab().toImage();
    // Ticks in the text colour on the dark base; labels light on the dark ruler.
    const QRect bars = f.strip->BarsArea();
    bool tick = false;
    for (int y = bars.top(); y < bars.bottom(); ++y)
        tick = tick || shot.pixelColor(100, y) == QColor(0xe0, 0xe0, 0xe0);
    QVERIFY(tick);
    QCOMPARE(shot.pixelColor(200, bars.center().y()), QColor(0x20, 0x20, 0x20));
    int light = 0;
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < f.strip->RulerArea().height(); ++y)
            light += shot.pixelColor(x, y).lightness() > 160 ? 1 : 0;
    QVERIFY(light > 10);
}

void TstTimelineStrip::currentLineComesIntoView() {
    StripFixture f(ListOf({Cue(0, 1), Cue(1000, 1), Cue(5000, 1)}));
    f.Look(0, 2000 * Us);
    f.strip->SetCurrentLine(1);
    QCOMPARE(f.strip->View().startUs, 0);
    f.strip->SetCurrentLine(2);
    const timeline::View view = f.strip->View();
    QVERIFY(view.startUs <= 5000 * Us && view.startUs + view.spanUs > 5000 * Us);
    // The spare row and a line past the list are no current line.
    f.strip->SetCurrentLine(3);
    QCOMPARE(f.strip->CurrentLine(), -1);
}

void TstTimelineStrip::bindingToGrid() {
    StripFixture f(ListOf({Cue(100, 1), Cue(200, 1), Cue(300, 1), Cue(350, 1)}));
    TCueGrid grid;
    TCueTableModel model(f.document);
    grid.setModel(&model);
    grid.show();
    BindTimeline(*f.strip, f.marks, grid);
    QCOMPARE(f.strip->HeightStep(), grid.DefaultRowHeight() + grid.GridLineWidth());
    f.Look(0, 400 * Us);

    grid.SetRow(3);
    QCOMPARE(f.strip->CurrentLine(), 2);
    QTest::mouseClick(f.strip.get(), Qt::LeftButton, Qt::NoModifier, f.Bars(100));
    QCOMPARE(grid.Row(), 1);
    QCOMPARE(f.strip->CurrentLine(), 0);

    Drag(f.strip.get(), f.Ruler(150), f.Ruler(320));
    QVERIFY(grid.HasRange());
    QCOMPARE(grid.RangeFirst(), 2);
    QCOMPARE(grid.RangeLast(), 3);
    // The grid's range comes back as the strip's selection: the band covers lines 2 and 3.
    const QImage shot = f.strip->grab().toImage();
    QVERIFY(shot.pixelColor(250, f.strip->BarsArea().top() + 2) != f.strip->palette().color(QPalette::Base));
    grid.ClearRange();
    const QImage cleared = f.strip->grab().toImage();
    QCOMPARE(cleared.pixelColor(250, f.strip->BarsArea().top() + 2),
             f.strip->palette().color(QPalette::Base));

    // A single edit reaches the strip through the marks' order, line by line.
    f.document.StoreTime(3, 50);
    QCOMPARE(f.strip->Summary().Time(0), 50);
    QCOMPARE(f.strip->LineAt(f.Bars(50)), 3);
}

void TstTimelineStrip::currentLineAfterNewList() {
    // As in the window: the grid and its model follow the document before the strip is made.
    TCueDocument document;
    TCollisionMarks marks(document);
    TCueGrid grid;
    TCueTableModel model(document);
    grid.setModel(&model);
    grid.show();
    TTimelineStrip strip(document, marks.Order());
    BindTimeline(strip, marks, grid);
    strip.show();
    // The empty list at start: the current row is the spare row, no line.
    QCOMPARE(grid.Row(), 1);
    QCOMPARE(strip.CurrentLine(), -1);
    // A file opened: the grid's row stays the first, now on the first line.
    document.Adopt(ListOf({Cue(10, 1), Cue(20, 1), Cue(30, 1), Cue(40, 1)}));
    QCOMPARE(grid.Row(), 1);
    QCOMPARE(strip.CurrentLine(), 0);
    const QImage shot = strip.grab().toImage();
    const int x = int(strip.XOf(10 * Us));
    QCOMPARE(shot.pixelColor(x, strip.BarsArea().top() + 2), strip.palette().color(QPalette::Highlight));
}

// After fitting, the first and the last cue stand clear of the strip's edges, where the current
// line's mark would cover them; a list shorter than the shortest span sits in the middle.
void TstTimelineStrip::fitLeavesRoomAtTheEdges_data() {
    QTest::addColumn<QList<int>>("times");
    QTest::addColumn<bool>("centred");
    QTest::newRow("one cue") << QList<int>{500} << true;
    QTest::newRow("one cue at 0") << QList<int>{0} << true;
    QTest::newRow("two cues close together") << QList<int>{500, 501} << true;
    QTest::newRow("a minute") << QList<int>{0, 3000, 6000} << false;
    QTest::newRow("the last time") << QList<int>{0, v24limits::LastTime} << false;
}

void TstTimelineStrip::fitLeavesRoomAtTheEdges() {
    QFETCH(QList<int>, times);
    QFETCH(bool, centred);
    QList<TV24Cue> cues;
    for (const int time : times)
        cues.append(Cue(time, 0));
    StripFixture f(ListOf(cues));
    f.strip->SetCurrentLine(0);
    f.strip->Fit();
    const double first = f.strip->XOf(std::int64_t(times.front()) * Us);
    const double last = f.strip->XOf(std::int64_t(times.back()) * Us);
    const int width = f.strip->width();
    QVERIFY2(first >= 10 && last <= width - 10,
             qPrintable(u"%1 .. %2 of %3"_s.arg(first).arg(last).arg(width)));
    if (centred) {
        // The span from the first cue to the end of the last one's hundredth.
        const double end = f.strip->XOf(std::int64_t(times.back() + 1) * Us);
        QVERIFY2(std::abs((first + end) / 2 - width / 2.0) <= 2, qPrintable(QString::number(first)));
    }
    // The cue's tick shows beside the current line's mark, not under it.
    const QImage shot = f.strip->grab().toImage();
    QCOMPARE(shot.pixelColor(int(first), f.strip->BarsArea().top() + 2),
             f.strip->palette().color(QPalette::Highlight));
    QVERIFY(shot.pixelColor(0, f.strip->BarsArea().top() + 2) !=
            f.strip->palette().color(QPalette::Highlight));
}

// Where the bars cover every column (a million cues do), the band of the selected lines still shows.
void TstTimelineStrip::selectionBandOverDenseBars() {
    // 2000 cues of 8 bytes (9,17 ms at 9600 baud) 10 ms apart, 5 to a pixel: bars in every column.
    QList<TV24Cue> cues;
    for (int k = 0; k < 2000; ++k)
        cues.append(Cue(k, 8));
    StripFixture f(ListOf(cues));
    f.Look(0, 2000 * Us);
    f.strip->SetSelectedLines(500, 999);
    const QImage shot = f.strip->grab().toImage();
    const int barY = f.strip->BarsArea().bottom() - 4;
    const QColor bar = TTimelineStrip::BarColor();
    const auto x = [&f](int line) { return int(f.strip->XOf(std::int64_t(line) * Us)) + 1; };
    QCOMPARE(shot.pixelColor(x(100), barY), bar);
    QCOMPARE(shot.pixelColor(x(1500), barY), bar);
    QVERIFY(shot.pixelColor(x(750), barY) != bar);
    QVERIFY(shot.pixelColor(x(520), barY) != bar);
}

void TstTimelineStrip::majorSteps_data() {
    QTest::addColumn<std::int64_t>("spanUs");
    QTest::addColumn<std::int64_t>("step");
    QTest::addColumn<QString>("label"); // of the first labelled tick at or after 1:01:01.37

    // 1000 pixels, labels at least 80 apart: at most 12.5 of them.
    QTest::newRow("a tenth of a second") << std::int64_t(100000) << std::int64_t(Us) << u"01:01:01.37"_s;
    QTest::newRow("one second") << std::int64_t(1000000) << std::int64_t(10 * Us) << u"01:01:01.40"_s;
    QTest::newRow("ten seconds") << std::int64_t(10000000) << std::int64_t(100 * Us) << u"01:01:02"_s;
    QTest::newRow("a minute") << std::int64_t(60000000) << std::int64_t(500 * Us) << u"01:01:05"_s;
    QTest::newRow("an hour") << std::int64_t(3600000000) << std::int64_t(300 * Second) << u"01:05:00"_s;
    QTest::newRow("two days") << std::int64_t(172800000000) << std::int64_t(21600 * Second) << u"06:00:00"_s;
}

void TstTimelineStrip::majorSteps() {
    QFETCH(std::int64_t, spanUs);
    QFETCH(std::int64_t, step);
    QFETCH(QString, label);
    const std::int64_t at = (3661 * 100 + 37) * Us;
    const timeline::View view{at, spanUs, 1000};
    QCOMPARE(timelinescale::MajorStep(view, 80), step);
    const std::vector<timelinescale::Tick> ticks = timelinescale::Ticks(view, step);
    const auto major = std::find_if(ticks.begin(), ticks.end(), [](const auto& t) { return t.major; });
    QVERIFY(major != ticks.end());
    QCOMPARE(timelinescale::Label(major->us, step), label);
}

void TstTimelineStrip::labelsAndTicks() {
    // Ticks at whole multiples of the minor step, every fifth labelled, none outside the view.
    const timeline::View view{-250000, 2000000, 800};
    const std::int64_t step = timelinescale::MajorStep(view, 80);
    QCOMPARE(step, std::int64_t(20 * Us));
    const std::vector<timelinescale::Tick> ticks = timelinescale::Ticks(view, step);
    QVERIFY(!ticks.empty());
    for (const timelinescale::Tick& tick : ticks) {
        QVERIFY(tick.us >= view.startUs && tick.us <= view.startUs + view.spanUs);
        QCOMPARE(tick.us % (4 * Us), 0);
        QCOMPARE(tick.major, tick.us % step == 0);
    }
    QCOMPARE(ticks.front().us, -240000);
    // Times past a day are not wrapped; times before 0 carry their sign.
    QCOMPARE(timelinescale::Label(std::int64_t(25) * 3600 * 100 * Us, 100 * Us), u"25:00:00"_s);
    QCOMPARE(timelinescale::Label(-200000, 20 * Us), u"-00:00:00.20"_s);
}

QTEST_MAIN(TstTimelineStrip)
#include "tst_timelinestrip.moc"
