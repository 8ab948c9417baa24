/*
 * Writes and reads the append-only journal of a recording, with each header and record closed by a
 * CRC-32 over its own bytes. Put and Cursor are the little-endian writer and reader that the
 * encoders and DecodeJournal share. RecordJournal is a sink: Receive, on the draining thread,
 * encodes a batch into a Chunk and pushes it onto a lock-free stack. The writer thread started by
 * Create takes the whole stack every SyncInterval or on Finish, writes it in arrival order and
 * syncs. After the first failed write, Fail keeps the message and later chunks are dropped.
 */
#include "recordjournal.h"

#include "durable.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <unistd.h>

namespace playback {

namespace {

constexpr std::array<std::uint8_t, 8> Magic{'K', 'D', 'Z', 'J', 'R', 'N', 'L', 0x01};
constexpr std::uint8_t RecordTag = 0xC5;
// Tag, length, time; then the bytes and the checksum.
constexpr std::size_t RecordHead = 1 + 1 + 4;
constexpr std::size_t RecordTail = 4;
// The most bytes one record can take. DecodeJournal treats a failing record with no more than this
// left from its start as a torn last write, not as damage.
constexpr std::size_t LargestRecord = RecordHead + TCueFramer::MaxCueBytes + RecordTail;
// The longest pause between two syncs of written records.
constexpr auto SyncInterval = std::chrono::milliseconds(250);

// Builds the 256-entry table at compile time. Each entry is its index run through eight shift
// steps, so Crc32 then handles a whole byte per lookup.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1U) : c >> 1U;
        table[i] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> CrcTable = MakeCrcTable();

// Appends value lowest byte first, going through the unsigned type so that shifts never extend a
// sign; an int32 of -1 becomes four 0xFF bytes.
template <class T> void Put(std::vector<std::uint8_t>& out, T value) {
    using U = std::make_unsigned_t<T>;
    auto bits = static_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out.push_back(static_cast<std::uint8_t>(bits & 0xFFU));
        bits = static_cast<U>(bits >> 8U);
    }
}

// Reads little-endian numbers from a span; every read fails once one ran past the end.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes)
        : m_bytes(bytes) {}
    // The bounds test is written as size minus position so it cannot overflow. After one short
    // read the cursor stays bad: every later Get returns T{} and every Take returns an empty span,
    // so callers check Bad once after a run of reads.
    template <class T> T Get() {
        using U = std::make_unsigned_t<T>;
        if (m_bad || m_bytes.size() - m_at < sizeof(T)) {
            m_bad = true;
            return T{};
        }
        U value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            value = static_cast<U>(value | static_cast<U>(U(m_bytes[m_at + i]) << (8U * i)));
        m_at += sizeof(T);
        return static_cast<T>(value);
    }
    std::span<const std::uint8_t> Take(std::size_t count) {
        if (m_bad || m_bytes.size() - m_at < count) {
            m_bad = true;
            return {};
        }
        const auto part = m_bytes.subspan(m_at, count);
        m_at += count;
        return part;
    }
    [[nodiscard]] bool Bad() const { return m_bad; }
    [[nodiscard]] bool AtEnd() const { return m_at == m_bytes.size(); }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
    bool m_bad = false;
};

QString SystemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool ValidLine(const wiretiming::LineParameters& line) {
    return wiretiming::Encode(line).has_value();
}

} // namespace

// The value is inverted on entry and on exit, so the default 0 starts from all ones. Passing an
// earlier result as crc continues the checksum over more bytes as if both pieces were one.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    crc = ~crc;
    for (const std::uint8_t b : bytes)
        crc = CrcTable[(crc ^ b) & 0xFFU] ^ (crc >> 8U);
    return ~crc;
}

