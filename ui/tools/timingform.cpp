/*
 * Shows the timing check's result as a summary sentence and a table of the cues that collide.
 * TCollisionListModel holds only the list indices of colliding cues and reads each cell's details
 * from TCollisionMarks when the view asks. TTimingForm rebuilds the summary and the model when the
 * marks report a change. While the window is shown, a burst of changes is folded into one queued
 * reload. A chosen row is passed on as GoToLine with its list index.
 */
#include "timingform.h"

#include "collisionmarks.h"
#include "cuedocument.h"
#include "gridtexts.h"
#include "toolwindow.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

TCollisionListModel::TCollisionListModel(const TCueDocument& document, const TCollisionMarks& marks,
                                         QObject* parent)
    : QAbstractTableModel(parent)
    , m_document(document)
    , m_marks(marks) {
    // Filled at once, so the view has rows before the form's first Reload.
    m_indices = m_marks.CollidingIndices();
}

void TCollisionListModel::Reload() {
    // The reset brackets the swap, so attached views drop their rows and current index and ask
    // again, instead of reading rows that no longer exist.
    beginResetModel();
    m_indices = m_marks.CollidingIndices();
    endResetModel();
}

int TCollisionListModel::IndexAt(int row) const {
    // An invalid current index has row -1 and lands here, which Reload relies on.
    if (row < 0 || row >= rowCount())
        return -1;
    return m_indices[static_cast<std::size_t>(row)];
}

int TCollisionListModel::RowOf(int index) const {
    // The binary search needs CollidingIndices to answer ascending indices. With indices {3, 7,
    // 12}: RowOf(7) is 1, and RowOf(8) finds 12, which differs, so the answer is -1.
    const auto it = std::lower_bound(m_indices.begin(), m_indices.end(), index);
    return it != m_indices.end() && *it == index ? static_cast<int>(it - m_indices.begin()) : -1;
}

int TCollisionListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_indices.size());
}

int TCollisionListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TCollisionListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.parent().isValid() || index.column() >= ColumnCount)
        return {};
    const int listIndex = IndexAt(index.row());
    if (listIndex < 0)
        return {};
    // Alignment is answered for every column before any collision is looked up.
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(
            Qt::Alignment((index.column() == ColTime ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter));
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    // An empty answer leaves the cell blank rather than showing stale details.
    const std::optional<wiretiming::Collision> collision = m_marks.CollisionAt(listIndex);
    if (!collision)
        return {};
    if (role == Qt::ToolTipRole)
        return m_marks.ToolTip(listIndex);
    switch (index.column()) {
    case ColLine:
        // List indices count from 0 and the Zeile column from 1: index 4 shows 5.
        return listIndex + 1;
    case ColTime:
        return gridtexts::TimeText(collision->time);
    case ColSendTime:
        return QString::fromStdString(wiretiming::MillisecondsText(collision->sendTime.CentiMilliseconds()));
    case ColGap:
        return QString::fromStdString(wiretiming::MillisecondsText(collision->gap * 1000));
    default:
        return {};
    }
}

QVariant TCollisionListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers and other roles fall back to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ColLine:
        return QStringLiteral("Zeile");
    case ColTime:
        return QStringLiteral("Zeitpunkt");
    case ColSendTime:
        return QStringLiteral("Sendedauer");
    case ColGap:
        return QStringLiteral("Abstand");
    default:
        return {};
    }
}

TTimingForm::TTimingForm(const TCueDocument& document, const TCollisionMarks& marks, QWidget* parent)
    : TToolWindow(parent)
    , m_document(document)
    , m_marks(marks)
    , m_summary(new QLabel(this))
    , m_table(new QTableView(this))
    , m_model(new TCollisionListModel(document, marks, this)) {
    setObjectName(QStringLiteral("TimingForm"));
    setWindowTitle(QStringLiteral("Zeitprüfung"));
    m_summary->setObjectName(QStringLiteral("Summary"));
    m_summary->setWordWrap(true);
    m_table->setObjectName(QStringLiteral("CollisionTable"));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    // Rows are the font's height plus 4 pixels, so more rows fit than at the style's default.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 4);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addWidget(m_table, 1);
    resize(420, 300);

    // Enter comes as activated; a double click as doubleClicked (and as activated under most styles):
    // going to the same line twice does no harm.
    connect(m_table, &QAbstractItemView::activated, this, &TTimingForm::Choose);
    connect(m_table, &QAbstractItemView::doubleClicked, this, &TTimingForm::Choose);
    connect(&marks, &TCollisionMarks::Changed, this, &TTimingForm::ScheduleReload);
    Reload();
}

void TTimingForm::ScheduleReload() {
    // A hidden window reads again when it is shown; a shown one once after a burst of changes.
    if (!isVisible() || m_reloadPending)
        return;
    // The flag is set before queueing, so further Changed signals in the same burst return early.
    // The zero-delay shot runs once control is back in the event loop. Tying it to this form means
    // it does not run after the form is deleted.
    m_reloadPending = true;
    QTimer::singleShot(0, this, [this] {
        m_reloadPending = false;
        Reload();
    });
}

void TTimingForm::Reload() {
    // The row chosen stays on the same line where it still collides.
    const int chosen = m_model->IndexAt(m_table->currentIndex().row());
    m_model->Reload();
    if (!m_marks.HasRate())
        m_summary->setText(
            QStringLiteral("Die Einstellungen legen keine Baudrate fest; die Zeiten werden nicht geprüft."));
    else if (m_marks.Count() == 0)
        m_summary->setText(QStringLiteral("Die Liste kann so gesendet werden, wie sie ist."));
    else if (m_marks.Count() == 1)
        m_summary->setText(QStringLiteral("1 Cue ist noch nicht gesendet, wenn der nächste beginnt:"));
    else
        m_summary->setText(QStringLiteral("%1 Cues sind noch nicht gesendet, wenn der nächste beginnt:")
                               .arg(m_marks.Count()));
    // The table is hidden when there is no rate or nothing collides; the sentence then stands
    // alone.
    m_table->setVisible(m_marks.HasRate() && m_marks.Count() > 0);
    if (m_model->rowCount() == 0)
        return;
    m_table->setCurrentIndex(m_model->index(std::max(m_model->RowOf(chosen), 0), 0));
}

void TTimingForm::Choose(const QModelIndex& index) {
    const int listIndex = m_model->IndexAt(index.row());
    // Only indices inside the document are emitted, so a row that outlived its line goes nowhere.
    if (listIndex >= 0 && listIndex < m_document.Count())
        Q_EMIT GoToLine(listIndex);
}
