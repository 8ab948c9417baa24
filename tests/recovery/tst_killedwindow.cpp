// The real window in a process of its own (windowtodie), killed with SIGKILL at a random moment:
// while it edits a document with unsaved changes, and while it records through F6 from a
// pseudo-terminal this test feeds. What the next start would offer is read back and compared with
// what was edited or sent.
#include "autosave.h"
#include "copycues.h"
#include "killedwindow.h"
#include "ptywrites.h"
#include "statefolder.h"
#include "v24file.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>

#ifndef WINDOWTODIE
#error "WINDOWTODIE must name the helper program"
#endif

using namespace Qt::StringLiterals;

namespace {

// The window's process: its stdout lines, each with the moment it arrived here.
class Window {
public:
    Window(const QString& stateHome, const QStringList& arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"XDG_STATE_HOME"_s, stateHome);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(WINDOWTODIE), arguments);
    }
    ~Window() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Reads what has come until deadlineNs (monotonic), or until a line starting with prefix came.
    void ReadUntil(std::int64_t deadlineNs, const QByteArray& prefix = {}) {
        while (MonotonicClockNs() < deadlineNs) {
            m_process.waitForReadyRead(5);
            if (Take(prefix))
                return;
            if (m_process.state() == QProcess::NotRunning)
                return;
        }
    }
    void Kill() {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(10000);
        Take({});
    }
    [[nodiscard]] const QList<QByteArray>& Lines() const { return m_lines; }
    [[nodiscard]] const std::vector<std::int64_t>& Arrived() const { return m_arrived; }

private:
    bool Take(const QByteArray& prefix) {
        m_pending += m_process.readAllStandardOutput();
        bool seen = false;
        for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
            m_lines += m_pending.left(end);
            m_arrived.push_back(MonotonicClockNs());
            seen = seen || (!prefix.isEmpty() && m_lines.last().startsWith(prefix));
            m_pending.remove(0, end + 1);
        }
        return seen;
    }

    QProcess m_process;
    QByteArray m_pending;
    QList<QByteArray> m_lines;
    std::vector<std::int64_t> m_arrived;
};

// Lists that a V24 file holds alike: settings, and per cue time, flag, aux byte and bytes, in order.
bool SameList(const TV24List& a, const TV24List& b) {
    if (a.Settings != b.Settings || a.Count() != b.Count())
        return false;
    auto x = a.begin();
    for (const TV24Cue& y : b) {
        if (x->Time != y.Time || x->Flag != y.Flag || x->AuxByte != y.AuxByte || CueBytes(*x) != CueBytes(y))
            return false;
        ++x;
    }
    return true;
}

// The number of edits the recovered list holds: it must equal the edited list after exactly that many.
// Edits leave marks (their times); the newest mark found bounds the answer from below, and an edit
// that left none (a delete, or a mark a later delete took away) may follow it.
std::optional<int> EditsIn(const TV24List& recovered, TV24List list, int editsMade) {
    int newest = 0;
    for (const TV24Cue& cue : recovered)
        if (cue.Time >= killedwindow::EditTimeBase)
            newest = std::max(newest, cue.Time - killedwindow::EditTimeBase);
    if (newest == 0 && SameList(recovered, list))
        return 0;
    for (int k = 1; k <= std::min(newest + 6, editsMade); ++k) {
        killedwindow::Replay(k, list);
        if (k >= newest && SameList(recovered, list))
            return k;
    }
    return std::nullopt;
}

} // namespace

class TestKilledWindow : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    [[nodiscard]] QString StateHome() const { return m_dir.filePath(u"state"_s); }
    [[nodiscard]] QString StateFolder() const { return StateHome() + u"/kadenzo"_s; }
    [[nodiscard]] QString Ini() const { return m_dir.filePath(u"kadenzo.ini"_s); }

