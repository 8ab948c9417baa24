#include "cuegriddelegate.h"

#include "cuegrid.h"
#include "editmask.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

TCueGridDelegate::TCueGridDelegate(TCueGrid* grid)
    : QStyledItemDelegate(grid)
    , m_grid(grid) {}

QWidget* TCueGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    Q_UNUSED(index);
    auto* editor = new TCellEditor(parent);
    editor->setFrame(false);
    editor->setFont(option.font);
    return editor;
}

void TCueGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    // The grid fills the editor through its edit events when it opens or reloads; a change notice
    // from the model must not overwrite what the user is typing.
    Q_UNUSED(editor);
    Q_UNUSED(index);
}

void TCueGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                    const QModelIndex& index) const {
    // The text reaches the program once, when the edit ends (TCueGrid::closeEditor).
    Q_UNUSED(editor);
    Q_UNUSED(model);
    Q_UNUSED(index);
}

void TCueGridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (m_grid->InRange(index.row() + 1)) {
        const QPalette& colours = m_grid->palette();
        option->backgroundBrush = colours.brush(QPalette::Active, QPalette::Highlight);
        option->palette.setBrush(QPalette::Text, colours.brush(QPalette::Active, QPalette::HighlightedText));
    }
}

void TCueGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    const bool inRange = m_grid->InRange(index.row() + 1);
    const bool covered = (option.state & QStyle::State_Selected) || inRange;
    const QVariant background = covered ? index.data(Qt::BackgroundRole) : QVariant();
    if (background.isValid()) {
        // The cell's own colour, which the selection hides, as a frame inside the cell.
        const QColor colour = background.typeId() == QMetaType::QBrush ? background.value<QBrush>().color()
                                                                       : background.value<QColor>();
        painter->save();
        painter->setPen(QPen(colour, FrameWidth));
        const int inset = FrameWidth / 2;
        painter->drawRect(option.rect.adjusted(inset, inset, -inset - 1, -inset - 1));
        painter->restore();
    }
    if (inRange && index == m_grid->currentIndex()) {
        // Every line of the range wears the selection's colours; the current cell keeps an outline in
        // the selection's text colour, so that it can still be found.
        painter->save();
        painter->setPen(QPen(m_grid->palette().color(QPalette::Active, QPalette::HighlightedText), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
}

bool TCueGridDelegate::eventFilter(QObject* object, QEvent* event) {
    auto* editor = qobject_cast<QLineEdit*>(object);
    if (editor != nullptr && editor == m_grid->InplaceEditor()) {
        if (event->type() == QEvent::KeyPress) {
            if (m_grid->EditorKeyPress(static_cast<QKeyEvent*>(event)))
                return true;
        } else if (event->type() == QEvent::FocusOut) {
            // Focus moving onto the grid comes from a click in it; the grid decides what that click
            // means for the edit (see TCueGrid::mousePressEvent).
            if (m_grid->KeepEditorOnFocusOut(static_cast<QFocusEvent*>(event)->reason()))
                return false;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}
