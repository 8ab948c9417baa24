#pragma once

#include <QString>
#include <QTemporaryDir>

// The window keeps its geometry in an INI file; a test process keeps it in a private folder that goes
// with the process, so no run leaves bounds behind for the next one.
inline QString TestIniPath() {
    static QTemporaryDir dir;
    return dir.filePath(QStringLiteral("kadenzo.ini"));
}
