#pragma once

#include <QString>

#include <optional>

// The rules of `load`: a plain show name resolved in the show folder, and nothing a show names
// outside that folder.
namespace remote {

// The path of show `name` in folder; nothing with a German reason when the name has a path
// separator or "..", or the show is not there.
std::optional<QString> ResolveShow(const QString& folder, const QString& name, QString& error);

// Whether path, with its symbolic links followed, lies in folder (itself resolved the same way).
[[nodiscard]] bool InsideFolder(const QString& folder, const QString& path);

} // namespace remote
