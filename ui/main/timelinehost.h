#pragma once

#include "windowgeometry.h"

#include <QObject>
#include <QPointer>

class QAction;
class QBoxLayout;
class QWidget;
class TCollisionMarks;
class TCueDocument;
class TCueGrid;
class TMainController;
class TPlaybackForm;
class TTimelineStrip;

// The timeline in the main window: the strip below the grid, shown and hidden by the command
// "Zeitleiste" (F8), its state for the INI file, and the playhead of a playback.
//
// Shown, the strip takes its height from the window, which grows by it (a maximised or full-screen
// window gives it the grid's room instead), so the grid keeps its rows; hidden, it gives the height
// back. Its height is a whole number of grid rows, so the grid's rows stay whole either way. Hidden
// at the first start: the window is then exactly as it always was.
class TTimelineHost : public QObject {
    Q_OBJECT

public:
    // Puts the strip into layout right below the registry's grid, hidden, bound to the grid and the
    // marks, and declares the command that shows and hides it ("Zeitleiste", F8), checked while the
    // strip is shown.
    TTimelineHost(TMainController& registry, QBoxLayout& layout, const TCueDocument& document,
                  const TCollisionMarks& marks);
    ~TTimelineHost() override;

    [[nodiscard]] TTimelineStrip* Strip() const;

    [[nodiscard]] bool Shown() const;
    void SetShown(bool shown);

    // The state stored at the end and the strip's defaults (hidden, DefaultSteps rows).
    [[nodiscard]] windowgeometry::TimelineValues Values() const;
    [[nodiscard]] windowgeometry::TimelineValues Defaults() const;
    // Takes the stored state before the window is first shown and before its geometry is measured.
    void Restore(const windowgeometry::TimelineValues& values);

    // The strip's playhead follows this playback window's.
    void FollowPlayback(const TPlaybackForm& playback);

private:
    QWidget& m_window;
    TCueGrid& m_grid;
    // A child of the window's client area: it may go with it first.
    QPointer<TTimelineStrip> m_strip;
    QPointer<QAction> m_action;
};
