#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;

// A row of text panels along the bottom of the main window. Every panel but the last has a fixed
// width; the last one reaches to the right edge.
class TStatusBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int BarHeight = 19;

    TStatusBar(QWidget* parent, const QList<int>& widths);

    [[nodiscard]] int PanelCount() const { return static_cast<int>(m_panels.size()); }
    [[nodiscard]] QString PanelText(int panel) const;
    // The panel's widget, for its geometry.
    [[nodiscard]] const QLabel* Panel(int panel) const { return m_panels.at(panel); }
    // Writes a panel's text; the panel repaints only when the text differs.
    void SetPanelText(int panel, const QString& text);

private:
    QList<QLabel*> m_panels;
};
