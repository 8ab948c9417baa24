/*
 * A table model over a showfile::Show held by value, with a parallel list of state texts for the
 * last column. Changes arrive through setData, Append, Remove and Move. Each calls Touch, so
 * ModifiedChanged fires only on the first change, and SetShow and Saved clear the flag again.
 * SetLocked withholds the edit and check flags from every cell while a show plays. The state list
 * is kept in step with rows on remove and move, but it may be shorter than the entries.
 */
#include "showentriesmodel.h"

#include "cuetext.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

TShowEntriesModel::TShowEntriesModel(QObject* parent)
    : QAbstractTableModel(parent) {}

int TShowEntriesModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_show.entries.size());
}

int TShowEntriesModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TShowEntriesModel::data(const QModelIndex& index, int role) const {
    // Indexes past the last row or column give an empty value instead of reading outside the
    // entries.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return {};
    const showfile::Entry& entry = m_show.entries[std::size_t(index.row())];
    switch (index.column()) {
    case ColFile:
        // The name alone where the path is absolute: the table stays narrow; the tip has the path.
        if (role == Qt::DisplayRole)
            return QFileInfo(entry.file).isAbsolute() ? QFileInfo(entry.file).fileName() : entry.file;
        if (role == Qt::ToolTipRole)
            return QDir::toNativeSeparators(showfile::FilePath(m_show, entry));
        break;
    case ColOutput:
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return entry.output;
        break;
    case ColOffset:
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return QString::fromStdString(cuetext::FormatTime(entry.offset));
        break;
    case ColEnabled:
        if (role == Qt::CheckStateRole)
            return entry.enabled ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::DisplayRole)
            return entry.enabled ? QStringLiteral("an") : QStringLiteral("aus");
        break;
    case ColState:
        // Rows past the end of the state list show nothing.
        if (role == Qt::DisplayRole && index.row() < m_states.size())
            return m_states.at(index.row());
        break;
    default:
        break;
    }
    return {};
}

QVariant TShowEntriesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    switch (section) {
    case ColFile:
        return QStringLiteral("Datei");
    case ColOutput:
        return QStringLiteral("Ausgang");
    case ColOffset:
        return QStringLiteral("Versatz");
    case ColEnabled:
        return QStringLiteral("An");
    case ColState:
        return QStringLiteral("Zustand");
    default:
        return {};
    }
}

Qt::ItemFlags TShowEntriesModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // A locked model or an invalid index keeps only the base flags, so views open no editors and
    // toggle no checks.
    if (!index.isValid() || m_locked)
        return flags;
    if (index.column() == ColOutput || index.column() == ColOffset)
        flags |= Qt::ItemIsEditable;
    if (index.column() == ColEnabled)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

bool TShowEntriesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.row() >= rowCount() || m_locked)
        return false;
    showfile::Entry& entry = m_show.entries[std::size_t(index.row())];
    switch (index.column()) {
    case ColOutput: {
        const QString output = value.toString().trimmed();
        // The text is trimmed first, so an output of only spaces is refused like an empty one.
        if (role != Qt::EditRole || output.isEmpty())
            return false;
        entry.output = output;
        break;
    }
    case ColOffset: {
        if (role != Qt::EditRole)
            return false;
        const cuetext::TimeRead read = cuetext::ReadOffset(value.toString().trimmed().toStdString());
        // Times outside plus or minus showfile::MaxOffset are refused too, and the old offset
        // stays.
        if (!read.Ok() || read.time < -showfile::MaxOffset || read.time > showfile::MaxOffset)
            return false;
        entry.offset = read.time;
        break;
    }
    case ColEnabled:
        if (role != Qt::CheckStateRole)
            return false;
        // Any check value other than Qt::Checked turns the entry off.
        entry.enabled = value.toInt() == Qt::Checked;
        break;
    default:
        return false;
    }
    // DisplayRole is named as well, because for example the an/aus text of the same cell changes
    // with a check.
    Q_EMIT dataChanged(index, index, {role, Qt::DisplayRole});
    Touch();
    return true;
}

void TShowEntriesModel::SetShow(showfile::Show show) {
    beginResetModel();
    m_show = std::move(show);
    m_states.clear();
    endResetModel();
    // exchange clears the flag and signals only if it was set, so resetting an unmodified model
    // sends no ModifiedChanged.
    if (std::exchange(m_modified, false))
        Q_EMIT ModifiedChanged(false);
}

int TShowEntriesModel::Append(showfile::Entry entry) {
    const int row = rowCount();
    beginInsertRows({}, row, row);
    m_show.entries.push_back(std::move(entry));
    endInsertRows();
    Touch();
    return row;
}

void TShowEntriesModel::Remove(int row) {
    if (row < 0 || row >= rowCount())
        return;
    beginRemoveRows({}, row, row);
    m_show.entries.erase(m_show.entries.begin() + row);
    // The state list may be shorter; a row beyond it has no state to drop.
    if (row < m_states.size())
        m_states.removeAt(row);
    endRemoveRows();
    Touch();
}

bool TShowEntriesModel::Move(int row, int step) {
    const int to = row + step;
    if (row < 0 || row >= rowCount() || to < 0 || to >= rowCount() || step == 0)
        return false;
    // beginMoveRows takes the row before which the moved one lands, in the order before the move.
    if (!beginMoveRows({}, row, row, {}, step > 0 ? to + 1 : to))
        return false;
    // With a step of one, swapping the two entries is the same as moving one past the other.
    std::swap(m_show.entries[std::size_t(row)], m_show.entries[std::size_t(to)]);
    if (row < m_states.size() && to < m_states.size())
        m_states.swapItemsAt(row, to);
    endMoveRows();
    Touch();
    return true;
}

showfile::Show TShowEntriesModel::MovedTo(const showfile::Show& show, const QString& folder) {
    showfile::Show moved = show;
    const QDir to(folder);
    for (showfile::Entry& entry : moved.entries) {
        // Each path is resolved against the old show's folder before being made relative to the
        // new one. For a folder /shows/new, /shows/new/lists/a.v24 becomes lists/a.v24, while
        // /data/b.v24 gives ../../data/b.v24 and so stays absolute.
        const QString path = QDir::cleanPath(showfile::FilePath(show, entry));
        const QString relative = to.relativeFilePath(path);
        entry.file = relative.startsWith(QLatin1String("../")) ? path : relative;
    }
    moved.folder = folder;
    return moved;
}

void TShowEntriesModel::Saved(showfile::Show saved) {
    // A show with a different number of entries does not match the table; it is ignored, and the
    // model stays modified.
    if (saved.entries.size() != m_show.entries.size())
        return;
    m_show = std::move(saved);
    // Saving rewrites only the file names, so only the file column is refreshed.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, ColFile), index(rowCount() - 1, ColFile));
    if (std::exchange(m_modified, false))
        Q_EMIT ModifiedChanged(false);
}

void TShowEntriesModel::SetLocked(bool locked) {
    if (locked == m_locked)
        return;
    m_locked = locked;
    // Every cell is announced so that views refresh under the new flags.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

void TShowEntriesModel::SetStates(const QStringList& states) {
    // An equal list sends no signal. This keeps repeated calls quiet, which matters because the
    // window recomputes the states when dataChanged arrives.
    if (states == m_states)
        return;
    m_states = states;
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, ColState), index(rowCount() - 1, ColState), {Qt::DisplayRole});
}

void TShowEntriesModel::Touch() {
    // Signals only on the step from unmodified to modified.
    if (!std::exchange(m_modified, true))
        Q_EMIT ModifiedChanged(true);
}
