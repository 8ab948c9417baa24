#pragma once

#include "bytetools.h"
#include "toolwindow.h"

#include <QWidget>

#include <cstdint>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TScopeChoice;

// "Suchen" and "Ersetzen": a window beside the main window for a byte sequence typed as HEX (1B 41)
// or as text with escapes (\x1B, \r, \n, \t, \\). Enter in the search field, F3 or "Weitersuchen"
// ask for the next cue that holds it, Shift+F3 or "Rückwärts" for the previous one; in replace mode
// Enter in the replacement field or "Ersetzen" asks to replace it in the chosen lines. What came of
// it shows on the window's status line. Escape closes the window.
class TFindForm : public TToolWindow {
    Q_OBJECT

public:
    explicit TFindForm(QWidget* parent);

    // Shows the window for searching or for replacing, the search field focused with its text
    // selected. Replace mode starts on scope.
    void ShowFind();
    void ShowReplace(bool selectedLines);
    [[nodiscard]] bool ReplaceMode() const { return m_replaceMode; }

    // The sequence to look for: false with the reason when it does not read or is empty.
    bool ReadPattern(std::vector<std::uint8_t>& bytes, QString& reason) const;
    // The sequence that replaces it; may be empty.
    bool ReadReplacement(std::vector<std::uint8_t>& bytes, QString& reason) const;
    // The search text quoted, for messages.
    [[nodiscard]] QString PatternText() const;
    // True when the search field holds something.
    [[nodiscard]] bool HasPattern() const;
    // True for the selected lines, false for all.
    [[nodiscard]] bool SelectedLines() const;

    void SetStatus(const QString& text);

    [[nodiscard]] QLineEdit* FindEdit() const { return m_find; }
    [[nodiscard]] QLineEdit* ReplaceEdit() const { return m_replace; }
    [[nodiscard]] QRadioButton* HexButton() const { return m_hex; }
    [[nodiscard]] QRadioButton* TextButton() const { return m_text; }
    [[nodiscard]] TScopeChoice* Scope() const { return m_scope; }
    [[nodiscard]] QPushButton* NextButton() const { return m_next; }
    [[nodiscard]] QPushButton* PreviousButton() const { return m_previous; }
    [[nodiscard]] QPushButton* ReplaceButton() const { return m_replaceButton; }
    [[nodiscard]] QLabel* StatusLabel() const { return m_status; }

Q_SIGNALS:
    void FindRequested(cuetools::Direction direction);
    void ReplaceRequested();

private:
    void SetMode(bool replace);
    bool ReadBytes(const QLineEdit* field, std::vector<std::uint8_t>& bytes, QString& reason) const;

    QLineEdit* m_find;
    QLineEdit* m_replace;
    QLabel* m_replaceLabel;
    QRadioButton* m_hex;
    QRadioButton* m_text;
    TScopeChoice* m_scope;
    QPushButton* m_next;
    QPushButton* m_previous;
    QPushButton* m_replaceButton;
    QPushButton* m_close;
    QLabel* m_status;
    bool m_replaceMode = false;
};
