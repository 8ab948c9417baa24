// The grid's model over a document: rows and texts rendered from the cues, exactly the rows each step
// touched announced, the collision and playing roles, all under QAbstractItemModelTester.

#include "collisionmarks.h"
#include "cuedocument.h"
#include "cuetablemodel.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Builds a cue at the given time with bytes as its data: Length is set first and each byte is
// stored at its index, so an empty array gives a cue with no data.
TV24Cue Cue(std::int32_t time, const QByteArray& bytes = {}) {
    TV24Cue cue;
    cue.Time = time;
    cue.Length = static_cast<std::uint8_t>(bytes.size());
    for (int i = 0; i < bytes.size(); ++i)
        cue.SetByte(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(bytes.at(i)));
    return cue;
}

// Cues are added in the given order, unsorted, so a test can start from a list whose times are out
// of order.
TV24List List(const std::vector<TV24Cue>& cues, std::uint8_t settings = 99) {
    TV24List list;
    list.Settings = settings;
    for (const TV24Cue& cue : cues)
        list.Add(cue);
    return list;
}

// The rows the model announced, one line per signal.
struct TRecorder : QObject {
    // Entries in arrival order, such as "insert 3-5"; tests compare the whole list, so both a
    // missing and an extra signal fail.
    QStringList log;
    // Connects at construction, so only signals sent after the recorder exists are logged; each
    // test creates it after the document was adopted.
    explicit TRecorder(QAbstractItemModel& model) {
        connect(&model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) {
                    log << u"insert %1-%2"_s.arg(first).arg(last);
                });
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) {
                    log << u"remove %1-%2"_s.arg(first).arg(last);
                });
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                    // Only the texts: the marks announce their own roles.
                    if (roles.isEmpty() || roles.contains(Qt::DisplayRole))
                        log << u"change %1-%2"_s.arg(from.row()).arg(to.row());
                });
        // A reset is logged without rows; rows that arrive after it show up as separate insert
        // entries.
        connect(&model, &QAbstractItemModel::modelReset, this, [this] { log << u"reset"_s; });
    }
};

using Step = std::function<void(TCueDocument&)>;

} // namespace

// Registers the step function type so that QTest::addColumn<Step> and QFETCH can carry it in data
// rows.
Q_DECLARE_METATYPE(Step)

class TstCueTableModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void textsComeFromTheCues();
    void eachStepAnnouncesItsRows_data();
    void eachStepAnnouncesItsRows();
    void longResetGrowsInPieces_data();
    void longResetGrowsInPieces();
    void rowsKnownBeforeComeAtOnce();
    void collisionRoleFollowsTheMarks();
    void playingLine();
    void refusesWrites();
};

void TstCueTableModel::textsComeFromTheCues() {
    TCueDocument document;
    document.Adopt(List({Cue(9050, "Hi\r\x80"), Cue(8640100), Cue(5, QByteArray(20, 'x'))}));
    TCueTableModel model(document);
    // The tester checks the model's structural rules on every signal it sends and reports a breach
    // as a QtTest failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 4); // three cues and the spare row
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), u" Zeitpunkt"_s);
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), u" String (ASCII)"_s);
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), u" String (HEX)"_s);
    // Times count in hundredths of a second: 9050 is 90.50 s, which is 1 min 30.50 s.
    QCOMPARE(model.index(0, 0).data().toString(), u"00:01:30.50"_s);
    // The carriage return and the byte 0x80 both show as the character U+0001 in the ASCII column,
    // while the hex column keeps their values.
    QCOMPARE(model.index(0, 1).data().toString(), u"Hi\x01\x01"_s);
    QCOMPARE(model.index(0, 2).data(Qt::EditRole).toString(), u"48 69 0D 80"_s);
    // 8640100 hundredths are 86400 s, which is 24 hours, plus 1 s.
    QCOMPARE(model.index(1, 0).data().toString(), u"24:00:01.00"_s); // past 24 hours, no wrap
    // Twenty bytes give 20 two-digit groups with 19 spaces between them: 40 + 19 = 59 characters.
    QCOMPARE(model.index(2, 2).data().toString().size(), 59);        // nothing cut
    for (int col = 0; col < 3; ++col)
        QCOMPARE(model.index(3, col).data().toString(), QString()); // the spare row
    // Row 4 lies past the spare row, so no valid index exists there.
    QVERIFY(!model.index(4, 0).isValid());

    // Read when asked: a change of the cue shows at once, nothing was kept.
    document.StoreTime(0, 100);
    // 100 hundredths show as one second.
    QCOMPARE(model.index(0, 0).data().toString(), u"00:00:01.00"_s);
}

