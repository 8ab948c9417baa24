// The grid's model on its own: rendering, kept texts, row count changes, and the mask translation.

#include "cuegridmodel.h"
#include "editmask.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <tuple>

using namespace Qt::StringLiterals;

class TestCueGridModel : public QObject {
    Q_OBJECT

private:
    // Renders "c<col>r<row>" from a generation counter, so a change of the underlying data is visible.
    int m_generation = 0;
    // Counts calls into the renderer installed by Attach; it is zeroed in init and again just
    // before a refresh, so a zero afterwards shows the refresh rendered no cell.
    int m_renderCalls = 0;
    void Attach(TCueGridModel& model) {
        // The renderer takes the column first and then the grid row, the same order as SetCellText
        // and CellText, so "g0c2r1" means generation 0, column 2, grid row 1.
        model.SetRenderer([this](int col, int row) {
            ++m_renderCalls;
            return u"g%1c%2r%3"_s.arg(m_generation).arg(col).arg(row);
        });
    }

private Q_SLOTS:
    // Runs before each test function, so both counters start at zero whichever test ran before.
    void init() {
        m_generation = 0;
        m_renderCalls = 0;
    }

    void passesModelTester() {
        TCueGridModel model;
        // The tester is made before any change, so it sees every signal the calls below emit and
        // fails the test through QtTest on an inconsistent one.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        Attach(model);
        model.SetGridRowCount(10);
        model.SetCellText(1, 3, u"kept"_s);
        model.SetCellText(2, 0, u"header"_s);
        model.SetGridRowCount(4);
        model.RefreshAll();
        // Shrinks to the header alone, leaving zero model rows, then grows again to cover the
        // empty edge.
        model.SetGridRowCount(1);
        model.SetGridRowCount(6);
        model.Refresh(0, 2);
        // Six grid rows minus the header row give five model rows; the three columns are renderer
        // columns 0 to 2.
        QCOMPARE(model.rowCount(), 5);
        QCOMPARE(model.columnCount(), 3);
    }

