// The show as an object without widgets: loading refused as a whole, starting refused before
// anything is sent, a show into pseudo-terminals with its signals and figures, pause and go to,
// and the findings of the check.
#include "netpeers.h"
#include "ptypair.h"
#include "showrun.h"
#include "testfiles.h"
#include "v24file.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds count one-byte cues step apart with bytes first, first+1 and so on; Ticks(3, 5, 0x40)
// gives times 0, 5, 10 with bytes 40, 41, 42.
TV24List Ticks(int count, int step, std::uint8_t first, int settings = 99) {
    TV24List list;
    list.Settings = static_cast<std::uint8_t>(settings);
    for (int i = 0; i < count; ++i) {
        TV24Cue& cue = list.AddNew();
        cue.Time = i * step;
        cue.SetByte(0, static_cast<std::uint8_t>(first + i));
        cue.Length = 1;
    }
    return list;
}

// One show entry; offset shifts its list's times, as playsIntoPtys shows, and enabled false leaves
// the entry out of the show.
showfile::Entry EntryOf(const QString& file, const QString& output, std::int32_t offset = 0,
                        bool enabled = true) {
    showfile::Entry e;
    e.file = file;
    e.output = output;
    e.offset = offset;
    e.enabled = enabled;
    return e;
}

} // namespace

// Each test gets a fresh temporary folder with its files from init, and shows refer to those files
// by name relative to it.
class TShowRunTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void refusedLoad_data();
    void refusedLoad();
    void unreachableOutputRefusesStart();
    void playsIntoPtys();
    void pauseAndGoTo();
    void check_data();
    void check();

private:
    // On a failed write it only warns and still returns the path, so the fault shows up later when
    // the show is loaded.
    QString Write(const QString& name, const TV24List& list) {
        const QString path = m_dir->filePath(name);
        const v24::FileResult r = v24::WriteFile(path, list);
        if (!r)
            qWarning("%s", qPrintable(r.reason));
        return path;
    }
    // Replaced in init, which drops the previous folder together with its files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// QTest calls init before every test function, so each one starts with the same five files.
void TShowRunTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    Write(QStringLiteral("a.v24"), Ticks(3, 5, 0x40));
    Write(QStringLiteral("b.v24"), Ticks(3, 5, 0x60));
    // Same cues as b.v24 but with settings 98 instead of 99, so it clashes with a list of settings
    // 99 on one output.
    Write(QStringLiteral("other.v24"), Ticks(3, 5, 0x60, 98));
    // Readable as a file but not in the list format, so loading must refuse it.
    QVERIFY(PutFile(m_dir->filePath(QStringLiteral("junk.v24")), "this is no V24 file at all"));
    // Settings 255; the check rows show this gives no baud rate, which matters only for a serial
    // output.
    Write(QStringLiteral("norate.v24"), Ticks(1, 1, 0x30, 255));
}

// Each row adds a bad second entry to a show that loads; reason is a fragment the refusal must
// contain.
void TShowRunTest::refusedLoad_data() {
    QTest::addColumn<QString>("file2");
    QTest::addColumn<QString>("output2");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing") << "none.v24"
                             << "/dev/null"
                             << "Eintrag 2 (none.v24)";
    QTest::newRow("not v24") << "junk.v24"
                             << "/dev/null"
                             << "Eintrag 2 (junk.v24)";
    // The output text itself is refused, and the reason names entry, file and output.
    QTest::newRow("bad output") << "b.v24"
                                << "tcp:host"
                                << "Eintrag 2 (b.v24): Der Ausgang \"tcp:host\"";
    // Entry 2 goes to the same output as entry 1 but its list has settings 98 against 99.
    QTest::newRow("settings differ on one line") << "other.v24"
                                                 << "/dev/kadenzo-a"
                                                 << "anderen Einstellungen";
}

