// Collisions in the window: the marked time cells of the grid with their tool tips, following every
// kind of change, and the timing check's window (F7) with its rows and the way to a line.

#include "collisionmarks.h"
#include "cuetablemodel.h"
#include "formfixture.h"
#include "formparts.h"
#include "timingform.h"
#include "v24format.h"
#include "wiretiming.h"

#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QTemporaryDir>

#include <functional>

namespace {

// 9600 baud, 8 data bits, no parity, 2 stop bits: 11 bits a byte, 1,15 ms.
constexpr std::uint8_t Baud9600 = 99;
constexpr std::uint8_t Baud1200 = 96;
constexpr std::uint8_t Baud19200 = 100;
// The timing window reports this value as settings that fix no baud rate, and then no line is
// marked.
constexpr std::uint8_t NoSettings = 255;

// Nine bytes take 10,31 ms at 9600 baud: line 1 is still sending when line 2 begins 10 ms later. Two
// bytes take 18,33 ms at 1200 baud, which makes line 2 collide there too.
QList<TV24Cue> Fixture() {
    // Times count in hundredths of a second (100 is shown as 00:00:01.00), so cues one apart are
    // 10 ms apart. At 9600 baud, 9 × 11 bits / 9600 gives 10,31 ms, and only index 0 collides.
    return {MakeCue(100, "123456789"), MakeCue(101, "ab"), MakeCue(102, "c"), MakeCue(300, "d")};
}

// Collects the model rows whose time cell (column 0) has a background. A background on column 1 or
// 2 is recorded as -1 - r, so row 0 gives -1, which can never equal a real row and makes the
// comparison fail.
QList<int> MarkedRows(const TMainForm& form) {
    QList<int> rows;
    const QAbstractItemModel& model = *GridOf(form)->model();
    for (int r = 0; r < model.rowCount(); ++r) {
        if (model.data(model.index(r, 0), Qt::BackgroundRole).isValid())
            rows.append(r);
        // Only the time cell is marked.
        if (model.data(model.index(r, 1), Qt::BackgroundRole).isValid() ||
            model.data(model.index(r, 2), Qt::BackgroundRole).isValid())
            rows.append(-1 - r);
    }
    return rows;
}

// Runs the whole timing check on the list and keeps each collision's list index. The comparisons
// with MarkedRows need these indices in rising order.
QList<int> FullCheck(const TV24List& list) {
    QList<int> rows;
    for (const wiretiming::Collision& c : wiretiming::CheckTiming(list).collisions)
        rows.append(c.index);
    return rows;
}

using Operation = std::function<void(TMainForm&)>;

// Opens a file that holds these cues in this order at 9600 baud; the check of a file read is made on
// the reading thread and handed over with the list.
bool OpenFileOf(TMainForm& form, const QList<TV24Cue>& cues, bool valid = true) {
    // The temporary directory and the file in it are removed when this function returns.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("read.v24"));
    // The header is zero-filled except for the signature at its start, the record size and the
    // settings byte.
    QByteArray bytes(v24::HeaderSize, '\0');
    std::copy(v24::Signature.begin(), v24::Signature.end(), bytes.begin());
    // Each record has room for nine data bytes, the most any cue passed in here carries.
    constexpr int RecordSize = v24::RecordFixedSize + 9;
    bytes[v24::RecordSizeOffset] = char(RecordSize);
    bytes[v24::SettingsOffset] = char(Baud9600);
    // Overwrites the first signature byte, so the file does not open as a V24 file and
    // LoadFromFile returns false.
    if (!valid)
        bytes[0] = 'X';
    for (const TV24Cue& cue : cues) {
        QByteArray record(RecordSize, '\0');
        // Bytes 0 to 2 hold the time with the low byte first, so 100001 fits easily. Byte 5 holds
        // the data length, and the data follows the fixed part.
        record[0] = char(cue.Time);
        record[1] = char(cue.Time >> 8);
        record[2] = char(cue.Time >> 16);
        record[5] = char(cue.Length);
        cue.GetBytes(reinterpret_cast<std::uint8_t*>(record.data()) + v24::RecordFixedSize, cue.Length);
        bytes += record;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    // The test passes only when the load reports success.
    return form.LoadFromFile(path);
}

} // namespace

class TstCollisionMarks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void marksFollowChanges_data();
    void marksFollowChanges();
    void typedEditMarksAndUnmarks();
    void toolTip();
    void currentCellShowsTheMark();
    void timingWindowRows();
    void timingWindowSentences_data();
    void timingWindowSentences();
    void timingWindowGoesToLine_data();
    void timingWindowGoesToLine();
    void timingWindowFollowsChanges();
    void commandsInMenuAndKeys();
};

