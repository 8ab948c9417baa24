/*
 * Stands in for a remote::Target: each command adds a short text line to calls, and Snapshot
 * returns the status that the commands change. Every command goes through Apply, which takes the
 * answer waiting in next and puts Ok back in its place. Only an Ok answer moves status and fires
 * the callback given to SetChanged. A test sets next to make one call fail and leave status as it
 * was, and calls Change to copy the show moving by itself.
 */
#pragma once

#include "target.h"

#include <QStringList>

#include <utility>

// A target that records what the commands asked of it: the protocol layers are tested against it,
// the service against the real playback.
class FakeShow : public remote::Target {
public:
    QStringList calls;
    remote::Status status;
    remote::Result next; // what the next call answers

    remote::Result Start(const remote::StartRange& range) override {
        // An absent bound prints as "-", so from 500 with no end and 2 loops logs "start 500 - 2";
        // play begins at from, or else at the current position.
        calls << QStringLiteral("start %1 %2 %3")
                     .arg(range.from ? QString::number(*range.from) : QStringLiteral("-"),
                          range.to ? QString::number(*range.to) : QStringLiteral("-"))
                     .arg(range.loops);
        return Apply(remote::State::Playing, range.from.value_or(status.positionCs));
    }
    remote::Result Stop() override {
        calls << QStringLiteral("stop");
        // Stopping always puts the position back to 0; pausing and resuming keep it.
        return Apply(remote::State::Stopped, 0);
    }
    remote::Result Pause() override {
        calls << QStringLiteral("pause");
        return Apply(remote::State::Paused, status.positionCs);
    }
    remote::Result Resume() override {
        calls << QStringLiteral("resume");
        return Apply(remote::State::Playing, status.positionCs);
    }
    remote::Result GoTo(std::int32_t time) override {
        calls << QStringLiteral("goto %1").arg(time);
        return Apply(status.state, time);
    }
    remote::Result Load(const QString& path, const QString& folder) override {
        Q_UNUSED(folder);
        // Only the last path part is logged, so "/x/shows/a.v24" gives "load a.v24"; folder never
        // shows in calls.
        calls << QStringLiteral("load %1").arg(path.section(QLatin1Char('/'), -1));
        return Apply(status.state, 0);
    }
    [[nodiscard]] remote::Status Snapshot() const override { return status; }
    void SetChanged(std::function<void()> changed) override { m_changed = std::move(changed); }
    // A change the show makes by itself (a cue, its end).
    void Change(remote::State state, std::int64_t position) {
        status.state = state;
        status.positionCs = position;
        // The callback is optional: before SetChanged, Change only updates status.
        if (m_changed)
            m_changed();
    }

private:
    remote::Result Apply(remote::State state, std::int64_t position) {
        // std::exchange makes a failure set in next hold for one call only; the call after it
        // answers Ok again.
        remote::Result result = std::exchange(next, remote::Result::Ok());
        if (result.outcome == remote::Outcome::Ok)
            Change(state, position);
        return result;
    }
    std::function<void()> m_changed;
};
