// The playback window against a real pseudo-terminal: what arrives on the device side, the grid
// following the cue sent, every way playback ends, and the message for a port that cannot be
// opened or fails while playing.

#include "cuedocument.h"
#include "cuetablemodel.h"
#include "formfixture.h"
#include "modalscript.h"
#include "playbackform.h"
#include "ptypair.h"
#include "serialline.h"
#include "wiretiming.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

namespace {

// Three cues 100 ms apart from 00:00:00.10 on; one byte each, so a byte tells which cue arrived.
QList<TV24Cue> Short() {
    return {MakeCue(10, "a"), MakeCue(20, "b"), MakeCue(30, "c")};
}

// Four cues a second apart: time enough to end playback after the first.
QList<TV24Cue> Slow() {
    return {MakeCue(0, "1"), MakeCue(100, "2"), MakeCue(200, "3"), MakeCue(300, "4")};
}

// True when the program has let go of the device: it opens exclusively, so a second open fails
// while the port is still held.
bool PortFree(const QString& path) {
    QString error;
    return playback::SerialLine::Open(path, wiretiming::Decode(TV24List::DefaultSettings), error) != nullptr;
}

TPlaybackForm* OpenPlayback(TMainForm& form, const QString& port) {
    QTest::keyClick(&form, Qt::Key_F5);
    TPlaybackForm* window = form.findChild<TPlaybackForm*>();
    if (window != nullptr)
        window->Port->setEditText(port);
    return window;
}

using Ending = std::function<void(TFormFixture&, TPlaybackForm&, const QString& file)>;

// Reads count bytes one by one with the instant each arrived.
std::vector<std::chrono::steady_clock::time_point> Arrivals(PtyPair& pty, int count, QByteArray& bytes,
                                                            int timeoutMs) {
    std::vector<std::chrono::steady_clock::time_point> at;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (bytes.size() < count && std::chrono::steady_clock::now() < end) {
        pollfd p{pty.Master(), POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char byte = 0;
        if (::read(pty.Master(), &byte, 1) == 1) {
            at.push_back(std::chrono::steady_clock::now());
            bytes.append(byte);
        }
    }
    return at;
}

// A TCP server (a connection at a time, accepted when read) or a UDP socket on the loopback
// interface, at a port the system chose.
class LoopbackSocket {
public:
    explicit LoopbackSocket(bool tcp)
        : m_tcp(tcp) {
        m_fd = ::socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            (tcp && ::listen(m_fd, 4) != 0) ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackSocket() {
        if (m_peer >= 0)
            ::close(m_peer);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    [[nodiscard]] bool IsValid() const { return m_port != 0; }
    // Closes the connection as a device server that restarts does; the next one is accepted.
    void DropPeer() {
        if (m_peer >= 0)
            ::close(m_peer);
        m_peer = -1;
    }
    [[nodiscard]] int Port() const { return m_port; }

    // Reads until count bytes have arrived or timeoutMs have passed.
    QByteArray Read(int count, int timeoutMs) {
        QByteArray got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < count && std::chrono::steady_clock::now() < end) {
            if (m_tcp && m_peer < 0) {
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 50) > 0)
                    m_peer = ::accept(m_fd, nullptr, nullptr);
                continue;
            }
            const int from = m_tcp ? m_peer : m_fd;
            pollfd p{from, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = ::recv(from, buffer, sizeof(buffer), 0);
            if (n == 0 && m_tcp) {
                // The program closed its connection: the next one is a new playback's.
                ::close(m_peer);
                m_peer = -1;
                continue;
            }
            if (n < 0)
                break;
            got.append(buffer, qsizetype(n));
        }
        return got;
    }

private:
    bool m_tcp;
    int m_fd = -1;
    int m_peer = -1;
    int m_port = 0;
};

} // namespace

class TstPlaybackForm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startPlaysTheBytesAndGridFollows();
    void playbackLeavesCursorAndRange();
    void followWaitsForTheUser();
    void startFromCurrentLine();
    void editingDuringPlaybackChangesNothingSent();
    void gridStaysOnAnOpenEdit();
    void endingStopsSendingAndClosesPort_data();
    void endingStopsSendingAndClosesPort();
    void portThatCannotBeOpened_data();
    void portThatCannotBeOpened();
    void deviceGoneDuringPlayback();
    void nothingToSend();
    void selectionAndLoop_data();
    void selectionAndLoop();
    void loopKeepsItsDeadlines();
    void nothingSelected();
    void failedStartClearsTheRunBefore_data();
    void failedStartClearsTheRunBefore();
    void playsToTheNetwork_data();
    void playsToTheNetwork();
    void networkOutputRefused_data();
    void networkOutputRefused();
    void tcpServerGoneAndBack();
};