// Each row starts from the given cues, applies one operation to the shown form, and lists the
// model rows whose time cell must be marked afterwards.
void TstCollisionMarks::marksFollowChanges_data() {
    QTest::addColumn<QList<TV24Cue>>("cues");
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QList<int>>("marked");

    const QList<TV24Cue> base = Fixture();
    auto doc = [](TMainForm& f) { return f.Document(); };
    QTest::newRow("as read") << base << Operation([](TMainForm&) {}) << QList<int>{0};
    QTest::newRow("time moved away") << base << Operation([=](TMainForm& f) { doc(f)->StoreTime(1, 150); })
                                     << QList<int>{};
    QTest::newRow("time moved onto another")
        << base << Operation([=](TMainForm& f) { doc(f)->StoreTime(3, 102); }) << QList<int>{0, 2};
    QTest::newRow("moved past its neighbour")
        << base << Operation([=](TMainForm& f) { doc(f)->StoreTime(0, 250); }) << QList<int>{};
    // Eight bytes take 8 × 11 / 9600 = 9,17 ms, which fits into the 10 ms gap.
    QTest::newRow("bytes fewer") << base << Operation([=](TMainForm& f) {
        const std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        doc(f)->StoreData(0, bytes);
    }) << QList<int>{};
    QTest::newRow("bytes more elsewhere") << base << Operation([=](TMainForm& f) {
        const std::uint8_t bytes[9] = {};
        doc(f)->StoreData(1, bytes);
    }) << QList<int>{0, 1};
    // The inserted cue at index 3 shares time 102 with index 2, and index 2 carries the mark.
    QTest::newRow("line inserted at the same time")
        << base << Operation([=](TMainForm& f) { doc(f)->InsertCues(3, {MakeCue(102)}); })
        << QList<int>{0, 2};
    // The list becomes 300, 50, 100, 101, 102, 300. Index 0 shares its time with index 5, and the
    // nine-byte cue moves to index 2.
    QTest::newRow("lines inserted at once") << base << Operation([=](TMainForm& f) {
        doc(f)->InsertCues(0, {MakeCue(300, "x"), MakeCue(50, "yz")});
    }) << QList<int>{0, 2};
    QTest::newRow("partner deleted") << base << Operation([=](TMainForm& f) { doc(f)->DeleteCues(1, 2); })
                                     << QList<int>{};
    QTest::newRow("colliding line deleted")
        << base << Operation([=](TMainForm& f) { doc(f)->DeleteCues(0, 1); }) << QList<int>{};
    QTest::newRow("line inserted by the command") << base << Operation([=](TMainForm& f) {
        GridOf(f)->SetRow(2);
        f.Controller()->BtnInsClick();
    }) << QList<int>{0};
    QTest::newRow("sorted") << QList<TV24Cue>{MakeCue(300, "d"), MakeCue(101, "ab"),
                                              MakeCue(100, "123456789")}
                            << Operation([=](TMainForm& f) { doc(f)->Sort(); }) << QList<int>{0};
    // Unsorted, the check still goes by time: index 2 (time 100) is followed by index 1 (time
    // 101), so index 2 is marked.
    QTest::newRow("unsorted as read")
        << QList<TV24Cue>{MakeCue(300, "d"), MakeCue(101, "ab"), MakeCue(100, "123456789")}
        << Operation([](TMainForm&) {}) << QList<int>{2};
    QTest::newRow("slower settings") << base
                                     << Operation([=](TMainForm& f) { doc(f)->SetSettings(Baud1200); })
                                     << QList<int>{0, 1};
    QTest::newRow("faster settings") << base
                                     << Operation([=](TMainForm& f) { doc(f)->SetSettings(Baud19200); })
                                     << QList<int>{};
    // Without a baud rate nothing is checked, so nothing is marked.
    QTest::newRow("settings without a rate")
        << base << Operation([=](TMainForm& f) { doc(f)->SetSettings(NoSettings); }) << QList<int>{};
    QTest::newRow("edit undone") << base << Operation([=](TMainForm& f) {
        doc(f)->StoreTime(1, 150);
        f.Controller()->UndoClick();
    }) << QList<int>{0};
    QTest::newRow("delete undone") << base << Operation([=](TMainForm& f) {
        doc(f)->DeleteCues(1, 1);
        f.Controller()->UndoClick();
    }) << QList<int>{0};
    // Redo repeats the delete, so the marks must disappear again after undo brought them back.
    QTest::newRow("delete undone and redone") << base << Operation([=](TMainForm& f) {
        doc(f)->DeleteCues(1, 1);
        f.Controller()->UndoClick();
        f.Controller()->RedoClick();
    }) << QList<int>{};
    // Undo restores the unsorted order, and the mark returns to index 2.
    QTest::newRow("sort undone") << QList<TV24Cue>{MakeCue(300, "d"), MakeCue(101, "ab"),
                                                   MakeCue(100, "123456789")}
                                 << Operation([=](TMainForm& f) {
                                        doc(f)->Sort();
                                        f.Controller()->UndoClick();
                                    })
                                 << QList<int>{2};
    QTest::newRow("new document") << base << Operation([=](TMainForm& f) { doc(f)->New(); }) << QList<int>{};
    const QList<TV24Cue> unsorted{MakeCue(300, "d"), MakeCue(101, "ab"), MakeCue(100, "123456789")};
    // Starts empty. The same three cues that give {2} unsorted give {0} here, so the list as
    // opened holds the nine-byte cue at index 0. These marks come from the check made on the
    // reading thread.
    QTest::newRow("file opened") << QList<TV24Cue>{}
                                 << Operation([=](TMainForm& f) { QVERIFY(OpenFileOf(f, unsorted)); })
                                 << QList<int>{0};
    // The opened file replaces the edited list. Its times 5 and 6, and 300 and 301, are 10 ms
    // apart after nine bytes each.
    QTest::newRow("file opened after an edit") << base << Operation([=](TMainForm& f) {
        doc(f)->StoreTime(1, 150);
        QVERIFY(
            OpenFileOf(f, {MakeCue(5, "123456789"), MakeCue(6), MakeCue(300, "123456789"), MakeCue(301)}));
    }) << QList<int>{0, 2};
    // The failed load leaves the fixture and its mark at index 0 as they were.
    QTest::newRow("no V24 file opened")
        << base << Operation([=](TMainForm& f) { QVERIFY(!OpenFileOf(f, unsorted, false)); })
        << QList<int>{0};
    // Moving the nine-byte cue to 50 gives it 510 ms. The marks handed over by the load must then
    // follow edits like any others.
    QTest::newRow("file opened, then edited") << QList<TV24Cue>{} << Operation([=](TMainForm& f) {
        QVERIFY(OpenFileOf(f, unsorted));
        doc(f)->StoreTime(0, 50);
    }) << QList<int>{};
}

