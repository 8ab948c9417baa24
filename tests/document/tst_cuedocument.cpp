// The document: every operation as one step of the history, undone and redone exactly, announced at
// the rows it touches, with the modified flag's rules.
#include "cuedocument.h"
#include "documentfixture.h"
#include "v24format.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

// Registers TListState with Qt's meta-type system so that it can be held in a QVariant.
Q_DECLARE_METATYPE(TListState)

namespace {

// Cues that nothing in a RichList looks like, for inserting.
std::vector<TV24Cue> NewCues(int count) {
    std::vector<TV24Cue> cues(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        TV24Cue& cue = cues[static_cast<std::size_t>(i)];
        cue.Time = 7000 + i;
        cue.AuxByte = static_cast<std::uint8_t>(0xE0 + i);
        cue.Length = 2;
        cue.SetByte(0, 0xEE);
        cue.SetByte(1, static_cast<std::uint8_t>(i));
        // A byte far beyond Length and the inline part, so an insert and its undo must carry data
        // held outside the cue as well. Times from 7000 up lie above any RichList time with the
        // default period, which reaches at most 400.
        cue.SetByte(250, 0x77);
    }
    return cues;
}

std::vector<std::uint8_t> HexBytes(const QString& hex) {
    // fromHex skips characters that are not hex digits, and an empty text gives no bytes, as in
    // "d3=", which clears a cue's data.
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    return {bytes.begin(), bytes.end()};
}

// "12*3" -> 12 and 3; "12" -> 12 and 1.
std::pair<int, int> IndexAndCount(const QString& text) {
    const QStringList parts = text.split(u'*');
    // A missing part becomes 0 through toInt, and a text without '*' counts one cue.
    return {parts.value(0).toInt(), parts.size() > 1 ? parts.at(1).toInt() : 1};
}

} // namespace

// Each private slot is a test that QTest runs; the _data slots fill the rows that QFETCH reads in
// the test of the same name.
class TestCueDocument : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void undoRedoSequence_data();
    void undoRedoSequence();
    void modifiedRules_data();
    void modifiedRules();
    void newStepEndsUndoneSavedState();
    void historyLimitDropsOldest_data();
    void historyLimitDropsOldest();
    void undoAnswersTouchedLine_data();
    void undoAnswersTouchedLine();
    void indexPastSpareRowThrows_data();
    void indexPastSpareRowThrows();
    void storedDataKeepsToTheRecord_data();
    void storedDataKeepsToTheRecord();
    void insertedLineTime_data();
    void insertedLineTime();
    void loadAndNew();
    void longListsReplacedInTurn();
    void saveRecordsItsSort();
    void sortStepHoldsOrderOnly();
    void historySignals();
};

// Script tokens, one step each unless marked with a trailing '!', which expects nothing to happen:
//   tI=TIME  store a time     dI=HEX  store data     iI  insert a line     mI*N  insert N new cues
//   xI*N  delete N cues (xI: one)   s  sort   cV  settings byte V   w  save   a  append   eI  drop if empty
void TestCueDocument::undoRedoSequence_data() {
    // cues is the length of the RichList that is opened; script is a line of tokens separated by
    // blanks, run in order.
    QTest::addColumn<int>("cues");
    QTest::addColumn<QString>("script");

    QTest::newRow("edit times; time 0 drops an empty cue") << 5 << u"t2=9050 t0=0 t3=0"_s;
    QTest::newRow("edit data; bytes above Length stay")
        << 5 << u"d1=4142 d3= d4=00112233445566778899aabbccddeeff"_s;
    QTest::newRow("spare row: append and store") << 3 << u"t3=500 d4=41 d5=4243"_s;
    QTest::newRow("spare row: appended and dropped") << 3 << u"t3=0 d3="_s;
    QTest::newRow("spare row of an empty list") << 0 << u"t0=100 t1=0 d1=41"_s;
    QTest::newRow("data edit leaves time 0 and no data") << 5 << u"t0=0 d1= t1=0"_s;
    QTest::newRow("insert lines; outside does nothing") << 5 << u"i0 i2 i7 i8 i99! i-1!"_s;
    QTest::newRow("insert into an empty list") << 0 << u"i0 i0 i2"_s;
    QTest::newRow("delete lines; outside does nothing") << 5 << u"x0 x3 x1 x3! x-1!"_s;
    // At that point 5 cues remain, so "x3*99!" asks for more cues than exist and "x0*0!" asks for
    // none; both must leave the list and the history as they were.
    QTest::newRow("multi-line insert and delete") << 6 << u"m2*3 x1*4 m0*2 m7*1 x5*3 x3*99! x0*0!"_s;
    QTest::newRow("delete every line") << 4 << u"x0*4 m0*2"_s;
    QTest::newRow("sort with equal times") << 12 << u"s t4=150 s"_s;
    QTest::newRow("sort of sorted and empty lists") << 0 << u"s m0*3 s s"_s;
    QTest::newRow("sort of many equal times") << 40 << u"s x3*5 s"_s;
    QTest::newRow("settings") << 3 << u"c7 c255 c7 c0"_s;
    QTest::newRow("save sorts") << 10 << u"t1=50 w t2=999 w"_s;
    QTest::newRow("save of a sorted list") << 10 << u"s w d0=41 w"_s;
    // "e0!" finds a cue with a time and keeps it, and "e5" drops the empty appended cue; after
    // "t5=100" gives the appended cue a time, "e5!" keeps it.
    QTest::newRow("append and drop") << 5 << u"a e5 e0! a t5=100 e5!"_s;
    QTest::newRow("everything") << 9 << u"a e9 c3 m1*2 s x2 d0=ff w i3 t11=5 c99 w x0*4 s"_s;
}

