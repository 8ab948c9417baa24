// The remote's soak run: `v24 serve` plays a show into pseudo-terminals while several clients send it
// random commands for minutes or hours (two HTTP clients, one OSC client, a WebSocket subscriber and
// an OSC subscriber). Every cue's bytes name its list and index ("<LIIIII>"), so each byte that
// arrives is identified; the run checks that no cue is lost or doubled within a stretch of play,
// samples the service's memory, compares the cues that arrived with the `sent` the player reports and
// measures the lateness. `--quiet` plays the same show without commands, for the comparison.
//
//   soak_remote --minutes 60 [--seed N] [--report-minutes 5] [--quiet] [--v24 PATH]
//
// Exit 0: nothing lost or doubled, the figures agree, the service lived and ended cleanly; 1: a
// fault found; 2: the run could not be set up. Under KADENZO_BENCH_SMOKE it runs a few seconds.

#include "oscmessage.h"
#include "ptypair.h"
#include "showfile.h"
#include "v24file.h"
#include "v24obj.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <QWebSocket>

#include <lo/lo.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void Print(const QString& text) {
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// --- the shows ------------------------------------------------------------------------------------

// One list of the soak: cues every 10 hundredths from `offset`, each "<" list, five digits of its
// index, ">". Show a plays lists 0, 1, 2 into ptys 0, 1, 2; show b lists 3 and 4 into ptys 0 and 1.
// No cue lies on a time ≡ 8 (mod 10): the times the clients send are of that form, so that whether
// a range or a jump includes a cue at exactly its time never matters.
struct ListInfo {
    int offset = 0; // hundredths
    int cues = 0;
    [[nodiscard]] int Time(int index) const { return offset + index * 10; }
    // The first cue at or after time, or `cues` when none.
    [[nodiscard]] int FirstFrom(int time) const {
        return std::clamp(time <= offset ? 0 : (time - offset + 9) / 10, 0, cues);
    }
    // The last cue at or before time, or -1.
    [[nodiscard]] int LastUpTo(int time) const {
        return time < offset ? -1 : std::min(cues - 1, (time - offset) / 10);
    }
};

constexpr int ListCount = 5;
constexpr int PtyCount = 3;
constexpr std::array<int, ListCount> ListPty{0, 1, 2, 0, 1};
constexpr int FrameSize = 8;

std::array<ListInfo, ListCount> g_lists{};

bool WriteSoakList(const QString& path, int list) {
    TV24List cues;
    for (int i = 0; i < g_lists[std::size_t(list)].cues; ++i) {
        TV24Cue& cue = cues.AddNew();
        cue.Time = g_lists[std::size_t(list)].Time(i);
        const QByteArray frame =
            QStringLiteral("<%1%2>").arg(list).arg(i, 5, 10, QLatin1Char('0')).toLatin1();
        for (int b = 0; b < FrameSize; ++b)
            cue.SetByte(std::uint8_t(b), std::uint8_t(frame[b]));
        cue.Length = FrameSize;
    }
    return bool(v24::WriteFile(path, cues));
}

// --- what arrives on the ptys ---------------------------------------------------------------------

struct Received {
    int list = 0;
    int index = 0;
    int pty = 0;
    std::int64_t ns = 0;
};

// Reads every pty master on a thread of its own, so that a busy event loop does not make cues look
// late; stamps each read with the steady clock the clients use for their commands.
class PtyReader {
public:
    explicit PtyReader(std::array<PtyPair, PtyCount>& ptys)
        : m_ptys(ptys) {
        m_thread = std::thread([this] { Run(); });
    }
    ~PtyReader() {
        m_stop = true;
        m_thread.join();
    }
    PtyReader(const PtyReader&) = delete;
    PtyReader& operator=(const PtyReader&) = delete;

    [[nodiscard]] std::vector<Received> Copy() const {
        const std::lock_guard lock(m_mutex);
        return m_cues;
    }
    [[nodiscard]] std::int64_t Garbage() const { return m_garbage; }

private:
    void Run() {
        std::array<QByteArray, PtyCount> pending;
        while (!m_stop) {
            std::array<pollfd, PtyCount> fds{};
            for (int p = 0; p < PtyCount; ++p)
                fds[std::size_t(p)] = {m_ptys[std::size_t(p)].Master(), POLLIN, 0};
            if (::poll(fds.data(), PtyCount, 100) <= 0)
                continue;
            const std::int64_t ns = NowNs();
            for (int p = 0; p < PtyCount; ++p) {
                if ((fds[std::size_t(p)].revents & POLLIN) == 0)
                    continue;
                char buffer[4096];
                const ssize_t n = ::read(fds[std::size_t(p)].fd, buffer, sizeof buffer);
                if (n > 0)
                    Parse(pending[std::size_t(p)], QByteArray(buffer, qsizetype(n)), p, ns);
            }
        }
    }
    void Parse(QByteArray& pending, const QByteArray& bytes, int pty, std::int64_t ns) {
        pending += bytes;
        std::vector<Received> found;
        qsizetype at = 0;
        while (pending.size() - at >= FrameSize) {
            if (pending[at] != '<' || pending[at + 7] != '>') {
                ++m_garbage;
                ++at;
                continue;
            }
            bool ok = false;
            const int index = pending.mid(at + 2, 5).toInt(&ok);
            const int list = pending[at + 1] - '0';
            if (!ok || list < 0 || list >= ListCount) {
                ++m_garbage;
                ++at;
                continue;
            }
            found.push_back({list, index, pty, ns});
            at += FrameSize;
        }
        pending.remove(0, at);
        const std::lock_guard lock(m_mutex);
        m_cues.insert(m_cues.end(), found.begin(), found.end());
    }

