// The timeline strip in the real window on an X server with openbox (run through
// tests/common/run-x11.sh), driven with xdotool as a person drives it: F8 shows and hides it and the
// INI file keeps it, a click on a bar makes its line the current one, a drag on the ruler selects
// the lines in that time range, and playback moves the playhead.
#include "cuegrid.h"
#include "documentcues.h"
#include "formparts.h"
#include "mainform.h"
#include "playbackform.h"
#include "ptypair.h"
#include "testfiles.h"
#include "timelinestrip.h"

#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int Pitch = 19;

bool Xdotool(const QStringList& args) {
    return QProcess::execute(u"xdotool"_s, args) == 0;
}

bool MoveTo(const QPoint& screen) {
    return Xdotool({u"mousemove"_s, u"--sync"_s, QString::number(screen.x()), QString::number(screen.y())});
}

// Waits until the window manager has stopped moving or sizing the window.
void Settle(const QWidget& window) {
    QRect last = window.frameGeometry();
    for (int quiet = 0, round = 0; quiet < 3 && round < 60; ++round) {
        QTest::qWait(150);
        quiet = window.frameGeometry() == last ? quiet + 1 : 0;
        last = window.frameGeometry();
    }
}

TV24Cue Cue(std::int32_t time, const QByteArray& bytes) {
    TV24Cue cue;
    cue.Time = time;
    cue.Length = std::uint8_t(bytes.size());
    for (int i = 0; i < bytes.size(); ++i)
        cue.SetByte(std::uint8_t(i), std::uint8_t(bytes.at(i)));
    return cue;
}

// Ten cues half a second apart, 8 bytes each.
QList<TV24Cue> Cues() {
    QList<TV24Cue> cues;
    for (int i = 0; i < 10; ++i)
        cues << Cue(50 * i + 50, QByteArray(8, char('a' + i)));
    return cues;
}

TTimelineStrip* Strip(const TMainForm& form) {
    return form.findChild<TTimelineStrip*>(u"Timeline"_s);
}

} // namespace

class TestTimelineX11 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void f8ShowsHidesAndIniKeeps();
    void clickOnBarSelectsLine();
    void rulerDragSelectsRange();
    void playbackMovesPlayhead();

private:
    [[nodiscard]] bool ShowFramed(TMainForm& form);
    [[nodiscard]] QString IniPath() const { return m_dir->filePath(u"kadenzo.ini"_s); }
    // Shows the window with the cues and the strip, the whole list in view.
    [[nodiscard]] bool ShowWithStrip(TMainForm& form);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestTimelineX11::initTestCase() {
    if (QGuiApplication::platformName() != u"xcb"_s)
        QSKIP("needs an X server with a window manager; run through tests/common/run-x11.sh");
}

void TestTimelineX11::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestTimelineX11::cleanup() {
    Xdotool({u"mouseup"_s, u"1"_s});
    m_dir.reset();
}

bool TestTimelineX11::ShowFramed(TMainForm& form) {
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return false;
    if (!QTest::qWaitFor([&form] { return form.frameGeometry().height() > form.geometry().height(); }))
        return false;
    Settle(form);
    form.activateWindow();
    return QTest::qWaitForWindowActive(&form);
}

bool TestTimelineX11::ShowWithStrip(TMainForm& form) {
    AddCues(form, Cues());
    if (!ShowFramed(form) || !Xdotool({u"key"_s, u"F8"_s}))
        return false;
    TTimelineStrip* strip = Strip(form);
    if (strip == nullptr || !QTest::qWaitFor([strip] { return strip->isVisible(); }))
        return false;
    Settle(form);
    strip->Fit();
    QTest::qWait(50);
    return true;
}