void TstPlaybackForm::startPlaysTheBytesAndGridFollows() {
    PtyPair pty;
    QVERIFY(pty.IsValid());
    TFormFixture f;
    QVERIFY(f.Show(Short()));
    TPlaybackForm* window = OpenPlayback(*f.form, pty.SlavePath());
    QVERIFY(window != nullptr);
    // Every line marked as playing, in the order sent.
    QList<int> marked;
    connect(f.form->Model(), &QAbstractItemModel::dataChanged, f.form.get(), [&] {
        const int line = f.form->Model()->PlayingLine();
        if (line >= 0 && !marked.contains(line))
            marked << line;
    });
    QCOMPARE(window->windowTitle(), u"Abspielen"_s);
    QVERIFY(window->isVisible() && !window->isModal());
    QVERIFY(window->FromBeginning->isChecked());
    QVERIFY(window->StartButton->isEnabled() && !window->StopButton->isEnabled());

    QTest::mouseClick(window->StartButton, Qt::LeftButton);
    QVERIFY(window->Playing());
    QVERIFY(!window->StartButton->isEnabled() && window->StopButton->isEnabled());
    QVERIFY(!window->Port->isEnabled());
    QCOMPARE(pty.Read(3, 3000), QByteArray("abc"));
    // The grid marks the cue sent last, the current cell stays; the window shows its line and that
    // none is left.
    QTRY_VERIFY(marked.contains(2));
    QTRY_VERIFY(!window->Playing());
    QCOMPARE(f.Grid().Row(), 1);
    QCOMPARE(f.form->Model()->PlayingLine(), -1); // the mark goes with the end
    QCOMPARE(window->CurrentCue->text(), u"Zeile 3 (3 von 3 Cues)"_s);
    QCOMPARE(window->Remaining->text(), u"0 Cues"_s);
    QVERIFY(window->Lateness->text().startsWith(u"größte "_s));
    QCOMPARE(window->StateLabel->text(), u"Fertig: alle Cues sind gesendet."_s);
    QVERIFY(window->StartButton->isEnabled() && !window->StopButton->isEnabled());
    QVERIFY(PortFree(pty.SlavePath()));
    // Nothing more comes.
    QCOMPARE(pty.ReadFor(200), QByteArray());
}

