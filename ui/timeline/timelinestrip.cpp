/*
 * Draws a cue list over time as a strip: a ruler with labelled ticks on top, and below it one
 * pixel column after another, each with a tick where cues start and a bar for as long as their
 * bytes hold the line, in the collision colour where they collide. Three caches stand behind const
 * accessors: the summary of the list in sending order, the per-column digest of it for the current
 * view, and the time span of the selected lines. Signals and setters only mark the caches stale
 * and call update; the Ensure methods rebuild them, summary before columns, when painting or hit
 * testing needs them. Single-line edits patch the summary through CueMoved using the tracker's
 * rank move, and anything else reads the list again. Mouse, wheel and keys zoom, pan, resize the
 * strip or choose lines, which are reported through LineChosen and LinesChosen.
 */
#include "timelinestrip.h"

#include "cuedocument.h"
#include "cuetext.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using timelinescale::UsPerHundredth;

namespace {

// The band along the top edge that drags the strip's height.
constexpr int GripPixels = 4;
// Height of the ruler along the top; the bars take the rest.
constexpr int RulerPixels = 18;
// A press that moves less than this is a click.
constexpr int ClickSlop = 3;
// A tick this many pixels from the pointer still counts as hit.
constexpr int HitSlop = 3;
// How far back a hit test looks for a bar that reaches the pointer.
constexpr int MaxBarSearch = 4096;
// Each wheel notch or plus or minus key zooms by this factor; two notches give 1.5625.
constexpr double ZoomStep = 1.25;
// The playhead is read this often while playback runs.
constexpr int PlayheadMs = 33;
// The view follows the playhead unless the user moved it this recently.
constexpr int FollowPauseMs = 3000;

// Takes the colour by value and returns it with the given alpha.
QColor WithAlpha(QColor color, int alpha) {
    color.setAlpha(alpha);
    return color;
}

// How long a cue of length bytes holds the line under the given line settings, in whole
// microseconds.
std::int64_t WireUs(std::uint8_t length, const wiretiming::LineParameters& line) {
    return wiretiming::SendTime(length, line).MicrosecondsCeil();
}

} // namespace

