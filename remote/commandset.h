#pragma once

#include "statefile.h"
#include "target.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

// The remote's commands, declared once and reached through HTTP, the WebSocket, OSC and the web page
// alike: each takes its arguments as a JSON object, checks them and the state, drives the target and
// answers success or a German error. It keeps the state file that tells an unplanned end from a
// planned one; while playing it writes the position there once a second, so that after a crash the
// place of the interruption is known to a second.
namespace remote {

struct Reply {
    Result result;
    Status status; // after the command
};

class CommandSet : public QObject {
    Q_OBJECT

public:
    // target outlives this object; showFolder: where `load` looks for shows; state: may be null.
    CommandSet(Target& target, QString showFolder, StateFile* state, QObject* parent = nullptr);

    // name: start, stop, pause, resume, goto, load or status.
    Reply Run(const QString& name, const QJsonObject& args);
    [[nodiscard]] Status Snapshot() const;
    [[nodiscard]] const QString& ShowFolder() const { return m_folder; }
    // The show loaded at the start, for the state file.
    void SetShowPath(const QString& path) { m_showPath = path; }

    // Reads the state file of the last run: when it played or paused, the run ended unplanned; the
    // status then tells where, and with resume set playing goes on where the show's clock has come
    // to since (a target that follows timecode is armed again and follows it from where it stands).
    // Call once after the first show is loaded.
    Result Recover(bool resume);

    // Marks a planned end in the state file (stopped).
    void Close();

    // The time forms the commands take, for their error texts.
    static Result ReadTimeArg(const QJsonObject& args, const QString& key, bool required,
                              std::optional<std::int32_t>& time);

Q_SIGNALS:
    // After every change of the status (a command, a cue, an error), and ten times a second while
    // playing.
    void Changed();

private:
    Result Start(const QJsonObject& args);
    Result Load(const QJsonObject& args);
    void Save();
    void TargetChanged();

    Target& m_target;
    QString m_folder;
    QString m_showPath;
    StateFile* m_state;
    State m_savedState = State::Stopped;
    std::optional<std::int64_t> m_interrupted;
    QTimer m_heartbeat;
};

} // namespace remote