// The fields are built first because their length precedes them. The fixed fields take 29 bytes
// and the port at most 4096, so the u16 length always fits. The final CRC covers the magic, the
// length and the fields.
std::vector<std::uint8_t> EncodeJournalHeader(const JournalHeader& header) {
    std::vector<std::uint8_t> fields;
    Put<std::uint8_t>(fields, header.settings);
    Put<std::uint32_t>(fields, static_cast<std::uint32_t>(header.line.baud));
    Put<std::uint8_t>(fields, static_cast<std::uint8_t>(header.line.dataBits));
    Put<std::uint8_t>(fields, header.line.parity == wiretiming::Parity::Odd    ? 1
                              : header.line.parity == wiretiming::Parity::Even ? 2
                                                                               : 0);
    Put<std::uint8_t>(fields, static_cast<std::uint8_t>(header.line.stopBits));
    Put<std::int64_t>(fields, header.startMs);
    Put<std::int64_t>(fields, header.rules.gapNs);
    // With no end byte set, 0 is written here; only the flag byte after it tells the two cases
    // apart.
    Put<std::uint8_t>(fields, header.rules.endByte.value_or(0));
    Put<std::uint8_t>(fields, header.rules.endByte ? 1 : 0);
    Put<std::uint8_t>(fields, header.rules.zero == TRecordZero::FirstByte ? 1 : 0);
    const QByteArray port = header.port.toUtf8().left(4096);
    Put<std::uint16_t>(fields, static_cast<std::uint16_t>(port.size()));
    fields.insert(fields.end(), port.begin(), port.end());

    std::vector<std::uint8_t> out(Magic.begin(), Magic.end());
    Put<std::uint16_t>(out, static_cast<std::uint16_t>(fields.size()));
    out.insert(out.end(), fields.begin(), fields.end());
    Put<std::uint32_t>(out, Crc32(out));
    return out;
}

// A record is the tag, the length, the time, the bytes and a CRC over everything from the tag on,
// so a 3-byte cue takes 6 + 3 + 4 = 13 bytes. The length goes into a single byte, and
// DecodeJournal accepts only lengths from 1 to MaxCueBytes.
void AppendJournalRecord(std::vector<std::uint8_t>& out, std::int32_t time, const std::uint8_t* bytes,
                         std::size_t length) {
    const std::size_t at = out.size();
    out.push_back(RecordTag);
    out.push_back(static_cast<std::uint8_t>(length));
    Put<std::int32_t>(out, time);
    out.insert(out.end(), bytes, bytes + length);
    Put<std::uint32_t>(out, Crc32(std::span(out).subspan(at)));
}

