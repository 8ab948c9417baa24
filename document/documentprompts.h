#pragma once

#include <QString>

// The questions and messages of the document commands, the command windows, the start and the
// exception box. The window answers them with its message boxes and file dialogs; tests answer them at
// once, without modal widgets.
class TDocumentPrompts {
public:
    enum class TAnswer { Yes, No, Cancel };

    virtual ~TDocumentPrompts() = default;
    // The confirmation box "Bestätigung" with "&Ja", "&Nein" and "Abbrechen".
    virtual TAnswer Confirm(const QString& question) = 0;
    // The error box "Fehler" with "OK".
    virtual void ShowError(const QString& text) = 0;
    // The open or the save dialog; the chosen path, or an empty text when cancelled.
    virtual QString ChooseOpenFile() = 0;
    virtual QString ChooseSaveFile() = 0;
    // The box of an error that ended a command unexpectedly, captioned with the program's title; the
    // error box where nothing else is given.
    virtual void ShowException(const QString& text) { ShowError(text); }
};
