#include "v24format.h"

#include "cuetext.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

namespace v24 {

namespace {

std::string Text(int value) {
    return std::to_string(value);
}

// Threads for decoding this many records: every core, but each with enough records to be worth
// starting a thread for.
int DecodeThreads(std::size_t records) {
    constexpr std::size_t PerThread = 1 << 15;
    const auto cores = static_cast<std::size_t>(std::max(1U, std::thread::hardware_concurrency()));
    return static_cast<int>(
        std::clamp<std::size_t>(records / PerThread, 1, std::min<std::size_t>(cores, 16)));
}

} // namespace

Status Decode(std::span<const std::uint8_t> bytes, TV24List& list) {
    if (bytes.size() < static_cast<std::size_t>(HeaderSize)) {
        return {false, "Die Datei ist zu kurz für den Dateikopf (" + std::to_string(bytes.size()) + " von " +
                           Text(HeaderSize) + " Bytes)."};
    }
    for (std::size_t i = 0; i < Signature.size(); ++i) {
        if (bytes[i] != Signature[i]) {
            return {false,
                    "Die Kennung \"V24-FILE V2.0\" am Dateianfang stimmt nicht (Byte " + Text(int(i)) + ")."};
        }
    }
    const int recordSize = bytes[RecordSizeOffset];
    // A size of 0 would never advance; below 6 a record cannot hold its fixed fields.
    if (recordSize < RecordFixedSize) {
        return {false, "Die Satzlänge im Dateikopf ist " + Text(recordSize) + "; sie muss mindestens " +
                           Text(RecordFixedSize) + " Bytes betragen."};
    }
    const std::size_t records = (bytes.size() - HeaderSize) / static_cast<std::size_t>(recordSize);
    if (records > static_cast<std::size_t>(v24limits::MaxRecords)) {
        return {false, "Die Datei enthält zu viele Einträge."};
    }

    try {
        // Built aside, so that running out of memory leaves the caller's list as it was.
        TV24List fresh;
        fresh.Settings = bytes[SettingsOffset];
        const int room = recordSize - RecordFixedSize;
        const std::uint8_t* first = bytes.data() + HeaderSize;
        const auto size = static_cast<std::size_t>(recordSize);
        // Each cue is placed once, straight into the position the sort by time gives it; a file in
        // time order (what every save writes) needs no order at all.
        std::vector<int> order;
        {
            std::vector<std::int32_t> times(records);
            for (std::size_t n = 0; n < records; ++n) {
                const std::uint8_t* record = first + n * size;
                times[n] = record[0] | (record[1] << 8) | (record[2] << 16);
            }
            if (!std::is_sorted(times.begin(), times.end()))
                order = SortedPositions(times);
        }
        // Records have a fixed size, so the cues split over the cores by count.
        fresh.AppendFilled(static_cast<int>(records), DecodeThreads(records), [&](TV24Cue& cue, int index) {
            std::size_t from = static_cast<std::size_t>(index);
            if (!order.empty()) {
                // Records are visited out of file order: fetch them early.
                constexpr std::size_t Ahead = 16;
                if (from + Ahead < records)
                    __builtin_prefetch(first + static_cast<std::size_t>(order[from + Ahead]) * size);
                from = static_cast<std::size_t>(order[from]);
            }
            const std::uint8_t* record = first + from * size;
            cue.Time = record[0] | (record[1] << 8) | (record[2] << 16);
            cue.Flag = (record[3] & 0x80) != 0;
            cue.AuxByte = record[4];
            cue.Length = record[5];
            // A Length beyond the record keeps its value; the positions past the record read as 0.
            cue.SetBytes(record + RecordFixedSize, std::min<int>(cue.Length, room));
        });
        list = std::move(fresh);
    } catch (const std::bad_alloc&) {
        return {false, "Nicht genügend Arbeitsspeicher für " + std::to_string(records) + " Einträge.", true};
    }
    return {true, {}};
}

std::string CheckWritable(const TV24List& list) {
    for (int i = 0; i < list.Count(); ++i) {
        const TV24Cue& cue = list.GetCue(i);
        if (cue.Length > v24limits::MaxCueBytes) {
            return "Der Eintrag " + Text(i + 1) + " (" + cuetext::FormatTime(cue.Time) + ") hat " +
                   Text(cue.Length) + " Datenbytes; eine V24-Datei fasst höchstens " +
                   Text(v24limits::MaxCueBytes) + " je Eintrag.";
        }
        // A record keeps 24 bits of the time: cutting the rest would move the cue without a word.
        if (!v24limits::TimeFits(cue.Time)) {
            return "Der Eintrag " + Text(i + 1) + " hat die Zeit " + cuetext::FormatTime(cue.Time) +
                   "; eine V24-Datei fasst nur Zeiten von " + cuetext::FormatTime(0) + " bis " +
                   cuetext::FormatTime(v24limits::LastTime) + ".";
        }
    }
    return {};
}

Status Encode(const TV24List& list, std::vector<std::uint8_t>& out) {
    if (std::string reason = CheckWritable(list); !reason.empty())
        return {false, std::move(reason)};

    const int recordSize = list.MaxLength() + RecordFixedSize;
    const std::size_t count = static_cast<std::size_t>(list.Count());
    std::vector<std::uint8_t> bytes;
    // The position in the list of each record, in time order; empty when the list is in order already.
    std::vector<int> order;
    try {
        bytes.assign(HeaderSize + count * static_cast<std::size_t>(recordSize), 0);
        if (!list.IsSorted()) {
            std::vector<std::int32_t> times;
            times.reserve(count);
            for (const TV24Cue& cue : list)
                times.push_back(cue.Time);
            order = SortedPositions(times);
        }
    } catch (const std::bad_alloc&) {
        return {false, "Nicht genügend Arbeitsspeicher für " + std::to_string(count) + " Einträge.", true};
    }
    std::copy(Signature.begin(), Signature.end(), bytes.begin());
    bytes[RecordSizeOffset] = static_cast<std::uint8_t>(recordSize);
    bytes[SettingsOffset] = list.Settings;

    std::uint8_t* record = bytes.data() + HeaderSize;
    const auto put = [&](const TV24Cue& cue) {
        const auto time = static_cast<std::uint32_t>(cue.Time);
        record[0] = static_cast<std::uint8_t>(time);
        record[1] = static_cast<std::uint8_t>(time >> 8);
        record[2] = static_cast<std::uint8_t>(time >> 16);
        record[3] = cue.Flag ? 0x80 : 0;
        record[4] = cue.AuxByte;
        record[5] = cue.Length;
        // Only the Length bytes: old bytes above a shortened Length stay out of the file.
        cue.GetBytes(record + RecordFixedSize, cue.Length);
        record += recordSize;
    };
    if (order.empty()) {
        for (const TV24Cue& cue : list)
            put(cue);
    } else {
        for (const int position : order)
            put(list.GetCue(position));
    }
    out = std::move(bytes);
    return {true, {}};
}

} // namespace v24
