// The window's position and size and the widths of the first two grid columns, restored from the INI
// file when the window is created and stored when it is destroyed.
#include "cuegrid.h"
#include "mainform.h"
#include "timelinehost.h"
#include "windowgeometry.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLayout>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <limits>

namespace {

using namespace windowgeometry;

// Height of a window whose INI file holds none: the default depends on the frame, which the window
// manager adds only after the window is shown. An absurd stored height reads the same way.
constexpr int HeightNotStored = std::numeric_limits<int>::min();

// How long a shown window waits for a frame before it takes the bounds it has (no window manager).
constexpr int FrameWaitMs = 3000;

int RowPitch(const TCueGrid& grid) {
    return grid.DefaultRowHeight() + grid.GridLineWidth();
}

int FrameHeight(const QMargins& frame) {
    return frame.top() + frame.bottom();
}

// The stored bounds are outer bounds, frame included; Qt sizes a window without its frame, and the
// frame is known only some time after the window is shown. Puts the bounds on the window again each
// time the frame it knows changes, until they hold; only then hands the size limits and the row snap
// to the window manager, which would otherwise step the start size while it is still being set.
class TStartBounds : public QObject {
public:
    TStartBounds(QWidget* window, const QRect& outer, bool defaultHeight, int clientOverhead, int pitch)
        : QObject(window)
        , m_window(window)
        , m_outer(outer)
        , m_defaultHeight(defaultHeight)
        , m_clientOverhead(clientOverhead)
        , m_pitch(pitch) {
        Apply(QMargins());
        m_settle.setSingleShot(true);
        m_settle.setInterval(SettleMs);
        connect(&m_settle, &QTimer::timeout, this, [this] { Settled(); });
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && !m_done) {
            switch (event->type()) {
            case QEvent::Show:
                if (!m_waiting) {
                    m_waiting = true;
                    QTimer::singleShot(FrameWaitMs, this, [this] { Finish(); });
                }
                Check();
                break;
            case QEvent::Move:
            case QEvent::Resize:
                Check();
                break;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // The outer bounds for the given frame; the default height gives the grid whole rows inside it.
    [[nodiscard]] QRect Target(const QMargins& frame) const {
        QRect outer = m_outer;
        if (m_defaultHeight)
            outer.setHeight(DefaultHeight(m_clientOverhead + FrameHeight(frame), m_pitch));
        return outer;
    }

    [[nodiscard]] QMargins Frame() const {
        QWindow* handle = m_window->windowHandle();
        return handle ? handle->frameMargins() : QMargins();
    }

    void Apply(const QMargins& frame) {
        m_applied = frame;
        const QRect outer = Target(frame);
        // move() places the frame; resize() sizes what lies inside it.
        m_window->move(outer.topLeft());
        m_window->resize(outer.width() - frame.left() - frame.right(), outer.height() - FrameHeight(frame));
    }

    void Check() {
        if (m_done || !m_window->windowHandle())
            return;
        const QMargins frame = Frame();
        if (frame != m_applied)
            Apply(frame);
        // The platform may still move the window once after it is shown; the bounds count once they
        // have stayed for a moment.
        if (!frame.isNull() && m_window->frameGeometry() == Target(frame))
            m_settle.start();
    }

    void Settled() {
        if (m_done)
            return;
        const QMargins frame = Frame();
        if (m_window->frameGeometry() == Target(frame) || ++m_retries > MaxRetries) {
            Finish();
            return;
        }
        Apply(frame);
        m_settle.start();
    }

    void Finish() {
        if (m_done || !m_window)
            return;
        m_done = true;
        m_settle.stop();
        m_window->removeEventFilter(this);
        ApplyWindowSizeHints(m_window, m_clientOverhead + FrameHeight(Frame()), m_pitch);
        deleteLater();
    }

    static constexpr int SettleMs = 100;
    static constexpr int MaxRetries = 5;

    QPointer<QWidget> m_window;
    QRect m_outer;
    bool m_defaultHeight;
    int m_clientOverhead;
    int m_pitch;
    QMargins m_applied;
    QTimer m_settle;
    int m_retries = 0;
    bool m_waiting = false;
    bool m_done = false;
};

} // namespace

QString TMainForm::DefaultIniPath() {
    return ChooseIniPath(QCoreApplication::applicationFilePath(), UserConfigHome());
}

void TMainForm::RestoreGeometry() {
    // The timeline first: shown, it makes the window taller by its height, so that the overhead below
    // holds it and the grid keeps its rows.
    if (m_parts)
        m_parts->timeline->Restore(ReadTimeline(m_iniPath));
    // The overhead is measured on the window as designed, its layout done although it is not shown
    // yet. Before it is shown the window has no frame: this is the overhead inside the frame.
    ensurePolished();
    layout()->activate();
    if (QLayout* client = centralWidget()->layout())
        client->activate();
    const int overhead = frameGeometry().height() - Grid->ClientHeight();
    const int pitch = RowPitch(*Grid);

    const GeometryValues values = ReadGeometry(m_iniPath, HeightNotStored);
    const bool defaultHeight = values.Height == HeightNotStored;
    const QRect outer(values.Left, values.Top, values.Width,
                      defaultHeight ? DefaultHeight(overhead, pitch) : values.Height);
    new TStartBounds(this, outer, defaultHeight, overhead, pitch);
    Grid->SetColWidths(0, values.Col0Width);
    Grid->SetColWidths(1, values.Col1Width);
}

void TMainForm::StoreGeometry() {
    // Whatever state the window is in: a maximised window stores its maximised bounds.
    const QRect outer = frameGeometry();
    GeometryValues values;
    values.Left = outer.left();
    values.Width = outer.width();
    values.Top = outer.top();
    values.Height = outer.height();
    values.Col0Width = Grid->ColWidths(0);
    values.Col1Width = Grid->ColWidths(1);
    // The user's configuration folder may not exist yet; a folder beside the executable is there.
    if (m_iniPath == UserIniPath(UserConfigHome()))
        QDir().mkpath(QFileInfo(m_iniPath).absolutePath());
    if (m_parts)
        WriteGeometry(m_iniPath, values, m_parts->timeline->Values(), m_parts->timeline->Defaults());
    else
        WriteGeometry(m_iniPath, values);
}
