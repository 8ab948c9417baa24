#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Placing a dialog centred on its owner window, by outer (frame-inclusive) sizes and not kept on the
// screen.
namespace dialogs {

// left = owner left + (owner width - dialog width) div 2, top likewise; div truncates toward zero.
[[nodiscard]] QPoint CentredTopLeft(const QRect& ownerOuter, const QSize& dialogOuter);

// Moves the not yet shown dialog so that its frame lies centred on the owner's frame. The dialog has no
// frame of its own before it is shown; it is assumed to get one as wide as the owner's.
void CentreOnOwner(QWidget* dialog, const QWidget* owner);

} // namespace dialogs
