/*
 * Serves the grid's cells from the document on demand and turns the document's list announcements
 * into Qt model signals. m_rows counts the rows the views have been told of, and m_target the rows
 * they should end up with. After a reset the gap is closed by Grow, in pieces queued on the event
 * loop. CatchUp closes the gap at once before any change or playing-line update that speaks in
 * document rows. AboutToChange and Changed bracket each insertion or removal, and MarksChanged
 * repaints the time column when the collision marks move.
 */
#include "cuetablemodel.h"

#include "collisionmarks.h"
#include "cuedocument.h"
#include "cuetext.h"
#include "gridtexts.h"

#include <QTimer>

#include <algorithm>

namespace {

// The length is passed, so a zero byte inside the text does not cut it short; Latin-1 keeps one
// character per byte.
QString Latin1(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

TCueTableModel::TCueTableModel(const TCueDocument& document, QObject* parent)
    : QAbstractTableModel(parent)
    , m_document(document)
    , m_rows(document.Count() + 1)
    , m_target(m_rows) {
    connect(&document, &TCueDocument::ListAboutToChange, this, &TCueTableModel::AboutToChange);
    connect(&document, &TCueDocument::ListChanged, this, &TCueTableModel::Changed);
    // beginResetModel must come before the document replaces its list; Reset ends the reset
    // afterwards.
    connect(&document, &TCueDocument::ListAboutToBeReset, this, [this] { beginResetModel(); });
    connect(&document, &TCueDocument::ListReset, this, &TCueTableModel::Reset);
}

void TCueTableModel::SetResetPieces(int first, int then) {
    // A piece of zero or fewer rows would never finish growing, so both sizes are kept at 1 or
    // more.
    m_firstPiece = std::max(first, 1);
    m_piece = std::max(then, 1);
}

void TCueTableModel::Reset() {
    // Example: with 10,000,000 cues, m_target is 10,000,001. If the views knew 5 rows and the
    // first piece is 2,097,152, m_rows becomes 2,097,152 and the rest follow through Grow. A
    // shorter list is shown in full at once.
    m_target = m_document.Count() + 1;
    // As many rows as the views knew cost them nothing: they keep what they had set up for them.
    m_rows = std::min(m_target, std::max(m_firstPiece, m_rows));
    // A new list drops the playing line until SetPlayingLine names one again.
    m_playing = -1;
    endResetModel();
    // m_growQueued keeps a second reset, made before the timer fires, from starting a second chain
    // of Grow calls.
    if (Growing() && !m_growQueued) {
        m_growQueued = true;
        // A zero delay runs Grow on the next turn of the event loop, after the views have handled
        // the reset.
        QTimer::singleShot(0, this, &TCueTableModel::Grow);
    }
}

void TCueTableModel::Grow() {
    // Cleared on entry. If a change ran CatchUp in between, nothing is left to grow and the call
    // returns.
    m_growQueued = false;
    if (!Growing())
        return;
    // qint64 keeps m_rows + m_piece from overflowing int. Example: m_rows 2,097,152, piece 524,288
    // and target 3,000,001 give last 2,621,439.
    const int last = static_cast<int>(std::min<qint64>(m_target, qint64{m_rows} + m_piece)) - 1;
    beginInsertRows(QModelIndex(), m_rows, last);
    m_rows = last + 1;
    endInsertRows();
    if (Growing()) {
        m_growQueued = true;
        QTimer::singleShot(0, this, &TCueTableModel::Grow);
    }
}

void TCueTableModel::CatchUp() {
    if (!Growing())
        return;
    // Inserts every remaining row in one step, so the views pay the whole header cost now.
    beginInsertRows(QModelIndex(), m_rows, m_target - 1);
    m_rows = m_target;
    endInsertRows();
}

void TCueTableModel::SetMarks(const TCollisionMarks* marks) {
    // The previous marks stop driving repaints before the new ones are connected.
    disconnect(m_marksConnection);
    m_marks = marks;
    if (marks != nullptr)
        m_marksConnection = connect(marks, &TCollisionMarks::Changed, this, &TCueTableModel::MarksChanged);
    // Called even for null, so that colours left by the old marks are repainted away.
    MarksChanged();
}

void TCueTableModel::SetPlayingLine(int index) {
    // index is a document line, which may lie in rows not yet made known. CatchUp makes every row
    // valid for the signals below.
    CatchUp();
    // m_rows - 1 is the number of cues the views know. The spare row and anything past it mean no
    // playing line.
    if (index < 0 || index >= m_rows - 1)
        index = -1;
    if (index == m_playing)
        return;
    const int before = m_playing;
    m_playing = index;
    // Both the old and the new row repaint; RowChanged ignores -1.
    RowChanged(before);
    RowChanged(m_playing);
    if (before >= 0)
        Q_EMIT headerDataChanged(Qt::Vertical, before, before);
    if (m_playing >= 0)
        Q_EMIT headerDataChanged(Qt::Vertical, m_playing, m_playing);
}

void TCueTableModel::RowChanged(int row) {
    // Only the background and playing roles are named, so views need not read the texts again.
    if (row >= 0 && row < m_rows)
        Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1), {Qt::BackgroundRole, PlayingRole});
}

QColor TCueTableModel::CollisionColor() {
    return {0xff, 0xb4, 0x8c};
}

QColor TCueTableModel::PlayingColor() {
    return {0xc8, 0xf0, 0xc8};
}

