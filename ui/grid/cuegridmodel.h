#pragma once

#include <QAbstractTableModel>
#include <QBrush>
#include <QHash>
#include <QString>

#include <functional>

// The cue grid's model: grid row r >= 1 is model row r - 1; grid row 0 is the horizontal header.
// Texts are rendered on demand; only a text written into a cell that differs from its rendering is
// kept, in a small map, until that cell is refreshed. Nothing is stored per row.
class TCueGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { ColTime, ColAscii, ColHex, ColumnCount };
    using CellRenderer = std::function<QString(int col, int row)>;
    // What a body cell shows beyond its text: Qt::BackgroundRole, Qt::ForegroundRole, Qt::ToolTipRole.
    using RoleRenderer = std::function<QVariant(int col, int row, int role)>;

    explicit TCueGridModel(QObject* parent = nullptr);

    void SetRenderer(CellRenderer renderer);
    void SetRoleRenderer(RoleRenderer renderer);
    // The looks of every cell may have changed (texts stay as they are); the view repaints what it shows.
    void RefreshRoles();

    // Grid rows, header row included (at least 1).
    [[nodiscard]] int GridRowCount() const { return m_gridRows; }
    // Adds or removes body rows at the end only, so indexes (and an open editor) above stay put.
    void SetGridRowCount(int count);
    // Inserts count body rows before grid row `row` (RowCount appends) / removes count rows from grid
    // row `row` on. Kept texts move with their rows; rows outside the body change nothing.
    void InsertGridRows(int row, int count);
    void RemoveGridRows(int row, int count);
    // Drops the kept texts of grid rows first .. last and repaints them.
    void RefreshRows(int first, int last);

    // Grid rows first .. last are painted with these brushes (the spare row, the last one, never);
    // first 0 highlights nothing.
    void SetHighlight(int first, int last, const QBrush& background, const QBrush& foreground);
    [[nodiscard]] bool IsHighlighted(int row) const;

    [[nodiscard]] bool IsCell(int col, int row) const;
    [[nodiscard]] QString Rendered(int col, int row) const;
    [[nodiscard]] QString CellText(int col, int row) const;
    [[nodiscard]] qsizetype KeptCount() const { return m_kept.size(); }
    // Keeps text unless it equals the rendering; repaints the cell.
    void SetCellText(int col, int row, const QString& text);
    // Drops the kept text of one cell / of all cells and repaints them.
    void Refresh(int col, int row);
    void RefreshAll();

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role = Qt::DisplayRole) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    [[nodiscard]] static quint64 Key(int col, int row) {
        return (quint64(quint32(row)) << 2) | quint64(quint32(col) & 3u);
    }
    void CellChanged(int col, int row);
    // Moves kept texts of rows from `from` on by delta rows; those of rows in [from, from - delta)
    // when delta < 0 are dropped.
    void ShiftKept(int from, int delta);
    [[nodiscard]] bool IsBodyIndex(const QModelIndex& index) const;

    CellRenderer m_renderer;
    RoleRenderer m_roleRenderer;
    int m_gridRows = 2;
    QHash<quint64, QString> m_kept;
    int m_highFirst = 0;
    int m_highLast = 0;
    QBrush m_highBackground;
    QBrush m_highForeground;
};