// Playback marks the line it sends without moving the user's current cell or range: Delete then acts
// on the range the user chose. The marked line is scrolled into view.
void TstPlaybackForm::playbackLeavesCursorAndRange() {
    PtyPair pty;
    TFormFixture f;
    QList<TV24Cue> cues;
    for (int i = 0; i < 60; ++i)
        cues << MakeCue(i * 2, QByteArray(1, char('a' + i % 26))); // 20 ms apart
    QVERIFY(f.Show(cues, 0, 5));
    f.Grid().FollowPauseMs = 0;
    QTest::mouseClick(f.Grid().viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      f.Grid().visualRect(f.Grid().model()->index(9, 0)).center());
    QCOMPARE(f.Grid().RangeFirst(), 5);
    QCOMPARE(f.Grid().RangeLast(), 10);
    TPlaybackForm* window = OpenPlayback(*f.form, pty.SlavePath());
    window->FromBeginning->setChecked(true);
    QVERIFY(window->Start());
    QCOMPARE(pty.Read(60, 5000).size(), 60);
    QTRY_VERIFY(f.form->Model()->PlayingLine() > 40 || !window->Playing());
    // The grid followed the lines sent to the end of the list.
    QTRY_VERIFY(f.Grid().verticalScrollBar()->value() > 0);
    QTRY_VERIFY(!window->Playing());
    QCOMPARE(f.Grid().Row(), 10);
    QCOMPARE(f.Grid().RangeFirst(), 5);
    QCOMPARE(f.Grid().RangeLast(), 10);
    f.form->activateWindow();
    f.Grid().setFocus();
    QTest::keyClick(&f.Grid(), Qt::Key_Delete);
    QCOMPARE(f.List().Count(), 54);
    QCOMPARE(f.List().GetCue(4).Time, 20); // lines 5 .. 10 went, line 11 moved up
}

// The playing line is scrolled into view only while the user has left the grid alone for a while.
void TstPlaybackForm::followWaitsForTheUser() {
    TFormFixture f;
    QList<TV24Cue> cues;
    for (int i = 0; i < 200; ++i)
        cues << MakeCue(i * 10);
    QVERIFY(f.Show(cues, 1, 1));
    f.Grid().FollowPauseMs = 60'000;
    QTest::keyClick(&f.Grid(), Qt::Key_Down); // the user moves
    QCOMPARE(f.Grid().Row(), 2);
    f.Grid().FollowRow(150);
    QCOMPARE(f.Grid().verticalScrollBar()->value(), 0);
    f.Grid().FollowPauseMs = 0;
    f.Grid().FollowRow(150);
    QVERIFY(f.Grid().verticalScrollBar()->value() > 0);
    const QRect shown = f.Grid().viewport()->rect();
    QVERIFY(shown.contains(f.Grid().visualRect(f.Grid().model()->index(149, 0)).center()));
    QCOMPARE(f.Grid().Row(), 2);
    QCOMPARE(f.Grid().Col(), 1);
    // The scroll bar moved by the user counts as a move too.
    f.Grid().FollowPauseMs = 60'000;
    f.Grid().verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    f.Grid().FollowRow(150);
    QCOMPARE(f.Grid().verticalScrollBar()->value(), 0);
}

void TstPlaybackForm::startFromCurrentLine() {
    PtyPair pty;
    TFormFixture f;
    QVERIFY(f.Show(Short(), 0, 2));
    TPlaybackForm* window = OpenPlayback(*f.form, pty.SlavePath());
    window->FromCurrentLine->setChecked(true);
    QVERIFY(window->Start());
    QCOMPARE(pty.Read(2, 3000), QByteArray("bc"));
    QTRY_VERIFY(!window->Playing());
    QCOMPARE(window->Snapshot().sent, 2);
    QCOMPARE(pty.ReadFor(200), QByteArray());
}

void TstPlaybackForm::editingDuringPlaybackChangesNothingSent() {
    PtyPair pty;
    TFormFixture f;
    QVERIFY(f.Show(Short()));
    TPlaybackForm* window = OpenPlayback(*f.form, pty.SlavePath());
    QVERIFY(window->Start());
    const std::uint8_t z[] = {'z', 'z'};
    f.form->Document()->StoreData(2, z);
    f.form->Document()->DeleteCues(1, 1);
    QCOMPARE(pty.Read(3, 3000), QByteArray("abc"));
    QTRY_VERIFY(!window->Playing());
}

void TstPlaybackForm::gridStaysOnAnOpenEdit() {
    PtyPair pty;
    TFormFixture f;
    QVERIFY(f.Show(Short(), 1, 1));
    TPlaybackForm* window = OpenPlayback(*f.form, pty.SlavePath());
    QVERIFY(window->Start());
    f.form->activateWindow();
    f.Grid().setFocus();
    f.Keys(u"<F2>x"_s);
    QVERIFY(f.Grid().EditorMode());
    QCOMPARE(pty.Read(3, 3000), QByteArray("abc"));
    QTRY_VERIFY(!window->Playing());
    QCOMPARE(f.Grid().Row(), 1);
    QCOMPARE(f.EditorText(), u"ax"_s);
}