// Returns with only reason set when the magic is missing, or the header is short, fails its
// checksum, or names a line whose encoding is not the stored settings byte. After that, records
// are taken until the first one that fails, and ok is true whether that end counts as torn or as
// damaged.
JournalContents DecodeJournal(std::span<const std::uint8_t> bytes) {
    JournalContents result;
    const auto notJournal = [&result](const QString& why) {
        result.reason = why;
        return result;
    };
    if (bytes.size() < Magic.size() || !std::equal(Magic.begin(), Magic.end(), bytes.begin()))
        return notJournal(QStringLiteral("Die Datei ist kein Aufnahmeprotokoll."));
    Cursor head(bytes.subspan(Magic.size()));
    const auto fieldsSize = head.Get<std::uint16_t>();
    const auto fieldBytes = head.Take(fieldsSize);
    const auto headerCrc = head.Get<std::uint32_t>();
    if (head.Bad())
        return notJournal(QStringLiteral("Der Kopf des Aufnahmeprotokolls ist unvollständig."));
    // For example, a 10-byte port gives 8 + 2 + 39 + 4 = 53 bytes. The earlier cursor reads
    // already proved that this many bytes exist.
    const std::size_t headerSize = Magic.size() + 2 + fieldsSize + 4;
    if (Crc32(bytes.first(headerSize - 4)) != headerCrc)
        return notJournal(QStringLiteral("Der Kopf des Aufnahmeprotokolls ist beschädigt (Prüfsumme)."));

    Cursor fields(fieldBytes);
    JournalHeader& h = result.header;
    h.settings = fields.Get<std::uint8_t>();
    h.line.baud = static_cast<int>(fields.Get<std::uint32_t>());
    h.line.dataBits = fields.Get<std::uint8_t>();
    const auto parity = fields.Get<std::uint8_t>();
    h.line.parity = parity == 1   ? wiretiming::Parity::Odd
                    : parity == 2 ? wiretiming::Parity::Even
                                  : wiretiming::Parity::None;
    h.line.stopBits = fields.Get<std::uint8_t>();
    h.startMs = fields.Get<std::int64_t>();
    h.rules.gapNs = fields.Get<std::int64_t>();
    const auto endByte = fields.Get<std::uint8_t>();
    if (fields.Get<std::uint8_t>() != 0)
        h.rules.endByte = endByte;
    h.rules.zero = fields.Get<std::uint8_t>() == 1 ? TRecordZero::FirstByte : TRecordZero::Start;
    const auto portSize = fields.Get<std::uint16_t>();
    const auto port = fields.Take(portSize);
    // Bytes after the port are never read, so extra fields do not fail a header. The settings byte
    // must equal what the decoded line encodes to, so the two cannot disagree.
    if (fields.Bad() || parity > 2 || !ValidLine(h.line) || wiretiming::Encode(h.line) != h.settings)
        return notJournal(QStringLiteral("Der Kopf des Aufnahmeprotokolls nennt keine gültige Leitung."));
    h.port = QString::fromUtf8(reinterpret_cast<const char*>(port.data()), qsizetype(port.size()));

    result.cues.Settings = h.settings;
    std::size_t at = headerSize;
    try {
        while (at < bytes.size()) {
            const auto rest = bytes.subspan(at);
            // The length byte is range-checked before size is built from it, and rest must hold
            // the whole size, so a garbage length cannot make the cursor read past the file.
            bool good = rest.size() >= RecordHead && rest[0] == RecordTag && rest[1] >= 1 &&
                        rest[1] <= TCueFramer::MaxCueBytes;
            std::size_t size = good ? RecordHead + rest[1] + RecordTail : 0;
            good = good && rest.size() >= size;
            std::int32_t time = 0;
            if (good) {
                Cursor record(rest.first(size));
                record.Take(2);
                time = record.Get<std::int32_t>();
                const auto cueBytes = record.Take(rest[1]);
                const auto crc = record.Get<std::uint32_t>();
                good =
                    crc == Crc32(rest.first(size - RecordTail)) && time >= 0 && time <= TCueFramer::MaxTime;
                if (good) {
                    TV24Cue& cue = result.cues.AddNew();
                    cue.Time = time;
                    cue.SetBytes(cueBytes.data(), static_cast<int>(cueBytes.size()));
                    cue.Length = static_cast<std::uint8_t>(cueBytes.size());
                }
            }
            if (!good) {
                const bool zeros =
                    std::all_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b == 0; });
                // What an interrupted append leaves is a failing record with at most one record's
                // worth of bytes from its start, or only zeros to the end; those bytes are counted
                // in tornBytes and dropped. A record cut after 7 of its 13 bytes is one such case.
                // Longer non-zero remains set damaged instead, and the cues before them are kept.
                if (rest.size() <= LargestRecord || zeros) {
                    result.tornBytes = static_cast<std::int64_t>(rest.size());
                } else {
                    result.damaged = true;
                    result.reason = QStringLiteral("Das Aufnahmeprotokoll ist ab Byte %1 beschädigt; "
                                                   "die %2 Cues davor sind lesbar.")
                                        .arg(at)
                                        .arg(result.cues.Count());
                }
                break;
            }
            at += size;
        }
    } catch (const std::bad_alloc&) {
        // When memory runs out, the partly filled result is replaced by a fresh one with ok false,
        // so no caller gets a shortened cue list that looks complete.
        JournalContents none;
        none.reason = QStringLiteral("Für die Cues des Aufnahmeprotokolls reicht der Speicher nicht.");
        return none;
    }
    result.ok = true;
    return result;
}

