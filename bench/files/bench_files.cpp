// Open, sort and save of 1,000,000 cues (0-16 data bytes each), in random and in sorted time order.
// Each is measured next to a floor on the same bytes: one read, a decode into a flat array of plain
// structs and the same shell sort; for saving, a flat encode written the same way. The ratios and
// the resident memory of a loaded list are printed at the end of the run.

#include "v24file.h"
#include "v24format.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>

namespace {

// A million cues; a thousand in a smoke run (KADENZO_BENCH_SMOKE, scripts/bench-smoke.sh), which only
// shows that every benchmark still runs.
int CueCount() {
    // Read once; only whether the variable is set matters, not its value.
    static const int count = qEnvironmentVariableIsSet("KADENZO_BENCH_SMOKE") ? 1'000 : 1'000'000;
    return count;
}
constexpr int MaxData = 16;

// The floor's cue: a plain struct with room for the bytes the editor types.
struct FlatCue {
    std::int32_t time;
    bool flag;
    std::uint8_t aux;
    std::uint8_t length;
    std::uint8_t data[MaxData];
};

std::vector<FlatCue> MakeCues() {
    std::mt19937 random(20240601);
    std::vector<FlatCue> cues(static_cast<std::size_t>(CueCount()));
    for (FlatCue& cue : cues) {
        cue.time = static_cast<std::int32_t>(random() % 8640000);
        cue.flag = random() % 16 == 0;
        cue.aux = static_cast<std::uint8_t>(random());
        cue.length = static_cast<std::uint8_t>(random() % (MaxData + 1));
        // All 16 bytes are filled, not just length of them, so bytes past the length hold random
        // values.
        for (auto& b : cue.data)
            b = static_cast<std::uint8_t>(random());
    }
    return cues;
}

void FlatEncode(const std::vector<FlatCue>& cues, std::uint8_t settings, std::vector<std::uint8_t>& out) {
    // Every record has one size: the longest cue's data plus the fixed part. Example: a longest
    // length of 16 gives 16 + RecordFixedSize.
    int maxLength = 0;
    for (const FlatCue& cue : cues)
        maxLength = std::max<int>(maxLength, cue.length);
    const int recordSize = maxLength + v24::RecordFixedSize;
    // Zero-filled, so the bytes after each cue's data up to the record size stay 0.
    out.assign(v24::HeaderSize + cues.size() * static_cast<std::size_t>(recordSize), 0);
    std::copy(v24::Signature.begin(), v24::Signature.end(), out.begin());
    out[v24::RecordSizeOffset] = static_cast<std::uint8_t>(recordSize);
    out[v24::SettingsOffset] = settings;
    std::uint8_t* record = out.data() + v24::HeaderSize;
    for (const FlatCue& cue : cues) {
        // Time goes out as three little-endian bytes; bits above 24 are dropped.
        record[0] = static_cast<std::uint8_t>(cue.time);
        record[1] = static_cast<std::uint8_t>(cue.time >> 8);
        record[2] = static_cast<std::uint8_t>(cue.time >> 16);
        // The flag is the top bit of byte 3; bytes 4 and 5 hold aux and the data length.
        record[3] = cue.flag ? 0x80 : 0;
        record[4] = cue.aux;
        record[5] = cue.length;
        std::memcpy(record + v24::RecordFixedSize, cue.data, cue.length);
        record += recordSize;
    }
}

bool FlatDecode(const QByteArray& file, std::vector<FlatCue>& cues) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.constData());
    const auto size = static_cast<std::size_t>(file.size());
    if (size < v24::HeaderSize || !std::equal(v24::Signature.begin(), v24::Signature.end(), bytes))
        return false;
    const int recordSize = bytes[v24::RecordSizeOffset];
    // A record smaller than the fixed part cannot hold a cue; this also keeps zero out of the
    // division below.
    if (recordSize < v24::RecordFixedSize)
        return false;
    // Trailing bytes that do not fill a record are ignored. Example: 100 bytes after the header
    // with recordSize 22 give 4 records.
    const std::size_t count = (size - v24::HeaderSize) / static_cast<std::size_t>(recordSize);
    cues.clear();
    cues.reserve(count);
    const std::uint8_t* record = bytes + v24::HeaderSize;
    for (std::size_t n = 0; n < count; ++n, record += recordSize) {
        FlatCue cue{};
        // The bytes promote to int before shifting, so the 24-bit time comes out non-negative.
        cue.time = record[0] | (record[1] << 8) | (record[2] << 16);
        cue.flag = (record[3] & 0x80) != 0;
        cue.aux = record[4];
        cue.length = record[5];
        // Copies at most the stored length, the record's data room and the struct's 16 bytes, so a
        // bad length overruns neither buffer.
        std::memcpy(cue.data, record + v24::RecordFixedSize,
                    static_cast<std::size_t>(
                        std::min({int(cue.length), recordSize - v24::RecordFixedSize, MaxData})));
        cues.push_back(cue);
    }
    return true;
}

