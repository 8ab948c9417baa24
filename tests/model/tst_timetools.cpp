/*
 * Tests the cue time tools on small lists built from plain times: picking cues as a set, shifting
 * and stretching their times under a range check, tempo maps, finding a span or a cue by time, and
 * writing a time as text. The helpers build a list in which each cue carries its position in
 * AuxByte, read the times back, turn a short text into a CueSet, and check that a refusal blames
 * the right line. Shift rows undo their change with ApplyShift. Stretch rows plan into a vector,
 * then call SwapTimes once to apply, again to undo and a third time to redo.
 */
#include "timetools.h"

#include <QTest>

#include <limits>

using Times = QList<std::int32_t>;
using MapPoints = QList<qint64>; // oldA, newA, oldB, newB

using namespace cuetools;

namespace {

// Used as both the time and the delta in one shift row. Their 32-bit sum wraps to 0, which would
// wrongly pass the range check.
constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();

// A list whose cues carry their 1-based position in AuxByte, so a test sees that no cue moved.
TV24List ListOf(const Times& times) {
    TV24List list;
    for (int i = 0; i < times.size(); ++i) {
        TV24Cue& cue = list.AddNew();
        cue.Time = times[i];
        // The cast keeps i + 1 modulo 256. Every list here is far shorter than that, so each
        // position stays unique.
        cue.AuxByte = static_cast<std::uint8_t>(i + 1);
    }
    return list;
}

Times TimesOfList(const TV24List& list) {
    Times times;
    for (const TV24Cue& cue : list)
        times += cue.Time;
    return times;
}

// AuxByte moves with its cue, so a tool that reorders cues instead of changing only their times
// fails here. On failure, QCOMPARE returns from this helper, and QtTest still records the test as
// failed.
void CheckPositionsKept(const TV24List& list) {
    for (int i = 0; i < list.Count(); ++i)
        QCOMPARE(list.GetCue(i).AuxByte, static_cast<std::uint8_t>(i + 1));
}

// "all", "" for no cue, "time FROM-TO" for a time range, or indices separated by blanks.
CueSet SetOf(const TV24List& list, const QString& desc) {
    if (desc == u"all")
        return CueSet::All();
    if (desc.startsWith(u"time ")) {
        // "time 19-30" gives "19-30" after the five-character prefix, and then the two bounds. A
        // minus sign inside a bound would break the split, so the rows use only non-negative
        // bounds.
        const QStringList bounds = desc.mid(5).split(u'-');
        return CueSet::InTimeRange(list, bounds[0].toInt(), bounds[1].toInt());
    }
    std::vector<int> indices;
    // An empty description gives no indices and so an empty set. The set itself orders the indices
    // and drops duplicates, as the first cueSet row checks.
    for (const QString& index : desc.split(u' ', Qt::SkipEmptyParts))
        indices.push_back(index.toInt());
    return CueSet::Of(std::move(indices));
}

TimeMap MapOf(const MapPoints& points) {
    // The points are read in the order of the MapPoints comment: old and new time of A, then of B.
    return {points[0], points[1], points[2], points[3]};
}

// A refusal names the line of the cue to blame, or none.
void CheckRefusal(const Status& status, int blamed) {
    QVERIFY(!status.ok);
    QCOMPARE(status.index, blamed);
    QVERIFY(!status.reason.empty());
    // "Zeile 3: …" or "Zeile 3 gibt es nicht.", never another line.
    const std::string line = "Zeile " + std::to_string(blamed + 1);
    // This is a starts-with test followed by a boundary check. With blamed 1, "Zeile 2: …"
    // matches, but "Zeile 21: …" does not, because the next character is '1'.
    const bool named = status.reason.rfind(line, 0) == 0 && status.reason.size() > line.size() &&
                       (status.reason[line.size()] == ':' || status.reason[line.size()] == ' ');
    // A refusal of the map itself (blamed -1) must not begin with any line name.
    QCOMPARE(named, blamed >= 0);
}

} // namespace

