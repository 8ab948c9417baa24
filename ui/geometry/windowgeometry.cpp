#include "windowgeometry.h"

#include "inifile.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace windowgeometry {

namespace {

const QString KeyLeft = QStringLiteral("Left");
const QString KeyWidth = QStringLiteral("Width");
const QString KeyTop = QStringLiteral("Top");
const QString KeyHeight = QStringLiteral("Height");
const QString KeyCol0Width = QStringLiteral("Col0Width");
const QString KeyCol1Width = QStringLiteral("Col1Width");
const QString KeeperName = QStringLiteral("kadenzoSizeHints");
const QString KeyVisible = QStringLiteral("Visible");

QSize FrameSize(const QMargins& frame) {
    return {frame.left() + frame.right(), frame.top() + frame.bottom()};
}

// clientOverhead is the client height that is not grid rows; it does not change with the frame.
void SetHints(QWindow* handle, const QMargins& frame, int clientOverhead, int pitch) {
    const QSize frameSize = FrameSize(frame);
    const HeightLimits heights = RowHeightLimits(clientOverhead + frameSize.height(), pitch);
    // The window manager bounds and steps the client area; our limits are outer sizes.
    handle->setMinimumSize(QSize(MinOuterWidth, heights.Min) - frameSize);
    handle->setMaximumSize(QSize(MaxOuterWidth, heights.Max) - frameSize);
    if (pitch > 0) {
        // A width step of one pixel leaves the width free; base + n x pitch is a whole number of rows.
        handle->setBaseSize(QSize(0, clientOverhead));
        handle->setSizeIncrement(QSize(1, pitch));
    }
}

// The frame is known only some time after the window is shown, and changes when it is maximised;
// keeps the limits in step with it.
class THintKeeper : public QObject {
public:
    explicit THintKeeper(QWidget* window)
        : QObject(window)
        , m_window(window) {
        setObjectName(KeeperName);
        window->installEventFilter(this);
    }

