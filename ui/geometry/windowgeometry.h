#pragma once

#include <QString>

class QWidget;

// The main window's stored geometry, its size limits and the height snap, in pieces that need no window
// manager; ApplyWindowSizeHints hands the limits and the snap to the X11 window manager.
namespace windowgeometry {

inline constexpr int MinOuterWidth = 480;
inline constexpr int MinOuterHeight = 200;
inline constexpr int MaxOuterWidth = 3000;
inline constexpr int MaxOuterHeight = 2000;

// The grid shows this many row pitches (header and ten cue rows) in a window of the default height.
inline constexpr int DefaultGridRows = 11;

inline const QString GeometrySection = QStringLiteral("Geometry");

// Position and outer size of the main window and the widths of grid columns 0 and 1, in the order
// they are read and written.
struct GeometryValues {
    int Left = 200;
    int Width = 500;
    int Top = 150;
    int Height = 0;
    int Col0Width = 110;
    int Col1Width = 150;

    friend bool operator==(const GeometryValues&, const GeometryValues&) = default;
};

// The timeline strip below the grid, kept in a section of its own after the window's six keys:
// whether it is shown and its height in pixels (0: the strip's own default).
inline const QString TimelineSection = QStringLiteral("Timeline");
struct TimelineValues {
    bool Visible = false;
    int Height = 0;

    friend bool operator==(const TimelineValues&, const TimelineValues&) = default;
};

// The executable's path with the extension of its file name replaced by ".ini" (appended when the file
// name has no dot).
[[nodiscard]] QString IniPathFor(const QString& executablePath);

// Where the INI file lives: beside the executable (IniPathFor) when that folder can be written or an
// INI file already lies there (a portable copy); otherwise "kadenzo/kadenzo.ini" in configHome, the
// user's configuration folder. An installed program's folder is not the user's to write: a program in
// a system folder (IsSystemFolder) always keeps its INI file in configHome.
[[nodiscard]] QString ChooseIniPath(const QString& executablePath, const QString& configHome);
// True for /usr, /bin, /sbin and the folders below them.
[[nodiscard]] bool IsSystemFolder(const QString& folder);
// The INI file in the user's configuration folder; its folder is made when it is first written.
[[nodiscard]] QString UserIniPath(const QString& configHome);

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
[[nodiscard]] QString UserConfigHome();

// The outer height whose grid holds exactly DefaultGridRows row pitches.
[[nodiscard]] constexpr int DefaultHeight(int overhead, int pitch) {
    return overhead + DefaultGridRows * pitch;
}

// Reads section "Geometry"; each missing or non-integer key falls back on its own default, Height on
// defaultHeight.
[[nodiscard]] GeometryValues ReadGeometry(const QString& iniPath, int defaultHeight);

// Writes the six keys in order, keeping the rest of the file. Throws TIniWriteError (inifile.h) when the
// file cannot be written.
void WriteGeometry(const QString& iniPath, const GeometryValues& values);
// The same, with section "Timeline" (keys Visible, Height) after them in the same write. The section is
// written only when the values differ from the strip's defaults or the file holds it already: the file
// of someone who never changed the strip keeps the six keys alone.
void WriteGeometry(const QString& iniPath, const GeometryValues& values, const TimelineValues& timeline,
                   const TimelineValues& defaults);

// Reads section "Timeline"; a missing or non-integer key gives its default, a negative height 0.
[[nodiscard]] TimelineValues ReadTimeline(const QString& iniPath);

// Codes of the edge dragged in an interactive resize, as the window system numbers them.
enum SizingEdge : int {
    EdgeLeft = 1,
    EdgeRight = 2,
    EdgeTop = 3,
    EdgeTopLeft = 4,
    EdgeTopRight = 5,
    EdgeBottom = 6,
    EdgeBottomLeft = 7,
    EdgeBottomRight = 8,
};

// An outer window rectangle in screen coordinates; Right and Bottom lie just outside it.
struct SizingRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    friend bool operator==(const SizingRect&, const SizingRect&) = default;
};

// The proposed rectangle of a resize by the given edge, its height snapped so that the grid holds whole
// row pitches: the dragged top or bottom edge moves, the other stays; left and right edges (and any
// unknown code) leave the proposal alone. overhead is the outer height minus the grid's client height.
[[nodiscard]] SizingRect SnapRect(int edge, SizingRect proposed, int overhead, int pitch);

// The outer height limits as whole rows: the smallest height of whole rows not below MinOuterHeight and
// the largest not above MaxOuterHeight. A window manager that steps heights by rows could otherwise
// round a drag to a row below the smallest height.
struct HeightLimits {
    int Min = MinOuterHeight;
    int Max = MaxOuterHeight;

    friend bool operator==(const HeightLimits&, const HeightLimits&) = default;
};
[[nodiscard]] HeightLimits RowHeightLimits(int overhead, int pitch);

// Hands the outer size limits and the height snap to the window manager. Call on the shown top-level
// window, after its bounds are applied (the window manager snaps every later resize, not the current
// size). Does nothing before the window has a native window.
void ApplyWindowSizeHints(QWidget* window, int overhead, int pitch);

} // namespace windowgeometry