    void passesModelTesterWithRowsInTheMiddle() {
        // The rendering follows a list of lines, as the window's follows its cues.
        QStringList lines;
        for (int i = 0; i < 9; ++i)
            lines << u"line%1"_s.arg(i);
        TCueGridModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Grid row r shows lines[r-1], so model row r shows lines[r]; rows outside the list render
        // empty.
        model.SetRenderer([&lines](int col, int row) {
            return row >= 1 && row <= lines.size() ? lines.at(row - 1) + QString::number(col) : QString();
        });
        model.SetGridRowCount(10);
        // The list changes in the about-to signals, before the model's count does, so the renderer
        // already matches the new rows when the tester checks them.
        connect(&model, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [&lines](const QModelIndex&, int first, int last) {
                    for (int row = first; row <= last; ++row)
                        lines.insert(row, u"new%1"_s.arg(row));
                });
        connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [&lines](const QModelIndex&, int first, int last) { lines.remove(first, last - first + 1); });
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        model.InsertGridRows(4, 3);
        // Three rows inserted at grid row 4 are model rows 3 to 5, one less because grid row 0 is
        // the header.
        QCOMPARE(inserted.takeFirst(), (QVariantList{QModelIndex(), 3, 5}));
        model.RemoveGridRows(2, 2);
        QCOMPARE(removed.takeFirst(), (QVariantList{QModelIndex(), 1, 2}));
        model.InsertGridRows(1, 1);
        // Removes every body row, leaving only the header; two rows are then added back, so the
        // grid count is 3.
        model.RemoveGridRows(1, model.GridRowCount() - 1);
        model.InsertGridRows(1, 2);
        model.RefreshRows(1, 2);
        // Outside the body: nothing.
        model.InsertGridRows(0, 1);
        model.InsertGridRows(4, 1);
        model.RemoveGridRows(2, 2);
        QCOMPARE(model.rowCount(), 2);
        // Three insertions and two removals happened earlier; the one of each taken by takeFirst
        // leaves these counts.
        QCOMPARE(inserted.size(), 2);
        QCOMPARE(removed.size(), 1);
    }

    void keptTextsMoveWithTheirRows() {
        TCueGridModel model;
        Attach(model);
        model.SetGridRowCount(8);
        model.SetCellText(0, 2, u"two"_s);
        model.SetCellText(1, 5, u"five"_s);
        model.SetCellText(2, 0, u"header"_s);
        model.InsertGridRows(3, 2); // row 5 becomes 7
        QCOMPARE(model.CellText(0, 2), u"two"_s);
        QCOMPARE(model.CellText(1, 7), u"five"_s);
        // Row 5's kept text moved to row 7, so reading row 5 falls back to the renderer.
        QCOMPARE(model.CellText(1, 5), model.Rendered(1, 5));
        model.RemoveGridRows(1, 2); // row 2 goes, row 7 becomes 5
        // Grid row 1 now holds the old row 3, which had no kept text.
        QCOMPARE(model.CellText(0, 1), model.Rendered(0, 1));
        QCOMPARE(model.CellText(1, 5), u"five"_s);
        QCOMPARE(model.CellText(2, 0), u"header"_s);
        // The header text and the moved "five" remain; "two" went with row 2.
        QCOMPARE(model.KeptCount(), 2);
        // Refreshing grid rows 4 to 6 drops the kept text at row 5 and leaves only the header's.
        model.RefreshRows(4, 6);
        QCOMPARE(model.KeptCount(), 1);
    }

    void rendersBodyRowsAndHeaderRow() {
        TCueGridModel model;
        Attach(model);
        model.SetGridRowCount(3);
        // Three grid rows give two model rows, and model row 0 maps to grid row 1.
        QCOMPARE(model.rowCount(), 2); // grid row 0 is the header
        QCOMPARE(model.data(model.index(0, 2)).toString(), u"g0c2r1"_s);
        QCOMPARE(model.data(model.index(1, 0), Qt::EditRole).toString(), u"g0c0r2"_s);
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), u"g0c1r0"_s);
        // Model row 2 is past the two body rows, and section 3 is past the three columns.
        QVERIFY(!model.data(model.index(2, 0)).isValid());
        QVERIFY(!model.headerData(3, Qt::Horizontal).isValid());
        // Column 3, grid row 3 (equal to the count) and row -1 are out of range and read as an
        // empty string.
        QCOMPARE(model.CellText(3, 1), QString());
        QCOMPARE(model.CellText(0, 3), QString());
        QCOMPARE(model.CellText(0, -1), QString());
        const auto align = model.data(model.index(0, 0), Qt::TextAlignmentRole).value<Qt::Alignment>();
        QVERIFY(align & Qt::AlignLeft);
    }

    void keepsOnlyTextsThatDifferFromTheRendering() {
        TCueGridModel model;
        Attach(model);
        model.SetGridRowCount(4);
        model.SetCellText(0, 1, u"g0c0r1"_s); // equal to the rendering: nothing kept
        model.SetCellText(1, 2, u"raw"_s);
        QCOMPARE(model.KeptCount(), 1);
        ++m_generation; // the data changed underneath
        // Texts that are not kept are rendered at each read, so the new generation shows without a
        // refresh, while the kept "raw" stays.
        QCOMPARE(model.CellText(0, 1), u"g1c0r1"_s);
        QCOMPARE(model.CellText(1, 2), u"raw"_s);
        // Refreshing one cell drops its kept text.
        model.Refresh(1, 2);
        QCOMPARE(model.CellText(1, 2), u"g1c1r2"_s);
        model.SetCellText(2, 0, u"head"_s);
        model.SetCellText(2, 3, u"x"_s);
        // RefreshAll drops the kept texts of the header and the body alike.
        model.RefreshAll();
        QCOMPARE(model.KeptCount(), 0);
        QCOMPARE(model.CellText(2, 0), u"g1c2r0"_s);
    }

    void dropsKeptTextsOfRemovedRows() {
        TCueGridModel model;
        Attach(model);
        model.SetGridRowCount(5);
        model.SetCellText(0, 4, u"gone"_s);
        model.SetCellText(0, 2, u"stays"_s);
        // Shrinking below row 4 drops its kept text, so growing back renders that row anew.
        model.SetGridRowCount(3);
        model.SetGridRowCount(5);
        QCOMPARE(model.CellText(0, 4), u"g0c0r4"_s);
        QCOMPARE(model.CellText(0, 2), u"stays"_s);
    }

    void refreshAllIsOneNoticeAndRendersNothing() {
        TCueGridModel model;
        Attach(model);
        // One million body rows follow the header, so the last model index is 999'999.
        model.SetGridRowCount(1'000'001);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        m_renderCalls = 0;
        // A single notice spans the whole body, from index(0, 0) to column 2 of the last row, and
        // no cell is rendered to send it.
        model.RefreshAll();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex(), model.index(0, 0));
        QCOMPARE(changed.at(0).at(1).toModelIndex(), model.index(999'999, 2));
        QCOMPARE(m_renderCalls, 0);
    }

    void rolesComeFromTheRoleRenderer() {
        TCueGridModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        Attach(model);
        model.SetGridRowCount(4);
        // Without a role renderer a cell has no colour and no tool tip.
        QVERIFY(!model.data(model.index(0, 0), Qt::BackgroundRole).isValid());
        QVERIFY(!model.data(model.index(0, 0), Qt::ToolTipRole).isValid());

        QList<std::tuple<int, int, int>> asked;
        model.SetRoleRenderer([&asked](int col, int row, int role) -> QVariant {
            asked.append({col, row, role});
            return u"%1/%2/%3"_s.arg(col).arg(row).arg(role);
        });
        // Clears calls made before the loop, so the count below covers only its three queries.
        asked.clear(); // the model tester's look at the changed cells
        for (const int role : {int(Qt::BackgroundRole), int(Qt::ForegroundRole), int(Qt::ToolTipRole)})
            QCOMPARE(model.data(model.index(1, 2), role).toString(), u"2/2/%1"_s.arg(role));
        // Grid rows, not model rows, reach the renderer; other roles do not reach it at all.
        QCOMPARE(asked.size(), 3);
        // Model row 1 arrives at the renderer as grid row 2.
        QCOMPARE(std::get<1>(asked.first()), 2);
        QCOMPARE(model.data(model.index(1, 2), Qt::DisplayRole).toString(), u"g0c2r2"_s);
        // Decoration is neither answered nor passed to the role renderer, so the asked list stays
        // at 3.
        QVERIFY(!model.data(model.index(1, 2), Qt::DecorationRole).isValid());
        QCOMPARE(asked.size(), 3);
        // Header sections get no tool tip from the role renderer.
        QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    }

    void refreshRolesIsOneNoticeForTheLooks() {
        TCueGridModel model;
        Attach(model);
        model.SetGridRowCount(1'000'001);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        m_renderCalls = 0;
        model.RefreshRoles();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(1).toModelIndex(), model.index(999'999, 2));
        // The third dataChanged argument lists the roles; Display is absent, so the notice covers
        // only colours and tips.
        const auto roles = changed.at(0).at(2).value<QList<int>>();
        QVERIFY(roles.contains(Qt::BackgroundRole) && roles.contains(Qt::ToolTipRole));
        QVERIFY(!roles.contains(Qt::DisplayRole));
        QCOMPARE(m_renderCalls, 0);
    }

    void rowCountChangesAtTheEnd() {
        TCueGridModel model;
        Attach(model);
        model.SetGridRowCount(3);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.SetGridRowCount(6);
        QCOMPARE(inserted.count(), 1);
        // Growing from 3 to 6 grid rows adds model rows 2 to 4 at the end.
        QCOMPARE(inserted.at(0).at(1).toInt(), 2);
        QCOMPARE(inserted.at(0).at(2).toInt(), 4);
        // A count of 0 is raised to 1 to keep the header, and all five body rows, model rows 0 to
        // 4, go in one removal with no reset.
        model.SetGridRowCount(0); // the header row always stays
        QCOMPARE(model.GridRowCount(), 1);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(1).toInt(), 0);
        QCOMPARE(removed.at(0).at(2).toInt(), 4);
        QCOMPARE(reset.count(), 0);
    }

    void translatesClassicMasks_data() {
        QTest::addColumn<QString>("classic");
        QTest::addColumn<QString>("qt");
        QTest::newRow("empty") << QString() << QString();
        // Digits stay as they are, and the appended "; " sets the blank character to a space in
        // Qt's mask syntax.
        QTest::newRow("time") << u"00:00:00.00"_s << u"00:00:00.00; "_s;
        // Each "a" becomes "n", while spaces stay literal.
        QTest::newRow("hex pairs") << u"aa aa aa"_s << u"nn nn nn; "_s;
        // Characters that have a meaning to Qt, backslash included, are each escaped with a
        // backslash so they stay literal.
        QTest::newRow("qt meta as literals") << u"A9x>#\\"_s << u"\\A\\9\\x\\>\\#\\\\; "_s;
    }
    void translatesClassicMasks() {
        QFETCH(QString, classic);
        QFETCH(QString, qt);
        QCOMPARE(QtInputMask(classic), qt);
    }
};

QTEST_GUILESS_MAIN(TestCueGridModel)
#include "tst_cuegridmodel.moc"
