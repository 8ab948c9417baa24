/*
 * Turns a cue list into JSON text and back. ToJson builds the text by hand, settings first and
 * then one cue object per line. FromJson parses with Qt's JSON classes and checks the tree from
 * the top down: FromJson checks the root, ReadCue each cue object, and ReadInteger and ReadData
 * single values, each adding its part to the JSON path that ends up in the error. Reading fills a
 * fresh list and hands it over only after every cue has passed, so a failure leaves the caller's
 * list as it was.
 */
#include "cuejson.h"

#include "cuetext.h"
#include "v24format.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>

namespace cuejson {

QByteArray ToJson(const TV24List& list) {
    QByteArray out;
    // Room for the frame and about 72 characters per cue; a cue with more data only makes the
    // buffer grow.
    out.reserve(64 + static_cast<qsizetype>(list.Count()) * 72);
    out += "{\n  \"settings\": " + QByteArray::number(list.Settings) + ",\n  \"cues\": [";
    for (int n = 0; n < list.Count(); ++n) {
        const TV24Cue& cue = list.GetCue(n);
        // The first cue goes without a comma and each later one with one before it, so the array
        // never ends in a trailing comma.
        out += n == 0 ? "\n    " : ",\n    ";
        out += "{\"time\": " + QByteArray::number(cue.Time) + ", \"flag\": " + (cue.Flag ? "true" : "false") +
               ", \"aux\": " + QByteArray::number(cue.AuxByte) + ", \"data\": \"";
        std::uint8_t bytes[TV24Cue::DataSize];
        cue.GetBytes(bytes, cue.Length);
        out += cuetext::HexPairs(bytes, cue.Length, false, '\0');
        out += "\"}";
    }
    // An empty list closes as "cues": [] on the same line; otherwise the bracket stands on its own
    // line.
    out += list.Count() == 0 ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

namespace {

// A JSON number that is a whole number within [low, high].
bool ReadInteger(const QJsonValue& value, const QString& path, double low, double high, double& result,
                 QString& error) {
    // QJsonValue keeps every JSON number as a double, so an integer arrives here as one; low and
    // high are doubles too, so the range is checked before any caller narrows the value.
    if (!value.isDouble()) {
        error = QStringLiteral("%1: eine ganze Zahl wird erwartet").arg(path);
        return false;
    }
    const double d = value.toDouble();
    // Refuses fractions such as 1.5 and infinities; 9050.0 passes because it equals its floor.
    // Seventeen significant digits show a near-integer like 1.0000000000000002 as it is, rather
    // than rounded to 1.
    if (!std::isfinite(d) || d != std::floor(d)) {
        error = QStringLiteral("%1: %2 ist keine ganze Zahl").arg(path).arg(d, 0, 'g', 17);
        return false;
    }
    // The range check comes before the casts in the callers: an aux of 256 is refused here instead
    // of wrapping to 0 as an 8-bit value.
    if (d < low || d > high) {
        error = QStringLiteral("%1: %2 liegt nicht zwischen %3 und %4")
                    .arg(path)
                    .arg(d, 0, 'f', 0)
                    .arg(low, 0, 'f', 0)
                    .arg(high, 0, 'f', 0);
        return false;
    }
    result = d;
    return true;
}

int HexDigit(QChar c) {
    return cuetext::HexDigitValue(c.unicode());
}

bool ReadData(const QJsonValue& value, const QString& path, TV24Cue& cue, QString& error) {
    if (!value.isString()) {
        error = QStringLiteral("%1: eine Zeichenkette aus Hex-Ziffern wird erwartet").arg(path);
        return false;
    }
    const QString text = value.toString();
    // Two hex digits make one byte, so "414" with three digits is refused.
    if (text.size() % 2 != 0) {
        error = QStringLiteral("%1: ungerade Anzahl von Hex-Ziffern (%2)").arg(path).arg(text.size());
        return false;
    }
    const qsizetype bytes = text.size() / 2;
    // The length is checked before any byte is stored.
    if (bytes > v24limits::MaxCueBytes) {
        error = QStringLiteral("%1: %2 Datenbytes; höchstens %3 sind erlaubt")
                    .arg(path)
                    .arg(bytes)
                    .arg(v24limits::MaxCueBytes);
        return false;
    }
    // Every character is checked before the first byte is written; the position in the message
    // counts from 1, so "41G2" names position 3.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (HexDigit(text[i]) < 0) {
            error =
                QStringLiteral("%1: \"%2\" an Stelle %3 ist keine Hex-Ziffer").arg(path, text[i]).arg(i + 1);
            return false;
        }
    }
    for (qsizetype i = 0; i < bytes; ++i) {
        // High digit times 16 plus low digit: "41" gives 4 * 16 + 1 = 65.
        const int b = HexDigit(text[2 * i]) * 16 + HexDigit(text[2 * i + 1]);
        cue.SetByte(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(b));
    }
    cue.Length = static_cast<std::uint8_t>(bytes);
    return true;
}

bool ReadCue(const QJsonValue& value, const QString& path, TV24Cue& cue, QString& error) {
    if (!value.isObject()) {
        error = QStringLiteral("%1: ein Objekt wird erwartet").arg(path);
        return false;
    }
    const QJsonObject object = value.toObject();
    // Unknown keys are refused first, so a misspelt "flags" is reported rather than leaving the
    // flag at its default.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        if (key != u"time" && key != u"flag" && key != u"aux" && key != u"data") {
            error = QStringLiteral("%1.%2: unbekanntes Feld").arg(path, key);
            return false;
        }
    }
    // Only time and data are required; without flag or aux the cue keeps its own default for them.
    for (const char* required : {"time", "data"}) {
        if (!object.contains(QLatin1String(required))) {
            error = QStringLiteral("%1.%2: das Feld fehlt").arg(path, QLatin1String(required));
            return false;
        }
    }
    double number = 0;
    if (!ReadInteger(object.value(u"time"), path + u".time", 0, v24limits::LastTime, number, error))
        return false;
    cue.Time = static_cast<std::int32_t>(number);
    if (object.contains(u"flag")) {
        const QJsonValue flag = object.value(u"flag");
        if (!flag.isBool()) {
            error = QStringLiteral("%1.flag: true oder false wird erwartet").arg(path);
            return false;
        }
        cue.Flag = flag.toBool();
    }
    if (object.contains(u"aux")) {
        if (!ReadInteger(object.value(u"aux"), path + u".aux", 0, 255, number, error))
            return false;
        cue.AuxByte = static_cast<std::uint8_t>(number);
    }
    return ReadData(object.value(u"data"), path + u".data", cue, error);
}

} // namespace

