/*
 * Reads, creates and compares the remote's access token. ReadTokenFile refuses a file that group
 * or others may read or write, then returns its trimmed content. KeptToken reads the token file in
 * a folder, or creates one holding 32 random bytes in URL-safe Base64 when none exists.
 * TokenEquals compares two tokens without stopping at the first difference.
 */
#include "token.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <array>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace remote {

std::optional<QByteArray> ReadTokenFile(const QString& path, QString& error) {
    struct stat info {};
    // stat is called before opening, to check the permission bits of the file itself.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        error = QStringLiteral("Die Tokendatei %1 lässt sich nicht lesen: %2")
                    .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    // Any group or other read or write bit is refused; execute bits are not checked. Mode 644
    // fails and the message shows "644"; mode 600 passes.
    if ((info.st_mode & (S_IRGRP | S_IROTH | S_IWGRP | S_IWOTH)) != 0) {
        error = QStringLiteral("Die Tokendatei %1 ist für andere lesbar oder schreibbar (Modus %2); "
                               "erlaubt ist nur der Besitzer (chmod 600).")
                    .arg(QDir::toNativeSeparators(path))
                    .arg(info.st_mode & 0777, 3, 8, QLatin1Char('0'));
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Die Tokendatei %1 lässt sich nicht lesen: %2")
                    .arg(QDir::toNativeSeparators(path), file.errorString());
        return std::nullopt;
    }
    // At most 4096 bytes are read, and surrounding whitespace, such as the trailing newline, is
    // removed.
    const QByteArray token = file.read(4096).trimmed();
    if (token.isEmpty()) {
        error = QStringLiteral("Die Tokendatei %1 ist leer.").arg(QDir::toNativeSeparators(path));
        return std::nullopt;
    }
    return token;
}

std::optional<QByteArray> KeptToken(const QString& folder, bool& created, QString& error) {
    created = false;
    const QString path = QDir(folder).filePath(QStringLiteral("token"));
    // An existing file is never replaced, even one that fails the checks.
    if (QFileInfo::exists(path))
        return ReadTokenFile(path, error);
    if (!QDir().mkpath(folder)) {
        error =
            QStringLiteral("Der Ordner %1 lässt sich nicht anlegen.").arg(QDir::toNativeSeparators(folder));
        return std::nullopt;
    }
    std::array<quint32, 8> random{};
    // Eight 32-bit words make 32 bytes, which give 43 Base64 characters without padding.
    QRandomGenerator::system()->fillRange(random.data(), random.size());
    const QByteArray token =
        QByteArray(reinterpret_cast<const char*>(random.data()), qsizetype(sizeof random))
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    QSaveFile file(path);
    // Owner only before a byte is written.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(token + '\n') != token.size() + 1 || !file.commit()) {
        error = QStringLiteral("Das Token lässt sich nicht in %1 ablegen: %2")
                    .arg(QDir::toNativeSeparators(path), file.errorString());
        return std::nullopt;
    }
    created = true;
    return token;
}

bool TokenEquals(QByteArrayView given, QByteArrayView expected) {
    // A length mismatch is recorded up front, but the loop still runs over the whole expected
    // token, padding a short given token with zeros. The time taken therefore depends only on the
    // expected length.
    unsigned diff = given.size() == expected.size() ? 0U : 1U;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const auto a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0U;
        diff |= a ^ static_cast<unsigned char>(expected[i]);
    }
    return diff == 0;
}

} // namespace remote
