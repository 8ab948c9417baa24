// The command line of the editor and the file it opens at start.
#include "application.h"
#include "cuetablemodel.h"
#include "formparts.h"
#include "mainform.h"
#include "modalscript.h"
#include "startup.h"
#include "testfiles.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A V24 file laid out byte by byte: the header, then one 6-byte record per one-byte cue.
QByteArray V24File(const QList<std::pair<int, char>>& cues) {
    // The 512-byte header starts zeroed, its first 16 bytes hold the signature text, and the bytes
    // at offsets 16 and 20 get the fixed values below.
    QByteArray bytes(512, '\0');
    bytes.replace(0, 16, QByteArray("V24-FILE V2.0\r\n\x1A", 16));
    bytes[16] = 7;
    bytes[20] = char(254);
    for (const auto& [time, byte] : cues) {
        QByteArray record(7, '\0');
        // The time goes little-endian into the first two record bytes, so only its low 16 bits are
        // kept: 300 becomes 0x2C, then 0x01.
        record[0] = char(time & 0xFF);
        record[1] = char((time >> 8) & 0xFF);
        record[5] = 1;
        // The cue's byte goes last, at index 6, after the 1 at index 5; records follow the header
        // in the order given.
        record[6] = byte;
        bytes += record;
    }
    return bytes;
}

// The cues are given out of time order, 300 before 100; openAtStart expects two cues and "A" in
// cell (1,1).
const QByteArray Good = V24File({{300, 'B'}, {100, 'A'}});
// Copies Good and overwrites the fifth byte, which lies inside the signature text, with 'x',
// leaving the length and the cues unchanged.
const QByteArray BadSignature = QByteArray(Good).replace(4, 1, "x");

QString Caption(const QString& fileName) {
    // KADENZO_VERSION is pasted as a string literal and joined to the neighbouring literals at
    // compile time; the file name sits in angle brackets and is empty when no file is open.
    return u" ORVANDE Kadenzo  V" KADENZO_VERSION "   <"_s + fileName + u"> "_s;
}

QString VersionLine() {
    return u"ORVANDE Kadenzo, Version "_s + QStringLiteral(KADENZO_VERSION) + u'\n';
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void parse_data();
    void parse();
    void program_data();
    void program();
    void openAtStart_data();
    void openAtStart();
    void relativeNameBecomesFullPath();
    void runOpensOnceShown();

private:
    // A new temporary directory is made for each test function in init, so files and kadenzo.ini
    // from one row never reach the next; replacing it deletes the previous one.
    std::unique_ptr<QTemporaryDir> FDir;
    [[nodiscard]] QString Path(const QString& name) const { return FDir->filePath(name); }
};

void TestStartup::init() {
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
}

void TestStartup::parse_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("run");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("error");

    // Every argument error ends with the same pointer to --help after a newline.
    const QString usage = u"\nHilfe: kadenzo --help\n"_s;
    // Run true means the editor starts, with FileName as the file to open; false rows end at once
    // with ExitCode, and the text goes in either Output or Error.
    QTest::newRow("nothing") << QStringList{} << true << 0 << QString() << QString() << QString();
    QTest::newRow("a file") << QStringList{u"show.v24"_s} << true << 0 << u"show.v24"_s << QString()
                            << QString();
    // Qt's own options, with or without a value and with one or two dashes, are passed over,
    // leaving the single file name.
    QTest::newRow("Qt options around the file")
        << QStringList{u"-platform"_s, u"offscreen"_s, u"show.v24"_s, u"-reverse"_s, u"--style=Fusion"_s}
        << true << 0 << u"show.v24"_s << QString() << QString();
    // After "--", an argument that starts with a dash is taken as a file name.
    QTest::newRow("a file that looks like an option, after --")
        << QStringList{u"--"_s, u"-show.v24"_s} << true << 0 << u"-show.v24"_s << QString() << QString();
    QTest::newRow("--version") << QStringList{u"--version"_s} << false << 0 << QString() << VersionLine()
                               << QString();
    // -v wins even beside a file name: nothing runs, and only the version line is given.
    QTest::newRow("-v beside a file")
        << QStringList{u"show.v24"_s, u"-v"_s} << false << 0 << QString() << VersionLine() << QString();
    QTest::newRow("unknown long option") << QStringList{u"--farbe"_s} << false << 2 << QString() << QString()
                                         << u"kadenzo: unbekannte Option \"--farbe\""_s + usage;
    QTest::newRow("unknown short option") << QStringList{u"-x"_s, u"show.v24"_s} << false << 2 << QString()
                                          << QString() << u"kadenzo: unbekannte Option \"-x\""_s + usage;
    // More than one file is an error with exit code 2 that states the count.
    QTest::newRow("two files") << QStringList{u"a.v24"_s, u"b.v24"_s} << false << 2 << QString() << QString()
                               << u"kadenzo: nur eine Datei wird erwartet, nicht 2"_s + usage;
    QTest::newRow("Qt option without its value")
        << QStringList{u"-style"_s} << false << 2 << QString() << QString()
        << u"kadenzo: nach \"-style\" fehlt ein Wert"_s + usage;
    QTest::newRow("value on a flag") << QStringList{u"--version=2"_s} << false << 2 << QString() << QString()
                                     << u"kadenzo: die Option \"--version\" nimmt keinen Wert"_s + usage;
}

