#pragma once

#include "timecode.h"
#include "timecoderun.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QSpinBox;

// "Zeitcode folgen" in the playback and show windows: a check box, off at first, and below it, while
// it is on, the source (LTC, MIDI-Timecode, Art-Net), its device, port or address, the frame rate
// (automatic or set) with the rate in use, the offset, the freewheel frames and the state with the
// incoming timecode, which the window updates while it runs. The window reads the choice at Start
// and locks the inputs while it plays.
class TChaseGroup : public QWidget {
    Q_OBJECT

public:
    enum TSource { Ltc, Mtc, ArtNet };

    explicit TChaseGroup(QWidget* parent);

    QCheckBox* Follow = nullptr;
    QComboBox* Source = nullptr;
    QLabel* DeviceLabel = nullptr;
    QComboBox* Device = nullptr;
    QComboBox* Rate = nullptr;
    QLabel* RateInUse = nullptr;
    QLineEdit* Offset = nullptr;
    QSpinBox* Freewheel = nullptr;
    QLabel* State = nullptr;
    QLabel* Incoming = nullptr;

    [[nodiscard]] bool Following() const;
    // What the fields ask to follow; false, with a German reason naming the field, when it is not
    // usable.
    bool Read(TTimecodeRequest& request, QString& error) const;
    // How a reason names the fields (the tc_start of a show's entries is read at the rate set here).
    [[nodiscard]] static TTimecodeLabels Labels();

    // The inputs locked while the window plays; the state stays readable.
    void SetRunning(bool running);
    // What the chase tells while it runs: its state, the last timecode heard and the rate in use.
    void ShowState(const TTimecodeStatus& status);
    // After a run: no state, the last timecode heard and its rate kept.
    void ShowEnded(const TTimecodeStatus& status);
    // The state before any run, or after one.
    void ClearState();
    // Lists the devices of the chosen source again, keeping the text in the field.
    void RefreshDevices();

    // Links the group's fields into the window's tab chain between before and after.
    void ChainTabOrder(QWidget* before, QWidget* after) const;

    // The ALSA capture devices of /proc/asound/pcm's text as "plughw:CARD,DEVICE" ("default" not
    // included).
    [[nodiscard]] static QStringList CaptureDevices(const QByteArray& procPcm);
    // "29,97 DF": the rate as the window writes it.
    [[nodiscard]] static QString RateText(timecode::FrameRate rate);

Q_SIGNALS:
    // The check box was turned on or off.
    void FollowingChanged(bool following);

private:
    void SourceChanged();

    QFrame* m_details = nullptr;
    // Per source, what was typed into the device field, kept while another source is chosen.
    QString m_typed[3];
    int m_shownSource = Ltc;
    // How much the window grew when the fields were shown.
    QSize m_grown;
};