void TstCollisionMarks::marksFollowChanges() {
    QFETCH(QList<TV24Cue>, cues);
    QFETCH(Operation, operation);
    QFETCH(QList<int>, marked);

    TFormFixture f;
    QVERIFY(f.Show(cues));
    operation(*f.form);
    // Three views must agree: the grid's backgrounds, a full fresh check, and the count kept by
    // the marks object.
    QCOMPARE(MarkedRows(*f.form), marked);
    // The incremental marks agree with the whole list checked afresh.
    QCOMPARE(FullCheck(f.List()), marked);
    QCOMPARE(f.form->Marks()->Count(), marked.size());
}

void TstCollisionMarks::typedEditMarksAndUnmarks() {
    TFormFixture f;
    QVERIFY(f.Show(Fixture(), 0, 2));
    QCOMPARE(MarkedRows(*f.form), QList<int>{0});
    // Line 2 to 00:00:01.50: line 1 has 500 ms now.
    f.Keys(u"<F2><All><BS>00000150<Enter>"_s);
    QTRY_COMPARE(f.List().GetCue(1).Time, 150);
    QCOMPARE(MarkedRows(*f.form), QList<int>{});
    // Line 4 to 00:00:01.02, the time of line 3: equal times always collide.
    f.Grid().SetRow(4);
    f.Keys(u"<F2><All><BS>00000102<Enter>"_s);
    QTRY_COMPARE(f.List().GetCue(3).Time, 102);
    QCOMPARE(MarkedRows(*f.form), (QList<int>{2}));
}

