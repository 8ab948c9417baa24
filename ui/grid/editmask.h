#pragma once

#include <QString>

// Translates an edit mask of the classic notation ('0' a digit position, 'a' a letter-or-digit
// position, anything else a literal) into a QLineEdit input mask. Every position is optional, so an
// incomplete text is still accepted and the editor hands it over with blanks. The blank character is
// a space. An empty mask gives an empty input mask (free text).
[[nodiscard]] QString QtInputMask(const QString& classicMask);