// The list's shell sort, on plain structs.
void FlatSort(std::vector<FlatCue>& cues) {
    const int count = static_cast<int>(cues.size());
    // Gaps follow h = 3h + 1 up to the first one above count/9. Example: 1000 cues give 1, 4, 13,
    // 40, 121, so sorting starts at gap 121.
    int h = 1;
    while (h <= count / 9)
        h = 3 * h + 1;
    while (h > 0) {
        for (int i = h; i < count; ++i) {
            // The strict comparison leaves equal times where they are within a gap's pass.
            if (!(cues[static_cast<std::size_t>(i - h)].time > cues[static_cast<std::size_t>(i)].time))
                continue;
            const FlatCue v = cues[static_cast<std::size_t>(i)];
            int j = i;
            while (j >= h && cues[static_cast<std::size_t>(j - h)].time > v.time) {
                cues[static_cast<std::size_t>(j)] = cues[static_cast<std::size_t>(j - h)];
                j -= h;
            }
            cues[static_cast<std::size_t>(j)] = v;
        }
        // Integer division runs 121, 40, 13, 4, 1, then 0, which ends the loop after the gap-1
        // pass, a plain insertion sort.
        h /= 3;
    }
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Linux only: the VmRSS line of /proc/self/status, in KiB; stol skips the leading blanks and stops
// at " kB". -1 when no such line is found.
long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// Built once through Data: two files with the same cues, first in generation order, then sorted,
// plus the list and flat array Save and SaveFloor write.
struct Fixture {
    QTemporaryDir dir;
    QString files[2]; // random order, sorted order
    QString savePath;
    TV24List sorted;
    std::vector<FlatCue> flatSorted;
    qint64 fileSize = 0;

    Fixture() {
        std::vector<FlatCue> cues = MakeCues();
        std::vector<std::uint8_t> bytes;
        const char* names[2] = {"random.v24", "sorted.v24"};
        for (int order = 0; order < 2; ++order) {
            // Sorting before the second encode makes files[1] hold the same cues in time order.
            if (order == 1)
                FlatSort(cues);
            // The floor's encoder writes the test files, so Open and OpenFloor read identical
            // bytes.
            FlatEncode(cues, 99, bytes);
            files[order] = dir.filePath(QLatin1String(names[order]));
            QFile file(files[order]);
            // Every benchmark depends on these files, so a failed write aborts the whole run.
            if (!file.open(QIODevice::WriteOnly) || file.write(reinterpret_cast<const char*>(bytes.data()),
                                                               qint64(bytes.size())) != qint64(bytes.size()))
                std::abort();
        }
        // Both files have the same size, so the last one's stands for either.
        fileSize = static_cast<qint64>(bytes.size());
        flatSorted = std::move(cues);
        // The list Save writes, read through the program's own reader from the sorted file.
        if (!v24::ReadFile(files[1], sorted))
            std::abort();
        savePath = dir.filePath(QStringLiteral("saved.v24"));
    }
};

Fixture& Data() {
    static Fixture fixture;
    return fixture;
}

void Open(benchmark::State& state) {
    // Range argument 0 reads the random-order file, 1 the sorted one.
    const QString& path = Data().files[state.range(0)];
    TV24List list;
    for (auto _ : state) {
        // A failed read marks the benchmark with an error, but the loop goes on.
        if (!v24::ReadFile(path, list))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(list.Count());
    }
}

void OpenFloor(benchmark::State& state) {
    const QString& path = Data().files[state.range(0)];
    std::vector<FlatCue> cues;
    for (auto _ : state) {
        // Read, decode and sort together, the same steps the program's decode takes as Sort's
        // comment notes, so the two can be compared.
        if (!FlatDecode(ReadAll(path), cues))
            state.SkipWithError("read failed");
        FlatSort(cues);
        benchmark::DoNotOptimize(cues.data());
    }
}

void Sort(benchmark::State& state) {
    // Decode sorts, so the list is built in file order from the flat decode.
    TV24List original;
    std::vector<FlatCue> flat;
    FlatDecode(ReadAll(Data().files[state.range(0)]), flat);
    // Only time, length and data are carried over; flag and aux keep their defaults.
    for (const FlatCue& f : flat) {
        TV24Cue cue;
        cue.Time = f.time;
        cue.Length = f.length;
        for (int i = 0; i < f.length; ++i)
            cue.SetByte(std::uint8_t(i), f.data[i]);
        original.Add(std::move(cue));
    }
    for (auto _ : state) {
        state.PauseTiming();
        // The copy is made outside the timing so each iteration sorts the same unsorted list.
        TV24List list = original;
        state.ResumeTiming();
        list.Sort();
        benchmark::DoNotOptimize(list.Count());
        state.PauseTiming();
        list = TV24List(); // freeing is not part of the sort
        state.ResumeTiming();
    }
}

void SortFloor(benchmark::State& state) {
    std::vector<FlatCue> original;
    FlatDecode(ReadAll(Data().files[state.range(0)]), original);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<FlatCue> cues = original;
        state.ResumeTiming();
        FlatSort(cues);
        benchmark::DoNotOptimize(cues.data());
    }
}

