#pragma once

#include "documentprompts.h"

#include <QString>

#include <functional>

class TCueDocument;

// New, Open, Save, Save as and the question about unsaved changes, on one document, asking through
// prompts. Whoever shows the document ends an open cell edit before calling these and in BeforeWrite.
class TDocumentCommands {
public:
    TDocumentCommands(TCueDocument& document, TDocumentPrompts& prompts);

    // Runs before every write, so that an edit still open is saved too.
    std::function<void()> BeforeWrite;
    // Runs the reading or writing of a file, which may take long, with text saying what is done; the
    // work runs on another thread and RunLong returns once it has finished. Empty: run here.
    std::function<void(const QString& text, const std::function<void()>& work)> RunLong;

    // Asks about unsaved changes; false means the caller stops.
    bool QuerySave();
    void New();
    void Open();
    void Save();
    void SaveAs();
    // Open with the file already chosen (a file dropped on the window): asks about unsaved changes,
    // then reads it, or shows "Keine gültige Datei".
    void OpenFile(const QString& name);
    // A CSV file of cue lines as a new, unsaved document. The file is read first: one that cannot be
    // read or holds a bad line shows an error box (naming line and column) and changes nothing; then
    // unsaved changes are asked about as New does.
    void ImportCsv(const QString& name);

    // Reads a file into the document; false (nothing changed) when it is no V24 file.
    bool LoadFromFile(const QString& name);
    // Writes the document; false with the reason when it failed. Reports nothing.
    bool SaveToFile(const QString& name, QString* reason = nullptr);

private:
    // Reads the chosen file, or shows "Keine gültige Datei".
    void OpenChosen(const QString& name);
    [[nodiscard]] std::function<void(const std::function<void()>&)> Runner(const QString& text) const;
    // SaveToFile, and an error box naming the file when it fails.
    bool SaveDocument(const QString& name);

    TCueDocument& m_document;
    TDocumentPrompts& m_prompts;
};
