// The document's tools over many cues: each change one step, announced once as the lines it changes
// in place, undone and redone exactly; a refusal changes nothing and records nothing.
#include "bytetools.h"
#include "checksum.h"
#include "cuedocument.h"
#include "documentfixture.h"
#include "timetools.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <vector>

using namespace Qt::StringLiterals;
using cuetools::CueSet;

Q_DECLARE_METATYPE(TListState)

namespace {

// Converts a hex string to bytes through QByteArray::fromHex. An empty word, which a missing or
// doubled blank leaves in a request, gives an empty vector, so "replace all  00" asks for an empty
// pattern.
std::vector<std::uint8_t> HexBytes(const QString& hex) {
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    return {bytes.begin(), bytes.end()};
}

// A set written as "all" or as list indices "1,4,7".
CueSet SetOf(const QString& text) {
    if (text == u"all")
        return CueSet::All();
    // An empty word splits into no indices and so gives an empty set. The request "shift  100"
    // therefore chooses no line at all.
    std::vector<int> indices;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts))
        indices.push_back(part.toInt());
    return CueSet::Of(std::move(indices));
}

// One tool request on a document, and the same done by the model's own tool on a plain list.
struct TRequest {
    // Runs the tool through the document, which has to record exactly one undo step and announce
    // the change through its signals.
    std::function<cuetools::Status(TCueDocument&)> onDocument;
    // Runs the model's own tool on a bare copy of the list. The resulting list is the one the
    // document has to reach through its own tool.
    std::function<cuetools::Status(TV24List&)> onList;
};

// "shift SET DELTA", "stretch SET OLDA NEWA OLDB NEWB", "replace SET HEX HEX", "checksum SET KIND FROM".
TRequest RequestOf(const QString& text) {
    // Splits on single blanks without skipping empty parts. In "shift  100" the second word stays
    // empty, which gives the empty set, and the delta stays at index 2.
    const QStringList words = text.split(u' ');
    const QString& tool = words.at(0);
    const CueSet set = SetOf(words.at(1));
    if (tool == u"shift") {
        const int delta = words.at(2).toInt();
        return {[set, delta](TCueDocument& document) { return document.ShiftTimes(set, delta); },
                [set, delta](TV24List& list) { return cuetools::Shift(list, set, delta); }};
    }
    if (tool == u"stretch") {
        const cuetools::TimeMap map{words.at(2).toInt(), words.at(3).toInt(), words.at(4).toInt(),
                                    words.at(5).toInt()};
        return {[set, map](TCueDocument& document) { return document.StretchTimes(set, map); },
                [set, map](TV24List& list) { return cuetools::Stretch(list, set, map); }};
    }
    if (tool == u"replace") {
        const std::vector<std::uint8_t> pattern = HexBytes(words.at(2));
        // words.value gives an empty string when the fourth word is absent, so a request may
        // replace the pattern with nothing.
        const std::vector<std::uint8_t> replacement = HexBytes(words.value(3));
        return {[=](TCueDocument& document) {
                    int replaced = 0;
                    return document.ReplaceBytes(set, pattern, replacement, replaced);
                },
                [=](TV24List& list) {
                    int replaced = 0;
                    return cuetools::Replace(list, set, pattern, replacement, replaced);
                }};
    }
    // Any tool word other than shift, stretch or replace falls through to checksum. The kind is
    // the number in the third word, cast as it stands.
    const auto kind = static_cast<checksum::Kind>(words.at(2).toInt());
    const int from = words.at(3).toInt();
    return {[=](TCueDocument& document) { return document.AppendChecksums(set, kind, from); },
            [=](TV24List& list) {
                // The list side only plans the checksum edits, and SwapCues applies them only when
                // the plan returns a true status. The document's AppendChecksums has to reach the
                // same list in one step.
                cuetools::CueEdits edits;
                cuetools::Status status = checksum::PlanAppend(list, set, kind, from, edits);
                if (status)
                    cuetools::SwapCues(list, edits);
                return status;
            }};
}

QList<int> Parts(const QList<QVariant>& signal) {
    const auto change = signal.at(0).value<TCueChange>();
    return {change.first, change.removed, change.inserted};
}

} // namespace

// Each slot with a _data twin runs once per row that the twin adds. The two slots without one
// build their own lists to check order and counts directly.
class TestDocumentTools : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void toolIsOneStep_data();
    void toolIsOneStep();
    void refusalChangesNothing_data();
    void refusalChangesNothing();
    void nothingToChangeRecordsNoStep_data();
    void nothingToChangeRecordsNoStep();
    void replaceCuesChecksItsLines_data();
    void replaceCuesChecksItsLines();
    void equalTimesKeepTheirLines();
    void replacementsCounted();
};