void TstPlaybackForm::endingStopsSendingAndClosesPort_data() {
    QTest::addColumn<Ending>("ending");
    QTest::newRow("Stop") << Ending([](TFormFixture&, TPlaybackForm& w, const QString&) {
        QTest::mouseClick(w.StopButton, Qt::LeftButton);
    });
    QTest::newRow("window closed") << Ending(
        [](TFormFixture&, TPlaybackForm& w, const QString&) { QVERIFY(w.close()); });
    QTest::newRow("New") << Ending(
        [](TFormFixture& f, TPlaybackForm&, const QString&) { f.form->BtnNewClick(); });
    QTest::newRow("Open") << Ending(
        [](TFormFixture& f, TPlaybackForm&, const QString& file) { QVERIFY(f.form->LoadFromFile(file)); });
    QTest::newRow("main window closed")
        << Ending([](TFormFixture& f, TPlaybackForm&, const QString&) { QVERIFY(f.form->close()); });
    QTest::newRow("main window destroyed")
        << Ending([](TFormFixture& f, TPlaybackForm&, const QString&) { f.form.reset(); });
}

void TstPlaybackForm::endingStopsSendingAndClosesPort() {
    QFETCH(Ending, ending);

    QTemporaryDir dir;
    const QString file = dir.filePath(u"other.v24"_s);
    {
        TCueDocument other;
        other.InsertCues(0, {MakeCue(5, "o")});
        QVERIFY(other.Save(file));
    }
    PtyPair pty;
    TFormFixture f;
    QVERIFY(f.Show(Slow()));
    TPlaybackForm* window = OpenPlayback(*f.form, pty.SlavePath());
    QVERIFY(window->Start());
    QCOMPARE(pty.Read(1, 3000), QByteArray("1"));
    QVERIFY(!PortFree(pty.SlavePath()));

    ending(f, *window, file);
    if (f.form)
        QVERIFY(!window->Playing());
    QVERIFY(PortFree(pty.SlavePath()));
    // The next cue was due a second after the first.
    QCOMPARE(pty.ReadFor(1500), QByteArray());
}

void TstPlaybackForm::portThatCannotBeOpened_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << u"/dev/kadenzo-no-such-port"_s
                             << u"Die Schnittstelle /dev/kadenzo-no-such-port gibt es nicht"_s;
    QTest::newRow("not a serial device") << u"/dev/null"_s << u"/dev/null ist keine serielle Schnittstelle"_s;
    QTest::newRow("none given") << QString() << u"Es ist keine Schnittstelle angegeben."_s;
}

void TstPlaybackForm::portThatCannotBeOpened() {
    QFETCH(QString, port);
    QFETCH(QString, message);

    TFormFixture f;
    QVERIFY(f.Show(Short()));
    TPlaybackForm* window = OpenPlayback(*f.form, port);
    TModalScript script({u"OK"_s});
    QTest::mouseClick(window->StartButton, Qt::LeftButton);
    QCOMPARE(script.Shown().size(), 1);
    QVERIFY2(script.Shown().first().startsWith(u"Fehler|"_s + message), qPrintable(script.Shown().first()));
    QCOMPARE(script.Icons().first(), QMessageBox::Critical);
    QVERIFY(!window->Playing());
    QVERIFY(window->StartButton->isEnabled());
}

