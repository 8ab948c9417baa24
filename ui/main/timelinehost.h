#pragma once

#include "windowgeometry.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <optional>

class QAction;
class QBoxLayout;
class QWidget;
class TCollisionMarks;
class TCueDocument;
class TCueGrid;
class TMainController;
class TPlaybackForm;
class TShowForm;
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
    // And this show window's while its show plays the document's file (at the entry's offset); the
    // playback window's comes first when both play.
    void FollowShow(const TShowForm& show);

private:
    // Starts or stops the strip's polling as the playbacks start and end.
    void PlayingChanged();
    [[nodiscard]] std::optional<std::int64_t> Playhead() const;

    const TCueDocument& m_document;
    QPointer<const TPlaybackForm> m_playback;
    QPointer<const TShowForm> m_show;
    // The windows followed, as plain objects: told apart while they are being destroyed.
    const QObject* m_playbackObject = nullptr;
    const QObject* m_showObject = nullptr;
    QWidget& m_window;
    TCueGrid& m_grid;
    // A child of the window's client area: it may go with it first.
    QPointer<TTimelineStrip> m_strip;
    QPointer<QAction> m_action;
};