void TestStartup::parse() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, run);
    QFETCH(int, exitCode);
    QFETCH(QString, file);
    QFETCH(QString, output);
    QFETCH(QString, error);

    // ParseStartArguments gets the whole argument list with the program name first, as argv has
    // it.
    const TStartRequest request = ParseStartArguments(QStringList{u"kadenzo"_s} + arguments);
    QCOMPARE(request.Run, run);
    QCOMPARE(request.ExitCode, exitCode);
    QCOMPARE(request.FileName, file);
    QCOMPARE(request.Output, output);
    QCOMPARE(request.Error, error);
}

// The program itself, with no display at all: these answers must come before any window exists.
void TestStartup::program_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdoutStart");
    QTest::addColumn<QString>("stderrStart");

    QTest::newRow("--help") << QStringList{u"--help"_s} << 0 << u"Aufruf: kadenzo [OPTIONEN] [DATEI]\n"_s
                            << QString();
    QTest::newRow("-h") << QStringList{u"-h"_s} << 0 << u"Aufruf: kadenzo"_s << QString();
    QTest::newRow("--version") << QStringList{u"--version"_s} << 0 << VersionLine() << QString();
    QTest::newRow("unknown option") << QStringList{u"--gibtsnicht"_s} << 2 << QString()
                                    << u"kadenzo: unbekannte Option \"--gibtsnicht\"\n"_s;
}

void TestStartup::program() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, stdoutStart);
    QFETCH(QString, stderrStart);

    QProcess process;
    // Removing DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM leaves the started program no display
    // to connect to.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
        env.remove(name);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KADENZO_EXECUTABLE), arguments);
    // The 30-second bound makes a program that hangs at start fail the test instead of blocking
    // it.
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitCode(), exitCode);
    // Each stream must begin with the expected text, and an empty expectation requires an empty
    // stream, so --help, for example, must write nothing to stderr.
    QVERIFY2(out.startsWith(stdoutStart) && (stdoutStart.isEmpty() ? out.isEmpty() : true), qPrintable(out));
    QVERIFY2(err.startsWith(stderrStart) && (stderrStart.isEmpty() ? err.isEmpty() : true), qPrintable(err));
    // The help text is German all through, umlauts as UTF-8.
    if (arguments.first() == u"--help")
        QVERIFY2(out.contains(u"öffnet er diese V24-Datei"_s), qPrintable(out));
}

void TestStartup::openAtStart_data() {
    QTest::addColumn<QByteArray>("bytes"); // "<none>" for no file at all
    QTest::addColumn<bool>("ok");

    QTest::newRow("good file") << Good << true;
    QTest::newRow("wrong signature") << BadSignature << false;
    // One byte short of the 512-byte header.
    QTest::newRow("shorter than the header") << Good.left(511) << false;
    QTest::newRow("empty file") << QByteArray("") << false;
    QTest::newRow("missing file") << QByteArray("<none>") << false;
}

