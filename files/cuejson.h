#pragma once

#include "v24obj.h"

#include <QByteArray>
#include <QString>

// The JSON form of a cue list, for scripts:
//   {"settings": 99, "cues": [{"time": 9050, "flag": false, "aux": 0, "data": "4142"}]}
namespace cuejson {

// One cue per line, in list order; data is the lower-case hex of the Length bytes.
[[nodiscard]] QByteArray ToJson(const TV24List& list);

// Parses and checks json into list. On failure list is untouched and error names the JSON path of
// the offending field (for instance "cues[3].data: …"), in German.
bool FromJson(const QByteArray& json, TV24List& list, QString& error);

} // namespace cuejson