void TestCueDocument::undoRedoSequence() {
    QFETCH(int, cues);
    QFETCH(QString, script);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    TCueDocument document;
    // The list is adopted before the mirror is made, so the mirror starts from this list rather
    // than from an empty document.
    document.Adopt(RichList(cues));
    TListMirror mirror(document);

    // states[k] is the list after k recorded steps, and undo and redo must reach each of these
    // lists again.
    QList<TListState> states{StateOf(document.List())};
    int savedAt = 0;
    bool modified = false;
    for (const QString& token : script.split(u' ', Qt::SkipEmptyParts)) {
        const bool nothing = token.endsWith(u'!');
        const QChar op = token.at(0);
        // A trailing '!' is cut from the argument, so "i99!" gives the operation 'i' and the
        // argument "99".
        const QString arg = token.mid(1, token.size() - 1 - (nothing ? 1 : 0));
        const int stepsBefore = document.HistorySteps();
        // By default a token is one step that sets the modified flag; a '!' token expects neither.
        int steps = nothing ? 0 : 1;
        bool marks = !nothing;
        switch (op.unicode()) {
        case u't':
            document.StoreTime(arg.section(u'=', 0, 0).toInt(), arg.section(u'=', 1).toInt());
            break;
        case u'd':
            document.StoreData(arg.section(u'=', 0, 0).toInt(), HexBytes(arg.section(u'=', 1)));
            break;
        case u'i':
            document.InsertCue(arg.toInt());
            break;
        case u'm': {
            const auto [index, count] = IndexAndCount(arg);
            document.InsertCues(index, NewCues(count));
            break;
        }
        case u'x': {
            const auto [index, count] = IndexAndCount(arg);
            document.DeleteCues(index, count);
            break;
        }
        case u's':
            document.Sort();
            break;
        case u'c':
            document.SetSettings(static_cast<std::uint8_t>(arg.toInt()));
            // A settings change is a step but leaves the flag as it was.
            marks = false;
            break;
        case u'a':
            document.AppendCue();
            // Appending a cue is a step that leaves the flag as it was.
            marks = false;
            break;
        case u'e':
            document.DropIfEmpty(arg.toInt());
            break;
        case u'w':
            // Only a sort that moves something is recorded.
            steps = document.List().IsSorted() ? 0 : 1;
            QVERIFY(document.Save(folder.filePath(u"doc.v24"_s)));
            marks = false;
            modified = false;
            break;
        default:
            QFAIL(qPrintable(u"unknown token "_s + token));
        }
        if (marks)
            modified = true;
        QCOMPARE(document.HistorySteps() - stepsBefore, steps);
        // A '!' token must leave the list exactly as it was after the last recorded step.
        if (nothing)
            QCOMPARE(StateOf(document.List()), states.last());
        else if (steps == 1)
            states.append(StateOf(document.List()));
        // savedAt is the index of the list as saved: the sorted list when the save sorted,
        // otherwise the last state before the save.
        if (op == u'w')
            savedAt = int(states.size()) - 1;
        QCOMPARE(document.Modified(), modified);
        // The mirror sees only the signals, so a step announced at the wrong rows, or not at all,
        // shows up here.
        QCOMPARE(mirror.State(), StateOf(document.List()));
    }

    // Back to the start, one step at a time, then forward to the end again.
    int at = int(states.size()) - 1;
    while (document.CanUndo()) {
        document.Undo();
        --at;
        QVERIFY(at >= 0);
        QCOMPARE(StateOf(document.List()), states.at(at));
        QCOMPARE(mirror.State(), states.at(at));
        QCOMPARE(document.Modified(), at != savedAt);
        QCOMPARE(mirror.Modified(), document.Modified());
    }
    QCOMPARE(at, 0);
    // With nothing left to undo, Undo answers -1 and leaves the list at the opened state; Redo
    // does the same at the end.
    QCOMPARE(document.Undo(), -1);
    QCOMPARE(StateOf(document.List()), states.first());
    while (document.CanRedo()) {
        document.Redo();
        ++at;
        QCOMPARE(StateOf(document.List()), states.at(at));
        QCOMPARE(mirror.State(), states.at(at));
        QCOMPARE(document.Modified(), at != savedAt);
    }
    QCOMPARE(at, int(states.size()) - 1);
    QCOMPARE(document.Redo(), -1);
}