// Each iteration overwrites the same file in the temporary folder with the sorted list.
void Save(benchmark::State& state) {
    for (auto _ : state) {
        if (!v24::WriteFile(Data().savePath, Data().sorted))
            state.SkipWithError("write failed");
    }
}

void SaveFloor(benchmark::State& state) {
    std::vector<std::uint8_t> bytes;
    for (auto _ : state) {
        // Encodes again each time, as Save must, and writes through the program's own WriteBytes,
        // so only the encode differs from Save.
        FlatEncode(Data().flatSorted, 99, bytes);
        if (!v24::WriteBytes(Data().savePath, reinterpret_cast<const char*>(bytes.data()),
                             qint64(bytes.size())))
            state.SkipWithError("write failed");
    }
}

// Collects the mean time of every run and prints each measurement's ratio to its floor at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Iteration runs add their time and iterations per name, pooling repetitions into one mean; a
    // reported mean aggregate replaces that sum with its own time and iteration count.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                // Over all repetitions: the mean time of one iteration.
                Total& total = m_totals[run.run_name.str()];
                total.seconds += run.real_accumulated_time;
                total.iterations += double(run.iterations);
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean") {
                m_totals[run.run_name.str()] = {run.real_accumulated_time, double(run.iterations)};
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::map<std::string, double> seconds;
        for (const auto& [name, total] : m_totals)
            seconds[name] = total.seconds / total.iterations;
        std::printf("\nRatio to the floor, mean real time (target: open <= 1.5, save <= 1.5):\n");
        for (const auto& [name, mean] : seconds) {
            // The floor's name puts "Floor" before the first slash, or at the end: "Open/random"
            // pairs with "OpenFloor/random", "Save" with "SaveFloor".
            std::string floor = name;
            const auto slash = floor.find('/');
            floor.insert(slash == std::string::npos ? floor.size() : slash, "Floor");
            const auto it = seconds.find(floor);
            // Floor runs themselves, and names without a matching floor, print nothing.
            if (name.find("Floor") == std::string::npos && it != seconds.end())
                std::printf("  %-22s %7.1f ms vs %7.1f ms  ratio %.2f\n", name.c_str(), mean * 1e3,
                            it->second * 1e3, mean / it->second);
        }
    }

private:
    struct Total {
        double seconds = 0;
        double iterations = 0;
    };
    std::map<std::string, Total> m_totals;
};

// Data() is called first, so the fixture's own allocations, made when it is first built, come
// before the first reading; the list lives in a block and is freed once printed.
void ReportMemory() {
    const Fixture& data = Data();
    const long before = ResidentKiB();
    {
        TV24List list;
        if (!v24::ReadFile(data.files[0], list))
            std::abort();
        const long after = ResidentKiB();
        // Example: a rise of 30,000 KiB for a 20,000 KiB file prints ratio 1.50.
        const double file = double(data.fileSize) / 1024.0;
        std::printf(
            "Resident memory of %d loaded cues: %ld KiB for a file of %.0f KiB, ratio %.2f (target <= 3)\n",
            list.Count(), after - before, file, double(after - before) / file);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Unknown arguments end the run with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Measured before any benchmark runs, so no earlier run's allocations remain.
    ReportMemory();
    // Each benchmark is registered twice, argument 0 for the random-order file and 1 for the
    // sorted one; the suffix lets the reporter pair it with its floor.
    for (int order = 0; order < 2; ++order) {
        const std::string suffix = order == 0 ? "/random" : "/sorted";
        benchmark::RegisterBenchmark(("Open" + suffix).c_str(), Open)
            ->Arg(order)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("OpenFloor" + suffix).c_str(), OpenFloor)
            ->Arg(order)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Sort" + suffix).c_str(), Sort)
            ->Arg(order)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("SortFloor" + suffix).c_str(), SortFloor)
            ->Arg(order)
            ->Unit(benchmark::kMillisecond);
    }
    // Save has a single variant, writing the sorted list.
    benchmark::RegisterBenchmark("Save", Save)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SaveFloor", SaveFloor)->Unit(benchmark::kMillisecond);
    // The reporter prints the usual console output and, at the end, the ratios.
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