void TstPlaybackForm::deviceGoneDuringPlayback() {
    auto pty = std::make_unique<PtyPair>();
    TFormFixture f;
    QVERIFY(f.Show(Slow()));
    TPlaybackForm* window = OpenPlayback(*f.form, pty->SlavePath());
    const QString path = pty->SlavePath();
    QVERIFY(window->Start());
    QCOMPARE(pty->Read(1, 3000), QByteArray("1"));
    TModalScript script({u"OK"_s});
    // The device side goes away, as a USB adapter pulled out.
    pty.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!window->Playing(), 5000);
    QTRY_COMPARE(script.Shown().size(), 1);
    QVERIFY2(script.Shown().first().startsWith(u"Fehler|"_s), qPrintable(script.Shown().first()));
    QVERIFY2(script.Shown().first().contains(path), qPrintable(script.Shown().first()));
    QCOMPARE(window->StateLabel->text(), u"Abgebrochen."_s);
}

void TstPlaybackForm::nothingToSend() {
    PtyPair pty;
    TFormFixture f;
    QVERIFY(f.Show(Short(), 0, 4)); // the spare row
    TPlaybackForm* window = OpenPlayback(*f.form, pty.SlavePath());
    window->FromCurrentLine->setChecked(true);
    TModalScript script({u"OK"_s});
    QVERIFY(!window->Start());
    QCOMPARE(script.Shown().size(), 1);
    QVERIFY(script.Shown().first().startsWith(u"Fehler|Ab der aktuellen Zeile gibt es nichts zu senden"_s));
    QVERIFY(PortFree(pty.SlavePath()));
}

void TstPlaybackForm::selectionAndLoop_data() {
    QTest::addColumn<QList<TV24Cue>>("cues");
    QTest::addColumn<int>("firstRow"); // the grid's range
    QTest::addColumn<int>("lastRow");
    QTest::addColumn<bool>("loop");
    QTest::addColumn<QByteArray>("pass"); // what one pass sends

    const QList<TV24Cue> sorted{MakeCue(10, "a"), MakeCue(20, "b"), MakeCue(30, "c"), MakeCue(40, "d")};
    QTest::newRow("the selected lines once") << sorted << 2 << 3 << false << QByteArray("bc");
    QTest::newRow("the selected lines again and again") << sorted << 2 << 3 << true << QByteArray("bc");
    QTest::newRow("one line") << sorted << 3 << 3 << true << QByteArray("c");
    // The range is the selected lines' time span: a line outside the block whose time lies in it is
    // sent too, in time order.
    const QList<TV24Cue> unsorted{MakeCue(20, "b"), MakeCue(10, "a"), MakeCue(30, "c"), MakeCue(25, "x"),
                                  MakeCue(40, "d")};
    QTest::newRow("their time span, in time order") << unsorted << 1 << 3 << false << QByteArray("abxc");
}

void TstPlaybackForm::selectionAndLoop() {
    QFETCH(QList<TV24Cue>, cues);
    QFETCH(int, firstRow);
    QFETCH(int, lastRow);
    QFETCH(bool, loop);
    QFETCH(QByteArray, pass);
    PtyPair pty;
    TFormFixture f;
    QVERIFY(f.Show(cues));
    f.Grid().SelectLines(firstRow, lastRow);
    TPlaybackForm* window = OpenPlayback(*f.form, pty.SlavePath());
    QCOMPARE(window->OnlySelection->text(), u"nur &Markierung"_s);
    QCOMPARE(window->Loop->text(), u"Sch&leife"_s);
    window->OnlySelection->setChecked(true);
    window->Loop->setChecked(loop);
    QTest::mouseClick(window->StartButton, Qt::LeftButton);
    QVERIFY(window->Playing());
    QVERIFY(!window->OnlySelection->isEnabled() && !window->Loop->isEnabled());
    QVERIFY2(window->StateLabel->text().contains(u"Echtzeitpriorität"_s),
             qPrintable(window->StateLabel->text()));
    if (!loop) {
        QCOMPARE(pty.Read(int(pass.size()), 3000), pass);
        QTRY_VERIFY(!window->Playing());
        QCOMPARE(pty.ReadFor(200), QByteArray());
        QCOMPARE(window->Pass->text(), u"1 von 1"_s);
        QCOMPARE(window->StateLabel->text(), u"Fertig: alle Cues sind gesendet."_s);
        return;
    }
    // Passes follow each other until Stopp; the window counts them, and the playhead stays within
    // the range.
    const int passes = 4;
    QCOMPARE(pty.Read(int(pass.size()) * passes, 5000), pass.repeated(passes));
    QTRY_VERIFY(window->Pass->text().toInt() >= passes);
    const std::int64_t from = std::int64_t(f.List().GetCue(firstRow - 1).Time) * 10000;
    const std::int64_t to = std::int64_t(f.List().GetCue(lastRow - 1).Time + 1) * 10000;
    for (int i = 0; i < 5; ++i) {
        const std::optional<std::int64_t> at = window->PlayheadUs();
        QVERIFY(at.has_value());
        QVERIFY2(*at >= from && *at < to, qPrintable(QString::number(*at)));
        QTest::qWait(17);
    }
    QVERIFY(window->Playing());
    QTest::mouseClick(window->StopButton, Qt::LeftButton);
    QVERIFY(!window->Playing());
    QVERIFY(!window->PlayheadUs());
    QCOMPARE(window->StateLabel->text(), u"Angehalten."_s);
    QVERIFY(PortFree(pty.SlavePath()));
}

