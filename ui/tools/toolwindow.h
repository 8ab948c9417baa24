#pragma once

class QComboBox;
class QKeyEvent;
class QWidget;

// The windows that open beside the main window (the timing check, playback, recording): where they
// appear the first time, the key that closes them, and their serial port field.
namespace toolwindow {

// Moves window, not yet shown, beside owner's window: to its right, top edges level, or to its left
// when the screen has no room on the right; within the screen when neither side has room.
void PlaceBeside(QWidget* window, const QWidget* owner);

// Closes window on Escape; true when the key was taken.
bool CloseOnEscape(QWidget* window, const QKeyEvent* event);

// The port field: the system's serial ports to choose from, or a typed path (a pseudo-terminal).
QComboBox* MakePortField(QWidget* parent);
// Lists the system's serial ports again, keeping the text in the field (the first port when empty).
void RefillPorts(QComboBox* field);

} // namespace toolwindow
