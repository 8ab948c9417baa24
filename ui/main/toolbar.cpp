#include "toolbar.h"

#include "imagelist.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace {
// Buttons and dividers are centred in the bar's height.
constexpr int ItemTop = (TToolBar::BarHeight - TToolButton::ButtonHeight) / 2;
} // namespace

TToolButton::TToolButton(QWidget* parent, const QString& hint, int imageIndex, const TImageList& images)
    : QToolButton(parent)
    , m_imageIndex(imageIndex) {
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setAutoRaise(true);
    setIcon(images.Icon(imageIndex));
    setIconSize(QSize(TImageList::Width, TImageList::Height));
    setToolTip(hint);
    // A click on a tool button must not take the focus from the grid: an open cell edit stays open.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(ButtonWidth, ButtonHeight);
}

TToolDivider::TToolDivider(QWidget* parent, int width)
    : QWidget(parent) {
    setFixedSize(width, TToolButton::ButtonHeight);
}

void TToolDivider::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const int x = width() / 2 - 1;
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(x, 1, x, height() - 2);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(x + 1, 1, x + 1, height() - 2);
}

TToolBar::TToolBar(QWidget* parent)
    : QFrame(parent) {
    setFixedHeight(BarHeight);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

TToolButton* TToolBar::AddButton(int left, const QString& hint, int imageIndex, const TImageList& images) {
    auto* button = new TToolButton(this, hint, imageIndex, images);
    Place(button, left);
    return button;
}

TToolDivider* TToolBar::AddDivider(int left, int width) {
    auto* divider = new TToolDivider(this, width);
    Place(divider, left);
    return divider;
}

void TToolBar::Place(QWidget* item, int left) {
    item->move(left, ItemTop);
    m_items.append(item);
    updateGeometry();
}

QSize TToolBar::sizeHint() const {
    int right = 0;
    for (const QWidget* item : m_items)
        right = std::max(right, item->geometry().right() + 1);
    return {right, BarHeight};
}

QSize TToolBar::minimumSizeHint() const {
    // The window may be narrower than the row of buttons; the ones past its edge are cut off.
    return {0, BarHeight};
}
