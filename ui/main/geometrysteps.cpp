// The window's position and size and the widths of the first two grid columns, restored from the INI
// file when the window is created and stored when it is destroyed.
#include "cuegrid.h"
#include "mainform.h"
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
        , FWindow(window)
        , FOuter(outer)
        , FDefaultHeight(defaultHeight)
        , FClientOverhead(clientOverhead)
        , FPitch(pitch) {
        Apply(QMargins());
        FSettle.setSingleShot(true);
        FSettle.setInterval(SettleMs);
        connect(&FSettle, &QTimer::timeout, this, [this] { Settled(); });
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == FWindow && !FDone) {
            switch (event->type()) {
            case QEvent::Show:
                if (!FWaiting) {
                    FWaiting = true;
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
        QRect outer = FOuter;
        if (FDefaultHeight)
            outer.setHeight(DefaultHeight(FClientOverhead + FrameHeight(frame), FPitch));
        return outer;
    }

    [[nodiscard]] QMargins Frame() const {
        QWindow* handle = FWindow->windowHandle();
        return handle ? handle->frameMargins() : QMargins();
    }

    void Apply(const QMargins& frame) {
        FApplied = frame;
        const QRect outer = Target(frame);
        // move() places the frame; resize() sizes what lies inside it.
        FWindow->move(outer.topLeft());
        FWindow->resize(outer.width() - frame.left() - frame.right(), outer.height() - FrameHeight(frame));
    }

    void Check() {
        if (FDone || !FWindow->windowHandle())
            return;
        const QMargins frame = Frame();
        if (frame != FApplied)
            Apply(frame);
        // The platform may still move the window once after it is shown; the bounds count once they
        // have stayed for a moment.
        if (!frame.isNull() && FWindow->frameGeometry() == Target(frame))
            FSettle.start();
    }

    void Settled() {
        if (FDone)
            return;
        const QMargins frame = Frame();
        if (FWindow->frameGeometry() == Target(frame) || ++FRetries > MaxRetries) {
            Finish();
            return;
        }
        Apply(frame);
        FSettle.start();
    }

    void Finish() {
        if (FDone || !FWindow)
            return;
        FDone = true;
        FSettle.stop();
        FWindow->removeEventFilter(this);
        ApplyWindowSizeHints(FWindow, FClientOverhead + FrameHeight(Frame()), FPitch);
        deleteLater();
    }

    static constexpr int SettleMs = 100;
    static constexpr int MaxRetries = 5;

    QPointer<QWidget> FWindow;
    QRect FOuter;
    bool FDefaultHeight;
    int FClientOverhead;
    int FPitch;
    QMargins FApplied;
    QTimer FSettle;
    int FRetries = 0;
    bool FWaiting = false;
    bool FDone = false;
};

} // namespace

QString TMainForm::DefaultIniPath() {
    return ChooseIniPath(QCoreApplication::applicationFilePath(), UserConfigHome());
}

void TMainForm::RestoreGeometry() {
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
    WriteGeometry(m_iniPath, values);
}