JournalContents ReadJournal(const QString& path) {
    QFile file(path);
    JournalContents result;
    if (!file.open(QIODevice::ReadOnly)) {
        result.reason =
            QStringLiteral("%1: Die Datei kann nicht geöffnet werden: %2").arg(path, file.errorString());
        return result;
    }
    QByteArray bytes;
    try {
        bytes = file.readAll();
    } catch (const std::bad_alloc&) {
        result.reason = QStringLiteral("%1: Für die Datei reicht der Speicher nicht.").arg(path);
        return result;
    }
    if (file.error() != QFileDevice::NoError) {
        result.reason =
            QStringLiteral("%1: Die Datei kann nicht gelesen werden: %2").arg(path, file.errorString());
        return result;
    }
    result = DecodeJournal(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())));
    if (!result.reason.isEmpty())
        result.reason = path + QStringLiteral(": ") + result.reason;
    return result;
}

// ---- the writer --------------------------------------------------------------------------------------

std::unique_ptr<RecordJournal> RecordJournal::Create(const QString& path, const JournalHeader& header,
                                                     QString& error) {
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL: a journal that a crash left behind is never truncated.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int e = errno;
        error = e == EEXIST ? QStringLiteral("%1: Das Aufnahmeprotokoll gibt es schon.").arg(path)
                            : QStringLiteral("%1: Das Aufnahmeprotokoll kann nicht angelegt werden: %2")
                                  .arg(path, SystemText(e));
        return nullptr;
    }
    // Held for the journal's life: a second program looking for journals that a dead one left
    // passes over this one.
    ::flock(fd, LOCK_EX | LOCK_NB);
    std::unique_ptr<RecordJournal> journal(new RecordJournal(path, fd));
    const std::vector<std::uint8_t> head = EncodeJournalHeader(header);
    // The header is forced to disk before the writer starts, so any journal file that exists holds
    // a whole header. On failure, Finish only marks the journal finished because no thread runs
    // yet, and the file is unlinked before the destructor closes fd.
    if (!durable::WriteAll(fd, head.data(), head.size()) || ::fdatasync(fd) != 0) {
        const int e = errno;
        journal->Finish();
        ::unlink(name.constData());
        error = QStringLiteral("%1: Das Aufnahmeprotokoll kann nicht geschrieben werden: %2")
                    .arg(path, SystemText(e));
        return nullptr;
    }
    durable::SyncFolder(QFileInfo(path).absolutePath());
    // The writer holds a raw pointer to the journal. This works because the destructor calls
    // Finish, which joins the thread before any member is destroyed.
    journal->m_thread = std::thread([j = journal.get()] { j->Run(); });
    return journal;
}

RecordJournal::RecordJournal(QString path, int fd)
    : m_path(std::move(path))
    , m_fd(fd) {}

RecordJournal::~RecordJournal() {
    Finish();
    if (m_fd >= 0)
        ::close(m_fd);
}

// Never waits on the writer. Batches that arrive after Finish or after a failure are ignored, and
// so is a batch for which no memory can be found; those cues never reach the file.
void RecordJournal::Receive(const TCueBatch& batch) {
    if (batch.Empty() || Failed() || m_finished)
        return;
    auto* chunk = new (std::nothrow) Chunk;
    if (chunk == nullptr)
        return; // the writer reports nothing lost it did not get; the recording in memory goes on
    try {
        chunk->bytes.reserve(batch.cues.size() * (RecordHead + RecordTail) + batch.bytes.size());
        for (const TRecordedCue& cue : batch.cues)
            AppendJournalRecord(chunk->bytes, cue.time, batch.Data(cue), cue.length);
        chunk->cues = static_cast<std::int64_t>(batch.cues.size());
    } catch (const std::bad_alloc&) {
        delete chunk;
        return;
    }
    // A stack with one producer: the writer takes it whole and reverses it.
    chunk->next = m_chunks.load(std::memory_order_relaxed);
    // When the exchange fails, compare_exchange_weak stores the current top in chunk->next, so the
    // loop just retries. The release order makes the chunk's bytes visible to the writer's acquire
    // exchange.
    while (!m_chunks.compare_exchange_weak(chunk->next, chunk, std::memory_order_release,
                                           std::memory_order_relaxed)) {
    }
    m_wake.notify_one();
}

