// The questions at the start about recovery copies, through the real main window on an X server with
// openbox (run through tests/common/run-x11.sh), answered with keys as a user presses them: Ja, Nein
// and Später; the recovered document saves to its original name, asking first when that file changed.
#include "autosave.h"
#include "copycues.h"
#include "documentcopy.h"
#include "maincontroller.h"
#include "mainform.h"
#include "startup.h"
#include "v24file.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Presses one key combination (xdotool's names) for each message box, as it becomes the active window,
// and notes the box's text.
class KeyAnswerer : public QObject {
public:
    explicit KeyAnswerer(QStringList keys)
        : m_keys(std::move(keys)) {
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
        m_timer.start();
    }
    QStringList texts;
    [[nodiscard]] bool Done() const { return m_keys.isEmpty() && (!m_last || !m_last->isVisible()); }

private:
    void Tick() {
        if (m_last && m_last->isVisible())
            return; // the key has not reached it yet
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isActiveWindow() || m_keys.isEmpty())
            return;
        texts += box->text();
        m_last = box;
        QProcess::execute(u"xdotool"_s, {u"key"_s, m_keys.takeFirst()});
    }
    QStringList m_keys;
    QPointer<QMessageBox> m_last;
    QTimer m_timer;
};

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool PutFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestRecoveryX11 : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    [[nodiscard]] QString Folder() const { return m_dir.filePath(u"state/kadenzo"_s); }
    [[nodiscard]] QStringList Left() const {
        return QDir(Folder()).entryList({u"*.recovery"_s}, QDir::Files, QDir::Name);
    }
    // A copy as a program that died leaves it.
    bool LeaveCopy(const QString& fileName, const TV24List& list, const QString& original, std::int64_t ms) {
        std::vector<std::uint8_t> bytes;
        QString error;
        return QDir().mkpath(Folder()) &&
               recovery::EncodeCopy(list, original, ms, StampOf(original), bytes, error) &&
               PutFile(QDir(Folder()).filePath(fileName),
                       QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    }

private Q_SLOTS:
    void initTestCase() {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("needs an X server with a window manager; run through tests/common/run-x11.sh");
        QVERIFY(m_dir.isValid());
        qputenv("XDG_STATE_HOME", m_dir.filePath(u"state"_s).toLocal8Bit());
    }
    void init() { QVERIFY(QDir(m_dir.filePath(u"state"_s)).removeRecursively()); }

    // keys answer the boxes in order; the file on disk may change after the copy was made.
    void answers_data() {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<bool>("changedOnDisk");
        QTest::addColumn<bool>("recovered");
        QTest::addColumn<bool>("copyKept");
        QTest::newRow("Ja, then Save") << QStringList{u"alt+j"_s} << false << true << false;
        QTest::newRow("Ja, the file changed: Save asks, Nein keeps it, Ja writes")
            << QStringList{u"alt+j"_s, u"alt+n"_s, u"alt+j"_s} << true << true << false;
        QTest::newRow("Nein, then Ja deletes it")
            << QStringList{u"alt+n"_s, u"alt+j"_s} << false << false << false;
        QTest::newRow("Nein, then Nein keeps it")
            << QStringList{u"alt+n"_s, u"alt+n"_s} << false << false << true;
        QTest::newRow("Später") << QStringList{u"alt+s"_s} << false << false << true;
        QTest::newRow("Escape is Später") << QStringList{u"Escape"_s} << false << false << true;
    }
    void answers() {
        QFETCH(QStringList, keys);
        QFETCH(bool, changedOnDisk);
        const QString original = m_dir.filePath(u"show.v24"_s);
        QVERIFY(v24::WriteFile(original, NumberedList(3)));
        TV24List edited = NumberedList(40, 0x5A);
        edited.GetCue(7).Time = 999'999; // out of time order, as an edit leaves it
        QVERIFY(LeaveCopy(u"dokument-dead.recovery"_s, edited, original, 1'800'000'000'000));
        if (changedOnDisk) {
            QTest::qWait(20); // a newer modification time
            QVERIFY(v24::WriteFile(original, NumberedList(5)));
        }
        const QByteArray onDisk = FileBytes(original);

        TMainForm form(m_dir.filePath(u"kadenzo.ini"_s));
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        KeyAnswerer answerer(keys);
        OfferRecovery(form);
        const QString when =
            QDateTime::fromMSecsSinceEpoch(1'800'000'000'000).toString(u"dd.MM.yyyy HH:mm:ss");
        QVERIFY(!answerer.texts.isEmpty());
        QCOMPARE(answerer.texts[0],
                 u"Ungespeicherte Änderungen an %1 vom %2 wiederherstellen?"_s.arg(original, when));
        if (keys.value(0) == u"alt+n")
            QVERIFY2(answerer.texts.value(1).contains(u"endgültig löschen"),
                     qPrintable(answerer.texts.join(u'|')));

        QFETCH(bool, recovered);
        QFETCH(bool, copyKept);
        QCOMPARE(Left(), copyKept ? QStringList{u"dokument-dead.recovery"_s} : QStringList());
        QCOMPARE(form.Modified(), recovered);
        if (!recovered) {
            QCOMPARE(form.Document()->Count(), 0);
            QVERIFY(answerer.Done());
            return;
        }
        QCOMPARE(form.FileName(), original);
        QCOMPARE(CopyLines(form.Document()->List()), CopyLines(edited));

        form.Controller()->Command(u"SaveAction"_s)->trigger();
        if (changedOnDisk) {
            QVERIFY2(answerer.texts.value(1).contains(u"Trotzdem überschreiben"),
                     qPrintable(answerer.texts.join(u'|')));
            QCOMPARE(FileBytes(original), onDisk);
            QVERIFY(form.Modified());
            form.Controller()->Command(u"SaveAction"_s)->trigger();
            QCOMPARE(answerer.texts.size(), 3);
        }
        QVERIFY(answerer.Done());
        QVERIFY(!form.Modified());
        TV24List saved;
        QVERIFY(v24::ReadFile(original, saved));
        edited.Sort(); // a save writes in time order
        QCOMPARE(CopyLines(saved), CopyLines(edited));
        form.Autosave()->Flush();
        QCOMPARE(Left(), QStringList());
    }

    // Two copies (two windows died): asked one after the other; the second Ja first asks about the
    // changes of the first, as opening another document does.
    void severalCopies() {
        QVERIFY(LeaveCopy(u"dokument-a.recovery"_s, NumberedList(2), {}, 1'800'000'000'000));
        QVERIFY(LeaveCopy(u"dokument-b.recovery"_s, NumberedList(6), {}, 1'800'000'100'000));
        TMainForm form(m_dir.filePath(u"kadenzo.ini"_s));
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        KeyAnswerer answerer({u"alt+j"_s, u"alt+j"_s, u"alt+n"_s});
        OfferRecovery(form);
        QVERIFY(answerer.Done());
        QCOMPARE(answerer.texts.size(), 3);
        QVERIFY2(answerer.texts[0].contains(u"Unbenannt"), qPrintable(answerer.texts[0]));
        QVERIFY2(answerer.texts[2].contains(u"speichern ?"), qPrintable(answerer.texts[2]));
        QCOMPARE(CopyLines(form.Document()->List()), CopyLines(NumberedList(6)));
        QVERIFY(form.Modified());
        QCOMPARE(Left(), QStringList());
    }
};

QTEST_MAIN(TestRecoveryX11)
#include "tst_recoveryx11.moc"
