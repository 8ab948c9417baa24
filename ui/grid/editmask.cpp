#include "editmask.h"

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