TTimelineStrip::TTimelineStrip(const TCueDocument& document, const wiretiming::CollisionTracker& order,
                               QWidget* parent)
    : QWidget(parent)
    , m_document(document)
    , m_order(order) {
    setObjectName(QStringLiteral("Timeline"));
    setAccessibleName(QStringLiteral("Zeitleiste"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // paintEvent fills the ruler and the bars area, which together cover the widget, so Qt need
    // not erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The height is fixed in whole steps; SetStripHeight and SetHeightStep change it later.
    setFixedHeight(StripHeight());

    // A single line arrives through CueMoved, with its place in sending order; everything else is
    // read again when next needed.
    connect(&document, &TCueDocument::ListChanged, this, &TTimelineStrip::ListChanged);
    // The current line and the selection stay the owner's: a new list keeps the grid's row.
    connect(&document, &TCueDocument::ListReset, this, [this] {
        // The fit waits for the next EnsureColumns, when the summary and the width are current.
        m_fitPending = true;
        Invalidate();
    });
    // Settings change send times, so the bars and the selection span are built again.
    connect(&document, &TCueDocument::SettingsChanged, this, &TTimelineStrip::Invalidate);

    // While playing, the playhead is read at this interval.
    m_playheadTimer.setInterval(PlayheadMs);
    connect(&m_playheadTimer, &QTimer::timeout, this, &TTimelineStrip::PollPlayhead);
}

// ---- following the document ------------------------------------------------------------------

void TTimelineStrip::Invalidate() {
    // Only flags and a repaint here; the work happens in the Ensure calls made from painting or
    // hit tests.
    m_summaryStale = true;
    m_columnsStale = true;
    m_selectionStale = true;
    update();
}

void TTimelineStrip::ListChanged(const TCueChange& change) {
    // A one-for-one edit, or a lone insertion or removal, is left to CueMoved to patch the
    // summary; only the selection span is marked here.
    const bool single =
        (change.removed == 1 && change.inserted == 1) || (change.removed + change.inserted == 1);
    if (!single)
        Invalidate();
    else
        m_selectionStale = true;
}

void TTimelineStrip::CueMoved(const TCueChange& change, wiretiming::CollisionTracker::RankMove move) {
    m_columnsStale = true;
    m_selectionStale = true;
    update();
    // Hidden or already out of date: the list is read as a whole when the strip is next drawn.
    if (m_summaryStale || !isVisible()) {
        // Patching an already stale summary would build on old data, and a hidden strip is
        // invalidated again by showEvent.
        m_summaryStale = true;
        return;
    }
    const bool changed = change.removed == 1 && change.inserted == 1;
    const bool inserted = change.removed == 0 && change.inserted == 1;
    const bool removed = change.removed == 1 && change.inserted == 0;
    // A rank below 0 on a side the change needs falls through to a full reread.
    if ((changed && move.from >= 0 && move.to >= 0) || (inserted && move.to >= 0)) {
        // Read after the change, so the cue has its new time and length.
        const TV24Cue& cue = m_document.Cue(change.first);
        if (changed)
            m_summary.Move(move.from, move.to, cue.Time, cue.Length);
        else
            m_summary.Insert(move.to, cue.Time, cue.Length);
    } else if (removed && move.from >= 0) {
        m_summary.Remove(move.from);
    } else {
        m_summaryStale = true;
    }
    // A summary whose count differs from the document's is read again as a whole.
    if (m_summary.Count() != m_document.Count())
        m_summaryStale = true;
}

// Reading the list as a whole also marks the columns and the selection span, which depend on it.
void TTimelineStrip::EnsureSummary() const {
    if (!m_summaryStale)
        return;
    m_summary.Rebuild(m_document.List());
    m_summaryStale = false;
    m_columnsStale = true;
    m_selectionStale = true;
}

const timeline::Summary& TTimelineStrip::Summary() const {
    EnsureSummary();
    return m_summary;
}

void TTimelineStrip::EnsureColumns() const {
    EnsureSummary();
    // Fitting here uses the summary just rebuilt and the current width.
    if (m_fitPending) {
        auto* self = const_cast<TTimelineStrip*>(this);
        self->m_view = FitView();
        self->m_fitPending = false;
        m_columnsStale = true;
    }
    if (!m_columnsStale)
        return;
    // Fills m_columns indexed by pixel x, as RankAt and PaintBars read them.
    m_summary.Summarize(m_view, m_columns);
    m_columnsStale = false;
}

const std::vector<timeline::Column>& TTimelineStrip::Columns() const {
    EnsureColumns();
    return m_columns;
}

void TTimelineStrip::EnsureSelectionSpan() const {
    if (!m_selectionStale)
        return;
    m_selectionStale = false;
    // Cleared first, so an empty or out-of-range selection leaves no band.
    m_selectionSpan.reset();
    const int count = m_document.Count();
    // Clipped to the list: a selection of -1..3 on a list of 2 lines covers 0..1. first > last, as
    // with no selection or an empty list, leaves none.
    const int first = std::max(0, m_selFirst);
    const int last = std::min(count - 1, m_selLast);
    if (first > last)
        return;
    // Decoded once for the loop; each cue ends at its start plus its send time.
    const wiretiming::LineParameters line = wiretiming::Decode(m_document.Settings());
    std::int64_t from = INT64_MAX;
    std::int64_t to = INT64_MIN;
    const TV24List& list = m_document.List();
    // Lines need not be in time order, so the loop takes the earliest start and the latest end
    // over all of them.
    for (int i = first; i <= last; ++i) {
        const TV24Cue& cue = list.GetCue(i);
        const std::int64_t start = std::int64_t(cue.Time) * UsPerHundredth;
        from = std::min(from, start);
        to = std::max(to, start + WireUs(cue.Length, line));
    }
    m_selectionSpan = std::make_pair(from, to);
}

// ---- view --------------------------------------------------------------------------------------

timelinescale::Limits TTimelineStrip::Limits() const {
    EnsureSummary();
    // The whole list at the current width, at least 1 px, so the scale never divides by zero.
    return timelinescale::LimitsFor(m_summary.Whole(std::max(1, width())));
}

void TTimelineStrip::SetView(const timeline::View& view) {
    // The summary comes first so that Limits reflect the current list. Setting a view by hand
    // cancels a pending fit.
    EnsureSummary();
    m_fitPending = false;
    timeline::View next = view;
    next.width = std::max(1, width());
    next = timelinescale::Clamp(next, Limits());
    // An unchanged view skips the column rebuild and the repaint.
    if (next.startUs == m_view.startUs && next.spanUs == m_view.spanUs && next.width == m_view.width)
        return;
    m_view = next;
    ViewChanged();
}

void TTimelineStrip::ViewChanged() {
    m_columnsStale = true;
    update();
}

timeline::View TTimelineStrip::FitView() const {
    // The whole list with room on either side, so that the first tick and the last bar end do not sit
    // on the edges (nor under the current line's mark): a fiftieth of the span, and at least
    // EdgePixels. When the shortest span the zoom allows is wider still, the list sits in its middle.
    constexpr int EdgePixels = 12;
    // The extent of the whole list at the current width.
    const timeline::View whole = m_summary.Whole(std::max(1, width()));
    const timelinescale::Limits limits = timelinescale::LimitsFor(whole);
    const std::int64_t inner = std::max(1, whole.width - 2 * EdgePixels);
    // The margin is a fiftieth of the span or enough for EdgePixels on each side, whichever is
    // larger; the second term rounds up. Example: span 1,000,000 µs over 1024 px gives inner 1000,
    // 12,000 against 20,000, so margin 20,000 and span 1,040,000.
    const std::int64_t margin = std::max(whole.spanUs / 50, (whole.spanUs * EdgePixels + inner - 1) / inner);
    timeline::View view = whole;
    view.spanUs = std::clamp(whole.spanUs + 2 * margin, limits.minSpanUs, limits.maxSpanUs);
    // Half of the added span goes before the extent, which centres it.
    view.startUs = whole.startUs - (view.spanUs - whole.spanUs) / 2;
    return timelinescale::Clamp(view, limits);
}

void TTimelineStrip::Fit() {
    EnsureSummary();
    m_view = FitView();
    m_fitPending = false;
    ViewChanged();
}

void TTimelineStrip::UserMovedView() {
    // Restarts the pause during which the playhead does not move the view.
    m_userViewed.start();
}

void TTimelineStrip::ZoomBy(double factor, std::optional<double> x) {
    EnsureColumns();
    // Without a pointer position the zoom holds the middle of the strip.
    SetView(timelinescale::ZoomAt(m_view, x.value_or(width() / 2.0), factor, Limits()));
    UserMovedView();
}

void TTimelineStrip::BringIntoView(std::int64_t us, double at) {
    EnsureColumns();
    const std::int64_t end = m_view.startUs + m_view.spanUs;
    // An instant already in [start, start + span) leaves the view alone. Otherwise the view moves
    // so that us lies at fraction at of the width: 0.5 centres it, 0.1 puts it near the left edge.
    if (us >= m_view.startUs && us < end)
        return;
    SetView(timelinescale::StartAt(m_view, us - std::int64_t(at * double(m_view.spanUs)), Limits()));
}

double TTimelineStrip::XOf(std::int64_t us) const {
    // EnsureColumns, not only EnsureSummary, so that a pending fit has set m_view before it is
    // used.
    EnsureColumns();
    return timelinescale::XOf(m_view, us);
}

std::int64_t TTimelineStrip::UsAt(double x) const {
    EnsureColumns();
    return timelinescale::UsAt(m_view, x);
}

QRect TTimelineStrip::RulerArea() const {
    return {0, 0, width(), RulerPixels};
}

QRect TTimelineStrip::BarsArea() const {
    return {0, RulerPixels, width(), std::max(0, height() - RulerPixels)};
}

// ---- state from the window ---------------------------------------------------------------------

void TTimelineStrip::SetCurrentLine(int index) {
    // Out-of-range indices, an empty document included, mean no current line.
    if (index < 0 || index >= m_document.Count())
        index = -1;
    if (index == m_current)
        return;
    m_current = index;
    update();
    // Not while dragging, so the view does not jump under the pointer, and a hidden strip keeps
    // its view.
    if (index >= 0 && isVisible() && m_drag == Drag::None)
        BringIntoView(std::int64_t(m_document.Cue(index).Time) * UsPerHundredth, 0.5);
}

void TTimelineStrip::SetSelectedLines(int first, int last) {
    if (first == m_selFirst && last == m_selLast)
        return;
    m_selFirst = first;
    m_selLast = last;
    // The span is worked out again on the next paint.
    m_selectionStale = true;
    update();
}

void TTimelineStrip::SetPlayheadSource(std::function<std::optional<std::int64_t>()> source) {
    m_playheadSource = std::move(source);
}

void TTimelineStrip::SetPlaying(bool playing) {
    if (playing) {
        m_playheadTimer.start();
        // Read at once, so the playhead shows without waiting one interval.
        PollPlayhead();
        return;
    }
    m_playheadTimer.stop();
    // Stopping removes the playhead from the strip.
    if (m_playheadUs) {
        m_playheadUs.reset();
        update();
    }
}

void TTimelineStrip::PollPlayhead() {
    // No source counts as no playhead.
    const std::optional<std::int64_t> us = m_playheadSource ? m_playheadSource() : std::nullopt;
    // An unchanged value means no repaint and no paging.
    if (us == m_playheadUs)
        return;
    m_playheadUs = us;
    // While hidden the value is kept, but nothing is drawn or moved.
    if (!isVisible())
        return;
    update();
    // Pages along with the playhead while the user leaves the view alone.
    const bool resting = !m_userViewed.isValid() || m_userViewed.elapsed() >= FollowPauseMs;
    // An invalid timer means the user has not moved the view yet. The playhead lands a tenth in
    // from the left, leaving the rest of the width for what follows.
    if (us && resting && m_drag == Drag::None)
        BringIntoView(*us, 0.1);
}

QColor TTimelineStrip::BarColor() {
    return {0x7a, 0x86, 0x99};
}

QColor TTimelineStrip::PlayheadColor() {
    return {0xe0, 0x30, 0x30};
}

void TTimelineStrip::SetCollisionColor(const QColor& color) {
    m_collisionColor = color;
    update();
}

void TTimelineStrip::SetHeightStep(int pixels) {
    // At least 1, since SetStripHeight divides by it.
    m_step = std::max(1, pixels);
    setFixedHeight(StripHeight());
}

int TTimelineStrip::SetStripHeight(int pixels) {
    // The height snaps to whole steps: with step 20, 55 px rounds to 3 steps, which are then held
    // within MinSteps..MaxSteps. The height actually set is returned.
    const int steps = int(std::lround(double(pixels) / m_step));
    m_steps = std::clamp(steps, MinSteps, MaxSteps);
    setFixedHeight(StripHeight());
    return StripHeight();
}

QSize TTimelineStrip::sizeHint() const {
    return {200, StripHeight()};
}

QSize TTimelineStrip::minimumSizeHint() const {
    return {50, StripHeight()};
}

// ---- hit tests ---------------------------------------------------------------------------------

int TTimelineStrip::RankAt(const QPoint& pos) const {
    // Only the bars area can be hit; the ruler answers -1.
    if (!BarsArea().contains(pos))
        return -1;
    EnsureColumns();
    const auto columnCount = int(m_columns.size());
    const int x = pos.x();
    // An x outside the summarised columns hits nothing.
    if (x < 0 || x >= columnCount)
        return -1;
    const timeline::Column& column = m_columns[std::size_t(x)];
    // A column where cues start answers with the first of them in sending order.
    if (column.count > 0)
        return column.first;
    if (column.covered) {
        // The bar that reaches into this column started left of it, within one longest bar.
        const std::int64_t left = timelinescale::UsAt(m_view, x);
        const wiretiming::LineParameters& line = m_summary.Line();
        const std::int64_t longest = WireUs(255, line);
        // Scans back from the rank before the column's first. It stops once a start lies a
        // 255-byte send time or more before the column's left instant, or after MaxBarSearch
        // ranks.
        for (int r = column.first - 1, seen = 0; r >= 0 && seen < MaxBarSearch; --r, ++seen) {
            const std::int64_t start = std::int64_t(m_summary.Time(r)) * UsPerHundredth;
            if (start + longest <= left)
                break;
            if (start + WireUs(m_summary.Length(r), line) > left)
                return r;
        }
    }
    // Otherwise the nearest start within HitSlop pixels, the left side first at each distance: the
    // last rank of a column to the left, or the first of one to the right.
    for (int d = 1; d <= HitSlop; ++d) {
        if (x - d >= 0 && m_columns[std::size_t(x - d)].count > 0)
            return m_columns[std::size_t(x - d)].first + m_columns[std::size_t(x - d)].count - 1;
        if (x + d < columnCount && m_columns[std::size_t(x) + std::size_t(d)].count > 0)
            return m_columns[std::size_t(x) + std::size_t(d)].first;
    }
    return -1;
}

int TTimelineStrip::LineAt(const QPoint& pos) const {
    const int rank = RankAt(pos);
    // A rank is summary order. It becomes a list index only while the tracker and the summary
    // agree in count.
    if (rank < 0 || rank >= m_order.Count() || m_order.Count() != m_summary.Count())
        return -1;
    return m_order.IndexAtRank(rank);
}

QString TTimelineStrip::ToolTipAt(const QPoint& pos) const {
    const int index = LineAt(pos);
    if (index < 0)
        return {};
    const TV24Cue& cue = m_document.Cue(index);
    const wiretiming::LineParameters& line = m_summary.Line();
    // A cue without bytes shows a dash.
    const QString hex = cue.Length > 0 ? QString::fromStdString(cuetext::HexText(cue)) : QStringLiteral("–");
    // Without a baud rate no send time can be given.
    const QString wire = line.HasRate() ? QString::fromStdString(wiretiming::MillisecondsText(
                                              wiretiming::SendTime(cue.Length, line).CentiMilliseconds()))
                                        : QStringLiteral("ohne Baudrate nicht bestimmt");
    // The line number is shown one-based.
    QString text = QStringLiteral("Zeile %1\nZeit: %2\nHEX: %3\nSendedauer: %4")
                       .arg(index + 1)
                       .arg(QString::fromStdString(cuetext::FormatTime(cue.Time)), hex, wire);
    if (const std::optional<wiretiming::Collision> collision = m_order.CollisionAt(m_document.List(), index))
        text += QStringLiteral("\nZu knapp vor Zeile %1: ").arg(collision->nextIndex + 1) +
                QString::fromStdString(wiretiming::CollisionText(*collision));
    const auto x = std::size_t(pos.x());
    // A column holding several starts also says how many.
    if (x < m_columns.size() && m_columns[x].count > 1)
        text += QStringLiteral("\n%1 Cues in dieser Spalte").arg(m_columns[x].count);
    return text;
}

bool TTimelineStrip::LinesIn(std::int64_t fromUs, std::int64_t toUs, int& first, int& last) const {
    EnsureSummary();
    // Ranks mean nothing to the list while the tracker and the summary disagree in count.
    if (m_order.Count() != m_summary.Count())
        return false;
    // The ranks between the two bounds are the cues found in the dragged range; begin >= end means
    // none.
    const int begin = m_summary.LowerBound(fromUs);
    const int end = m_summary.LowerBound(toUs + 1);
    if (begin >= end)
        return false;
    // In a list sorted by time these are the lines begin .. end - 1; otherwise the lines between
    // the first and the last of them (the grid's range is one block of lines).
    first = INT32_MAX;
    last = -1;
    for (int r = begin; r < end; ++r) {
        const int index = m_order.IndexAtRank(r);
        first = std::min(first, index);
        last = std::max(last, index);
    }
    return true;
}

// ---- painting ----------------------------------------------------------------------------------

void TTimelineStrip::paintEvent(QPaintEvent* /*event*/) {
    // Columns, and a pending fit, are made current first; PaintBars and PaintRuler read the caches
    // directly.
    EnsureColumns();
    QPainter painter(this);
    // Bars, then the ruler, then the overlays (ruler drag, playhead, focus frame) over both.
    PaintBars(painter);
    PaintRuler(painter);

    const QRect all = rect();
    // The ruler drag in progress.
    if (m_drag == Drag::Ruler && m_dragMoved) {
        // The drag may run either way, so min and max order its ends; the band is at least 1 px
        // wide.
        const double a = XOf(std::min(m_rulerFromUs, m_rulerToUs));
        const double b = XOf(std::max(m_rulerFromUs, m_rulerToUs));
        painter.fillRect(QRectF(a, 0, std::max(1.0, b - a), all.height()),
                         WithAlpha(palette().color(QPalette::Highlight), 90));
    }
    if (m_playheadUs) {
        // Floored to a whole pixel and drawn up to 2 px beyond either edge, so its head can still
        // show there.
        const double x = std::floor(XOf(*m_playheadUs));
        if (x >= -2 && x <= all.width() + 2) {
            painter.fillRect(QRectF(x - 1, 0, 2, all.height()), PlayheadColor());
            const QPointF head[] = {{x - 5, 0}, {x + 5, 0}, {x, 6}};
            painter.setPen(Qt::NoPen);
            painter.setBrush(PlayheadColor());
            painter.drawPolygon(head, 3);
        }
    }
    // A frame round the whole strip marks the focus.
    if (hasFocus()) {
        painter.setPen(palette().color(QPalette::Highlight));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(all.adjusted(0, 0, -1, -1));
    }
}

void TTimelineStrip::PaintRuler(QPainter& painter) const {
    const QRect ruler = RulerArea();
    const QPalette& pal = palette();
    painter.fillRect(ruler, pal.color(QPalette::Button));
    painter.setPen(pal.color(QPalette::Mid));
    painter.drawLine(ruler.left(), ruler.bottom(), ruler.right(), ruler.bottom());

    const QFontMetrics metrics = fontMetrics();
    // Labelled ticks stay a full-width label plus 12 px apart.
    const int labelWidth = metrics.horizontalAdvance(QStringLiteral("00:00:00.00"));
    const std::int64_t step = timelinescale::MajorStep(m_view, labelWidth + 12);
    painter.setPen(pal.color(QPalette::ButtonText));
    // freeFrom is the first x where a new label may start.
    int freeFrom = INT32_MIN;
    for (const timelinescale::Tick& tick : timelinescale::Ticks(m_view, step)) {
        const int x = int(std::floor(timelinescale::XOf(m_view, tick.us)));
        painter.drawLine(x, ruler.bottom() - (tick.major ? 6 : 3), x, ruler.bottom());
        // A major tick whose label would start before freeFrom keeps its tick but gets no label.
        if (!tick.major || x + 3 < freeFrom)
            continue;
        const QString label = timelinescale::Label(tick.us, step);
        painter.drawText(x + 3, ruler.bottom() - 5, label);
        freeFrom = x + 3 + metrics.horizontalAdvance(label) + 6;
    }
    // The current line's mark on the ruler.
    if (m_current >= 0 && m_current < m_document.Count()) {
        const double x = std::floor(
            timelinescale::XOf(m_view, std::int64_t(m_document.Cue(m_current).Time) * UsPerHundredth));
        const QPointF mark[] = {{x - 4, double(ruler.bottom() - 6)},
                                {x + 5, double(ruler.bottom() - 6)},
                                {x + 0.5, double(ruler.bottom() + 1)}};
        painter.setPen(Qt::NoPen);
        painter.setBrush(pal.color(QPalette::Highlight));
        painter.drawPolygon(mark, 3);
    }
}

void TTimelineStrip::PaintBars(QPainter& painter) const {
    const QRect area = BarsArea();
    const QPalette& pal = palette();
    painter.fillRect(area, pal.color(QPalette::Base));
    // Too short for ticks and bars, so only the background shows.
    if (area.height() < 6)
        return;
    // Ticks above, bars below: a tick marks where cues start (taller for more of them in a column),
    // a bar how long their bytes hold the line.
    const int top = area.top() + 3;
    const int bottom = area.bottom() - 2;
    // Ticks take the upper half of the inner height, and the bars start below it at barTop.
    const int tickZone = (bottom - top) * 5 / 10;
    const int barTop = top + tickZone + 2;

    const bool hasRate = m_summary.Line().HasRate();
    const QColor collisionBack = m_collisionColor;
    std::vector<QLine> ticks;
    ticks.reserve(m_columns.size());
    // Runs of columns in one state are filled as one rectangle.
    enum Bar { None, Plain, Colliding };
    Bar runState = None;
    int runStart = 0;
    // Fills the run from runStart up to, but not including, column end.
    const auto closeRun = [&](int end) {
        if (runState != None)
            painter.fillRect(QRect(runStart, barTop, end - runStart, bottom - barTop + 1),
                             runState == Colliding ? m_collisionColor : BarColor());
    };
    const auto columns = int(m_columns.size());
    for (int x = 0; x < columns; ++x) {
        const timeline::Column& c = m_columns[std::size_t(x)];
        // A start has a bar only if a cue there has bytes and the line has a rate; without them
        // there is no send time.
        const bool starts = c.count > 0 && c.longestBytes > 0 && hasRate;
        // Colliding if a cue starting here collides, or a bar covering the column does.
        const bool colliding = (c.count > 0 && c.colliding) || c.coveredColliding;
        // A column shows a bar where a start's bar or an earlier bar covers it, in the collision
        // colour if either collides.
        const Bar state = colliding && (starts || c.covered) ? Colliding
                          : (starts || c.covered)            ? Plain
                                                             : None;
        // A change of state closes the run so far and opens a new one at x.
        if (state != runState) {
            closeRun(x);
            runState = state;
            runStart = x;
        }
        // A collision is a stripe three pixels wide behind the tick, so that one shows at any zoom.
        if (c.count > 0 && c.colliding)
            painter.fillRect(QRect(x - 1, top, 3, tickZone + 1), collisionBack);
        // The collision stripe is drawn before the tick lines, which all go on top.
        if (c.count > 0) {
            // One cue a third of the zone, a thousand and more the whole of it.
            const double share = 0.35 + 0.65 * std::min(1.0, std::log2(double(c.count)) / 10.0);
            // One cue gives share 0.35, 32 cues 0.675, and 1024 or more the whole zone. At least 2
            // px, so a lone cue shows on a short strip.
            const int height = std::max(2, int(std::lround(share * tickZone)));
            ticks.emplace_back(x, top + tickZone - height, x, top + tickZone);
        }
    }
    // The last run reaches the right edge.
    closeRun(columns);
    painter.setPen(pal.color(QPalette::Text));
    // All ticks are drawn in one call, over the bars and stripes.
    painter.drawLines(ticks.data(), int(ticks.size()));

    // The selected lines' band over the bars and ticks, translucent: beneath them, dense bars (a
    // million cues cover every column) would hide it.
    EnsureSelectionSpan();
    if (m_selectionSpan) {
        const double a = timelinescale::XOf(m_view, m_selectionSpan->first);
        const double b = timelinescale::XOf(m_view, m_selectionSpan->second);
        // Drawn only if the band reaches into the strip. floor and ceil widen it to whole pixels,
        // at least 1 px.
        if (b >= 0 && a <= area.width())
            painter.fillRect(
                QRectF(std::floor(a), area.top(), std::max(1.0, std::ceil(b) - std::floor(a)), area.height()),
                WithAlpha(pal.color(QPalette::Highlight), 90));
    }

    if (m_current >= 0 && m_current < m_document.Count()) {
        const double x = std::floor(
            timelinescale::XOf(m_view, std::int64_t(m_document.Cue(m_current).Time) * UsPerHundredth));
        // A 2 px line where the current line starts, drawn only near the visible width.
        if (x >= -1 && x <= area.width())
            painter.fillRect(QRectF(x, area.top(), 2, area.height()), pal.color(QPalette::Highlight));
    }
}

// ---- events ------------------------------------------------------------------------------------

bool TTimelineStrip::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        // The tip depends on the column under the pointer. Empty text hides any tip already shown.
        const QString text = ToolTipAt(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, this);
        }
        // Handled either way, so the base class adds no tip of its own.
        return true;
    }
    return QWidget::event(event);
}

