#pragma once

#include "showrun.h"
#include "target.h"
#include "timecoderun.h"

#include <QString>

#include <memory>

// The remote's target over the show run: a show file (several lists on several outputs), or one list
// into one output as a show of one. What `v24 serve` drives.
//
// Asked to follow timecode, a start arms the chase: the show plays on the timecode's clock (state
// chasing) until stop, with each entry's time 0 at its tc_start; pause and goto do not apply, and
// a start takes no range. Senders of timecode run while the show plays.
namespace remote {

class ShowTarget : public Target {
public:
    ShowTarget();
    ~ShowTarget() override; // ends the show before its timecode
    ShowTarget(const ShowTarget&) = delete;
    ShowTarget& operator=(const ShowTarget&) = delete;

    // The timecode to follow or give from the next load and start on. Before LoadFirst.
    void SetTimecode(const TTimecodeRequest& request) { m_request = request; }

    // The first show: a *.v24show, or a *.v24 list played into output. False with a German reason.
    bool LoadFirst(const QString& path, const QString& output, QString& error);

    Result Start(const StartRange& range) override;
    Result Stop() override;
    Result Pause() override;
    Result Resume() override;
    Result GoTo(std::int32_t time) override;
    Result Load(const QString& path, const QString& folder) override;
    [[nodiscard]] Status Snapshot() const override;
    void SetChanged(std::function<void()> changed) override;

private:
    void Changed() const;
    // Reads a show file, placed at its tc_start when chasing.
    bool ReadShow(const QString& path, showfile::Show& show, QString& error) const;
    // A source or sender that failed ends the show with its error.
    void CheckTimecode();
    [[nodiscard]] QJsonObject ChaseJson() const;

    TTimecodeRequest m_request;
    // The source and senders of the running show; declared before m_run, so that the show (which
    // reads the chase's clock) ends first.
    std::unique_ptr<TTimecodeRun> m_timecode;
    QString m_timecodeError;
    TShowRun m_run;
    QString m_name;
    QStringList m_lists;
    QString m_listOutput;        // the output of a player started with one list
    std::int64_t m_position = 0; // where the next start begins while stopped
    std::function<void()> m_changed;
};

} // namespace remote
