#pragma once

#include "target.h"

#include <QString>

#include <cstdint>
#include <optional>

// The small file that tells a planned end of the service from an unplanned one (a crash, the
// watchdog, a power cut): written at every change of the state, "stopped" at a clean end. While
// playing it holds the position at a wall-clock instant, so that after a restart the position the
// show's clock has come to since can be worked out without writing every second.
namespace remote {

struct SavedState {
    QString show; // the show's path
    State state = State::Stopped;
    std::int64_t positionCs = 0;
    std::int64_t wallMs = 0; // milliseconds since the epoch at which positionCs held
};

class StateFile {
public:
    explicit StateFile(QString path);
    // $STATE_DIRECTORY (systemd's StateDirectory=) or $XDG_STATE_HOME/kadenzo (~/.local/state).
    static QString DefaultFolder();

    bool Write(const SavedState& state, QString& error);
    // Nothing when there is no file or it cannot be read.
    [[nodiscard]] std::optional<SavedState> Read() const;
    [[nodiscard]] const QString& Path() const { return m_path; }

private:
    QString m_path;
};

} // namespace remote
