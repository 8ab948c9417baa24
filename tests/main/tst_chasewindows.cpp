// "Zeitcode folgen" in the playback (F5) and show (F9) windows: the real windows chasing Art-Net
// timecode that the test sends on loopback, their state texts as the timecode starts, stops and
// jumps, the cues that reach a pseudo-terminal, the fields refused at Start, and the keys.

#include "artnet.h"
#include "chasegroup.h"
#include "cuedocument.h"
#include "cuetablemodel.h"
#include "formfixture.h"
#include "modalscript.h"
#include "playbackform.h"
#include "ptypair.h"
#include "serialline.h"
#include "showentriesmodel.h"
#include "showfile.h"
#include "showform.h"
#include "timelinestrip.h"
#include "v24file.h"
#include "wiretiming.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using timecode::FrameRate;
using timecode::Timecode;

namespace {

bool PortFree(const QString& path) {
    QString error;
    return playback::SerialLine::Open(path, wiretiming::Decode(TV24List::DefaultSettings), error) != nullptr;
}

// A UDP port on loopback that nothing listens on now: each test listens on its own, so that suites
// running side by side do not share port 6454.
quint16 FreeUdpPort() {
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::LocalHost, 0))
        return 0;
    return probe.localPort();
}

// Art-Net timecode at 25 frames a second in real time, as a media server sends it, to a port on
// loopback; started at a label, stopped, started again elsewhere (a jump).
class TArtNetSource {
public:
    explicit TArtNetSource(quint16 port)
        : m_fd(::socket(AF_INET, SOCK_DGRAM, 0)) {
        m_to.sin_family = AF_INET;
        m_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_to.sin_port = htons(port);
    }
    ~TArtNetSource() {
        Stop();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TArtNetSource(const TArtNetSource&) = delete;
    TArtNetSource& operator=(const TArtNetSource&) = delete;

    // Sends from label on, one frame every 40 ms, until Stop.
    void Start(const Timecode& label) {
        Stop();
        m_stop = false;
        const std::int64_t first = timecode::ToFrameCount(label, FrameRate::Fps25);
        m_thread = std::thread([this, first] {
            const auto start = std::chrono::steady_clock::now();
            for (std::int64_t k = 0; !m_stop.load(); ++k) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * k));
                const QByteArray d = timecode::EncodeArtNetTimecode(
                    timecode::FromFrameCount(first + k, FrameRate::Fps25), FrameRate::Fps25);
                ::sendto(m_fd, d.constData(), std::size_t(d.size()), 0,
                         reinterpret_cast<const sockaddr*>(&m_to), sizeof(m_to));
            }
        });
    }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    int m_fd = -1;
    sockaddr_in m_to{};
    std::thread m_thread;
    std::atomic<bool> m_stop{true};
};

TPlaybackForm* OpenPlayback(TMainForm& form, const QString& port) {
    QTest::keyClick(&form, Qt::Key_F5);
    TPlaybackForm* window = form.findChild<TPlaybackForm*>();
    if (window != nullptr)
        window->Port->setEditText(port);
    return window;
}

// Turns the chase on for Art-Net on a loopback port at an offset, the rate left to the source.
void ChaseArtNet(TChaseGroup& chase, quint16 port, const QString& offset, int freewheel) {
    chase.Follow->setChecked(true);
    chase.Source->setCurrentIndex(TChaseGroup::ArtNet);
    chase.Device->setEditText(u"127.0.0.1:%1"_s.arg(port));
    chase.Offset->setText(offset);
    chase.Freewheel->setValue(freewheel);
}

QString WriteList(const QTemporaryDir& dir, const QString& name, const QList<TV24Cue>& cues) {
    TV24List list;
    for (const TV24Cue& cue : cues)
        list.Add(cue);
    const QString path = dir.filePath(name);
    return v24::WriteFile(path, list) ? path : QString();
}

} // namespace

