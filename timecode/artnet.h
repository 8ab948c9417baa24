#pragma once

#include "timecode.h"

#include <QByteArray>

#include <optional>

// Art-Net timecode (OpTimeCode): one UDP datagram on port 6454 per frame.
namespace timecode {

inline constexpr quint16 kArtNetPort = 6454;

struct ArtNetTimecode {
    Timecode tc;
    FrameRate rate = FrameRate::Fps25;
    int streamId = 0;
};

// "Art-Net\0", OpCode 0x9700 (little-endian), protocol version 14 (high byte first), two filler
// bytes (the second the stream id), then frames, seconds, minutes, hours and the type 0-3.
[[nodiscard]] QByteArray EncodeArtNetTimecode(const Timecode& tc, FrameRate rate, int streamId = 0);
// Null for any other datagram: another Art-Net packet, too short, a protocol before 14, a field
// out of range. Longer datagrams are read (later protocol versions may append).
[[nodiscard]] std::optional<ArtNetTimecode> ParseArtNetTimecode(const QByteArray& datagram);

} // namespace timecode
