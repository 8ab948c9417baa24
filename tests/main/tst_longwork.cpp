// Opening and saving that take long: the wait cursor and a progress window after half a second, the
// window painted meanwhile, the document replaced only once the work has finished; quick work shows
// nothing.

#include "cuedocument.h"
#include "formparts.h"
#include "longwork.h"
#include "mainform.h"
#include "testfiles.h"
#include "testinipath.h"
#include "v24file.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// What the user saw while a piece of work ran: the progress window's text and whether the wait
// cursor was on while it showed; empty when no progress window came up.
struct TSeen {
    QString text;
    bool waitCursor = false;
};

class TProgressWatch {
public:
    TProgressWatch() {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
            if (progress == nullptr || !progress->isVisible())
                return;
            m_seen.text = progress->labelText();
            const QCursor* cursor = QGuiApplication::overrideCursor();
            m_seen.waitCursor = cursor != nullptr && cursor->shape() == Qt::WaitCursor;
        });
        m_timer.start();
    }
    [[nodiscard]] const TSeen& Seen() const { return m_seen; }

private:
    QTimer m_timer;
    TSeen m_seen;
};

QByteArray FileOf(int cues) {
    TV24List list;
    list.Settings = 0x45;
    for (int i = 0; i < cues; ++i) {
        TV24Cue cue;
        cue.Time = i * 7;
        cue.Length = 2;
        cue.SetByte(0, static_cast<std::uint8_t>(i));
        cue.SetByte(1, static_cast<std::uint8_t>(i >> 8));
        list.Add(cue);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(u"x.v24"_s);
    return v24::WriteFile(path, list) ? FileBytes(path) : QByteArray();
}

} // namespace

class TestLongWork : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void progressOnlyForLongWork_data();
    void progressOnlyForLongWork();
    void slowOpenInTheWindow_data();
    void slowOpenInTheWindow();
    void saveThroughTheWorkerSortsAndWrites();
    void dropDuringSaveOpensAfterIt();
    void exceptionOnTheWorkerReachesTheCaller();
    void cancelledOpenLeavesTheDocument();
};

void TestLongWork::progressOnlyForLongWork_data() {
    QTest::addColumn<int>("workMs");
    QTest::addColumn<bool>("shown");
    QTest::newRow("quick work shows nothing") << 0 << false;
    QTest::newRow("work shorter than the delay") << 100 << false;
    QTest::newRow("long work shows progress") << 900 << true;
}

void TestLongWork::progressOnlyForLongWork() {
    QFETCH(int, workMs);
    QFETCH(bool, shown);
    QWidget parent;
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    TProgressWatch watch;
    bool ran = false;
    bool onOtherThread = false;
    RunLongWork(
        &parent, u"Datei wird geöffnet …"_s,
        [&] {
            onOtherThread = QThread::currentThread() != qApp->thread();
            std::this_thread::sleep_for(std::chrono::milliseconds(workMs));
            ran = true;
        },
        300);
    QVERIFY(ran);
    QVERIFY(onOtherThread);
    QCOMPARE(watch.Seen().text, shown ? u"Datei wird geöffnet …"_s : QString());
    QCOMPARE(watch.Seen().waitCursor, shown);
    // Nothing stays behind.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestLongWork::slowOpenInTheWindow_data() {
    QTest::addColumn<bool>("slow");
    QTest::newRow("a file that arrives slowly") << true;
    QTest::newRow("a file read at once") << false;
}

void TestLongWork::slowOpenInTheWindow() {
    // A named pipe stands for a slow disk: the reader waits until the bytes are written into it.
    QFETCH(bool, slow);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"slow.v24"_s);
    const QByteArray bytes = FileOf(3000);
    QVERIFY(!bytes.isEmpty());
    if (slow)
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(PutFile(path, bytes));
    TMainForm form(TestIniPath());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    int resetsWhileWaiting = 0;
    QObject::connect(form.Document(), &TCueDocument::ListReset, &form, [&] { ++resetsWhileWaiting; });
    // The bytes come 900 ms after the open has begun.
    std::thread writer;
    if (slow)
        writer = std::thread([&path, &bytes] {
            std::this_thread::sleep_for(std::chrono::milliseconds(900));
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
            qsizetype done = 0;
            while (fd >= 0 && done < bytes.size()) {
                const ssize_t n =
                    ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
                if (n <= 0)
                    break;
                done += n;
            }
            if (fd >= 0)
                ::close(fd);
        });

    TProgressWatch watch;
    const bool loaded = form.LoadFromFile(path);
    if (writer.joinable())
        writer.join();
    QVERIFY(loaded);
    QCOMPARE(watch.Seen().text, slow ? u"Datei wird geöffnet …"_s : QString());
    QCOMPARE(watch.Seen().waitCursor, slow);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    // The document arrives whole, once.
    QCOMPARE(resetsWhileWaiting, 1);
    QCOMPARE(form.Document()->List().Count(), 3000);
    QCOMPARE(form.Document()->List().Settings, 0x45);
    QCOMPARE(form.Document()->List().GetCue(2999).Time, 2999 * 7);
    QCOMPARE(form.Document()->List().GetCue(2999).GetByte(1), 2999 >> 8);
    QCOMPARE(form.Modified(), false);
    QCOMPARE(StatusBarOf(form)->PanelText(0), u" 3000 Cues"_s);
}