void TestTimelineX11::f8ShowsHidesAndIniKeeps() {
    QRect shown;
    int stripHeight = 0;
    {
        TMainForm form(IniPath());
        QVERIFY(ShowFramed(form));
        TTimelineStrip* strip = Strip(form);
        QVERIFY(strip != nullptr);
        // Hidden at the first start: the window as it always was.
        QVERIFY(!strip->isVisible());
        const QRect before = form.frameGeometry();
        QCOMPARE(GridOf(form)->ClientHeight(), 11 * Pitch);

        // F8 shows it below the grid; the window grows by it and the grid keeps its rows.
        QVERIFY(Xdotool({u"key"_s, u"F8"_s}));
        QTRY_VERIFY(strip->isVisible());
        Settle(form);
        stripHeight = strip->height();
        QCOMPARE(stripHeight, TTimelineStrip::DefaultSteps * Pitch);
        QCOMPARE(form.frameGeometry().height(), before.height() + stripHeight);
        QCOMPARE(form.frameGeometry().topLeft(), before.topLeft());
        QCOMPARE(GridOf(form)->ClientHeight(), 11 * Pitch);
        QVERIFY(strip->geometry().top() >= GridOf(form)->geometry().bottom());

        // Tab takes the keys from the grid to the strip: - zooms out there.
        QTRY_VERIFY(GridOf(form)->hasFocus());
        QVERIFY(Xdotool({u"key"_s, u"Tab"_s}));
        QTRY_VERIFY(strip->hasFocus());
        const std::int64_t span = strip->View().spanUs;
        QVERIFY(Xdotool({u"key"_s, u"minus"_s}));
        QTRY_VERIFY(strip->View().spanUs > span);

        // F8 again hides it, hands the keys back to the grid and gives the height back.
        QVERIFY(Xdotool({u"key"_s, u"F8"_s}));
        QTRY_VERIFY(!strip->isVisible());
        QTRY_VERIFY(GridOf(form)->hasFocus());
        Settle(form);
        QCOMPARE(form.frameGeometry(), before);
        QCOMPARE(GridOf(form)->ClientHeight(), 11 * Pitch);

        // Shown once more when the window closes: the INI file keeps it in a section of its own.
        QVERIFY(Xdotool({u"key"_s, u"F8"_s}));
        QTRY_VERIFY(strip->isVisible());
        Settle(form);
        shown = form.frameGeometry();
        QVERIFY(form.close());
        form.FormDestroy();
    }
    const QByteArray expected =
        "[Geometry]\nLeft=" + QByteArray::number(shown.left()) +
        "\nWidth=" + QByteArray::number(shown.width()) + "\nTop=" + QByteArray::number(shown.top()) +
        "\nHeight=" + QByteArray::number(shown.height()) +
        "\nCol0Width=110\nCol1Width=150\n[Timeline]\nVisible=1\nHeight=" + QByteArray::number(stripHeight) +
        "\n";
    QCOMPARE(FileBytes(IniPath()), expected);

    // The next start shows it at once, in the same bounds, the grid with the same rows.
    TMainForm again(IniPath());
    QVERIFY(ShowFramed(again));
    QVERIFY(Strip(again)->isVisible());
    QCOMPARE(again.frameGeometry(), shown);
    QCOMPARE(GridOf(again)->ClientHeight(), 11 * Pitch);
    QCOMPARE(Strip(again)->height(), stripHeight);
}

void TestTimelineX11::clickOnBarSelectsLine() {
    TMainForm form(IniPath());
    QVERIFY(ShowWithStrip(form));
    TTimelineStrip* strip = Strip(form);
    QCOMPARE(GridOf(form)->Row(), 1);
    // The middle of line 7's bar (8 bytes at 9600 baud: 9,17 ms).
    const double x = strip->XOf(std::int64_t(350) * 10000) + 0.5;
    const QPoint at = strip->mapToGlobal(QPoint(int(x), strip->BarsArea().bottom() - 5));
    QVERIFY(MoveTo(at));
    QVERIFY(Xdotool({u"click"_s, u"1"_s}));
    QTRY_COMPARE(GridOf(form)->Row(), 7);
    QVERIFY(!GridOf(form)->HasRange());
    // The line is in view in the grid.
    const QRect cell = GridOf(form)->visualRect(GridOf(form)->model()->index(6, 0));
    QVERIFY(GridOf(form)->viewport()->rect().contains(cell.center()));
}

void TestTimelineX11::rulerDragSelectsRange() {
    TMainForm form(IniPath());
    QVERIFY(ShowWithStrip(form));
    TTimelineStrip* strip = Strip(form);
    // From 00:00:01.20 to 00:00:03.30: lines 3 to 6 (1.50, 2.00, 2.50, 3.00).
    const int y = strip->RulerArea().center().y();
    const QPoint from = strip->mapToGlobal(QPoint(int(strip->XOf(std::int64_t{120} * 10000)), y));
    const QPoint to = strip->mapToGlobal(QPoint(int(strip->XOf(std::int64_t{330} * 10000)), y));
    QVERIFY(MoveTo(from));
    QVERIFY(Xdotool({u"mousedown"_s, u"1"_s}));
    for (int step = 1; step <= 5; ++step) {
        QVERIFY(MoveTo(from + (to - from) * step / 5));
        QTest::qWait(30);
    }
    QVERIFY(Xdotool({u"mouseup"_s, u"1"_s}));
    QTRY_VERIFY(GridOf(form)->HasRange());
    QCOMPARE(GridOf(form)->RangeFirst(), 3);
    QCOMPARE(GridOf(form)->RangeLast(), 6);
}

void TestTimelineX11::playbackMovesPlayhead() {
    PtyPair pty;
    QVERIFY(pty.IsValid());
    TMainForm form(IniPath());
    QVERIFY(ShowWithStrip(form));
    TTimelineStrip* strip = Strip(form);
    QVERIFY(!strip->Playhead());
    QVERIFY(Xdotool({u"key"_s, u"F5"_s}));
    QTRY_VERIFY(form.findChild<TPlaybackForm*>() != nullptr && form.findChild<TPlaybackForm*>()->isVisible());
    TPlaybackForm* window = form.findChild<TPlaybackForm*>();
    window->Port->setEditText(pty.SlavePath());
    QTest::mouseClick(window->StartButton, Qt::LeftButton);
    QVERIFY(window->Playing());
    // The playhead runs along with the time sent: later and later, drawn in the strip.
    QTRY_VERIFY(strip->Playhead().has_value());
    const std::int64_t first = *strip->Playhead();
    QTRY_VERIFY(strip->Playhead().value_or(0) > first + 300000);
    const QByteArray sent = pty.Read(80, 10000);
    QCOMPARE(sent.size(), 80);
    QTRY_VERIFY(!window->Playing());
    QTRY_VERIFY(!strip->Playhead().has_value());
}

QTEST_MAIN(TestTimelineX11)
#include "tst_timelinex11.moc"
