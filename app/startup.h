#pragma once

#include <QString>
#include <QStringList>

class TMainForm;

// What the command line asks of the program, decided before any window or display exists.
struct TStartRequest {
    // Run opens the window; otherwise the program prints Output (stdout) and Error (stderr) and ends
    // with ExitCode.
    bool Run = true;
    int ExitCode = 0;
    QString Output;
    QString Error;
    // The file to open once the window is shown; empty for an empty document.
    QString FileName;
};

inline constexpr int StartExitUsage = 2;

// arguments[0] is the program as it was called. Qt's own options (-platform, -style, …) are let
// through for the application object; --help and --version answer at once; an unknown option or more
// than one file is a usage error (exit 2).
[[nodiscard]] TStartRequest ParseStartArguments(const QStringList& arguments);

// The arguments of main() as Qt sees file names.
[[nodiscard]] QStringList StartArguments(int argc, const char* const* argv);

// Opens fileName in the window as Open does after its dialog: the file is read; on success the window
// takes its full path as the document's name, otherwise the error box "Keine gültige Datei" leaves the
// empty document. A missing file is no valid file either.
void OpenAtStart(TMainForm& form, const QString& fileName);
// Offers what a program that died left in the state folder: the captures of its recordings, each
// as a new document, then the recovery copies of its unsaved documents, each as the modified document
// under its original name.
void OfferRecovery(TMainForm& form);
