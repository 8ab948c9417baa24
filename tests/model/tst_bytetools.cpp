/*
 * Tests byte search, occurrence counting and replacement over cue data from cuetools, using small
 * lists built from hex descriptions. Bytes parses the descriptions. CueOf turns one into a cue
 * that may hold bytes past Length, with Time, AuxByte and Flag taken from its position. HexOf
 * reads back only the first Length bytes, so bytes past Length never show in a comparison. The
 * find tests run FindCue over fixed rows and over every start in a list of uneven blocks. The
 * replace tests plan edits, check that the list is untouched, apply the edits with SwapCues and
 * swap again to undo.
 */
#include "bytetools.h"

#include <QTest>

using namespace cuetools;

namespace {

// Hex pairs separated by blanks; "NxHH" stands for N bytes HH.
std::vector<std::uint8_t> Bytes(const QByteArray& hex) {
    // Tokens are split at single blanks, so a double blank gives an empty token, which is skipped;
    // an empty description gives no bytes.
    std::vector<std::uint8_t> bytes;
    for (const QByteArray& token : hex.split(' ')) {
        if (token.isEmpty())
            continue;
        // Without an 'x', indexOf gives -1 and mid(0) takes the whole token: "41" is one byte
        // 0x41, while "15x00" gives count 15 and byte 0x00.
        const qsizetype times = token.indexOf('x');
        const int count = times < 0 ? 1 : token.left(times).toInt();
        const auto byte = static_cast<std::uint8_t>(token.mid(times + 1).toUInt(nullptr, 16));
        bytes.insert(bytes.end(), static_cast<std::size_t>(count), byte);
    }
    return bytes;
}

// A cue's data bytes in hex; bytes after a '|' are stored above Length, where no tool may look.
TV24Cue CueOf(const QByteArray& desc, int serial) {
    // "41 42|43" stores three bytes but ends with Length 2, leaving 0x43 past Length.
    const qsizetype bar = desc.indexOf('|');
    const std::vector<std::uint8_t> data = Bytes(bar < 0 ? desc : desc.left(bar));
    std::vector<std::uint8_t> all = data;
    if (bar >= 0) {
        const std::vector<std::uint8_t> stale = Bytes(desc.mid(bar + 1));
        all.insert(all.end(), stale.begin(), stale.end());
    }
    TV24Cue cue;
    // These values let tests see that a cue kept its place after an edit: the cue at list index i
    // (serial i+1) has Time (i+1)*100, AuxByte i+1, and Flag set when i is even.
    cue.Time = serial * 100;
    cue.AuxByte = static_cast<std::uint8_t>(serial);
    cue.Flag = serial % 2 == 1;
    // An empty description makes no SetBytes call.
    if (!all.empty())
        cue.SetBytes(all.data(), static_cast<int>(all.size()));
    // Length is set after SetBytes, so it ends at the data before any '|', whatever SetBytes left
    // in it.
    cue.Length = static_cast<std::uint8_t>(data.size());
    return cue;
}

TV24List ListOf(const QByteArrayList& specs) {
    TV24List list;
    // Serials start at 1, so index 0 holds serial 1.
    for (int i = 0; i < specs.size(); ++i)
        list.Add(CueOf(specs[i], i + 1));
    return list;
}

QByteArray HexOf(const TV24Cue& cue) {
    // Only Length bytes are read, written as uppercase hex pairs with blanks, e.g. "1B 41".
    QByteArray bytes(cue.Length, '\0');
    cue.GetBytes(reinterpret_cast<std::uint8_t*>(bytes.data()), cue.Length);
    return bytes.toHex(' ').toUpper();
}

QByteArrayList HexOf(const TV24List& list) {
    QByteArrayList cues;
    for (const TV24Cue& cue : list)
        cues += HexOf(cue);
    return cues;
}

// The description of a list as HexOf gives it back (stale bytes dropped, repeats written out).
QByteArrayList Normalised(const QByteArrayList& specs) {
    // Expected values can then use the "NxHH" shorthand and still compare equal to HexOf's full
    // form.
    return HexOf(ListOf(specs));
}

// "all" selects every cue; otherwise the blank-separated indices are kept in the order given, so
// "2 0" names cues 2 and 0 and "" names none.
CueSet SetOf(const QString& desc) {
    if (desc == u"all")
        return CueSet::All();
    std::vector<int> indices;
    for (const QString& index : desc.split(u' ', Qt::SkipEmptyParts))
        indices.push_back(index.toInt());
    return CueSet::Of(std::move(indices));
}

} // namespace

