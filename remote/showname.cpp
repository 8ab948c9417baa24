/*
 * Checks a show name against the show folder. ResolveShow refuses an empty name and any name with
 * a path separator, "..", or a NUL character, then requires a regular file at that place, and
 * finally asks InsideFolder. InsideFolder compares the canonical paths of both sides, so a
 * symbolic link that leads elsewhere is refused.
 */
#include "showname.h"

#include <QDir>
#include <QFileInfo>

namespace remote {

std::optional<QString> ResolveShow(const QString& folder, const QString& name, QString& error) {
    if (name.isEmpty()) {
        error = QStringLiteral("Kein Showname angegeben.");
        return std::nullopt;
    }
    // Any ".." anywhere in the name is refused, so a name like "a..b" fails too, not only a parent
    // step.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QLatin1String("..")) || name.contains(QChar(0))) {
        error = QStringLiteral("Der Showname „%1“ ist kein einfacher Name: Pfadtrenner und „..“ sind nicht "
                               "erlaubt.")
                    .arg(name.left(80));
        return std::nullopt;
    }
    const QString path = QDir(folder).filePath(name);
    const QFileInfo info(path);
    if (!info.isFile()) {
        error = QStringLiteral("Die Show „%1“ liegt nicht im Showordner %2.")
                    .arg(name, QDir::toNativeSeparators(folder));
        return std::nullopt;
    }
    // A symbolic link in the folder must not lead out of it either.
    if (!InsideFolder(folder, path)) {
        error = QStringLiteral("Die Show „%1“ verweist aus dem Showordner %2 hinaus.")
                    .arg(name, QDir::toNativeSeparators(folder));
        return std::nullopt;
    }
    return path;
}

bool InsideFolder(const QString& folder, const QString& path) {
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString target = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty when the file does not exist, so a missing folder or path counts
    // as outside.
    if (root.isEmpty() || target.isEmpty())
        return false;
    // The trailing slash keeps a sibling from matching by prefix: with root "/srv/shows",
    // "/srv/shows2/x" fails and "/srv/shows/x" passes; a root of "/" already ends in one.
    return target.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

} // namespace remote
