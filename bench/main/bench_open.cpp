// Opening, checking and saving 1,000,000 and 10,000,000 cues of up to 16 data bytes (records of 22
// bytes), in random and in time order, each against a plain single-thread reader or writer in the
// same run:
//   PlainRead   reads the whole file (warm cache) with stdio and decodes every record into an array
//               of time, length and bytes; no sort.
//   PlainWrite  encodes the same cues into one buffer and writes it with stdio; PlainWriteSync the
//               same and waits for the disk (fdatasync) before it closes, as every save does.
//   Check       what `v24 check` does with one file (v24::CheckFile): the header checked and every
//               record read, no cues built. CheckProcess: `v24 check FILE` as a process of its own,
//               start and end included.
//   WindowOpen  the shown main window from Open to idle: the file read and sorted, the grid painted,
//               the collision marks and the timeline's summary done.
//   Save        the window's document saved (a list in time order, as every save leaves it).
// The ratio of each to the plain reader (or writers) of the same file is printed at the end, in real
// time and in the CPU time of the whole process (every thread): on a machine shared with other work
// the second shows what the work itself costs.
//
//   bench_open --write FILE CUES SORTED   writes the test file of CUES cues (SORTED 0 or 1) to FILE;
//   bench_open --peak FILE    opens FILE in the window and prints the peak resident memory (VmHWM)
//                             and the longest stretch the window's thread did not get to its events;
//                             a process of its own, so that nothing else has raised the peak. Then it
//                             opens the file again over itself and saves it, and prints the longest
//                             stretch of each.
// WindowOpen and Save also count gui_ms: the longest such stretch over their runs (goal: 50 ms).

#include "cuedocument.h"
#include "cuegrid.h"
#include "formparts.h"
#include "mainform.h"
#include "v24file.h"
#include "v24format.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int MaxData = 16;

// The sizes measured: a thousand in a smoke run (KADENZO_BENCH_SMOKE, scripts/bench-smoke.sh), which
// only shows that every benchmark still runs.
std::vector<std::int64_t> Sizes() {
    if (qEnvironmentVariableIsSet("KADENZO_BENCH_SMOKE"))
        return {1000};
    return {1'000'000, 10'000'000};
}

// The plain reader's cue.
struct PlainCue {
    std::int32_t time;
    std::uint8_t length;
    std::uint8_t data[MaxData];
};

// C-style: one fread of the whole file, one pass over the records.
bool PlainRead(const char* path, std::vector<std::uint8_t>& buffer, std::vector<PlainCue>& cues) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    buffer.resize(static_cast<std::size_t>(size));
    const bool read = std::fread(buffer.data(), 1, buffer.size(), file) == buffer.size();
    std::fclose(file);
    if (!read || buffer.size() < std::size_t{v24::HeaderSize})
        return false;
    const std::size_t recordSize = buffer[v24::RecordSizeOffset];
    if (recordSize < std::size_t{v24::RecordFixedSize})
        return false;
    const std::size_t count = (buffer.size() - v24::HeaderSize) / recordSize;
    cues.resize(count);
    const std::uint8_t* record = buffer.data() + v24::HeaderSize;
    const std::size_t room = std::min<std::size_t>(recordSize - v24::RecordFixedSize, MaxData);
    for (std::size_t n = 0; n < count; ++n, record += recordSize) {
        PlainCue& cue = cues[n];
        cue.time = record[0] | (record[1] << 8) | (record[2] << 16);
        cue.length = record[5];
        std::memcpy(cue.data, record + v24::RecordFixedSize, std::min<std::size_t>(cue.length, room));
    }
    return true;
}

