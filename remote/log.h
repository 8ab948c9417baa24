#pragma once

#include <QString>

// The service's log: plain lines on stderr with the time, the level and the text, which journald
// keeps as they are.
namespace remote {

enum class Level { Info, Warning, Error };

void Log(Level level, const QString& text);

} // namespace remote