// A good show is loaded first so that the refused load can be shown to keep it.
void TShowRunTest::refusedLoad() {
    QFETCH(QString, file2);
    QFETCH(QString, output2);
    QFETCH(QString, reason);
    TShowRun run;
    showfile::Show good;
    good.folder = m_dir->path();
    good.entries.push_back(EntryOf(QStringLiteral("a.v24"), QStringLiteral("/dev/kadenzo-a")));
    QString error;
    QVERIFY2(run.LoadShow(good, error), qPrintable(error));
    showfile::Show bad = good;
    bad.entries.push_back(EntryOf(file2, output2));
    QVERIFY(!run.LoadShow(bad, error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    // The former show stays.
    QCOMPARE(int(run.Show().entries.size()), 1);
    // An entry that is off is not read at all.
    bad.entries.back().enabled = false;
    QVERIFY2(run.LoadShow(bad, error), qPrintable(error));
}

// The TCP peer is made to vanish after its address is taken, so that output cannot be reached
// while the pty can.
void TShowRunTest::unreachableOutputRefusesStart() {
    PtyPair pty;
    TcpPeer gone;
    const QString address = gone.Address();
    gone.Vanish();
    showfile::Show show;
    show.folder = m_dir->path();
    show.entries.push_back(EntryOf(QStringLiteral("a.v24"), pty.SlavePath()));
    show.entries.push_back(EntryOf(QStringLiteral("b.v24"), address));
    TShowRun run;
    QString error;
    QVERIFY(run.LoadShow(show, error));
    QSignalSpy ended(&run, &TShowRun::Ended);
    // Start fails because of the second output; the same text becomes the status's lastError, no
    // Ended is emitted and the run is not active.
    QVERIFY(!run.Start({}, {}, 1, error));
    QVERIFY2(error.contains(address), qPrintable(error));
    QVERIFY(!run.Active());
    QCOMPARE(run.Status().lastError, error);
    QCOMPARE(ended.count(), 0);
    // Nothing was sent to the output that could be opened.
    QVERIFY(pty.ReadFor(150).isEmpty());
}

// Entry 3 is disabled and entry 4 names its file by absolute path; outputs one and two each get
// two lists or one.
void TShowRunTest::playsIntoPtys() {
    PtyPair one;
    PtyPair two;
    showfile::Show show;
    show.folder = m_dir->path();
    show.entries.push_back(EntryOf(QStringLiteral("a.v24"), one.SlavePath(), 2));
    show.entries.push_back(EntryOf(QStringLiteral("b.v24"), two.SlavePath()));
    show.entries.push_back(EntryOf(QStringLiteral("a.v24"), two.SlavePath(), 20, false));
    show.entries.push_back(EntryOf(m_dir->filePath(QStringLiteral("b.v24")), one.SlavePath(), 1));
    // The show goes through a file and Load, so reading a written show is tested too.
    const QString path = m_dir->filePath(QStringLiteral("show.v24show"));
    QVERIFY(showfile::Write(path, show).ok);
    TShowRun run;
    QString error;
    QVERIFY2(run.Load(path, error), qPrintable(error));
    QSignalSpy progressed(&run, &TShowRun::Progressed);
    QSignalSpy ended(&run, &TShowRun::Ended);
    // The 2 here gives two passes: 6 cues on output one and 3 on output two per pass, hence 12 and
    // 6 below.
    QVERIFY2(run.Start({}, {}, 2, error), qPrintable(error));
    QVERIFY(run.Active());
    QVERIFY(ended.wait(5000));
    QCOMPARE(ended.count(), 1);
    QVERIFY(!run.Active());
    QVERIFY(progressed.count() >= 2);
    const TShowStatus status = run.Status();
    QCOMPARE(status.state, TShowStatus::TState::Stopped);
    // Two outputs, one per distinct device path used by the enabled entries.
    QCOMPARE(int(status.outputs.size()), 2);
    // Output one carries a (offset 2) and b (offset 1): b's cue 0 at 1, a's at 2, ...
    QCOMPARE(status.outputs[0].sent, 12);
    QCOMPARE(status.outputs[1].sent, 6);
    QVERIFY(status.lastError.isEmpty());
    // b at offset 1 (times 1, 6, 11) interleaves with a at offset 2 (times 2, 7, 12), so each pass
    // sends 60 40 61 41 62 42.
    QCOMPARE(one.ReadFor(100).toHex(), QByteArray("604061416242604061416242"));
    QCOMPARE(two.ReadFor(50).toHex(), QByteArray("606162606162"));
    // Stop after the end changes nothing and emits nothing more.
    run.Stop();
    QCOMPARE(ended.count(), 1);
}

// Twenty cues at times 0, 10, up to 190, with bytes 0x40 up to 0x53.
void TShowRunTest::pauseAndGoTo() {
    PtyPair pty;
    Write(QStringLiteral("long.v24"), Ticks(20, 10, 0x40));
    showfile::Show show;
    show.folder = m_dir->path();
    show.entries.push_back(EntryOf(QStringLiteral("long.v24"), pty.SlavePath()));
    TShowRun run;
    QString error;
    QVERIFY(run.LoadShow(show, error));
    QSignalSpy ended(&run, &TShowRun::Ended);
    QVERIFY(run.Start({}, {}, 1, error));
    // Waiting for two bytes makes sure the show is under way before it is paused.
    QCOMPARE(pty.Read(2, 2000).toHex(), QByteArray("4041"));
    run.Pause();
    QCOMPARE(run.Status().state, TShowStatus::TState::Paused);
    // Time 150 is cue 15, so the next cue is 0x40 + 15 = 0x4f.
    run.GoTo(150);
    const TShowStatus at = run.Status();
    QCOMPARE(at.position, 150);
    QCOMPARE(at.nextTime, 150);
    QCOMPARE(at.nextBytes, QByteArray(1, '\x4f'));
    // While paused, going to a time sends nothing.
    QVERIFY(pty.ReadFor(200).isEmpty());
    run.Resume();
    // Resume goes on from 150: the cue at 150 (0x4f), then the one at 160 (0x50).
    QCOMPARE(pty.Read(2, 2000).toHex(), QByteArray("4f50"));
    run.Stop();
    QCOMPARE(ended.count(), 1);
    QCOMPARE(run.Status().state, TShowStatus::TState::Stopped);
}

// One entry per row; an empty finding means Check must report nothing.
void TShowRunTest::check_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("finding"); // empty: none

    QTest::newRow("fine") << "a.v24"
                          << "/dev/ttyS0"
                          << "";
    // The same list passes on a network output, as a missing baud rate is a finding only for a
    // serial one.
    QTest::newRow("network without rate") << "norate.v24"
                                          << "udp:h:1"
                                          << "";
    QTest::newRow("serial without rate") << "norate.v24"
                                         << "/dev/ttyS0"
                                         << "keine Baudrate";
    QTest::newRow("missing") << "none.v24"
                             << "/dev/ttyS0"
                             << "Eintrag 1 (none.v24):";
    // An address without a port is refused, naming entry and output.
    QTest::newRow("bad address") << "a.v24"
                                 << "udp:[::1]"
                                 << "Eintrag 1 (a.v24): Der Ausgang";
}

// Check is static and works on the Show as given, without loading it into a run.
void TShowRunTest::check() {
    QFETCH(QString, file);
    QFETCH(QString, output);
    QFETCH(QString, finding);
    showfile::Show show;
    show.folder = m_dir->path();
    show.entries.push_back(EntryOf(file, output));
    const QStringList findings = TShowRun::Check(show);
    if (finding.isEmpty()) {
        QVERIFY2(findings.isEmpty(), qPrintable(findings.join(u'\n')));
        return;
    }
    QCOMPARE(findings.size(), 1);
    QVERIFY2(findings.first().contains(finding), qPrintable(findings.first()));
}

QTEST_GUILESS_MAIN(TShowRunTest)
#include "tst_showrun.moc"
