#include "timelinehost.h"

#include "collisionmarks.h"
#include "cuegrid.h"
#include "playbackform.h"
#include "timelinebinding.h"
#include "timelinestrip.h"

#include <QAction>
#include <QBoxLayout>

TTimelineHost::TTimelineHost(QWidget& window, QBoxLayout& layout, TCueGrid& grid, const TCueDocument& document,
                             const TCollisionMarks& marks)
    : QObject(&window)
    , m_window(window)
    , m_grid(grid) {
    m_strip = new TTimelineStrip(document, marks.Order(), grid.parentWidget());
    m_strip->hide();
    layout.insertWidget(layout.indexOf(&grid) + 1, m_strip);
    BindTimeline(*m_strip, marks, grid);

    m_action = new QAction(QStringLiteral("Zeitleiste"), this);
    m_action->setObjectName(QStringLiteral("TimelineAction"));
    m_action->setShortcut(QKeySequence(Qt::Key_F8));
    m_action->setShortcutVisibleInContextMenu(true);
    m_action->setCheckable(true);
    connect(m_action, &QAction::triggered, this, [this](bool checked) { SetShown(checked); });
}

TTimelineHost::~TTimelineHost() {
    // The strip reads the document and the marks: it goes with this object, before them.
    delete m_strip;
}

bool TTimelineHost::Shown() const {
    return !m_strip->isHidden();
}

void TTimelineHost::SetShown(bool shown) {
    m_action->setChecked(shown);
    if (shown == Shown())
        return;
    // A window that can grow takes the strip on; a maximised one gives it the grid's room.
    const bool resize = !(m_window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    const int height = m_strip->StripHeight();
    if (shown) {
        m_strip->show();
    } else {
        if (m_strip->hasFocus())
            m_grid.setFocus();
        m_strip->hide();
    }
    if (resize)
        m_window.resize(m_window.width(), m_window.height() + (shown ? height : -height));
}

windowgeometry::TimelineValues TTimelineHost::Values() const {
    return {Shown(), m_strip->StripHeight()};
}

windowgeometry::TimelineValues TTimelineHost::Defaults() const {
    return {false, TTimelineStrip::DefaultSteps * m_strip->HeightStep()};
}

void TTimelineHost::Restore(const windowgeometry::TimelineValues& values) {
    if (values.Height > 0)
        m_strip->SetStripHeight(values.Height);
    SetShown(values.Visible);
}

void TTimelineHost::FollowPlayback(const TPlaybackForm& playback) {
    m_strip->SetPlayheadSource([&playback] { return playback.PlayheadUs(); });
    connect(&playback, &TPlaybackForm::PlayingChanged, m_strip, &TTimelineStrip::SetPlaying);
    // A window destroyed while it plays says nothing more; the strip must not ask it then.
    TTimelineStrip* strip = m_strip;
    connect(&playback, &QObject::destroyed, m_strip, [strip] {
        strip->SetPlaying(false);
        strip->SetPlayheadSource({});
    });
    m_strip->SetPlaying(playback.Playing());
}
