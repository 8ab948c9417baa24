// One recovery copy of a document with unsaved changes: what the GUI thread spends on it (the
// snapshot of the list, the only part that is not on the worker) and what the whole copy takes
// (encoded, written, fsynced, renamed), with the memory it needs on top of the document.
//
//   BM_AutosaveCopy/N   a document of N cues (short messages, as recordings give them), one cue
//                       changed before each copy. gui_ms: the GUI thread's share in wall time (goal:
//                       at most 50 ms at 1,000,000 cues), gui_cpu_ms the same in the thread's CPU time
//                       (what it is on a machine that runs nothing else); total_ms: from the change until the
//                       copy is on disk; peak_extra_MB: the largest resident size during the copy minus the
//                       one before it; file_MB: the copy's size.
//
//     bench_autosave                          # 1,000,000 cues
//     KADENZO_BENCH_SMOKE=1 bench_autosave    # 10,000 cues
#include "autosave.h"
#include "cuedocument.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// CPU time of the calling thread in ms: what it spent, whatever else the machine ran meanwhile.
double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Resident set size now, in bytes.
long ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// The largest resident size while it lives, sampled every millisecond.
class PeakResident {
public:
    PeakResident()
        : m_peak(ResidentBytes())
        , m_thread([this] {
            while (!m_stop.load()) {
                m_peak = std::max(m_peak.load(), ResidentBytes());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }) {}
    ~PeakResident() { Stop(); }
    PeakResident(const PeakResident&) = delete;
    PeakResident& operator=(const PeakResident&) = delete;
    long Stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return std::max(m_peak.load(), ResidentBytes());
    }

private:
    std::atomic<long> m_peak;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TV24List ShortCues(int count) {
    TV24List list;
    for (int i = 0; i < count; ++i) {
        TV24Cue& cue = list.AddNew();
        cue.Time = i;
        const std::uint8_t bytes[] = {0x90, std::uint8_t(i), std::uint8_t(i >> 8), 0x7F, 0x0D};
        cue.SetBytes(bytes, sizeof bytes);
        cue.Length = sizeof bytes;
    }
    return list;
}

void BM_AutosaveCopy(benchmark::State& state) {
    const int count = int(state.range(0));
    QTemporaryDir dir;
    TCueDocument document;
    document.Import(ShortCues(count));
    // Only WriteNow makes copies here: the interval never ends within the run.
    recovery::TDocumentAutosave autosave(document, dir.path(), 24 * 60 * 60 * 1000);
    double guiMs = 0;
    double guiCpuMs = 0;
    double totalMs = 0;
    double worstGuiMs = 0;
    long peakExtra = 0;
    int copies = 0;
    for (auto _ : state) {
        document.StoreTime(copies % count, copies);
        const long before = ResidentBytes();
        PeakResident peak;
        const double cpuStart = ThreadCpuMs();
        const auto start = Clock::now();
        autosave.WriteNow();
        const auto handedOver = Clock::now();
        guiCpuMs += ThreadCpuMs() - cpuStart;
        autosave.Flush();
        const auto written = Clock::now();
        peakExtra = std::max(peakExtra, peak.Stop() - before);
        const double gui = Ms(handedOver - start);
        guiMs += gui;
        worstGuiMs = std::max(worstGuiMs, gui);
        totalMs += Ms(written - start);
        ++copies;
        state.SetIterationTime(std::chrono::duration<double>(written - start).count());
    }
    if (autosave.CopiesWritten() != copies) {
        state.SkipWithError(autosave.LastError().toStdString().c_str());
        return;
    }
    state.counters["cues"] = count;
    state.counters["gui_ms"] = guiMs / copies;
    state.counters["gui_worst_ms"] = worstGuiMs;
    state.counters["gui_cpu_ms"] = guiCpuMs / copies;
    state.counters["total_ms"] = totalMs / copies;
    state.counters["peak_extra_MB"] = double(peakExtra) / 1e6;
    state.counters["file_MB"] = double(QFileInfo(autosave.Path()).size()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool smoke = std::getenv("KADENZO_BENCH_SMOKE") != nullptr;
    benchmark::RegisterBenchmark("BM_AutosaveCopy", BM_AutosaveCopy)
        ->Arg(smoke ? 10'000 : 1'000'000)
        ->Iterations(smoke ? 2 : 10)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
