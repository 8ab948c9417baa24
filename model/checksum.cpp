/*
 * Computes one- and two-byte checksums bit by bit, turns a value into bytes in each kind's send
 * order, and plans cue edits that append those bytes. CueAppendix checks one cue's index, start
 * position and remaining room, then takes the checksum over its data from `from` to the end.
 * PlanAppend calls it for each cue of a set and stores edited copies, handing back nothing if any
 * cue is refused.
 */
#include "checksum.h"

#include <array>
#include <string>

namespace checksum {

using cuetools::LineText;
using cuetools::Status;
using v24limits::MaxCueBytes;

int Width(Kind kind) {
    return kind == Kind::Crc16Modbus || kind == Kind::Crc16CcittFalse ? 2 : 1;
}

std::uint16_t Compute(Kind kind, std::span<const std::uint8_t> bytes) {
    // Bit by bit: a cue holds at most 255 bytes (its Length), so a table would not pay for itself.
    switch (kind) {
    case Kind::Sum8: {
        unsigned sum = 0;
        for (const std::uint8_t byte : bytes)
            sum += byte;
        // For example, the bytes 0xFF and 0x02 sum to 0x101, which is kept as 0x01.
        return static_cast<std::uint16_t>(sum & 0xFFU);
    }
    case Kind::Xor8: {
        unsigned x = 0;
        for (const std::uint8_t byte : bytes)
            x ^= byte;
        return static_cast<std::uint16_t>(x);
    }
    case Kind::Crc8: {
        unsigned crc = 0;
        for (const std::uint8_t byte : bytes) {
            crc ^= byte;
            for (int bit = 0; bit < 8; ++bit)
                crc = ((crc & 0x80U) != 0 ? (crc << 1U) ^ 0x07U : crc << 1U) & 0xFFU;
        }
        return static_cast<std::uint16_t>(crc);
    }
    case Kind::Crc16Modbus: {
        unsigned crc = 0xFFFF;
        for (const std::uint8_t byte : bytes) {
            crc ^= byte;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1U) != 0 ? (crc >> 1U) ^ 0xA001U : crc >> 1U;
        }
        return static_cast<std::uint16_t>(crc);
    }
    case Kind::Crc16CcittFalse: {
        unsigned crc = 0xFFFF;
        for (const std::uint8_t byte : bytes) {
            // The byte enters the top half of the 16-bit register, as the unreflected form
            // expects.
            crc ^= static_cast<unsigned>(byte) << 8U;
            for (int bit = 0; bit < 8; ++bit)
                crc = ((crc & 0x8000U) != 0 ? (crc << 1U) ^ 0x1021U : crc << 1U) & 0xFFFFU;
        }
        return static_cast<std::uint16_t>(crc);
    }
    }
    return 0;
}

std::vector<std::uint8_t> Appendix(Kind kind, std::span<const std::uint8_t> bytes) {
    const std::uint16_t value = Compute(kind, bytes);
    const auto low = static_cast<std::uint8_t>(value & 0xFFU);
    // For a value of 0x1234, MODBUS sends 0x34 0x12 and CCITT-FALSE sends 0x12 0x34. The one-byte
    // kinds never set the high byte, so only low is sent.
    const auto high = static_cast<std::uint8_t>(value >> 8U);
    switch (kind) {
    case Kind::Crc16Modbus:
        return {low, high};
    case Kind::Crc16CcittFalse:
        return {high, low};
    default:
        return {low};
    }
}

Status CueAppendix(const TV24List& list, int index, Kind kind, int from,
                   std::vector<std::uint8_t>& appendix) {
    appendix.clear();
    if (index < 0 || index >= list.Count())
        return Status::Refused(index, LineText(index) + " gibt es nicht.");
    const TV24Cue& cue = list.GetCue(index);
    const int length = cue.Length;
    // A from equal to length is allowed and covers no bytes, giving the kind's initial value. The
    // message counts bytes from 1.
    if (from < 0 || from > length)
        return Status::Refused(index, LineText(index) + " hat " + std::to_string(length) +
                                          " Bytes; eine Prüfsumme ab Byte " + std::to_string(from + 1) +
                                          " gibt es nicht.");
    if (length + Width(kind) > MaxCueBytes)
        return Status::Refused(
            index, LineText(index) + ": Mit der Prüfsumme hätte sie " + std::to_string(length + Width(kind)) +
                       " Bytes; eine Zeile hält höchstens " + std::to_string(MaxCueBytes) + ".");
    // Only the first length bytes are filled, and the subspan never reads past them.
    std::array<std::uint8_t, TV24Cue::DataSize> data{};
    cue.GetBytes(data.data(), length);
    appendix = Appendix(kind, std::span(data).subspan(static_cast<std::size_t>(from),
                                                      static_cast<std::size_t>(length - from)));
    return {};
}

Status PlanAppend(const TV24List& list, const cuetools::CueSet& cues, Kind kind, int from,
                  cuetools::CueEdits& edits) {
    edits = {};
    if (Status status = cues.Check(list); !status)
        return status;
    cuetools::CueEdits planned;
    std::vector<std::uint8_t> appendix;
    const int count = cues.Size(list);
    planned.indices.reserve(static_cast<std::size_t>(count));
    planned.cues.reserve(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        const int index = cues.At(k);
        // A refusal returns before edits is assigned, so edits stays empty.
        if (Status status = CueAppendix(list, index, kind, from, appendix); !status)
            return status;
        TV24Cue edited = list.GetCue(index);
        // Each byte goes at the current Length, which then grows. With Length 5 and a CRC-16, the
        // bytes land at 5 and 6 and Length becomes 7.
        for (const std::uint8_t byte : appendix)
            edited.SetByte(edited.Length++, byte);
        planned.indices.push_back(index);
        planned.cues.push_back(std::move(edited));
    }
    edits = std::move(planned);
    return {};
}

} // namespace checksum