void TstCueTableModel::eachStepAnnouncesItsRows_data() {
    QTest::addColumn<Step>("step");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("rows");

    // The fixture list has five cues and so six rows before each step; rows is the count expected
    // after it.
    QTest::newRow("edit") << Step([](TCueDocument& d) { d.StoreTime(2, 7); }) << QStringList{u"change 2-2"_s}
                          << 6;
    // An edit in the spare row, index 5, turns it into a cue, announced as an insert, and a new
    // spare row follows.
    QTest::newRow("edit in the spare row")
        << Step([](TCueDocument& d) { d.StoreTime(5, 7); }) << QStringList{u"insert 5-5"_s} << 7;
    // A zero time stored into the spare row leaves it empty, so nothing is announced.
    QTest::newRow("empty edit in the spare row")
        << Step([](TCueDocument& d) { d.StoreTime(5, 0); }) << QStringList{} << 6;
    // Clearing the data only changes row 1; the zero time then leaves the cue empty, and it is
    // removed.
    QTest::newRow("edit that empties a cue") << Step([](TCueDocument& d) {
        d.StoreData(1, {});
        d.StoreTime(1, 0);
    }) << QStringList{u"change 1-1"_s, u"remove 1-1"_s}
                                             << 5;
    QTest::newRow("insert a line") << Step([](TCueDocument& d) { d.InsertCue(3); })
                                   << QStringList{u"insert 3-3"_s} << 7;
    // Three cues inserted at the top arrive as one insert of rows 0 to 2: 5 + 3 cues plus the
    // spare row make 9.
    QTest::newRow("paste three") << Step([](TCueDocument& d) {
        d.InsertCues(0, std::vector<TV24Cue>(3, Cue(1)));
    }) << QStringList{u"insert 0-2"_s}
                                 << 9;
    // Deleting three cues from row 1 removes rows 1 to 3, leaving two cues and the spare row.
    QTest::newRow("delete a range") << Step([](TCueDocument& d) { d.DeleteCues(1, 3); })
                                    << QStringList{u"remove 1-3"_s} << 3;
    // Row 4 is the last cue, not the spare row, so the spare row stays.
    QTest::newRow("delete the last") << Step([](TCueDocument& d) { d.DeleteCues(4, 1); })
                                     << QStringList{u"remove 4-4"_s} << 5;
    // Sorting keeps the count and announces the five cue rows as changed rather than moved.
    QTest::newRow("sort") << Step([](TCueDocument& d) { d.Sort(); }) << QStringList{u"change 0-4"_s} << 6;
    QTest::newRow("sort and undo") << Step([](TCueDocument& d) {
        d.Sort();
        d.Undo();
    }) << QStringList{u"change 0-4"_s, u"change 0-4"_s}
                                   << 6;
    // Each of the three steps announces rows 2 to 3; after the redo, three cues and the spare row
    // remain.
    QTest::newRow("delete, undo, redo") << Step([](TCueDocument& d) {
        d.DeleteCues(2, 2);
        d.Undo();
        d.Redo();
    }) << QStringList{u"remove 2-3"_s, u"insert 2-3"_s, u"remove 2-3"_s}
                                        << 4;
    // New settings alter no text, and the recorder drops changes that name only other roles, so
    // the log stays empty.
    QTest::newRow("new settings") << Step([](TCueDocument& d) { d.SetSettings(0); }) << QStringList{} << 6;
    // A new document is a single reset that leaves only the spare row.
    QTest::newRow("new document") << Step([](TCueDocument& d) { d.New(); }) << QStringList{u"reset"_s} << 1;
}

void TstCueTableModel::eachStepAnnouncesItsRows() {
    QFETCH(Step, step);
    QFETCH(QStringList, expected);
    QFETCH(int, rows);
    TCueDocument document;
    // The times are out of order so that Sort has something to change.
    document.Adopt(List({Cue(500, "e"), Cue(100, "a"), Cue(300, "c"), Cue(200, "b"), Cue(400, "d")}));
    TCollisionMarks marks(document);
    TCueTableModel model(document);
    // Marks are attached so that their own role announcements happen alongside the text changes
    // the recorder keeps.
    model.SetMarks(&marks);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    TRecorder recorder(model);
    step(document);
    QCOMPARE(recorder.log, expected);
    QCOMPARE(model.rowCount(), rows);
    // Every step keeps one row per cue plus the spare row.
    QCOMPARE(model.rowCount(), document.Count() + 1);
    // The time texts must match the document row by row, which shows that the announced rows and
    // the data stay in step.
    for (int row = 0; row < document.Count(); ++row)
        QCOMPARE(model.index(row, 0).data().toString(), TCueTableModel::TimeText(document.Cue(row).Time));
}

