/*
 * Checks the cue and cue-list model, and the settings-byte decoder, under Qt Test. Lists are built
 * with ListOf, which tags each cue with its 1-based position in AuxByte. PositionsOf reads those
 * tags back, so a test can see exactly where each cue ended up after an insert, a delete or a
 * sort. The byte tests cover both sides of TV24Cue::InlineSize, because storage past that boundary
 * is handled differently from the inline part. The sort tests compare Sort, SortInPlace and
 * SortedPositions against std::stable_sort.
 */
#include "v24obj.h"
#include "v24settings.h"

#include <QTest>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

using Times = QList<std::int32_t>;
using Positions = QList<int>;

namespace {

// A list whose cues carry their 1-based position in AuxByte, so that a test can see where each went.
TV24List ListOf(const Times& times) {
    // AuxByte is a uint8_t, so the position tag only works for lists of at most 255 cues; the sort
    // tests here stay far below that.
    TV24List list;
    for (int i = 0; i < times.size(); ++i) {
        TV24Cue cue;
        cue.Time = times[i];
        cue.AuxByte = static_cast<std::uint8_t>(i + 1);
        list.Add(std::move(cue));
    }
    return list;
}

// Returns the tags in the list's current order. For example, after swapping the first two cues of
// ListOf({a, b, c}) it gives {2, 1, 3}.
Positions PositionsOf(const TV24List& list) {
    Positions result;
    for (int i = 0; i < list.Count(); ++i)
        result += list.GetCue(i).AuxByte;
    return result;
}

} // namespace

