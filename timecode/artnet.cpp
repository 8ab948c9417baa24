/*
 * Builds and reads the 19-byte Art-Net timecode datagram: encoding appends each field in wire
 * order, and parsing rejects anything without that header, opcode, protocol 14 or later, a known
 * rate and an in-range label.
 */
#include "artnet.h"

namespace timecode {

namespace {
constexpr char kId[8] = {'A', 'r', 't', '-', 'N', 'e', 't', '\0'};
constexpr int kOpTimeCode = 0x9700;
constexpr int kProtocol = 14;
constexpr int kSize = 19;
} // namespace

QByteArray EncodeArtNetTimecode(const Timecode& tc, FrameRate rate, int streamId) {
    QByteArray d(kId, 8);
    d.append(char(kOpTimeCode & 0xFF));
    d.append(char(kOpTimeCode >> 8));
    d.append(char(0));
    d.append(char(kProtocol));
    d.append(char(0));
    d.append(char(streamId & 0xFF));
    d.append(char(tc.frames));
    d.append(char(tc.seconds));
    d.append(char(tc.minutes));
    d.append(char(tc.hours));
    d.append(char(int(rate)));
    return d;
}

std::optional<ArtNetTimecode> ParseArtNetTimecode(const QByteArray& d) {
    if (d.size() < kSize || !d.startsWith(QByteArray(kId, 8)))
        return std::nullopt;
    // Read unsigned so that bytes above 127 do not turn negative.
    const auto byte = [&d](int i) { return int(static_cast<unsigned char>(d[i])); };
    // The opcode is read low byte first and the protocol high byte first, matching the encoder.
    if ((byte(8) | (byte(9) << 8)) != kOpTimeCode || ((byte(10) << 8) | byte(11)) < kProtocol)
        return std::nullopt;
    const auto rate = RateFromCode(byte(18));
    // Bytes 14 to 17 carry frames up to hours, so they are listed here from hours down.
    const Timecode tc{byte(17), byte(16), byte(15), byte(14)};
    if (!rate || !IsValid(tc, *rate))
        return std::nullopt;
    return ArtNetTimecode{tc, *rate, byte(13)};
}

} // namespace timecode
