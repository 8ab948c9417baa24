#include "rowheader.h"

#include <QAbstractItemModel>

namespace {

// Qt's own handler of removed rows (a private slot of QHeaderView, connected by name).
constexpr const char* QtRemovedSlot = "_q_sectionsRemoved";

} // namespace

TRowHeader::TRowHeader(QWidget* parent)
    : QHeaderView(Qt::Vertical, parent) {}

void TRowHeader::setModel(QAbstractItemModel* model) {
    if (model == this->model())
        return;
    disconnect(m_removed);
    m_cutsAtEnd = false;
    QHeaderView::setModel(model);
    if (model == nullptr)
        return;
    // Qt's handler is replaced by ours, in the same place among the model's receivers: the header
    // connects before its view does, so the view still sees the header already updated. Should a
    // later Qt connect differently, nothing is detached and Qt's handler stays in charge.
    m_cutsAtEnd = disconnect(model, SIGNAL(rowsRemoved(QModelIndex, int, int)), this,
                             SLOT(_q_sectionsRemoved(QModelIndex, int, int)));
    if (m_cutsAtEnd)
        m_removed = connect(model, &QAbstractItemModel::rowsRemoved, this, &TRowHeader::RowsRemoved);
}

void TRowHeader::RowsRemoved(const QModelIndex& parent, int first, int last) {
    // What Qt's handler would do here comes down to cutting the section list at `first`: nothing
    // after the removed rows moves, no hidden size or visual order needs renumbering, and neither
    // the sort indicator nor a stretched last section is touched.
    const bool atEnd = parent == rootIndex() && first > 0 && last == count() - 1 && first <= last;
    if (atEnd && hiddenSectionCount() == 0 && !sectionsMoved() && !stretchLastSection() &&
        sortIndicatorSection() < first) {
        initializeSections(0, first - 1);
        return;
    }
    QMetaObject::invokeMethod(this, QtRemovedSlot, Qt::DirectConnection, Q_ARG(QModelIndex, parent),
                              Q_ARG(int, first), Q_ARG(int, last));
}
