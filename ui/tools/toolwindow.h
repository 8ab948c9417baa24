#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QKeyEvent;
class QShowEvent;

// The windows that open beside the main window (the timing check, find, playback, recording): where
// they appear the first time, the key that closes them, and their serial port field.
namespace toolwindow {

// Moves window, not yet shown, beside owner's window: to its right, top edges level, or to its left
// when the screen has no room on the right; within the screen when neither side has room.
void PlaceBeside(QWidget* window, const QWidget* owner);

// Closes window on Escape; true when the key was taken.
bool CloseOnEscape(QWidget* window, const QKeyEvent* event);

// The port field: the system's serial ports to choose from, or a typed path (a pseudo-terminal).
QComboBox* MakePortField(QWidget* parent);
// Lists the system's serial ports again, keeping the text in the field (the first port when empty).
// With network, the outputs over the network follow them: the ones used before in this session and
// the beginnings "tcp:" and "udp:" to type the rest of an address to.
void RefillPorts(QComboBox* field, bool network = false);

// The ports to offer, in order: first the stable names in byIdFolder (links such as
// /dev/serial/by-id/usb-FTDI_…-if00-port0, which keep naming the same adapter after a reboot while
// ttyUSB numbers swap), then every port of system that none of them names.
[[nodiscard]] QStringList OfferedPorts(const QStringList& system,
                                       const QString& byIdFolder = QStringLiteral("/dev/serial/by-id"));
// Remembers a network output that was played to, for the port fields of this session (the newest
// first); anything else is ignored.
void RememberNetworkOutput(const QString& output);

} // namespace toolwindow

// A window that opens beside the main window (the timing check, find, playback, recording): a
// window of its own owned by parent, placed beside it the first time it is shown, closed by Escape.
// What it shows and when it may close is the derived window's.
class TToolWindow : public QWidget {
public:
    explicit TToolWindow(QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_placed = false;
};