// QTest runs each private slot in turn, and a slot with a _data twin once per row of that table.
class TestByteTools : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findCue_data() {
        QTest::addColumn<QByteArrayList>("cues");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("from");
        QTest::addColumn<bool>("backward");
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<int>("found");
        // Index 1 is empty, and 2 and 4 both start with 1B 41; from -1 stands before the first cue
        // and from 5 after the last.
        const QByteArrayList cues{"41 42 43", "", "1B 41", "41 42", "1B 41 0D"};
        QTest::newRow("forward from before the first") << cues << "1B 41" << -1 << false << false << 2;
        // Cue 2 itself matches, but the search starts after it and goes on to 4.
        QTest::newRow("forward skips the cue it starts from") << cues << "1B 41" << 2 << false << false << 4;
        QTest::newRow("forward stops at the end") << cues << "1B 41" << 4 << false << false << -1;
        // Nothing follows cue 4, so the search wraps to 0 and reaches 2.
        QTest::newRow("forward wraps round") << cues << "1B 41" << 4 << false << true << 2;
        QTest::newRow("backward") << cues << "1B 41" << 4 << true << false << 2;
        QTest::newRow("backward stops at the start") << cues << "1B 41" << 2 << true << false << -1;
        QTest::newRow("backward wraps round") << cues << "1B 41" << 2 << true << true << 4;
        QTest::newRow("backward from after the last") << cues << "0D" << 5 << true << false << 4;
        // With wrap, the start cue itself is visited last, so a search from 4 can return 4.
        QTest::newRow("wrap comes round to the only match") << cues << "0D" << 4 << false << true << 4;
        QTest::newRow("backward wrap to the only match") << cues << "43" << 0 << true << true << 0;
        QTest::newRow("at the end of a cue") << cues << "42 43" << -1 << false << false << 0;
        QTest::newRow("at the start of a cue") << cues << "41 42" << 0 << false << false << 3;
        QTest::newRow("a whole cue") << cues << "1B 41 0D" << 0 << false << false << 4;
        // The pattern has four bytes and no cue more than three, so there is no match even with
        // wrap.
        QTest::newRow("longer than every cue") << cues << "1B 41 0D 00" << -1 << false << true << -1;
        // An empty pattern matches nothing rather than every cue.
        QTest::newRow("empty pattern") << cues << "" << -1 << false << true << -1;
        QTest::newRow("nowhere, with wrap") << cues << "FF" << 2 << false << true << -1;
        QTest::newRow("empty list") << QByteArrayList{} << "41" << -1 << false << true << -1;
        QTest::newRow("not in the bytes above Length")
            << QByteArrayList{"41 42|43"} << "42 43" << -1 << false << true << -1;
        // The first 41 begins a false match; the real one at offset 1 must still be found.
        QTest::newRow("a false start just before")
            << QByteArrayList{"41 41 42"} << "41 42" << -1 << false << false << 0;
        // The pattern sits at offsets 15 and 16, after fifteen zero bytes.
        QTest::newRow("across the inline bytes and the rest")
            << QByteArrayList{"15x00 41 42 43"} << "41 42" << -1 << false << false << 0;
        // 255 bytes, the largest count a uint8_t holds; the match ends at the last byte, index
        // 254.
        QTest::newRow("in the last of 255 bytes")
            << QByteArrayList{"254x00 7F"} << "00 7F" << -1 << false << false << 0;
    }
    void findCue() {
        QFETCH(QByteArrayList, cues);
        QFETCH(QString, pattern);
        QFETCH(int, from);
        QFETCH(bool, backward);
        QFETCH(bool, wrap);
        const TV24List list = ListOf(cues);
        const std::vector<std::uint8_t> bytes = Bytes(pattern.toLatin1());
        // The result is the index of the cue found, or -1.
        QTEST(FindCue(list, from, bytes, backward ? Direction::Backward : Direction::Forward, wrap), "found");
    }

    // In blocks of 4 cues, made uneven by an insert and a delete, every start, way and wrap against
    // the cues known to match.
    void findCueAcrossBlocks() {
        TV24List list(4);
        // Serials 0 to 22 give 23 cues whose data do not match.
        for (int i = 0; i < 23; ++i)
            list.Add(CueOf("41 42", i));
        list.Insert(3, CueOf("41 42", 99)); // splits the first block
        // The insert made 24 cues; this delete brings the count back to 23.
        list.Delete(12);
        // These indices are set after the insert and delete, so they name final positions; each
        // cue holds 00 1B 41, a match at offset 1.
        const QList<int> matching{0, 5, 8, 15, 22};
        for (const int index : matching)
            list.GetCue(index) = CueOf("00 1B 41", index);
        const std::vector<std::uint8_t> pattern = Bytes("1B 41");
        const int count = list.Count();
        // Starts run from -1 to count, so both ends, before the first cue and after the last, are
        // tried.
        for (int from = -1; from <= count; ++from) {
            for (const bool wrap : {false, true}) {
                // The cues in the order each search visits them, one index at a time.
                QList<int> forward;
                // Forward visits from+1 to the end, then with wrap 0 up to from, capped at
                // count-1; e.g. from 5 without wrap visits 6 to 22 and finds 8.
                for (int i = std::max(from + 1, 0); i < count; ++i)
                    forward += i;
                for (int i = 0; wrap && i <= from && i < count; ++i)
                    forward += i;
                QList<int> backward;
                // Backward visits from-1 down to 0, then with wrap count-1 down to from; from 23
                // is capped to start at 22 and finds 22.
                for (int i = std::min(from - 1, count - 1); i >= 0; --i)
                    backward += i;
                for (int i = count - 1; wrap && i >= from && i >= 0; --i)
                    backward += i;
                const auto firstMatch = [&matching](const QList<int>& order) {
                    for (const int index : order)
                        if (matching.contains(index))
                            return index;
                    return -1;
                };
                const int next = firstMatch(forward);
                const int previous = firstMatch(backward);
                const QByteArray where = "from " + QByteArray::number(from) + (wrap ? " with wrap" : "");
                // The message names the start and the wrap of a failing case.
                QVERIFY2(FindCue(list, from, pattern, Direction::Forward, wrap) == next, where.constData());
                QVERIFY2(FindCue(list, from, pattern, Direction::Backward, wrap) == previous,
                         where.constData());
            }
        }
    }

    // The rows expect matches not to overlap: after one, the scan resumes past its last byte, so
    // "41 41 41" holds "41 41" once, at 0.
    void occurrences_data() {
        QTest::addColumn<QString>("bytes");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QList<int>>("offsets");
        QTest::newRow("AAA, AA: once") << "41 41 41"
                                       << "41 41" << QList<int>{0};
        QTest::newRow("AAAA, AA: twice") << "41 41 41 41"
                                         << "41 41" << QList<int>{0, 2};
        QTest::newRow("ABAB, AB") << "41 42 41 42"
                                  << "41 42" << QList<int>{0, 2};
        // Offsets 0 and 3, where each match begins.
        QTest::newRow("AABAAB, AAB") << "41 41 42 41 41 42"
                                     << "41 41 42" << QList<int>{0, 3};
        QTest::newRow("ABABA, ABA: once") << "41 42 41 42 41"
                                          << "41 42 41" << QList<int>{0};
        QTest::newRow("at the very end") << "00 00 41"
                                         << "41" << QList<int>{2};
        // A pattern longer than the bytes, empty bytes, or an empty pattern give no offsets.
        QTest::newRow("pattern longer") << "41 42 41"
                                        << "41 42 41 42" << QList<int>{};
        QTest::newRow("empty bytes") << ""
                                     << "41" << QList<int>{};
        QTest::newRow("empty pattern") << "41"
                                       << "" << QList<int>{};
    }
    void occurrences() {
        QFETCH(QString, bytes);
        QFETCH(QString, pattern);
        const std::vector<int> offsets = Occurrences(Bytes(bytes.toLatin1()), Bytes(pattern.toLatin1()));
        // The std::vector is copied into a QList to compare with the column.
        QTEST(QList<int>(offsets.begin(), offsets.end()), "offsets");
    }

    // Each row replaces through a plan, checks the outcome, then swaps the former cues back.
    void replace_data() {
        QTest::addColumn<QByteArrayList>("cues");
        QTest::addColumn<QString>("set");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<int>("blamed"); // -2: allowed
        QTest::addColumn<QByteArrayList>("expected");
        QTest::addColumn<int>("replacements");
        // Ok names the -2 of the blamed column.
        constexpr int Ok = -2;
        // The match at 0 is replaced and the scan goes on at offset 2, so 41 41 41 becomes 42 41.
        QTest::newRow("AAA, AA to B: once, at the start") << QByteArrayList{"41 41 41"} << "all"
                                                          << "41 41"
                                                          << "42" << Ok << QByteArrayList{"42 41"} << 1;
        // Each of the two 01 bytes becomes 01 01, giving five bytes.
        QTest::newRow("longer") << QByteArrayList{"01 02 01"} << "all"
                                << "01"
                                << "01 01" << Ok << QByteArrayList{"01 01 02 01 01"} << 2;
        QTest::newRow("to nothing") << QByteArrayList{"41 41", "42"} << "all"
                                    << "41"
                                    << "" << Ok << QByteArrayList{"", "42"} << 2;
        QTest::newRow("every cue that holds it")
            << QByteArrayList{"1B 41", "00", "41 1B 41"} << "all"
            << "1B 41"
            << "1B 42" << Ok << QByteArrayList{"1B 42", "00", "41 1B 42"} << 2;
        QTest::newRow("given lines only") << QByteArrayList{"41", "41", "41"} << "2 0"
                                          << "41"
                                          << "42" << Ok << QByteArrayList{"42", "41", "42"} << 2;
        QTest::newRow("not in the bytes above Length") << QByteArrayList{"41 42|43"} << "all"
                                                       << "42 43"
                                                       << "00" << Ok << QByteArrayList{"41 42"} << 0;
        QTest::newRow("across the inline bytes and the rest")
            << QByteArrayList{"15x00 41 42 43"} << "all"
            << "41 42"
            << "58" << Ok << QByteArrayList{"15x00 58 43"} << 1;
        QTest::newRow("nowhere") << QByteArrayList{"41"} << "all"
                                 << "42"
                                 << "43" << Ok << QByteArrayList{"41"} << 0;
        QTest::newRow("empty pattern") << QByteArrayList{"41"} << "all"
                                       << ""
                                       << "43" << Ok << QByteArrayList{"41"} << 0;
        QTest::newRow("empty set") << QByteArrayList{"41"} << ""
                                   << "41"
                                   << "43" << Ok << QByteArrayList{"41"} << 0;
        // 248 bytes grow to 249, the most allowed.
        QTest::newRow("up to 249 bytes") << QByteArrayList{"247x00 41"} << "all"
                                         << "41"
                                         << "41 41" << Ok << QByteArrayList{"247x00 41 41"} << 1;
        // The first cue would change too; nothing does.
        QTest::newRow("250 bytes refused") << QByteArrayList{"41", "248x00 41"} << "all"
                                           << "41"
                                           << "41 41" << 1 << QByteArrayList{"41", "248x00 41"} << 0;
        // A 249-byte cue may still be replaced when its size stays the same.
        QTest::newRow("a long cue that does not grow") << QByteArrayList{"248x00 41"} << "all"
                                                       << "41"
                                                       << "42" << Ok << QByteArrayList{"248x00 42"} << 1;
        QTest::newRow("many occurrences past 249") << QByteArrayList{"200x41"} << "all"
                                                   << "41"
                                                   << "41 41" << 0 << QByteArrayList{"200x41"} << 0;
        QTest::newRow("a line outside the list") << QByteArrayList{"41"} << "0 1"
                                                 << "41"
                                                 << "42" << 1 << QByteArrayList{"41"} << 0;
    }
    void replace() {
        QFETCH(QByteArrayList, cues);
        QFETCH(QString, set);
        QFETCH(int, blamed);
        QFETCH(QString, pattern);
        QFETCH(QString, replacement);
        QFETCH(QByteArrayList, expected);
        TV24List list = ListOf(cues);
        const CueSet cueSet = SetOf(set);

        CueEdits edits;
        // Starting at -1 shows that the count is written even when it is 0.
        int replacements = -1;
        // PlanReplace only fills edits and the count, which the comparison right after checks.
        const Status status = PlanReplace(list, cueSet, Bytes(pattern.toLatin1()),
                                          Bytes(replacement.toLatin1()), edits, replacements);
        QCOMPARE(HexOf(list), Normalised(cues)); // a plan changes nothing
        if (blamed == -2) {
            QVERIFY2(status.ok, status.reason.c_str());
        } else {
            QVERIFY(!status.ok);
            QCOMPARE(status.index, blamed);
            // The reason must start with the one-based line, "Zeile " and blamed+1; rfind at
            // position 0 is a starts-with test.
            QVERIFY2(status.reason.rfind("Zeile " + std::to_string(blamed + 1), 0) == 0,
                     status.reason.c_str());
            // A refused plan has no edits, so the swap below changes nothing and the expected cues
            // equal the start cues.
            QVERIFY(edits.Empty());
        }
        QTEST(replacements, "replacements");
        // SwapCues exchanges the planned cues with those in the list, so afterwards the edits hold
        // the former cues.
        SwapCues(list, edits);
        QCOMPARE(HexOf(list), Normalised(expected));
        for (int i = 0; i < list.Count(); ++i) { // the cues stay where they were, with Flag and AuxByte
            QCOMPARE(list.GetCue(i).AuxByte, i + 1);
            QCOMPARE(list.GetCue(i).Flag, i % 2 == 0);
            QCOMPARE(list.GetCue(i).Time, (i + 1) * 100);
        }

        SwapCues(list, edits); // the undo
        QCOMPARE(HexOf(list), Normalised(cues));
    }

    // Replace changes the list itself; 249 bytes with 41 doubled would reach 250, and the exact
    // reason names both numbers.
    void replaceReasonNamesTheLength() {
        TV24List list = ListOf({"248x00 41"});
        int replacements = -1;
        const Status status =
            Replace(list, CueSet::All(), Bytes(QByteArray("41")), Bytes(QByteArray("41 41")), replacements);
        QCOMPARE(status.reason, std::string("Zeile 1: Nach dem Ersetzen hätte sie 250 Bytes; eine Zeile hält "
                                            "höchstens 249."));
        // Refused, so no replacement is counted.
        QCOMPARE(replacements, 0);
    }

    void replaceKeepsTheBytesAboveAShorterLength() {
        TV24List list = ListOf({"41 42 43 44"});
        int replacements = 0;
        // Status is used as a condition here, so it converts to bool.
        QVERIFY(
            Replace(list, CueSet::All(), Bytes(QByteArray("41 42")), Bytes(QByteArray("58")), replacements));
        const TV24Cue& cue = list.GetCue(0);
        // Length goes from 4 to 3.
        QCOMPARE(HexOf(cue), QByteArray("58 43 44"));
        // Like a shortening cell edit: the byte that fell out of Length keeps its value.
        QCOMPARE(cue.GetByte(3), 0x44);
    }

    void swapCuesRefusesBadEdits() {
        TV24List list = ListOf({"41", "42"});
        // The first member lists indices, the second the cues to swap in; index 2 is outside the
        // two-cue list.
        CueEdits outside{{0, 2}, {}};
        outside.cues.push_back(CueOf(QByteArray("00"), 9));
        outside.cues.push_back(CueOf(QByteArray("00"), 9));
        QVERIFY_THROWS_EXCEPTION(TListIndexError, SwapCues(list, outside));
        CueEdits uneven{{0}, {}};
        // One index with no cue is refused with std::invalid_argument.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, SwapCues(list, uneven));
        // Index 0 comes first and is valid, yet the list is unchanged, so the indices are checked
        // before any cue is swapped.
        QCOMPARE(HexOf(list), (QByteArrayList{"41", "42"}));
    }
};

// No application object is created; these tests use no widgets.
QTEST_APPLESS_MAIN(TestByteTools)
#include "tst_bytetools.moc"
