/*
 * Keeps the service's last state in a small JSON file. Write stores the show, the state name, the
 * position and the wall time, replacing the file only at commit. Read parses the file back and
 * uses defaults for missing fields. DefaultFolder chooses where the file lives from the
 * environment.
 */
#include "statefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <utility>

namespace remote {

StateFile::StateFile(QString path)
    : m_path(std::move(path)) {}

QString StateFile::DefaultFolder() {
    const QString systemd = qEnvironmentVariable("STATE_DIRECTORY");
    // STATE_DIRECTORY may list several folders separated by colons; only the first is used.
    if (!systemd.isEmpty())
        return systemd.split(QLatin1Char(':')).first();
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/kadenzo");
}

bool StateFile::Write(const SavedState& state, QString& error) {
    // A failure to create the folder is not checked here; it surfaces when the file is opened.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const QJsonObject json{{QStringLiteral("show"), state.show},
                           {QStringLiteral("state"), StateName(state.state)},
                           {QStringLiteral("position_cs"), double(state.positionCs)},
                           {QStringLiteral("wall_ms"), double(state.wallMs)}};
    QSaveFile file(m_path);
    const QByteArray bytes = QJsonDocument(json).toJson(QJsonDocument::Compact) + '\n';
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the previous state intact.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        error = QStringLiteral("Die Zustandsdatei %1 lässt sich nicht schreiben: %2")
                    .arg(QDir::toNativeSeparators(m_path), file.errorString());
        return false;
    }
    return true;
}

std::optional<SavedState> StateFile::Read() const {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // At most 64 KiB is read. Text that does not parse, or that is not an object, gives an empty
    // object and so nothing.
    const QJsonObject json = QJsonDocument::fromJson(file.read(65536)).object();
    if (json.isEmpty())
        return std::nullopt;
    SavedState state;
    state.show = json.value(QStringLiteral("show")).toString();
    const QString name = json.value(QStringLiteral("state")).toString();
    // An unknown or missing state name leaves the default, Stopped.
    for (State s : {State::Stopped, State::Playing, State::Paused, State::Chasing})
        if (StateName(s) == name)
            state.state = s;
    state.positionCs = std::int64_t(json.value(QStringLiteral("position_cs")).toDouble());
    state.wallMs = std::int64_t(json.value(QStringLiteral("wall_ms")).toDouble());
    return state;
}

} // namespace remote
