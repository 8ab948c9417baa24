/*
 * Parses and builds MIDI timecode. Feed is a byte-level state machine: each status byte decides
 * what the data bytes after it mean. Quarter-frame data goes to QuarterFrame, which assembles the
 * eight pieces of one cycle in order. SysEx data is collected until F7, when SysExEnd checks for a
 * full-frame message. The last good cycle is state shared by both paths: quarter frames use it for
 * the halfway position, and a full frame clears it. QuarterFrameData and FullFrameMessage produce
 * the same bit layout the parser reads.
 */
#include "mtc.h"

namespace timecode {

namespace {

constexpr std::uint8_t kQuarterFrame = 0xF1;
constexpr std::uint8_t kSysExStart = 0xF0;
constexpr std::uint8_t kSysExEnd = 0xF7;

// Real-time bytes may come between a message's bytes and leave the parser's state as it is.
bool IsRealTime(std::uint8_t byte) {
    return byte >= 0xF8;
}

} // namespace

void MtcParser::Reset() {
    m_expect = Expect::Status;
    m_nextPiece = -1;
    m_lastCycle.reset();
    m_sysexSize = 0;
}

std::optional<MtcPosition> MtcParser::Feed(std::uint8_t byte) {
    if (IsRealTime(byte))
        return std::nullopt;
    if (byte & 0x80) {
        // F7 ends a SysEx in progress; anywhere else it only returns the parser to Status.
        if (m_expect == Expect::SysEx && byte == kSysExEnd) {
            m_expect = Expect::Status;
            return SysExEnd();
        }
        m_expect = byte == kQuarterFrame ? Expect::QuarterData
                   : byte == kSysExStart ? Expect::SysEx
                                         : Expect::Status;
        // Any status byte restarts the SysEx byte count.
        m_sysexSize = 0;
        return std::nullopt;
    }
    switch (m_expect) {
    case Expect::QuarterData:
        m_expect = Expect::Status;
        return QuarterFrame(byte);
    case Expect::SysEx:
        // Bytes beyond the 16 stored are still counted, so an overlong message fails the size
        // check in SysExEnd.
        if (m_sysexSize < int(m_sysex.size()))
            m_sysex[std::size_t(m_sysexSize)] = byte;
        ++m_sysexSize;
        return std::nullopt;
    case Expect::Status:
        return std::nullopt; // running status is not used for MIDI timecode
    }
    return std::nullopt;
}

std::optional<MtcPosition> MtcParser::QuarterFrame(std::uint8_t data) {
    // The high nibble is the piece number 0-7, the low nibble the piece's four bits.
    const int piece = data >> 4;
    // Piece 0 always restarts the cycle, even after a break.
    if (piece == 0)
        m_nextPiece = 0;
    // With m_nextPiece at -1, only a piece 0 can match.
    if (piece != m_nextPiece) {
        // A lost or reversed piece: this cycle cannot be trusted, wait for the next piece 0.
        m_nextPiece = -1;
        return std::nullopt;
    }
    m_pieces[std::size_t(piece)] = data & 0x0F;
    m_nextPiece = piece + 1;
    // Last cycle 01:00:10:05 at 25 fps gives the expected label 01:00:10:07, so pieces 0-3 must
    // read 7, 0, 10, 0.
    if (piece == 3 && m_lastCycle) {
        const std::int64_t next = ToFrameCount(m_lastCycle->tc, m_lastCycle->rate) + 2;
        const Timecode expected = FromFrameCount(next, m_lastCycle->rate);
        if (m_pieces[0] == (expected.frames & 0x0F) && m_pieces[1] == (expected.frames >> 4) &&
            m_pieces[2] == (expected.seconds & 0x0F) && m_pieces[3] == (expected.seconds >> 4)) {
            MtcPosition p = *m_lastCycle;
            p.tc = expected;
            p.quarters = 3;
            return p;
        }
        // No match gives no position, but the cycle still continues toward piece 7.
        return std::nullopt;
    }
    if (piece != 7)
        return std::nullopt;
    m_nextPiece = -1;
    // Piece 7 holds the hours' fifth bit in bit 0 and the rate code in bits 1-2.
    const auto rate = RateFromCode((m_pieces[7] >> 1) & 0x03);
    const Timecode tc{((m_pieces[7] & 0x01) << 4) | m_pieces[6], (m_pieces[5] << 4) | m_pieces[4],
                      (m_pieces[3] << 4) | m_pieces[2], (m_pieces[1] << 4) | m_pieces[0]};
    // A bad label also clears the last cycle, so the next halfway check has nothing to build on.
    if (!rate || !IsValid(tc, *rate)) {
        m_lastCycle.reset();
        return std::nullopt;
    }
    m_lastCycle = MtcPosition{MtcPosition::Kind::Running, tc, *rate, 7};
    return m_lastCycle;
}

std::optional<MtcPosition> MtcParser::SysExEnd() {
    // 7F dev 01 01 hh mm ss ff: a full frame, to any device.
    if (m_sysexSize != 8 || m_sysex[0] != 0x7F || m_sysex[2] != 0x01 || m_sysex[3] != 0x01)
        return std::nullopt;
    // The rate code sits in bits 5-6 of the hours byte, and the hours in bits 0-4.
    const auto rate = RateFromCode((m_sysex[4] >> 5) & 0x03);
    const Timecode tc{m_sysex[4] & 0x1F, m_sysex[5], m_sysex[6], m_sysex[7]};
    if (!rate || !IsValid(tc, *rate))
        return std::nullopt;
    // A locate breaks the run of quarter frames: the next cycle starts afresh.
    m_nextPiece = -1;
    m_lastCycle.reset();
    return MtcPosition{MtcPosition::Kind::FullFrame, tc, *rate, 0};
}

// Each piece is a nibble of a digit pair; any piece outside 0-6 packs hours bit 4 and the rate's
// enum value.
std::uint8_t QuarterFrameData(const Timecode& tc, FrameRate rate, int piece) {
    int value = 0;
    switch (piece) {
    case 0:
        value = tc.frames & 0x0F;
        break;
    case 1:
        value = tc.frames >> 4;
        break;
    case 2:
        value = tc.seconds & 0x0F;
        break;
    case 3:
        value = tc.seconds >> 4;
        break;
    case 4:
        value = tc.minutes & 0x0F;
        break;
    case 5:
        value = tc.minutes >> 4;
        break;
    case 6:
        value = tc.hours & 0x0F;
        break;
    default:
        value = ((tc.hours >> 4) & 0x01) | (int(rate) << 1);
        break;
    }
    return std::uint8_t((piece << 4) | value);
}

std::array<std::uint8_t, 10> FullFrameMessage(const Timecode& tc, FrameRate rate) {
    // Rate code in bits 5-6 of the hours byte, matching what SysExEnd reads back.
    return {kSysExStart,
            0x7F,
            0x7F,
            0x01,
            0x01,
            std::uint8_t((int(rate) << 5) | tc.hours),
            std::uint8_t(tc.minutes),
            std::uint8_t(tc.seconds),
            std::uint8_t(tc.frames),
            kSysExEnd};
}

} // namespace timecode