// RichList(12): times repeat every 4 lines (equal times in the list), lengths 0..4, bytes 0x30 + i + k,
// some bytes above the inline part.
void TestDocumentTools::toolIsOneStep_data() {
    QTest::addColumn<QString>("request");
    // The {first, removed, inserted} that both ListAboutToChange and ListChanged have to carry for
    // this row.
    QTest::addColumn<QList<int>>("announced");
    // The value that both Undo and Redo have to return for this step.
    QTest::addColumn<int>("undoLine");

    QTest::newRow("shift all") << u"shift all 150"_s << QList<int>{0, 12, 12} << -1;
    QTest::newRow("shift some, back") << u"shift 3,5,9 -100"_s << QList<int>{3, 7, 7} << 3;
    QTest::newRow("shift to the limits")
        << u"shift 2 16776915"_s << QList<int>{2, 1, 1} << 2; // time 300 + delta = 16777215
    QTest::newRow("stretch all") << u"stretch all 100 100 400 700"_s << QList<int>{0, 12, 12} << -1;
    QTest::newRow("stretch some, rounding") << u"stretch 1,2 0 0 300 301"_s << QList<int>{1, 2, 2} << 1;
    QTest::newRow("replace, shorter") << u"replace all 3334 ee"_s << QList<int>{3, 1, 1} << 3;
    QTest::newRow("replace in some, longer") << u"replace 3,4 35 3132"_s << QList<int>{3, 2, 2} << 3;
    QTest::newRow("checksum over all bytes") << u"checksum 2,4 3 0"_s << QList<int>{2, 3, 3} << 2;
    QTest::newRow("checksum from byte 2 of all") << u"checksum all 4 1"_s << QList<int>{0, 12, 12} << 0;
}

