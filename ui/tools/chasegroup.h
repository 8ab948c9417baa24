#pragma once

#include "timecode.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace playback {
class ExternalClock;
}
namespace timecode {
class ChaseClock;
class TimecodeWorker;
} // namespace timecode

// What the window's "Zeitcode folgen" asks for, checked: the source as v24 writes it after --chase
// (ltc[:DEVICE], mtc:PORT, artnet[:ADDRESS]), the rate set by hand (none: the source tells it), where
// show time 0 lies on the timecode and how many frames a dropout runs on.
struct TChaseChoice {
    QString source;
    std::optional<timecode::FrameRate> fps;
    std::int64_t offsetUs = 0;
    int freewheelFrames = 10;
};

// The source a window's run follows, and the clock it makes of it for the show's engine.
class TChaseSource {
public:
    TChaseSource();
    ~TChaseSource();
    TChaseSource(const TChaseSource&) = delete;
    TChaseSource& operator=(const TChaseSource&) = delete;

    // Opens the source of choice and starts listening; false with a German error naming the device
    // and the reason.
    bool Start(const TChaseChoice& choice, QString& error);
    // Ends listening; after the run that read the clock has stopped.
    void Stop();
    // The clock for playback::TransportOptions; null before Start.
    [[nodiscard]] playback::ExternalClock* Clock() const;
    // The source failed while it ran (a device gone): the German reason; empty otherwise.
    [[nodiscard]] QString Failure() const;

    struct TState {
        QString text; // "Wartet auf Zeitcode", "Synchron", "Freilauf", "Angehalten"
        bool waiting = true;
        std::optional<timecode::Timecode> incoming;
        std::optional<timecode::FrameRate> rate;
    };
    [[nodiscard]] TState State() const;

private:
    std::unique_ptr<timecode::ChaseClock> m_clock;
    std::unique_ptr<timecode::TimecodeWorker> m_source;
};

// "Zeitcode folgen" in the playback and show windows: a check box, off at first, and below it, while
// it is on, the source (LTC, MIDI-Timecode, Art-Net), its device, port or address, the frame rate
// (automatic or set) with the rate in use, the offset, the freewheel frames and the state with the
// incoming timecode, which the window updates while it runs. The window reads the choice at Start
// and locks the inputs while it plays.
class TChaseGroup : public QWidget {
    Q_OBJECT

public:
    enum TSource { Ltc, Mtc, ArtNet };

    // offsetShown: whether the offset is offered (a show maps each entry by its tc_start and may
    // add one offset for all).
    explicit TChaseGroup(QWidget* parent, bool offsetShown = true);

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
    // The choice as typed; nothing, with a German reason naming the field, when it is not usable.
    [[nodiscard]] std::optional<TChaseChoice> Choice(QString& error) const;
    // The frame rate the fields' timecode is read at (a tc_start, the offset): the one set, else 25.
    [[nodiscard]] timecode::FrameRate TextRate() const;

    // The inputs locked while the window plays; the state stays readable.
    void SetRunning(bool running);
    // What the chase tells while it runs: its state text, the last timecode heard and the rate in
    // use (nulls for none yet).
    void ShowState(const QString& state, const std::optional<timecode::Timecode>& incoming,
                   const std::optional<timecode::FrameRate>& rate);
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
};