// Tool tips appear only on marked time cells. The durations and gaps are written with a decimal
// comma and two places.
void TstCollisionMarks::toolTip() {
    TFormFixture f;
    QVERIFY(f.Show(Fixture()));
    const QAbstractItemModel& model = *GridOf(*f.form)->model();
    QCOMPARE(model.data(model.index(0, 0), Qt::ToolTipRole).toString(),
             u"Zu knapp vor Zeile 2: Sendedauer 10,31 ms, Abstand 10,00 ms"_s);
    QVERIFY(!model.data(model.index(1, 0), Qt::ToolTipRole).isValid());
    QVERIFY(!model.data(model.index(0, 2), Qt::ToolTipRole).isValid());
    // The spare row has none either.
    QVERIFY(!model.data(model.index(4, 0), Qt::ToolTipRole).isValid());
    QCOMPARE(model.data(model.index(0, 0), Qt::BackgroundRole).value<QColor>(),
             TCueTableModel::CollisionColor());

    // The next line in time order, not in list order, is named.
    f.form->Document()->StoreTime(3, 100);
    QCOMPARE(model.data(model.index(0, 0), Qt::ToolTipRole).toString(),
             u"Zu knapp vor Zeile 4: Sendedauer 10,31 ms, Abstand 0,00 ms"_s);
}

// The current cell is painted in the selection's colour; a marked time cell keeps its mark as a frame
// there, and in a range of lines too.
void TstCollisionMarks::currentCellShowsTheMark() {
    TFormFixture f;
    QVERIFY(f.Show(Fixture(), 0, 1));
    const QColor mark = TCueTableModel::CollisionColor();
    const QColor selection = f.Grid().palette().color(QPalette::Active, QPalette::Highlight);
    // A pixel just inside the cell's border. In the interior, at (6, 3), a marked but not current
    // cell shows its fill.
    const QPoint edge(1, 1); // where the frame runs
    QVERIFY(ShowsHighlight(f.Grid(), 0, 1));
    QCOMPARE(CellPixel(f.Grid(), 0, 1, edge), mark);
    // Elsewhere the marked cell is filled with the mark, an unmarked current cell has no frame.
    f.Grid().SetRow(3);
    QCOMPARE(CellPixel(f.Grid(), 0, 1, QPoint(6, 3)), mark);
    QVERIFY(ShowsHighlight(f.Grid(), 0, 3));
    // Near compares loosely, as the current cell's pixel is compared with the selection colour
    // rather than matched exactly.
    QVERIFY(Near(CellPixel(f.Grid(), 0, 3, edge), selection));
    // In a range of lines the marked cell is framed as well.
    f.Grid().SetRange(1, 3);
    QVERIFY(ShowsHighlight(f.Grid(), 0, 1));
    QCOMPARE(CellPixel(f.Grid(), 0, 1, edge), mark);
    QVERIFY(Near(CellPixel(f.Grid(), 0, 2, edge), selection));
}

