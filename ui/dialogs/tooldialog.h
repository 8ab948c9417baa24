#pragma once

#include <QDialog>
#include <QGroupBox>

#include <array>

class QButtonGroup;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QRadioButton;
class QVBoxLayout;

// The lines a tool over many cues acts on.
enum class TToolScope {
    Selected,    // "markierte Zeilen": the range of lines, or the current line without one
    FromCurrent, // "ab der aktuellen Zeile": the current line and every line at or after its time
    All          // "alle Zeilen"
};

// A choice of scopes as radio buttons in a box "Zeilen": arrow keys move between them, each has its
// Alt key. Scopes not offered are not shown.
class TScopeChoice : public QGroupBox {
    Q_OBJECT

public:
    TScopeChoice(bool offerFromCurrent, QWidget* parent = nullptr);

    [[nodiscard]] TToolScope Scope() const;
    void SetScope(TToolScope scope);
    // A scope that cannot act now (no current line) is greyed out; a greyed-out chosen scope gives way
    // to the next one offered.
    void SetEnabled(TToolScope scope, bool enabled);
    [[nodiscard]] QRadioButton* Button(TToolScope scope) const;

Q_SIGNALS:
    void ScopeChanged(TToolScope scope);

private:
    std::array<QRadioButton*, 3> m_buttons{};
};

// A small modal dialog of a tool: fields in a form, a line for what is wrong with them, OK and
// Abbrechen. Enter (in any field) is OK, Escape is Abbrechen. OK first reads the fields (ReadFields);
// a field that does not read keeps the dialog open, shows why and selects the field's text.
class TToolDialog : public QDialog {
    Q_OBJECT

public:
    explicit TToolDialog(const QString& title, QWidget* parent = nullptr);

    [[nodiscard]] QLabel* MessageLabel() const { return m_message; }
    [[nodiscard]] QDialogButtonBox* Buttons() const { return m_buttons; }

    void accept() override;

protected:
    // Reads the fields into the dialog's result; false with the reason and the field to blame when one
    // does not read.
    virtual bool ReadFields(QString& reason, QLineEdit*& field) = 0;
    // The form the fields go into, and the column below it for anything else (scopes).
    [[nodiscard]] QFormLayout* Form() const { return m_form; }
    [[nodiscard]] QVBoxLayout* Column() const { return m_column; }
    // Adds a line edit to the form under a label with an Alt key.
    QLineEdit* AddField(const QString& label, const QString& objectName);
    // Puts the reason on the message line (empty: clears it).
    void ShowMessage(const QString& reason);

private:
    QFormLayout* m_form;
    QVBoxLayout* m_column;
    QLabel* m_message;
    QDialogButtonBox* m_buttons;
};

namespace dialogs {

// Selects the whole text of field and gives it the focus, as a dialog opens or a refusal points at it.
void FocusAll(QLineEdit* field);

// Tab reaches a group of radio buttons at its checked one, and the arrow keys move within it, as in
// the dialogs of other desktop programs (Qt would tab to the first button of the group).
void TabToChecked(QButtonGroup* group);

} // namespace dialogs
