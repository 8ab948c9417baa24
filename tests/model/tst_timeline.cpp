/*
 * Tests for timeline::Summary, which condenses a TV24List into one Column per pixel of a View
 * (start and span in microseconds, width in columns). Each column records how many cues start in
 * it, the rank of its first cue, its longest cue, collisions, and whether a transmission bar runs
 * in from the left. The summary is checked against Reference, a slow cue-by-cue computation in
 * exact 128-bit arithmetic, through hand-drawn patterns, random lists and views, and the
 * whole-list view. It is also checked through LowerBound and through single edits passed through a
 * CollisionTracker and compared against a summary rebuilt from scratch.
 */
#include "timeline.h"
#include "wiretiming.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <numeric>

Q_DECLARE_METATYPE(TV24List)
Q_DECLARE_METATYPE(timeline::View)

using timeline::Column;
using timeline::Summary;
using timeline::View;

namespace {

// Cross-multiplied bounds such as time * 10000 * baud * width can exceed 64 bits; the 128-bit type
// is a GCC/Clang extension.
__extension__ using Int128 = __int128;

struct CueSpec {
    std::int32_t time;
    int length;
};

TV24List ListOf(std::initializer_list<CueSpec> cues, int settings) {
    TV24List list;
    list.Settings = static_cast<std::uint8_t>(settings);
    for (const CueSpec& c : cues) {
        TV24Cue& cue = list.AddNew();
        cue.Time = c.time;
        cue.Length = static_cast<std::uint8_t>(c.length);
    }
    return list;
}

int Settings(int baudCode, int parityCode, int stopBits, int dataBits) {
    // The baud code sits in the low bits, the parity code starts at bit 3, bit 5 is set for two
    // stop bits and bit 6 for eight data bits.
    return baudCode | parityCode << 3 | (stopBits == 2 ? 1 : 0) << 5 | (dataBits == 8 ? 1 : 0) << 6;
}

// 9600 8N1: 96 bytes take exactly 100 ms.
const int S9600 = Settings(3, 0, 1, 8);

// Floor of a / b for b > 0.
Int128 Floor(Int128 a, Int128 b) {
    // C++ division truncates toward zero, so a negative quotient with a remainder is one too high.
    // For example, -7 / 2 gives -3, and subtracting 1 gives -4.
    return a / b - (a % b != 0 && a < 0 ? 1 : 0);
}

// The columns worked out cue by cue: each cue's column from its own time, and for each bar every
// column whose left bound it passes. Collisions from the full timing check, the sending order
// from a stable sort of its own.
std::vector<Column> Reference(const TV24List& list, const View& view) {
    // Reference walks the cues in sending order and fills each column directly, with no blocks or
    // search; this is what makes it fit as an oracle.
    const int w = view.width;
    std::vector<Column> columns(static_cast<std::size_t>(w));
    const wiretiming::LineParameters line = wiretiming::Decode(list.Settings);
    std::vector<bool> colliding(static_cast<std::size_t>(list.Count()));
    for (const wiretiming::Collision& c : wiretiming::CheckTiming(list).collisions)
        colliding[static_cast<std::size_t>(c.index)] = true;
    std::vector<int> order(static_cast<std::size_t>(list.Count()));
    std::iota(order.begin(), order.end(), 0);
    // The stable sort keeps cues with equal times in list order, and that order is the rank
    // Column::first refers to.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return list.GetCue(a).Time < list.GetCue(b).Time; });

    // The column of the instant num / den microseconds (den > 0).
    const auto columnOf = [&](Int128 num, Int128 den) {
        // column = floor((t - start) * w / span), with t = num / den. For example, a cue at 10 ms
        // in a 100 ms view of 10 columns gives 10000 * 10 / 100000 = 1, so a cue on a bound falls
        // in the column to its right.
        return Floor((num - Int128(view.startUs) * den) * w, Int128(view.spanUs) * den);
    };
    // before[k] counts the cues whose column lies left of column k, which is the rank of the first
    // cue at or after k's left bound.
    std::vector<int> before(static_cast<std::size_t>(w) + 1); // cues left of each column's bound
    for (std::size_t rank = 0; rank < order.size(); ++rank) {
        const int index = order[rank];
        const TV24Cue& cue = list.GetCue(index);
        const Int128 start = columnOf(Int128(cue.Time) * 10000, 1);
        // A cue left of the view counts toward every bound from 0, and one right of it toward
        // none.
        for (Int128 k = std::max<Int128>(start + 1, 0); k <= w; ++k)
            ++before[static_cast<std::size_t>(k)];
        if (start >= 0 && start < w) {
            Column& c = columns[static_cast<std::size_t>(start)];
            ++c.count;
            c.longestBytes = std::max(c.longestBytes, cue.Length);
            c.colliding = c.colliding || colliding[static_cast<std::size_t>(index)];
        }
        // Only cues with bytes on a line with a rate get a bar.
        if (!line.HasRate() || cue.Length == 0)
            continue;
        // The bar ends at time * 10000 + bits * 1e6 / baud microseconds.
        const Int128 endNum =
            Int128(cue.Time) * 10000 * line.baud + Int128(cue.Length) * line.BitsPerByte() * 1000000;
        // The loop starts right of the cue's own column, because "covered" means a bar runs in
        // from the left.
        for (Int128 k = std::max<Int128>(start + 1, 0); k < w; ++k) {
            // Left bound of column k: start + k * span / w.
            if (endNum * w <= (Int128(view.startUs) * w + k * view.spanUs) * line.baud)
                break;
            Column& c = columns[static_cast<std::size_t>(k)];
            c.covered = true;
            c.coveredColliding = c.coveredColliding || colliding[static_cast<std::size_t>(index)];
        }
    }
    for (int k = 0; k < w; ++k)
        columns[static_cast<std::size_t>(k)].first = before[static_cast<std::size_t>(k)];
    return columns;
}

QString Describe(const Column& c) {
    return QStringLiteral("first %1 count %2 longest %3 colliding %4 covered %5 coveredColliding %6")
        .arg(c.first)
        .arg(c.count)
        .arg(c.longestBytes)
        .arg(c.colliding)
        .arg(c.covered)
        .arg(c.coveredColliding);
}

// The first column that differs, or an empty string.
QString Difference(const std::vector<Column>& got, const std::vector<Column>& expected) {
    if (got.size() != expected.size())
        return QStringLiteral("%1 columns instead of %2").arg(got.size()).arg(expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        if (Describe(got[k]) != Describe(expected[k]))
            return QStringLiteral("column %1: %2, expected %3")
                .arg(k)
                .arg(Describe(got[k]), Describe(expected[k]));
    }
    return {};
}

// One character per column: '.' no cue starts there, a digit how many, 'x' one of them collides.
QString Starts(const std::vector<Column>& columns) {
    QString s;
    for (const Column& c : columns)
        s += c.count == 0 ? u'.' : c.colliding ? u'x' : QChar(u'0' + std::min(c.count, 9));
    return s;
}

// '.' nothing runs in from the left, '-' a bar does, '=' a colliding cue's bar does.
QString Cover(const std::vector<Column>& columns) {
    QString s;
    for (const Column& c : columns)
        s += c.coveredColliding ? u'=' : c.covered ? u'-' : u'.';
    return s;
}

View Ms(std::int64_t startMs, std::int64_t spanMs, int width) {
    // Ms takes milliseconds, while View holds microseconds.
    return {startMs * 1000, spanMs * 1000, width};
}

} // namespace

