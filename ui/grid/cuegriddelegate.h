#pragma once

#include <QStyledItemDelegate>

class TCueGrid;

// The cue grid's delegate: creates the in-place QLineEdit and lets the grid see the editor's keys and
// focus changes first. It never writes to the model; the grid loads the editor and hands its text over
// itself.
class TCueGridDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit TCueGridDelegate(TCueGrid* grid);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    TCueGrid* m_grid;
};