// marks tells whether the operation alone sets the modified flag. Storing an unchanged time, a
// spare-row edit that leaves nothing appended, and a sort of a sorted list still set it; settings,
// append and calls that change nothing leave it clear.
void TestCueDocument::modifiedRules_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("marks");

    QTest::newRow("edit that changes nothing") << u"same time"_s << true;
    QTest::newRow("spare-row edit appended and dropped") << u"spare empty"_s << true;
    QTest::newRow("sort of a sorted list") << u"sort"_s << true;
    QTest::newRow("settings") << u"settings"_s << false;
    QTest::newRow("append") << u"append"_s << false;
    QTest::newRow("delete on the spare row") << u"delete spare"_s << false;
    QTest::newRow("insert outside") << u"insert outside"_s << false;
    QTest::newRow("drop of a cue with data") << u"drop full"_s << false;
}

void TestCueDocument::modifiedRules() {
    QFETCH(QString, operation);
    QFETCH(bool, marks);
    TCueDocument document;
    TV24List list = RichList(3);
    // The list is sorted first so that the "sort" row meets a sorted list; row 3 is then the spare
    // row, one past the last cue.
    list.Sort();
    document.Adopt(std::move(list));
    const TListState before = StateOf(document.List());
    TListMirror mirror(document);

    if (operation == u"same time")
        document.StoreTime(1, document.Cue(1).Time);
    else if (operation == u"spare empty")
        document.StoreTime(3, 0);
    else if (operation == u"sort")
        document.Sort();
    else if (operation == u"settings")
        document.SetSettings(7);
    else if (operation == u"append")
        document.AppendCue();
    else if (operation == u"delete spare")
        document.DeleteCues(3, 1);
    else if (operation == u"insert outside")
        document.InsertCue(4);
    else if (operation == u"drop full")
        document.DropIfEmpty(0);

    QCOMPARE(document.Modified(), marks);
    QCOMPARE(mirror.Modified(), marks);
    // A marking operation sends exactly one ModifiedChanged, and the others send none.
    QCOMPARE(mirror.ModifiedSignals(), marks ? 1 : 0);
    // Undo arrives at the state opened: clean again, whatever the step was.
    if (document.CanUndo()) {
        document.Undo();
        QVERIFY(!document.Modified());
        QCOMPARE(StateOf(document.List()), before);
        document.Redo();
        QVERIFY(document.Modified());
    }
}

