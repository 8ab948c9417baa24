// Feeds arbitrary bytes to the V24 reader. Besides crashes and sanitizer reports it stops on a broken
// property: a refused file leaves the list alone, an accepted one is sorted and complete, and writing
// an accepted list and reading it back gives the same cues and the same bytes again.

#include "v24format.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

bool SameCue(const TV24Cue& a, const TV24Cue& b) {
    // A decoded time fits 24 bits, so the writer keeps it as it is.
    if (a.Time != b.Time || a.Flag != b.Flag || a.AuxByte != b.AuxByte || a.Length != b.Length)
        return false;
    for (int i = 0; i < a.Length; ++i) {
        if (a.GetByte(static_cast<std::uint8_t>(i)) != b.GetByte(static_cast<std::uint8_t>(i)))
            return false;
    }
    return true;
}

void Check(std::span<const std::uint8_t> bytes) {
    TV24List list;
    list.Settings = 1;
    TV24Cue sentinel;
    sentinel.Time = -5;
    list.Add(sentinel);

    const v24::Status status = v24::Decode(bytes, list);
    if (!status) {
        Require(!status.reason.empty(), "a refusal gives a reason");
        Require(list.Settings == 1 && list.Count() == 1 && list.GetCue(0).Time == -5,
                "a refusal leaves the list");
        return;
    }
    const int recordSize = bytes[v24::RecordSizeOffset];
    Require(recordSize >= v24::RecordFixedSize, "a record size below 6 is refused");
    Require(list.Settings == bytes[v24::SettingsOffset], "settings come from byte 20");
    Require(static_cast<std::size_t>(list.Count()) == (bytes.size() - v24::HeaderSize) / recordSize,
            "every complete record is a cue");
    for (int i = 1; i < list.Count(); ++i)
        Require(list.GetCue(i - 1).Time <= list.GetCue(i).Time, "the list is sorted");

    if (list.MaxLength() > v24limits::MaxCueBytes) {
        std::vector<std::uint8_t> out{42};
        const int before = list.Count();
        Require(!v24::Encode(list, out) && out.size() == 1 && list.Count() == before,
                "too long cues are refused");
        return;
    }
    TV24List copy = list;
    std::vector<std::uint8_t> first;
    Require(v24::Encode(copy, first).ok, "an accepted list can be written");
    TV24List back;
    Require(v24::Decode(first, back).ok, "a written file can be read");
    Require(back.Settings == list.Settings && back.Count() == list.Count(), "round trip keeps the list");
    for (int i = 0; i < list.Count(); ++i)
        Require(SameCue(copy.GetCue(i), back.GetCue(i)), "round trip keeps every cue");
    std::vector<std::uint8_t> second;
    Require(v24::Encode(back, second).ok && second == first, "writing again gives the same bytes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        Check(std::span(data, size));
    } catch (...) {
        Require(false, "nothing is thrown");
    }
    return 0;
}
