#pragma once

#include "playbackrun.h"
#include "target.h"
#include "v24obj.h"

#include <QString>

#include <memory>
#include <utility>
#include <vector>

// One cue list played into one output, as a show of one: the remote's target over the playback run.
// Pausing ends the run and keeps the position; resuming starts again from there.
namespace remote {

class ListTarget : public Target {
public:
    explicit ListTarget(QString port);

    // Reads the list; false with a German reason, the old list kept.
    bool LoadList(const QString& path, QString& error);

    Result Start(const StartRange& range) override;
    Result Stop() override;
    Result Pause() override;
    Result Resume() override;
    Result GoTo(std::int32_t time) override;
    Result Load(const QString& path, const QString& folder) override;
    [[nodiscard]] Status Snapshot() const override;
    void SetChanged(std::function<void()> changed) override;

private:
    Result Play(std::int32_t from);
    [[nodiscard]] std::int64_t PositionCs() const;
    void Ended();

    QString m_port;
    QString m_name;
    TV24List m_list;
    std::vector<std::pair<std::int32_t, int>> m_order; // (time, index), for the next cue
    TPlaybackRun m_run;
    std::function<void()> m_changed;
    State m_state = State::Stopped;
    std::int64_t m_position = 0; // while not playing
    std::optional<std::int32_t> m_to;
    int m_loops = 1;
    std::int64_t m_sentBefore = 0; // cues of earlier runs of this start (a pause ends a run)
    QString m_error;
    bool m_stopping = false;
};

} // namespace remote