bool FromJson(const QByteArray& json, TV24List& list, QString& error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = QStringLiteral("kein gültiges JSON (Zeichen %1): %2")
                    .arg(parseError.offset)
                    .arg(parseError.errorString());
        return false;
    }
    if (!document.isObject()) {
        error = QStringLiteral("ein JSON-Objekt mit \"settings\" und \"cues\" wird erwartet");
        return false;
    }
    const QJsonObject root = document.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (it.key() != u"settings" && it.key() != u"cues") {
            error = QStringLiteral("%1: unbekanntes Feld").arg(it.key());
            return false;
        }
    }

    // Without a "settings" key the settings stay as a new TV24List sets them; list itself is only
    // replaced at the end, after every cue has passed.
    TV24List fresh;
    if (root.contains(u"settings")) {
        double settings = 0;
        if (!ReadInteger(root.value(u"settings"), QStringLiteral("settings"), 0, 255, settings, error))
            return false;
        fresh.Settings = static_cast<std::uint8_t>(settings);
    }
    if (!root.contains(u"cues")) {
        error = QStringLiteral("cues: das Feld fehlt");
        return false;
    }
    if (!root.value(u"cues").isArray()) {
        error = QStringLiteral("cues: eine Liste wird erwartet");
        return false;
    }
    const QJsonArray cues = root.value(u"cues").toArray();
    for (qsizetype i = 0; i < cues.size(); ++i) {
        TV24Cue cue;
        // The path grows here to "cues[3]", and ReadCue adds ".time", ".aux" or ".data" for the
        // field.
        if (!ReadCue(cues.at(i), QStringLiteral("cues[%1]").arg(i), cue, error))
            return false;
        fresh.Add(std::move(cue));
    }
    list = std::move(fresh);
    return true;
}

} // namespace cuejson
