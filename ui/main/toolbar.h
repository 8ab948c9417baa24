#pragma once

#include <QFrame>
#include <QList>
#include <QToolButton>

class TImageList;

// A flat tool button that shows only its picture from the image list; its hint is the tool tip.
class TToolButton : public QToolButton {
    Q_OBJECT

public:
    static constexpr int ButtonWidth = 23;
    static constexpr int ButtonHeight = 22;

    TToolButton(QWidget* parent, const QString& hint, int imageIndex, const TImageList& images);

    [[nodiscard]] int ImageIndex() const { return m_imageIndex; }

private:
    int m_imageIndex;
};

// The gap between two groups of tool buttons, with an etched line in its middle.
class TToolDivider : public QWidget {
    Q_OBJECT

public:
    TToolDivider(QWidget* parent, int width);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The row of commands along the top of the main window. Items sit at fixed left edges, in the order
// they were added, and never wrap to a second line.
class TToolBar : public QFrame {
    Q_OBJECT

public:
    static constexpr int BarHeight = 30;

    explicit TToolBar(QWidget* parent);

    TToolButton* AddButton(int left, const QString& hint, int imageIndex, const TImageList& images);
    TToolDivider* AddDivider(int left, int width);

    // Buttons and dividers from left to right.
    [[nodiscard]] const QList<QWidget*>& Items() const { return m_items; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

private:
    void Place(QWidget* item, int left);

    QList<QWidget*> m_items;
};
