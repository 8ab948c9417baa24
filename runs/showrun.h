#pragma once

#include "showfile.h"
#include "transport.h"
#include "v24obj.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <optional>
#include <vector>

// What a show window, `v24 show` and a remote control show of a running show; a copy.
struct TShowStatus {
    enum class TState { Stopped, Playing, Paused };
    struct TOutput {
        QString output;
        std::int64_t sent = 0;
        std::int64_t lost = 0;
        playback::Lateness lateness;
        QString error; // German; empty while the output had no fault
    };
    TState state = TState::Stopped;
    std::int64_t position = 0; // show time in hundredths (within the pass when it loops)
    int pass = 1;
    int loops = 1;
    std::vector<TOutput> outputs;
    bool hasNext = false;
    std::int32_t nextTime = 0; // the next cue's show time in hundredths
    QByteArray nextBytes;
    QString lastError; // German: why the show was refused, failed, or which output failed last
};

// One show without widgets: a show file and its lists loaded (refused as a whole when an entry's
// file is missing, unreadable or not a V24 file, or an output is malformed), played out through
// the transport with the poll of its progress, its end however it comes, and the figures per output.
// The show window, `v24 show play` and the service use it; the tests drive it under a plain
// QCoreApplication.
class TShowRun : public QObject {
    Q_OBJECT

public:
    static constexpr int PollMs = 100;

    explicit TShowRun(QObject* parent = nullptr);
    ~TShowRun() override; // stops and joins

    // Reads the show file and every enabled entry's list; false with a German reason naming the
    // entry, and the former show kept, when anything is wrong. Not while playing.
    bool Load(const QString& path, QString& error);
    // The same for a show in memory (its folder set for relative file names).
    bool LoadShow(const showfile::Show& show, QString& error);
    // A show of one: this list to this output, as the single-list playback with a network output.
    bool LoadList(const TV24List& list, const QString& output, QString& error);
    [[nodiscard]] const showfile::Show& Show() const { return m_show; }

    // Opens every output (a TCP device that cannot be reached refuses the show, naming it) and
    // starts. from and to in show time; loops 0: until stopped. False with a German error.
    bool Start(std::optional<std::int32_t> from, std::optional<std::int32_t> to, int loops, QString& error,
               const playback::TransportOptions& options = {});
    // Ends the show and waits for it; emits Ended when one ran.
    void Stop();
    void Pause();
    void Resume();
    // Goes to show time (hundredths).
    void GoTo(std::int32_t time);
    // Playing or paused.
    [[nodiscard]] bool Active() const { return m_active; }
    [[nodiscard]] TShowStatus Status() const;
    // Everything the engine tells, for the command line's summary.
    [[nodiscard]] playback::TransportStatus Detail() const { return m_transport.Snapshot(); }
    // The position alone, cheap enough for a playhead on every frame.
    [[nodiscard]] std::optional<std::int64_t> PositionUs() const { return m_transport.PositionUs(); }

    // The findings of `v24 show check`: every entry readable, every output well-formed, the timing
    // of each list at its line's parameters. Empty when the show is fine; German lines.
    static QStringList Check(const showfile::Show& show);

Q_SIGNALS:
    // Every poll while it plays, and once more at the end (direct connections).
    void Progressed(const TShowStatus& status);
    // The show ended (finished, stopped, or every output failed); Active() is false from here.
    void Ended();

private:
    struct TLoaded {
        std::size_t entry = 0; // index in the show
        TV24List list;
        playback::OutputAddress address;
    };
    bool Prepare(const showfile::Show& show, std::vector<TLoaded>& loaded, QString& error) const;
    void Poll();
    void Finish(int run);

    showfile::Show m_show;
    std::vector<TLoaded> m_loaded;
    playback::Transport m_transport;
    QTimer m_poll;
    QString m_lastError;
    int m_run = 0;
    bool m_active = false;
};
