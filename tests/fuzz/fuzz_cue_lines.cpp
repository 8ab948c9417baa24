// Feeds arbitrary text to the cue-line reader (clipboard and CSV) and to the field readers of the
// cue-text codec. Besides crashes and sanitizer reports it stops on a broken property: a refusal names
// a line and a column and leaves the result alone; an accepted text, written again in every form,
// reads back as the same cues and settings; an accepted time, offset or ASCII text written again reads
// back as the same value.

#include "cuelines.h"
#include "cuetext.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

bool SameCues(const std::vector<TV24Cue>& a, const std::vector<TV24Cue>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t n = 0; n < a.size(); ++n) {
        if (a[n].Time != b[n].Time || a[n].Flag != b[n].Flag || a[n].AuxByte != b[n].AuxByte ||
            a[n].Length != b[n].Length)
            return false;
        for (int i = 0; i < a[n].Length; ++i) {
            if (a[n].GetByte(static_cast<std::uint8_t>(i)) != b[n].GetByte(static_cast<std::uint8_t>(i)))
                return false;
        }
    }
    return true;
}

void Check(std::string_view text, char separator) {
    cuelines::Decoded decoded;
    decoded.cues.emplace_back().Time = -5;
    cuelines::Error error;
    if (!cuelines::Decode(text, decoded, error, separator)) {
        Require(error.line >= 1 && !error.column.empty() && !error.reason.empty(),
                "a refusal names line and column");
        Require(decoded.cues.size() == 1 && decoded.cues[0].Time == -5 && !decoded.settings,
                "a refusal leaves the result alone");
        return;
    }
    for (const TV24Cue& cue : decoded.cues) {
        Require(cue.Time >= 0 && cue.Time <= v24limits::LastTime, "times lie within 24 bits");
        Require(cue.Length <= v24limits::MaxCueBytes, "at most 249 bytes");
        Require(cuetext::ParseTime(cuetext::FormatTime(cue.Time)) == cue.Time, "a time reads back");
    }
    TV24List list;
    list.Settings = decoded.settings.value_or(TV24List::DefaultSettings);
    for (const TV24Cue& cue : decoded.cues)
        list.Add(cue);
    for (const cuelines::WriteOptions& options :
         {cuelines::WriteOptions::Clipboard(), cuelines::WriteOptions::Csv(),
          cuelines::WriteOptions::Csv(','), cuelines::WriteOptions{'\t', true, true, "\n"}}) {
        const std::string again = cuelines::Encode(list, options);
        cuelines::Decoded back;
        Require(cuelines::Decode(again, back, error), "written text reads back");
        Require(SameCues(back.cues, decoded.cues), "the same cues come back");
        Require(back.settings.has_value() == options.settingsLine, "a settings line only when written");
        Require(!back.settings || *back.settings == list.Settings, "the same settings come back");
        Require(back.header == options.header && back.separator == options.separator,
                "header and separator found");
        Require(cuelines::Encode(list, options) == again, "writing is repeatable");
    }
}

// The field readers on the whole text.
void CheckFields(std::string_view text) {
    if (const cuetext::TimeRead time = cuetext::ReadTime(text); time.Ok()) {
        Require(time.time >= 0 && time.time <= v24limits::LastTime, "a time lies within 24 bits");
        Require(cuetext::ParseTime(cuetext::FormatTime(time.time)) == time.time, "a read time reads back");
    } else {
        Require(!time.error.empty(), "a refused time gives a reason");
    }
    if (const cuetext::TimeRead offset = cuetext::ReadOffset(text); offset.Ok()) {
        Require(offset.time >= -v24limits::LastTime && offset.time <= v24limits::LastTime,
                "an offset lies within 24 bits");
        Require(cuetext::ParseOffset(cuetext::FormatTime(offset.time)) == offset.time,
                "an offset reads back");
    }
    std::vector<std::uint8_t> bytes;
    if (cuetext::ReadEscapedAscii(text, bytes, 4096).empty()) {
        std::vector<std::uint8_t> back;
        Require(cuetext::ReadEscapedAscii(cuetext::EscapedAscii(bytes.data(), bytes.size()), back, 4096)
                        .empty() &&
                    back == bytes,
                "ASCII with escapes reads back");
    }
    bytes.clear();
    if (cuetext::ReadHex(text, bytes, v24limits::MaxCueBytes).empty()) {
        std::vector<std::uint8_t> back;
        Require(cuetext::ReadHex(cuetext::HexPairs(bytes.data(), bytes.size(), true, ' '), back,
                                 v24limits::MaxCueBytes)
                        .empty() &&
                    back == bytes,
                "HEX reads back");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        CheckFields(text);
        Check(text, 0);
        // The same text read with each separator forced, as `v24 import --sep` does.
        for (char separator : {'\t', ';', ','})
            Check(text, separator);
    } catch (...) {
        Require(false, "nothing is thrown");
    }
    return 0;
}