// C-style: the records encoded into one buffer, written with one fwrite; with sync, on the disk
// before the file is closed.
bool PlainWrite(const char* path, const std::vector<PlainCue>& cues, std::vector<std::uint8_t>& buffer,
                bool sync = false) {
    std::uint8_t longest = 0;
    for (const PlainCue& cue : cues)
        longest = std::max(longest, cue.length);
    const std::size_t recordSize = std::size_t{longest} + v24::RecordFixedSize;
    buffer.assign(v24::HeaderSize + cues.size() * recordSize, 0);
    std::copy(v24::Signature.begin(), v24::Signature.end(), buffer.begin());
    buffer[v24::RecordSizeOffset] = static_cast<std::uint8_t>(recordSize);
    buffer[v24::SettingsOffset] = 99;
    std::uint8_t* record = buffer.data() + v24::HeaderSize;
    for (const PlainCue& cue : cues) {
        record[0] = static_cast<std::uint8_t>(cue.time);
        record[1] = static_cast<std::uint8_t>(cue.time >> 8);
        record[2] = static_cast<std::uint8_t>(cue.time >> 16);
        record[5] = cue.length;
        std::memcpy(record + v24::RecordFixedSize, cue.data, cue.length);
        record += recordSize;
    }
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return false;
    bool written = std::fwrite(buffer.data(), 1, buffer.size(), file) == buffer.size();
    if (sync)
        written = written && std::fflush(file) == 0 && ::fdatasync(fileno(file)) == 0;
    return std::fclose(file) == 0 && written;
}

// The test file of this size and order (0 random, 1 time order). Each cue has 0 to 16 data bytes,
// at least one cue 16, so the records are 22 bytes.
bool WriteTestFile(const std::string& path, std::int64_t cues, std::int64_t order) {
    std::mt19937 random(20261217);
    std::vector<PlainCue> list(static_cast<std::size_t>(cues));
    for (PlainCue& cue : list) {
        cue.time = static_cast<std::int32_t>(random() % 8'640'000);
        cue.length = static_cast<std::uint8_t>(random() % (MaxData + 1));
        for (std::uint8_t& b : cue.data)
            b = static_cast<std::uint8_t>(random());
    }
    list.front().length = MaxData;
    if (order == 1)
        std::stable_sort(list.begin(), list.end(),
                         [](const PlainCue& a, const PlainCue& b) { return a.time < b.time; });
    std::vector<std::uint8_t> buffer;
    return PlainWrite(path.c_str(), list, buffer);
}

// The test file, written once per run.
const std::string& FileWith(std::int64_t cues, std::int64_t order) {
    static QTemporaryDir dir;
    static std::map<std::pair<std::int64_t, std::int64_t>, std::string> paths;
    std::string& path = paths[{cues, order}];
    if (path.empty()) {
        path = QDir(dir.path()).filePath(QStringLiteral("cues%1-%2.v24").arg(cues).arg(order)).toStdString();
        if (!WriteTestFile(path, cues, order))
            std::abort();
    }
    return path;
}

std::string OutPath() {
    static QTemporaryDir dir;
    return QDir(dir.path()).filePath(QStringLiteral("out.v24")).toStdString();
}

// Every event posted so far, and those they post in turn (a handful of rounds).
void Settle() {
    for (int round = 0; round < 4; ++round)
        QCoreApplication::processEvents();
}

std::unique_ptr<TMainForm>& Form() {
    static std::unique_ptr<TMainForm> form;
    return form;
}

TMainForm& ShownForm() {
    auto& form = Form();
    if (!form) {
        form = std::make_unique<TMainForm>();
        form->show();
        GridOf(*form)->setFocus();
        Settle();
    }
    return *form;
}

// The longest time the window's thread went without handling its events while it ran: a timer
// that asks to run every 5 ms notes each gap between its runs (so 5 ms is the least it can show).
class TGuiWatch {
public:
    TGuiWatch() {
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    }
    void Start() {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_timer.start();
    }
    // Ends a stretch and answers its longest gap: the events that are due are handled, so that the
    // last gap is noted too.
    double Stop() {
        QCoreApplication::processEvents();
        Tick();
        m_timer.stop();
        return m_longest;
    }

private:
    void Tick() {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, double(now - m_last) / 1e6);
        m_last = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    double m_longest = 0;
};

