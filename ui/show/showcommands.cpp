/*
 * Registers the F9 Show command with the controller and owns the lazily made show window through a
 * guarded pointer, which turns null once that window is destroyed.
 */
#include "showcommands.h"

#include "maincontroller.h"
#include "showform.h"

TShowCommands::TShowCommands(TMainController& registry)
    : QObject(&registry)
    , m_registry(registry) {
    setObjectName(QStringLiteral("ShowCommands"));
    registry.Declare({.name = QStringLiteral("ShowAction"),
                      .text = QStringLiteral("Show"),
                      .keys = {QKeySequence(Qt::Key_F9)},
                      .group = TMenuGroup::Windows,
                      .order = 4,
                      .run = [this] { ShowWindow(); }},
                     *this);
}

TShowCommands::~TShowCommands() {
    // The form is a child of the main window, not of this object, so it is deleted here; a
    // QPointer already cleared makes this a delete of null.
    delete m_form.data();
}

void TShowCommands::ShowWindow() {
    // Only the first call makes the window and announces it; later calls just bring it forward.
    if (m_form == nullptr) {
        m_form = new TShowForm(m_registry, &m_registry.Window());
        Q_EMIT ShowWindowMade(*m_form);
    }
    m_form->show();
    m_form->raise();
    m_form->activateWindow();
}

bool TShowCommands::QueryClose() {
    if (m_form == nullptr)
        return true;
    if (!m_form->QuerySave())
        return false;
    m_form->Stop();
    m_form->close();
    return true;
}
