#pragma once

#include "cueset.h"

#include <cstdint>
#include <span>
#include <vector>

// Checksums that devices on a serial line expect after a message, and appending them to cues.
namespace checksum {

enum class Kind : std::uint8_t {
    Sum8,           // sum of all bytes mod 256
    Xor8,           // XOR of all bytes
    Crc8,           // CRC-8: polynomial 0x07, init 0x00, not reflected, no final XOR
    Crc16Modbus,    // CRC-16/MODBUS: polynomial 0x8005 reflected (0xA001), init 0xFFFF; low byte first
    Crc16CcittFalse // CRC-16/CCITT-FALSE: polynomial 0x1021, init 0xFFFF, not reflected; high byte first
};

// 1 for the one-byte kinds, 2 for the CRC-16s.
[[nodiscard]] int Width(Kind kind);
// The checksum's value over bytes (of an empty sequence: the initial value, 0 or 0xFFFF).
[[nodiscard]] std::uint16_t Compute(Kind kind, std::span<const std::uint8_t> bytes);
// The bytes to append after bytes, in the order the kind sends them.
[[nodiscard]] std::vector<std::uint8_t> Appendix(Kind kind, std::span<const std::uint8_t> bytes);

// The bytes to append to the cue at index for a checksum over its data bytes from position from
// (0 for all of them) to its end, in appendix. Refused, appendix empty, when from lies outside
// 0 .. Length, when the cue would hold more than v24limits::MaxCueBytes bytes, or when index lies outside the
// list.
[[nodiscard]] cuetools::Status CueAppendix(const TV24List& list, int index, Kind kind, int from,
                                           std::vector<std::uint8_t>& appendix);
// Each cue of the set with its checksum appended, in edits (apply with cuetools::SwapCues; its Flag,
// AuxByte and the bytes above its new Length stay as they were). Refused, edits empty, at the first
// cue CueAppendix refuses.
[[nodiscard]] cuetools::Status PlanAppend(const TV24List& list, const cuetools::CueSet& cues, Kind kind,
                                          int from, cuetools::CueEdits& edits);

} // namespace checksum
