#pragma once

#include <QFont>

namespace dialogs {

// The dialogs' font: MS Sans Serif at 11 pixels, or on systems without it a sans serif of like width,
// so that the fixed-size labels hold their texts.
[[nodiscard]] QFont DialogFont();

} // namespace dialogs