// Every pass on one grid of deadlines from the start: after twenty passes the bytes are as near to
// their deadlines as in the first.
void TstPlaybackForm::loopKeepsItsDeadlines() {
    PtyPair pty;
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(100, "a"), MakeCue(101, "b"), MakeCue(104, "c"), MakeCue(200, "z")}));
    f.Grid().SelectLines(1, 3);
    TPlaybackForm* window = OpenPlayback(*f.form, pty.SlavePath());
    window->OnlySelection->setChecked(true);
    window->Loop->setChecked(true);
    QVERIFY(window->Start());
    const int passes = 20;
    QByteArray bytes;
    const auto arrivals = Arrivals(pty, 3 * passes, bytes, 10000);
    const playback::Progress progress = window->Snapshot();
    window->Stop();
    QCOMPARE(bytes, QByteArray("abc").repeated(passes));
    // A pass lasts from 00:00:01.00 to 00:00:01.04 and one hundredth: 50 ms.
    const std::int64_t offsetsUs[] = {0, 10000, 40000};
    std::vector<std::int64_t> first;
    std::vector<std::int64_t> last;
    for (int j = 0; j < 3 * passes; ++j) {
        const auto deadline =
            progress.started + std::chrono::microseconds(std::int64_t(j / 3) * 50000 + offsetsUs[j % 3]);
        const std::int64_t late =
            std::chrono::duration_cast<std::chrono::microseconds>(arrivals[std::size_t(j)] - deadline)
                .count();
        QVERIFY2(late >= 0, qPrintable(u"byte %1 came %2 µs early"_s.arg(j).arg(-late)));
        if (j < 3)
            first.push_back(late);
        else if (j >= 3 * (passes - 1))
            last.push_back(late);
    }
    const std::int64_t budget = *std::max_element(first.begin(), first.end()) + 20000;
    std::sort(last.begin(), last.end());
    QVERIFY2(last[1] <= budget, qPrintable(u"last pass %1 µs late, budget %2 µs"_s.arg(last[1]).arg(budget)));
}

void TstPlaybackForm::nothingSelected() {
    PtyPair pty;
    TFormFixture f;
    QVERIFY(f.Show(Short(), 0, 2));
    TPlaybackForm* window = OpenPlayback(*f.form, pty.SlavePath());
    window->OnlySelection->setChecked(true);
    TModalScript script({u"OK"_s});
    QVERIFY(!window->Start());
    QCOMPARE(script.Shown().size(), 1);
    QVERIFY2(script.Shown().first().startsWith(u"Fehler|Es sind keine Zeilen markiert."_s),
             qPrintable(script.Shown().first()));
    QCOMPARE(window->StateLabel->text(), u"Nicht gestartet."_s);
    QVERIFY(PortFree(pty.SlavePath()));
}

