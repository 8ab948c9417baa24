#include "centring.h"

#include <QWidget>

namespace dialogs {

QPoint CentredTopLeft(const QRect& ownerOuter, const QSize& dialogOuter) {
    // C++ integer division truncates toward zero, as the placement rule wants for narrow owners.
    return {ownerOuter.left() + (ownerOuter.width() - dialogOuter.width()) / 2,
            ownerOuter.top() + (ownerOuter.height() - dialogOuter.height()) / 2};
}

void CentreOnOwner(QWidget* dialog, const QWidget* owner) {
    if (!dialog || !owner)
        return;
    const QRect ownerOuter = owner->frameGeometry();
    const QSize frame = ownerOuter.size() - owner->geometry().size();
    // move() places a window's frame, so the computed top-left is the frame's.
    dialog->move(CentredTopLeft(ownerOuter, dialog->size() + frame));
}

} // namespace dialogs
