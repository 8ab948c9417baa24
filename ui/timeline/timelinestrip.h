#pragma once

#include "timeline.h"
#include "timelinescale.h"
#include "wiretiming.h"

#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class TCueDocument;
struct TCueChange;

// The timeline: a strip that shows a document's cues over time, below the grid.
//
// A ruler with labels that follow the zoom runs along the top. Below it each cue starts a tick (the
// taller, the more cues share the pixel column) and a bar as long as its bytes take on the wire at
// the document's line parameters (no bar for a cue without bytes or settings without a rate).
// Colliding cues are drawn in the grid's mark colour; the current line is a line across the strip,
// the selected lines a band over their time span, and while playback runs a playhead marks the
// running time.
//
// Drawing goes through timeline::Summary, one summary per pixel column, so a repaint costs the same
// at any zoom and any length of the list; the columns are worked out again only when the view or
// the document changed.
//
// Mouse: Ctrl+wheel zooms around the pointer, the wheel or a drag on the bars pans, a double click
// fits the whole list, a click on a bar or tick makes its cue the current line (LineChosen), a drag
// on the ruler chooses the lines whose times lie in the dragged range (LinesChosen), a drag on the
// top edge sets the strip's height in steps. Keys: + and - zoom (around the pointer when it is over
// the strip), Left and Right pan, PgUp and PgDn pan a view's width, Home and End go to the list's
// start and end, 0 fits the whole list. The tool tip of a bar names its line, time, bytes in HEX and
// wire time.
//
// The sending order comes from the collision check's tracker (the marks of the grid), which the
// strip reads and never changes. A single changed, inserted or removed line reaches the summary
// through CueMoved, which the owner calls after the tracker has taken the change; every other
// change of the document makes the strip read the list again when it next needs it. While hidden,
// the strip only notes that it must read the list again.
class TTimelineStrip : public QWidget {
    Q_OBJECT

public:
    TTimelineStrip(const TCueDocument& document, const wiretiming::CollisionTracker& order,
                   QWidget* parent = nullptr);

    // The tracker has taken a change of one line (change: one line changed, inserted or removed)
    // and answered where the cue moved in sending order.
    void CueMoved(const TCueChange& change, wiretiming::CollisionTracker::RankMove move);

    // The main window's current line (a list index; -1 or the spare row for none) and the selected
    // lines (first > last for none). A current line outside the view brings it into view.
    void SetCurrentLine(int index);
    void SetSelectedLines(int first, int last);
    [[nodiscard]] int CurrentLine() const { return m_current; }

    // The playhead follows source (the running time in microseconds, nothing when nothing plays)
    // about 30 times a second while Playing is set; it disappears when it is cleared.
    void SetPlayheadSource(std::function<std::optional<std::int64_t>()> source);
    void SetPlaying(bool playing);
    [[nodiscard]] std::optional<std::int64_t> Playhead() const { return m_playheadUs; }

    // The colour of colliding cues (the grid's marks).
    void SetCollisionColor(const QColor& color);
    // The colours of the bars and the playhead: readable on a light and on a dark base, apart from
    // the highlight colour of the current line and the selection.
    [[nodiscard]] static QColor BarColor();
    [[nodiscard]] static QColor PlayheadColor();

    // The strip's height is a whole number of steps (the grid's row pitch: the grid keeps whole rows
    // whatever the strip takes), MinSteps to MaxSteps.
    static constexpr int MinSteps = 3;
    static constexpr int MaxSteps = 20;
    static constexpr int DefaultSteps = 5;
    void SetHeightStep(int pixels);
    [[nodiscard]] int HeightStep() const { return m_step; }
    // Sets the height as near to pixels as whole steps within the limits go; answers the height set.
    int SetStripHeight(int pixels);
    [[nodiscard]] int StripHeight() const { return m_steps * m_step; }

    // The view; Fit shows every cue and the whole of every bar.
    [[nodiscard]] const timeline::View& View() const { return m_view; }
    void SetView(const timeline::View& view);
    void Fit();
    // The bars area: below the ruler, the full width.
    [[nodiscard]] QRect BarsArea() const;
    [[nodiscard]] QRect RulerArea() const;
    // The x of an instant and the instant at x, in the strip's coordinates.
    [[nodiscard]] double XOf(std::int64_t us) const;
    [[nodiscard]] std::int64_t UsAt(double x) const;
    // The list index of the cue drawn at pos (its tick or bar, or a tick within a few pixels); -1
    // for none.
    [[nodiscard]] int LineAt(const QPoint& pos) const;
    // The tool tip shown at pos; empty where no cue is drawn.
    [[nodiscard]] QString ToolTipAt(const QPoint& pos) const;
    // The summary drawn, read again from the list if it is out of date.
    [[nodiscard]] const timeline::Summary& Summary() const;
    [[nodiscard]] const std::vector<timeline::Column>& Columns() const;

    // Fixed height: the owner's layout keeps it.
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

Q_SIGNALS:
    // A click chose the cue at this list index.
    void LineChosen(int index);
    // A drag on the ruler chose the lines first .. last (list indices, first <= last).
    void LinesChosen(int first, int last);
    // The user dragged the strip to a new height.
    void StripHeightChanged(int pixels);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    enum class Drag { None, Pan, Ruler, Height };

    void ListChanged(const TCueChange& change);
    void Invalidate();
    void ViewChanged();
    [[nodiscard]] timelinescale::Limits Limits() const;
    [[nodiscard]] timeline::View FitView() const;
    void EnsureSummary() const;
    void EnsureColumns() const;
    void EnsureSelectionSpan() const;
    // The rank of the cue drawn at pos, -1 for none.
    [[nodiscard]] int RankAt(const QPoint& pos) const;
    void BringIntoView(std::int64_t us, double at);
    void PollPlayhead();
    void ZoomBy(double factor, std::optional<double> x);
    void UserMovedView();
    // The lines whose times lie in [fromUs, toUs]: first and last list index; false when none.
    bool LinesIn(std::int64_t fromUs, std::int64_t toUs, int& first, int& last) const;
    void PaintRuler(QPainter& painter) const;
    void PaintBars(QPainter& painter) const;

    const TCueDocument& m_document;
    const wiretiming::CollisionTracker& m_order;

    // Read from the list when out of date; mutable: reading is what a paint does first.
    mutable timeline::Summary m_summary;
    mutable bool m_summaryStale = true;
    mutable std::vector<timeline::Column> m_columns;
    mutable bool m_columnsStale = true;
    // The selected lines' span in microseconds, from the first start to the last bar end.
    mutable std::optional<std::pair<std::int64_t, std::int64_t>> m_selectionSpan;
    mutable bool m_selectionStale = true;

    timeline::View m_view;
    bool m_fitPending = true;
    int m_current = -1;
    int m_selFirst = 0;
    int m_selLast = -1;

    std::function<std::optional<std::int64_t>()> m_playheadSource;
    std::optional<std::int64_t> m_playheadUs;
    QTimer m_playheadTimer;
    QElapsedTimer m_userViewed; // since the user last zoomed or panned

    QColor m_collisionColor{0xff, 0xb4, 0x8c};
    int m_step = 19;
    int m_steps = DefaultSteps;

    Drag m_drag = Drag::None;
    QPoint m_pressPos;
    timeline::View m_pressView;
    int m_pressHeight = 0;
    bool m_dragMoved = false;
    std::int64_t m_rulerFromUs = 0;
    std::int64_t m_rulerToUs = 0;
};
