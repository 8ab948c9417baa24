#pragma once

#include "timecode.h"

#include <array>
#include <cstdint>
#include <optional>

// MIDI timecode: quarter-frame messages (F1 0n), eight of them carrying one label over two frames,
// and the full-frame SysEx message (F0 7F dev 01 01 hh mm ss ff F7) a sender gives when it locates.
namespace timecode {

// A position the byte stream made known.
struct MtcPosition {
    enum class Kind {
        Running,   // quarter frames: the source runs
        FullFrame, // the source stands at tc (located, not running)
    };
    Kind kind = Kind::Running;
    Timecode tc;
    FrameRate rate = FrameRate::Fps25;
    // Quarter frames since tc's frame began when the byte that completed this arrived: the source
    // then stood at tc + quarters/4 frames (7 for a whole cycle of eight, 3 halfway through).
    int quarters = 0;
};

// Reads MIDI timecode from a byte stream. A label is taken only from the eight quarter frames of one
// cycle, in order, starting at piece 0: a receiver that assembled pieces as they came would, when it
// joined in mid-cycle or a piece was lost, join a new second's frames to an old minute's digits and
// jump by a second or a minute that never happened. Halfway through a cycle (piece 3) the position
// is given as well when the first four pieces match the previous cycle's label two frames on, so a
// running source is known every frame. Real-time bytes (F8-FF) between the bytes of a message are
// skipped, any other status byte ends the message it interrupts.
class MtcParser {
public:
    std::optional<MtcPosition> Feed(std::uint8_t byte);
    void Reset();

private:
    std::optional<MtcPosition> QuarterFrame(std::uint8_t data);
    std::optional<MtcPosition> SysExEnd();

    enum class Expect { Status, QuarterData, SysEx };
    Expect m_expect = Expect::Status;
    std::array<std::uint8_t, 8> m_pieces{};
    int m_nextPiece = -1; // the piece expected next in this cycle, -1 before a piece 0
    std::optional<MtcPosition> m_lastCycle;
    std::array<std::uint8_t, 16> m_sysex{};
    int m_sysexSize = 0;
};

// The quarter-frame message with piece 0-7 of tc's cycle (data byte only; the status is 0xF1).
[[nodiscard]] std::uint8_t QuarterFrameData(const Timecode& tc, FrameRate rate, int piece);
// The ten bytes of the full-frame message, to all devices.
[[nodiscard]] std::array<std::uint8_t, 10> FullFrameMessage(const Timecode& tc, FrameRate rate);

} // namespace timecode
