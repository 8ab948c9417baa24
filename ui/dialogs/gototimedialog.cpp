/*
 * Asks for one time. SetTime shows the starting value formatted and selected. ReadFields, run by
 * the base dialog's accept, parses the trimmed text with cuetext::ReadTime and either keeps the
 * result for Time() or hands back the reason and the field.
 */
#include "gototimedialog.h"

#include "cuetext.h"

#include <QLineEdit>

TGoToTimeDialog::TGoToTimeDialog(QWidget* parent)
    : TToolDialog(QStringLiteral("Gehe zu Zeit"), parent)
    , m_edit(AddField(QStringLiteral("&Zeit:"), QStringLiteral("TimeEdit"))) {
    setObjectName(QStringLiteral("GoToTimeDialog"));
    m_edit->setToolTip(QStringLiteral("Eine Zeit wie 00:01:30.50, 1:30,5 oder 90,5"));
}

void TGoToTimeDialog::SetTime(std::int32_t time) {
    m_time = time;
    m_edit->setText(QString::fromStdString(cuetext::FormatTime(time)));
    dialogs::FocusAll(m_edit);
}

bool TGoToTimeDialog::ReadFields(QString& reason, QLineEdit*& field) {
    const QString text = m_edit->text().trimmed();
    const cuetext::TimeRead read = cuetext::ReadTime(text.toStdString());
    if (!read.Ok()) {
        // An empty field gets its own prompt instead of the parser's message.
        reason =
            text.isEmpty() ? QStringLiteral("Bitte eine Zeit eingeben.") : QString::fromStdString(read.error);
        field = m_edit;
        return false;
    }
    m_time = read.time;
    return true;
}