void TestCueDocument::newStepEndsUndoneSavedState() {
    QTemporaryDir folder;
    TCueDocument document;
    document.Adopt(RichList(4));
    document.StoreTime(0, 1);
    document.StoreTime(1, 2);
    // The times 1, 2, 300, 200 are unsorted, so the save records its sort as a step before it
    // writes.
    QVERIFY(document.Save(folder.filePath(u"a.v24"_s)));
    QVERIFY(!document.Modified());
    document.Undo(); // past the saved state, and the save's sort
    document.Undo();
    QVERIFY(document.Modified());
    document.StoreTime(0, 3); // a new branch: the saved state is gone for good
    QVERIFY(!document.CanRedo());
    // After the new branch every reachable state differs from the saved one, so each undo and each
    // redo leaves the flag set.
    while (document.CanUndo()) {
        document.Undo();
        QVERIFY(document.Modified());
    }
    while (document.CanRedo()) {
        document.Redo();
        QVERIFY(document.Modified());
    }
}

void TestCueDocument::historyLimitDropsOldest_data() {
    QTest::addColumn<int>("maxSteps");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<int>("kept");

    // 64 << 20 bytes are 64 MiB, so in this row only the step limit of 3 drops steps from the five
    // edits.
    QTest::newRow("by steps") << 3 << (64 << 20) << 3;
    QTest::newRow("by bytes") << 100 << 1 << 1; // the newest step stays, however large
}

void TestCueDocument::historyLimitDropsOldest() {
    QFETCH(int, maxSteps);
    QFETCH(int, maxBytes);
    QFETCH(int, kept);
    TCueDocument document;
    document.Adopt(RichList(6));
    document.SetHistoryLimit(maxSteps, static_cast<std::size_t>(maxBytes));
    QList<TListState> states{StateOf(document.List())};
    for (int i = 0; i < 5; ++i) {
        // Each edit stores a new time in another row, so each edit is its own step and every state
        // differs from the others.
        document.StoreTime(i, 1000 + i);
        states.append(StateOf(document.List()));
    }
    QCOMPARE(document.HistorySteps(), kept);
    QVERIFY(document.HistoryBytes() > 0);
    int undone = 0;
    while (document.CanUndo()) {
        document.Undo();
        ++undone;
        // The opened state cannot be reached any more: every state is a modified one.
        QVERIFY(document.Modified());
    }
    QCOMPARE(undone, kept);
    // After kept undos the list equals states[size − 1 − kept]: with five edits and 3 kept, that
    // is states[2], the list after the first two edits.
    QCOMPARE(StateOf(document.List()), states.at(states.size() - 1 - kept));
}

// Undo and Redo answer the row the step touched, or -1 for a sort or a settings change, which
// touch no single row. In RichList(5) row 5 is the spare row, so that edit appends a cue.
void TestCueDocument::undoAnswersTouchedLine_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("line");

    QTest::newRow("edit") << u"edit 2"_s << 2;
    QTest::newRow("spare-row edit") << u"edit 5"_s << 5;
    QTest::newRow("insert") << u"insert 3"_s << 3;
    QTest::newRow("delete") << u"delete 1"_s << 1;
    QTest::newRow("sort") << u"sort"_s << -1;
    QTest::newRow("settings") << u"settings"_s << -1;
}

void TestCueDocument::undoAnswersTouchedLine() {
    QFETCH(QString, operation);
    QFETCH(int, line);
    TCueDocument document;
    document.Adopt(RichList(5));
    // For "sort" and "settings" the section is empty and at is 0, which those rows do not use.
    const int at = operation.section(u' ', 1).toInt();
    if (operation.startsWith(u"edit"))
        document.StoreTime(at, 4242);
    else if (operation.startsWith(u"insert"))
        document.InsertCue(at);
    else if (operation.startsWith(u"delete"))
        document.DeleteCues(at, 1);
    else if (operation == u"sort")
        document.Sort();
    else
        document.SetSettings(1);
    QCOMPARE(document.Undo(), line);
    QCOMPARE(document.Redo(), line);
}

void TestCueDocument::indexPastSpareRowThrows_data() {
    QTest::addColumn<int>("index");
    // With three cues, rows 0 to 2 hold cues and row 3 is the spare row, so 4 is the first index
    // past it.
    QTest::newRow("past the spare row") << 4;
    QTest::newRow("negative") << -1;
}

