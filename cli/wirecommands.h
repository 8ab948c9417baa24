#pragma once

#include <QStringList>

// The v24 commands that concern the serial line: the timing check and playing a file out.
namespace wirecommands {

// v24 check --timing FILE...: one line per collision on stdout. Exit 0 when every file can be sent
// as written, 1 when a file has a collision, defines no baud rate or cannot be read, 2 on wrong
// usage. args are the arguments after "check" without "--timing".
int CheckTiming(const QStringList& args);

// v24 play FILE --port DEV [--from hh:mm:ss.cc]: plays the file out, a progress line and a summary
// on stderr. Exit 0 when every cue was sent, 1 on a file or port error, 2 on wrong usage, 130 or
// 143 (128 + the signal) when SIGINT or SIGTERM stopped it. args are the arguments after "play".
int Play(const QStringList& args);

} // namespace wirecommands