void TstCueTableModel::longResetGrowsInPieces_data() {
    QTest::addColumn<Step>("step");
    QTest::addColumn<QStringList>("expected");

    // Ten cues arrive three rows at a time, one piece per turn of the event loop; a change of the
    // document while rows are missing first makes all of them known.
    QTest::newRow("left alone") << Step([](TCueDocument&) {})
                                << QStringList{u"insert 3-5"_s, u"insert 6-8"_s, u"insert 9-10"_s};
    QTest::newRow("edit of a missing line")
        << Step([](TCueDocument& d) { d.StoreTime(8, 7); }) << QStringList{u"insert 3-10"_s, u"change 8-8"_s};
    QTest::newRow("delete the last line") << Step([](TCueDocument& d) { d.DeleteCues(9, 1); })
                                          << QStringList{u"insert 3-10"_s, u"remove 9-9"_s};
    QTest::newRow("insert at the top")
        << Step([](TCueDocument& d) { d.InsertCue(0); }) << QStringList{u"insert 3-10"_s, u"insert 0-0"_s};
    // Sorting while rows are missing first adds them, then announces all ten cue rows, 0 to 9, as
    // changed.
    QTest::newRow("sort") << Step([](TCueDocument& d) { d.Sort(); })
                          << QStringList{u"insert 3-10"_s, u"change 0-9"_s};
    // A reset during growth ends it; no piece follows the reset.
    QTest::newRow("new document") << Step([](TCueDocument& d) { d.New(); }) << QStringList{u"reset"_s};
    // Seven cues after the reset show three rows, then 3-5 and 6-7: eight rows with the spare row.
    QTest::newRow("another long list")
        << Step([](TCueDocument& d) { d.Adopt(List(std::vector<TV24Cue>(7, Cue(5, "x")))); })
        << QStringList{u"reset"_s, u"insert 3-5"_s, u"insert 6-7"_s};
}

void TstCueTableModel::longResetGrowsInPieces() {
    QFETCH(Step, step);
    QFETCH(QStringList, expected);
    TCueDocument document;
    TCollisionMarks marks(document);
    TCueTableModel model(document);
    model.SetMarks(&marks);
    // With pieces of three rows, ten cues plus the spare row, 11 rows in all, show as 0-2 at once,
    // then 3-5, 6-8 and 9-10.
    model.SetResetPieces(3, 3);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // 10 ms apart; every third cue sends 12 bytes (13,75 ms at 9600 baud) and so collides.
    std::vector<TV24Cue> cues;
    // Times fall by one hundredth per cue, so the list is in reverse time order; cues 2, 5 and 8
    // get twelve bytes.
    for (int n = 0; n < 10; ++n)
        cues.push_back(Cue(1000 - n, QByteArray(n % 3 == 2 ? 12 : 1, char('a' + n))));
    document.Adopt(List(cues));
    QCOMPARE(model.rowCount(), 3);
    QVERIFY(model.Growing());
    // The recorder starts after the first piece, so the log holds only what follows.
    TRecorder recorder(model);
    step(document);
    // Waits through the event loop until every row is known.
    QTRY_VERIFY(!model.Growing());
    QCoreApplication::processEvents(); // a piece asked for after the end would show here
    QCOMPARE(recorder.log, expected);
    QCOMPARE(model.rowCount(), document.Count() + 1);
    // The marks shown are those of the final list, as a check made afresh finds them.
    const TCollisionMarks afresh(document);
    for (int row = 0; row < document.Count(); ++row) {
        QCOMPARE(model.index(row, 2).data().toString(), TCueTableModel::HexText(document.Cue(row)));
        // The collision role must agree on every cue row, including the rows that arrived in later
        // pieces.
        QCOMPARE(model.index(row, 0).data(TCueTableModel::CollisionRole).toBool(), afresh.IsColliding(row));
    }
}

void TstCueTableModel::rowsKnownBeforeComeAtOnce() {
    TCueDocument document;
    TCueTableModel model(document);
    model.SetResetPieces(3, 3);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Ten cues grow to all 11 rows before the recorder starts.
    document.Adopt(List(std::vector<TV24Cue>(10, Cue(5, "x"))));
    QTRY_VERIFY(!model.Growing());
    TRecorder recorder(model);
    // Eight cues need 9 rows, no more than the 11 shown before, so all of them come with the
    // reset.
    document.Adopt(List(std::vector<TV24Cue>(8, Cue(6, "y"))));
    QCOMPARE(model.rowCount(), 9);
    // Fourteen cues need 15 rows: the 9 shown just before come at once, and the other six grow in
    // pieces, 9-11 and 12-14.
    document.Adopt(List(std::vector<TV24Cue>(14, Cue(7, "z"))));
    QCOMPARE(model.rowCount(), 9);
    QTRY_VERIFY(!model.Growing());
    QCOMPARE(recorder.log, (QStringList{u"reset"_s, u"reset"_s, u"insert 9-11"_s, u"insert 12-14"_s}));
    // Row 13 holds a cue from the last list, which shows that the growth reached it.
    QCOMPARE(model.index(13, 1).data().toString(), u"z"_s);
}

