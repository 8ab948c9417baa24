// The grid's row header: rows removed from the model leave it in the same state as Qt's own header,
// whether the removal takes the short path (rows dropped from the end) or Qt's.

#include "cuegrid.h"
#include "rowheader.h"
#include "rowsmodel.h"

#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Moves = QList<QPair<int, int>>; // (from, to) visual indexes
using Sizes = QList<QPair<int, int>>; // (logical index, size)

// Both headers get the same settings in the same order, so any later difference comes from how
// each handles the model's change: default and minimum size first, then sizes by logical index,
// then hiding, then moves. Each case has at most one move, and it runs before any other move, so
// its visual indexes still equal the logical ones.
void Prepare(QHeaderView& header, const QList<int>& hidden, const Moves& moves, const Sizes& sizes) {
    header.setDefaultSectionSize(19);
    header.setMinimumSectionSize(1);
    for (const auto& [logical, size] : sizes)
        header.resizeSection(logical, size);
    for (int logical : hidden)
        header.hideSection(logical);
    for (const auto& [from, to] : moves)
        header.moveSection(from, to);
}

} // namespace

// Each test puts QHeaderView and TRowHeader on one model and prepares both alike. It then changes
// the model and compares the count, the length, the hidden and moved state, and each logical
// section's hidden flag, size, position and visual index, along with the sectionCountChanged
// signals.
class TestRowHeader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A case gives the starting row count, hidden logical rows, moves, resized rows and the
    // removed range. For example, "last rows" drops rows 6 to 9 of 10 and leaves 6.
    void removedRowsMatchQtHeader_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<int>>("hidden");
        QTest::addColumn<Moves>("moves");
        QTest::addColumn<Sizes>("sizes");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");

        const QList<int> none;
        QTest::newRow("last row") << 10 << none << Moves{} << Sizes{} << 9 << 1;
        QTest::newRow("last rows") << 10 << none << Moves{} << Sizes{} << 6 << 4;
        QTest::newRow("all rows") << 5 << none << Moves{} << Sizes{} << 0 << 5;
        QTest::newRow("middle row") << 10 << none << Moves{} << Sizes{} << 4 << 1;
        QTest::newRow("first row") << 10 << none << Moves{} << Sizes{} << 0 << 1;
        QTest::newRow("last rows, a resized row kept") << 10 << none << Moves{} << Sizes{{3, 40}} << 8 << 2;
        // Row 8, resized to 40, is among those removed, so the length must lose 40 + 19 rather
        // than two default sizes.
        QTest::newRow("last rows, a resized row gone") << 10 << none << Moves{} << Sizes{{8, 40}} << 8 << 2;
        QTest::newRow("last rows, a hidden row kept") << 10 << QList<int>{2} << Moves{} << Sizes{} << 7 << 3;
        QTest::newRow("last rows, a hidden row gone") << 10 << QList<int>{8} << Moves{} << Sizes{} << 7 << 3;
        // The removal at 3 is not at the end, so the hidden row 8 and the resized row 9 must shift
        // down to 6 and 7.
        QTest::newRow("middle rows, a hidden row behind")
            << 10 << QList<int>{8} << Moves{} << Sizes{{9, 30}} << 3 << 2;
        QTest::newRow("last rows, a moved row kept") << 10 << none << Moves{{1, 5}} << Sizes{} << 8 << 2;
        // The removed row is last by logical index but first by visual index.
        QTest::newRow("last row, moved to the front") << 10 << none << Moves{{9, 0}} << Sizes{} << 9 << 1;
    }

    void removedRowsMatchQtHeader() {
        QFETCH(int, rows);
        QFETCH(QList<int>, hidden);
        QFETCH(Moves, moves);
        QFETCH(Sizes, sizes);
        QFETCH(int, first);
        QFETCH(int, count);

        QStandardItemModel model(rows, 3);
        QHeaderView qt(Qt::Vertical);
        TRowHeader ours;
        qt.setModel(&model);
        ours.setModel(&model);
        // CutsAtEnd already holds once a model is set, before any section is prepared.
        QVERIFY(ours.CutsAtEnd());
        Prepare(qt, hidden, moves, sizes);
        Prepare(ours, hidden, moves, sizes);
        // The spies start after Prepare, so they count only the removal's signals.
        QSignalSpy qtCounts(&qt, &QHeaderView::sectionCountChanged);
        QSignalSpy ourCounts(&ours, &QHeaderView::sectionCountChanged);

        QVERIFY(model.removeRows(first, count));

        // The first check ties the count to rows - count, so the two headers cannot agree on a
        // wrong count.
        QCOMPARE(ours.count(), rows - count);
        QCOMPARE(ours.count(), qt.count());
        QCOMPARE(ours.length(), qt.length());
        QCOMPARE(ours.hiddenSectionCount(), qt.hiddenSectionCount());
        QCOMPARE(ours.sectionsMoved(), qt.sectionsMoved());
        for (int logical = 0; logical < qt.count(); ++logical) {
            const QByteArray where = "logical " + QByteArray::number(logical);
            QVERIFY2(ours.isSectionHidden(logical) == qt.isSectionHidden(logical), where.constData());
            QVERIFY2(ours.sectionSize(logical) == qt.sectionSize(logical), where.constData());
            QVERIFY2(ours.sectionPosition(logical) == qt.sectionPosition(logical), where.constData());
            QVERIFY2(ours.visualIndex(logical) == qt.visualIndex(logical), where.constData());
        }
        // Only the number of emissions and the last one's arguments are compared. For "last row"
        // that is old count 10, new count 9.
        QCOMPARE(ourCounts.size(), qtCounts.size());
        if (!qtCounts.isEmpty())
            QCOMPARE(ourCounts.constLast(), qtCounts.constLast());
    }

    // uniform is what TRowHeader::Uniform() must report after Prepare. It is true only in the
    // cases that leave every row at the default size, shown and unmoved.
    void insertedRowsMatchQtHeader_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<int>>("hidden");
        QTest::addColumn<Moves>("moves");
        QTest::addColumn<Sizes>("sizes");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("uniform");

        const QList<int> none;
        QTest::newRow("middle row") << 10 << none << Moves{} << Sizes{} << 4 << 1 << true;
        QTest::newRow("middle rows") << 10 << none << Moves{} << Sizes{} << 2 << 5 << true;
        QTest::newRow("at the end") << 10 << none << Moves{} << Sizes{} << 10 << 2 << true;
        QTest::newRow("first row") << 10 << none << Moves{} << Sizes{} << 0 << 1 << true;
        QTest::newRow("into no rows") << 0 << none << Moves{} << Sizes{} << 0 << 3 << true;
        QTest::newRow("before a resized row") << 10 << none << Moves{} << Sizes{{6, 40}} << 3 << 2 << false;
        QTest::newRow("before a hidden row") << 10 << QList<int>{7} << Moves{} << Sizes{} << 3 << 1 << false;
        QTest::newRow("before a moved row") << 10 << none << Moves{{8, 2}} << Sizes{} << 1 << 1 << false;
    }

    // Rows inserted anywhere, and removed from the middle, leave the header as Qt's own would.
    void insertedRowsMatchQtHeader() {
        QFETCH(int, rows);
        QFETCH(QList<int>, hidden);
        QFETCH(Moves, moves);
        QFETCH(Sizes, sizes);
        QFETCH(int, first);
        QFETCH(int, count);
        QFETCH(bool, uniform);

        QStandardItemModel model(rows, 3);
        QHeaderView qt(Qt::Vertical);
        TRowHeader ours;
        qt.setModel(&model);
        ours.setModel(&model);
        Prepare(qt, hidden, moves, sizes);
        Prepare(ours, hidden, moves, sizes);
        QCOMPARE(ours.Uniform(), uniform);
        QSignalSpy qtCounts(&qt, &QHeaderView::sectionCountChanged);
        QSignalSpy ourCounts(&ours, &QHeaderView::sectionCountChanged);

        QVERIFY(model.insertRows(first, count));
        // Removing rows 1 and 2 after the insertion also covers removal from the middle.
        if (rows > 2)
            QVERIFY(model.removeRows(1, 2));

        QCOMPARE(ours.count(), qt.count());
        QCOMPARE(ours.length(), qt.length());
        QCOMPARE(ours.hiddenSectionCount(), qt.hiddenSectionCount());
        QCOMPARE(ours.sectionsMoved(), qt.sectionsMoved());
        for (int logical = 0; logical < qt.count(); ++logical) {
            const QByteArray where = "logical " + QByteArray::number(logical);
            QVERIFY2(ours.isSectionHidden(logical) == qt.isSectionHidden(logical), where.constData());
            QVERIFY2(ours.sectionSize(logical) == qt.sectionSize(logical), where.constData());
            QVERIFY2(ours.sectionPosition(logical) == qt.sectionPosition(logical), where.constData());
            QVERIFY2(ours.visualIndex(logical) == qt.visualIndex(logical), where.constData());
        }
        QCOMPARE(ourCounts.size(), qtCounts.size());
        // Unlike the removal test, every emission and its arguments must match.
        QCOMPARE(ourCounts, qtCounts);
    }

    // A header moved to another model no longer follows the first one.
    void followsOnlyItsCurrentModel() {
        // The header's new model has 5 rows. Its old one, with 8, must no longer reach it.
        QStandardItemModel before(8, 1);
        QStandardItemModel after(5, 1);
        TRowHeader header;
        header.setModel(&before);
        header.setModel(&after);
        QVERIFY(header.CutsAtEnd());
        // A removal in the old model leaves the count at the new model's 5.
        QVERIFY(before.removeRows(6, 2));
        QCOMPARE(header.count(), 5);
        QVERIFY(after.removeRows(4, 1));
        QCOMPARE(header.count(), 4);
        // Without a model, the short path is off.
        header.setModel(nullptr);
        QVERIFY(!header.CutsAtEnd());
    }

    // The grid uses this header, and its rows follow the model's down to the header row alone.
    void gridRowsFollowTheRowCount() {
        TRowsModel model;
        TCueGrid grid;
        grid.setModel(&model);
        // qobject_cast gives null unless the grid's vertical header really is a TRowHeader.
        auto* rows = qobject_cast<TRowHeader*>(grid.verticalHeader());
        QVERIFY(rows != nullptr);
        QVERIFY(rows->CutsAtEnd());
        // The model's first row is the header row, so 1000 rows give 999 sections. Each section is
        // pitch high: the default row height plus the grid line width.
        model.SetRowCount(1000);
        const int pitch = grid.DefaultRowHeight() + grid.GridLineWidth();
        QCOMPARE(rows->length(), 999 * pitch);
        // The current row 998 lies past the 599 rows left after the shrink, so the grid must move
        // it to 599, the last one.
        grid.SetRow(998);
        model.SetRowCount(600);
        QCOMPARE(rows->count(), 599);
        QCOMPARE(rows->length(), 599 * pitch);
        QCOMPARE(grid.Row(), 599);
        // The distance from section 0 to section 598 is exactly 598 pitches, so no kept section
        // has a stale size or position.
        QCOMPARE(grid.rowViewportPosition(598) - grid.rowViewportPosition(0), 598 * pitch);
        // A single row is the header row alone, leaving no sections and a length of 0.
        model.SetRowCount(1);
        QCOMPARE(rows->count(), 0);
        QCOMPARE(rows->length(), 0);
    }
};

QTEST_MAIN(TestRowHeader)
#include "tst_rowheader.moc"
