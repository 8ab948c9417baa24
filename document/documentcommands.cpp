#include "documentcommands.h"

#include "cuedocument.h"
#include "cuelines.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <string_view>
#include <utility>

TDocumentCommands::TDocumentCommands(TCueDocument& document, TDocumentPrompts& prompts)
    : m_document(document)
    , m_prompts(prompts) {}

std::function<void(const std::function<void()>&)> TDocumentCommands::Runner(const QString& text) const {
    if (!RunLong)
        return {};
    return [this, text](const std::function<void()>& work) { RunLong(text, work); };
}

bool TDocumentCommands::LoadFromFile(const QString& name) {
    return static_cast<bool>(m_document.Load(name, Runner(QStringLiteral("Datei wird geöffnet …"))));
}

bool TDocumentCommands::SaveToFile(const QString& name, QString* reason) {
    if (BeforeWrite)
        BeforeWrite();
    const v24::FileResult written = m_document.Save(name, Runner(QStringLiteral("Datei wird gespeichert …")));
    if (!written && reason != nullptr)
        *reason = written.reason;
    return static_cast<bool>(written);
}

bool TDocumentCommands::SaveDocument(const QString& name) {
    QString reason;
    if (SaveToFile(name, &reason))
        return true;
    m_prompts.ShowError(QStringLiteral("Die Datei %1 wurde nicht gespeichert.\n\n%2")
                            .arg(QDir::toNativeSeparators(name), reason));
    return false;
}

bool TDocumentCommands::QuerySave() {
    if (!m_document.Modified())
        return true;
    const QString& fileName = m_document.FileName();
    const QString question =
        fileName.isEmpty() ? QStringLiteral("Änderungen speichern ?")
                           : QStringLiteral("Änderungen in ") + fileName + QStringLiteral(" speichern ?");
    switch (m_prompts.Confirm(question)) {
    case TDocumentPrompts::TAnswer::No:
        return true;
    case TDocumentPrompts::TAnswer::Cancel:
        return false;
    case TDocumentPrompts::TAnswer::Yes:
        break;
    }
    if (m_document.FileName().isEmpty()) {
        const QString name = m_prompts.ChooseSaveFile();
        if (name.isEmpty())
            return false;
        m_document.SetFileName(name);
    }
    return SaveDocument(m_document.FileName());
}

void TDocumentCommands::New() {
    if (!QuerySave())
        return;
    m_document.New();
}

void TDocumentCommands::Open() {
    if (!QuerySave())
        return;
    const QString name = m_prompts.ChooseOpenFile();
    if (name.isEmpty())
        return;
    OpenChosen(name);
}

void TDocumentCommands::OpenFile(const QString& name) {
    if (!QuerySave())
        return;
    OpenChosen(name);
}

void TDocumentCommands::OpenChosen(const QString& name) {
    if (LoadFromFile(name))
        m_document.SetFileName(name);
    else
        m_prompts.ShowError(QStringLiteral("Keine gültige Datei"));
}

void TDocumentCommands::ImportCsv(const QString& name) {
    const QString shown = QDir::toNativeSeparators(name);
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        m_prompts.ShowError(
            QStringLiteral("Die Datei %1 kann nicht gelesen werden.\n\n%2").arg(shown, file.errorString()));
        return;
    }
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        m_prompts.ShowError(
            QStringLiteral("Die Datei %1 kann nicht gelesen werden.\n\n%2").arg(shown, file.errorString()));
        return;
    }
    cuelines::Decoded lines;
    cuelines::Error error;
    if (!cuelines::Decode(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), lines,
                          error)) {
        m_prompts.ShowError(QStringLiteral("Die Datei %1 enthält keine gültigen Cue-Zeilen.\n\n%2")
                                .arg(shown, QString::fromStdString(error.Message())));
        return;
    }
    if (!QuerySave())
        return;
    TV24List list = cuelines::ToList(std::move(lines));
    // In time order, as a file is read.
    list.Sort();
    m_document.Import(std::move(list));
}

void TDocumentCommands::Save() {
    if (m_document.FileName().isEmpty()) {
        SaveAs();
        return;
    }
    SaveDocument(m_document.FileName());
}

void TDocumentCommands::SaveAs() {
    const QString name = m_prompts.ChooseSaveFile();
    if (name.isEmpty())
        return;
    // The name is taken before the write, so it stays even when the write fails.
    m_document.SetFileName(name);
    SaveDocument(m_document.FileName());
}
