#pragma once

#include <QHeaderView>
#include <QMetaObject>

// The grid's vertical header: a QHeaderView that takes rows inserted or removed anywhere in constant
// time while its rows are uniform.
//
// Qt 6.4's header answers every removal of rows by asking each remaining row whether it is hidden,
// which at a million rows costs milliseconds for one deleted line, and an insertion in the middle
// moves every section behind it. While no section is hidden, moved, stretched or sized apart from the
// default, all sections are alike: rows inserted or removed anywhere leave the same header as rows
// added at or cut from the end, and that is what happens. Any other header takes Qt's own path.
class TRowHeader : public QHeaderView {
    Q_OBJECT

public:
    explicit TRowHeader(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    // True while insertions and removals take the short path when the rows are uniform (Qt's own
    // handlers could be detached).
    [[nodiscard]] bool CutsAtEnd() const { return m_cutsAtEnd; }
    // True while every section is alike, so that the short path applies.
    [[nodiscard]] bool Uniform() const;

private:
    void ModelRowsInserted(const QModelIndex& parent, int first, int last);
    void ModelRowsRemoved(const QModelIndex& parent, int first, int last);

    QMetaObject::Connection m_inserted;
    QMetaObject::Connection m_removed;
    bool m_cutsAtEnd = false;
    bool m_sizedApart = false; // a section was once given a size other than the default
};