void TestDocumentTools::toolIsOneStep() {
    QFETCH(QString, request);
    QFETCH(QList<int>, announced);
    QFETCH(int, undoLine);
    TCueDocument document;
    // The fixture's lengths run from 0 to 4. Setting Length to 3 on all twelve lines lets the
    // checksum start at byte index 1 everywhere, where a short line would otherwise be refused.
    if (request.startsWith(u"checksum all")) {
        // Every line needs a byte 2 for a checksum from there.
        TV24List list = RichList(12);
        for (int i = 0; i < list.Count(); ++i)
            list.GetCue(i).Length = 3;
        document.Adopt(std::move(list));
    } else {
        document.Adopt(RichList(12));
    }
    const TListState before = StateOf(document.List());
    // The expected list is computed on a copy before any spy is attached. The spies therefore
    // count only the document's own signals.
    TV24List expected = document.List();
    const TRequest tool = RequestOf(request);
    QVERIFY(tool.onList(expected));
    // The mirror follows the document only through its signals. It matches after each step only if
    // the announced ranges really describe the change.
    TListMirror mirror(document);
    QSignalSpy about(&document, &TCueDocument::ListAboutToChange);
    QSignalSpy changed(&document, &TCueDocument::ListChanged);

    const cuetools::Status status = tool.onDocument(document);
    QVERIFY2(status.ok, status.reason.c_str());
    QCOMPARE(StateOf(document.List()), StateOf(expected));
    // This guards against a row that changes nothing, which would pass the comparison above
    // trivially.
    QVERIFY(StateOf(document.List()) != before);
    QCOMPARE(document.HistorySteps(), 1);
    QVERIFY(document.Modified());
    QCOMPARE(about.count(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(Parts(about.at(0)), announced);
    QCOMPARE(Parts(changed.at(0)), announced);
    QCOMPARE(mirror.State(), StateOf(document.List()));

    // Undo has to go back to the unmodified state, and the mirror has to follow it through the
    // undo's own announcement.
    QCOMPARE(document.Undo(), undoLine);
    QCOMPARE(StateOf(document.List()), before);
    QCOMPARE(mirror.State(), before);
    QVERIFY(!document.Modified());
    QCOMPARE(document.Redo(), undoLine);
    QCOMPARE(StateOf(document.List()), StateOf(expected));
    QCOMPARE(mirror.State(), StateOf(expected));
    // There is one ListChanged each for the tool, the undo and the redo: 1 + 1 + 1 = 3.
    QCOMPARE(changed.count(), 3);
    QVERIFY(!mirror.Spoiled());
}

void TestDocumentTools::refusalChangesNothing_data() {
    QTest::addColumn<QString>("request");
    // The line the status names, or -1 when no single line is at fault. The message counts lines
    // from 1. In "shift below 0", line index 2 holds 100, and 100 - 101 = -1, so the message says
    // Zeile 3.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("reasonStarts");

    // RichList(6): times 100 * ((6 - i) % 4) + 100: 300 200 100 400 300 200.
    QTest::newRow("shift below 0") << u"shift all -101"_s << 2 << u"Zeile 3: Die neue Zeit -0:00:00.01"_s;
    QTest::newRow("shift past the largest time")
        << u"shift 0,3 16776816"_s << 3 << u"Zeile 4: Die neue Zeit 46:36:12.16"_s;
    QTest::newRow("shift of a line outside") << u"shift 1,6 10"_s << 6 << u"Zeile 7 gibt es nicht"_s;
    QTest::newRow("stretch below 0") << u"stretch all 300 0 400 1000"_s << 1 << u"Zeile 2:"_s;
    // Old 0 stays at 0 while old 100 goes to -50, so the map turns the order of times around. This
    // refusal names no line and carries -1.
    QTest::newRow("stretch reversing") << u"stretch all 0 0 100 -50"_s << -1 << u"Die neuen Zeiten"_s;
    // The replacement is 249 bytes, the most a line holds. A matching line with any other byte
    // besides the replaced one would overflow, and here the refusal names line index 2.
    QTest::newRow("replace too long")
        << u"replace 1,2,4 32 "_s + QString(qsizetype{2} * 249, u'a') << 2 << u"Zeile 3: Nach dem Ersetzen"_s;
    QTest::newRow("checksum from a byte a line lacks")
        << u"checksum all 0 2"_s << 0 << u"Zeile 1 hat 0 Bytes"_s;
}

void TestDocumentTools::refusalChangesNothing() {
    QFETCH(QString, request);
    QFETCH(int, index);
    QFETCH(QString, reasonStarts);
    TCueDocument document;
    document.Adopt(RichList(6));
    const TListState before = StateOf(document.List());
    QSignalSpy about(&document, &TCueDocument::ListAboutToChange);
    // HistoryChanged is spied as well, so a refusal may not even touch the undo stack.
    QSignalSpy history(&document, &TCueDocument::HistoryChanged);

    const cuetools::Status status = RequestOf(request).onDocument(document);
    QVERIFY(!status.ok);
    QCOMPARE(status.index, index);
    QVERIFY2(QString::fromStdString(status.reason).startsWith(reasonStarts), status.reason.c_str());
    QCOMPARE(StateOf(document.List()), before);
    QCOMPARE(document.HistorySteps(), 0);
    QVERIFY(!document.Modified());
    QCOMPARE(about.count(), 0);
    QCOMPARE(history.count(), 0);
}

void TestDocumentTools::nothingToChangeRecordsNoStep_data() {
    QTest::addColumn<QString>("request");
    QTest::newRow("shift by 0") << u"shift all 0"_s;
    // The double blank leaves an empty set word, so no line is chosen and nothing can change.
    QTest::newRow("shift of no line") << u"shift  100"_s;
    // Old 0 maps to 0 and old 100 maps to 100, so every time stays where it is.
    QTest::newRow("stretch onto itself") << u"stretch all 0 0 100 100"_s;
    QTest::newRow("stretch of no line") << u"stretch  0 0 100 200"_s;
    // The pattern does not occur in the fixture's bytes, so there is nothing to replace.
    QTest::newRow("replace of bytes found nowhere") << u"replace all 7f7f 00"_s;
    // The pattern word is empty, so there is no pattern to find.
    QTest::newRow("replace of nothing") << u"replace all  00"_s;
    QTest::newRow("checksum on no line") << u"checksum  0 0"_s;
}

void TestDocumentTools::nothingToChangeRecordsNoStep() {
    QFETCH(QString, request);
    TCueDocument document;
    document.Adopt(RichList(6));
    const TListState before = StateOf(document.List());
    QSignalSpy about(&document, &TCueDocument::ListAboutToChange);

    // The call succeeds, yet it has to leave no step, no modified flag and no announcement.
    const cuetools::Status status = RequestOf(request).onDocument(document);
    QVERIFY2(status.ok, status.reason.c_str());
    QCOMPARE(StateOf(document.List()), before);
    QCOMPARE(document.HistorySteps(), 0);
    QVERIFY(!document.Modified());
    QCOMPARE(about.count(), 0);
}

void TestDocumentTools::replaceCuesChecksItsLines_data() {
    QTest::addColumn<QList<int>>("indices");
    QTest::addColumn<int>("cues");
    QTest::addColumn<bool>("ok");

    QTest::newRow("two lines") << QList<int>{1, 4} << 2 << true;
    QTest::newRow("none") << QList<int>{} << 0 << true;
    // Indices have to be strictly ascending, so descending and repeated indices are refused.
    QTest::newRow("descending") << QList<int>{4, 1} << 2 << false;
    QTest::newRow("twice") << QList<int>{2, 2} << 2 << false;
    QTest::newRow("past the end") << QList<int>{1, 6} << 2 << false;
    QTest::newRow("negative") << QList<int>{-1} << 1 << false;
    // A count of cues that differs from the count of indices is refused.
    QTest::newRow("fewer cues than lines") << QList<int>{1, 2} << 1 << false;
}

void TestDocumentTools::replaceCuesChecksItsLines() {
    QFETCH(QList<int>, indices);
    QFETCH(int, cues);
    QFETCH(bool, ok);
    TCueDocument document;
    document.Adopt(RichList(6));
    const TListState before = StateOf(document.List());
    cuetools::CueEdits edits;
    edits.indices.assign(indices.begin(), indices.end());
    // Each new cue gets a distinct time, 9000 + i. The comparison then shows which cue landed on
    // which index.
    for (int i = 0; i < cues; ++i) {
        TV24Cue cue;
        cue.Time = 9000 + i;
        edits.cues.push_back(cue);
    }
    // On success, cue i replaces line indices[i]. On refusal, the expected list stays as before.
    TListState expected = before;
    if (ok)
        for (int i = 0; i < cues; ++i)
            expected.cues[indices.at(i)] = StateOf(edits.cues[static_cast<std::size_t>(i)]);

    QCOMPARE(document.ReplaceCues(std::move(edits)).ok, ok);
    QCOMPARE(StateOf(document.List()), expected);
    // An accepted edit with no indices records no step, just like a refusal does.
    QCOMPARE(document.HistorySteps(), ok && cues > 0 ? 1 : 0);
    // Undo runs only when a step exists, and it has to restore the list taken before the edit.
    if (document.CanUndo()) {
        document.Undo();
        QCOMPARE(StateOf(document.List()), before);
    }
}

// Shifting some lines onto the times of others leaves every line where it stands: the lines of
// equal time stay in list order, also through undo and redo.
void TestDocumentTools::equalTimesKeepTheirLines() {
    TV24List list;
    for (int i = 0; i < 8; ++i) {
        TV24Cue cue;
        // Each pair of lines shares a time, and the aux byte tags each line's starting position.
        cue.Time = 100 * (i / 2); // 0 0 100 100 200 200 300 300
        cue.AuxByte = static_cast<std::uint8_t>(i);
        list.Add(cue);
    }
    TCueDocument document;
    document.Adopt(std::move(list));
    // Lines 4..7 (times 200, 300) back by 100 onto 100 and 200.
    QVERIFY(document.ShiftTimes(CueSet::Of({4, 5, 6, 7}), -100).ok);
    // The final times show that this stretch halves every time: 100 becomes 50 and 200 becomes
    // 100, before the shift by 10.
    QVERIFY(document.StretchTimes(CueSet::All(), cuetools::TempoMap(0, 5000)).ok);
    QVERIFY(document.ShiftTimes(CueSet::All(), 10).ok);
    // Undoing and redoing the last shift has to give back exactly the same order.
    document.Undo();
    document.Redo();
    QList<int> auxes;
    QList<int> times;
    for (const TV24Cue& cue : document.List()) {
        auxes.append(cue.AuxByte);
        times.append(cue.Time);
    }
    // Aux bytes still in the order 0 to 7 show that lines of equal time, four of them at 60, kept
    // their list order.
    QCOMPARE(auxes, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    QCOMPARE(times, (QList<int>{10, 10, 60, 60, 60, 60, 110, 110}));
}

void TestDocumentTools::replacementsCounted() {
    TV24List list;
    for (const QByteArray& bytes : {QByteArray("AAA"), QByteArray("xAAAAy"), QByteArray("B")}) {
        TV24Cue cue;
        cue.Length = static_cast<std::uint8_t>(bytes.size());
        cue.SetBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
        list.Add(cue);
    }
    TCueDocument document;
    document.Adopt(std::move(list));
    const std::vector<std::uint8_t> pattern{'A', 'A'};
    const std::vector<std::uint8_t> replacement{'Z'};
    // The count is preset to -1, so the test sees that ReplaceBytes writes it.
    int replaced = -1;
    // Matches are counted without overlap. "AAA" holds one "AA" and becomes "ZA"; "xAAAAy" holds
    // two and becomes "xZZy"; "B" holds none. That makes 1 + 2 = 3.
    QVERIFY(document.ReplaceBytes(CueSet::All(), pattern, replacement, replaced).ok);
    QCOMPARE(replaced, 3);
    QCOMPARE(document.Cue(0).Length, 2);
    QCOMPARE(document.Cue(1).Length, 4);
    QCOMPARE(document.Cue(1).GetByte(2), 'Z');
    const std::vector<std::uint8_t> tooMany(250, 'Z');
    // The 250 replacement bytes alone exceed what a line holds, so the refusal reports 0
    // replacements and adds no second step.
    QVERIFY(!document.ReplaceBytes(CueSet::All(), replacement, tooMany, replaced).ok);
    QCOMPARE(replaced, 0);
    QCOMPARE(document.HistorySteps(), 1);
}

QTEST_GUILESS_MAIN(TestDocumentTools)
#include "tst_documenttools.moc"
