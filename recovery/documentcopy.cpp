/*
 * Turns a cue list plus the document's name, write time and disk stamp into the recovery file's
 * bytes, and back. The layout is the magic, a u32 field-block size, the field block (write time,
 * stamp, name length and UTF-8 name, cue count, order flag), a u64 file size, the v24 file, an
 * optional u32 line-order table and a CRC32 of everything before it, with numbers little-endian.
 * EncodeCopyParts returns head, file and tail separately so a writer can stream them, and
 * EncodeCopy joins them. DecodeCopy checks the magic and checksum first, then parses with Cursor,
 * refusing any inconsistency with a German reason.
 */
#include "documentcopy.h"

#include "recordjournal.h"
#include "v24format.h"

#include <QDir>
#include <QFile>

#include <array>
#include <cstring>
#include <new>

namespace recovery {

namespace {

// Compared byte for byte with the start of a file; anything else is refused as not a recovery
// file.
constexpr std::array<std::uint8_t, 8> Magic = {'K', 'D', 'Z', 'K', 'O', 'P', 'I', 'E'};
// The fields this version writes; a longer field block (a later version) is read as far as known.
constexpr std::uint32_t FieldsSize = 8 + 8 + 8 + 4 + 4 + 1;
// A name longer than any path: a length beyond it is damage, not a name.
constexpr std::uint32_t MaxNameBytes = 64 * 1024;

// Shifts an unsigned copy, so negative values are written in two's complement; 0x01020304 becomes
// 04 03 02 01.
template <class T> void Put(std::vector<std::uint8_t>& out, T value) {
    const auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// Reads little-endian numbers; reading past the end sets Failed and answers 0.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes)
        : m_bytes(bytes) {}
    template <class T> T Get() {
        // m_at never passes size(), so the subtraction cannot wrap; after one short read the
        // cursor stands at the end and every later read fails too.
        if (m_bytes.size() - m_at < sizeof(T)) {
            m_failed = true;
            m_at = m_bytes.size();
            return T{};
        }
        std::make_unsigned_t<T> bits = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            bits |=
                static_cast<std::make_unsigned_t<T>>(std::make_unsigned_t<T>{m_bytes[m_at + i]} << (8 * i));
        m_at += sizeof(T);
        return static_cast<T>(bits);
    }
    // The next size bytes; empty and Failed when fewer are left.
    std::span<const std::uint8_t> Take(std::uint64_t size) {
        // size is 64-bit, so a huge length read from a damaged file is compared whole, not
        // truncated.
        if (m_bytes.size() - m_at < size) {
            m_failed = true;
            m_at = m_bytes.size();
            return {};
        }
        const auto part = m_bytes.subspan(m_at, static_cast<std::size_t>(size));
        m_at += static_cast<std::size_t>(size);
        return part;
    }
    [[nodiscard]] bool Failed() const { return m_failed; }
    [[nodiscard]] std::size_t Left() const { return m_bytes.size() - m_at; }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
    bool m_failed = false;
};

} // namespace

QString ShownName(const QString& name) {
    // An empty name is an untitled document and is shown as "Unbenannt".
    return name.isEmpty() ? QStringLiteral("Unbenannt") : QDir::toNativeSeparators(name);
}

bool EncodeCopyParts(const TV24List& list, const QString& name, std::int64_t writtenMs,
                     const TDiskStamp& stamp, TCopyParts& out, QString& error) {
    // Everything is built in a local TCopyParts, so out is assigned only on success and stays
    // untouched on failure.
    try {
        TCopyParts parts;
        if (const v24::Status status = v24::Encode(list, parts.file); !status) {
            error = QString::fromStdString(status.reason);
            return false;
        }
        // The file holds the records in time order; the lines' own order comes back through this.
        std::vector<int> placeOf;
        if (!list.IsSorted()) {
            std::vector<std::int32_t> times;
            times.reserve(static_cast<std::size_t>(list.Count()));
            for (const TV24Cue& cue : list)
                times.push_back(cue.Time);
            const std::vector<int> order = SortedPositions(times);
            placeOf.resize(order.size());
            for (std::size_t record = 0; record < order.size(); ++record)
                placeOf[static_cast<std::size_t>(order[record])] = static_cast<int>(record);
        }
        const QByteArray utf8 = name.toUtf8();
        std::vector<std::uint8_t>& head = parts.head;
        head.insert(head.end(), Magic.begin(), Magic.end());
        // The field block's size includes the name's bytes.
        Put<std::uint32_t>(head, FieldsSize + static_cast<std::uint32_t>(utf8.size()));
        Put<std::int64_t>(head, writtenMs);
        Put<std::int64_t>(head, stamp.modifiedNs);
        Put<std::int64_t>(head, stamp.size);
        Put<std::uint32_t>(head, static_cast<std::uint32_t>(utf8.size()));
        head.insert(head.end(), utf8.begin(), utf8.end());
        Put<std::uint32_t>(head, static_cast<std::uint32_t>(list.Count()));
        Put<std::uint8_t>(head, placeOf.empty() ? 0 : 1);
        // The file size lets a decoder find where the file ends and the order table starts.
        Put<std::uint64_t>(head, parts.file.size());
        std::vector<std::uint8_t>& tail = parts.tail;
        tail.reserve(placeOf.size() * 4 + 4);
        for (const int place : placeOf)
            Put<std::uint32_t>(tail, static_cast<std::uint32_t>(place));
        // The checksum is carried over head, file and tail in write order, so it covers every byte
        // written before it.
        std::uint32_t crc = playback::Crc32(head);
        crc = playback::Crc32(parts.file, crc);
        crc = playback::Crc32(tail, crc);
        Put<std::uint32_t>(tail, crc);
        out = std::move(parts);
        return true;
    } catch (const std::bad_alloc&) {
        error = QStringLiteral("Nicht genügend Arbeitsspeicher für %1 Einträge.").arg(list.Count());
        return false;
    }
}

bool EncodeCopy(const TV24List& list, const QString& name, std::int64_t writtenMs, const TDiskStamp& stamp,
                std::vector<std::uint8_t>& out, QString& error) {
    // Same encoding as EncodeCopyParts, joined into one buffer; out is unchanged when either step
    // fails.
    TCopyParts parts;
    if (!EncodeCopyParts(list, name, writtenMs, stamp, parts, error))
        return false;
    try {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(parts.head.size() + parts.file.size() + parts.tail.size());
        for (const std::vector<std::uint8_t>* part : {&parts.head, &parts.file, &parts.tail})
            bytes.insert(bytes.end(), part->begin(), part->end());
        out = std::move(bytes);
        return true;
    } catch (const std::bad_alloc&) {
        error = QStringLiteral("Nicht genügend Arbeitsspeicher für %1 Einträge.").arg(list.Count());
        return false;
    }
}

TCopyContents DecodeCopy(std::span<const std::uint8_t> bytes) {
    TCopyContents result;
    // Moves the result out with its reason; ok is still false there.
    const auto refuse = [&result](const QString& why) {
        result.reason = why;
        return std::move(result);
    };
    if (bytes.size() < Magic.size() || !std::equal(Magic.begin(), Magic.end(), bytes.begin()))
        return refuse(QStringLiteral("Die Datei ist keine Wiederherstellungsdatei."));
    // Magic, the 4-byte field size and the 4-byte checksum are the least a file can hold before
    // any of it is read.
    if (bytes.size() < Magic.size() + 4 + 4)
        return refuse(QStringLiteral("Die Wiederherstellungsdatei ist unvollständig."));
    const auto body = bytes.first(bytes.size() - 4);
    Cursor crcAt(bytes.last(4));
    // The checksum is checked before any field is trusted, so a torn write is refused without
    // parsing.
    if (crcAt.Get<std::uint32_t>() != playback::Crc32(body))
        return refuse(QStringLiteral("Die Wiederherstellungsdatei ist unvollständig oder beschädigt "
                                     "(Prüfsumme falsch)."));
    try {
        Cursor in(body.subspan(Magic.size()));
        const auto fieldsSize = in.Get<std::uint32_t>();
        // A sub-cursor over exactly the stated block: a longer block from a later version leaves
        // its unknown rest skipped, and a shorter one sets fields.Failed.
        Cursor fields(in.Take(fieldsSize));
        TDocumentCopy& copy = result.copy;
        copy.writtenMs = fields.Get<std::int64_t>();
        copy.stamp.modifiedNs = fields.Get<std::int64_t>();
        copy.stamp.size = fields.Get<std::int64_t>();
        const auto nameSize = fields.Get<std::uint32_t>();
        // Checked before Take, so an absurd length is named as a damaged name rather than a short
        // header.
        if (nameSize > MaxNameBytes)
            return refuse(QStringLiteral("Die Wiederherstellungsdatei ist beschädigt (Dateiname)."));
        const auto name = fields.Take(nameSize);
        copy.name = QString::fromUtf8(reinterpret_cast<const char*>(name.data()),
                                      static_cast<qsizetype>(name.size()));
        const auto count = fields.Get<std::uint32_t>();
        const bool ordered = fields.Get<std::uint8_t>() != 0;
        if (in.Failed() || fields.Failed())
            return refuse(QStringLiteral("Die Wiederherstellungsdatei ist beschädigt (Kopf)."));
        const auto fileSize = in.Get<std::uint64_t>();
        const auto file = in.Take(fileSize);
        if (in.Failed())
            return refuse(QStringLiteral("Die Wiederherstellungsdatei ist beschädigt (Cue-Liste)."));
        if (const v24::Status status = v24::Decode(file, copy.list); !status)
            return refuse(QStringLiteral("Die Cue-Liste der Wiederherstellungsdatei ist ungültig: %1")
                              .arg(QString::fromStdString(status.reason)));
        // The stored count must match what the v24 file decoded to.
        if (copy.list.Count() < 0 || static_cast<std::uint32_t>(copy.list.Count()) != count)
            return refuse(QStringLiteral("Die Wiederherstellungsdatei ist beschädigt (Anzahl der Cues)."));
        if (ordered) {
            // The table must fill the rest exactly, at 4 bytes per cue.
            if (in.Left() != std::size_t{count} * 4)
                return refuse(QStringLiteral("Die Wiederherstellungsdatei ist beschädigt (Reihenfolge)."));
            std::vector<int> order(count);
            std::vector<bool> seen(count);
            for (std::uint32_t line = 0; line < count; ++line) {
                const auto place = in.Get<std::uint32_t>();
                // Each place must be below count and unused, so the table is a permutation of the
                // lines.
                if (place >= count || seen[place])
                    return refuse(
                        QStringLiteral("Die Wiederherstellungsdatei ist beschädigt (Reihenfolge)."));
                seen[place] = true;
                order[line] = static_cast<int>(place);
            }
            copy.list.Permute(order);
        } else if (in.Left() != 0) {
            return refuse(QStringLiteral("Die Wiederherstellungsdatei ist beschädigt (Länge)."));
        }
    } catch (const std::bad_alloc&) {
        return refuse(QStringLiteral("Nicht genügend Arbeitsspeicher für die Wiederherstellungsdatei."));
    }
    result.ok = true;
    return result;
}

} // namespace recovery