class TstChaseWindows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void playbackFollowsArtNet();
    void offLeavesTheWindowAsItWas();
    void refusedAtStart_data();
    void refusedAtStart();
    void sourceGoneWhileRunning();
    void keysAlone();
    void showFollowsArtNet();
    void showRefusesATcStartOfAnotherRate();
    void captureDevices_data();
    void captureDevices();
};

// The list follows the timecode: it waits, locks, sends what the timecode passes, freewheels and
// stops when the timecode stops, and after a jump goes on from where the timecode landed, never
// sending what it jumped over.
void TstChaseWindows::playbackFollowsArtNet() {
    const quint16 udp = FreeUdpPort();
    QVERIFY(udp != 0);
    TArtNetSource source(udp);
    PtyPair pty;
    QVERIFY(pty.IsValid());
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(100, "a"), MakeCue(150, "b"), MakeCue(500, "c"), MakeCue(1000, "j"),
                    MakeCue(1050, "k"), MakeCue(2050, "t")}));
    TPlaybackForm* window = OpenPlayback(*f.form, pty.SlavePath());
    QVERIFY(window != nullptr);
    ChaseArtNet(*window->Chase, udp, u"01:00:00:00"_s, 25);
    QTest::mouseClick(window->StartButton, Qt::LeftButton);
    QVERIFY2(window->Playing(), qPrintable(window->StateLabel->text()));
    QVERIFY2(window->StateLabel->text().startsWith(u"Folgt Zeitcode auf "_s + pty.SlavePath()),
             qPrintable(window->StateLabel->text()));
    // Nothing to follow yet: nothing sent, the playhead nowhere, the fields locked.
    QTRY_COMPARE(window->Chase->State->text(), u"Wartet auf Zeitcode"_s);
    QCOMPARE(window->Chase->Incoming->text(), u"–"_s);
    QCOMPARE(window->PlayheadUs(), std::nullopt);
    QVERIFY(!window->Chase->Source->isEnabled() && !window->Chase->Follow->isEnabled());
    QVERIFY(!window->Loop->isEnabled() && !window->OnlySelection->isEnabled());
    QCOMPARE(pty.ReadFor(200), QByteArray());

    source.Start({1, 0, 0, 20}); // the list's 00:00:00.80
    QTRY_COMPARE(window->Chase->State->text(), u"Synchron"_s);
    QVERIFY2(window->Chase->Incoming->text().startsWith(u"01:00:0"_s),
             qPrintable(window->Chase->Incoming->text()));
    QCOMPARE(window->Chase->RateInUse->text(), u"in Gebrauch: 25"_s);
    QCOMPARE(pty.Read(2, 3000), QByteArray("ab"));
    // The playhead and the grid's playing line follow the timecode.
    const std::optional<std::int64_t> at = window->PlayheadUs();
    QVERIFY(at.has_value());
    QVERIFY2(*at >= 1'400'000 && *at < 3'000'000, qPrintable(QString::number(*at)));
    QTRY_COMPARE(f.form->Model()->PlayingLine(), 1);
    auto* strip = f.form->findChild<TTimelineStrip*>();
    QVERIFY(strip != nullptr);
    QTRY_VERIFY(strip->Playhead().value_or(-1) >= 1'400'000);

    // The timecode stops: it runs on for the freewheel's 25 frames (a second), then stops, long
    // before the cue at 00:00:05.00.
    source.Stop();
    QTRY_COMPARE(window->Chase->State->text(), u"Freilauf"_s);
    QTRY_COMPARE_WITH_TIMEOUT(window->Chase->State->text(), u"Angehalten"_s, 3000);
    QVERIFY(window->Playing());

    // It comes back elsewhere: the cue it jumped over stays unsent, the next one goes out.
    source.Start({1, 0, 9, 20});
    QTRY_COMPARE(window->Chase->State->text(), u"Synchron"_s);
    QCOMPARE(pty.Read(1, 3000), QByteArray("j"));
    QVERIFY2(window->Chase->Incoming->text().startsWith(u"01:00:"_s),
             qPrintable(window->Chase->Incoming->text()));
    // A jump while locked: from about 00:00:10.00 to 00:00:20.00, past the cue at 00:00:10.50.
    source.Start({1, 0, 20, 0});
    QTRY_VERIFY(window->Chase->Incoming->text().startsWith(u"01:00:2"_s));
    QTRY_COMPARE(window->Chase->State->text(), u"Synchron"_s);
    QCOMPARE(pty.Read(1, 3000), QByteArray("t"));

    // Stopp ends it: the port is let go, the fields are free again, the last timecode stays.
    QTest::mouseClick(window->StopButton, Qt::LeftButton);
    QVERIFY(!window->Playing());
    QCOMPARE(window->StateLabel->text(), u"Angehalten."_s);
    QCOMPARE(window->Chase->State->text(), u"–"_s);
    QVERIFY(window->Chase->Incoming->text().startsWith(u"01:00:2"_s));
    QVERIFY(window->Chase->Follow->isEnabled() && window->Chase->Device->isEnabled());
    QCOMPARE(window->PlayheadUs(), std::nullopt);
    QTRY_VERIFY(!strip->Playhead().has_value());
    QVERIFY(PortFree(pty.SlavePath()));
    source.Stop();
    QCOMPARE(pty.ReadFor(200), QByteArray());
    // What went out, as the output counted it.
    QCOMPARE(window->CurrentCue->text().section(u'(', 1).section(u' ', 0, 0), u"4"_s);
}