    std::array<PtyPair, PtyCount>& m_ptys;
    mutable std::mutex m_mutex;
    std::vector<Received> m_cues;
    std::atomic<std::int64_t> m_garbage{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// --- the commands the clients sent ----------------------------------------------------------------

struct Command {
    QString client;
    QString name; // start, stop, pause, resume, goto, load, status, or "bad" for a malformed one
    std::int64_t sentNs = 0;
    std::int64_t answerNs = 0;
    int code = 0;            // 200, 400, 401, 409 …; 0: no answer
    std::optional<int> from; // start's from, goto's time (hundredths)
    std::optional<int> to;
    int loops = 1;
    QString show; // load's show
};

[[nodiscard]] bool MovesPosition(const Command& c) {
    return c.name == QLatin1String("start") || c.name == QLatin1String("stop") ||
           c.name == QLatin1String("goto") || c.name == QLatin1String("load");
}
[[nodiscard]] bool ChangesTiming(const Command& c) {
    return MovesPosition(c) || c.name == QLatin1String("pause") || c.name == QLatin1String("resume");
}
// A command that did something, or may have: one without an answer counts as done.
[[nodiscard]] bool MayHaveActed(const Command& c) {
    return c.code == 200 || c.code == 0;
}

// --- the check ------------------------------------------------------------------------------------

// How the cues are judged. A stretch of play runs from one position-changing command (start, goto,
// load, stop) to the next; within it, each list's indices must follow one another (pause and resume
// included), wrapping only from the range's last cue to its first when the start asked for loops.
//
// The edge: a command takes effect somewhere between the moment it was sent and the moment its
// answer came back, and a cue written just before that reaches the reader thread a little later.
// So every cue that arrives between the send and the answer plus Grace is ambiguous: it belongs to
// the old stretch when it continues it (the next index, or the range's wrap), otherwise it opens the
// new one. Commands whose windows overlap (two clients at once) form one edge; when such an edge
// holds more than one command that moved the position, or one without an answer, nothing is
// expected of the new stretch's first cue. Otherwise a start with `from` or a goto says which cue
// comes first (the first at or after the time); cues that the ambiguity gave to the old stretch
// may stand for the new stretch's first ones.
constexpr std::int64_t GraceNs = 50'000'000;

struct Edge {
    std::int64_t begin = 0;
    std::int64_t end = 0;
    std::vector<const Command*> acted; // commands in it that moved the position (or may have)
};

struct Findings {
    std::int64_t lost = 0;
    std::int64_t doubled = 0;
    std::int64_t disorder = 0;     // a cue before the one expected that was not there before
    std::int64_t edges = 0;        // stretches begun
    std::int64_t edgesChecked = 0; // of them, those whose first cue was known and checked
    std::int64_t wraps = 0;
    std::array<std::int64_t, ListCount> received{};
    std::vector<double> latenessMs; // per cue, against the earliest of its segment
    QStringList examples;           // the first faults, for the log
};

std::vector<Edge> Edges(const std::vector<Command>& commands) {
    std::vector<const Command*> moving;
    for (const Command& c : commands)
        if (MovesPosition(c) && MayHaveActed(c))
            moving.push_back(&c);
    std::sort(moving.begin(), moving.end(),
              [](const Command* a, const Command* b) { return a->sentNs < b->sentNs; });
    std::vector<Edge> edges;
    for (const Command* c : moving) {
        const std::int64_t end = (c->code == 0 ? c->sentNs + 5'000'000'000 : c->answerNs) + GraceNs;
        if (!edges.empty() && c->sentNs <= edges.back().end) {
            edges.back().end = std::max(edges.back().end, end);
            edges.back().acted.push_back(c);
        } else {
            edges.push_back({c->sentNs, end, {c}});
        }
    }
    return edges;
}

// Windows in which the timing changed (any command that acted on the clock), for the lateness.
std::vector<std::pair<std::int64_t, std::int64_t>> TimingWindows(const std::vector<Command>& commands) {
    std::vector<std::pair<std::int64_t, std::int64_t>> windows;
    for (const Command& c : commands)
        if (ChangesTiming(c) && MayHaveActed(c))
            windows.emplace_back(c.sentNs, (c.code == 0 ? c.sentNs + 5'000'000'000 : c.answerNs) + GraceNs);
    std::sort(windows.begin(), windows.end());
    return windows;
}

// What the stretch after an edge is known to be.
struct Stretch {
    // The loaded show's last cue time, where a jump past the end lands; 0 when not known.
    int showEnd = 0;
    bool rangeKnown = false;
    std::optional<int> from;
    std::optional<int> to;
    int loops = 1;
    std::optional<int> expectedTime; // the first cue is the first at or after this time
};

int ShowEnd(const QString& show) {
    int end = 0;
    for (int l = 0; l < ListCount; ++l)
        if ((show == QLatin1String("a.v24show")) == (l < 3))
            end = std::max(end, g_lists[std::size_t(l)].Time(g_lists[std::size_t(l)].cues - 1));
    return end;
}

void ApplyEdge(const Edge& edge, Stretch& s) {
    s.expectedTime.reset();
    if (edge.acted.size() != 1 || edge.acted.front()->code != 200) {
        s.rangeKnown = false;
        for (const Command* c : edge.acted)
            if (c->name == QLatin1String("load"))
                s.showEnd = 0;
        return;
    }
    const Command& c = *edge.acted.front();
    if (c.name == QLatin1String("start")) {
        s.rangeKnown = true;
        s.from = c.from;
        s.to = c.to;
        s.loops = c.loops;
        s.expectedTime = c.from;
    } else if (c.name == QLatin1String("goto")) {
        // A jump is held within the range: before its start it lands on the start, past its end
        // (`to`, or the show's last cue) on the end, whose cue is then sent.
        const std::optional<int> end =
            s.to ? s.to : (s.showEnd > 0 ? std::optional<int>(s.showEnd) : std::nullopt);
        if (s.rangeKnown && c.from && s.from && end)
            s.expectedTime = std::clamp(*c.from, *s.from, std::max(*s.from, *end));
    } else {
        s.rangeKnown = false;
        if (c.name == QLatin1String("load"))
            s.showEnd = ShowEnd(c.show);
    }
}

std::int64_t g_begin = 0; // when the run began, for the times in the notes

void Note(Findings& f, const Received& at, const QString& text) {
    if (f.examples.size() < 20)
        f.examples << QStringLiteral("%1 s: %2").arg(double(at.ns - g_begin) / 1e9, 0, 'f', 3).arg(text);
}

void CheckList(int list, const std::vector<Received>& cues, const std::vector<Edge>& edges,
               const std::vector<std::pair<std::int64_t, std::int64_t>>& timing, Findings& f) {
    const ListInfo& info = g_lists[std::size_t(list)];
    Stretch stretch;
    stretch.showEnd = ShowEnd(QStringLiteral("a.v24show"));
    int stretchFirst = -1;
    int last = -1;                 // the stretch's last index; -1 before its first cue
    std::optional<int> passFirst;  // where a wrap goes back to
    int rangeLast = info.cues - 1; // where a wrap comes from
    std::vector<char> seen(std::size_t(info.cues), 0);
    std::vector<int> heldOld; // indices given to the old stretch within the edge heldEdge
    std::size_t heldEdge = SIZE_MAX;
    std::size_t openings = 0;  // stretches opened within the edge the cues are in
    bool pendingOpen = false;  // the cue after an edge of several commands may open a stretch
    bool extraOpening = false; // the edge heldEdge began before the stretch of the one before opened
    // How many stretches may open within an edge: one per command, and one more when the stretch
    // of the edge before it still waits for its first cue (in flight when the edge began).
    auto allowed = [&](std::size_t at) {
        return edges[at].acted.size() + (heldEdge == at && extraOpening ? 1 : 0);
    };
    bool opened = false; // the stretch after the last edge passed has had its first cue
    std::size_t edge = 0;
    std::size_t window = 0;
    std::vector<double> segment; // offsets (receive minus due, ms) of the current lateness segment
    auto closeSegment = [&] {
        if (!segment.empty()) {
            const double least = *std::min_element(segment.begin(), segment.end());
            for (double o : segment)
                f.latenessMs.push_back(o - least);
        }
        segment.clear();
    };
    auto rangeOf = [&] {
        passFirst.reset();
        rangeLast = info.cues - 1;
        if (stretch.rangeKnown && stretch.from)
            passFirst = info.FirstFrom(*stretch.from);
        if (stretch.rangeKnown && stretch.to)
            rangeLast = info.LastUpTo(*stretch.to);
    };
    // A loop's next pass begins at its first cue; where that is not known, at or before the
    // stretch's first cue (a pass never begins after the place the stretch began at).
    auto wraps = [&](int index) {
        const bool mayLoop = !stretch.rangeKnown || stretch.loops != 1;
        return mayLoop && index <= last && (passFirst ? index == *passFirst : index <= stretchFirst);
    };
    auto continues = [&](int index) {
        if (last < 0)
            return false;
        if (index == last + 1 && last != rangeLast)
            return true;
        return wraps(index) && (!stretch.rangeKnown || last == rangeLast);
    };
    // The first cue of a new stretch, against what its edge expected.
    auto open = [&](const Received& c) {
        opened = true;
        ++f.edges;
        closeSegment();
        std::fill(seen.begin(), seen.end(), 0);
        rangeOf();
        // A jump onto the range's end after its last cue of this list leaves nothing to expect.
        const int expected = stretch.expectedTime ? info.FirstFrom(*stretch.expectedTime) : -1;
        if (stretch.expectedTime && expected <= rangeLast) {
            ++f.edgesChecked;
            if (c.index > expected) {
                std::int64_t missing = 0;
                for (int i = expected; i < c.index; ++i)
                    if (std::find(heldOld.begin(), heldOld.end(), i) == heldOld.end())
                        ++missing;
                if (missing > 0) {
                    f.lost += missing;
                    Note(f, c,
                         QStringLiteral("Liste %1: nach dem Befehl kam zuerst Cue %2 statt %3")
                             .arg(list)
                             .arg(c.index)
                             .arg(expected));
                }
            } else if (c.index < expected) {
                ++f.disorder;
                Note(f, c,
                     QStringLiteral("Liste %1: nach dem Sprung auf %2 kam Cue %3 vor der Zeit")
                         .arg(list)
                         .arg(*stretch.expectedTime)
                         .arg(c.index));
            }
        }
        last = c.index;
        stretchFirst = c.index;
        seen[std::size_t(c.index)] = 1;
    };
    auto within = [&](const Received& c) {
        if (c.index == last + 1 && last != rangeLast) {
            last = c.index;
        } else if (c.index > last) {
            f.lost += c.index - last - 1;
            Note(f, c, QStringLiteral("Liste %1: Lücke von Cue %2 bis %3").arg(list).arg(last).arg(c.index));
            last = c.index;
        } else if (wraps(c.index)) {
            // A new pass of a loop.
            ++f.wraps;
            closeSegment();
            if (stretch.rangeKnown && last != rangeLast) {
                f.lost += rangeLast - last;
                Note(f, c,
                     QStringLiteral("Liste %1: Durchlauf endete bei Cue %2 statt %3")
                         .arg(list)
                         .arg(last)
                         .arg(rangeLast));
            }
            passFirst = c.index;
            std::fill(seen.begin(), seen.end(), 0);
            last = c.index;
        } else if (seen[std::size_t(c.index)] != 0) {
            ++f.doubled;
            Note(f, c, QStringLiteral("Liste %1: Cue %2 doppelt").arg(list).arg(c.index));
            return;
        } else {
            ++f.disorder;
            Note(f, c, QStringLiteral("Liste %1: Cue %2 nach Cue %3").arg(list).arg(c.index).arg(last));
            return;
        }
        seen[std::size_t(c.index)] = 1;
    };

    for (const Received& c : cues) {
        if (c.list != list)
            continue;
        ++f.received[std::size_t(list)];
        if (c.index < 0 || c.index >= info.cues) {
            ++f.disorder;
            continue;
        }
        // Edges passed entirely before this cue, with no cue of their own: each says what the
        // stretch after it is, and this cue opens that stretch.
        std::optional<std::size_t> inside;
        while (edge < edges.size() && edges[edge].begin <= c.ns) {
            if (c.ns <= edges[edge].end) {
                inside = edge;
                break;
            }
            if (openings == 0) {
                ApplyEdge(edges[edge], stretch);
                if (heldEdge != edge)
                    heldOld.clear();
                opened = false;
            }
            // Some command of the edge may not have shown its first cue yet: the next cue may.
            pendingOpen = openings > 0 && openings < allowed(edge);
            openings = 0;
            ++edge;
        }
        if (inside) {
            pendingOpen = false;
            if (heldEdge != *inside) {
                heldOld.clear();
                heldEdge = *inside;
                // The stretch of the edge before has had no cue yet: this one may be its first.
                extraOpening = !opened;
            }
            if (opened && continues(c.index)) {
                if (openings == 0)
                    heldOld.push_back(c.index);
                within(c);
            } else if (openings < allowed(*inside)) {
                // A new stretch: each command of the edge may open one, in an order that only the
                // first of them is sure of; the cues after the edge continue the last.
                const bool afterOpenedStretch = opened;
                if (openings == 0)
                    ApplyEdge(edges[*inside], stretch);
                if (!afterOpenedStretch || openings > 0)
                    stretch.expectedTime.reset(); // it may still be the earlier edge's first cue
                ++openings;
                open(c);
            } else {
                within(c);
            }
        } else if (!opened) {
            open(c);
        } else if (pendingOpen && !continues(c.index)) {
            pendingOpen = false;
            stretch.expectedTime.reset();
            open(c);
        } else {
            pendingOpen = false;
            within(c);
        }

        // The lateness: only cues clear of every window in which the clock changed.
        bool clear = true;
        while (window < timing.size() && timing[window].second < c.ns) {
            closeSegment();
            ++window;
        }
        for (std::size_t w = window; w < timing.size() && timing[w].first <= c.ns; ++w)
            if (c.ns <= timing[w].second)
                clear = false;
        if (!clear)
            closeSegment();
        else
            segment.push_back(double(c.ns) / 1e6 - info.Time(c.index) * 10.0);
    }
    closeSegment();
}

Findings Check(const std::vector<Received>& cues, const std::vector<Command>& commands) {
    Findings f;
    const std::vector<Edge> edges = Edges(commands);
    const auto timing = TimingWindows(commands);
    for (int list = 0; list < ListCount; ++list)
        CheckList(list, cues, edges, timing, f);
    return f;
}

// The check checked on the run's own cues: one cue taken away from the middle of a quiet stretch
// must count as exactly one lost, the same cue received twice as exactly one doubled. Empty when so;
// otherwise what went wrong.
QString SelfProbe(const std::vector<Received>& cues, const std::vector<Command>& commands) {
    const std::vector<Edge> edges = Edges(commands);
    const auto timing = TimingWindows(commands);
    auto quiet = [&](std::int64_t from, std::int64_t to) {
        for (const auto& [begin, end] : timing)
            if (begin <= to + GraceNs && end >= from)
                return false;
        return true;
    };
    auto sameList = [&](std::size_t i, int step) -> std::optional<std::size_t> {
        for (std::size_t j = i; (step < 0 ? j > 0 : j + 1 < cues.size());) {
            j = step < 0 ? j - 1 : j + 1;
            if (cues[j].list == cues[i].list)
                return j;
        }
        return std::nullopt;
    };
    for (std::size_t i = cues.size() / 2; i < cues.size(); ++i) {
        const std::optional<std::size_t> before = sameList(i, -1);
        const std::optional<std::size_t> after = sameList(i, 1);
        if (!before || !after || cues[*before].index != cues[i].index - 1 ||
            cues[*after].index != cues[i].index + 1 || !quiet(cues[*before].ns, cues[*after].ns))
            continue;
        const Findings base = Check(cues, commands);
        std::vector<Received> fewer = cues;
        fewer.erase(fewer.begin() + std::ptrdiff_t(i));
        const Findings lost = Check(fewer, commands);
        std::vector<Received> more = cues;
        more.insert(more.begin() + std::ptrdiff_t(i) + 1, cues[i]);
        const Findings doubled = Check(more, commands);
        if (lost.lost != base.lost + 1 || lost.doubled != base.doubled)
            return QStringLiteral("ein fehlender Cue ergab verloren %1 statt %2")
                .arg(lost.lost)
                .arg(base.lost + 1);
        if (doubled.doubled != base.doubled + 1 || doubled.lost != base.lost)
            return QStringLiteral("ein doppelter Cue ergab doppelt %1 statt %2")
                .arg(doubled.doubled)
                .arg(base.doubled + 1);
        return {};
    }
    return QStringLiteral("kein Cue mitten in einem ruhigen Abschnitt zum Probieren");
}

// The rules of the check against small made-up runs of list 0 (one cue every 100 ms from index 0):
// each case a few commands and the cues as they arrived, with the faults it must find.
struct Case {
    const char* name;
    struct Cmd {
        const char* name;
        int sentMs;
        int answerMs;
        int code;
        std::optional<int> from; // start's from or goto's time, hundredths
        std::optional<int> to;
        int loops;
    };
    std::vector<Cmd> commands;
    std::vector<std::pair<int, int>> cues; // ms, index
    std::int64_t lost;
    std::int64_t doubled;
    std::int64_t disorder;
};

int CheckSelf() {
    const std::vector<Case> cases{
        {"ein Abschnitt, vollständig",
         {{"start", 0, 5, 200, 8, {}, 1}},
         {{10, 1}, {110, 2}, {210, 3}},
         0,
         0,
         0},
        {"eine Lücke", {{"start", 0, 5, 200, 8, {}, 1}}, {{10, 1}, {110, 2}, {410, 5}}, 2, 0, 0},
        {"ein Cue doppelt",
         {{"start", 0, 5, 200, 8, {}, 1}},
         {{10, 1}, {110, 2}, {111, 2}, {210, 3}},
         0,
         1,
         0},
        {"der erste Cue nach start fehlt", {{"start", 0, 5, 200, 8, {}, 1}}, {{110, 2}, {210, 3}}, 1, 0, 0},
        {"Pause und Fortsetzen ohne Lücke",
         {{"start", 0, 5, 200, 8, {}, 1},
          {"pause", 150, 160, 200, {}, {}, 1},
          {"resume", 900, 910, 200, {}, {}, 1}},
         {{10, 1}, {110, 2}, {155, 3}, {950, 4}},
         0,
         0,
         0},
        {"eine Pause, die einen Cue überspringt",
         {{"start", 0, 5, 200, 8, {}, 1},
          {"pause", 150, 160, 200, {}, {}, 1},
          {"resume", 900, 910, 200, {}, {}, 1}},
         {{10, 1}, {110, 2}, {950, 4}},
         1,
         0,
         0},
        {"ein Sprung beginnt beim ersten Cue ab seiner Zeit",
         {{"start", 0, 5, 200, 8, {}, 1}, {"goto", 300, 320, 200, 508, {}, 1}},
         {{10, 1}, {110, 2}, {210, 3}, {330, 51}, {430, 52}},
         0,
         0,
         0},
        {"ein Sprung, nach dem der erste Cue fehlt",
         {{"start", 0, 5, 200, 8, {}, 1}, {"goto", 300, 320, 200, 508, {}, 1}},
         {{10, 1}, {110, 2}, {210, 3}, {430, 52}},
         1,
         0,
         0},
        {"ein Cue im Flug, während der Sprung beantwortet wird",
         {{"start", 0, 5, 200, 8, {}, 1}, {"goto", 300, 320, 200, 508, {}, 1}},
         {{10, 1}, {110, 2}, {210, 3}, {310, 4}, {330, 51}},
         0,
         0,
         0},
        {"ein Sprung zurück sendet Cues erneut",
         {{"start", 0, 5, 200, 308, {}, 1}, {"goto", 300, 320, 200, 308, {}, 1}},
         {{10, 31}, {110, 32}, {210, 33}, {330, 31}, {430, 32}},
         0,
         0,
         0},
        {"nach Stopp und Start beginnt ein neuer Abschnitt",
         {{"start", 0, 5, 200, 8, {}, 1},
          {"stop", 250, 260, 200, {}, {}, 1},
          {"start", 400, 410, 200, 8, {}, 1}},
         {{10, 1}, {110, 2}, {210, 3}, {420, 1}, {520, 2}},
         0,
         0,
         0},
        {"eine Schleife kehrt an den Anfang zurück",
         {{"start", 0, 5, 200, 8, 38, 2}},
         {{10, 1}, {110, 2}, {210, 3}, {310, 1}, {410, 2}, {510, 3}},
         0,
         0,
         0},
        {"eine Schleife, die ihr Ende auslässt",
         {{"start", 0, 5, 200, 8, 38, 2}},
         {{10, 1}, {110, 2}, {310, 1}, {410, 2}, {510, 3}},
         1,
         0,
         0},
        {"eine Schleife bis Stopp über das Ende der Liste",
         {{"start", 0, 5, 200, 8, {}, 0}, {"goto", 100, 110, 200, 59978, {}, 1}},
         {{10, 1}, {130, 5998}, {230, 5999}, {330, 1}, {430, 2}},
         0,
         0,
         0},
        {"zwei Sprünge zugleich, jeder mit seinem Cue",
         {{"start", 0, 5, 200, 8, {}, 1},
          {"goto", 300, 320, 200, 508, {}, 1},
          {"goto", 310, 340, 200, 208, {}, 1}},
         {{10, 1}, {110, 2}, {315, 51}, {335, 21}, {430, 22}},
         0,
         0,
         0},
        {"zwei Befehle zugleich, der erste Cue des zweiten erst nach ihnen",
         {{"start", 0, 20, 200, {}, {}, 1}, {"goto", 10, 30, 200, 508, {}, 1}},
         {{15, 0}, {200, 51}, {300, 52}},
         0,
         0,
         0},
        {"zwei Befehle zugleich, danach eine Lücke",
         {{"start", 0, 20, 200, {}, {}, 1}, {"goto", 10, 30, 200, 508, {}, 1}},
         {{15, 0}, {200, 51}, {400, 53}},
         1,
         0,
         0},
        {"der erste Cue eines Starts kommt während des nächsten Sprungs an",
         {{"start", 0, 5, 200, 308, {}, 1}, {"goto", 100, 120, 200, 108, {}, 1}},
         {{110, 31}, {200, 31}, {300, 32}},
         0,
         0,
         0},
        {"ein abgelehnter Befehl trennt keinen Abschnitt",
         {{"start", 0, 5, 200, 8, {}, 1}, {"start", 150, 155, 409, 508, {}, 1}},
         {{10, 1}, {110, 2}, {210, 3}, {310, 3}},
         0,
         1,
         0},
        {"ein Cue vor der Zeit des Sprungs",
         {{"start", 0, 5, 200, 8, {}, 1}, {"goto", 300, 320, 200, 508, {}, 1}},
         {{10, 1}, {110, 2}, {210, 3}, {430, 40}},
         0,
         0,
         1},
    };
    int failed = 0;
    for (const Case& test : cases) {
        std::vector<Command> commands;
        for (const Case::Cmd& c : test.commands) {
            Command command;
            command.client = QStringLiteral("probe");
            command.name = QString::fromLatin1(c.name);
            command.sentNs = std::int64_t(c.sentMs) * 1'000'000;
            command.answerNs = std::int64_t(c.answerMs) * 1'000'000;
            command.code = c.code;
            command.from = c.from;
            command.to = c.to;
            command.loops = c.loops;
            commands.push_back(command);
        }
        std::vector<Received> cues;
        for (const auto& [ms, index] : test.cues)
            cues.push_back({0, index, 0, std::int64_t(ms) * 1'000'000});
        const Findings f = Check(cues, commands);
        const bool ok = f.lost == test.lost && f.doubled == test.doubled && f.disorder == test.disorder;
        Print(QStringLiteral("%1 %2: verloren %3, doppelt %4, außer der Reihe %5")
                  .arg(ok ? QStringLiteral("ok    ") : QStringLiteral("FEHLER"), QString::fromUtf8(test.name))
                  .arg(f.lost)
                  .arg(f.doubled)
                  .arg(f.disorder));
        if (!ok)
            failed = 1;
    }
    return failed;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(double(v.size()) * p))];
}

// Every command and cue in the order of time, for finding out what a fault was: ms since the start.
void WriteTrace(const QString& path, const std::vector<Received>& cues, const std::vector<Command>& commands,
                std::int64_t begin) {
    std::vector<std::pair<std::int64_t, QString>> lines;
    lines.reserve(commands.size() + cues.size());
    for (const Command& c : commands)
        lines.emplace_back(c.sentNs, QStringLiteral("%1 .. %2 %3 %4 from %5 to %6 loop %7 -> %8 %9")
                                         .arg(double(c.sentNs - begin) / 1e6, 0, 'f', 1)
                                         .arg(double(c.answerNs - begin) / 1e6, 0, 'f', 1)
                                         .arg(c.client, c.name)
                                         .arg(c.from.value_or(-1))
                                         .arg(c.to.value_or(-1))
                                         .arg(c.loops)
                                         .arg(c.code)
                                         .arg(c.show));
    for (const Received& r : cues)
        lines.emplace_back(r.ns, QStringLiteral("%1 cue %2/%3")
                                     .arg(double(r.ns - begin) / 1e6, 0, 'f', 1)
                                     .arg(r.list)
                                     .arg(r.index));
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (const auto& line : lines)
        file.write(line.second.toUtf8() + '\n');
}

// Checks a trace written by --trace again (with the check as it is now): the findings and the
// lateness. A trace without the loaded show's name takes it from the first cue after the load.
int AnalyzeTrace(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Print(QStringLiteral("soak: %1 lässt sich nicht lesen").arg(path));
        return 2;
    }
    std::vector<Command> commands;
    std::vector<Received> cues;
    auto ns = [](const QByteArray& ms) { return std::int64_t(ms.toDouble() * 1e6); };
    while (!file.atEnd()) {
        const QList<QByteArray> f = file.readLine().trimmed().split(' ');
        if (f.size() >= 3 && f[1] == "cue") {
            const QList<QByteArray> li = f[2].split('/');
            const int list = li.value(0).toInt();
            if (li.size() == 2 && list >= 0 && list < ListCount)
                cues.push_back({list, li[1].toInt(), ListPty[std::size_t(list)], ns(f[0])});
        } else if (f.size() >= 13 && f[1] == "..") {
            Command c;
            c.sentNs = ns(f[0]);
            c.answerNs = ns(f[2]);
            c.client = QString::fromLatin1(f[3]);
            c.name = QString::fromLatin1(f[4]);
            if (f[6].toInt() >= 0)
                c.from = f[6].toInt();
            if (f[8].toInt() >= 0)
                c.to = f[8].toInt();
            c.loops = f[10].toInt();
            c.code = f[12].toInt();
            c.show = f.size() > 13 ? QString::fromLatin1(f[13]) : QString();
            commands.push_back(c);
        }
    }
    for (Command& c : commands) {
        if (c.name != QLatin1String("load") || c.code != 200 || !c.show.isEmpty())
            continue;
        const auto next =
            std::find_if(cues.begin(), cues.end(), [&](const Received& r) { return r.ns > c.answerNs; });
        c.show =
            next != cues.end() && next->list >= 3 ? QStringLiteral("b.v24show") : QStringLiteral("a.v24show");
    }
    const Findings f = Check(cues, commands);
    Print(
        QStringLiteral("%1: %2 Befehle, %3 Cues, verloren %4, doppelt %5, außer der Reihe %6, Abschnitte %7 "
                       "(Anfang geprüft %8), Schleifen %9")
            .arg(path)
            .arg(commands.size())
            .arg(cues.size())
            .arg(f.lost)
            .arg(f.doubled)
            .arg(f.disorder)
            .arg(f.edges)
            .arg(f.edgesChecked)
            .arg(f.wraps));
    Print(QStringLiteral("  Verspätung: p50 %1 ms, p99 %2 ms, max %3 ms über %4 Cues")
              .arg(Percentile(f.latenessMs, 0.5), 0, 'f', 2)
              .arg(Percentile(f.latenessMs, 0.99), 0, 'f', 2)
              .arg(Percentile(f.latenessMs, 1.0), 0, 'f', 2)
              .arg(f.latenessMs.size()));
    for (const QString& e : f.examples)
        Print(QStringLiteral("  ! ") + e);
    return f.lost == 0 && f.doubled == 0 && f.disorder == 0 ? 0 : 1;
}

// --- the clients ----------------------------------------------------------------------------------

struct Context {
    quint16 http = 0;
    quint16 osc = 0;
    QByteArray token;
    std::vector<Command> commands;
    QRandomGenerator random;
    bool running = true;
};

// A random pause between commands: tens of milliseconds to seconds, most of them short.
int RandomGapMs(QRandomGenerator& r) {
    return int(std::exp(std::log(30.0) + r.generateDouble() * (std::log(3000.0) - std::log(30.0))));
}

// A time the clients send: never on a cue (see ListInfo).
int RandomTime(QRandomGenerator& r, int upTo) {
    return (r.bounded(std::max(upTo / 10, 1))) * 10 + 8;
}

QString TimeText(int cs) {
    return QStringLiteral("%1:%2:%3.%4")
        .arg(cs / 360000)
        .arg(cs / 6000 % 60, 2, 10, QLatin1Char('0'))
        .arg(cs / 100 % 60, 2, 10, QLatin1Char('0'))
        .arg(cs % 100, 2, 10, QLatin1Char('0'));
}

// One HTTP client: one request at a time on a fresh connection, answers read to their end.
class HttpClient : public QObject {
public:
    HttpClient(Context& context, QString name)
        : m_context(context)
        , m_name(std::move(name)) {
        m_timeout.setSingleShot(true);
        connect(&m_timeout, &QTimer::timeout, this, [this] { Finish(0); });
        connect(&m_socket, &QTcpSocket::readyRead, this, [this] { Read(); });
        connect(&m_socket, &QTcpSocket::disconnected, this, [this] { Read(); });
    }
    void Begin() { Next(); }

private:
    void Next() {
        if (!m_context.running)
            return;
        QTimer::singleShot(RandomGapMs(m_context.random), this, [this] { Send(); });
    }
    void Send() {
        QRandomGenerator& r = m_context.random;
        const int showLength = 6000 * 10;
        Command c;
        c.client = m_name;
        QByteArray method = "POST";
        QByteArray path;
        QByteArray body = "{}";
        QByteArray token = m_context.token;
        QByteArray host = "127.0.0.1:" + QByteArray::number(m_context.http);
        QByteArray type = "application/json";
        const int pick = int(r.bounded(100));
        if (pick < 22) {
            c.name = QStringLiteral("start");
            QJsonObject args;
            if (r.bounded(3) != 0) {
                c.from = RandomTime(r, showLength);
                args[QStringLiteral("from")] = TimeText(*c.from);
            }
            if (r.bounded(3) == 0) {
                c.to = std::min(c.from.value_or(0) + RandomTime(r, 3000), showLength + 8);
                args[QStringLiteral("to")] = TimeText(*c.to);
                c.loops = int(r.bounded(3)); // 0 (until stopped), 1 or 2
                args[QStringLiteral("loop")] = c.loops;
            }
            body = QJsonDocument(args).toJson(QJsonDocument::Compact);
        } else if (pick < 34) {
            c.name = QStringLiteral("stop");
        } else if (pick < 48) {
            c.name = QStringLiteral("pause");
        } else if (pick < 62) {
            c.name = QStringLiteral("resume");
        } else if (pick < 76) {
            c.name = QStringLiteral("goto");
            c.from = RandomTime(r, showLength);
            body = QJsonDocument(QJsonObject{{QStringLiteral("time"), TimeText(*c.from)}})
                       .toJson(QJsonDocument::Compact);
        } else if (pick < 84) {
            c.name = QStringLiteral("status");
            method = "GET";
            body.clear();
        } else if (pick < 88) {
            c.name = QStringLiteral("load");
            c.show = r.bounded(2) == 0 ? QStringLiteral("a.v24show") : QStringLiteral("b.v24show");
            body =
                QJsonDocument(QJsonObject{{QStringLiteral("show"), c.show}}).toJson(QJsonDocument::Compact);
        } else {
            // Malformed or unauthorised: answered with an error, nothing moves.
            c.name = QStringLiteral("bad");
            static const std::array<QByteArray, 9> kinds{"json",  "field", "time", "type",  "host",
                                                         "token", "none",  "path", "escape"};
            const QByteArray& kind = kinds[std::size_t(r.bounded(int(kinds.size())))];
            path = "/api/goto";
            if (kind == "json")
                body = "{\"time\": ";
            else if (kind == "field")
                body = R"({"tiem": "0:00:01.08"})";
            else if (kind == "time")
                body = R"({"time": "99:99:99"})";
            else if (kind == "type")
                type = "text/plain";
            else if (kind == "host")
                host = "evil.example:80";
            else if (kind == "token")
                token = "falsch";
            else if (kind == "none")
                token.clear();
            else if (kind == "path")
                path = "/api/nichts";
            else {
                path = "/api/load";
                body = R"({"show": "../a.v24show"})";
            }
        }
        if (path.isEmpty())
            path = "/api/" + c.name.toLatin1();
        QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
        if (!token.isEmpty())
            request += "Authorization: Bearer " + token + "\r\n";
        if (method == "POST")
            request +=
                "Content-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
        request += "Connection: close\r\n\r\n" + body;
        m_got.clear();
        c.sentNs = NowNs();
        m_current = c;
        m_busy = true;
        m_socket.abort();
        m_socket.connectToHost(QHostAddress::LocalHost, m_context.http);
        m_socket.write(request);
        m_timeout.start(5000);
    }
    void Read() {
        if (!m_busy)
            return;
        m_got += m_socket.readAll();
        const qsizetype end = m_got.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const qsizetype at = m_got.toLower().indexOf("content-length:");
        if (at < 0 || at > end) {
            if (m_socket.state() != QAbstractSocket::ConnectedState)
                Finish(m_got.mid(9, 3).toInt());
            return;
        }
        const qsizetype length =
            m_got.mid(at + 15, m_got.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
        if (m_got.size() >= end + 4 + length)
            Finish(m_got.mid(9, 3).toInt());
    }
    void Finish(int code) {
        if (!m_busy)
            return;
        m_busy = false;
        m_timeout.stop();
        m_current.code = code;
        m_current.answerNs = NowNs();
        m_context.commands.push_back(m_current);
        m_socket.abort();
        Next();
    }

    Context& m_context;
    QString m_name;
    QTcpSocket m_socket;
    QTimer m_timeout;
    QByteArray m_got;
    Command m_current;
    bool m_busy = false;
};

// The path and the first string and int arguments of an OSC message.
struct OscRead {
    QByteArray path;
    QByteArray text;
    int number = 0;
};
std::optional<OscRead> ReadOsc(QByteArray datagram) {
    int result = 0;
    lo_message message = lo_message_deserialise(datagram.data(), std::size_t(datagram.size()), &result);
    if (message == nullptr)
        return std::nullopt;
    OscRead read;
    read.path = lo_get_path(datagram.data(), ssize_t(datagram.size()));
    const char* types = lo_message_get_types(message);
    lo_arg** argv = lo_message_get_argv(message);
    for (int i = 0; i < lo_message_get_argc(message); ++i) {
        if (types[i] == 's' && read.text.isEmpty())
            read.text = &argv[i]->s;
        else if (types[i] == 'i')
            read.number = argv[i]->i;
    }
    lo_message_free(message);
    return read;
}

// The OSC client: commands over UDP, each answered by /kadenzo/reply (or /kadenzo/status).
class OscClient : public QObject {
public:
    explicit OscClient(Context& context)
        : m_context(context) {
        m_socket.bind(QHostAddress::LocalHost, 0);
        m_timeout.setSingleShot(true);
        connect(&m_timeout, &QTimer::timeout, this, [this] { Finish(0); });
        connect(&m_socket, &QUdpSocket::readyRead, this, [this] {
            while (m_socket.hasPendingDatagrams()) {
                const QNetworkDatagram d = m_socket.receiveDatagram();
                const std::optional<OscRead> read = ReadOsc(d.data());
                if (!read)
                    continue;
                if (read->path == "/kadenzo/reply")
                    Finish(read->number);
                else if (read->path == "/kadenzo/status" && m_current.name == QLatin1String("status"))
                    Finish(200);
            }
        });
    }
    void Begin() { Next(); }

private:
    void Next() {
        if (m_context.running)
            QTimer::singleShot(RandomGapMs(m_context.random), this, [this] { Send(); });
    }
    void Send() {
        QRandomGenerator& r = m_context.random;
        Command c;
        c.client = QStringLiteral("osc");
        QByteArray message;
        const int pick = int(r.bounded(100));
        if (pick < 20) {
            c.name = QStringLiteral("start");
            if (r.bounded(2) == 0) {
                c.from = RandomTime(r, 60000);
                message = OscMessage("/kadenzo/start", {TimeText(*c.from).toLatin1()});
            } else {
                message = OscMessage("/kadenzo/start");
            }
        } else if (pick < 35) {
            c.name = QStringLiteral("stop");
        } else if (pick < 50) {
            c.name = QStringLiteral("pause");
        } else if (pick < 65) {
            c.name = QStringLiteral("resume");
        } else if (pick < 80) {
            c.name = QStringLiteral("goto");
            c.from = RandomTime(r, 60000);
            message = OscMessage("/kadenzo/goto", {TimeText(*c.from).toLatin1()});
        } else if (pick < 88) {
            c.name = QStringLiteral("status");
        } else if (pick < 92) {
            c.name = QStringLiteral("load");
            c.show = r.bounded(2) == 0 ? QStringLiteral("a.v24show") : QStringLiteral("b.v24show");
            message = OscMessage("/kadenzo/load", {c.show.toLatin1()});
        } else {
            c.name = QStringLiteral("bad");
            switch (r.bounded(3)) {
            case 0:
                message = OscMessage("/kadenzo/goto", {"keine Zeit"});
                break;
            case 1:
                message = OscMessage("/kadenzo/load", {"../a.v24show"});
                break;
            default:
                // Not OSC at all: ignored, so no answer is awaited.
                m_socket.writeDatagram("kein OSC", QHostAddress::LocalHost, m_context.osc);
                Next();
                return;
            }
        }
        if (message.isEmpty())
            message = OscMessage(QByteArray("/kadenzo/" + c.name.toLatin1()).constData());
        c.sentNs = NowNs();
        m_current = c;
        m_busy = true;
        m_socket.writeDatagram(message, QHostAddress::LocalHost, m_context.osc);
        m_timeout.start(2000);
    }
    void Finish(int code) {
        if (!m_busy)
            return;
        m_busy = false;
        m_timeout.stop();
        m_current.code = code;
        m_current.answerNs = NowNs();
        m_context.commands.push_back(m_current);
        Next();
    }

    Context& m_context;
    QUdpSocket m_socket;
    QTimer m_timeout;
    Command m_current;
    bool m_busy = false;
};

// The WebSocket subscriber: counts the pushes, and adds up each output's `sent` over the runs (a
// run's figure falls back to 0 at the next start; the last one seen before that is its total).
class WsSubscriber : public QObject {
public:
    explicit WsSubscriber(Context& context)
        : m_context(context) {
        connect(&m_socket, &QWebSocket::connected, this,
                [this] { m_socket.sendTextMessage(QString::fromLatin1(m_context.token)); });
        connect(&m_socket, &QWebSocket::disconnected, this, [this] {
            if (m_context.running) {
                ++m_reconnects;
                QTimer::singleShot(500, this, [this] { Open(); });
            }
        });
        connect(&m_socket, &QWebSocket::textMessageReceived, this,
                [this](const QString& text) { Push(text); });
    }
    void Open() { m_socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/ws").arg(m_context.http))); }
    void Close() { m_socket.close(); }

    std::int64_t pushes = 0;
    std::map<QString, std::int64_t> finished; // per output: the sum of the runs before the current
    std::map<QString, std::int64_t> current;
    std::map<QString, double> worstP99;
    QJsonObject last;
    [[nodiscard]] int Reconnects() const { return m_reconnects; }
    [[nodiscard]] std::int64_t Sent(const QString& output) const {
        const auto f = finished.find(output);
        const auto c = current.find(output);
        return (f == finished.end() ? 0 : f->second) + (c == current.end() ? 0 : c->second);
    }

private:
    void Push(const QString& text) {
        const QJsonObject status = QJsonDocument::fromJson(text.toUtf8()).object();
        if (!status.contains(QStringLiteral("state")))
            return;
        ++pushes;
        last = status;
        for (const auto& v : status.value(QStringLiteral("outputs")).toArray()) {
            const QJsonObject o = v.toObject();
            const QString name = o.value(QStringLiteral("output")).toString();
            const std::int64_t sent = std::int64_t(o.value(QStringLiteral("sent")).toDouble());
            if (sent < current[name])
                finished[name] += current[name];
            current[name] = sent;
            worstP99[name] = std::max(worstP99[name], o.value(QStringLiteral("late_ms_p99")).toDouble());
        }
    }

    Context& m_context;
    QWebSocket m_socket;
    int m_reconnects = 0;
};

// The OSC subscriber: renews its subscription every 5 s and counts the pushed status messages.
class OscSubscriber : public QObject {
public:
    explicit OscSubscriber(Context& context)
        : m_context(context) {
        m_socket.bind(QHostAddress::LocalHost, 0);
        connect(&m_socket, &QUdpSocket::readyRead, this, [this] {
            while (m_socket.hasPendingDatagrams()) {
                const std::optional<OscRead> read = ReadOsc(m_socket.receiveDatagram().data());
                if (read && read->path == "/kadenzo/status")
                    ++pushes;
            }
        });
        m_renew.setInterval(5000);
        connect(&m_renew, &QTimer::timeout, this, [this] { Subscribe(); });
    }
    void Begin() {
        Subscribe();
        m_renew.start();
    }
    void Subscribe() {
        m_socket.writeDatagram(OscMessage("/kadenzo/subscribe"), QHostAddress::LocalHost, m_context.osc);
    }
    std::int64_t pushes = 0;

private:
    Context& m_context;
    QUdpSocket m_socket;
    QTimer m_renew;
};

// --- the service ----------------------------------------------------------------------------------

struct Memory {
    std::int64_t rssKb = 0;
    std::int64_t hwmKb = 0;
};

std::optional<Memory> ReadMemory(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Memory m;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            m.rssKb = line.mid(6).trimmed().split(' ').first().toLongLong();
        else if (line.startsWith("VmHWM:"))
            m.hwmKb = line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return m;
}

quint16 FreePort(bool udp) {
    if (udp) {
        QUdpSocket socket;
        socket.bind(QHostAddress::LocalHost, 0);
        return socket.localPort();
    }
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// A blocking request for the run's own steps (the final check).
std::pair<int, QJsonObject> Blocking(Context& context, const QByteArray& method, const QByteArray& path,
                                     const QByteArray& body = "{}") {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, context.http);
    if (!socket.waitForConnected(5000))
        return {0, {}};
    QByteArray request = method + ' ' + path +
                         " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(context.http) +
                         "\r\nAuthorization: Bearer " + context.token + "\r\n";
    if (method == "POST")
        request +=
            "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    socket.write(request + "Connection: close\r\n\r\n" + (method == "POST" ? body : QByteArray()));
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000) {
        socket.waitForReadyRead(50);
        got += socket.readAll();
        const qsizetype end = got.indexOf("\r\n\r\n");
        const qsizetype at = got.toLower().indexOf("content-length:");
        if (end >= 0 && at >= 0 && at < end &&
            got.size() >=
                end + 4 + got.mid(at + 15, got.indexOf("\r\n", at) - at - 15).trimmed().toLongLong())
            break;
    }
    const qsizetype end = got.indexOf("\r\n\r\n");
    return {got.mid(9, 3).toInt(), QJsonDocument::fromJson(got.mid(end + 4)).object()};
}

// A command of the run itself.
Command Named(const QString& name) {
    Command c;
    c.client = QStringLiteral("main");
    c.name = name;
    return c;
}

// The same for a command, kept with the clients' ones for the check.
std::pair<int, QJsonObject> Logged(Context& context, Command c, const QByteArray& body) {
    c.sentNs = NowNs();
    auto answer = Blocking(context, "POST", "/api/" + c.name.toLatin1(), body);
    c.answerNs = NowNs();
    c.code = answer.first;
    context.commands.push_back(c);
    return answer;
}

void Wait(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const QString& name, const QString& fallback) {
        const qsizetype at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
    };
    g_lists = {ListInfo{0, 6000}, ListInfo{3, 6000}, ListInfo{6, 6000}, ListInfo{1, 3000}, ListInfo{4, 3000}};
    if (args.contains(QStringLiteral("--check-self")))
        return CheckSelf();
    if (const qsizetype at = args.indexOf(QStringLiteral("--analyze")); at >= 0 && at + 1 < args.size())
        return AnalyzeTrace(args[at + 1]);
    const bool smoke = qEnvironmentVariableIsSet("KADENZO_BENCH_SMOKE");
    const double minutes =
        option(QStringLiteral("--minutes"), smoke ? QStringLiteral("0.1") : QStringLiteral("1")).toDouble();
    const double reportMinutes = option(QStringLiteral("--report-minutes"), QStringLiteral("5")).toDouble();
    const bool quiet = args.contains(QStringLiteral("--quiet"));
    const quint32 seed =
        option(QStringLiteral("--seed"), QString::number(QRandomGenerator::global()->generate())).toUInt();
    const QString v24 = option(QStringLiteral("--v24"), QStringLiteral(V24_PATH));

    QTemporaryDir dir;
    std::array<PtyPair, PtyCount> ptys;
    for (const PtyPair& p : ptys)
        if (!p.IsValid()) {
            Print(QStringLiteral("soak: kein Pseudo-Terminal"));
            return 2;
        }
    for (int l = 0; l < ListCount; ++l)
        if (!WriteSoakList(dir.filePath(QStringLiteral("l%1.v24").arg(l)), l)) {
            Print(QStringLiteral("soak: Liste %1 nicht geschrieben").arg(l));
            return 2;
        }
    for (const auto& [name, lists] : std::vector<std::pair<QString, std::vector<int>>>{
             {QStringLiteral("a.v24show"), {0, 1, 2}}, {QStringLiteral("b.v24show"), {3, 4}}}) {
        showfile::Show show;
        for (int l : lists) {
            showfile::Entry entry;
            entry.file = QStringLiteral("l%1.v24").arg(l);
            entry.output = ptys[std::size_t(ListPty[std::size_t(l)])].SlavePath();
            show.entries.push_back(entry);
        }
        if (!showfile::Write(dir.filePath(name), show)) {
            Print(QStringLiteral("soak: %1 nicht geschrieben").arg(name));
            return 2;
        }
    }

    Context context;
    context.random.seed(seed);
    context.token = "soak-" + QByteArray::number(seed);
    {
        QFile token(dir.filePath(QStringLiteral("token")));
        if (!token.open(QIODevice::WriteOnly) || token.write(context.token + '\n') < 0)
            return 2;
    }
    ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("token"))).constData(), 0600);
    context.http = FreePort(false);
    context.osc = FreePort(true);

    QProcess serve;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
    env.remove(QStringLiteral("STATE_DIRECTORY"));
    env.remove(QStringLiteral("NOTIFY_SOCKET"));
    serve.setProcessEnvironment(env);
    serve.setStandardOutputFile(QProcess::nullDevice());
    serve.setStandardErrorFile(dir.filePath(QStringLiteral("serve.log")));
    serve.start(v24, {QStringLiteral("serve"), dir.filePath(QStringLiteral("a.v24show")),
                      QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(context.http),
                      QStringLiteral("--osc"), QStringLiteral("127.0.0.1:%1").arg(context.osc),
                      QStringLiteral("--token-file"), dir.filePath(QStringLiteral("token"))});
    if (!serve.waitForStarted()) {
        Print(QStringLiteral("soak: %1 startet nicht").arg(v24));
        return 2;
    }
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        up = Blocking(context, "GET", "/api/status").first == 200;
        if (!up)
            Wait(50);
    }
    if (!up) {
        Print(QStringLiteral("soak: der Player antwortet nicht"));
        return 2;
    }
    Print(QStringLiteral("soak: %1, %2 min, Startwert %3, v24 serve pid %4")
              .arg(quiet ? QStringLiteral("ruhiger Lauf") : QStringLiteral("Befehle von fünf Clients"))
              .arg(minutes)
              .arg(seed)
              .arg(serve.processId()));

    PtyReader reader(ptys);
    WsSubscriber ws(context);
    OscSubscriber oscSubscriber(context);
    ws.Open();
    oscSubscriber.Begin();
    HttpClient httpA(context, QStringLiteral("http-a"));
    HttpClient httpB(context, QStringLiteral("http-b"));
    OscClient osc(context);
    const std::int64_t begin = NowNs();
    g_begin = begin;
    if (quiet) {
        Command start = Named(QStringLiteral("start"));
        start.from = 8;
        start.loops = 0;
        (void)Logged(context, start, R"({"from": "0:00:00.08", "loop": 0})");
    } else {
        httpA.Begin();
        httpB.Begin();
        osc.Begin();
    }

    std::vector<std::pair<double, Memory>> memory; // minutes since the start
    auto sample = [&] {
        if (const std::optional<Memory> m = ReadMemory(serve.processId()))
            memory.emplace_back(double(NowNs() - begin) / 60e9, *m);
    };
    sample();
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, sample);
    sampler.start(10000);

    const QString tracePath = option(QStringLiteral("--trace"), QString());
    auto report = [&] {
        Findings f = Check(reader.Copy(), context.commands);
        // Written at every report too, so that a fault can be looked into while a long run goes on.
        if (!tracePath.isEmpty() && (f.lost != 0 || f.doubled != 0 || f.disorder != 0))
            WriteTrace(tracePath, reader.Copy(), context.commands, begin);
        std::map<int, int> codes;
        for (const Command& c : context.commands)
            ++codes[c.code];
        QStringList codeText;
        for (const auto& [code, count] : codes)
            codeText << QStringLiteral("%1×%2").arg(count).arg(code);
        std::int64_t total = 0;
        for (std::int64_t r : f.received)
            total += r;
        const double elapsed = double(NowNs() - begin) / 60e9;
        Print(QStringLiteral("[%1 min] %2 Befehle (%3), %4 Cues empfangen, verloren %5, doppelt %6, "
                             "außer der Reihe %7, Abschnitte %8 (Anfang geprüft %9), Schleifen %10")
                  .arg(elapsed, 0, 'f', 1)
                  .arg(context.commands.size())
                  .arg(codeText.join(QLatin1Char(' ')))
                  .arg(total)
                  .arg(f.lost)
                  .arg(f.doubled)
                  .arg(f.disorder)
                  .arg(f.edges)
                  .arg(f.edgesChecked)
                  .arg(f.wraps));
        if (!memory.empty()) {
            const Memory first = memory.front().second;
            const Memory now = memory.back().second;
            const auto afterMinute =
                std::find_if(memory.begin(), memory.end(), [](const auto& m) { return m.first >= 1.0; });
            Print(QStringLiteral("  Speicher v24 serve: VmRSS Anfang %1 KiB, jetzt %2 KiB, VmHWM %3 KiB; "
                                 "Zuwachs nach der ersten Minute %4 KiB")
                      .arg(first.rssKb)
                      .arg(now.rssKb)
                      .arg(now.hwmKb)
                      .arg(afterMinute == memory.end() ? 0 : now.rssKb - afterMinute->second.rssKb));
        }
        Print(QStringLiteral("  Verspätung (Empfang gegen Soll, je Abschnitt ab dem frühesten Cue): "
                             "p50 %1 ms, p99 %2 ms, max %3 ms über %4 Cues")
                  .arg(Percentile(f.latenessMs, 0.5), 0, 'f', 2)
                  .arg(Percentile(f.latenessMs, 0.99), 0, 'f', 2)
                  .arg(Percentile(f.latenessMs, 1.0), 0, 'f', 2)
                  .arg(f.latenessMs.size()));
        QStringList outputs;
        for (const auto& [name, p99] : ws.worstP99)
            outputs << QStringLiteral("%1: gesendet %2, höchstes late_ms_p99 %3")
                           .arg(name)
                           .arg(ws.Sent(name))
                           .arg(p99, 0, 'f', 2);
        std::array<std::int64_t, PtyCount> perPty{};
        for (int l = 0; l < ListCount; ++l)
            perPty[std::size_t(ListPty[std::size_t(l)])] += f.received[std::size_t(l)];
        for (int p = 0; p < PtyCount; ++p)
            outputs << QStringLiteral("pty %1 (%2): empfangen %3")
                           .arg(p)
                           .arg(ptys[std::size_t(p)].SlavePath())
                           .arg(perPty[std::size_t(p)]);
        Print(QStringLiteral("  Ausgaben: ") + outputs.join(QStringLiteral("; ")));
        Print(QStringLiteral("  Pushes: WebSocket %1 (neu verbunden %2), OSC %3; unlesbare Bytes %4")
                  .arg(ws.pushes)
                  .arg(ws.Reconnects())
                  .arg(oscSubscriber.pushes)
                  .arg(reader.Garbage()));
        for (const QString& e : f.examples)
            Print(QStringLiteral("  ! ") + e);
        return f;
    };
    QTimer reporter;
    QObject::connect(&reporter, &QTimer::timeout, [&] { (void)report(); });
    reporter.start(int(reportMinutes * 60000));

    bool died = false;
    QObject::connect(&serve, &QProcess::finished, &app, [&] {
        died = true;
        Print(QStringLiteral("soak: v24 serve endete mitten im Lauf (Code %1)").arg(serve.exitCode()));
        QCoreApplication::quit();
    });
    QTimer::singleShot(int(minutes * 60000), &app, &QCoreApplication::quit);
    QCoreApplication::exec();
    reporter.stop();
    sampler.stop();
    context.running = false;
    // Let the commands in flight finish.
    Wait(2500);
    sample();
    int failed = died ? 1 : 0;

    // The final check of `sent`: with no other client left, one start from the beginning, a few
    // seconds of play, a stop; the cues that arrived since the start must be what the player sent.
    if (!died) {
        (void)Logged(context, Named(QStringLiteral("stop")), "{}");
        Command load = Named(QStringLiteral("load"));
        load.show = QStringLiteral("a.v24show");
        if (Logged(context, load, R"({"show": "a.v24show"})").first != 200) {
            Print(QStringLiteral("soak: die Show a ließ sich am Ende nicht laden"));
            failed = 1;
        }
        Wait(300);
        const std::size_t before = reader.Copy().size();
        Command start = Named(QStringLiteral("start"));
        start.from = 8;
        (void)Logged(context, start, R"({"from": "0:00:00.08"})");
        Wait(3000);
        const QJsonObject status = Logged(context, Named(QStringLiteral("stop")), "{}").second;
        Wait(500);
        const std::vector<Received> cues = reader.Copy();
        std::array<std::int64_t, PtyCount> got{};
        for (std::size_t i = before; i < cues.size(); ++i)
            ++got[std::size_t(cues[i].pty)];
        QStringList lines;
        for (const auto& v : status.value(QStringLiteral("outputs")).toArray()) {
            const QJsonObject o = v.toObject();
            const QString name = o.value(QStringLiteral("output")).toString();
            for (int p = 0; p < PtyCount; ++p) {
                if (ptys[std::size_t(p)].SlavePath() != name)
                    continue;
                const std::int64_t sent = std::int64_t(o.value(QStringLiteral("sent")).toDouble());
                lines << QStringLiteral("pty %1 gesendet %2 empfangen %3")
                             .arg(p)
                             .arg(sent)
                             .arg(got[std::size_t(p)]);
                if (sent != got[std::size_t(p)] || sent == 0)
                    failed = 1;
            }
        }
        if (lines.size() != PtyCount)
            failed = 1;
        Print(QStringLiteral("soak: Schlussprobe (3 s allein): ") + lines.join(QStringLiteral("; ")));
    }

    const Findings f = report();
    if (const QString probe = SelfProbe(reader.Copy(), context.commands); !probe.isEmpty()) {
        Print(QStringLiteral("soak: die Selbstprobe der Prüfung schlug fehl: ") + probe);
        failed = 1;
    } else {
        Print(QStringLiteral(
            "soak: Selbstprobe: ein weggenommener Cue zählt als verloren, ein verdoppelter als doppelt"));
    }
    if (!tracePath.isEmpty())
        WriteTrace(tracePath, reader.Copy(), context.commands, begin);
    if (f.lost != 0 || f.doubled != 0 || f.disorder != 0)
        failed = 1;
    ws.Close();
    QObject::disconnect(&serve, &QProcess::finished, nullptr, nullptr);
    if (serve.state() == QProcess::Running) {
        serve.terminate();
        if (!serve.waitForFinished(10000) || serve.exitStatus() != QProcess::NormalExit ||
            serve.exitCode() != 0) {
            Print(QStringLiteral("soak: v24 serve endete auf SIGTERM nicht sauber"));
            failed = 1;
        }
    }
    if (failed != 0) {
        QFile log(dir.filePath(QStringLiteral("serve.log")));
        if (log.open(QIODevice::ReadOnly))
            Print(QStringLiteral("--- das Ende des Protokolls von v24 serve:\n") +
                  QString::fromUtf8(log.readAll().right(3000)));
    }
    Print(failed == 0 ? QStringLiteral("soak: bestanden") : QStringLiteral("soak: FEHLER"));
    return failed;
}
