#pragma once

class QKeyEvent;
class QWidget;

// The windows that open beside the main window (the timing check, playback): where they appear the
// first time and the key that closes them.
namespace toolwindow {

// Moves window, not yet shown, beside owner's window: to its right, top edges level, or to its left
// when the screen has no room on the right; within the screen when neither side has room.
void PlaceBeside(QWidget* window, const QWidget* owner);

// Closes window on Escape; true when the key was taken.
bool CloseOnEscape(QWidget* window, const QKeyEvent* event);

} // namespace toolwindow