// Open to idle in the shown window: read, sorted, painted, every follower of the document done.
bool OpenInWindow(TMainForm& form, const QString& path) {
    if (!form.LoadFromFile(path))
        return false;
    form.repaint();
    GridOf(form)->viewport()->repaint();
    Settle();
    return true;
}

void BM_PlainRead(benchmark::State& state) {
    const std::string& path = FileWith(state.range(0), state.range(1));
    std::vector<std::uint8_t> buffer;
    std::vector<PlainCue> cues;
    for (auto _ : state) {
        if (!PlainRead(path.c_str(), buffer, cues))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(cues.data());
    }
}

void BM_Check(benchmark::State& state) {
    const QString path = QString::fromStdString(FileWith(state.range(0), state.range(1)));
    for (auto _ : state) {
        if (!v24::CheckFile(path))
            state.SkipWithError("check failed");
    }
}

void BM_CheckProcess(benchmark::State& state) {
    std::string path = FileWith(state.range(0), state.range(1));
    std::string program = V24_BINARY;
    std::string command = "check";
    char* const args[] = {program.data(), command.data(), path.data(), nullptr};
    for (auto _ : state) {
        pid_t child = 0;
        int status = 0;
        if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, args, environ) != 0 ||
            ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("v24 check failed");
    }
}

void BM_WindowOpen(benchmark::State& state) {
    const QString path = QString::fromStdString(FileWith(state.range(0), state.range(1)));
    TMainForm& form = ShownForm();
    TGuiWatch watch;
    double gui = 0;
    for (auto _ : state) {
        state.PauseTiming();
        form.Document()->New(); // the former document's freeing is not part of the open
        form.Document()->FinishDisposal();
        Settle();
        watch.Start();
        state.ResumeTiming();
        if (!OpenInWindow(form, path))
            state.SkipWithError("open failed");
        state.PauseTiming();
        gui = std::max(gui, watch.Stop());
        state.counters["gui_ms"] = gui;
        state.ResumeTiming();
    }
    if (form.Document()->List().Count() != state.range(0))
        state.SkipWithError("not every cue arrived");
    form.Document()->New();
    Settle();
}

void PlainWriteOf(benchmark::State& state, bool sync) {
    std::vector<std::uint8_t> buffer;
    std::vector<PlainCue> cues;
    if (!PlainRead(FileWith(state.range(0), 1).c_str(), buffer, cues))
        state.SkipWithError("read failed");
    const std::string out = OutPath();
    for (auto _ : state) {
        if (!PlainWrite(out.c_str(), cues, buffer, sync))
            state.SkipWithError("write failed");
    }
}

void BM_PlainWrite(benchmark::State& state) {
    PlainWriteOf(state, false);
}

void BM_PlainWriteSync(benchmark::State& state) {
    PlainWriteOf(state, true);
}

void BM_Save(benchmark::State& state) {
    TMainForm& form = ShownForm();
    if (!OpenInWindow(form, QString::fromStdString(FileWith(state.range(0), 1))))
        state.SkipWithError("open failed");
    const QString out = QString::fromStdString(OutPath());
    TGuiWatch watch;
    double gui = 0;
    for (auto _ : state) {
        watch.Start();
        if (!form.SaveToFile(out))
            state.SkipWithError("save failed");
        state.PauseTiming();
        gui = std::max(gui, watch.Stop());
        state.counters["gui_ms"] = gui;
        state.ResumeTiming();
    }
    form.Document()->New();
    Settle();
}

