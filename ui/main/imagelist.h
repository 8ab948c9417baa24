#pragma once

#include <QIcon>
#include <QList>
#include <QString>

// The tool bar's pictures, 16 x 16 each, addressed by index.
class TImageList {
public:
    static constexpr int Width = 16;
    static constexpr int Height = 16;

    // Loads the pictures from the given resource or file paths, in index order.
    explicit TImageList(const QList<QString>& paths);

    [[nodiscard]] int Count() const { return static_cast<int>(m_icons.size()); }
    // The picture at index; a null icon outside 0 .. Count-1.
    [[nodiscard]] QIcon Icon(int index) const;

private:
    QList<QIcon> m_icons;
};