void TTimelineStrip::resizeEvent(QResizeEvent* event) {
    // The same stretch of time over the new width.
    m_view.width = std::max(1, width());
    // Start and span stay the same and only the scale changes, so the columns are built again.
    m_columnsStale = true;
    QWidget::resizeEvent(event);
}

void TTimelineStrip::showEvent(QShowEvent* event) {
    // Changes while hidden were not followed line by line.
    Invalidate();
    // Ensures the next paint reads everything afresh.
    QWidget::showEvent(event);
}

void TTimelineStrip::hideEvent(QHideEvent* event) {
    // Hiding ends any drag, so none is carried over when the strip shows again.
    m_drag = Drag::None;
    QWidget::hideEvent(event);
}

void TTimelineStrip::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    // One notch is 120 in angleDelta. A wheel with only a horizontal part uses that instead. An
    // unmodified notch pans a tenth of the width.
    const double notches = double(delta.y() != 0 ? delta.y() : delta.x()) / 120.0;
    if (notches == 0) {
        event->ignore();
        return;
    }
    EnsureColumns();
    if (event->modifiers() & Qt::ControlModifier) {
        // Ctrl with the wheel zooms around the pointer.
        ZoomBy(std::pow(ZoomStep, notches), event->position().x());
    } else {
        // A turn towards the user (down) brings later times into view.
        SetView(timelinescale::PanBy(m_view, -notches * width() / 10.0, Limits()));
        // Wheel panning pauses the playhead's paging.
        UserMovedView();
    }
    event->accept();
}

void TTimelineStrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    EnsureColumns();
    m_pressPos = event->position().toPoint();
    m_pressView = m_view;
    m_dragMoved = false;
    // The grip band wins. A height drag measures in global coordinates, which stay put while the
    // widget's height changes.
    if (m_pressPos.y() < GripPixels) {
        m_drag = Drag::Height;
        m_pressPos = event->globalPosition().toPoint();
        m_pressHeight = StripHeight();
    } else if (RulerArea().contains(m_pressPos)) {
        m_drag = Drag::Ruler;
        // A ruler drag starts as an empty range at the press.
        m_rulerFromUs = m_rulerToUs = UsAt(m_pressPos.x());
    } else {
        // Anywhere else a press is a pan, or a click if it barely moves.
        m_drag = Drag::Pan;
    }
    event->accept();
}

void TTimelineStrip::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (m_drag == Drag::None) {
        setCursor(pos.y() < GripPixels ? Qt::SizeVerCursor : Qt::ArrowCursor);
        return;
    }
    if (m_drag == Drag::Height) {
        // Dragging up makes dy positive and the strip taller.
        const int dy = m_pressPos.y() - event->globalPosition().toPoint().y();
        const int before = StripHeight();
        // Sent only when the snapped height actually changes.
        if (SetStripHeight(m_pressHeight + dy) != before)
            Q_EMIT StripHeightChanged(StripHeight());
        return;
    }
    // Once past ClickSlop the press stays a drag, even if the pointer comes back.
    if ((pos - m_pressPos).manhattanLength() >= ClickSlop)
        m_dragMoved = true;
    if (!m_dragMoved)
        return;
    if (m_drag == Drag::Pan) {
        // Panned from the view at the press by the total offset, so rounding does not add up over
        // many moves.
        SetView(timelinescale::PanBy(m_pressView, m_pressPos.x() - pos.x(), Limits()));
        UserMovedView();
    } else {
        // Held within the strip, so the range ends at the edge once the pointer leaves it.
        m_rulerToUs = UsAt(std::clamp(pos.x(), 0, width()));
        update();
    }
}