void TstPlaybackForm::failedStartClearsTheRunBefore_data() {
    QTest::addColumn<QString>("failure");
    QTest::newRow("port that cannot be opened") << u"port"_s;
    QTest::newRow("nothing to send from the spare row") << u"spare row"_s;
}

void TstPlaybackForm::failedStartClearsTheRunBefore() {
    // The figures of a finished run must not stand beside "Nicht gestartet." as if they were this one's.
    QFETCH(QString, failure);
    PtyPair pty;
    TFormFixture f;
    QVERIFY(f.Show(Short()));
    TPlaybackForm* window = OpenPlayback(*f.form, pty.SlavePath());
    QTest::mouseClick(window->StartButton, Qt::LeftButton);
    QCOMPARE(pty.Read(3, 3000), QByteArray("abc"));
    QTRY_VERIFY(!window->Playing());
    QCOMPARE(window->CurrentCue->text(), u"Zeile 3 (3 von 3 Cues)"_s);
    QVERIFY(window->Lateness->text().startsWith(u"größte "_s));

    if (failure == u"port") {
        window->Port->setEditText(u"/dev/kadenzo-no-such-port"_s);
    } else {
        window->FromCurrentLine->setChecked(true);
        f.Grid().SetRow(4);
    }
    TModalScript script({u"OK"_s});
    QTest::mouseClick(window->StartButton, Qt::LeftButton);
    QCOMPARE(script.Shown().size(), 1);
    QVERIFY(!window->Playing());
    QCOMPARE(window->StateLabel->text(), u"Nicht gestartet."_s);
    QCOMPARE(window->RunningTime->text(), u"00:00:00.00"_s);
    QCOMPARE(window->CurrentCue->text(), u"–"_s);
    QCOMPARE(window->Remaining->text(), u"–"_s);
    QCOMPARE(window->Lateness->text(), u"–"_s);
}

void TstPlaybackForm::playsToTheNetwork_data() {
    QTest::addColumn<bool>("tcp");
    QTest::newRow("tcp") << true;
    QTest::newRow("udp") << false;
}

// The list to a TCP server or a UDP socket of the test, typed as tcp:HOST:PORT or udp:HOST:PORT: the
// bytes arrive, the grid follows, the window counts them and offers the output next time.
void TstPlaybackForm::playsToTheNetwork() {
    QFETCH(bool, tcp);
    LoopbackSocket server(tcp);
    QVERIFY(server.IsValid());
    const QString output = (tcp ? u"tcp:127.0.0.1:%1"_s : u"udp:127.0.0.1:%1"_s).arg(server.Port());
    TFormFixture f;
    QVERIFY(f.Show(Short()));
    TPlaybackForm* window = OpenPlayback(*f.form, output);
    QVERIFY(window != nullptr);
    QList<int> marked;
    connect(window, &TPlaybackForm::PlayingLine, f.form.get(), [&](int line) { marked << line; });
    QTest::mouseClick(window->StartButton, Qt::LeftButton);
    QVERIFY(window->Playing());
    QVERIFY(window->StateLabel->text().startsWith(u"Spielt auf "_s + output));
    QCOMPARE(server.Read(3, 3000), QByteArray("abc"));
    QTRY_VERIFY(!window->Playing());
    QCOMPARE(window->StateLabel->text(), u"Fertig: alle Cues sind gesendet."_s);
    QCOMPARE(window->CurrentCue->text(), u"Zeile 3 (3 von 3 Cues)"_s);
    QCOMPARE(window->Remaining->text(), u"0 Cues"_s);
    QVERIFY(window->Lateness->text().startsWith(u"größte "_s));
    QCOMPARE(marked.value(marked.size() - 1), 2);
    QVERIFY(window->StartButton->isEnabled() && window->Port->isEnabled());
    window->RefreshPorts();
    QVERIFY(window->Port->findText(output) >= 0);
    // Stopp ends a loop at once.
    window->Loop->setChecked(true);
    QVERIFY(window->Start());
    QCOMPARE(server.Read(6, 3000), QByteArray("abcabc"));
    QTest::mouseClick(window->StopButton, Qt::LeftButton);
    QVERIFY(!window->Playing());
    QCOMPARE(window->StateLabel->text(), u"Angehalten."_s);
}