    void Set(int overhead, int pitch) {
        // The caller measured the overhead with the frame the window has now (none, before the window
        // manager has told it).
        m_clientOverhead = overhead - FrameSize(m_window->windowHandle()->frameMargins()).height();
        m_pitch = pitch;
        Apply(true);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window) {
            switch (event->type()) {
            case QEvent::Show:
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::WindowStateChange:
                Apply(false);
                break;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void Apply(bool always) {
        QWindow* handle = m_window ? m_window->windowHandle() : nullptr;
        if (!handle)
            return;
        const QMargins frame = handle->frameMargins();
        if (!always && frame == m_frame)
            return;
        m_frame = frame;
        SetHints(handle, frame, m_clientOverhead, m_pitch);
    }

    QPointer<QWidget> m_window;
    int m_clientOverhead = 0;
    int m_pitch = 0;
    QMargins m_frame;
};

} // namespace

QString IniPathFor(const QString& executablePath) {
    // Only a dot in the file name counts, not one in a folder name.
    const qsizetype nameStart =
        std::max(executablePath.lastIndexOf(u'/'), executablePath.lastIndexOf(u'\\')) + 1;
    const qsizetype dot = executablePath.lastIndexOf(u'.');
    const QString stem = dot >= nameStart ? executablePath.left(dot) : executablePath;
    return stem + QStringLiteral(".ini");
}

bool IsSystemFolder(const QString& folder) {
    // Where packages put programs. Root can write there, and an INI file it left once would be read by
    // every user afterwards and fail each of their writes.
    const QString clean = QDir::cleanPath(folder);
    for (const QString& prefix : {QStringLiteral("/usr"), QStringLiteral("/bin"), QStringLiteral("/sbin")})
        if (clean == prefix || clean.startsWith(prefix + u'/'))
            return true;
    return false;
}

QString ChooseIniPath(const QString& executablePath, const QString& configHome) {
    QString beside = IniPathFor(executablePath);
    const QFileInfo besideInfo(beside);
    if (IsSystemFolder(besideInfo.absolutePath()))
        return UserIniPath(configHome);
    if (besideInfo.exists() || QFileInfo(besideInfo.absolutePath()).isWritable())
        return beside;
    return UserIniPath(configHome);
}

QString UserIniPath(const QString& configHome) {
    return QDir(configHome).filePath(QStringLiteral("kadenzo/kadenzo.ini"));
}

QString UserConfigHome() {
    QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::home().filePath(QStringLiteral(".config"));
}

GeometryValues ReadGeometry(const QString& iniPath, int defaultHeight) {
    const TIniFile ini(iniPath);
    GeometryValues v;
    v.Left = ini.ReadInteger(GeometrySection, KeyLeft, v.Left);
    v.Width = ini.ReadInteger(GeometrySection, KeyWidth, v.Width);
    v.Top = ini.ReadInteger(GeometrySection, KeyTop, v.Top);
    v.Height = ini.ReadInteger(GeometrySection, KeyHeight, defaultHeight);
    v.Col0Width = ini.ReadInteger(GeometrySection, KeyCol0Width, v.Col0Width);
    v.Col1Width = ini.ReadInteger(GeometrySection, KeyCol1Width, v.Col1Width);
    return v;
}

namespace {

void WriteGeometryKeys(TIniFile& ini, const GeometryValues& values) {
    ini.WriteInteger(GeometrySection, KeyLeft, values.Left);
    ini.WriteInteger(GeometrySection, KeyWidth, values.Width);
    ini.WriteInteger(GeometrySection, KeyTop, values.Top);
    ini.WriteInteger(GeometrySection, KeyHeight, values.Height);
    ini.WriteInteger(GeometrySection, KeyCol0Width, values.Col0Width);
    ini.WriteInteger(GeometrySection, KeyCol1Width, values.Col1Width);
}

bool HasTimelineKey(const TIniFile& ini) {
    // A key is there when two different defaults read the same value.
    for (const QString& key : {KeyVisible, KeyHeight}) {
        if (ini.ReadInteger(TimelineSection, key, 0) == ini.ReadInteger(TimelineSection, key, 1))
            return true;
    }
    return false;
}

} // namespace

void WriteGeometry(const QString& iniPath, const GeometryValues& values) {
    TIniFile ini(iniPath);
    WriteGeometryKeys(ini, values);
    ini.UpdateFile();
}

void WriteGeometry(const QString& iniPath, const GeometryValues& values, const TimelineValues& timeline,
                   const TimelineValues& defaults) {
    TIniFile ini(iniPath);
    WriteGeometryKeys(ini, values);
    if (timeline != defaults || HasTimelineKey(ini)) {
        ini.WriteInteger(TimelineSection, KeyVisible, timeline.Visible ? 1 : 0);
        ini.WriteInteger(TimelineSection, KeyHeight, timeline.Height);
    }
    ini.UpdateFile();
}

TimelineValues ReadTimeline(const QString& iniPath) {
    const TIniFile ini(iniPath);
    TimelineValues v;
    v.Visible = ini.ReadInteger(TimelineSection, KeyVisible, 0) != 0;
    v.Height = std::max(0, ini.ReadInteger(TimelineSection, KeyHeight, 0));
    return v;
}

SizingRect SnapRect(int edge, SizingRect proposed, int overhead, int pitch) {
    if (pitch <= 0)
        return proposed;
    // Integer division truncates toward zero, as the rule wants.
    const int rows = (proposed.Bottom - proposed.Top - overhead) / pitch;
    switch (edge) {
    case EdgeTop:
    case EdgeTopLeft:
    case EdgeTopRight:
        proposed.Top = proposed.Bottom - overhead - rows * pitch;
        break;
    case EdgeBottom:
    case EdgeBottomLeft:
    case EdgeBottomRight:
        proposed.Bottom = proposed.Top + overhead + rows * pitch;
        break;
    default:
        break;
    }
    return proposed;
}

HeightLimits RowHeightLimits(int overhead, int pitch) {
    if (pitch <= 0)
        return {};
    HeightLimits limits;
    const int below = MinOuterHeight - overhead;
    limits.Min = below <= 0 ? overhead : overhead + (below + pitch - 1) / pitch * pitch;
    const int above = MaxOuterHeight - overhead;
    limits.Max = above <= 0 ? overhead : overhead + above / pitch * pitch;
    return limits;
}

void ApplyWindowSizeHints(QWidget* window, int overhead, int pitch) {
    if (!window || !window->windowHandle())
        return;
    auto* keeper =
        dynamic_cast<THintKeeper*>(window->findChild<QObject*>(KeeperName, Qt::FindDirectChildrenOnly));
    if (!keeper)
        keeper = new THintKeeper(window);
    keeper->Set(overhead, pitch);
}

} // namespace windowgeometry