void RecordJournal::Run() {
    bool stopping = false;
    while (!stopping) {
        {
            std::unique_lock lock(m_sleepMutex);
            m_wake.wait_for(lock, SyncInterval, [this] { return m_stop.load(std::memory_order_acquire); });
        }
        // stop is read before the stack is taken. A pass that sees stop therefore still writes
        // every chunk pushed before Finish, and the loop ends only after that last pass.
        stopping = m_stop.load(std::memory_order_acquire);
        Chunk* taken = m_chunks.exchange(nullptr, std::memory_order_acquire);
        Chunk* ordered = nullptr;
        while (taken != nullptr) {
            Chunk* next = taken->next;
            taken->next = ordered;
            ordered = taken;
            taken = next;
        }
        if (Failed()) {
            FreeChunks(ordered);
            continue;
        }
        std::int64_t written = 0;
        bool ok = true;
        for (Chunk* c = ordered; c != nullptr && ok; c = c->next) {
            ok = durable::WriteAll(m_fd, c->bytes.data(), c->bytes.size());
            written += c->cues;
        }
        FreeChunks(ordered);
        if (!ok) {
            Fail(errno);
            continue;
        }
        // An idle pass syncs nothing. DurableCues grows only after a successful fdatasync, and
        // only by the cues of chunks that were all written.
        if (written > 0 && ::fdatasync(m_fd) != 0) {
            Fail(errno);
            continue;
        }
        m_durableCues.fetch_add(written, std::memory_order_relaxed);
    }
}

// Only the first failure is kept. m_error is written before the release store, so a thread whose
// acquire load sees Failed() as true also sees the message.
void RecordJournal::Fail(int error) {
    if (Failed())
        return;
    m_error = QStringLiteral("%1: Das Aufnahmeprotokoll kann nicht weitergeschrieben werden (%2); "
                             "die Aufnahme geht im Speicher weiter.")
                  .arg(m_path, SystemText(error));
    m_failed.store(true, std::memory_order_release);
}

QString RecordJournal::Error() const {
    return Failed() ? m_error : QString();
}

void RecordJournal::FreeChunks(Chunk* chunk) {
    while (chunk != nullptr) {
        Chunk* next = chunk->next;
        delete chunk;
        chunk = next;
    }
}

// A second call only reports the result. Stop is stored under the writer's mutex so the writer
// cannot test its predicate, miss the change and sleep out a full interval. The join waits for the
// last pass, and any chunks still on the stack are freed unwritten.
bool RecordJournal::Finish() {
    if (m_finished)
        return !Failed();
    m_finished = true;
    if (m_thread.joinable()) {
        {
            const std::lock_guard lock(m_sleepMutex);
            m_stop.store(true, std::memory_order_release);
        }
        m_wake.notify_one();
        m_thread.join();
    }
    FreeChunks(m_chunks.exchange(nullptr));
    return !Failed();
}

// Returns whether the unlink worked. The descriptor is closed either way and set to -1, so the
// destructor does not close it a second time.
bool RecordJournal::Remove() {
    Finish();
    // Unlinked while still locked, so that nobody takes it up in between.
    const bool removed = ::unlink(QFile::encodeName(m_path).constData()) == 0;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    return removed;
}

} // namespace playback
