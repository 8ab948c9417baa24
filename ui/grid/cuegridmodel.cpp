/*
 * Answers the view from two callbacks the owner sets, consulting the kept-text map before the text
 * renderer and the highlight range before the role renderer. Every write or refresh takes grid
 * coordinates and ends in a change notice: dataChanged for model row r - 1, or headerDataChanged
 * for grid row 0. Row insertions and removals call ShiftKept between their begin and end notices,
 * so kept texts have followed their rows before views read the new layout. Kept texts are keyed by
 * Key, row in the high bits and column in the low two.
 */
#include "cuegridmodel.h"

#include <algorithm>
#include <utility>

TCueGridModel::TCueGridModel(QObject* parent)
    : QAbstractTableModel(parent) {}

void TCueGridModel::SetRenderer(CellRenderer renderer) {
    m_renderer = std::move(renderer);
    RefreshAll();
}

void TCueGridModel::SetRoleRenderer(RoleRenderer renderer) {
    m_roleRenderer = std::move(renderer);
    RefreshRoles();
}

void TCueGridModel::RefreshRoles() {
    // A single grid row is the header alone; there is no body row to announce.
    if (m_gridRows > 1)
        Q_EMIT dataChanged(index(0, 0), index(m_gridRows - 2, ColumnCount - 1),
                           {Qt::BackgroundRole, Qt::ForegroundRole, Qt::ToolTipRole});
}

void TCueGridModel::SetGridRowCount(int count) {
    // The header row always remains, so a count of 0 or less gives 1.
    count = std::max(count, 1);
    if (count == m_gridRows)
        return;
    // Counts of body rows: growing from 5 to 7 grid rows gives oldBody 4 and newBody 6, and
    // announces model rows 4 and 5.
    const int oldBody = m_gridRows - 1;
    const int newBody = count - 1;
    if (newBody > oldBody) {
        beginInsertRows(QModelIndex(), oldBody, newBody - 1);
        m_gridRows = count;
        endInsertRows();
        return;
    }
    // Shrinking from 7 to 5 announces model rows 4 and 5, and drops the kept texts of grid rows 5
    // and 6.
    beginRemoveRows(QModelIndex(), newBody, oldBody - 1);
    m_gridRows = count;
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        // Shifting the key right by two gives back the grid row.
        if (int(it.key() >> 2) >= count)
            it = m_kept.erase(it);
        else
            ++it;
    }
    endRemoveRows();
}

void TCueGridModel::InsertGridRows(int row, int count) {
    // A row equal to m_gridRows appends; row 0, the header, is refused.
    if (count <= 0 || row < 1 || row > m_gridRows)
        return;
    beginInsertRows(QModelIndex(), row - 1, row + count - 2);
    ShiftKept(row, count);
    m_gridRows += count;
    endInsertRows();
}

void TCueGridModel::RemoveGridRows(int row, int count) {
    // Removing 2 from grid row 4 of 6 grid rows passes, since 4 + 2 equals 6; row 5 or more would
    // run past the body.
    if (count <= 0 || row < 1 || row + count > m_gridRows)
        return;
    beginRemoveRows(QModelIndex(), row - 1, row + count - 2);
    // Texts from row + count on move up by count; those of the removed rows fall in the dropped
    // band.
    ShiftKept(row + count, -count);
    m_gridRows -= count;
    endRemoveRows();
}

void TCueGridModel::ShiftKept(int from, int delta) {
    if (m_kept.isEmpty())
        return;
    QHash<quint64, QString> kept;
    for (auto it = m_kept.cbegin(); it != m_kept.cend(); ++it) {
        const int row = int(it.key() >> 2);
        const int col = int(it.key() & 3u);
        // Removal example, from 6 and delta -2: rows below 4 keep their keys, rows 4 and 5 are
        // dropped, row 6 becomes 4. On insertion, delta > 0, rows below `from` stay.
        if (row < from + std::min(delta, 0))
            kept.insert(it.key(), it.value());
        else if (row >= from)
            kept.insert(Key(col, row + delta), it.value());
    }
    m_kept.swap(kept);
}

void TCueGridModel::RefreshRows(int first, int last) {
    // Only body rows are refreshed here; the header row 0 and rows past the body are cut off.
    first = std::max(first, 1);
    last = std::min(last, m_gridRows - 1);
    if (first > last)
        return;
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        const int row = int(it.key() >> 2);
        if (row >= first && row <= last)
            it = m_kept.erase(it);
        else
            ++it;
    }
    Q_EMIT dataChanged(index(first - 1, 0), index(last - 1, ColumnCount - 1),
                       {Qt::DisplayRole, Qt::EditRole});
}

bool TCueGridModel::IsCell(int col, int row) const {
    return col >= 0 && col < ColumnCount && row >= 0 && row < m_gridRows;
}