void TestCueDocument::indexPastSpareRowThrows() {
    QFETCH(int, index);
    TCueDocument document;
    document.Adopt(RichList(3));
    const TListState before = StateOf(document.List());
    QVERIFY_THROWS_EXCEPTION(TListIndexError, document.StoreTime(index, 100));
    QVERIFY_THROWS_EXCEPTION(TListIndexError, document.StoreData(index, HexBytes(u"41"_s)));
    QVERIFY_THROWS_EXCEPTION(TListIndexError, document.DropIfEmpty(index));
    // The spare row itself: a drop there is the list's index error too.
    QVERIFY_THROWS_EXCEPTION(TListIndexError, document.DropIfEmpty(3));
    // Each refused call left the list, the flag and the history as they were.
    QCOMPARE(StateOf(document.List()), before);
    QVERIFY(!document.Modified());
    QVERIFY(!document.CanUndo());
}

// An edit stores no more bytes than a file record takes, so that the document can always be saved.
void TestCueDocument::storedDataKeepsToTheRecord_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("stored");
    // A record takes 249 bytes, so more are cut to the first 249. Row 2 of RichList(2) is the
    // spare row, so its edit appends a cue.
    QTest::newRow("249 in a line") << 0 << 249 << 249;
    QTest::newRow("250 in a line") << 1 << 250 << 249;
    QTest::newRow("255 in the spare row") << 2 << 255 << 249;
    QTest::newRow("300 in a line") << 0 << 300 << 249;
}

void TestCueDocument::storedDataKeepsToTheRecord() {
    QFETCH(int, index);
    QFETCH(int, given);
    QFETCH(int, stored);
    TCueDocument document;
    document.Adopt(RichList(2));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(given));
    // Byte k holds k + 1, so position stored − 1 holds stored: with 249 bytes kept, position 248
    // holds 249, which shows that the first bytes were kept and not the last.
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<std::uint8_t>(k + 1);
    document.StoreData(index, bytes);
    const TV24Cue& cue = document.Cue(index);
    QCOMPARE(int(cue.Length), stored);
    QCOMPARE(int(cue.GetByte(static_cast<std::uint8_t>(stored - 1))), stored);
    // CheckWritable returns no complaints for the list, so it can be saved as it stands.
    QVERIFY(v24::CheckWritable(document.List()).empty());
}

void TestCueDocument::insertedLineTime_data() {
    QTest::addColumn<QList<int>>("times");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("time");

    // As the rows show, an empty list gets 100 and a new last line gets 100 past the last (9150).
    // A new first line gets half the first time (501 → 250), but at least 1. A line between two
    // others gets their midpoint whatever their order ((500 + 100) / 2 = 300). Every result is
    // capped at 16777215, also for neighbours whose sum would overflow 32 bits.
    QTest::newRow("empty list") << QList<int>{} << 0 << 100;
    QTest::newRow("after the last") << QList<int>{9050} << 1 << 9150;
    QTest::newRow("before the first") << QList<int>{501} << 0 << 250;
    QTest::newRow("before a first at 1") << QList<int>{1} << 0 << 1;
    QTest::newRow("before a first at 0") << QList<int>{0, 5} << 0 << 1;
    QTest::newRow("between") << QList<int>{100, 201} << 1 << 150;
    QTest::newRow("between, unsorted") << QList<int>{500, 100} << 1 << 300;
    QTest::newRow("past 24 hours") << QList<int>{8639950} << 1 << 8640050;
    QTest::newRow("capped at what a record holds") << QList<int>{16777200} << 1 << 16777215;
    QTest::newRow("large neighbours do not overflow") << QList<int>{2147483000, 2147483600} << 1 << 16777215;
}

void TestCueDocument::insertedLineTime() {
    QFETCH(QList<int>, times);
    QFETCH(int, index);
    QFETCH(int, time);
    TV24List list;
    for (int t : times) {
        TV24Cue cue;
        cue.Time = t;
        list.Add(std::move(cue));
    }
    TCueDocument document;
    document.Adopt(std::move(list));
    // InsertCue answers the time it gave the new line, and the new line has no data.
    QCOMPARE(document.InsertCue(index), time);
    QCOMPARE(document.Count(), times.size() + 1);
    QCOMPARE(document.Cue(index).Time, time);
    QCOMPARE(document.Cue(index).Length, 0);
}