private Q_SLOTS:
    void init() {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir(StateHome()).removeRecursively());
        QFile ini(Ini());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Recovery]\nAutosaveSeconds=1\n");
    }

    // Edits of a 1,000- and a 1,000,000-cue document, killed at a random moment once some edits are
    // older than the interval and the slack: the copy a next start finds is the edited list after some edit,
    // and holds every edit older than the autosave interval (1 s) and the time one copy takes to write.
    void editsSurvive_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("slackMs"); // the write of one copy, on a loaded machine
        QTest::newRow("1,000 cues, first kill") << 1000 << 1000;
        QTest::newRow("1,000 cues, second kill") << 1000 << 1000;
        QTest::newRow("1,000,000 cues") << 1'000'000 << 3000;
    }
    void editsSurvive() {
        QFETCH(int, count);
        QFETCH(int, slackMs);
        const QString file = m_dir.filePath(u"show.v24"_s);
        const TV24List original = NumberedList(count, 0x63);
        QVERIFY(v24::WriteFile(file, original));

        Window window(StateHome(), {u"edits"_s, Ini(), file});
        // The first edit comes once the file is read.
        window.ReadUntil(MonotonicClockNs() + 60'000'000'000, "edit 1");
        QVERIFY2(!window.Lines().isEmpty() && window.Lines().first() == "edit 1",
                 window.Lines().join(' ').constData());
        // Late enough that edits older than the interval and the slack exist: the kill must cost none of
        // them.
        const int killAfterMs = 1000 + slackMs + 200 + int(QRandomGenerator::global()->bounded(2500));
        window.ReadUntil(MonotonicClockNs() + std::int64_t(killAfterMs) * 1'000'000);
        const std::int64_t killedNs = MonotonicClockNs();
        window.Kill();
        const int made = int(window.Lines().size());
        QCOMPARE(window.Lines().last(), "edit " + QByteArray::number(made));

        const auto left = recovery::FindLeftCopies(StateFolder());
        QVERIFY(left.size() <= 1);
        int recoveredEdits = 0;
        if (!left.empty()) {
            const recovery::TCopyContents& contents = left[0]->Contents();
            QVERIFY2(contents.ok, qPrintable(contents.reason));
            QCOMPARE(contents.copy.name, file);
            QCOMPARE(contents.copy.stamp, StampOf(file));
            const std::optional<int> edits = EditsIn(contents.copy.list, original, made);
            QVERIFY2(edits, "the copy is no state the document was in");
            recoveredEdits = *edits;
        }
        qInfo("%d of %d edits in the copy, killed after %d ms", recoveredEdits, made, killAfterMs);
        const std::int64_t dueBefore = killedNs - std::int64_t(1000 + slackMs) * 1'000'000;
        const auto due = std::count_if(window.Arrived().begin(), window.Arrived().end(),
                                       [dueBefore](std::int64_t at) { return at < dueBefore; });
        QVERIFY2(recoveredEdits >= due,
                 qPrintable(u"%1 of %2 edits recovered, %3 due; killed after %4 ms"_s.arg(recoveredEdits)
                                .arg(made)
                                .arg(due)
                                .arg(killAfterMs)));
    }

    // The window recording through F6, killed while cues arrive at full speed or at 100 a second:
    // the journal the next start offers holds the cues sent, byte for byte, except at most those of the
    // last second, with the recorded line.
    void recordingSurvives_data() {
        QTest::addColumn<int>("intervalMs"); // 0: at full speed
        QTest::newRow("full speed") << 0;
        QTest::newRow("100 cues a second") << 10;
    }
    void recordingSurvives() {
        QFETCH(int, intervalMs);
        PtyPair pty;
        QVERIFY(pty.IsValid());
        Window window(StateHome(), {u"record"_s, Ini(), pty.SlavePath()});
        window.ReadUntil(MonotonicClockNs() + 30'000'000'000, "recording");
        QVERIFY2(!window.Lines().isEmpty() && window.Lines().last() == "recording",
                 window.Lines().join(' ').constData());

        const int killAfterMs = 300 + int(QRandomGenerator::global()->bounded(1500));
        const std::int64_t startNs = MonotonicClockNs();
        const std::int64_t killNs = startNs + std::int64_t(killAfterMs) * 1'000'000;
        std::vector<QByteArray> sent;
        std::vector<std::int64_t> sentNs;
        while (MonotonicClockNs() < killNs) {
            const QByteArray cue = QByteArray::number(qulonglong(sent.size())) + '\r';
            qsizetype done = 0;
            while (done < cue.size() && MonotonicClockNs() < killNs) {
                const ssize_t n =
                    ::write(pty.Master(), cue.constData() + done, std::size_t(cue.size() - done));
                if (n > 0)
                    done += n;
                else
                    QTest::qSleep(1);
            }
            if (done < cue.size())
                break;
            sent.push_back(cue);
            sentNs.push_back(MonotonicClockNs());
            if (intervalMs > 0) {
                const std::int64_t next = startNs + std::int64_t(sent.size()) * intervalMs * 1'000'000;
                const timespec ts{static_cast<time_t>(next / 1'000'000'000),
                                  static_cast<long>(next % 1'000'000'000)};
                while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
                }
            }
        }
        const std::int64_t killedNs = MonotonicClockNs();
        window.Kill();

        const auto left = recovery::FindLeftJournals(StateFolder());
        QCOMPARE(left.size(), std::size_t(1));
        const playback::JournalContents& journal = left[0]->Contents();
        QVERIFY2(journal.ok && !journal.damaged, qPrintable(journal.reason));
        QCOMPARE(journal.header.port, pty.SlavePath());
        QCOMPARE(journal.header.line.baud, 19200);
        QCOMPARE(journal.header.line.parity, wiretiming::Parity::Even);
        QCOMPARE(journal.header.line.stopBits, 1);
        const TV24List& recovered = journal.cues;
        QVERIFY(std::size_t(recovered.Count()) <= sent.size());
        for (int i = 0; i < recovered.Count(); ++i)
            QCOMPARE(CueBytes(recovered.GetCue(i)), sent[std::size_t(i)]);
        qInfo("%d of %zu cues in the journal, killed after %d ms", recovered.Count(), sent.size(),
              killAfterMs);
        const auto due = std::count_if(sentNs.begin(), sentNs.end(),
                                       [killedNs](std::int64_t at) { return at < killedNs - 1'000'000'000; });
        QVERIFY2(recovered.Count() >= due,
                 qPrintable(u"%1 of %2 cues recovered, %3 due; killed after %4 ms"_s.arg(recovered.Count())
                                .arg(sent.size())
                                .arg(due)
                                .arg(killAfterMs)));
    }
};

QTEST_GUILESS_MAIN(TestKilledWindow)
#include "tst_killedwindow.moc"