QString TCueGridModel::Rendered(int col, int row) const {
    if (!IsCell(col, row) || !m_renderer)
        return {};
    return m_renderer(col, row);
}

QString TCueGridModel::CellText(int col, int row) const {
    if (!IsCell(col, row))
        return {};
    const auto it = m_kept.constFind(Key(col, row));
    return it != m_kept.constEnd() ? *it : Rendered(col, row);
}

void TCueGridModel::SetCellText(int col, int row, const QString& text) {
    if (!IsCell(col, row))
        return;
    // A text equal to the rendering is not stored, which keeps the map to real differences.
    if (text == Rendered(col, row))
        m_kept.remove(Key(col, row));
    else
        m_kept.insert(Key(col, row), text);
    CellChanged(col, row);
}

void TCueGridModel::Refresh(int col, int row) {
    if (!IsCell(col, row))
        return;
    m_kept.remove(Key(col, row));
    CellChanged(col, row);
}

void TCueGridModel::RefreshAll() {
    // The header's kept texts are cleared too, hence the header notice below.
    m_kept.clear();
    // One change notice for everything: the view repaints what it shows, nothing per row.
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    if (m_gridRows > 1)
        Q_EMIT dataChanged(index(0, 0), index(m_gridRows - 2, ColumnCount - 1),
                           {Qt::DisplayRole, Qt::EditRole});
}

void TCueGridModel::CellChanged(int col, int row) {
    if (row == 0) {
        Q_EMIT headerDataChanged(Qt::Horizontal, col, col);
        return;
    }
    const QModelIndex cell = index(row - 1, col);
    Q_EMIT dataChanged(cell, cell, {Qt::DisplayRole, Qt::EditRole});
}

bool TCueGridModel::IsBodyIndex(const QModelIndex& index) const {
    // Rejects indexes of another model and child indexes, which this flat table never has.
    return index.isValid() && index.model() == this && !index.parent().isValid() &&
           index.row() < rowCount() && index.column() < ColumnCount;
}

int TCueGridModel::rowCount(const QModelIndex& parent) const {
    // The header row is not a model row.
    return parent.isValid() ? 0 : m_gridRows - 1;
}

int TCueGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TCueGridModel::data(const QModelIndex& index, int role) const {
    if (!IsBodyIndex(index))
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return CellText(index.column(), index.row() + 1);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    // A highlighted range of lines shows the selection's colours; other cells what the owner says.
    case Qt::BackgroundRole:
        // The range's brush wins over whatever the role renderer would give.
        if (IsHighlighted(index.row() + 1))
            return m_highBackground;
        return m_roleRenderer ? m_roleRenderer(index.column(), index.row() + 1, role) : QVariant();
    case Qt::ForegroundRole:
        if (IsHighlighted(index.row() + 1))
            return m_highForeground;
        return m_roleRenderer ? m_roleRenderer(index.column(), index.row() + 1, role) : QVariant();
    case Qt::ToolTipRole:
        return m_roleRenderer ? m_roleRenderer(index.column(), index.row() + 1, role) : QVariant();
    default:
        return {};
    }
}

void TCueGridModel::SetHighlight(int first, int last, const QBrush& background, const QBrush& foreground) {
    // A range that starts at 0 or runs backwards becomes the empty range 0 .. 0.
    if (first <= 0 || last < first)
        first = last = 0;
    const int oldFirst = m_highFirst;
    const int oldLast = m_highLast;
    m_highFirst = first;
    m_highLast = last;
    m_highBackground = background;
    m_highForeground = foreground;
    // One announcement over old and new rows together: the view repaints what it shows, whatever the
    // size of the range.
    int from = first;
    int to = last;
    if (oldFirst > 0) {
        // With old 3..5 and new 8..9, one notice covers 3..9; with the new range empty, only the
        // old one.
        from = from > 0 ? std::min(from, oldFirst) : oldFirst;
        to = std::max(to, oldLast);
    }
    from = std::max(from, 1);
    to = std::min(to, m_gridRows - 1);
    if (from > 0 && from <= to)
        Q_EMIT dataChanged(index(from - 1, 0), index(to - 1, ColumnCount - 1),
                           {Qt::BackgroundRole, Qt::ForegroundRole});
}

bool TCueGridModel::IsHighlighted(int row) const {
    // The last grid row is the spare row and is never highlighted.
    return m_highFirst > 0 && row >= m_highFirst && row <= m_highLast && row < m_gridRows - 1;
}

QVariant TCueGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= ColumnCount)
            return {};
        if (role == Qt::DisplayRole)
            return CellText(section, 0);
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        return {};
    }
    if (section < 0 || section >= m_gridRows - 1)
        return {};
    if (role == Qt::DisplayRole)
        return section + 1; // the grid row number
    return {};
}

Qt::ItemFlags TCueGridModel::flags(const QModelIndex& index) const {
    if (!IsBodyIndex(index))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}
