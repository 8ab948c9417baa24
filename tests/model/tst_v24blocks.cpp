// The cue list stores its cues in blocks; these tests drive inserts, deletes and ranges across block
// boundaries with a small block size and compare every step with a plain vector.

#include "v24obj.h"

#include <QTest>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

constexpr int SmallBlock = 4;

constexpr int Insert = 0;
constexpr int Delete = 1;
constexpr int InsertRange = 2;
constexpr int Take = 3;

// Every cue carries a serial number in Time and in a byte beyond the inline ones, so a cue that is
// lost, doubled or split from its data shows up.
TV24Cue Tagged(int serial) {
    TV24Cue cue;
    cue.Time = serial;
    cue.Length = 1;
    cue.SetByte(0, static_cast<std::uint8_t>(serial));
    cue.SetByte(200, static_cast<std::uint8_t>(serial * 7 + 1));
    return cue;
}

std::vector<TV24Cue> TaggedRange(int firstSerial, int count) {
    std::vector<TV24Cue> cues;
    cues.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        cues.push_back(Tagged(firstSerial + i));
    return cues;
}

// Checks the list against the reference by index and by iteration.
void Compare(const TV24List& list, const std::vector<TV24Cue>& reference) {
    QCOMPARE(list.Count(), static_cast<int>(reference.size()));
    for (int i = 0; i < list.Count(); ++i) {
        const TV24Cue& cue = list.GetCue(i);
        const TV24Cue& expected = reference[static_cast<std::size_t>(i)];
        QCOMPARE(cue.Time, expected.Time);
        QCOMPARE(cue.GetByte(0), expected.GetByte(0));
        QCOMPARE(cue.GetByte(200), expected.GetByte(200));
        // The block that holds the cue holds that very cue, at its place.
        const auto block = list.BlockAt(i);
        QVERIFY(block.first <= i && i < block.first + static_cast<int>(block.cues.size()));
        QCOMPARE(&block.cues[static_cast<std::size_t>(i - block.first)], &cue);
    }
    std::size_t walked = 0;
    for (const TV24Cue& cue : list) {
        QVERIFY(walked < reference.size());
        QCOMPARE(cue.Time, reference[walked].Time);
        ++walked;
    }
    QCOMPARE(walked, reference.size());
}

// The sort by time, stable, on a plain vector.
void StableSort(std::vector<TV24Cue>& cues) {
    std::stable_sort(cues.begin(), cues.end(),
                     [](const TV24Cue& a, const TV24Cue& b) { return a.Time < b.Time; });
}

} // namespace

