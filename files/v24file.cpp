#include "v24file.h"

#include "v24format.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <new>
#include <span>

#include <fcntl.h>
#include <unistd.h>

namespace v24 {

FileResult OutOfMemory() {
    return {false, QStringLiteral("Nicht genügend Arbeitsspeicher frei."), true};
}

namespace {

// The rest of an open file in one go; bytes is untouched on failure.
FileResult ReadAll(QFile& file, QByteArray& bytes) {
    QByteArray content;
    try {
        content = file.readAll();
    } catch (const std::bad_alloc&) {
        return {false,
                QStringLiteral("Für die Datei (%1 Bytes) ist nicht genügend Arbeitsspeicher frei.")
                    .arg(file.size()),
                true};
    }
    if (file.error() != QFileDevice::NoError)
        return {false, QStringLiteral("Die Datei kann nicht gelesen werden: %1").arg(file.errorString())};
    bytes = std::move(content);
    return {true, {}};
}

} // namespace

FileResult ReadBytes(const QString& path, QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {false, QStringLiteral("Die Datei kann nicht geöffnet werden: %1").arg(file.errorString())};
    return ReadAll(file, bytes);
}

namespace {

// An open file read with pread, which several threads may call at once on one descriptor.
class FileSource final : public ByteSource {
public:
    FileSource(int descriptor, std::uint64_t size)
        : m_descriptor(descriptor)
        , m_size(size) {}
    [[nodiscard]] std::uint64_t Size() const override { return m_size; }
    const std::uint8_t* Read(std::uint64_t offset, std::size_t count, std::uint8_t* buffer,
                             std::string& reason) const override {
        for (std::size_t done = 0; done < count;) {
            const ssize_t n =
                ::pread(m_descriptor, buffer + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const QString why =
                    n < 0 ? qt_error_string(errno) : QStringLiteral("Sie ist beim Lesen kürzer geworden.");
                reason = QStringLiteral("Die Datei kann nicht gelesen werden: %1").arg(why).toStdString();
                return nullptr;
            }
            done += static_cast<std::size_t>(n);
        }
        return buffer;
    }

private:
    int m_descriptor;
    std::uint64_t m_size;
};

FileResult FromStatus(const Status& status, qint64 fileSize) {
    if (status.cancelled)
        return {false, {}, false, true};
    if (status.noMemory)
        return {
            false,
            QStringLiteral("Für die Datei (%1 Bytes) ist nicht genügend Arbeitsspeicher frei.").arg(fileSize),
            true};
    return {status.ok, QString::fromStdString(status.reason)};
}

} // namespace

FileResult ReadFile(const QString& path, TV24List& list, const std::atomic<bool>* cancel) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {false, QStringLiteral("Die Datei kann nicht geöffnet werden: %1").arg(file.errorString())};
    if (file.isSequential() || file.handle() < 0) {
        // A pipe or a file only Qt can reach: read as a whole.
        QByteArray bytes;
        if (FileResult read = ReadAll(file, bytes); !read)
            return read;
        return FromStatus(Decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                           static_cast<std::size_t>(bytes.size())),
                                 list),
                          bytes.size());
    }
    const qint64 size = file.size();
    return FromStatus(Decode(FileSource(file.handle(), static_cast<std::uint64_t>(size)), list, cancel),
                      size);
}

FileResult CheckFile(const QString& path, FileOutline* outline) {
    FileOutline found;
    const bool withTimes = outline != nullptr;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {false, QStringLiteral("Die Datei kann nicht geöffnet werden: %1").arg(file.errorString())};
    FileResult result;
    if (file.isSequential() || file.handle() < 0) {
        QByteArray bytes;
        if (FileResult read = ReadAll(file, bytes); !read)
            return read;
        result = FromStatus(Scan(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                           static_cast<std::size_t>(bytes.size())),
                                 found, withTimes),
                            bytes.size());
    } else {
        const qint64 size = file.size();
        result = FromStatus(
            Scan(FileSource(file.handle(), static_cast<std::uint64_t>(size)), found, withTimes), size);
    }
    if (result && outline != nullptr)
        *outline = std::move(found);
    return result;
}

namespace {

// Opens, writes and commits; what is written comes from produce, called once the target is open.
template <typename Produce> FileResult Save(const QString& path, Produce produce) {
    QSaveFile file(path);
    // Unbuffered: with Qt's write buffer a failed final flush goes unnoticed and commit() would
    // replace the target with a truncated file. Every byte is handed to the system in write().
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return {false, QStringLiteral("Die Datei kann nicht angelegt werden: %1").arg(file.errorString())};
    const char* data = nullptr;
    qint64 size = 0;
    if (QString reason = produce(data, size); !reason.isEmpty()) {
        file.cancelWriting();
        return {false, reason};
    }
    // The system may take fewer bytes than offered; asking again for the rest brings out its reason
    // (a full disk, a file size limit). A short count must never reach commit().
    // Written in steps, each handed on to the disk at once: the disk writes the first while the rest
    // is still being copied, so that commit() waits less for it to finish.
    constexpr qint64 Step = qint64{4} << 20;
    for (qint64 done = 0; done < size;) {
        const qint64 n = file.write(data + done, std::min(Step, size - done));
        if (n <= 0) {
            const QString reason =
                QStringLiteral("Die Datei kann nicht geschrieben werden: %1").arg(file.errorString());
            file.cancelWriting();
            return {false, reason};
        }
#ifdef __linux__
        // Only a start: a failure shows in commit(), which waits for every byte.
        (void)::sync_file_range(file.handle(), done, n, SYNC_FILE_RANGE_WRITE);
#endif
        done += n;
    }
    if (!file.commit())
        return {false, QStringLiteral("Die Datei kann nicht gespeichert werden: %1").arg(file.errorString())};
    return {true, {}};
}

} // namespace

FileResult WriteFile(const QString& path, const TV24List& list) {
    // Refused before the target is touched.
    if (const std::string reason = CheckWritable(list); !reason.empty())
        return {false, QString::fromStdString(reason)};
    std::vector<std::uint8_t> bytes;
    return Save(path, [&](const char*& data, qint64& size) {
        const Status encoded = Encode(list, bytes);
        if (!encoded)
            return QString::fromStdString(encoded.reason);
        data = reinterpret_cast<const char*>(bytes.data());
        size = static_cast<qint64>(bytes.size());
        return QString();
    });
}

FileResult WriteBytes(const QString& path, const char* data, qint64 size) {
    return Save(path, [&](const char*& out, qint64& outSize) {
        out = data;
        outSize = size;
        return QString();
    });
}

} // namespace v24