void TestCueDocument::loadAndNew() {
    QTemporaryDir folder;
    const QString path = folder.filePath(u"doc.v24"_s);
    TCueDocument document;
    document.Adopt(RichList(6));
    QVERIFY(document.Save(path));
    const TListState saved = StateOf(document.List());

    // The name is set after the save so that the later Load can be seen to keep it.
    document.SetFileName(u"keep"_s);
    document.StoreTime(0, 77);
    const TListState edited = StateOf(document.List());
    QSignalSpy resets(&document, &TCueDocument::ListReset);

    // A failed open changes nothing, the history included.
    QVERIFY(!document.Load(folder.filePath(u"missing.v24"_s)));
    // The path of a folder fails to load just like a missing file.
    QVERIFY(!document.Load(folder.path()));
    QCOMPARE(StateOf(document.List()), edited);
    QVERIFY(document.Modified());
    QVERIFY(document.CanUndo());
    QCOMPARE(resets.count(), 0);

    // A successful Load replaces the list with one reset signal and starts a clean, empty history.
    QVERIFY(document.Load(path));
    QCOMPARE(StateOf(document.List()).cues.size(), saved.cues.size());
    QVERIFY(!document.Modified());
    QVERIFY(!document.CanUndo());
    QVERIFY(!document.CanRedo());
    QCOMPARE(document.FileName(), u"keep"_s); // the caller names the document
    QCOMPARE(resets.count(), 1);

    document.SetSettings(5);
    document.StoreTime(0, 1);
    // New empties the list, sets the settings byte to 99 whatever it was before, clears the name
    // and the history, and announces one more reset.
    document.New();
    QCOMPARE(document.Count(), 0);
    QCOMPARE(int(document.Settings()), 99);
    QVERIFY(document.FileName().isEmpty());
    QVERIFY(!document.Modified());
    QVERIFY(!document.CanUndo());
    QCOMPARE(resets.count(), 2);
}

void TestCueDocument::saveRecordsItsSort() {
    QTemporaryDir folder;
    TCueDocument document;
    // RichList(12, 3) repeats its times every three cues and is unsorted, so the save records a
    // sort, and the sorted order becomes the clean state.
    document.Adopt(RichList(12, 3));
    const TListState opened = StateOf(document.List());
    QVERIFY(document.Save(folder.filePath(u"doc.v24"_s)));
    QVERIFY(document.List().IsSorted());
    QVERIFY(!document.Modified()); // saved: the sorted state is the clean one
    QVERIFY(document.CanUndo());
    // Undoing the save's sort returns the opened order, which was never saved, so the flag is set;
    // Redo returns to the saved order and clears it.
    document.Undo();
    QCOMPARE(StateOf(document.List()), opened);
    QVERIFY(document.Modified());
    document.Redo();
    QVERIFY(!document.Modified());

    // A failed write leaves Modified as it was and keeps its sort as a step.
    document.StoreTime(0, 999999);
    // The folders in this path do not exist inside the temporary folder, so the write fails.
    QVERIFY(!document.Save(folder.filePath(u"no/such/folder/doc.v24"_s)));
    QVERIFY(document.Modified());
}

void TestCueDocument::sortStepHoldsOrderOnly() {
    // The period 97 leaves the 20000 cues far from sorted. At four bytes a cue, the sort step must
    // hold between 80000 and 81024 bytes, which leaves no room for copies of the cues.
    constexpr int Cues = 20000;
    TCueDocument document;
    document.Adopt(RichList(Cues, 97));
    document.Sort();
    // The permutation, four bytes a cue, and a fixed part.
    QVERIFY(document.HistoryBytes() <= std::size_t{4} * Cues + 1024);
    QVERIFY(document.HistoryBytes() >= std::size_t{4} * Cues);
    const std::size_t sortBytes = document.HistoryBytes();
    // Deleting ten cues records the cues themselves: at least ten times the size of a cue, and at
    // most that plus 240 bytes for each cue and 1024 more.
    document.DeleteCues(100, 10);
    const std::size_t deleteBytes = document.HistoryBytes() - sortBytes;
    QVERIFY(deleteBytes >= 10 * sizeof(TV24Cue));
    QVERIFY(deleteBytes <= 10 * (sizeof(TV24Cue) + 240) + 1024);
}

