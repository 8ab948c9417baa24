/*
 * Asks for a signed offset and the lines it moves. SetRequest fills the field and the scope
 * buttons. ReadFields parses the trimmed text with cuetext::ReadOffset and stores the text, the
 * value and the scope into the request only when the text reads; a refusal leaves the earlier
 * request as it was.
 */
#include "shiftdialog.h"

#include "cuetext.h"

#include <QLineEdit>
#include <QVBoxLayout>

TShiftDialog::TShiftDialog(QWidget* parent)
    : TToolDialog(QStringLiteral("Zeiten verschieben"), parent)
    , m_offset(AddField(QStringLiteral("&Verschieben um:"), QStringLiteral("OffsetEdit")))
    , m_scope(new TScopeChoice(true, this)) {
    setObjectName(QStringLiteral("ShiftDialog"));
    m_offset->setToolTip(QStringLiteral("Sekunden (1,5 oder -0.25) oder eine Zeit (-00:00:01.50, 1:30,5)"));
    Column()->addWidget(m_scope);
}

void TShiftDialog::SetRequest(const TShiftRequest& request, bool hasSelected, bool hasCurrent) {
    m_request = request;
    m_offset->setText(request.offsetText);
    // The scopes are greyed out before SetScope runs, because SetScope ignores a disabled button
    // and SetEnabled moves a checked button it disables to All.
    m_scope->SetEnabled(TToolScope::Selected, hasSelected);
    m_scope->SetEnabled(TToolScope::FromCurrent, hasCurrent);
    m_scope->SetScope(request.scope);
    dialogs::FocusAll(m_offset);
}

bool TShiftDialog::ReadFields(QString& reason, QLineEdit*& field) {
    const QString text = m_offset->text().trimmed();
    const cuetext::TimeRead read = cuetext::ReadOffset(text.toStdString());
    if (!read.Ok()) {
        reason = text.isEmpty() ? QStringLiteral("Bitte eine Verschiebung eingeben.")
                                : QString::fromStdString(read.error);
        field = m_offset;
        return false;
    }
    m_request.offsetText = text;
    m_request.delta = read.time;
    m_request.scope = m_scope->Scope();
    return true;
}
