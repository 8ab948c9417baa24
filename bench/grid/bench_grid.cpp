// The cue grid at 1,000 and 1,000,000 rows: first paint, scrolling to the end, a full refresh, opening
// the editor in the middle, and the memory the grid adds per row.

#include "cuegrid.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QModelIndex>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <memory>

namespace {

// Texts as the window renders them: a time from the row number, ASCII and HEX of a few bytes.
QString RenderCell(int col, int row) {
    if (row == 0) {
        static const QString headers[] = {QStringLiteral(" Zeitpunkt"), QStringLiteral(" String (ASCII)"),
                                          QStringLiteral(" String (HEX)")};
        return headers[col];
    }
    const int t = (row * 150) % 8640000;
    switch (col) {
    case 0:
        return QString::asprintf("%2.2d:%2.2d:%2.2d.%2.2d", t / 360000, (t % 360000) / 6000, (t % 6000) / 100,
                                 t % 100);
    case 1:
        return QStringLiteral("Cue %1").arg(row);
    default: {
        const QByteArray bytes = QStringLiteral("Cue %1").arg(row).toLatin1();
        return QString::fromLatin1(bytes.toHex(' ').toUpper());
    }
    }
}

// Renders every cell when asked, as the window's model does; rows added or cut at the end.
class TRenderModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    void SetRowCount(int gridRows) {
        const int count = gridRows - 1;
        if (count > m_count) {
            beginInsertRows(QModelIndex(), m_count, count - 1);
            m_count = count;
            endInsertRows();
        } else if (count < m_count) {
            beginRemoveRows(QModelIndex(), count, m_count - 1);
            m_count = count;
            endRemoveRows();
        }
    }
    // Every row changed (a sort, say): one announcement.
    void ChangeAll() {
        if (m_count > 0)
            Q_EMIT dataChanged(index(0, 0), index(m_count - 1, 2), {Qt::DisplayRole, Qt::EditRole});
    }
    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : m_count;
    }
    [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : 3;
    }
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        return RenderCell(index.column(), index.row() + 1);
    }
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 3)
            return RenderCell(section, 0);
        return {};
    }
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                               : Qt::NoItemFlags;
    }

private:
    int m_count = 1;
};

TRenderModel& Model(TCueGrid& grid) {
    return *static_cast<TRenderModel*>(grid.model());
}

std::unique_ptr<TCueGrid> MakeGrid(int cues) {
    auto grid = std::make_unique<TCueGrid>();
    grid->setModel(new TRenderModel(grid.get())); // the grid's child, gone with it
    grid->OnGetEditMask = [](int col, int, QString& mask) {
        if (col == 0)
            mask = QStringLiteral("00:00:00.00");
    };
    grid->OnGetEditText = [](int col, int row, QString& text) { text = RenderCell(col, row); };
    grid->resize(500, 11 * 19 + 4);
    Model(*grid).SetRowCount(cues + 2);
    return grid;
}

void Paint(TCueGrid& grid) {
    grid.viewport()->repaint();
    QCoreApplication::processEvents();
}

// Heap bytes in use (small blocks and mapped blocks alike): unlike the resident size, this does not
// depend on what earlier benchmarks left for malloc to reuse.
long HeapBytesInUse() {
    const struct mallinfo2 info = mallinfo2();
    return long(info.uordblks + info.hblkhd);
}

