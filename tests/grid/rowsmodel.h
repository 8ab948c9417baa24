#pragma once

// A small table model for driving the grid without a document: rows of three texts, a header row, and
// as many spare (empty) rows as asked. Its rows are inserted, removed and changed with the same
// announcements a real model makes; the grid keeps nothing of its own.

#include <QAbstractTableModel>
#include <QStringList>

#include <algorithm>
#include <utility>

class TRowsModel : public QAbstractTableModel {
public:
    QStringList headers{QStringLiteral(" Zeitpunkt"), QStringLiteral(" String (ASCII)"),
                        QStringLiteral(" String (HEX)")};

    // The texts behind the rows; changing them directly is a change nobody announces.
    QList<QStringList> rows;

    explicit TRowsModel(QList<QStringList> texts = {}, QObject* parent = nullptr)
        : QAbstractTableModel(parent)
        , rows(std::move(texts))
        , m_count(static_cast<int>(rows.size()) + 1) {}
    // Text of (col, grid row); empty past the rows.
    [[nodiscard]] QString Text(int col, int row) const {
        if (row == 0)
            return headers.value(col);
        return rows.value(row - 1).value(col);
    }

    // Grid rows, header included: rows beyond the texts are empty; added or cut at the end.
    void SetRowCount(int gridRows) {
        const int count = std::max(gridRows - 1, 0);
        if (count > m_count) {
            beginInsertRows(QModelIndex(), m_count, count - 1);
            m_count = count;
            endInsertRows();
        } else if (count < m_count) {
            beginRemoveRows(QModelIndex(), count, m_count - 1);
            m_count = count;
            while (rows.size() > m_count)
                rows.removeLast();
            endRemoveRows();
        }
    }
    // Inserts texts before grid row `row`.
    void InsertRows(int row, const QList<QStringList>& added) {
        if (added.isEmpty())
            return;
        const int first = row - 1;
        beginInsertRows(QModelIndex(), first, first + static_cast<int>(added.size()) - 1);
        while (rows.size() < first)
            rows.append(QStringList());
        for (qsizetype i = 0; i < added.size(); ++i)
            rows.insert(first + i, added.at(i));
        m_count += static_cast<int>(added.size());
        endInsertRows();
    }
    // Removes count rows from grid row `row` on.
    void RemoveRows(int row, int count) {
        const int first = row - 1;
        if (count <= 0 || first < 0 || first + count > m_count)
            return;
        beginRemoveRows(QModelIndex(), first, first + count - 1);
        for (int i = 0; i < count && first < rows.size(); ++i)
            rows.removeAt(first);
        m_count -= count;
        endRemoveRows();
    }
    // Changes the texts of one row (a change of the data behind it), announced as such.
    void SetRow(int row, const QStringList& texts) {
        while (rows.size() < row)
            rows.append(QStringList());
        rows[row - 1] = texts;
        Q_EMIT dataChanged(index(row - 1, 0), index(row - 1, 2), {Qt::DisplayRole, Qt::EditRole});
    }
    // Announces grid rows first .. last as changed in the given roles (all when empty).
    void Announce(int first, int last, const QList<int>& roles = {}) {
        Q_EMIT dataChanged(index(first - 1, 0), index(last - 1, 2), roles);
    }
    // Changes every row at once (a sort, a new list of the same length).
    void SetAll(const QList<QStringList>& texts) {
        rows = texts;
        if (m_count > 0)
            Q_EMIT dataChanged(index(0, 0), index(m_count - 1, 2));
    }

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : m_count;
    }
    [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : 3;
    }
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override {
        if (!index.isValid() || index.row() >= m_count || index.column() >= 3)
            return {};
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return Text(index.column(), index.row() + 1);
        return {};
    }
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role = Qt::DisplayRole) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return headers.value(section);
        if (orientation == Qt::Vertical && role == Qt::DisplayRole && section >= 0 && section < m_count)
            return section + 1;
        return {};
    }
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid())
            return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    }

private:
    int m_count; // rows shown: the texts and the spare rows after them
};