// Off, the window plays as it always did: range and loop apply; on, they do not.
void TstChaseWindows::offLeavesTheWindowAsItWas() {
    PtyPair pty;
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(10, "a"), MakeCue(20, "b"), MakeCue(30, "c")}));
    f.Grid().SelectLines(2, 3);
    TPlaybackForm* window = OpenPlayback(*f.form, pty.SlavePath());
    QVERIFY(window != nullptr);
    const auto ranged = [window] {
        return window->FromCurrentLine->isEnabled() && window->FromBeginning->isEnabled() &&
               window->OnlySelection->isEnabled() && window->Loop->isEnabled();
    };
    QVERIFY(!window->Chase->Follow->isChecked());
    QVERIFY(!window->Chase->Source->isVisible());
    QVERIFY(ranged());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QSize size = window->size();
    window->Chase->Follow->setChecked(true);
    QTRY_VERIFY(window->height() > size.height());
    QVERIFY(window->Chase->Source->isVisible());
    QVERIFY(!window->FromCurrentLine->isEnabled() && !window->FromBeginning->isEnabled() &&
            !window->OnlySelection->isEnabled() && !window->Loop->isEnabled());
    window->Chase->Follow->setChecked(false);
    QVERIFY(ranged());
    QVERIFY(!window->Chase->Source->isVisible());
    // The room is given back.
    QTRY_COMPARE(window->size(), size);
    window->OnlySelection->setChecked(true);
    QVERIFY(window->Start());
    QVERIFY(window->StateLabel->text().startsWith(u"Spielt auf "_s));
    QCOMPARE(pty.Read(2, 3000), QByteArray("bc"));
    QTRY_VERIFY(!window->Playing());
    QCOMPARE(window->Chase->State->text(), u"–"_s);
}

void TstChaseWindows::refusedAtStart_data() {
    // The source, what is typed into its field, the offset, the rate (index; 0 automatic) and a part
    // of the message.
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("offset");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("message");
    QTest::newRow("MIDI timecode without a port")
        << int(TChaseGroup::Mtc) << QString() << u"00:00:00:00"_s << 0
        << u"Zeitcode folgen: für MIDI-Timecode ist kein Port angegeben."_s;
    QTest::newRow("MIDI port that is not there") << int(TChaseGroup::Mtc) << u"/dev/kadenzo-no-such-port"_s
                                                 << u"00:00:00:00"_s << 0 << u"/dev/kadenzo-no-such-port"_s;
    QTest::newRow("LTC device that is not there") << int(TChaseGroup::Ltc) << u"kadenzo_no_such_device"_s
                                                  << u"00:00:00:00"_s << 0 << u"kadenzo_no_such_device"_s;
    QTest::newRow("Art-Net address that is none")
        << int(TChaseGroup::ArtNet) << u"mixer"_s << u"00:00:00:00"_s << 0
        << u"„mixer“ ist keine IP-Adresse"_s;
    QTest::newRow("offset that is no timecode")
        << int(TChaseGroup::ArtNet) << QString() << u"1:00:00"_s << 0 << u"Versatz: "_s;
    QTest::newRow("offset frames beyond the rate")
        << int(TChaseGroup::ArtNet) << QString() << u"01:00:00:24"_s << 1 << u"Versatz: "_s;
    QTest::newRow("offset frames at an automatic rate")
        << int(TChaseGroup::ArtNet) << QString() << u"01:00:00:10"_s << 0 << u"braucht „Bilder/Sekunde“"_s;
}