class TestV24Blocks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A list of 12 cues in blocks of 4 (filled in order: 0-3, 4-7, 8-11), then one operation.
    void operationAtBlockBoundary_data() {
        QTest::addColumn<int>("operation");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("count");
        QTest::newRow("insert before first cue of list") << Insert << 0 << 1;
        QTest::newRow("insert before first cue of a block") << Insert << 4 << 1;
        QTest::newRow("insert before last cue of a block (split)") << Insert << 7 << 1;
        QTest::newRow("insert in the middle of a full block") << Insert << 6 << 1;
        QTest::newRow("append") << Insert << 12 << 1;
        QTest::newRow("delete first cue of a block") << Delete << 4 << 1;
        QTest::newRow("delete last cue of a block") << Delete << 7 << 1;
        QTest::newRow("delete last cue of list") << Delete << 11 << 1;
        QTest::newRow("delete a whole block") << Delete << 4 << 4;
        QTest::newRow("range into a block boundary") << InsertRange << 4 << 3;
        QTest::newRow("range larger than a block, mid block") << InsertRange << 6 << 9;
        QTest::newRow("range at the front") << InsertRange << 0 << 5;
        QTest::newRow("range appended") << InsertRange << 12 << 6;
        QTest::newRow("take within a block") << Take << 5 << 2;
        QTest::newRow("take a whole block") << Take << 4 << 4;
        QTest::newRow("take across two boundaries") << Take << 3 << 6;
        QTest::newRow("take everything") << Take << 0 << 12;
        QTest::newRow("take the tail") << Take << 9 << 3;
    }
    void operationAtBlockBoundary() {
        QFETCH(int, operation);
        QFETCH(int, index);
        QFETCH(int, count);
        TV24List list(SmallBlock);
        std::vector<TV24Cue> reference;
        for (int i = 0; i < 12; ++i) {
            list.Add(Tagged(i));
            reference.push_back(Tagged(i));
        }
        const auto at = [&](int i) { return reference.begin() + i; };
        if (operation == Insert) {
            list.Insert(index, Tagged(100));
            reference.insert(at(index), Tagged(100));
        } else if (operation == Delete) {
            for (int i = 0; i < count; ++i)
                list.Delete(index);
            reference.erase(at(index), at(index + count));
        } else if (operation == InsertRange) {
            list.InsertRange(index, TaggedRange(100, count));
            const std::vector<TV24Cue> added = TaggedRange(100, count);
            reference.insert(at(index), added.begin(), added.end());
        } else {
            const std::vector<TV24Cue> taken = list.TakeRange(index, count);
            QCOMPARE(static_cast<int>(taken.size()), count);
            for (int i = 0; i < count; ++i)
                QCOMPARE(taken[static_cast<std::size_t>(i)].Time, index + i);
            reference.erase(at(index), at(index + count));
        }
        Compare(list, reference);
        // The list stays usable at its ends after the change.
        list.Insert(0, Tagged(200));
        list.Add(Tagged(201));
        reference.insert(reference.begin(), Tagged(200));
        reference.push_back(Tagged(201));
        Compare(list, reference);
    }

    // Uneven blocks (after inserts and deletes in the middle) sort to the stable order, with keys and
    // in place.
    void sortUnevenBlocks_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("short list") << 300 << false;
        QTest::newRow("long list") << 3000 << false;
        QTest::newRow("short list in place") << 300 << true;
        QTest::newRow("long list in place") << 3000 << true;
    }
    void sortUnevenBlocks() {
        QFETCH(int, count);
        QFETCH(bool, inPlace);
        std::mt19937 random(static_cast<std::uint32_t>(count));
        TV24List list(8);
        std::vector<TV24Cue> reference;
        for (int i = 0; i < count; ++i) {
            TV24Cue cue = Tagged(i);
            cue.Time = static_cast<std::int32_t>(random() % 50);
            const auto index = static_cast<int>(random() % static_cast<std::uint32_t>(reference.size() + 1));
            reference.insert(reference.begin() + index, cue);
            list.Insert(index, std::move(cue));
            if (i % 3 == 0) {
                const auto gone = static_cast<int>(random() % static_cast<std::uint32_t>(reference.size()));
                reference.erase(reference.begin() + gone);
                list.Delete(gone);
            }
        }
        QVERIFY(!list.IsSorted());
        if (inPlace)
            list.SortInPlace();
        else
            list.Sort();
        StableSort(reference);
        QVERIFY(list.IsSorted());
        Compare(list, reference);
    }

    // A long list is looked at in ranges on several threads: a single fall is found wherever it lies,
    // at the first cue of a range too, and equal times are no fall.
    void isSortedFindsOneFall_data() {
        QTest::addColumn<int>("fallAt"); // the cue whose time is below the one before it; -1: none
        constexpr int Count = 1 << 17;
        QTest::newRow("rising") << -1;
        QTest::newRow("the second cue") << 1;
        QTest::newRow("the first cue of the second half") << Count / 2;
        QTest::newRow("the last cue of the first half") << Count / 2 - 1;
        QTest::newRow("the last cue") << Count - 1;
    }
    void isSortedFindsOneFall() {
        QFETCH(int, fallAt);
        constexpr int Count = 1 << 17;
        TV24List list;
        for (int i = 0; i < Count; ++i) // pairs of equal times, one cue set below the one before it
            list.AddNew().Time = i == fallAt ? (i - 1) / 2 * 2 - 1 : i / 2 * 2;
        bool rises = true;
        for (int i = 1; i < Count; ++i)
            rises = rises && list.GetCue(i - 1).Time <= list.GetCue(i).Time;
        QCOMPARE(rises, fallAt < 0);
        QCOMPARE(list.IsSorted(), rises);
    }

    // A seeded mix of every changing operation, with sorts in between, against a plain vector.
    void randomOperationsMatchVector_data() {
        QTest::addColumn<int>("blockSize");
        QTest::addColumn<std::uint32_t>("seed");
        QTest::newRow("blocks of 2") << 2 << 1u;
        QTest::newRow("blocks of 4") << 4 << 2u;
        QTest::newRow("blocks of 8") << 8 << 3u;
        QTest::newRow("blocks of 16") << 16 << 4u;
    }
    void randomOperationsMatchVector() {
        QFETCH(int, blockSize);
        QFETCH(std::uint32_t, seed);
        std::mt19937 random(seed);
        const auto below = [&](int n) { return static_cast<int>(random() % static_cast<std::uint32_t>(n)); };
        TV24List list(blockSize);
        std::vector<TV24Cue> reference;
        int serial = 0;
        for (int step = 0; step < 3000; ++step) {
            const int count = static_cast<int>(reference.size());
            const auto at = [&](int i) { return reference.begin() + i; };
            switch (below(count < 5 ? 3 : 8)) {
            case 0:
            case 1:
            case 2: {
                const int index = below(count + 1);
                list.Insert(index, Tagged(serial));
                reference.insert(at(index), Tagged(serial));
                ++serial;
                break;
            }
            case 3:
            case 4: {
                const int index = below(count);
                list.Delete(index);
                reference.erase(at(index));
                break;
            }
            case 5: {
                const int index = below(count + 1);
                const int n = below(3 * blockSize);
                list.InsertRange(index, TaggedRange(serial, n));
                const std::vector<TV24Cue> added = TaggedRange(serial, n);
                reference.insert(at(index), added.begin(), added.end());
                serial += n;
                break;
            }
            case 6: {
                const int first = below(count);
                const int n = 1 + below(std::min(count - first, 3 * blockSize));
                const std::vector<TV24Cue> taken = list.TakeRange(first, n);
                QCOMPARE(static_cast<int>(taken.size()), n);
                for (int i = 0; i < n; ++i)
                    QCOMPARE(taken[static_cast<std::size_t>(i)].Time,
                             reference[static_cast<std::size_t>(first + i)].Time);
                reference.erase(at(first), at(first + n));
                break;
            }
            default: {
                // Give a few cues equal times so the sort's handling of ties is exercised too.
                const int index = below(count);
                list.GetCue(index).Time = 5;
                reference[static_cast<std::size_t>(index)].Time = 5;
                if (below(4) == 0) {
                    list.Sort();
                    StableSort(reference);
                }
                break;
            }
            }
            if (step % 50 == 0 || reference.size() < 20)
                Compare(list, reference);
            if (QTest::currentTestFailed())
                return;
        }
        Compare(list, reference);
    }

    // Filled over several threads by whole blocks: every cue made once, with its own index, after
    // what the list held; a fill that throws leaves the list as it was.
    void appendFilled_data() {
        QTest::addColumn<int>("blockSize");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("failAt");
        QTest::newRow("one thread") << 8 << 0 << 100 << 1 << -1;
        QTest::newRow("two threads, part of a block") << 8 << 0 << 101 << 2 << -1;
        QTest::newRow("more threads than blocks") << 8 << 3 << 13 << 5 << -1;
        QTest::newRow("after a short block") << 16 << 5 << 1000 << 3 << -1;
        QTest::newRow("nothing") << 8 << 4 << 0 << 2 << -1;
        QTest::newRow("fails in the last part") << 8 << 3 << 100 << 2 << 97;
        QTest::newRow("fails in the first part") << 8 << 3 << 100 << 2 << 5;
    }
    void appendFilled() {
        QFETCH(int, blockSize);
        QFETCH(int, before);
        QFETCH(int, count);
        QFETCH(int, threads);
        QFETCH(int, failAt);
        TV24List list(blockSize);
        std::vector<TV24Cue> reference;
        for (int i = 0; i < before; ++i) {
            list.Add(Tagged(i));
            reference.push_back(Tagged(i));
        }
        const auto fill = [failAt](TV24Cue& cue, int index) {
            if (index == failAt)
                throw std::runtime_error("fill failed");
            if (cue.Time != 0 || cue.Length != 0)
                throw std::logic_error("not a zero cue");
            cue = Tagged(index);
        };
        if (failAt >= 0) {
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, list.AppendFilled(count, threads, fill));
        } else {
            list.AppendFilled(count, threads, fill);
            for (int i = 0; i < count; ++i)
                reference.push_back(Tagged(before + i));
        }
        Compare(list, reference);
        list.Add(Tagged(-1)); // still usable at its end
        reference.push_back(Tagged(-1));
        Compare(list, reference);
    }
};

QTEST_APPLESS_MAIN(TestV24Blocks)
#include "tst_v24blocks.moc"
