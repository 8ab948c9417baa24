/*
 * Reads the command line before any Qt application exists, printing help, version or a usage error
 * and exiting, or else builds the application and main window and runs the loop.
 */
#include "application.h"
#include "mainform.h"
#include "startup.h"

#include <cstdio>

int main(int argc, char** argv) {
    // Before the application object: --help and --version need no display.
    const TStartRequest start = ParseStartArguments(StartArguments(argc, argv));
    if (!start.Run) {
        std::fputs(start.Output.toUtf8().constData(), stdout);
        std::fputs(start.Error.toUtf8().constData(), stderr);
        // A failed flush of stdout turns the exit code into 1.
        return std::fflush(stdout) == 0 ? start.ExitCode : 1;
    }
    TApplication app(argc, argv);
    TMainForm MainForm;
    return TApplication::Run(MainForm, start.FileName);
}