void TstCueTableModel::collisionRoleFollowsTheMarks() {
    // Nine bytes take 10,31 ms at 9600 baud: line 1 collides with line 2, 10 ms later.
    TCueDocument document;
    // Times 100 and 101 are 10 ms apart; at 11 bits per byte, 9 × 11 bits / 9600 baud = 10.3125
    // ms.
    document.Adopt(List({Cue(100, "123456789"), Cue(101, "ab"), Cue(300, "c")}));
    TCollisionMarks marks(document);
    TCueTableModel model(document);
    model.SetMarks(&marks);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Collects the rows whose time cell is marked and adds -1 - row for any row whose text cell
    // has a background, so a mark that spreads past the time column shows up as a negative entry.
    const auto marked = [&] {
        QList<int> rows;
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.index(row, 0).data(TCueTableModel::CollisionRole).toBool())
                rows << row;
            // Only the time cell carries the mark.
            if (model.index(row, 1).data(Qt::BackgroundRole).isValid())
                rows << -1 - row;
        }
        return rows;
    };
    QCOMPARE(marked(), QList<int>{0});
    QCOMPARE(model.index(0, 0).data(Qt::BackgroundRole).value<QColor>(), TCueTableModel::CollisionColor());
    QCOMPARE(model.index(0, 0).data(Qt::ToolTipRole).toString(),
             u"Zu knapp vor Zeile 2: Sendedauer 10,31 ms, Abstand 10,00 ms"_s);
    // Row 1 is the later line of the pair and carries no tooltip.
    QVERIFY(!model.index(1, 0).data(Qt::ToolTipRole).isValid());

    // The spy only proves that the insert caused some dataChanged; which roles were named is not
    // checked.
    QSignalSpy roles(&model, &QAbstractItemModel::dataChanged);
    document.InsertCues(1, {Cue(100, "123456789")}); // as long as line 1, 10 ms before line 3
    QVERIFY(!roles.isEmpty());
    QCOMPARE(marked(), (QList<int>{0, 1}));
    document.SetSettings(255); // no rate: nothing can be checked
    QCOMPARE(marked(), QList<int>{});
    // Undo restores the earlier settings, and the marks return.
    document.Undo();
    QCOMPARE(marked(), (QList<int>{0, 1}));
    // Without marks, no row is marked.
    model.SetMarks(nullptr);
    QCOMPARE(marked(), QList<int>{});
}

void TstCueTableModel::playingLine() {
    TCueDocument document;
    document.Adopt(List({Cue(100), Cue(200), Cue(300)}));
    TCueTableModel model(document);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.SetPlayingLine(1);
    QCOMPARE(model.PlayingLine(), 1);
    // One change is announced, for the new row only, since no row was playing before.
    QCOMPARE(changed.count(), 1);
    for (int row = 0; row < model.rowCount(); ++row)
        for (int col = 0; col < 3; ++col)
            QCOMPARE(model.index(row, col).data(TCueTableModel::PlayingRole).toBool(), row == 1);
    QCOMPARE(model.index(1, 2).data(Qt::BackgroundRole).value<QColor>(), TCueTableModel::PlayingColor());
    // The vertical header reports the playing row as well.
    QVERIFY(model.headerData(1, Qt::Vertical, TCueTableModel::PlayingRole).toBool());

    model.SetPlayingLine(2);
    QCOMPARE(changed.count(), 3); // the old row and the new one
    model.SetPlayingLine(3);      // the spare row plays nothing
    // Row 3 is the spare row, so the model keeps -1 instead of it.
    QCOMPARE(model.PlayingLine(), -1);
    model.SetPlayingLine(0);
    // Deleting all three cues removes the playing line, and the model drops it.
    document.DeleteCues(0, 3); // the line went
    QCOMPARE(model.PlayingLine(), -1);
    // Row 0 is now the spare row and so cannot play.
    model.SetPlayingLine(0);
    QCOMPARE(model.PlayingLine(), -1);
}

void TstCueTableModel::refusesWrites() {
    TCueDocument document;
    document.Adopt(List({Cue(100, "A")}));
    TCueTableModel model(document);
    // The grid's own clipboard keys offer texts; nothing of it reaches the cues.
    QVERIFY(!model.setData(model.index(0, 1), u"B"_s));
    // Neither the cell text nor the document's modified flag changes.
    QCOMPARE(model.index(0, 1).data().toString(), u"A"_s);
    QVERIFY(!document.Modified());
}

QTEST_GUILESS_MAIN(TstCueTableModel)
#include "tst_cuetablemodel.moc"