// A chase that cannot start refuses before anything is sent, naming the field or the device, and
// leaves the port free.
void TstChaseWindows::refusedAtStart() {
    QFETCH(int, source);
    QFETCH(QString, device);
    QFETCH(QString, offset);
    QFETCH(int, rate);
    QFETCH(QString, message);
    PtyPair pty;
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(10, "a")}));
    TPlaybackForm* window = OpenPlayback(*f.form, pty.SlavePath());
    QVERIFY(window != nullptr);
    window->Chase->Follow->setChecked(true);
    window->Chase->Source->setCurrentIndex(source);
    window->Chase->Device->setEditText(device);
    window->Chase->Offset->setText(offset);
    window->Chase->Rate->setCurrentIndex(rate);
    TModalScript script({u"OK"_s});
    QTest::mouseClick(window->StartButton, Qt::LeftButton);
    QCOMPARE(script.Shown().size(), 1);
    QVERIFY2(script.Shown().first().startsWith(u"Fehler|"_s) && script.Shown().first().contains(message),
             qPrintable(script.Shown().first()));
    QVERIFY(!window->Playing());
    QCOMPARE(window->StateLabel->text(), u"Nicht gestartet."_s);
    QVERIFY(window->Chase->Source->isEnabled());
    QVERIFY(PortFree(pty.SlavePath()));
}

// The MIDI port the timecode comes from goes away while the list waits for it (a USB MIDI
// interface pulled out): the run ends, the reason names the port, the output is let go.
void TstChaseWindows::sourceGoneWhileRunning() {
    PtyPair out;
    auto midi = std::make_unique<PtyPair>();
    QVERIFY(out.IsValid() && midi->IsValid());
    const QString midiPath = midi->SlavePath();
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(10, "a")}));
    TPlaybackForm* window = OpenPlayback(*f.form, out.SlavePath());
    QVERIFY(window != nullptr);
    window->Chase->Follow->setChecked(true);
    window->Chase->Source->setCurrentIndex(TChaseGroup::Mtc);
    window->Chase->Device->setEditText(midiPath);
    QVERIFY(window->Start());
    QTRY_COMPARE(window->Chase->State->text(), u"Wartet auf Zeitcode"_s);
    TModalScript script({u"OK"_s});
    midi.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!window->Playing(), 5000);
    QTRY_COMPARE(script.Shown().size(), 1);
    QVERIFY2(script.Shown().first().startsWith(u"Fehler|"_s) && script.Shown().first().contains(midiPath),
             qPrintable(script.Shown().first()));
    QCOMPARE(window->StateLabel->text(), u"Abgebrochen."_s);
    QVERIFY(window->Chase->Follow->isEnabled());
    QVERIFY(PortFree(out.SlavePath()));
}