namespace {

// The parts of a step as announced: first row, rows removed, rows inserted.
QList<int> Parts(const QList<QVariant>& arguments) {
    // The first argument of ListAboutToChange and of ListChanged is the TCueChange.
    const auto change = arguments.value(0).value<TCueChange>();
    return {change.first, change.removed, change.inserted};
}

} // namespace

void TestCueDocument::historySignals() {
    TCueDocument document;
    QSignalSpy history(&document, &TCueDocument::HistoryChanged);
    QSignalSpy before(&document, &TCueDocument::ListAboutToChange);
    QSignalSpy after(&document, &TCueDocument::ListChanged);
    // Each step is announced once before and once after, with the same parts.
    const auto step = [&] {
        const QList<int> parts = Parts(after.takeFirst());
        return before.isEmpty() || Parts(before.takeFirst()) != parts ? QList<int>{} : parts;
    };
    // Three cues inserted at 0 announce row 0, nothing removed and three rows inserted.
    document.InsertCues(0, NewCues(3));
    QCOMPARE(history.count(), 1);
    QCOMPARE(step(), (QList<int>{0, 0, 3}));
    document.StoreTime(1, 5);
    // Storing into an existing cue announces it as one row removed and one row inserted in its
    // place.
    QCOMPARE(step(), (QList<int>{1, 1, 1}));
    document.StoreData(1, {}); // time 5 keeps it
    QCOMPARE(step(), (QList<int>{1, 1, 1}));
    document.StoreTime(1, 0);
    // Time 0 with no data left removes cue 1, and its undo brings it back as one inserted row.
    QCOMPARE(step(), (QList<int>{1, 1, 0}));
    document.Undo();
    QCOMPARE(step(), (QList<int>{1, 0, 1}));
    document.StoreTime(0, 9999); // out of order
    QCOMPARE(step(), (QList<int>{0, 1, 1}));
    document.Sort();
    // The list reads 9999, 5, 7002 here, so the sort and its undo each announce all three rows as
    // removed and inserted again.
    QCOMPARE(step(), (QList<int>{0, 3, 3}));
    document.Undo();
    QCOMPARE(step(), (QList<int>{0, 3, 3}));
    QVERIFY(after.isEmpty());
    QVERIFY(before.isEmpty());
    // Eight HistoryChanged signals: one for each of the six steps and one for each of the two
    // undos.
    QCOMPARE(history.count(), 8);
}

// A replaced list long enough to be freed on a thread of its own: each replacement leaves the newest
// list in place, also when the former one is still being freed, and the document goes cleanly.
void TestCueDocument::longListsReplacedInTurn() {
    // Each list's settings byte is its time, so Settings and the first cue's time show which list
    // the document holds.
    const auto longList = [](std::int32_t time, int count) {
        TV24List list;
        list.Settings = static_cast<std::uint8_t>(time);
        for (int n = 0; n < count; ++n) {
            TV24Cue& cue = list.AddNew();
            cue.Time = time;
            cue.Length = 1;
            cue.SetByte(0, static_cast<std::uint8_t>(n));
            cue.SetByte(200, 1); // a byte held outside the cue, freed with it
        }
        return list;
    };
    constexpr int Count = 70'000;
    auto document = std::make_unique<TCueDocument>();
    document->Adopt(longList(1, Count));
    document->Adopt(longList(2, Count));
    document->Adopt(longList(3, Count));
    QCOMPARE(document->Count(), Count);
    QCOMPARE(document->Cue(0).Time, 3);
    // The last cue's byte 0 is 69999 & 0xff, which is 111, so the last of the 70000 cues is
    // checked as well.
    QCOMPARE(document->Cue(Count - 1).GetByte(0), std::uint8_t((Count - 1) & 0xff));
    QCOMPARE(int(document->Settings()), 3);
    // New replaces the long list while the list before it may still be in the middle of being
    // freed.
    document->New();
    QCOMPARE(document->Count(), 0);
    document->Adopt(longList(4, Count));
    document.reset(); // with a list still being freed
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, without widgets.
QTEST_GUILESS_MAIN(TestCueDocument)
#include "tst_cuedocument.moc"
