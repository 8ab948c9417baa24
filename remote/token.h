#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The token that HTTP and the WebSocket need, on loopback too: read from a file that only its owner
// may read, or made once and kept at mode 0600 in the state folder, so that a restart keeps it and
// the web remote reconnects.
namespace remote {

// The token in path; nothing with a German reason when the file is missing, empty, or group or
// others may read it.
std::optional<QByteArray> ReadTokenFile(const QString& path, QString& error);

// The token kept in folder/token, made (32 random bytes, base64url) when there is none; created tells
// that it is new, so that it is printed this once.
std::optional<QByteArray> KeptToken(const QString& folder, bool& created, QString& error);

// Compares in a time that depends on the length of `expected` only.
[[nodiscard]] bool TokenEquals(QByteArrayView given, QByteArrayView expected);

} // namespace remote