// Every slot builds its own list or cue, so no test depends on another test or on the order in
// which they run.
class TestV24Obj : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A default cue must be all zero, including every one of the DataSize payload bytes, not just
    // the inline ones.
    void newCueIsZero() {
        const TV24Cue cue;
        QCOMPARE(cue.Time, 0);
        QCOMPARE(cue.Flag, false);
        QCOMPARE(cue.AuxByte, 0);
        QCOMPARE(cue.Length, 0);
        for (int i = 0; i < TV24Cue::DataSize; ++i)
            QCOMPARE(cue.GetByte(static_cast<std::uint8_t>(i)), 0);
    }

    // These indices sit on both sides of the inline boundary, plus the two ends of the 0..255
    // range.
    void setByteReadsBackAlone_data() {
        QTest::addColumn<int>("index");
        QTest::newRow("first") << 0;
        QTest::newRow("last kept inline") << TV24Cue::InlineSize - 1;
        QTest::newRow("first beyond inline") << TV24Cue::InlineSize;
        QTest::newRow("last") << 255;
    }
    // SetByte must not change Length and must not touch any other byte. Length is set to 2 first,
    // so writing beyond it shows that GetByte and SetByte ignore Length.
    void setByteReadsBackAlone() {
        QFETCH(int, index);
        TV24Cue cue;
        cue.Length = 2;
        cue.SetByte(static_cast<std::uint8_t>(index), 0xA5);
        QCOMPARE(cue.Length, 2);
        for (int i = 0; i < TV24Cue::DataSize; ++i)
            QCOMPARE(cue.GetByte(static_cast<std::uint8_t>(i)), i == index ? 0xA5 : 0);
    }

    // Lowering Length from 200 to 2 must not drop the stored bytes: GetByte still reads all 200,
    // and a later SetByte changes only its own index.
    void shortenedCueKeepsOldBytes() {
        TV24Cue cue;
        for (int i = 0; i < 200; ++i)
            cue.SetByte(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i + 1));
        cue.Length = 200;
        cue.Length = 2;
        for (int i = 0; i < 200; ++i)
            QCOMPARE(cue.GetByte(static_cast<std::uint8_t>(i)), i + 1);
        cue.SetByte(100, 0);
        QCOMPARE(cue.GetByte(100), 0);
        QCOMPARE(cue.GetByte(101), 102);
    }

    // The counts cover nothing, exactly the inline part, one byte beyond it, and all DataSize
    // bytes.
    void bulkBytesMatchSingleBytes_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("none") << 0;
        QTest::newRow("inline only") << TV24Cue::InlineSize;
        QTest::newRow("one beyond inline") << TV24Cue::InlineSize + 1;
        QTest::newRow("all") << TV24Cue::DataSize;
    }
    // SetBytes must give the same result as SetByte on each of the first count bytes. GetBytes
    // must write exactly count bytes to its target and leave the rest of the buffer alone.
    void bulkBytesMatchSingleBytes() {
        QFETCH(int, count);
        std::array<std::uint8_t, TV24Cue::DataSize> bytes{};
        for (int i = 0; i < TV24Cue::DataSize; ++i)
            bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
        TV24Cue cue;
        cue.SetByte(255, 9); // kept when count stops short of it
        cue.SetBytes(bytes.data(), count);
        for (int i = 0; i < TV24Cue::DataSize; ++i) {
            // Byte 255 stays 9 unless count reaches it; with count equal to DataSize it is
            // overwritten by 255 - 255 = 0.
            const int expected = i < count ? 255 - i : (i == 255 ? 9 : 0);
            QCOMPARE(int(cue.GetByte(static_cast<std::uint8_t>(i))), expected);
        }
        std::array<std::uint8_t, TV24Cue::DataSize> out;
        out.fill(0xEE);
        // The 0xEE fill shows that GetBytes writes nothing past count.
        cue.GetBytes(out.data(), count);
        for (int i = 0; i < TV24Cue::DataSize; ++i)
            QCOMPARE(int(out[static_cast<std::size_t>(i)]), i < count ? 255 - i : 0xEE);
    }

    // An empty vector's data() may be null; reading no bytes into it must not touch it.
    void noBytesIntoNoBuffer() {
        TV24Cue cue;
        cue.SetByte(0, 0x41);
        std::vector<std::uint8_t> none;
        cue.GetBytes(none.data(), 0);
        // A negative count must also read nothing and must not dereference the null pointer.
        cue.GetBytes(nullptr, -3);
        cue.SetBytes(none.data(), 0);
        QCOMPARE(int(cue.GetByte(0)), 0x41);
    }

    // Copy construction and assignment must duplicate the bytes beyond the inline part rather than
    // share them: changing the copy leaves the original as it was.
    void copiesAreIndependent() {
        TV24Cue original;
        original.Time = 7;
        original.Length = 1;
        original.SetByte(3, 0x11);
        original.SetByte(200, 0x22);
        TV24Cue copy(original);
        copy.SetByte(3, 0x33);
        copy.SetByte(200, 0x44);
        QCOMPARE(original.GetByte(3), 0x11);
        QCOMPARE(original.GetByte(200), 0x22);

        TV24Cue assigned;
        assigned.SetByte(250, 0x55);
        // Assignment replaces the whole payload, so byte 250, which the target had set, becomes 0
        // because the source never set it.
        assigned = original;
        QCOMPARE(assigned.Time, 7);
        QCOMPARE(assigned.GetByte(200), 0x22);
        QCOMPARE(assigned.GetByte(250), 0);
        assigned.SetByte(200, 0x66);
        QCOMPARE(original.GetByte(200), 0x22);
    }

    // The list's Settings byte defaults to 99, and Clear resets it to 99 as well as emptying the
    // list.
    void newAndClearedListHaveDefaultSettings() {
        TV24List list;
        QCOMPARE(list.Count(), 0);
        QCOMPARE(list.Settings, 99);
        list.Settings = 255;
        list.Add(TV24Cue());
        list.Add(TV24Cue());
        // Settings was changed to 255 just before, so reading 99 afterwards shows that Clear
        // restored the default rather than keeping the old value.
        list.Clear();
        QCOMPARE(list.Count(), 0);
        QCOMPARE(list.Settings, 99);
    }

    // Add returns the new cue's index. Insert accepts any index from 0 to Count, inclusive. AddNew
    // returns a reference to a zeroed cue that has already been appended. GetCue returns a
    // reference that can be written through.
    void addInsertDelete() {
        TV24List list = ListOf({10, 20});
        TV24Cue cue;
        cue.AuxByte = 9;
        QCOMPARE(list.Add(cue), 2);
        cue.AuxByte = 8;
        list.Insert(0, cue);
        cue.AuxByte = 7;
        // Inserting at Count appends, so the expected tags become 8, 1, 2, 9, 7.
        list.Insert(list.Count(), cue);
        QCOMPARE(PositionsOf(list), Positions({8, 1, 2, 9, 7}));
        list.Delete(1);
        list.Delete(list.Count() - 1);
        QCOMPARE(PositionsOf(list), Positions({8, 2, 9}));
        TV24Cue& fresh = list.AddNew();
        QCOMPARE(fresh.Time, 0);
        QCOMPARE(fresh.GetByte(255), 0);
        fresh.AuxByte = 6;
        QCOMPARE(PositionsOf(list), Positions({8, 2, 9, 6}));
        // Writing through the returned reference must change the stored cue, which the read on the
        // next line confirms.
        list.GetCue(1).Time = 99; // by reference
        QCOMPARE(list.GetCue(1).Time, 99);
    }

    // GetCue and Delete reject the index Count, but Insert accepts it, so for a 3-cue list the
    // first bad Insert index is 4.
    void indexErrors_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("index");
        QTest::newRow("GetCue below") << "GetCue" << -1;
        QTest::newRow("GetCue at Count") << "GetCue" << 3;
        QTest::newRow("Insert below") << "Insert" << -1;
        QTest::newRow("Insert past Count") << "Insert" << 4;
        QTest::newRow("Delete below") << "Delete" << -1;
        QTest::newRow("Delete at Count") << "Delete" << 3;
    }
    // When the operation throws nothing, message stays empty and the comparison below fails. A
    // rejected call must also leave the list unchanged.
    void indexErrors() {
        QFETCH(QString, operation);
        QFETCH(int, index);
        TV24List list = ListOf({1, 2, 3});
        QString message;
        try {
            if (operation == u"GetCue")
                (void)list.GetCue(index);
            else if (operation == u"Insert")
                list.Insert(index, TV24Cue());
            else
                list.Delete(index);
        } catch (const TListIndexError& error) {
            message = QString::fromUtf8(error.what());
            QCOMPARE(error.Index(), index);
        }
        // The error text has to contain the offending index, and Index() has to return it too.
        QCOMPARE(message, QStringLiteral("Der Index der Liste überschreitet das Maximum (%1)").arg(index));
        QCOMPARE(PositionsOf(list), Positions({1, 2, 3}));
    }

    // MaxLength is the largest Length of any cue, and 0 for an empty list.
    void maxLength_data() {
        QTest::addColumn<QList<int>>("lengths");
        QTest::addColumn<int>("expected");
        QTest::newRow("empty") << QList<int>{} << 0;
        QTest::newRow("3, 200, 16") << QList<int>{3, 200, 16} << 200;
        QTest::newRow("zeros") << QList<int>{0, 0} << 0;
        QTest::newRow("255 last") << QList<int>{1, 255} << 255;
    }
    void maxLength() {
        QFETCH(QList<int>, lengths);
        QFETCH(int, expected);
        TV24List list;
        for (int length : lengths) {
            TV24Cue cue;
            cue.Length = static_cast<std::uint8_t>(length);
            list.Add(std::move(cue));
        }
        QCOMPARE(int(list.MaxLength()), expected);
    }

    // Times carry position tags, and the expected order is the stable one: cues with equal times
    // keep their list order. The lists range from empty to twelve cues.
    void sort_data() {
        QTest::addColumn<Times>("times");
        QTest::addColumn<Positions>("expected");
        QTest::newRow("empty") << Times{} << Positions{};
        QTest::newRow("one") << Times{5} << Positions{1};
        QTest::newRow("eight equal keep order") << Times(8, 42) << Positions{1, 2, 3, 4, 5, 6, 7, 8};
        QTest::newRow("equal keep order under 9") << Times{3, 1, 3, 1, 2} << Positions{2, 4, 5, 1, 3};
        QTest::newRow("nine, equal times keep order")
            << Times{0, 0, 0, 0, 1, 0, 0, 0, 0} << Positions{1, 2, 3, 4, 6, 7, 8, 9, 5};
        // Time 1 is held by positions 9 and 12, time 3 by 2, 4, 7 and 11, time 5 by 5 and 8, and
        // time 7 by 1, 3, 6 and 10, which together give the expected order.
        QTest::newRow("twelve, two ties across the list")
            << Times{7, 3, 7, 3, 5, 7, 3, 5, 1, 7, 3, 1} << Positions{9, 12, 2, 4, 7, 11, 5, 8, 1, 3, 6, 10};
        QTest::newRow("already sorted with ties")
            << Times{1, 1, 2, 2, 2, 3, 4, 4, 4, 5} << Positions{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        QTest::newRow("reverse with ties")
            << Times{9, 9, 8, 8, 7, 7, 6, 6, 5, 5} << Positions{9, 10, 7, 8, 5, 6, 3, 4, 1, 2};
        // Times are compared as signed values, so -1 sorts before 0.
        QTest::newRow("signed") << Times{0, -1} << Positions{2, 1};
        // INT32_MIN and INT32_MAX must sort correctly at both ends without overflowing in the
        // comparison.
        QTest::newRow("extremes") << Times{INT32_MAX, 0, INT32_MIN} << Positions{3, 2, 1};
        QTest::newRow("descending") << Times{5, 4, 3, 2, 1} << Positions{5, 4, 3, 2, 1};
    }
    void sort() {
        QFETCH(Times, times);
        QFETCH(Positions, expected);
        TV24List list = ListOf(times);
        list.Sort();
        QCOMPARE(PositionsOf(list), expected);
    }

    // Many equal times, short and long lists, both ways of sorting (with keys, and in place as when no
    // memory is left): the order is exactly the stable one, checked against std::stable_sort.
    void sortMatchesStableOrder_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("inPlace");
        for (const int count : {9, 17, 500, 1023, 1024, 5000}) {
            QTest::addRow("%d", count) << count << false;
            QTest::addRow("%d in place", count) << count << true;
        }
    }
    // Bytes 0 and 1 carry the cue's original index (low and high byte), so after sorting each cue
    // can be matched to the reference pair that std::stable_sort put in the same slot.
    void sortMatchesStableOrder() {
        QFETCH(int, count);
        QFETCH(bool, inPlace);
        // The random generator is seeded with count, so each row is repeatable and different from
        // the other rows.
        std::mt19937 random{static_cast<std::uint32_t>(count)};
        std::vector<std::pair<std::int32_t, int>> reference;
        // The in-place rows build the list with a block size of 64 instead of DefaultBlockSize and
        // then call SortInPlace.
        TV24List list(inPlace ? 64 : TV24List::DefaultBlockSize);
        for (int i = 0; i < count; ++i) {
            TV24Cue cue;
            // random() % 7 - 3 gives times from -3 to 3, so even short lists have many ties.
            cue.Time = static_cast<std::int32_t>(random() % 7) - 3;
            cue.Length = 2;
            cue.SetByte(0, static_cast<std::uint8_t>(i));
            cue.SetByte(1, static_cast<std::uint8_t>(i >> 8));
            cue.SetByte(100, static_cast<std::uint8_t>(i + 3)); // data beyond the inline bytes moves too
            reference.emplace_back(cue.Time, i);
            list.Add(std::move(cue));
        }
        std::stable_sort(reference.begin(), reference.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        if (inPlace)
            list.SortInPlace();
        else
            list.Sort();
        for (int i = 0; i < count; ++i) {
            const TV24Cue& cue = list.GetCue(i);
            // For example, a tag byte 0 of 0x88 and byte 1 of 0x13 gives 0x1388 = 5000.
            const int tag = cue.GetByte(0) | (cue.GetByte(1) << 8);
            QCOMPARE(cue.Time, reference[std::size_t(i)].first);
            QCOMPARE(tag, reference[std::size_t(i)].second);
            QCOMPARE(cue.GetByte(100), static_cast<std::uint8_t>(tag + 3));
        }
    }

    // Times across the whole signed range take every pass of the radix sort.
    void sortedPositionsOverWideTimes() {
        // SortedPositions must return the indices of the times in stable sorted order, the same as
        // the iota plus stable_sort reference.
        std::mt19937 random(99);
        std::vector<std::int32_t> times(3000);
        for (std::int32_t& time : times)
            time = static_cast<std::int32_t>(random() % 5 == 0 ? random() % 3 : random());
        std::vector<int> expected(times.size());
        std::iota(expected.begin(), expected.end(), 0);
        std::stable_sort(expected.begin(), expected.end(),
                         [&times](int a, int b) { return times[std::size_t(a)] < times[std::size_t(b)]; });
        QCOMPARE(SortedPositions(times), expected);
    }

    // A long list, with cues that carry data beyond the inline bytes.
    void sortLongListKeepsEveryCue() {
        // With 5000 cues, both the time order and each cue's payload have to survive the sort.
        // Byte 0 and byte 200 are both derived from the time, so any cue whose bytes got separated
        // from its time would show up.
        std::mt19937 random(1234);
        TV24List list;
        QList<std::int32_t> times;
        for (int i = 0; i < 5000; ++i) {
            TV24Cue cue;
            // Times from -100 to 599 give repeated values, and their bytes wrap when cast to
            // uint8_t.
            cue.Time = static_cast<std::int32_t>(random() % 700) - 100;
            cue.Length = 1;
            cue.SetByte(0, static_cast<std::uint8_t>(cue.Time));
            cue.SetByte(200, static_cast<std::uint8_t>(cue.Time + 1));
            times += cue.Time;
            list.Add(std::move(cue));
        }
        list.Sort();
        // Only the times are compared, not their order of origin, so a plain std::sort is enough
        // for the reference.
        std::sort(times.begin(), times.end());
        for (int i = 0; i < list.Count(); ++i) {
            const TV24Cue& cue = list.GetCue(i);
            QCOMPARE(cue.Time, times[i]);
            QCOMPARE(cue.GetByte(0), static_cast<std::uint8_t>(cue.Time));
            QCOMPARE(cue.GetByte(200), static_cast<std::uint8_t>(cue.Time + 1));
        }
    }

    // The settings byte holds the baud code in bits 0-2, the parity code in bits 3-4, and one bit
    // each for stop bits (5) and data bits (6). For example, 99 = 64 + 32 + 3 gives baud 3, parity
    // 0, and stop and data bits 1.
    void settingsFields_data() {
        QTest::addColumn<int>("settings");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<bool>("has");
        QTest::newRow("default 99") << 99 << 3 << 0 << 1 << 1 << true;
        // 227 is 99 plus bit 7, which none of the field getters reads.
        QTest::newRow("bit 7 set, 227") << 227 << 3 << 0 << 1 << 1 << true;
        // 255 has baud code 7, and HasSettings reports false for this byte.
        QTest::newRow("none, 255") << 255 << 7 << 3 << 1 << 1 << false;
        // 254 = 0b11111110 gives baud 6, parity 3 and both single bits set, and it still counts as
        // having settings.
        QTest::newRow("254") << 254 << 6 << 3 << 1 << 1 << true;
        QTest::newRow("0") << 0 << 0 << 0 << 0 << 0 << true;
    }
    // QTEST compares each getter's result with the column of the same name in the current row.
    void settingsFields() {
        QFETCH(int, settings);
        const auto s = static_cast<std::uint8_t>(settings);
        QTEST(v24settings::BaudCode(s), "baud");
        QTEST(v24settings::ParityCode(s), "parity");
        QTEST(v24settings::StopBitCode(s), "stopBits");
        QTEST(v24settings::DataBitCode(s), "dataBits");
        QTEST(v24settings::HasSettings(s), "has");
    }
};

// The test object is a plain QObject, so no QApplication is created.
QTEST_APPLESS_MAIN(TestV24Obj)
#include "tst_v24obj.moc"