QString TCueTableModel::HeaderText(int col) {
    switch (col) {
    case ColTime:
        return QStringLiteral(" Zeitpunkt");
    case ColAscii:
        return QStringLiteral(" String (ASCII)");
    case ColHex:
        return QStringLiteral(" String (HEX)");
    default:
        return {};
    }
}

QString TCueTableModel::TimeText(std::int32_t time) {
    return gridtexts::TimeText(time);
}

QString TCueTableModel::AsciiText(const TV24Cue& cue) {
    return gridtexts::AsciiText(cue);
}

QString TCueTableModel::HexText(const TV24Cue& cue) {
    return Latin1(cuetext::HexText(cue));
}

QString TCueTableModel::CellText(int col, int row) const {
    if (row == 0)
        return HeaderText(col);
    if (row < 1 || row > m_document.Count())
        return {};
    const TV24Cue& cue = m_document.Cue(row - 1);
    switch (col) {
    case ColTime:
        return TimeText(cue.Time);
    case ColAscii:
        return AsciiText(cue);
    case ColHex:
        return HexText(cue);
    default:
        return {};
    }
}

// An insertion or removal is announced to views before the list changes and ended after; lines
// changed in place (an edit, a sort) are one dataChanged once they have.
void TCueTableModel::AboutToChange(const TCueChange& change) {
    // The change is told in the document's rows, which the views must all know first.
    CatchUp();
    // A change that both removes and inserts is split: the common part is edited in place, and the
    // surplus is removed or inserted after it. Example: first 4, removed 3, inserted 1 removes
    // rows 5..6. First 4, removed 0, inserted 2 inserts rows 4..5.
    if (change.removed > change.inserted)
        beginRemoveRows(QModelIndex(), change.first + change.inserted, change.first + change.removed - 1);
    else if (change.inserted > change.removed)
        beginInsertRows(QModelIndex(), change.first + change.removed, change.first + change.inserted - 1);
}

void TCueTableModel::Changed(const TCueChange& change) {
    // Equal counts had no begin call, so they get no end call either.
    if (change.removed != change.inserted) {
        // The document already holds its new count, which becomes both the known and the target
        // row count. Growing is over here, because AboutToChange ran CatchUp.
        m_rows = m_document.Count() + 1;
        m_target = m_rows;
        // A playing line that now lies past the end is dropped.
        if (m_playing >= m_rows - 1)
            m_playing = -1;
        if (change.removed > change.inserted)
            endRemoveRows();
        else
            endInsertRows();
    }
    // The first common rows were replaced in place and need their texts read again. Removed 3 and
    // inserted 1 repaints only the row at first.
    const int common = std::min(change.removed, change.inserted);
    if (common > 0)
        Q_EMIT dataChanged(index(change.first, 0), index(change.first + common - 1, ColumnCount - 1),
                           {Qt::DisplayRole, Qt::EditRole});
}

// Only the time column carries marks, so only its cells are named to the views.
void TCueTableModel::MarksChanged() {
    // The marks may move anywhere (a sort, new settings); the view repaints only what it shows.
    if (m_rows > 0)
        Q_EMIT dataChanged(index(0, ColTime), index(m_rows - 1, ColTime),
                           {Qt::BackgroundRole, Qt::ToolTipRole, CollisionRole});
}

bool TCueTableModel::IsBodyIndex(const QModelIndex& index) const {
    // Rows not yet made known are refused, even when the document already holds them.
    return index.isValid() && index.model() == this && !index.parent().isValid() && index.row() < m_rows &&
           index.column() < ColumnCount;
}

int TCueTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table: no index has child rows.
    return parent.isValid() ? 0 : m_rows;
}

int TCueTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TCueTableModel::data(const QModelIndex& index, int role) const {
    if (!IsBodyIndex(index))
        return {};
    const int line = index.row();
    // Only time cells of real cues carry a mark. The spare row has line == Count() and is never
    // colliding.
    const bool colliding = index.column() == ColTime && m_marks != nullptr && line < m_document.Count() &&
                           m_marks->IsColliding(line);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // CellText counts grid rows with the header as row 0, so the model row is shifted by one.
        return CellText(index.column(), line + 1);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case Qt::BackgroundRole:
        // On a time cell the collision colour takes precedence over the playing tint.
        if (colliding)
            return CollisionColor();
        if (line == m_playing)
            return PlayingColor();
        return {};
    case Qt::ToolTipRole:
        if (colliding)
            return m_marks->ToolTip(line);
        return {};
    case PlayingRole:
        return line == m_playing;
    case CollisionRole:
        return colliding;
    default:
        return {};
    }
}

QVariant TCueTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= ColumnCount)
            return {};
        if (role == Qt::DisplayRole)
            return HeaderText(section);
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        return {};
    }
    if (section < 0 || section >= m_rows)
        return {};
    if (role == Qt::DisplayRole)
        return section + 1; // the grid row number
    // Only the playing row's header is tinted; SetPlayingLine sends headerDataChanged for that
    // row.
    if (role == Qt::BackgroundRole && section == m_playing)
        return PlayingColor();
    if (role == PlayingRole)
        return section == m_playing;
    return {};
}

Qt::ItemFlags TCueTableModel::flags(const QModelIndex& index) const {
    if (!IsBodyIndex(index))
        return Qt::NoItemFlags;
    // Every body cell is editable, the spare row included.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}