// Collects the mean time of every case and prints its ratio to the plain reader or writer of the
// same file at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                Total& total = m_totals[run.run_name.str()];
                total.seconds += run.real_accumulated_time;
                total.cpuSeconds += run.cpu_accumulated_time;
                total.iterations += double(run.iterations);
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf(
            "\nRatio to the plain reader (Save: to the plain writer, without and with fdatasync), mean "
            "real time, then mean CPU time of all threads:\n");
        for (const auto& [name, total] : m_totals) {
            const auto slash = name.find('/');
            if (slash == std::string::npos || name.starts_with("BM_Plain"))
                continue;
            const bool save = name.starts_with("BM_Save");
            for (const char* against :
                 save ? std::vector{"BM_PlainWrite", "BM_PlainWriteSync"} : std::vector{"BM_PlainRead"}) {
                const auto it = m_totals.find(against + name.substr(slash));
                if (it == m_totals.end())
                    continue;
                const Total& other = it->second;
                const double real = total.seconds / total.iterations;
                const double otherReal = other.seconds / other.iterations;
                const double cpu = total.cpuSeconds / total.iterations;
                const double otherCpu = other.cpuSeconds / other.iterations;
                std::printf("  %-36s %8.1f ms vs %8.1f ms %-17s ratio %.2f   CPU %8.1f ms vs %8.1f ms  ratio "
                            "%.2f\n",
                            name.c_str(), real * 1e3, otherReal * 1e3, against, real / otherReal, cpu * 1e3,
                            otherCpu * 1e3, cpu / otherCpu);
            }
        }
    }

private:
    struct Total {
        double seconds = 0;
        double cpuSeconds = 0;
        double iterations = 0;
    };
    std::map<std::string, Total> m_totals;
};

long PeakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "--write") == 0)
        return WriteTestFile(argv[2], std::atoll(argv[3]), std::atoll(argv[4])) ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "--peak") == 0) {
        const long before = PeakKiB();
        TMainForm& form = ShownForm();
        const QString path = QString::fromLocal8Bit(argv[2]);
        TGuiWatch watch;
        watch.Start();
        bool done = OpenInWindow(form, path);
        const double openGui = watch.Stop();
        const long peak = PeakKiB();
        const int count = form.Document()->List().Count();
        // The same file again over the open one: the list replaced goes as well.
        watch.Start();
        done = done && OpenInWindow(form, path);
        const double againGui = watch.Stop();
        form.Document()->FinishDisposal();
        watch.Start();
        done = done && form.SaveToFile(QString::fromStdString(OutPath()));
        Settle();
        const double saveGui = watch.Stop();
        std::printf("%s: %d cues, peak resident memory %ld KiB (%ld KiB before the open); the window's "
                    "thread held up for at most %.1f ms while it opened, %.1f ms opening it again over "
                    "itself, %.1f ms saving it\n",
                    argv[2], count, peak, before, openGui, againGui, saveGui);
        Form().reset();
        return done ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const std::vector<std::int64_t> sizes = Sizes();
    const auto args = [&sizes](benchmark::internal::Benchmark* b) {
        for (const std::int64_t size : sizes)
            for (const std::int64_t order : {0, 1})
                b->Args({size, order});
        b->ArgNames({"cues", "sorted"})
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
    };
    args(benchmark::RegisterBenchmark("BM_PlainRead", BM_PlainRead));
    args(benchmark::RegisterBenchmark("BM_Check", BM_Check));
    args(benchmark::RegisterBenchmark("BM_CheckProcess", BM_CheckProcess));
    args(benchmark::RegisterBenchmark("BM_WindowOpen", BM_WindowOpen));
    using Function = void (*)(benchmark::State&);
    for (const std::int64_t size : sizes) {
        for (const auto& [name, function] :
             {std::pair<const char*, Function>{"BM_PlainWrite", BM_PlainWrite},
              std::pair<const char*, Function>{"BM_PlainWriteSync", BM_PlainWriteSync},
              std::pair<const char*, Function>{"BM_Save", BM_Save}}) {
            benchmark::RegisterBenchmark(name, function)
                ->Args({size, 1})
                ->ArgNames({"cues", "sorted"})
                ->Unit(benchmark::kMillisecond)
                ->MeasureProcessCPUTime()
                ->UseRealTime();
        }
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    Form().reset(); // before the application object goes
    return 0;
}