void TestStartup::openAtStart() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);

    const QString file = Path(u"show.v24"_s);
    // For the missing-file row nothing is written, so the path does not exist.
    if (bytes != "<none>")
        QVERIFY(PutFile(file, bytes));
    TMainForm form(Path(u"kadenzo.ini"_s));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // The script answers the one expected box with OK; a good file must open no box at all, so it
    // gets no answers.
    TModalScript script(ok ? QStringList{} : QStringList{u"OK"_s});
    OpenAtStart(form, file);

    // Every failure, the missing file included, shows the same single error box.
    QCOMPARE(script.Shown(), ok ? QStringList{} : QStringList{u"Fehler|Keine gültige Datei"_s});
    if (!ok) {
        QCOMPARE(script.Buttons().value(0), (QStringList{u"OK"_s, u"default=OK"_s, u"escape=OK"_s}));
        QCOMPARE(script.Icons().value(0), QMessageBox::Critical);
    }
    // After a failure the form has no file name and an empty document, with 0 cues and 9600 baud
    // in the status bar against 2 cues and 31250 baud for the good file; Modified is false either
    // way.
    QCOMPARE(form.FileName(), ok ? file : QString());
    QCOMPARE(form.windowTitle(), Caption(ok ? file : QString()));
    QCOMPARE(form.Document()->List().Count(), ok ? 2 : 0);
    QCOMPARE(form.Modified(), false);
    QCOMPARE(StatusBarOf(form)->PanelText(0), ok ? u" 2 Cues"_s : u" 0 Cues"_s);
    QCOMPARE(StatusBarOf(form)->PanelText(1), ok ? u" 31250 Baud"_s : u" 9600 Baud"_s);
    if (ok)
        QCOMPARE(form.Model()->CellText(1, 1), u"A"_s);
}

void TestStartup::relativeNameBecomesFullPath() {
    QVERIFY(PutFile(Path(u"show.v24"_s), Good));
    const QString before = QDir::currentPath();
    // OpenAtStart is called while the temporary directory is current, so the bare name resolves
    // there, and the form must keep the absolute path, which is computed separately below.
    QVERIFY(QDir::setCurrent(FDir->path()));
    TMainForm form(Path(u"kadenzo.ini"_s));
    OpenAtStart(form, u"show.v24"_s);
    // The working directory is restored before the comparisons, so a failing QCOMPARE that returns
    // early does not leave later tests in the temporary directory.
    QDir::setCurrent(before);
    const QString full = QFileInfo(Path(u"show.v24"_s)).absoluteFilePath();
    QCOMPARE(form.FileName(), full);
    QCOMPARE(form.windowTitle(), Caption(full));
}

// Through the program's own run: the file is in the window while the loop runs, and the window ends
// as usual.
void TestStartup::runOpensOnceShown() {
    const QString file = Path(u"show.v24"_s);
    QVERIFY(PutFile(file, Good));
    TMainForm form(Path(u"kadenzo.ini"_s));
    bool seenShown = false;
    QString seenName;
    QTimer poll;
    poll.setInterval(10);
    // The poll waits until Run has opened the file, records whether the form was already visible
    // at that moment, then closes the form to end Run's loop.
    connect(&poll, &QTimer::timeout, &form, [&] {
        if (form.FileName().isEmpty())
            return;
        seenShown = form.isVisible();
        seenName = form.FileName();
        poll.stop();
        form.close();
    });
    poll.start();
    QTimer::singleShot(10000, &form, [&form] { form.close(); }); // a broken start must not hang
    // Run must return 0 once the form has been closed in the usual way.
    QCOMPARE(TApplication::Run(form, file), 0);
    QVERIFY(seenShown);
    QCOMPARE(seenName, file);
    QVERIFY(!form.Document()); // FormDestroy ran
    // kadenzo.ini exists in the temporary directory after the run.
    QVERIFY(QFileInfo::exists(Path(u"kadenzo.ini"_s)));
}

int main(int argc, char** argv) {
    // The tests run inside a TApplication, which TApplication::Run in runOpensOnceShown uses.
    TApplication app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