class TestTimeline : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void columns_data() {
        QTest::addColumn<TV24List>("list");
        QTest::addColumn<View>("view");
        QTest::addColumn<QString>("starts"); // empty: compared with the reference only
        QTest::addColumn<QString>("cover");

        // Ten columns of 10 ms over the first 100 ms unless said otherwise.
        const View tenths = Ms(0, 100, 10);
        QTest::newRow("a short bar stays in its column")
            << ListOf({{0, 9}, {5, 1}}, S9600) << tenths << "1....1...."
            << "..........";
        QTest::newRow("one more byte reaches past the bound")
            << ListOf({{0, 10}, {5, 1}}, S9600) << tenths << "1....1...."
            << ".-........";
        QTest::newRow("a bar ending on a column bound stays out of that column")
            << ListOf({{0, 96}}, S9600) << Ms(0, 200, 20) << "1..................."
            << ".---------..........";
        QTest::newRow("a cue on a column bound belongs to the column right of it")
            << ListOf({{1, 0}, {2, 0}}, S9600) << tenths << ".11......."
            << "..........";
        QTest::newRow("a collision across a column bound: marked where the cue starts")
            << ListOf({{1, 20}, {2, 1}}, S9600) << tenths << ".x1......."
            << "..==......";
        QTest::newRow("equal times collide, even without bytes")
            << ListOf({{5, 0}, {5, 0}}, S9600) << tenths << ".....x...."
            << "..........";
        QTest::newRow("a bar from left of the view covers its first columns")
            << ListOf({{5, 96}, {14, 1}}, S9600) << Ms(100, 100, 10) << "....1....."
            << "=====.....";
        QTest::newRow("without a rate only ticks") << ListOf({{1, 20}, {2, 1}}, 255) << tenths << ".11......."
                                                   << "..........";
        QTest::newRow("baud code 7: only ticks")
            << ListOf({{0, 96}, {0, 96}}, Settings(7, 0, 1, 8)) << tenths << "2........."
            << "..........";
        QTest::newRow("the view's start is inside, its end outside")
            << ListOf({{0, 0}, {10, 0}}, S9600) << tenths << "1........."
            << "..........";
        QTest::newRow("negative times") << ListOf({{-5, 12}}, S9600) << Ms(-100, 100, 10) << ".....1...."
                                        << "......-...";
        QTest::newRow("unsorted list, equal times in list order")
            << ListOf({{7, 1}, {3, 40}, {3, 0}, {0, 2}}, S9600) << tenths << "1..x...1.."
            << "....====..";
        QTest::newRow("a view after every cue: bars from far left")
            << ListOf({{0, 255}, {1, 0}}, Settings(0, 2, 2, 8)) << Ms(2000, 1000, 10) << ".........."
            << "======....";
        // 1200 8E2: 255 bytes take 2.55 s.

