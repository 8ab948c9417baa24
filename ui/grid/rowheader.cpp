#include "rowheader.h"

#include <QAbstractItemModel>

namespace {

// Qt's own handler of removed rows (a private slot of QHeaderView, connected by name).
constexpr const char* QtRemovedSlot = "_q_sectionsRemoved";

} // namespace

TRowHeader::TRowHeader(QWidget* parent)
    : QHeaderView(Qt::Vertical, parent) {
    connect(this, &QHeaderView::sectionResized, this, [this](int, int, int newSize) {
        if (newSize != defaultSectionSize())
            m_sizedApart = true;
    });
}

bool TRowHeader::Uniform() const {
    // The length check also catches sizes set before this header watched them.
    return !m_sizedApart && hiddenSectionCount() == 0 && !sectionsMoved() && !stretchLastSection() &&
           length() == qint64(count()) * defaultSectionSize();
}

void TRowHeader::setModel(QAbstractItemModel* model) {
    if (model == this->model())
        return;
    disconnect(m_inserted);
    disconnect(m_removed);
    m_cutsAtEnd = false;
    QHeaderView::setModel(model);
    if (model == nullptr)
        return;
    // Qt's handlers are replaced by ours, in the same place among the model's receivers: the header
    // connects before its view does, so the view still sees the header already updated. Should a
    // later Qt connect differently, nothing is detached and Qt's handlers stay in charge.
    const bool removed = disconnect(model, SIGNAL(rowsRemoved(QModelIndex, int, int)), this,
                                    SLOT(_q_sectionsRemoved(QModelIndex, int, int)));
    if (removed)
        m_removed = connect(model, &QAbstractItemModel::rowsRemoved, this, &TRowHeader::ModelRowsRemoved);
    const bool inserted = disconnect(model, SIGNAL(rowsInserted(QModelIndex, int, int)), this,
                                     SLOT(sectionsInserted(QModelIndex, int, int)));
    if (inserted)
        m_inserted = connect(model, &QAbstractItemModel::rowsInserted, this, &TRowHeader::ModelRowsInserted);
    m_cutsAtEnd = removed && inserted;
}

void TRowHeader::ModelRowsInserted(const QModelIndex& parent, int first, int last) {
    // Uniform sections: new ones at the end are the same as new ones at first. Only the sort
    // indicator's section would move; the short path keeps away from it. Grown the way a reset grows
    // the sections: Qt's handler of inserted rows was measured to take longer the more sections the
    // header held, so that ten million rows told in pieces cost several times a single reset.
    const int n = last - first + 1;
    if (parent == rootIndex() && n > 0 && Uniform() && sortIndicatorSection() < first) {
        initializeSections(count(), count() + n - 1);
        return;
    }
    sectionsInserted(parent, first, last);
}

void TRowHeader::ModelRowsRemoved(const QModelIndex& parent, int first, int last) {
    // What Qt's handler would do here comes down to cutting the section list short: no hidden size or
    // visual order needs renumbering, and neither the sort indicator nor a stretched last section is
    // touched.
    const bool inRange = parent == rootIndex() && first >= 0 && first <= last && last < count();
    if (inRange && Uniform() && sortIndicatorSection() < first) {
        const int kept = count() - (last - first + 1);
        if (kept > 0) {
            initializeSections(0, kept - 1);
            return;
        }
    }
    QMetaObject::invokeMethod(this, QtRemovedSlot, Qt::DirectConnection, Q_ARG(QModelIndex, parent),
                              Q_ARG(int, first), Q_ARG(int, last));
}