class TestTimeTools : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cueSet_data() {
        QTest::addColumn<Times>("times");
        QTest::addColumn<QString>("set");
        QTest::addColumn<QList<int>>("indices");
        // Index 3 is given twice and out of order. Both cues have time 0, so only the indices, not
        // the times, decide the result.
        QTest::newRow("given unordered with a duplicate") << Times{0, 0, 0, 0} << "3 1 3" << QList<int>{1, 3};
        QTest::newRow("time range, both ends included")
            << Times{20, 10, 30, 19, 31} << "time 19-30" << QList<int>{0, 2, 3};
        // With FROM above TO, no time lies in the range, so the set is empty.
        QTest::newRow("time range the wrong way round") << Times{20, 10} << "time 30-10" << QList<int>{};
    }
    void cueSet() {
        QFETCH(Times, times);
        QFETCH(QString, set);
        const TV24List list = ListOf(times);
        const CueSet cues = SetOf(list, set);
        QTEST(QList<int>(cues.Indices().begin(), cues.Indices().end()), "indices");
        // No row uses "all". A set built from indices or from a time range never reports IsAll,
        // even when it happens to cover every cue.
        QVERIFY(!cues.IsAll());
    }

    // Each row shifts, checks the outcome, then takes the shift back as the history would.
    void shift_data() {
        QTest::addColumn<Times>("times");
        QTest::addColumn<QString>("set");
        QTest::addColumn<int>("delta");
        // Any other value is the index that the refusal must blame.
        QTest::addColumn<int>("blamed"); // -2: allowed
        QTest::addColumn<Times>("expected");
        constexpr int Ok = -2;
        QTest::newRow("all later") << Times{0, 50, 100} << "all" << 100 << Ok << Times{100, 150, 200};
        QTest::newRow("all earlier, down to 0") << Times{50, 60} << "all" << -50 << Ok << Times{0, 10};
        // 60 - 50 = 10 is fine, but 49 - 50 = -1 is not. Cue 1 is blamed and cue 0 keeps 60, so a
        // shift moves all of its cues or none.
        QTest::newRow("one below 0") << Times{60, 49} << "all" << -50 << 1 << Times{60, 49};
        QTest::newRow("up to 16777215") << Times{16777115, 0} << "all" << 100 << Ok << Times{16777215, 100};
        QTest::newRow("one past 16777215") << Times{0, 16777116} << "all" << 100 << 1 << Times{0, 16777116};
        // The new times are 4, -1 and -3. Cues 1 and 2 both fall below 0, and the lower index is
        // blamed.
        QTest::newRow("the first offender in list order")
            << Times{10, 5, 3} << "all" << -6 << 1 << Times{10, 5, 3};
        QTest::newRow("given lines only")
            << Times{10, 20, 30, 40} << "3 1" << 5 << Ok << Times{10, 25, 30, 45};
        QTest::newRow("a line left out does not count") << Times{5, 100} << "1" << -50 << Ok << Times{5, 50};
        QTest::newRow("time range") << Times{10, 20, 30, 40} << "time 20-30" << 1000 << Ok
                                    << Times{10, 1020, 1030, 40};
        QTest::newRow("empty set") << Times{10, 20} << "" << 100 << Ok << Times{10, 20};
        QTest::newRow("empty list") << Times{} << "all" << -100 << Ok << Times{};
        QTest::newRow("a line outside the list") << Times{10, 20, 30} << "0 4" << 1 << 4 << Times{10, 20, 30};
        // A delta of 0 still runs the range check on every selected cue.
        QTest::newRow("a time outside the range is refused even unmoved")
            << Times{-5} << "all" << 0 << 0 << Times{-5};
        // Computed in 32 bits, -2^31 - 2^31 would wrap round to 0.
        QTest::newRow("no wrap in 32 bits") << Times{Int32Min} << "all" << Int32Min << 0 << Times{Int32Min};
        // 16777215 is the top of the allowed range. It is written "46:36:12.15" in the
        // plainTimeText rows, so times count hundredths of a second.
        QTest::newRow("largest delta down to 0") << Times{16777215} << "all" << -16777215 << Ok << Times{0};
    }
    void shift() {
        QFETCH(Times, times);
        QFETCH(QString, set);
        QFETCH(int, delta);
        QFETCH(int, blamed);
        TV24List list = ListOf(times);
        const CueSet cues = SetOf(list, set);

        // CheckShift runs first and must reach the same verdict and blame as Shift. The refused
        // rows then also show that Shift left the list untouched.
        const Status check = CheckShift(list, cues, delta);
        const Status status = Shift(list, cues, delta);
        QCOMPARE(status.ok, check.ok);
        QCOMPARE(status.index, check.index);
        if (blamed == -2)
            QVERIFY2(status.ok, status.reason.c_str());
        else
            CheckRefusal(status, blamed);
        QTEST(TimesOfList(list), "expected");
        CheckPositionsKept(list);

        // Status is used as a bool here. Only a shift that was applied is taken back.
        if (status) {
            ApplyShift(list, cues, -delta);
            QCOMPARE(TimesOfList(list), times);
        }
    }

    void shiftReasonNamesTheNewTime() {
        TV24List list = ListOf({100, 30});
        const Status status = Shift(list, CueSet::All(), -80);
        // 30 - 80 = -50 hundredths, which is written "-0:00:00.50". Cue 1 is named "Zeile 2", and
        // the upper bound is PlainTimeText(16777215).
        QCOMPARE(status.reason,
                 std::string("Zeile 2: Die neue Zeit -0:00:00.50 läge außerhalb von 0:00:00.00 bis "
                             "46:36:12.15."));
    }

    // Each row stretches through a plan, checks the outcome, then swaps the former times back.
    void stretch_data() {
        QTest::addColumn<Times>("times");
        QTest::addColumn<QString>("set");
        QTest::addColumn<MapPoints>("map");
        // Any other value is the index of the cue whose new time falls out of range.
        QTest::addColumn<int>("blamed"); // -2: allowed, -1: the map is refused
        QTest::addColumn<Times>("expected");
        constexpr int Ok = -2;
        constexpr int BadMap = -1;
        // The map is linear through both points: 6000 → 6200 gives a factor of 62/60. So 3000 →
        // 3100, and 9000, beyond point B, → 9300.
        QTest::newRow("a minute to 62 s") << Times{0, 3000, 6000, 9000} << "all"
                                          << MapPoints{0, 0, 6000, 6200} << Ok << Times{0, 3100, 6200, 9300};
        QTest::newRow("through two later points")
            << Times{1000, 2000, 1500} << "all" << MapPoints{1000, 500, 2000, 2500} << Ok
            << Times{500, 2500, 1500};
        // Halving: .5 goes up, also after an even number (no rounding to even).
        QTest::newRow("a half rounds away from zero")
            << Times{1, 3, 5, 2} << "all" << MapPoints{0, 0, 200, 100} << Ok << Times{1, 2, 3, 1};
        // Dividing by 3 gives 1/3 → 0, 2/3 → 1, 4/3 → 1 and 5/3 → 2.
        QTest::newRow("thirds round to the nearest")
            << Times{1, 2, 4, 5} << "all" << MapPoints{0, 0, 3, 1} << Ok << Times{0, 1, 1, 2};
        // 9.5 and 8.5 round up; rounding the offset from 10 (-0.5) instead would give 9 and 8.
        QTest::newRow("the result is rounded, not the offset")
            << Times{9, 7} << "all" << MapPoints{10, 10, 12, 11} << Ok << Times{10, 9};
        // With 2 → 0 and 4 → 1, time 1 maps to (1 - 2) / 2 = -0.5, which rounds to -1. Cue 1 is
        // blamed, and time 4 would have become 1.
        QTest::newRow("-0.5 rounds to -1, out of range")
            << Times{4, 1} << "all" << MapPoints{2, 0, 4, 1} << 1 << Times{4, 1};
        // The slope is 16777214 / 8388607 = 2, so 8388607 → 1 + 2 · 8388607 = 16777215. In the
        // next row, 8388608 → 16777217, which is out of range.
        QTest::newRow("onto 16777215")
            << Times{0, 8388607} << "all" << MapPoints{0, 1, 8388607, 16777215} << Ok << Times{1, 16777215};
        QTest::newRow("one past 16777215")
            << Times{0, 8388608} << "all" << MapPoints{0, 1, 8388607, 16777215} << 1 << Times{0, 8388608};
        QTest::newRow("equal times stay equal")
            << Times{100, 50, 100, 100} << "all" << MapPoints{0, 0, 100, 150} << Ok
            << Times{150, 75, 150, 150};
        QTest::newRow("given lines only")
            << Times{100, 200, 300} << "1" << MapPoints{0, 0, 100, 200} << Ok << Times{100, 400, 300};
        QTest::newRow("empty set") << Times{100} << "" << MapPoints{0, 0, 100, 200} << Ok << Times{100};
        QTest::newRow("a line outside the list")
            << Times{100} << "2" << MapPoints{0, 0, 100, 200} << 2 << Times{100};
        // Two equal pairs give no slope, and the map acts as a shift by +20.
        QTest::newRow("one old time, one new time: a shift")
            << Times{0, 10} << "all" << MapPoints{10, 30, 10, 30} << Ok << Times{20, 30};
        QTest::newRow("one old time, two new times")
            << Times{0, 10} << "all" << MapPoints{10, 0, 10, 5} << BadMap << Times{0, 10};
        QTest::newRow("two old times, one new time")
            << Times{0, 10} << "all" << MapPoints{0, 5, 10, 5} << BadMap << Times{0, 10};
        // A map that runs backwards, where a later old time gets an earlier new time, is refused
        // as a whole.
        QTest::newRow("reversed order")
            << Times{0, 10} << "all" << MapPoints{0, 10, 10, 0} << BadMap << Times{0, 10};
        QTest::newRow("both pairs given the other way round")
            << Times{0, 10} << "all" << MapPoints{10, 20, 0, 0} << Ok << Times{0, 20};
        // Needs more than 64 bits: 16777215 * (2^40 - 1) / 2^40 = 16777214.99998…
        QTest::newRow("points near 2^40")
            << Times{16777215} << "all" << MapPoints{0, 0, qint64{1} << 40, (qint64{1} << 40) - 1} << Ok
            << Times{16777215};
        // Together with the row above, this puts the accepted limit for a map point between 2^40
        // and 2^40 + 1.
        QTest::newRow("a point beyond 2^40")
            << Times{0} << "all" << MapPoints{0, 0, (qint64{1} << 40) + 1, 1} << BadMap << Times{0};
    }
    void stretch() {
        QFETCH(Times, times);
        QFETCH(QString, set);
        QFETCH(MapPoints, map);
        QFETCH(int, blamed);
        QFETCH(Times, expected);
        TV24List list = ListOf(times);
        const CueSet cues = SetOf(list, set);

        // The vector starts with unrelated values. A plan must replace them on success and leave
        // the vector empty on refusal.
        std::vector<std::int32_t> planned{1, 2, 3}; // a plan replaces what it is given
        const Status status = PlanStretch(list, cues, MapOf(map), planned);
        QCOMPARE(TimesOfList(list), times); // a plan changes nothing
        if (blamed == -2) {
            QVERIFY2(status.ok, status.reason.c_str());
            QCOMPARE(planned.size(), static_cast<std::size_t>(cues.Size(list)));
            // SwapTimes exchanges the planned times with the current ones. Afterwards `planned`
            // holds the former times, which is why calling it twice in a row restores the list.
            SwapTimes(list, cues, planned);
        } else {
            CheckRefusal(status, blamed);
            // A refused plan leaves no partial plan behind.
            QVERIFY(planned.empty());
        }
        QCOMPARE(TimesOfList(list), expected);
        CheckPositionsKept(list);

        if (status) {
            SwapTimes(list, cues, planned); // the undo
            QCOMPARE(TimesOfList(list), times);
            SwapTimes(list, cues, planned); // and the redo
            QCOMPARE(TimesOfList(list), expected);
        }
    }

    void tempo_data() {
        QTest::addColumn<Times>("times");
        QTest::addColumn<int>("origin");
        QTest::addColumn<int>("percentHundredths");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<Times>("expected");
        // 15000 hundredths of a percent is 150 %. Around origin 100, 200 → 100 + 1.5 · 100 = 250
        // and 300 → 400.
        QTest::newRow("150 % around 1 s")
            << Times{100, 200, 300} << 100 << 15000 << true << Times{100, 250, 400};
        QTest::newRow("50 % rounds halves up") << Times{1, 3, 6} << 0 << 5000 << true << Times{1, 2, 3};
        QTest::newRow("102.5 %") << Times{0, 6000} << 0 << 10250 << true << Times{0, 6150};
        QTest::newRow("100 % changes nothing")
            << Times{7, 16777215} << 0 << 10000 << true << Times{7, 16777215};
        // Time 0 lies 100 before the origin and would move to 100 - 150 = -50, so the whole
        // stretch is refused.
        QTest::newRow("before the origin to below 0")
            << Times{0, 200} << 100 << 15000 << false << Times{0, 200};
        QTest::newRow("0 %") << Times{0, 200} << 100 << 0 << false << Times{0, 200};
        QTest::newRow("below 0 %") << Times{0, 200} << 100 << -10000 << false << Times{0, 200};
    }
    void tempo() {
        QFETCH(Times, times);
        QFETCH(int, origin);
        QFETCH(int, percentHundredths);
        TV24List list = ListOf(times);
        const Status status = Stretch(list, CueSet::All(), TempoMap(origin, percentHundredths));
        // On refusal, `expected` equals the input, so nothing has moved.
        QTEST(status.ok, "ok");
        QTEST(TimesOfList(list), "expected");
    }

    // A list in blocks of 4 cues, made uneven by an insert and a delete: the tools walk the list a
    // block at a time and must reach every cue of the set, and no other, across the block ends.
    void toolsReachEveryCueAcrossBlocks_data() {
        QTest::addColumn<QList<int>>("indices"); // empty: all
        QTest::newRow("all") << QList<int>{};
        QTest::newRow("around the block ends") << QList<int>{0, 2, 3, 4, 5, 8, 9, 15, 16, 21};
        QTest::newRow("the last cue") << QList<int>{21};
        QTest::newRow("the first of a block, after a gap") << QList<int>{1, 12};
    }
    void toolsReachEveryCueAcrossBlocks() {
        QFETCH(QList<int>, indices);
        // Blocks hold 4 cues. Adding 22 cues, inserting one at index 2 and deleting index 10
        // leaves 22 cues in blocks of uneven fill.
        TV24List list(4);
        for (int i = 0; i < 22; ++i)
            list.AddNew().Time = 1000 + i;
        TV24Cue inserted;
        inserted.Time = 2000;
        list.Insert(2, inserted); // splits the first block
        list.Delete(10);
        const Times before = TimesOfList(list);
        // After the insert and the delete, indices 0-1 and 10-21 still hold 1000 + i, index 2
        // holds 2000, and indices 3-9 hold 1000 + i - 1.
        QCOMPARE(before.size(), 22);
        const CueSet cues = indices.isEmpty() ? CueSet::All() : CueSet::Of({indices.begin(), indices.end()});
        const auto selected = [&](int i) { return indices.isEmpty() || indices.contains(i); };

        QVERIFY(Shift(list, cues, 7));
        Times expected = before;
        for (int i = 0; i < expected.size(); ++i)
            expected[i] += selected(i) ? 7 : 0;
        QCOMPARE(TimesOfList(list), expected);
        ApplyShift(list, cues, -7);
        QCOMPARE(TimesOfList(list), before);

        std::vector<std::int32_t> times;
        // This map sends 0 → 0 and 1 → 2, so each selected time doubles.
        QVERIFY(PlanStretch(list, cues, {0, 0, 1, 2}, times));
        SwapTimes(list, cues, times);
        for (int i = 0; i < expected.size(); ++i)
            expected[i] = selected(i) ? before[i] * 2 : before[i];
        QCOMPARE(TimesOfList(list), expected);
        SwapTimes(list, cues, times);
        QCOMPARE(TimesOfList(list), before);

        // The first cue to blame is the first in list order, whichever block it is in.
        const int lastSelected = indices.isEmpty() ? 21 : indices.last();
        // Every other cue stays at 994 or more after a shift of -6. Time 5 goes to -1, so this cue
        // must be the one blamed, even in the last block.
        list.GetCue(lastSelected).Time = 5;
        const Status status = CheckShift(list, cues, -6);
        QCOMPARE(status.index, lastSelected);
    }

    void swapTimesWantsOneTimePerCue() {
        TV24List list = ListOf({10, 20});
        std::vector<std::int32_t> times{1};
        // One time for two cues is rejected before anything is swapped, as the check on the next
        // line shows.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, SwapTimes(list, CueSet::All(), times));
        QCOMPARE(TimesOfList(list), (Times{10, 20}));
        std::vector<std::int32_t> one{1};
        // The count matches here, but index 5 is beyond the two-cue list. This also throws and
        // leaves the times unchanged.
        QVERIFY_THROWS_EXCEPTION(TListIndexError, SwapTimes(list, CueSet::Of({5}), one));
        QCOMPARE(TimesOfList(list), (Times{10, 20}));
    }

    void timesOf_data() {
        QTest::addColumn<QString>("set");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("all") << "all" << true << 10 << 30;
        // Cues 0 and 2 have times 30 and 20. The span goes from the earliest to the latest
        // selected time, not from the first to the last index.
        QTest::newRow("some, not in time order") << "0 2" << true << 20 << 30;
        QTest::newRow("one") << "1" << true << 10 << 10;
        QTest::newRow("none") << "" << false << 0 << 0;
        QTest::newRow("outside the list") << "3" << false << 0 << 0;
    }
    void timesOf() {
        QFETCH(QString, set);
        const TV24List list = ListOf({30, 10, 20});
        const std::optional<TimeSpan> span = TimesOf(list, SetOf(list, set));
        QTEST(span.has_value(), "found");
        if (span) {
            QTEST(span->first, "first");
            QTEST(span->last, "last");
        }
    }

    void cueAtOrAfter_data() {
        QTest::addColumn<Times>("times");
        QTest::addColumn<int>("time");
        QTest::addColumn<int>("index");
        QTest::newRow("exact, the first of equal times") << Times{30, 10, 20, 10} << 10 << 1;
        QTest::newRow("between") << Times{30, 10, 20, 10} << 11 << 2;
        QTest::newRow("before all") << Times{30, 10, 20, 10} << 0 << 1;
        QTest::newRow("the last time") << Times{30, 10, 20, 10} << 30 << 0;
        QTest::newRow("after all") << Times{30, 10, 20, 10} << 31 << -1;
        // The first cue at or after 41 in list order is 50 at index 0, but 45 at index 2 is
        // closer. The search covers the whole list and does not assume it is sorted.
        QTest::newRow("a later cue comes closer") << Times{50, 40, 45} << 41 << 2;
        QTest::newRow("empty list") << Times{} << 0 << -1;
    }
    void cueAtOrAfter() {
        QFETCH(Times, times);
        QFETCH(int, time);
        QTEST(CueAtOrAfter(ListOf(times), time), "index");
    }

    void plainTimeText_data() {
        QTest::addColumn<qint64>("time");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64{0} << "0:00:00.00";
        // Hours do not wrap at 24. For example, 366101 = 360000 + 6000 + 100 + 1 is written
        // 1:01:01.01.
        QTest::newRow("16777215, past 24 hours") << qint64{16777215} << "46:36:12.15";
        QTest::newRow("1:01:01.01") << qint64{366101} << "1:01:01.01";
        QTest::newRow("negative") << qint64{-50} << "-0:00:00.50";
        // The magnitude of this value, 2^63, does not fit in qint64, yet the exact text is
        // expected.
        QTest::newRow("the smallest 64-bit value")
            << std::numeric_limits<qint64>::min() << "-25620477880152:09:18.08";
    }
    void plainTimeText() {
        QFETCH(qint64, time);
        QTEST(QString::fromStdString(PlainTimeText(time)), "text");
    }
};

// Builds a main that runs the slots without creating an application object. The moc include is
// needed because a Q_OBJECT class is declared in this .cpp file.
QTEST_APPLESS_MAIN(TestTimeTools)
#include "tst_timetools.moc"
