#include "statusbar.h"

#include <QHBoxLayout>
#include <QLabel>

TStatusBar::TStatusBar(QWidget* parent, const QList<int>& widths)
    : QWidget(parent) {
    setFixedHeight(BarHeight);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 0);
    // Panel i spans from the sum of the widths before it to the sum including it; the gap between two
    // panels belongs to the left one.
    constexpr int Gap = 2;
    layout->setSpacing(Gap);
    for (int i = 0; i < widths.size(); ++i) {
        auto* panel = new QLabel(this);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // Plain text: " <geändert> " is a text, not a tag.
        panel->setTextFormat(Qt::PlainText);
        panel->setMargin(1);
        const bool last = i == widths.size() - 1;
        if (last) {
            panel->setMinimumWidth(0);
            panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        } else {
            panel->setFixedWidth(widths.at(i) - Gap);
        }
        layout->addWidget(panel, last ? 1 : 0);
        m_panels.append(panel);
    }
}

QString TStatusBar::PanelText(int panel) const {
    return m_panels.at(panel)->text();
}

void TStatusBar::SetPanelText(int panel, const QString& text) {
    QLabel* label = m_panels.at(panel);
    // Writing the same text again must not schedule a repaint: the window rebuilds the status bar on
    // every paint of its own.
    if (label->text() != text)
        label->setText(text);
}
