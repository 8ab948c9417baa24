#pragma once

#include "tooldialog.h"

#include <QString>

#include <cstdint>

class QLineEdit;

// What "Zeiten verschieben" asks: the offset as typed and as read, and the lines it moves.
struct TShiftRequest {
    QString offsetText;
    std::int32_t delta = 0; // hundredths, signed
    TToolScope scope = TToolScope::FromCurrent;
};

// "Zeiten verschieben": the offset first, focused with its text selected: signed seconds with a
// comma or a point (1,5; -0.25; 90) or a signed time (-00:00:01.50; 1:30,5). Below it the scope.
class TShiftDialog : public TToolDialog {
    Q_OBJECT

public:
    explicit TShiftDialog(QWidget* parent = nullptr);

    // Fills the fields from request; a scope without lines (no selected lines, no current line) is
    // greyed out.
    void SetRequest(const TShiftRequest& request, bool hasSelected, bool hasCurrent);
    // The answer, once accepted.
    [[nodiscard]] const TShiftRequest& Request() const { return m_request; }

    [[nodiscard]] QLineEdit* OffsetEdit() const { return m_offset; }
    [[nodiscard]] TScopeChoice* Scope() const { return m_scope; }

protected:
    bool ReadFields(QString& reason, QLineEdit*& field) override;

private:
    QLineEdit* m_offset;
    TScopeChoice* m_scope;
    TShiftRequest m_request;
};
