/*
 * Loads one icon per path, in the given order, and hands each out by its index.
 */
#include "imagelist.h"

TImageList::TImageList(const QList<QString>& paths) {
    m_icons.reserve(paths.size());
    for (const QString& path : paths)
        m_icons.append(QIcon(path));
}

QIcon TImageList::Icon(int index) const {
    if (index < 0 || index >= Count())
        return {};
    return m_icons.at(index);
}