void TstPlaybackForm::networkOutputRefused_data() {
    // The output typed ("@" for a port nobody listens on) and a part of the message.
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("message");
    QTest::newRow("no port") << u"tcp:127.0.0.1"_s << u"tcp:127.0.0.1"_s;
    QTest::newRow("port out of range") << u"udp:127.0.0.1:70000"_s << u"udp:127.0.0.1:70000"_s;
    QTest::newRow("nobody listens") << u"tcp:127.0.0.1:@"_s << u"tcp:127.0.0.1:@"_s;
}

void TstPlaybackForm::networkOutputRefused() {
    QFETCH(QString, output);
    QFETCH(QString, message);
    // A port that was free a moment ago: nothing listens there.
    int closedPort = 0;
    {
        LoopbackSocket probe(true);
        closedPort = probe.Port();
    }
    output.replace(u'@', QString::number(closedPort));
    message.replace(u'@', QString::number(closedPort));
    TFormFixture f;
    QVERIFY(f.Show(Short()));
    TPlaybackForm* window = OpenPlayback(*f.form, output);
    TModalScript script({u"OK"_s});
    QVERIFY(!window->Start());
    QCOMPARE(script.Shown().size(), 1);
    QVERIFY2(script.Shown().first().startsWith(u"Fehler|"_s) && script.Shown().first().contains(message),
             qPrintable(script.Shown().first()));
    QVERIFY(!window->Playing());
    QCOMPARE(window->StateLabel->text(), u"Nicht gestartet."_s);
}

// A device server that drops the connection in the middle: the later cues arrive over a new one, the
// cues that could not leave meanwhile are counted and named at the end, none comes late in a burst.
void TstPlaybackForm::tcpServerGoneAndBack() {
    LoopbackSocket server(true);
    QVERIFY(server.IsValid());
    QList<TV24Cue> cues;
    for (int i = 0; i < 30; ++i)
        cues << MakeCue(10 * i, QByteArray(1, char('A' + i)));
    TFormFixture f;
    QVERIFY(f.Show(cues));
    TPlaybackForm* window = OpenPlayback(*f.form, u"tcp:127.0.0.1:%1"_s.arg(server.Port()));
    QVERIFY(window->Start());
    const QByteArray first = server.Read(3, 3000);
    QVERIFY2(first.startsWith("ABC"), first.constData());
    server.DropPeer();
    // The rest, over the connection made again; the last cue comes with it.
    QByteArray later;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (!later.endsWith('A' + 29) && std::chrono::steady_clock::now() < end)
        later += server.Read(1, 200);
    QVERIFY2(later.endsWith('A' + 29), later.constData());
    QTRY_VERIFY_WITH_TIMEOUT(!window->Playing(), 5000);
    // In order, each at most once, some lost while nobody listened.
    const QByteArray all = first + later;
    for (qsizetype i = 1; i < all.size(); ++i)
        QVERIFY2(all.at(i) > all.at(i - 1), all.constData());
    const qsizetype lost = 30 - all.size();
    QVERIFY2(lost > 0, later.constData());
    QVERIFY2(window->StateLabel->text().startsWith(u"Fertig; %1 Cues sind nicht angekommen: "_s.arg(lost)),
             qPrintable(window->StateLabel->text()));
    QVERIFY2(window->Remaining->text().endsWith(u", %1 verloren"_s.arg(lost)),
             qPrintable(window->Remaining->text()));
}

QTEST_MAIN(TstPlaybackForm)
#include "tst_playbackform.moc"
