#pragma once

#include <QString>
#include <QStringList>

// `v24 export … --csv` and `v24 import IN.csv …`: the cue list as CSV through the editor's own cue-line
// codec (cuelines.h), kept apart from the other commands.
namespace csvcommand {

// True when export or import is asked for CSV: --csv or --sep among args, or a file name ending in
// ".csv" (import: the input; export: the -o target). args are the words after the command.
[[nodiscard]] bool Wanted(const QString& command, const QStringList& args);

// Runs export or import as CSV and returns the exit code (0, 1 invalid data or failed write, 2 usage).
int Run(const QString& command, const QStringList& args);

} // namespace csvcommand
