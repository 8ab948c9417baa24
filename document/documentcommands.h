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

    // Asks about unsaved changes; false means the caller stops.
    bool QuerySave();
    void New();
    void Open();
    void Save();
    void SaveAs();

    // Reads a file into the document; false (nothing changed) when it is no V24 file.
    bool LoadFromFile(const QString& name);
    // Writes the document; false with the reason when it failed. Reports nothing.
    bool SaveToFile(const QString& name, QString* reason = nullptr);

private:
    // SaveToFile, and an error box naming the file when it fails.
    bool SaveDocument(const QString& name);

    TCueDocument& m_document;
    TDocumentPrompts& m_prompts;
};