void TstCollisionMarks::timingWindowRows() {
    TFormFixture f;
    QVERIFY(f.Show(Fixture()));
    // At 1200 baud two lines collide, so the window has two rows to list.
    f.form->Document()->SetSettings(Baud1200);
    QTest::keyClick(f.form.get(), Qt::Key_F7);
    TTimingForm* window = f.form->findChild<TTimingForm*>();
    QVERIFY(window != nullptr);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), u"Zeitprüfung"_s);
    QVERIFY(!window->isModal());

    const QAbstractItemModel& model = *window->Table()->model();
    QStringList header;
    for (int c = 0; c < model.columnCount(); ++c)
        header.append(model.headerData(c, Qt::Horizontal).toString());
    QCOMPARE(header, (QStringList{u"Zeile"_s, u"Zeitpunkt"_s, u"Sendedauer"_s, u"Abstand"_s}));
    QList<QStringList> rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < model.columnCount(); ++c)
            row.append(model.data(model.index(r, c)).toString());
        rows.append(row);
    }
    // 9 bytes at 1200 baud: 99 bits, 82,50 ms; 2 bytes: 18,33 ms.
    QCOMPARE(rows, (QList<QStringList>{{u"1"_s, u"00:00:01.00"_s, u"82,50 ms"_s, u"10,00 ms"_s},
                                       {u"2"_s, u"00:00:01.01"_s, u"18,33 ms"_s, u"10,00 ms"_s}}));
    // The count in the sentence follows the number of rows, here with the plural form for 2.
    QCOMPARE(window->Summary()->text(), u"2 Cues sind noch nicht gesendet, wenn der nächste beginnt:"_s);
    QVERIFY(window->Table()->isVisibleTo(window));
}

void TstCollisionMarks::timingWindowSentences_data() {
    QTest::addColumn<QList<TV24Cue>>("cues");
    QTest::addColumn<int>("settings");
    QTest::addColumn<QString>("summary");

    QTest::newRow("one collision") << Fixture() << int(Baud9600)
                                   << u"1 Cue ist noch nicht gesendet, wenn der nächste beginnt:"_s;
    QTest::newRow("can be sent") << Fixture() << int(Baud19200)
                                 << u"Die Liste kann so gesendet werden, wie sie ist."_s;
    QTest::newRow("empty list") << QList<TV24Cue>{} << int(Baud9600)
                                << u"Die Liste kann so gesendet werden, wie sie ist."_s;
    QTest::newRow("no settings")
        << Fixture() << int(NoSettings)
        << u"Die Einstellungen legen keine Baudrate fest; die Zeiten werden nicht geprüft."_s;
    QTest::newRow("baud code 7")
        << Fixture() << int(Baud9600 | 7)
        << u"Die Einstellungen legen keine Baudrate fest; die Zeiten werden nicht geprüft."_s;
}

void TstCollisionMarks::timingWindowSentences() {
    QFETCH(QList<TV24Cue>, cues);
    QFETCH(int, settings);
    QFETCH(QString, summary);

    TFormFixture f;
    QVERIFY(f.Show(cues));
    SetSettingsAsRead(*f.form, static_cast<std::uint8_t>(settings));
    ActionOf(*f.form, "TimingAction")->trigger();
    TTimingForm* window = f.form->findChild<TTimingForm*>();
    QVERIFY(window != nullptr);
    QCOMPARE(window->Summary()->text(), summary);
    // A summary ending in a colon announces a list. Exactly then the table must be shown and hold
    // at least one row.
    const bool listed = summary.endsWith(u':');
    QCOMPARE(window->Table()->isVisibleTo(window), listed);
    QCOMPARE(window->Table()->model()->rowCount() > 0, listed);
}

void TstCollisionMarks::timingWindowGoesToLine_data() {
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("Enter") << false;
    QTest::newRow("double click") << true;
}