void TTimelineStrip::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || m_drag == Drag::None) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const Drag drag = m_drag;
    m_drag = Drag::None;
    update();
    // A moved ruler drag chooses the lines in its range; a pan that never moved is a click on one
    // line.
    if (drag == Drag::Ruler && m_dragMoved) {
        int first = 0;
        int last = 0;
        if (LinesIn(std::min(m_rulerFromUs, m_rulerToUs), std::max(m_rulerFromUs, m_rulerToUs), first, last))
            Q_EMIT LinesChosen(first, last);
    } else if (drag == Drag::Pan && !m_dragMoved) {
        const int index = LineAt(event->position().toPoint());
        if (index >= 0)
            Q_EMIT LineChosen(index);
    }
    event->accept();
}

void TTimelineStrip::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click below the grip fits the whole list.
    if (event->button() == Qt::LeftButton && event->position().y() >= GripPixels) {
        Fit();
        UserMovedView();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void TTimelineStrip::keyPressEvent(QKeyEvent* event) {
    // Shift and keypad do not count as modifiers, so a plus typed with Shift and the keypad keys
    // still act.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (mods != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    EnsureColumns();
    // Keys zoom around the pointer while it is over the strip, and around the middle otherwise.
    const QPoint pointer = mapFromGlobal(QCursor::pos());
    const std::optional<double> anchor =
        rect().contains(pointer) ? std::optional<double>(pointer.x()) : std::nullopt;
    // Taken once for all the keys below.
    const timelinescale::Limits limits = Limits();
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        ZoomBy(ZoomStep, anchor);
        break;
    case Qt::Key_Minus:
        ZoomBy(1 / ZoomStep, anchor);
        break;
    case Qt::Key_Left:
        SetView(timelinescale::PanBy(m_view, -width() / 8.0, limits));
        break;
    case Qt::Key_Right:
        SetView(timelinescale::PanBy(m_view, width() / 8.0, limits));
        break;
    case Qt::Key_PageUp:
        SetView(timelinescale::PanBy(m_view, -width() * 0.9, limits));
        break;
    case Qt::Key_PageDown:
        SetView(timelinescale::PanBy(m_view, width() * 0.9, limits));
        break;
    case Qt::Key_Home:
        SetView(timelinescale::StartAt(m_view, limits.firstUs, limits));
        break;
    case Qt::Key_End:
        // End puts the extent's end at the right edge.
        SetView(timelinescale::StartAt(m_view, limits.lastUs - m_view.spanUs, limits));
        break;
    case Qt::Key_0:
        Fit();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Each handled key counts as the user moving the view and pauses the playhead's paging.
    UserMovedView();
    event->accept();
}

void TTimelineStrip::focusInEvent(QFocusEvent* event) {
    // A repaint draws or removes the focus frame.
    update();
    QWidget::focusInEvent(event);
}

void TTimelineStrip::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}