void TestLongWork::saveThroughTheWorkerSortsAndWrites() {
    // The sort a save does changes the list on the GUI thread before the writing thread starts.
    TMainForm form(TestIniPath());
    form.SetLongWorkDelay(0);
    TV24List list;
    for (const int time : {300, 100, 200}) {
        TV24Cue cue;
        cue.Time = time;
        list.Add(cue);
    }
    form.Document()->Adopt(std::move(list));
    QTemporaryDir dir;
    const QString path = dir.filePath(u"out.v24"_s);
    QVERIFY(form.SaveToFile(path));
    QVERIFY(form.Document()->List().IsSorted());
    QVERIFY(form.Document()->CanUndo()); // the sort is a step
    TV24List read;
    QVERIFY(v24::ReadFile(path, read));
    QCOMPARE(read.Count(), 3);
    QCOMPARE(read.GetCue(0).Time, 100);
    QCOMPARE(read.GetCue(2).Time, 300);
}

void TestLongWork::dropDuringSaveOpensAfterIt() {
    // A file dropped on the window while a save runs opens once the save has ended; the file saved
    // holds the document as it was when Save was pressed.
    QTemporaryDir dir;
    const QString dropped = dir.filePath(u"dropped.v24"_s);
    QVERIFY(PutFile(dropped, FileOf(4)));
    const QString saved = dir.filePath(u"saved.v24"_s);
    TMainForm form(TestIniPath());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TV24List list;
    for (int i = 0; i < 20000; ++i) {
        TV24Cue cue;
        cue.Time = 20000 - i;
        list.Add(cue);
    }
    form.Document()->Adopt(std::move(list));
    form.Document()->SetFileName(saved);
    form.Document()->StoreTime(0, 5);
    int resetsDuringSave = 0;
    bool saving = false;
    QObject::connect(form.Document(), &TCueDocument::ListReset, &form, [&] { resetsDuringSave += saving; });
    // Arrives in the event loop that runs while the file is written.
    QTimer::singleShot(0, &form, [&form, &dropped] { form.Controller()->OpenDroppedFile(dropped); });
    saving = true;
    form.BtnSaveClick();
    saving = false;
    QCOMPARE(resetsDuringSave, 0);
    TV24List back;
    QVERIFY(v24::ReadFile(saved, back));
    // The edit before the save is in: 20000 became 5.
    QCOMPARE(back.Count(), 20000);
    QCOMPARE(back.GetCue(5).Time, 5);
    QCOMPARE(back.GetCue(19999).Time, 19999);
    QTRY_COMPARE(form.Document()->FileName(), dropped);
    QCOMPARE(form.Document()->List().Count(), 4);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestLongWork::exceptionOnTheWorkerReachesTheCaller() {
    // Thrown on the worker, it is thrown again on the GUI thread, where the application's box shows
    // it; the program goes on.
    QWidget parent;
    bool threw = false;
    try {
        RunLongWork(
            &parent, u"Datei wird geöffnet …"_s, [] { throw std::bad_alloc(); }, 0);
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    QVERIFY(threw);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestLongWork::cancelledOpenLeavesTheDocument() {
    // Abbrechen in the progress window of a slow open: the open ends without a word and the document
    // open before stays as it was, its file name, cues and history included.
    QTemporaryDir dir;
    const QString old = dir.filePath(u"old.v24"_s);
    QVERIFY(PutFile(old, FileOf(4)));
    const QString path = dir.filePath(u"slow.v24"_s);
    QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    TMainForm form(TestIniPath());
    form.SetLongWorkDelay(100);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.Controller()->OpenDroppedFile(old);
    QCOMPARE(form.Document()->FileName(), old);
    form.Document()->StoreTime(0, 3); // a step of the history, unsaved
    int resets = 0;
    QObject::connect(form.Document(), &TCueDocument::ListReset, &form, [&] { ++resets; });

    // The bytes go into the pipe only once Abbrechen was pressed.
    std::atomic<bool> pressed = false;
    const QByteArray bytes = FileOf(3000);
    std::thread writer([&] {
        while (!pressed)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
        if (fd >= 0) {
            qsizetype done = 0;
            while (done < bytes.size()) {
                const ssize_t n =
                    ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
                if (n <= 0)
                    break;
                done += n;
            }
            ::close(fd);
        }
    });
    QString boxText;
    QString progressText;
    QTimer press;
    press.setInterval(20);
    QObject::connect(&press, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxText = box->text();
            box->reject();
        } else if (auto* progress = qobject_cast<QProgressDialog*>(modal); progress != nullptr && !pressed) {
            for (QPushButton* button : progress->findChildren<QPushButton*>()) {
                if (button->text() == u"Abbrechen"_s) {
                    progressText = progress->labelText();
                    button->click();
                    pressed = true;
                }
            }
        }
    });
    press.start();
    // Nothing to ask about: the document counts as saved only for the question, which says No.
    form.Document()->SetModified(false);
    form.Controller()->OpenDroppedFile(path);
    pressed = true; // the writer ends also when no button came up
    writer.join();
    press.stop();
    QCOMPARE(progressText, u"Datei wird geöffnet …"_s);
    QCOMPARE(boxText, QString());
    QCOMPARE(resets, 0);
    QCOMPARE(form.Document()->FileName(), old);
    QCOMPARE(form.Document()->List().Count(), 4);
    QCOMPARE(form.Document()->List().GetCue(0).Time, 3);
    QVERIFY(form.Document()->CanUndo());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

QTEST_MAIN(TestLongWork)
#include "tst_longwork.moc"