void TstCollisionMarks::timingWindowGoesToLine() {
    QFETCH(bool, doubleClick);

    // 200 lines, so that the line gone to must be scrolled into view; lines 201 and 202 collide.
    QList<TV24Cue> cues;
    // Line i + 1 lies at 100 × (i + 1), one second apart with one byte each, so none of the first
    // 200 lines collides.
    for (int i = 0; i < 200; ++i)
        cues.append(MakeCue(100 * (i + 1), "a"));
    cues.append(MakeCue(100000, "123456789"));
    cues.append(MakeCue(100000, "123456789"));
    cues.append(MakeCue(100001, "c"));
    TFormFixture f;
    QVERIFY(f.Show(cues));
    ActionOf(*f.form, "TimingAction")->trigger();
    TTimingForm* window = f.form->findChild<TTimingForm*>();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTableView* table = window->Table();
    QCOMPARE(table->model()->rowCount(), 2);
    QCOMPARE(table->model()->index(1, 0).data().toInt(), 202);
    table->setCurrentIndex(table->model()->index(1, 1));
    if (doubleClick) {
        const QRect cell = table->visualRect(table->currentIndex());
        // A view takes a double click only on the cell the press before it went to.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    } else {
        table->setFocus();
        QTest::keyClick(table, Qt::Key_Return);
    }
    // The grid's row numbers equal line numbers, so row 202 is the line chosen in the window.
    QTRY_COMPARE(f.Grid().Row(), 202);
    const QRect shown = f.Grid().visualRect(f.Grid().currentIndex());
    QVERIFY(f.Grid().viewport()->rect().contains(shown));
    // The user goes on in the grid.
    QTRY_VERIFY(f.Grid().hasFocus());
}

void TstCollisionMarks::timingWindowFollowsChanges() {
    TFormFixture f;
    QVERIFY(f.Show(Fixture()));
    ActionOf(*f.form, "TimingAction")->trigger();
    TTimingForm* window = f.form->findChild<TTimingForm*>();
    QCOMPARE(window->Table()->model()->rowCount(), 1);
    f.form->Document()->StoreTime(3, 102);
    QTRY_COMPARE(window->Table()->model()->rowCount(), 2);
    QCOMPARE(window->Table()->model()->index(1, 0).data().toInt(), 3);
    f.form->Document()->SetSettings(Baud19200);
    QTRY_COMPARE(window->Table()->model()->rowCount(), 1);
    QCOMPARE(window->Table()->model()->index(0, 0).data().toInt(), 3);
    // After the delete no collision is left, so the summary switches and the table is hidden.
    f.form->Document()->DeleteCues(2, 2);
    QTRY_COMPARE(window->Summary()->text(), u"Die Liste kann so gesendet werden, wie sie ist."_s);
    QVERIFY(!window->Table()->isVisibleTo(window));

    // A closed window reads the list again when it is opened.
    window->close();
    f.form->Document()->InsertCues(0, {MakeCue(50, "x"), MakeCue(50, "y")});
    ActionOf(*f.form, "TimingAction")->trigger();
    QCOMPARE(window->Table()->model()->rowCount(), 1);
    QCOMPARE(window->Table()->model()->index(0, 0).data().toInt(), 1);
}

void TstCollisionMarks::commandsInMenuAndKeys() {
    TFormFixture f;
    QVERIFY(f.Show(Fixture()));
    QStringList items;
    for (QAction* action : GridMenuOf(*f.form)->actions())
        if (!action->isSeparator())
            items.append(action->text());
    QVERIFY(items.contains(u"Zeitprüfung"_s));
    QVERIFY(items.contains(u"Abspielen"_s));
    QCOMPARE(ActionOf(*f.form, "TimingAction")->shortcut(), QKeySequence(Qt::Key_F7));
    QCOMPARE(ActionOf(*f.form, "PlayAction")->shortcut(), QKeySequence(Qt::Key_F5));
    // F7 works with a cell editor open, which stays open.
    f.Keys(u"<F2>"_s);
    QVERIFY(f.Grid().EditorMode());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F7);
    QVERIFY(f.form->findChild<TTimingForm*>() != nullptr && f.form->findChild<TTimingForm*>()->isVisible());
    QVERIFY(f.Grid().EditorMode());
}

// Creates the application and runs each private slot of the test class in turn.
QTEST_MAIN(TstCollisionMarks)
#include "tst_collisionmarks.moc"
