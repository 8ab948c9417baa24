#pragma once

#include <QLineEdit>
#include <QString>

// Translates an edit mask of the classic notation ('0' a digit position, 'a' a letter-or-digit
// position, anything else a literal) into a QLineEdit input mask. Every position is optional, so an
// incomplete text is still accepted and the editor hands it over with blanks. The blank character is
// a space. An empty mask gives an empty input mask (free text).
[[nodiscard]] QString QtInputMask(const QString& classicMask);

// True when position pos of a classic mask is a literal (a separator), not an input position.
[[nodiscard]] bool IsMaskLiteral(const QString& classicMask, qsizetype pos);

// The grid's in-place editor. Under a mask the caret skips a separator by itself once the position
// before it is filled; typing that separator right afterwards is then taken as the separator (as
// masked fields do) rather than as a blank in the next input position. Without this, typing "41 42"
// under the HEX mask would give "41  4 2".
class TCellEditor : public QLineEdit {
    Q_OBJECT

public:
    explicit TCellEditor(QWidget* parent = nullptr);

    // Sets the input mask for a classic mask (empty: free text) and forgets any skipped separator.
    void SetEditMask(const QString& classicMask);
    [[nodiscard]] const QString& EditMask() const { return m_classicMask; }
    // Puts the caret at position; under a mask it snaps forward to the next input position, and a
    // separator it steps over that way counts as skipped, as if the caret had typed its way there.
    void PlaceCaret(int position);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString m_classicMask;
    int m_skippedTo = -1; // caret position just past a separator the caret skipped on its own
};
