#pragma once

#include <climits>
#include <cstdint>

// The limits of a V24 file, in one place: every codec, tool, window and the command line keeps to
// these, so that what the editor holds is what a file can keep. No Qt.
namespace v24limits {

// A record keeps a time in 24 bits: 16777215 hundredths is 46:36:12.15. Times run from 0 to here.
inline constexpr std::int32_t LastTime = 0xFFFFFF;

// A record is its 6 fixed bytes (time, flag, aux byte, length) and the data; the record size is one
// byte of the header, so a cue carries at most 255 - 6 data bytes.
inline constexpr int RecordFixedBytes = 6;
inline constexpr int MaxCueBytes = 255 - RecordFixedBytes;

// Records per file: the list counts its cues in an int.
inline constexpr std::int64_t MaxRecords = INT_MAX;

// The grid's masked HEX editor has room for this many bytes; a longer cue is edited without the mask.
inline constexpr int MaskBytes = 16;

// True when a time can be written to a file as it is.
[[nodiscard]] constexpr bool TimeFits(std::int64_t time) {
    return time >= 0 && time <= LastTime;
}

} // namespace v24limits
