#include "timelinehost.h"

#include "collisionmarks.h"
#include "cuedocument.h"
#include "cuegrid.h"
#include "maincontroller.h"
#include "playbackform.h"
#include "showform.h"
#include "timelinebinding.h"
#include "timelinestrip.h"

#include <QAction>
#include <QBoxLayout>

TTimelineHost::TTimelineHost(TMainController& registry, QBoxLayout& layout, const TCueDocument& document,
                             const TCollisionMarks& marks)
    : m_document(document)
    , m_window(registry.Window())
    , m_grid(registry.Grid()) {
    m_strip = new TTimelineStrip(document, marks.Order(), m_grid.parentWidget());
    m_strip->hide();
    layout.insertWidget(layout.indexOf(&m_grid) + 1, m_strip);
    BindTimeline(*m_strip, marks, m_grid);
    // Checked while the strip is shown.
    m_action = registry.Declare({.name = QStringLiteral("TimelineAction"),
                                 .text = QStringLiteral("Zeitleiste"),
                                 .keys = {QKeySequence(Qt::Key_F8)},
                                 .group = TMenuGroup::Timeline,
                                 .run = [this] { SetShown(!Shown()); }},
                                *this);
    m_action->setCheckable(true);
    m_action->setChecked(Shown());
}

TTimelineHost::~TTimelineHost() {
    // The strip reads the document and the marks: it goes with this object, before them.
    delete m_strip.data();
}

TTimelineStrip* TTimelineHost::Strip() const {
    return m_strip.data();
}

bool TTimelineHost::Shown() const {
    return m_strip && !m_strip->isHidden();
}

void TTimelineHost::SetShown(bool shown) {
    if (m_action)
        m_action->setChecked(shown);
    if (!m_strip || shown == Shown())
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
    return {Shown(), m_strip ? m_strip->StripHeight() : 0};
}

windowgeometry::TimelineValues TTimelineHost::Defaults() const {
    return {false, m_strip ? TTimelineStrip::DefaultSteps * m_strip->HeightStep() : 0};
}

void TTimelineHost::Restore(const windowgeometry::TimelineValues& values) {
    if (m_strip && values.Height > 0)
        m_strip->SetStripHeight(values.Height);
    SetShown(values.Visible);
}

void TTimelineHost::FollowPlayback(const TPlaybackForm& playback) {
    if (!m_strip)
        return;
    m_playback = &playback;
    m_strip->SetPlayheadSource([this] { return Playhead(); });
    connect(&playback, &TPlaybackForm::PlayingChanged, this, &TTimelineHost::PlayingChanged);
    // A window destroyed while it plays says nothing more; the strip must not ask it then. Its
    // QPointer is cleared only after QWidget's destructor has announced the end, when the object is
    // no playback window any more: let go of it here first.
    const QObject* which = &playback;
    connect(&playback, &QObject::destroyed, this, [this, which] {
        if (m_playbackObject == which) {
            m_playback = nullptr;
            m_playbackObject = nullptr;
        }
        PlayingChanged();
    });
    m_playbackObject = which;
    PlayingChanged();
}

void TTimelineHost::FollowShow(const TShowForm& show) {
    if (!m_strip)
        return;
    m_show = &show;
    m_strip->SetPlayheadSource([this] { return Playhead(); });
    connect(&show, &TShowForm::PlayingChanged, this, &TTimelineHost::PlayingChanged);
    const QObject* which = &show;
    connect(&show, &QObject::destroyed, this, [this, which] {
        if (m_showObject == which) {
            m_show = nullptr;
            m_showObject = nullptr;
        }
        PlayingChanged();
    });
    m_showObject = which;
    PlayingChanged();
}

void TTimelineHost::PlayingChanged() {
    if (!m_strip)
        return;
    // Polled while either plays: the show may begin or end playing the document's file as it goes
    // (the document saved under another name), which the poll finds.
    const bool playing = (m_playback && m_playback->Playing()) || (m_show && m_show->Playing());
    m_strip->SetPlaying(false);
    if (playing)
        m_strip->SetPlaying(true);
}

std::optional<std::int64_t> TTimelineHost::Playhead() const {
    if (m_playback && m_playback->Playing())
        return m_playback->PlayheadUs();
    if (m_show && m_show->Playing() && !m_document.FileName().isEmpty())
        return m_show->PlayheadUs(m_document.FileName());
    return std::nullopt;
}
