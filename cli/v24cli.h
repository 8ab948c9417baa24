#pragma once

#include "timecoderun.h"

#include <QByteArray>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

// v24, the command-line companion: one table of commands on QCommandLineParser, one place for the
// messages and exit codes. A command is a table entry (commandtable.cpp) plus its handler.
class TShowRun;

namespace v24cli {

// Exit codes of every command.
enum Exit : int {
    ExitOk = 0,     // success
    ExitFailed = 1, // invalid data, a device error or a failed write
    ExitUsage = 2,  // wrong usage
};

// One option of a command. names: short and long names without dashes ("o", "output").
struct OptionSpec {
    QStringList names;
    QString valueName;       // empty: the option takes no value
    QString description;     // German, for the help
    QString missingValue;    // the message when the value is missing; %1 is the option as written
    bool repeatable = false; // may be given more than once (the handler counts the values)
};

// What a handler gets: the parsed command line and the plain arguments (the files).
struct Invocation {
    const QCommandLineParser& parser;
    QString command;
    QStringList files;
    [[nodiscard]] bool IsSet(const QString& name) const { return parser.isSet(name); }
    [[nodiscard]] QString Value(const QString& name) const { return parser.value(name); }
};

using Handler = int (*)(const Invocation& call);

struct Command {
    QString name;
    QStringList usages; // the forms after "v24 ", for the help: "info DATEI"
    QString summary;    // one German sentence for `v24 --help`
    QString details;    // more for `v24 COMMAND --help`; may be empty
    std::vector<OptionSpec> options;
    int minFiles = 1;
    int maxFiles = 1; // -1: any number
    Handler handler = nullptr;
    // A command made of sub-commands ("show play", "show check") has no handler of its own; each
    // sub-command's name is the whole phrase.
    std::vector<Command> subcommands;
};

// Every command, in the order of the help.
[[nodiscard]] const std::vector<Command>& Commands();

// Parses arguments (without the program name) and runs the command; returns the exit code.
int Run(const QStringList& arguments);

// ---- option values ----------------------------------------------------------------------------------

// A whole number written as decimal digits only, within min..max.
[[nodiscard]] bool ReadNumber(const QString& text, std::int64_t min, std::int64_t max, std::int64_t& value);
// A time in any form cuetext::ReadTime takes; false with its German reason in error.
[[nodiscard]] bool ReadTimeValue(const QString& text, std::int32_t& time, QString& error);

// ---- output: the one place for messages and exit codes ---------------------------------------------

// Writes UTF-8 to stdout; false when the write failed.
bool Print(const QByteArray& text);
// Flushes stdout: ExitOk when everything arrived, else a message and ExitFailed.
int FinishOutput();
// "v24: text" on stderr.
void PrintError(const QString& text);
// A message about wrong usage with the way to the help; ExitUsage.
int UsageError(const QString& text, const QString& command = {});
// "v24: path: reason" on stderr; ExitFailed.
int FileError(const QString& path, const QString& reason);

// ---- long-running commands: stop signals and the progress line -------------------------------------

// From now on these signals no longer end the program: StopSignal() tells that one came, and it cuts
// a sleep short, so that a command stops in an orderly way.
void CatchStopSignals(std::initializer_list<int> signals);
// The last of those signals received, 0 while none came.
[[nodiscard]] int StopSignal();
// Writes text to stderr at once.
void Put(const QString& text);

// A progress line on stderr: redrawn in place on a terminal, one line a second into a file or pipe.
class ProgressLine {
public:
    ProgressLine();
    // The line as it stands after elapsedUs of running time.
    void Show(const QString& line, std::int64_t elapsedUs);
    // The last state, as a line of its own.
    void Close(const QString& line);
    // Clears the line on a terminal, so that a message can take its place; the next Show redraws it.
    void Clear();

private:
    bool m_tty;
    std::int64_t m_nextUs = 0;
};

// ---- the handlers ------------------------------------------------------------------------------------

int Info(const Invocation& call);
int Dump(const Invocation& call);
int Export(const Invocation& call);
int Import(const Invocation& call);
int Check(const Invocation& call);
int Play(const Invocation& call);
int Record(const Invocation& call);
int ShowPlay(const Invocation& call);
int ShowCheck(const Invocation& call);
int Shift(const Invocation& call);
int Scale(const Invocation& call);
int Serve(const Invocation& call);

// Reads and checks --chase, --tc-offset, --freewheel, --fps and --send-tc (and that --from, --to
// and --loop are not given with --chase, where the command has them); false with the exit code of
// a usage error.
bool ReadTimecodeRequest(const Invocation& call, TTimecodeRequest& request, int& exit);

// Plays a loaded show to its end or to Ctrl+C/SIGTERM with the progress per output on stderr:
// v24 show play, and v24 play with a network output (a show of one). Returns the exit code. With
// a timecode session, the show follows its clock (when chasing), the progress line shows its state
// and the session runs beside the show.
int RunShow(TShowRun& run, std::optional<std::int32_t> from, std::optional<std::int32_t> to, int loops,
            const QString& opening, TTimecodeRun* timecode = nullptr);

// check --timing, called by Check.
int CheckTiming(const QStringList& paths);

} // namespace v24cli