// The group with the keys alone: its mnemonic turns it on, Tab walks its fields between the loop
// and Start, each field's mnemonic reaches it, Escape closes the window.
void TstChaseWindows::keysAlone() {
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(10, "a")}));
    TPlaybackForm* window = OpenPlayback(*f.form, u"/dev/null"_s);
    QVERIFY(window != nullptr);
    // Keys go to the active window, as a person's do.
    window->activateWindow();
    QVERIFY(QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }));
    window->Loop->setFocus();
    QTest::keyClick(window, Qt::Key_C, Qt::AltModifier);
    // A button's mnemonic clicks it as a short animation.
    QTRY_VERIFY(window->Chase->Follow->isChecked());
    QCOMPARE(QApplication::focusWidget(), window->Chase->Follow);
    // From the port on: the range and the loop, off while following, are passed over.
    QStringList walked;
    window->Port->setFocus();
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        walked += focus != nullptr ? focus->objectName() : u"none"_s;
    }
    QCOMPARE(walked, QStringList({u"ChaseFollow"_s, u"ChaseSource"_s, u"ChaseDevice"_s, u"ChaseRate"_s,
                                  u"ChaseOffset"_s, u"ChaseFreewheel"_s, u"StartButton"_s}));
    const std::pair<Qt::Key, QWidget*> mnemonics[] = {
        {Qt::Key_Q, window->Chase->Source},    {Qt::Key_G, window->Chase->Device},
        {Qt::Key_K, window->Chase->Rate},      {Qt::Key_H, window->Chase->Offset},
        {Qt::Key_W, window->Chase->Freewheel},
    };
    for (const auto& [key, field] : mnemonics) {
        QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
        QVERIFY2(field->hasFocus() || field->isAncestorOf(QApplication::focusWidget()),
                 qPrintable(QApplication::focusWidget()->objectName()));
    }
    // The device field's label and mnemonic follow the source.
    window->Chase->Source->setCurrentIndex(TChaseGroup::ArtNet);
    QCOMPARE(window->Chase->DeviceLabel->text(), u"I&P-Adresse:"_s);
    QCOMPARE(window->Chase->Device->currentText(), u"alle Adressen"_s);
    window->Port->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::AltModifier);
    QVERIFY(window->Chase->Device->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!window->isVisible());
}

// A show of one entry placed at its tc_start: it waits, locks and plays the entry's cues at that
// hour of the timecode, freewheels and stops with it, and ends with Stopp.
void TstChaseWindows::showFollowsArtNet() {
    const quint16 udp = FreeUdpPort();
    QVERIFY(udp != 0);
    TArtNetSource source(udp);
    PtyPair pty;
    QTemporaryDir dir;
    const QString list =
        WriteList(dir, u"song.v24"_s, {MakeCue(50, "x"), MakeCue(100, "y"), MakeCue(900, "z")});
    showfile::Show show;
    showfile::Entry entry;
    entry.file = list;
    entry.output = pty.SlavePath();
    QVERIFY(showfile::ParseTimecode(u"02:00:00:00"_s, entry.tcStart));
    show.entries.push_back(entry);
    const QString path = dir.filePath(u"one.v24show"_s);
    QVERIFY(showfile::Write(path, show));
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(10, "m")}));
    QTest::keyClick(f.form.get(), Qt::Key_F9);
    auto* window = f.form->findChild<TShowForm*>();
    QVERIFY(window != nullptr);
    QVERIFY(window->OpenShow(path));
    QVERIFY(window->FromTime->isEnabled() && window->Loop->isEnabled());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const int entriesHeight = window->Entries->height();
    ChaseArtNet(*window->Chase, udp, u"00:00:00:00"_s, 10);
    // The window grows by the fields: the entries keep their room.
    QTRY_COMPARE(window->Entries->height(), entriesHeight);
    QVERIFY(!window->FromTime->isEnabled() && !window->ToTime->isEnabled() && !window->Loop->isEnabled());
    QVERIFY(window->Start());
    QCOMPARE(window->StateLabel->text(), u"Folgt Zeitcode."_s);
    QTRY_COMPARE(window->Chase->State->text(), u"Wartet auf Zeitcode"_s);
    QCOMPARE(window->PlayheadUs(list), std::nullopt);

    source.Start({2, 0, 0, 5}); // the entry's 00:00:00.20
    QTRY_COMPARE(window->Chase->State->text(), u"Synchron"_s);
    QCOMPARE(pty.Read(2, 3000), QByteArray("xy"));
    QVERIFY2(window->Chase->Incoming->text().startsWith(u"02:00:0"_s),
             qPrintable(window->Chase->Incoming->text()));
    // The show's time is the timecode's; the entry's list stands at its own time.
    QTRY_VERIFY(window->RunningTime->text().startsWith(u"02:00:0"_s));
    const std::optional<std::int64_t> at = window->PlayheadUs(list);
    QVERIFY(at.has_value());
    QVERIFY2(*at >= 900'000 && *at < 3'000'000, qPrintable(QString::number(*at)));

    source.Stop();
    QTRY_COMPARE(window->Chase->State->text(), u"Freilauf"_s);
    QTRY_COMPARE(window->Chase->State->text(), u"Angehalten"_s);
    QVERIFY(window->Playing());
    QTest::mouseClick(window->StopButton, Qt::LeftButton);
    QVERIFY(!window->Playing());
    QCOMPARE(window->StateLabel->text(), u"Angehalten."_s);
    QCOMPARE(window->Chase->State->text(), u"–"_s);
    // Still following: the range stays off.
    QVERIFY(!window->FromTime->isEnabled() && window->Chase->Follow->isEnabled());
    QVERIFY(PortFree(pty.SlavePath()));
    QCOMPARE(pty.ReadFor(200), QByteArray());
}

