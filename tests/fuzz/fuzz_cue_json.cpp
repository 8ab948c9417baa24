// Feeds arbitrary bytes to the JSON import of `v24`. Besides crashes and sanitizer reports it stops on
// a broken property: a refusal gives a reason and leaves the list alone; an accepted list written as
// JSON reads back the same, and so does the same list through CSV.

#include "cuejson.h"
#include "cuelines.h"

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
    if (a.Time != b.Time || a.Flag != b.Flag || a.AuxByte != b.AuxByte || a.Length != b.Length)
        return false;
    for (int i = 0; i < a.Length; ++i) {
        if (a.GetByte(static_cast<std::uint8_t>(i)) != b.GetByte(static_cast<std::uint8_t>(i)))
            return false;
    }
    return true;
}

bool SameList(const TV24List& a, const TV24List& b) {
    if (a.Settings != b.Settings || a.Count() != b.Count())
        return false;
    for (int i = 0; i < a.Count(); ++i) {
        if (!SameCue(a.GetCue(i), b.GetCue(i)))
            return false;
    }
    return true;
}

void Check(const QByteArray& json) {
    TV24List list;
    list.Settings = 1;
    list.AddNew().Time = -5;
    QString error;
    if (!cuejson::FromJson(json, list, error)) {
        Require(!error.isEmpty(), "a refusal gives a reason");
        Require(list.Settings == 1 && list.Count() == 1 && list.GetCue(0).Time == -5,
                "a refusal leaves the list");
        return;
    }
    TV24List back;
    Require(cuejson::FromJson(cuejson::ToJson(list), back, error), "written JSON reads back");
    Require(SameList(list, back), "the same list comes back from JSON");

    cuelines::Decoded decoded;
    cuelines::Error lineError;
    Require(cuelines::Decode(cuelines::Encode(list, cuelines::WriteOptions::Csv()), decoded, lineError),
            "every list JSON accepts can be written as CSV");
    const TV24List fromCsv = cuelines::ToList(std::move(decoded));
    Require(SameList(list, fromCsv), "the same list comes back from CSV");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        Check(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    } catch (...) {
        Require(false, "nothing is thrown");
    }
    return 0;
}
