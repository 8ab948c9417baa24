// The tool buttons that open the two dialogs.
#include "about.h"
#include "applicationtitle.h"
#include "mainform.h"
#include "options.h"
#include "toolbar.h"

void TMainForm::BindDialogCommands() {
    connect(BtnOptions, &QToolButton::clicked, this, &TMainForm::BtnOptionsClick);
    connect(BtnInfo, &QToolButton::clicked, this, &TMainForm::BtnInfoClick);
}

void TMainForm::BtnOptionsClick() {
    // New interface parameters do not count as a change of the cues: the modified flag stays, and
    // they reach the file with the next save.
    std::uint8_t settings = m_document->Settings();
    if (RunOptionsDialog(this, settings) && settings != m_document->Settings())
        m_document->SetSettings(settings); // the status bar follows the document's announcement
}

void TMainForm::BtnInfoClick() {
    RunAboutDialog(this, ApplicationTitle());
}