        // Many cues per column, across the blocks of the summary.
        TV24List dense;
        dense.Settings = static_cast<std::uint8_t>(S9600);
        // Three cues share each hundredth, from 0 to 333, with lengths from 0 to 22 and every
        // seventh cue empty.
        for (int i = 0; i < 1000; ++i) {
            TV24Cue& cue = dense.AddNew();
            cue.Time = i / 3;
            cue.Length = static_cast<std::uint8_t>(i % 7 == 0 ? 0 : (i * 37) % 23);
        }
        QTest::newRow("dense: whole list in 7 columns") << dense << Ms(0, 3340, 7) << ""
                                                        << "";
        QTest::newRow("dense: columns of 1 ms") << dense << Ms(1000, 150, 150) << ""
                                                << "";
        QTest::newRow("dense: a 1-second window, 1500 columns") << dense << Ms(1500, 1000, 1500) << ""
                                                                << "";
        QTest::newRow("dense: columns not a whole number of microseconds")
            << dense << View{123457, 999999, 997} << ""
            << "";
        QTest::newRow("dense: 2 columns") << dense << Ms(-10, 4000, 2) << ""
                                          << "";
        // The rows above already hold their own copies of the list, so only the next row sees the
        // settings without a rate.
        dense.Settings = 255;
        QTest::newRow("dense: ticks only") << dense << Ms(0, 3340, 100) << ""
                                           << "";
        QTest::newRow("empty list") << TV24List() << tenths << ".........."
                                    << "..........";
    }
    void columns() {
        QFETCH(TV24List, list);
        QFETCH(View, view);
        QFETCH(QString, starts);
        QFETCH(QString, cover);
        Summary summary;
        summary.Rebuild(list);
        std::vector<Column> got;
        // Rebuild must come first; Summarize then replaces the contents of got.
        summary.Summarize(view, got);
        const QString difference = Difference(got, Reference(list, view));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        if (!starts.isEmpty()) {
            QCOMPARE(Starts(got), starts);
            QCOMPARE(Cover(got), cover);
        }
    }

    void emptyView() {
        Summary summary;
        summary.Rebuild(ListOf({{0, 1}}, S9600));
        std::vector<Column> columns(3);
        // A zero span or a zero width yields no columns, and the three entries already present are
        // cleared.
        summary.Summarize(View{0, 0, 10}, columns);
        QVERIFY(columns.empty());
        summary.Summarize(View{0, 1000, 0}, columns);
        QVERIFY(columns.empty());
    }

    // Random lists, line parameters and views against the reference.
    void randomized() {
        // The fixed seed makes a failing round reproducible from its number.
        QRandomGenerator random(20);
        const int settings[] = {S9600, 99, Settings(0, 2, 2, 8), Settings(5, 1, 1, 7), Settings(6, 0, 1, 8),
                                255};
        for (int round = 0; round < 300; ++round) {
            TV24List list;
            list.Settings = static_cast<std::uint8_t>(settings[random.bounded(6)]);
            // Every tenth round has up to 3000 cues, enough to span many summary blocks.
            const int n = random.bounded(round % 10 == 0 ? 3000 : 200);
            const int spread = 1 + random.bounded(2000);
            for (int i = 0; i < n; ++i) {
                TV24Cue& cue = list.AddNew();
                // Every seventh round shifts half the times below zero.
                cue.Time = random.bounded(spread) - (round % 7 == 0 ? spread / 2 : 0);
                const int kind = random.bounded(4);
                // A quarter of the cues are empty, a quarter reach up to 255 bytes, and half are
                // short.
                cue.Length = static_cast<std::uint8_t>(kind == 0   ? 0
                                                       : kind == 1 ? random.bounded(256)
                                                                   : random.bounded(12));
            }
            // Only every third list is sorted, so the summary must not rely on list order.
            if (round % 3 == 0)
                list.Sort();
            Summary summary;
            summary.Rebuild(list);
            const int width = 1 + random.bounded(400);
            // The views are the whole list, a 1 s window starting 50 ms before a random hundredth,
            // and an arbitrary microsecond start and span.
            View views[] = {summary.Whole(width),
                            {std::int64_t(random.bounded(spread)) * 10000 - 50000, 1000000, width},
                            {std::int64_t(random.bounded(-20000000, 20000000)),
                             1 + std::int64_t(random.bounded(30000000)), width}};
            for (const View& view : views) {
                std::vector<Column> got;
                summary.Summarize(view, got);
                const QString difference = Difference(got, Reference(list, view));
                QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("round %1, view %2 + %3 / %4: %5")
                                                              .arg(round)
                                                              .arg(view.startUs)
                                                              .arg(view.spanUs)
                                                              .arg(width)
                                                              .arg(difference)));
            }
        }
    }

    // The whole-list view shows every cue and the end of every bar.
    void whole_data() {
        QTest::addColumn<TV24List>("list");
        QTest::newRow("one cue") << ListOf({{50, 0}}, S9600);
        QTest::newRow("the longest bar is not the last cue's")
            << ListOf({{0, 255}, {10, 1}, {20, 0}}, Settings(0, 2, 2, 8));
        QTest::newRow("negative and equal times") << ListOf({{-40, 3}, {-40, 0}, {7, 12}, {7, 96}}, S9600);
        QTest::newRow("ticks only") << ListOf({{3, 255}, {9, 255}}, 255);
    }
    void whole() {
        QFETCH(TV24List, list);
        Summary summary;
        summary.Rebuild(list);
        const View view = summary.Whole(300);
        std::vector<Column> columns;
        summary.Summarize(view, columns);
        // Every cue must land in exactly one column of the whole view.
        int shown = 0;
        for (const Column& c : columns)
            shown += c.count;
        QCOMPARE(shown, list.Count());
        const wiretiming::LineParameters line = wiretiming::Decode(list.Settings);
        for (const TV24Cue& cue : list) {
            // The view must reach from the earliest cue to past the end of every bar, rounded up
            // to whole microseconds.
            const std::int64_t endUs =
                std::int64_t(cue.Time) * 10000 + wiretiming::SendTime(cue.Length, line).MicrosecondsCeil();
            QVERIFY(endUs <= view.startUs + view.spanUs);
            QVERIFY(std::int64_t(cue.Time) * 10000 >= view.startUs);
        }
    }

    void lowerBound_data() {
        QTest::addColumn<qint64>("us");
        QTest::addColumn<int>("rank");
        QTest::newRow("before every cue") << qint64(-1000000) << 0;
        QTest::newRow("on the first equal time") << qint64(-400000) << 0;
        QTest::newRow("just after it") << qint64(-399999) << 2;
        QTest::newRow("between") << qint64(65000) << 2;
        QTest::newRow("on a time") << qint64(70000) << 2;
        QTest::newRow("after every cue") << qint64(70001) << 3;
    }
    void lowerBound() {
        Summary summary;
        // The cue times in microseconds are -400000, -400000 and 70000.
        summary.Rebuild(ListOf({{-40, 3}, {-40, 0}, {7, 12}}, S9600));
        QFETCH(qint64, us);
        // The rows show that LowerBound returns the number of cues strictly before the instant: 0
        // at -400000, and 2 from -399999 through 70000.
        QTEST(summary.LowerBound(us), "rank");
    }

    // Single edits applied through the ranks the collision tracker reports, against a summary built
    // afresh; around 256 cues the number of blocks crosses a power of two.
    void incremental() {
        // The fixed seed replays the same 1500 edits on every run.
        QRandomGenerator random(16);
        TV24List list;
        list.Settings = static_cast<std::uint8_t>(S9600);
        for (int i = 0; i < 250; ++i) {
            TV24Cue& cue = list.AddNew();
            cue.Time = random.bounded(600);
            cue.Length = static_cast<std::uint8_t>(random.bounded(30));
        }
        wiretiming::CollisionTracker tracker;
        tracker.Rebuild(list);
        Summary summary;
        summary.Rebuild(list);
        for (int step = 0; step < 1500; ++step) {
            // Values 0–1 insert or delete, 2–5 change one cue, and 6 toggles the settings.
            const int what = random.bounded(7);
            // In each 100-step phase, edits either only insert or only delete, so the count swings
            // across 256.
            const bool grow = (step / 100) % 2 == 0; // swing across 256 cues and back
            QString done;
            if (what <= 1 && (grow || list.Count() < 2)) {
                const int index = random.bounded(list.Count() + 1);
                TV24Cue cue;
                cue.Time = random.bounded(600);
                cue.Length = static_cast<std::uint8_t>(random.bounded(30));
                list.Insert(index, cue);
                // The tracker reports the rank at which the new cue sorts, and that is where the
                // summary gets it.
                const auto move = tracker.CueInserted(list, index);
                summary.Insert(move.to, cue.Time, cue.Length);
                done = QStringLiteral("insert at %1").arg(index);
            } else if (what <= 1) {
                const int index = random.bounded(list.Count());
                list.Delete(index);
                // The tracker is told after the list has changed and reports the rank the removed
                // cue held.
                summary.Remove(tracker.CueRemoved(list, index).from);
                done = QStringLiteral("delete %1").arg(index);
            } else if (what <= 5) {
                const int index = random.bounded(list.Count());
                TV24Cue& cue = list.GetCue(index);
                if (what != 5)
                    cue.Time = what == 2 ? cue.Time + random.bounded(-3, 4) : random.bounded(600);
                if (what != 2)
                    cue.Length = static_cast<std::uint8_t>(random.bounded(30));
                const auto move = tracker.CueChanged(list, index);
                // Move takes the cue out at its old rank and puts it back at its new rank with the
                // new values.
                summary.Move(move.from, move.to, cue.Time, cue.Length);
                done = QStringLiteral("change %1").arg(index);
            } else {
                list.Settings = static_cast<std::uint8_t>(list.Settings == S9600 ? 99 : S9600);
                tracker.SettingsChanged(list);
                // Changing the line alters bar lengths and collisions, so the summary gets the
                // decoded parameters.
                summary.SetLine(wiretiming::Decode(list.Settings));
                done = QStringLiteral("settings");
            }
            Summary fresh;
            // The freshly built summary is the expected state after the edit.
            fresh.Rebuild(list);
            QCOMPARE(summary.Count(), fresh.Count());
            for (int r = 0; r < fresh.Count(); ++r) {
                // Each rank must carry the same time, length and collision flag.
                QVERIFY2(summary.Time(r) == fresh.Time(r) && summary.Length(r) == fresh.Length(r) &&
                             summary.IsColliding(r) == fresh.IsColliding(r),
                         qPrintable(QStringLiteral("step %1 (%2): rank %3").arg(step).arg(done).arg(r)));
            }
            // Block contents must agree too, which the per-rank check alone would not catch.
            for (const View& view : {fresh.Whole(97), Ms(1000, 2000, 211), Ms(3000, 10, 13)}) {
                std::vector<Column> got;
                std::vector<Column> expected;
                summary.Summarize(view, got);
                fresh.Summarize(view, expected);
                const QString difference = Difference(got, expected);
                QVERIFY2(difference.isEmpty(),
                         qPrintable(QStringLiteral("step %1 (%2): %3").arg(step).arg(done, difference)));
            }
        }
    }
};

QTEST_APPLESS_MAIN(TestTimeline)
#include "tst_timeline.moc"
