#include "editmask.h"

#include <QKeyEvent>

#include <utility>

QString QtInputMask(const QString& classicMask) {
    if (classicMask.isEmpty())
        return {};
    // Characters with a meaning in QLineEdit's mask language; as literals they need a backslash.
    static const QString metaCharacters = QStringLiteral("AaNnXx90Dd#HhBb><!{}[]\\;");
    QString mask;
    mask.reserve(classicMask.size() * 2 + 2);
    for (const QChar c : classicMask) {
        if (c == u'0')
            mask += u'0'; // optional digit: an unfilled position stays a blank
        else if (c == u'a')
            mask += u'n'; // optional letter or digit
        else {
            if (metaCharacters.contains(c))
                mask += u'\\';
            mask += c;
        }
    }
    mask += QStringLiteral("; ");
    return mask;
}

bool IsMaskLiteral(const QString& classicMask, qsizetype pos) {
    if (pos < 0 || pos >= classicMask.size())
        return false;
    const QChar c = classicMask.at(pos);
    return c != u'0' && c != u'a';
}

TCellEditor::TCellEditor(QWidget* parent)
    : QLineEdit(parent) {}

void TCellEditor::SetEditMask(const QString& classicMask) {
    m_classicMask = classicMask;
    m_skippedTo = -1;
    setInputMask(QtInputMask(classicMask));
}

void TCellEditor::PlaceCaret(int position) {
    m_skippedTo = -1;
    // A masked caret moving forward snaps to the next input position, over a separator that follows.
    setCursorPosition(0);
    setCursorPosition(position);
    const int snapped = cursorPosition();
    if (!m_classicMask.isEmpty() && snapped > position && IsMaskLiteral(m_classicMask, snapped - 1))
        m_skippedTo = snapped;
}

void TCellEditor::keyPressEvent(QKeyEvent* event) {
    const int skippedTo = std::exchange(m_skippedTo, -1);
    const QString typed = event->text();
    const bool plainCharacter =
        typed.size() == 1 && typed.at(0).isPrint() &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (m_classicMask.isEmpty() || !plainCharacter) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // The separator the caret has just skipped, typed by the user as well: it is already in place.
    if (skippedTo > 0 && skippedTo == cursorPosition() && !hasSelectedText() &&
        typed.at(0) == m_classicMask.at(skippedTo - 1)) {
        event->accept();
        return;
    }
    const int before = cursorPosition();
    QLineEdit::keyPressEvent(event);
    const int after = cursorPosition();
    // Filling one position moves the caret by one; any further step went over separators only.
    if (after > before + 1 && IsMaskLiteral(m_classicMask, after - 1))
        m_skippedTo = after;
}

void TCellEditor::mousePressEvent(QMouseEvent* event) {
    // A caret put somewhere by the mouse has skipped nothing.
    m_skippedTo = -1;
    QLineEdit::mousePressEvent(event);
}