// tc_start is read at the rate set: a frame 29 does not exist at 25 frames a second.
void TstChaseWindows::showRefusesATcStartOfAnotherRate() {
    PtyPair pty;
    QTemporaryDir dir;
    showfile::Show show;
    showfile::Entry entry;
    entry.file = WriteList(dir, u"song.v24"_s, {MakeCue(50, "x")});
    entry.output = pty.SlavePath();
    QVERIFY(showfile::ParseTimecode(u"01:00:00:29"_s, entry.tcStart));
    show.entries.push_back(entry);
    const QString path = dir.filePath(u"one.v24show"_s);
    QVERIFY(showfile::Write(path, show));
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(10, "m")}));
    QTest::keyClick(f.form.get(), Qt::Key_F9);
    auto* window = f.form->findChild<TShowForm*>();
    QVERIFY(window != nullptr && window->OpenShow(path));
    ChaseArtNet(*window->Chase, FreeUdpPort(), u"00:00:00:00"_s, 10);
    window->Chase->Rate->setCurrentIndex(2); // 25
    TModalScript script({u"OK"_s});
    QVERIFY(!window->Start());
    QCOMPARE(script.Shown().size(), 1);
    QVERIFY2(script.Shown().first().startsWith(u"Fehler|"_s) &&
                 script.Shown().first().contains(u"tc_start 01:00:00:29"_s),
             qPrintable(script.Shown().first()));
    QCOMPARE(window->StateLabel->text(), u"Nicht gestartet."_s);
    QVERIFY(PortFree(pty.SlavePath()));
}

void TstChaseWindows::captureDevices_data() {
    QTest::addColumn<QByteArray>("procPcm");
    QTest::addColumn<QStringList>("devices");
    QTest::newRow("none") << QByteArray() << QStringList();
    QTest::newRow("playback only") << QByteArray("00-03: HDMI 0 : HDMI 0 : playback 1\n") << QStringList();
    QTest::newRow("capture among playback")
        << QByteArray("00-00: ALC892 Analog : ALC892 Analog : playback 1 : capture 1\n"
                      "00-03: HDMI 0 : HDMI 0 : playback 1\n"
                      "01-00: USB Audio : USB Audio : playback 1 : capture 1\n"
                      "12-02: Line In : Line In : capture 2")
        << QStringList({u"plughw:0,0"_s, u"plughw:1,0"_s, u"plughw:12,2"_s});
}

// The LTC devices offered besides "default": the capture devices the kernel lists.
void TstChaseWindows::captureDevices() {
    QFETCH(QByteArray, procPcm);
    QFETCH(QStringList, devices);
    QCOMPARE(TChaseGroup::CaptureDevices(procPcm), devices);
}

QTEST_MAIN(TstChaseWindows)
#include "tst_chasewindows.moc"
