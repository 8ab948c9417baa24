#pragma once

#include <QStyledItemDelegate>

class TCueGrid;

// The cue grid's delegate: creates the in-place QLineEdit and lets the grid see the editor's keys and
// focus changes first. It never writes to the model; the grid loads the editor and hands its text over
// itself. It paints the grid's range of lines in the selection's colours, and a cell whose own
// background the selection or the range covers (a collision mark on the current cell) keeps it as a
// frame. Inside the range the current cell has an outline.
class TCueGridDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit TCueGridDelegate(TCueGrid* grid);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // Width of the frame that shows a covered background.
    static constexpr int FrameWidth = 2;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    TCueGrid* m_grid;
};
