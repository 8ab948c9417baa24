#include "dialogfont.h"

#include <QStringList>

namespace dialogs {

QFont DialogFont() {
    QFont font;
    // Fontconfig would answer the missing MS Sans Serif with a much wider face; name narrow ones next.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("Arial")});
    font.setPixelSize(11);
    return font;
}

} // namespace dialogs
