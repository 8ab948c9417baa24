#pragma once

#include "cueframer.h"
#include "cuehandover.h"
#include "wiretiming.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

// A recording's journal: every finished cue appended to a file as the recording goes, so that a
// process that dies (kill -9, out of memory, power cut) loses at most the last second of it.
//
// The layout is our own and append-only, all numbers little-endian:
//   header: "KDZJRNL\x01", u16 length of the fields that follow, the fields (settings byte, baud u32,
//           data bits u8, parity u8 (0 none, 1 odd, 2 even), stop bits u8, start in ms since the
//           epoch i64, gap in ns i64, end byte u8 + whether one is set u8, zero u8 (0 start, 1 first
//           byte), port as u16 length + UTF-8), then a CRC-32 of everything before it;
//   then one record per cue: 0xC5, length u8 (1..249), time i32 (hundredths), the bytes, CRC-32 of
//           the record before it.
// A write the process did not finish leaves a torn last record: it is recognised by its length or
// checksum and dropped. The header's length field lets a later version add fields.
namespace playback {

struct JournalHeader {
    std::uint8_t settings = TV24List::DefaultSettings;
    wiretiming::LineParameters line = wiretiming::Decode(TV24List::DefaultSettings);
    std::int64_t startMs = 0; // wall clock, ms since the epoch
    TFramingRules rules;
    QString port;
};

// What a journal holds after a death.
struct JournalContents {
    bool ok = false;      // false: no journal (reason says why); nothing else is meaningful
    QString reason;       // German: why it is no journal, or where it is damaged
    bool damaged = false; // ok, but a record other than the last is broken: cues holds those before
    JournalHeader header;
    TV24List cues;
    std::int64_t tornBytes = 0; // bytes of an unfinished last record that were dropped
};

// The encoding, for the writer, the reader and the tests.
[[nodiscard]] std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);
[[nodiscard]] std::vector<std::uint8_t> EncodeJournalHeader(const JournalHeader& header);
void AppendJournalRecord(std::vector<std::uint8_t>& out, std::int32_t time, const std::uint8_t* bytes,
                         std::size_t length);
// Decodes a journal's bytes: the header must be whole and intact, records are taken up to the first
// one that is unfinished or broken. A broken record followed by more than one record's worth of
// bytes that are not all zero makes damaged set (a torn write leaves at most one record, or zeros
// where the file system had not written the data yet).
[[nodiscard]] JournalContents DecodeJournal(std::span<const std::uint8_t> bytes);
// Reads and decodes a journal file; reason names the file.
[[nodiscard]] JournalContents ReadJournal(const QString& path);

// A sink of the recorder's drain that writes each cue to a journal file on a writer thread of its
// own: Receive only encodes into memory and hands the bytes over without a lock; the writer thread
// appends them and makes them durable with fdatasync at least every quarter second and at the end.
// When a write fails (a full disk) the journal stops with Failure() set; the recording goes on.
class RecordJournal : public CueSink {
public:
    // Creates path (never over an existing file: a journal a crash left must not be lost), writes
    // the header and makes it durable; null with a German error when that fails. The file is held
    // with flock until Remove or the end of the object, so that only journals of the dead are free.
    static std::unique_ptr<RecordJournal> Create(const QString& path, const JournalHeader& header,
                                                 QString& error);
    ~RecordJournal() override; // Finish
    RecordJournal(const RecordJournal&) = delete;
    RecordJournal& operator=(const RecordJournal&) = delete;

    void Receive(const TCueBatch& batch) override;
    // Writes what is left, syncs and ends the writer thread; the file stays open and locked until
    // Remove or the destructor. True when every cue received is durable.
    bool Finish();
    // Finish, then deletes the file (once the recording is kept elsewhere).
    bool Remove();

    // Set once, when the journal had to stop; then Error() says why (German). Any thread.
    [[nodiscard]] bool Failed() const { return m_failed.load(std::memory_order_acquire); }
    [[nodiscard]] QString Error() const;
    [[nodiscard]] const QString& Path() const { return m_path; }
    // Records made durable so far; any thread.
    [[nodiscard]] std::int64_t DurableCues() const { return m_durableCues.load(std::memory_order_relaxed); }

private:
    RecordJournal(QString path, int fd);
    // A piece of encoded records on its way to the writer (a stack the writer takes whole).
    struct Chunk {
        std::vector<std::uint8_t> bytes;
        std::int64_t cues = 0;
        Chunk* next = nullptr;
    };
    void Run();
    void Fail(int error);
    void FreeChunks(Chunk* chunk);

    QString m_path;
    int m_fd = -1;
    std::thread m_thread;
    std::atomic<Chunk*> m_chunks{nullptr};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::atomic<std::int64_t> m_durableCues{0};
    QString m_error; // written by the writer before m_failed (release)
    // Only for the writer's sleep: the drain never takes it.
    std::mutex m_sleepMutex;
    std::condition_variable m_wake;
    bool m_finished = false;
};

} // namespace playback
