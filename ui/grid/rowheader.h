#pragma once

#include <QHeaderView>
#include <QMetaObject>

// The grid's vertical header: a QHeaderView that loses rows at the end in constant time.
//
// Qt 6.4's header answers every removal of rows by asking each remaining row whether it is hidden,
// which at a million rows costs milliseconds for one deleted line. Rows dropped from the end of a
// header with no hidden, moved or stretched sections only need the section list cut short, so that
// case does just that; any other removal takes Qt's own path.
class TRowHeader : public QHeaderView {
    Q_OBJECT

public:
    explicit TRowHeader(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    // True while removals at the end take the short path (Qt's own handler could be detached).
    [[nodiscard]] bool CutsAtEnd() const { return m_cutsAtEnd; }

private:
    void RowsRemoved(const QModelIndex& parent, int first, int last);

    QMetaObject::Connection m_removed;
    bool m_cutsAtEnd = false;
};