// Showing a grid whose rows are set: the window's first paint.
void BM_FirstPaint(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto grid = MakeGrid(int(state.range(0)));
        state.ResumeTiming();
        grid->show();
        Paint(*grid);
        state.PauseTiming();
        grid.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// Setting the row count of a shown, empty grid and painting it: what opening a file costs the grid.
// The view's vertical header keeps one small entry per row, so this is the one step that grows with
// the rows.
void BM_SetRowCountAndPaint(benchmark::State& state) {
    auto grid = MakeGrid(0);
    grid->show();
    Paint(*grid);
    for (auto _ : state) {
        Model(*grid).SetRowCount(int(state.range(0)) + 2);
        Paint(*grid);
        state.PauseTiming();
        Model(*grid).SetRowCount(2);
        Paint(*grid);
        state.ResumeTiming();
    }
}

void BM_ScrollToEndAndPaint(benchmark::State& state) {
    auto grid = MakeGrid(int(state.range(0)));
    grid->show();
    Paint(*grid);
    for (auto _ : state) {
        state.PauseTiming();
        grid->scrollToTop();
        Paint(*grid);
        state.ResumeTiming();
        grid->scrollToBottom();
        Paint(*grid);
    }
    if (grid->verticalScrollBar()->value() != grid->verticalScrollBar()->maximum())
        state.SkipWithError("not at the end");
}

void BM_RefreshAllAndPaint(benchmark::State& state) {
    auto grid = MakeGrid(int(state.range(0)));
    grid->show();
    grid->SetRow(int(state.range(0)) / 2);
    Paint(*grid);
    for (auto _ : state) {
        Model(*grid).ChangeAll();
        Paint(*grid);
    }
}

void BM_OpenEditorInTheMiddle(benchmark::State& state) {
    auto grid = MakeGrid(int(state.range(0)));
    grid->show();
    const int middle = int(state.range(0)) / 2;
    for (auto _ : state) {
        state.PauseTiming();
        grid->SetRow(middle);
        grid->SetCol(0);
        Paint(*grid);
        state.ResumeTiming();
        grid->edit(grid->currentIndex());
        Paint(*grid);
        state.PauseTiming();
        if (!grid->EditorMode())
            state.SkipWithError("no editor");
        grid->SetRow(1); // ends the edit
        state.ResumeTiming();
    }
}

// One row more or one row fewer at the end of a shown grid, with the repaint: what a line inserted
// or deleted costs the grid. The row count is put back outside the timing.
void BM_AddRowAndPaint(benchmark::State& state) {
    auto grid = MakeGrid(int(state.range(0)));
    grid->show();
    grid->SetRow(int(state.range(0)) / 2);
    Paint(*grid);
    const int rows = grid->RowCount();
    for (auto _ : state) {
        Model(*grid).SetRowCount(rows + 1);
        Model(*grid).ChangeAll();
        Paint(*grid);
        state.PauseTiming();
        Model(*grid).SetRowCount(rows);
        Paint(*grid);
        state.ResumeTiming();
    }
}

void BM_DropRowAndPaint(benchmark::State& state) {
    auto grid = MakeGrid(int(state.range(0)));
    grid->show();
    grid->SetRow(int(state.range(0)) / 2);
    Paint(*grid);
    const int rows = grid->RowCount();
    for (auto _ : state) {
        Model(*grid).SetRowCount(rows - 1);
        Model(*grid).ChangeAll();
        Paint(*grid);
        state.PauseTiming();
        Model(*grid).SetRowCount(rows);
        Paint(*grid);
        state.ResumeTiming();
    }
}

// What a million rows cost beyond a thousand, per row: the view, its headers and the model, with the
// rows painted, scrolled to the end and an editor open in the middle.
void BM_BytesPerRow(benchmark::State& state) {
    for (auto _ : state) {
        auto grid = MakeGrid(1000);
        grid->show();
        Paint(*grid);
        grid->scrollToBottom();
        Paint(*grid);
        const long before = HeapBytesInUse();
        Model(*grid).SetRowCount(1'000'000 + 2);
        Model(*grid).ChangeAll();
        Paint(*grid);
        grid->scrollToBottom();
        Paint(*grid);
        grid->SetRow(500'000);
        grid->edit(grid->currentIndex());
        Paint(*grid);
        const long after = HeapBytesInUse();
        state.counters["bytes_per_row"] = double(after - before) / (1'000'000 - 1000);
        state.PauseTiming();
        grid.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_FirstPaint)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetRowCountAndPaint)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollToEndAndPaint)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshAllAndPaint)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenEditorInTheMiddle)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddRowAndPaint)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DropRowAndPaint)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BytesPerRow)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
