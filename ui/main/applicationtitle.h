#pragma once

#include <QString>

// The program's title: caption of the main window and of the exception box, and the Info dialog's
// first line. Kept here rather than in QGuiApplication::applicationDisplayName, which Qt would append
// to every window title.
// KADENZO_VERSION comes from the build (the target kadenzo_version).
[[nodiscard]] inline QString ApplicationTitle() {
    return QStringLiteral("ORVANDE Kadenzo  V" KADENZO_VERSION);
}
