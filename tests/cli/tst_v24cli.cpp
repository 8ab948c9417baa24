/*
 * Runs the built v24 program as a child process on files in one temporary folder, and checks its
 * exit code, standard output, standard error and the files it leaves behind. Every test goes
 * through V24, which wraps Run. Before each test, init empties the folder and writes the two-cue
 * Sample as a.v24, so any test may overwrite or delete files. Each data-driven test pairs a _data
 * method that adds rows with a test method that fetches them by column name. The help text is also
 * held against the bash completion and manual page under PACKAGING_DIR, and one test uses git with
 * the program as a diff text converter.
 */
#include "cuefixture.h"
#include "cuetextcases.h"
#include "machineskip.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Outcome of one child process. exitCode stays -1 and both buffers stay empty when the process
// times out or does not end normally, so a check against 0, 1 or 2 fails.
struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs program with args in dir; stdoutFile, when given, receives the standard output.
Result Run(const QString& program, const QStringList& args, const QString& dir,
           const QString& stdoutFile = {}) {
    QProcess process;
    process.setWorkingDirectory(dir);
    // When a file is given, standard output goes there and result.out stays empty.
    if (!stdoutFile.isEmpty())
        process.setStandardOutputFile(stdoutFile);
    process.start(program, args);
    Result result;
    // Waits at most 30 seconds. A crash or timeout returns the untouched Result instead of reading
    // a half-finished process.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// The option column of a command's help: "-o, --output AUSGABE", "--csv", …
QStringList HelpOptions(const QString& help) {
    QStringList options;
    // Looks for the "Optionen:" heading on a line of its own; help without it gives an empty list.
    const qsizetype at = help.indexOf(QStringLiteral("\nOptionen:\n"));
    if (at < 0)
        return options;
    // 11 is the length of "\nOptionen:\n". Every non-empty line after it counts, and only the text
    // before the first double space is kept. "  -o, --output AUSGABE  text" gives "-o, --output
    // AUSGABE".
    for (const QString& line : help.mid(at + 11).split(u'\n', Qt::SkipEmptyParts))
        options += line.trimmed().section(QStringLiteral("  "), 0, 0);
    return options;
}

// The path of the program comes from the V24_BINARY macro set at build time.
Result V24(const QStringList& args, const QString& dir, const QString& stdoutFile = {}) {
    return Run(QStringLiteral(V24_BINARY), args, dir, stdoutFile);
}

QByteArray Contents(const QString& path) {
    QFile file(path);
    // An unreadable file gives "<missing>" instead of empty bytes, so it never matches an expected
    // empty output and shows up in the failure message.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Two cues, one with a flag, an aux byte and bytes the grid cannot show.
QByteArray Sample() {
    // Times count hundredths of a second: 9050 shows as 00:01:30.50 and 5 as 00:00:00.05. The
    // second cue sets the flag and aux 7, and 0D 80 7F are the bytes the grid prints as dots.
    return Encoded(ListOf({Cue(9050, "4142"), Cue(5, "48690d807f", true, 7)}));
}

// The JSON that export gives for Sample. The cues come in time order (5 before 9050), settings is
// 99, and data is lower-case hex.
constexpr char SampleJson[] = "{\n"
                              "  \"settings\": 99,\n"
                              "  \"cues\": [\n"
                              "    {\"time\": 5, \"flag\": true, \"aux\": 7, \"data\": \"48690d807f\"},\n"
                              "    {\"time\": 9050, \"flag\": false, \"aux\": 0, \"data\": \"4142\"}\n"
                              "  ]\n"
                              "}\n";

QStringList Args(const char* words) {
    // Splits on single spaces and drops empty parts, so Args("") is an empty list and no argument
    // can hold a space.
    return QString::fromUtf8(words).split(u' ', Qt::SkipEmptyParts);
}

QStringList Entries(const QString& dir) {
    // Hidden entries are listed too, so a leftover temporary file starting with a dot still fails
    // a folder comparison.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// m_dir lives as long as the test object, so every test of the run shares one folder, and init
// resets it.
class TestV24Cli : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString Path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

private Q_SLOTS:
    // Files are removed first; anything QFile::remove refuses, such as the "sub" folder some tests
    // create, is removed recursively. a.v24 is then rewritten so every test starts from the same
    // Sample.
    void init() {
        QVERIFY(m_dir.isValid());
        for (const QString& name : Entries(m_dir.path()))
            QVERIFY(QFile::remove(m_dir.filePath(name)) || QDir(m_dir.filePath(name)).removeRecursively());
        QVERIFY(PutFile(Path("a.v24"), Sample()));
    }

    void help() {
        // Plain help is a success: exit 0, usage text on standard output and nothing on standard
        // error.
        const Result r = V24(Args("--help"), m_dir.path());
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains("Aufruf"));
        QVERIFY(r.out.contains("v24 import"));
        QCOMPARE(r.err, QByteArray());
    }

    // Each command explains itself in German; "v24 help COMMAND" is the same text.
    void commandHelp_data() {
        // options lists the option column in the order the help prints it; HelpOptions must return
        // exactly this list, with no extra or missing entry.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("options");
        const QString help = QStringLiteral("-h, --help");
        QTest::newRow("info") << "info" << QStringList{help};
        QTest::newRow("dump") << "dump" << QStringList{help};
        QTest::newRow("export") << "export"
                                << QStringList{QStringLiteral("-o, --output AUSGABE"),
                                               QStringLiteral("--csv"), QStringLiteral("--sep ZEICHEN"),
                                               help};
        QTest::newRow("import") << "import"
                                << QStringList{QStringLiteral("-o, --output AUSGABE"),
                                               QStringLiteral("--csv"), QStringLiteral("--sep ZEICHEN"),
                                               help};
        QTest::newRow("check") << "check" << QStringList{QStringLiteral("--timing"), help};
        QTest::newRow("play")
            << "play"
            << QStringList{QStringLiteral("--port GERÄT"),       QStringLiteral("--from ZEIT"),
                           QStringLiteral("--to ZEIT"),          QStringLiteral("--loop N"),
                           QStringLiteral("--chase QUELLE"),     QStringLiteral("--tc-offset HH:MM:SS:FF"),
                           QStringLiteral("--freewheel BILDER"), QStringLiteral("--fps N"),
                           QStringLiteral("--send-tc ZIEL"),     help};
        QTest::newRow("record") << "record"
                                << QStringList{QStringLiteral("--port GERÄT"),
                                               QStringLiteral("-o, --output AUSGABE"),
                                               QStringLiteral("--baud B"),
                                               QStringLiteral("--databits 7|8"),
                                               QStringLiteral("--parity none|odd|even"),
                                               QStringLiteral("--stopbits 1|2"),
                                               QStringLiteral("--gap MS"),
                                               QStringLiteral("--end HEX"),
                                               QStringLiteral("--zero start|first"),
                                               QStringLiteral("--duration S"),
                                               QStringLiteral("--recover PROTOKOLL"),
                                               help};
        // shift and scale share the range options and -o; each puts its own option in front of
        // them.
        const QStringList range{QStringLiteral("--from ZEIT"), QStringLiteral("--to ZEIT"),
                                QStringLiteral("-o, --output AUSGABE"), help};
        QTest::newRow("shift") << "shift" << QStringList{QStringLiteral("--by ABSTAND")} + range;
        QTest::newRow("scale") << "scale" << QStringList{QStringLiteral("--map ALT=NEU")} + range;
    }
    void commandHelp() {
        QFETCH(QString, command);
        QFETCH(QStringList, options);
        const Result r = V24({command, QStringLiteral("--help")}, m_dir.path());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QByteArray());
        const QString out = QString::fromUtf8(r.out);
        // The first line must be "Aufruf:" and the next must start "  v24 COMMAND ", so a help
        // text for the wrong command fails here.
        QVERIFY2(out.startsWith(u"Aufruf:\n  v24 " + command + u' '), qPrintable(out));
        QCOMPARE(HelpOptions(out), options);
        // "v24 help COMMAND" and "COMMAND -h" must give byte-identical text.
        QCOMPARE(V24({QStringLiteral("help"), command}, m_dir.path()).out, r.out);
        QCOMPARE(V24({command, QStringLiteral("-h")}, m_dir.path()).out, r.out);
    }

    // The bash completion and the manual page offer exactly the commands and options of the table, as
    // `v24 --help` and `v24 COMMAND --help` show it.
    void packagingFollowsTheTable() {
        // Collects the commands from the usage lines of the general help, in their order of first
        // appearance.
        const QString general = QString::fromUtf8(V24(Args("--help"), m_dir.path()).out);
        QStringList commands;
        for (const QString& line : general.split(u'\n')) {
            if (!line.startsWith(u"  v24 "))
                continue;
            // mid(6) drops the "  v24 " prefix. The first word after it is the command, or an
            // option such as --help, or the placeholder BEFEHL, which the next line skips.
            const QString word = line.mid(6).section(u' ', 0, 0);
            if (!word.startsWith(u'-') && word != u"BEFEHL" && !commands.contains(word))
                commands += word;
        }
        // Also pins the order, since the completion and the man page are compared with this list
        // as it stands.
        QCOMPARE(commands, (QStringList{u"info"_s, u"dump"_s, u"export"_s, u"import"_s, u"check"_s, u"play"_s,
                                        u"record"_s, u"show"_s, u"shift"_s, u"scale"_s, u"serve"_s}));

        const QString completion =
            QString::fromUtf8(Contents(QStringLiteral(PACKAGING_DIR "/completion/v24")));
        const QRegularExpression commandList(QStringLiteral("local commands=\"([^\"]*)\""));
        const QRegularExpressionMatch listed = commandList.match(completion);
        QVERIFY(listed.hasMatch());
        // The completion list must be the commands in the same order, followed by --help and
        // --version.
        QCOMPARE(listed.captured(1).split(u' '), (commands + QStringList{u"--help"_s, u"--version"_s}));

        const QString man = QString::fromUtf8(Contents(QStringLiteral(PACKAGING_DIR "/man/v24.1")));
        QStringList manCommands;
        // MultilineOption lets ^ match at the start of each line of the man page. Each ".B v24
        // word" line adds its word once.
        const QRegularExpression synopsis(QStringLiteral("^\\.B v24 (\\w+)"),
                                          QRegularExpression::MultilineOption);
        for (auto it = synopsis.globalMatch(man); it.hasNext();) {
            const QString word = it.next().captured(1);
            if (!manCommands.contains(word))
                manCommands += word;
        }
        QCOMPARE(manCommands, commands);

        // A command of sub-commands is held to the table one sub-command at a time ("show play").
        QList<QStringList> invocations;
        // A command whose help shows usage lines "  v24 COMMAND word" with a lower-case word is
        // checked per sub-command. Upper-case placeholders are not sub-commands. A command without
        // any is checked as itself.
        for (const QString& command : commands) {
            const QString help = QString::fromUtf8(V24({command, u"--help"_s}, m_dir.path()).out);
            QStringList subs;
            for (const QString& line : help.split(u'\n')) {
                const QString prefix = u"  v24 "_s + command + u' ';
                const QString word =
                    line.startsWith(prefix) ? line.mid(prefix.size()).section(u' ', 0, 0) : QString();
                if (!word.isEmpty() && word.front().isLower() && !subs.contains(word))
                    subs += word;
            }
            if (subs.isEmpty())
                invocations += QStringList{command};
            for (const QString& sub : subs)
                invocations += QStringList{command, sub};
        }
        // show must be found to have at least the play and check sub-commands, so a change in how
        // sub-commands are detected cannot silently skip them.
        QVERIFY(invocations.contains(QStringList{u"show"_s, u"play"_s}));
        QVERIFY(invocations.contains(QStringList{u"show"_s, u"check"_s}));
        for (const QStringList& invocation : invocations) {
            const QString command = invocation.join(u' ');
            QStringList options;
            for (const QString& entry :
                 HelpOptions(QString::fromUtf8(V24(invocation + QStringList{u"--help"_s}, m_dir.path()).out)))
                options += entry.split(QRegularExpression(u"[ ,]+"_s)).filter(QRegularExpression(u"^-"_s));
            // An invocation without options fails here, since even --help alone would fill the
            // list.
            QVERIFY2(!options.isEmpty(), qPrintable(command));
            // The completion's line for the command's options: "  export) ... compgen -W \"…\"", a
            // sub-command's as "show\ play)".
            const QRegularExpression line(u"\\s"_s + QRegularExpression::escape(invocation.join(u"\\ "_s)) +
                                          u"\\) COMPREPLY=\\(\\$\\(compgen -W \"([^\"]*)\""_s);
            const QRegularExpressionMatch match = line.match(completion);
            QVERIFY2(match.hasMatch(), qPrintable(command));
            QCOMPARE(match.captured(1).split(u' '), options);
            // The manual page names each option of the command (without the help) in its section,
            // and each sub-command in the synopsis.
            const qsizetype at = man.indexOf(u".SH BEFEHLE"_s);
            // A sub-command must have its own synopsis line, such as ".B v24 show play" ending the
            // line.
            if (invocation.size() > 1)
                QVERIFY2(man.contains(u".B v24 "_s + command + u'\n'), qPrintable(command));
            for (const QString& option : options) {
                if (option == u"-h" || option == u"--help")
                    continue;
                QString escaped = option;
                // The man page writes a dash as "\-", so "--from" is searched as "\-\-from".
                escaped.replace(u'-', u"\\-"_s);
                QVERIFY2(man.indexOf(escaped, at) > at, qPrintable(command + u' ' + option));
            }
        }
    }

    void version_data() {
        QTest::addColumn<QString>("option");
        QTest::newRow("--version") << QStringLiteral("--version");
        QTest::newRow("-v") << QStringLiteral("-v");
    }
    void version() {
        QFETCH(QString, option);
        const Result r = V24({option}, m_dir.path());
        QCOMPARE(r.exitCode, 0);
        // The whole standard output is one fixed line ending in a newline, with the version taken
        // from a build-time macro.
        QCOMPARE(r.out, QByteArray("v24 (ORVANDE Kadenzo), Version " KADENZO_VERSION "\n"));
        QCOMPARE(r.err, QByteArray());
    }

    void wrongUsage_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("errorPart");
        // An empty argument list must also be reported as a usage error, naming the missing
        // command.
        QTest::newRow("no command") << Args("") << QByteArray("Befehl");
        QTest::newRow("unknown command") << Args("frobnicate") << QByteArray("frobnicate");
        QTest::newRow("info without file") << Args("info") << QByteArray("fehlt");
        QTest::newRow("dump with two files") << Args("dump a.v24 a.v24") << QByteArray("nur eine");
        // import writes only to a file named by -o, so leaving it out is an error.
        QTest::newRow("import without -o") << Args("import a.json") << QByteArray("-o");
        QTest::newRow("-o without value") << Args("export a.v24 -o") << QByteArray("-o");
        QTest::newRow("-o twice") << Args("export a.v24 -o x -o y") << QByteArray("-o");
        // info takes no -o; an option a command does not know is a usage error too.
        QTest::newRow("-o where none belongs") << Args("info a.v24 -o x") << QByteArray("-o");
        QTest::newRow("unknown option") << Args("dump --bogus a.v24") << QByteArray("--bogus");
        QTest::newRow("check without files") << Args("check") << QByteArray("fehlt");
    }
    void wrongUsage() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, errorPart);
        const Result r = V24(args, m_dir.path());
        // Usage errors exit with 2; file errors elsewhere in the tests exit with 1.
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(errorPart), r.err.constData());
        QCOMPARE(r.out, QByteArray());
        // A rejected call writes nothing: neither x nor y from the -o rows may appear next to
        // a.v24.
        QCOMPARE(Entries(m_dir.path()), QStringList{QStringLiteral("a.v24")});
    }

    void info_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("expected");
        // Record size 11 is 6 plus the 5 data bytes of the longest cue; a file with only a header
        // made by Header(6, …) reports 6. Settings 99 are worded as 9600 baud, 8 bit, no parity, 2
        // stop bits.
        QTest::newRow("two cues") << Sample()
                                  << QByteArray(
                                         "Datei:          a.v24\n"
                                         "Satzlänge:      11 Bytes\n"
                                         "Einstellungen:  99 (9600 Baud, 8 bit, No parity, 2 Stopbits)\n"
                                         "Einträge:       2\n"
                                         "Erste Zeit:     00:00:00.05\n"
                                         "Letzte Zeit:    00:01:30.50\n");
        // Five bytes after the header are less than one 8-byte record. They are reported as a
        // remainder and skipped, which is not an error.
        QTest::newRow("no settings, no cues, a partial record")
            << QByteArray(Header(8, 255) + Hex("0102030405"))
            << QByteArray("Datei:          a.v24\n"
                          "Satzlänge:      8 Bytes\n"
                          "Einstellungen:  255 (keine Einstellungen)\n"
                          "Einträge:       0\n"
                          "Rest:           5 Bytes eines unvollständigen Eintrags, ignoriert\n");
        QTest::newRow("no defined parity")
            << Header(6, 254)
            << QByteArray("Datei:          a.v24\n"
                          "Satzlänge:      6 Bytes\n"
                          "Einstellungen:  254 (31250 Baud, 8 bit, 2 Stopbits)\n"
                          "Einträge:       0\n");
    }
    void info() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, expected);
        // Replaces the Sample written by init with this row's file.
        QVERIFY(PutFile(Path("a.v24"), file));
        const Result r = V24(Args("info a.v24"), m_dir.path());
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, expected);
    }

    // The codec's settings cases in `info` and `dump`, as the window's status bar words them.
    void settingsText_data() {
        QTest::addColumn<int>("settings");
        QTest::addColumn<QByteArray>("text");
        // One row per case of the shared cuetextcases::Settings table, so info, dump and the other
        // users of that table agree on the wording.
        for (const cuetextcases::SettingsCase& c : cuetextcases::Settings)
            QTest::newRow(c.name) << int(c.settings) << QByteArray(c.text);
    }
    void settingsText() {
        QFETCH(int, settings);
        QFETCH(QByteArray, text);
        // A header with record size 6 and no cues is enough for both commands to print the
        // settings.
        QVERIFY(PutFile(Path("a.v24"), Header(6, settings)));
        // info pads the label to its column with two spaces after the colon; dump prints one space
        // and nothing after the settings line, since there are no cues.
        QVERIFY(V24(Args("info a.v24"), m_dir.path())
                    .out.contains(QByteArray("\nEinstellungen:  " + text + '\n')));
        QCOMPARE(V24(Args("dump a.v24"), m_dir.path()).out, QByteArray("Einstellungen: " + text + '\n'));
    }

    // Times of a day and more stay unwrapped, so that two times 24 hours apart never look equal in a
    // diff; bytes outside 32..126 (0x7F too) show as '.'.
    void dump_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("expected");
        // The hex column is padded to 47 characters before two spaces and the text column. "48 69
        // 0D 80 7F" is 14 characters long, so it gets 33 spaces, and "41 42" gets 42.
        QTest::newRow("sample") << Sample()
                                << "Einstellungen: 99 (9600 Baud, 8 bit, No parity, 2 Stopbits)\n"
                                   "00:00:00.05  48 69 0D 80 7F" +
                                       QByteArray(47 - 14, ' ') + "  Hi...\n" + "00:01:30.50  41 42" +
                                       QByteArray(47 - 5, ' ') + "  AB\n";
        // 8640100 hundredths is 24 hours plus one second and prints as 24:00:01.00, not
        // 00:00:01.00. The largest 24-bit time, 16777215, prints as 46:36:12.15. A cue without
        // data prints only its time, with no padding.
        QTest::newRow("a day apart")
            << Encoded(ListOf({Cue(100), Cue(8640100), Cue(16777215, "7e7f")}, 255))
            << "Einstellungen: 255 (keine Einstellungen)\n00:00:01.00\n24:00:01.00\n46:36:12.15  7E 7F" +
                   QByteArray(47 - 5, ' ') + "  ~.\n";
    }
    void dump() {
        QFETCH(QByteArray, file);
        QVERIFY(PutFile(Path("a.v24"), file));
        const Result r = V24(Args("dump a.v24"), m_dir.path());
        QCOMPARE(r.exitCode, 0);
        QTEST(r.out, "expected");
    }

    // Without -o, the JSON goes to standard output.
    void exportJson() {
        const Result r = V24(Args("export a.v24"), m_dir.path());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray(SampleJson));

        // The options may come before the file; with -o, standard output stays empty and the file
        // holds the same text.
        const Result toFile = V24(Args("export -o a.json a.v24"), m_dir.path());
        QCOMPARE(toFile.exitCode, 0);
        QCOMPARE(toFile.out, QByteArray());
        QCOMPARE(Contents(Path("a.json")), QByteArray(SampleJson));
    }

    // The writer behind import is the editor's: the same list gives the same bytes, and an exported
    // file comes back byte for byte.
    void importWritesTheSameBytes() {
        QVERIFY(PutFile(Path("in.json"), SampleJson));
        Result r = V24(Args("import in.json -o b.v24"), m_dir.path());
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.exitCode, 0);
        // Comparing hex with spaces makes a failure show which byte differs.
        QCOMPARE(Contents(Path("b.v24")).toHex(' '), Sample().toHex(' '));

        // Extreme values: the latest 24-bit time, 249 data bytes (the most a cue may hold, since
        // 250 is refused), flag, aux 255, settings 0xe3, and two cues at time 0, one empty and one
        // holding a zero byte.
        const QByteArray unusual = Encoded(ListOf(
            {Cue(16777215, QByteArray(249, '\xfe').toHex().constData(), true, 255), Cue(0), Cue(0, "00")},
            0xe3));
        QVERIFY(PutFile(Path("c.v24"), unusual));
        r = V24(Args("export c.v24 -o c.json"), m_dir.path());
        QCOMPARE(r.exitCode, 0);
        r = V24(Args("import c.json -o d.v24"), m_dir.path());
        QCOMPARE(r.exitCode, 0);
        // Export followed by import must give back the original bytes exactly.
        QCOMPARE(Contents(Path("d.v24")), unusual);
    }

    void importDefaultsAndUpperCase() {
        QVERIFY(PutFile(Path("in.json"), R"({"cues": [{"time": 9050, "data": "4A4b"}]})"));
        const Result r = V24(Args("import in.json -o b.v24"), m_dir.path());
        QCOMPARE(r.exitCode, 0);
        // Only time and data are given. settings default to 99, and flag and aux to zero. 9050 is
        // written low byte first as 5a 23 00. The length byte is 02, and hex in mixed case gives
        // 4a 4b. 6 fixed bytes plus 2 data bytes make the record size 8.
        QCOMPARE(Contents(Path("b.v24")), QByteArray(Header(8, 99) + Hex("5a2300 00 00 02 4a4b")));
    }

    void importRefuses_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("errorPart");
        // A valid first cue, so every cue error must point at cues[1] and not at cues[0].
        const QByteArray good = R"({"time": 1, "data": ""})";
        auto second = [&](const char* cue) -> QByteArray {
            return R"({"cues": [)" + good + ", " + cue + "]}";
        };
        // Each errorPart is the part of the message that names the place in the JSON, as path and
        // colon.
        QTest::newRow("not JSON") << QByteArray(R"({"cues": [})") << QByteArray("JSON");
        QTest::newRow("not an object") << QByteArray("[]") << QByteArray("JSON-Objekt");
        QTest::newRow("unknown top field")
            << QByteArray(R"({"setting": 9, "cues": []})") << QByteArray("setting:");
        // settings must be a whole number from 0 to 255; text, even of a valid number, is refused.
        QTest::newRow("settings 256")
            << QByteArray(R"({"settings": 256, "cues": []})") << QByteArray("settings:");
        QTest::newRow("settings -1") << QByteArray(R"({"settings": -1, "cues": []})")
                                     << QByteArray("settings:");
        QTest::newRow("settings as text")
            << QByteArray(R"({"settings": "99", "cues": []})") << QByteArray("settings:");
        QTest::newRow("cues missing") << QByteArray(R"({"settings": 99})") << QByteArray("cues:");
        QTest::newRow("cues not a list") << QByteArray(R"({"cues": {}})") << QByteArray("cues:");
        QTest::newRow("cue not an object") << second("1") << QByteArray("cues[1]:");
        // 16777216 is 2^24, one past the largest time in 24 bits.
        QTest::newRow("time past 24 bits")
            << second(R"({"time": 16777216, "data": ""})") << QByteArray("cues[1].time:");
        QTest::newRow("time negative")
            << second(R"({"time": -1, "data": ""})") << QByteArray("cues[1].time:");
        QTest::newRow("time fraction")
            << second(R"({"time": 1.5, "data": ""})") << QByteArray("cues[1].time:");
        QTest::newRow("time missing") << second(R"({"data": ""})") << QByteArray("cues[1].time:");
        QTest::newRow("aux 256") << second(R"({"time": 1, "aux": 256, "data": ""})")
                                 << QByteArray("cues[1].aux:");
        QTest::newRow("flag not boolean")
            << second(R"({"time": 1, "flag": 1, "data": ""})") << QByteArray("cues[1].flag:");
        QTest::newRow("data odd") << second(R"({"time": 1, "data": "414"})") << QByteArray("cues[1].data:");
        QTest::newRow("data not hex")
            << second(R"({"time": 1, "data": "4g"})") << QByteArray("cues[1].data:");
        // 500 hex digits are 250 bytes, one more than a cue may hold.
        QTest::newRow("data 250 bytes")
            << second(QByteArray("{\"time\": 1, \"data\": \"" + QByteArray(500, 'a') + "\"}").constData())
            << QByteArray("cues[1].data:");
        QTest::newRow("data missing") << second(R"({"time": 1})") << QByteArray("cues[1].data:");
        // An unknown field is refused by its own name, so a misspelled "data" cannot pass
        // unnoticed.
        QTest::newRow("unknown cue field")
            << second(R"({"time": 1, "date": "41", "data": ""})") << QByteArray("cues[1].date:");
    }
    void importRefuses() {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, errorPart);
        QVERIFY(PutFile(Path("in.json"), json));
        const Result r = V24(Args("import in.json -o a.v24"), m_dir.path());
        // Bad content exits 1. The message starts with the program and the input name.
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.startsWith("v24: in.json: "), r.err.constData());
        QVERIFY2(r.err.contains(errorPart), r.err.constData());
        // A refused import leaves the old a.v24 byte for byte and creates no other file.
        QCOMPARE(Contents(Path("a.v24")), Sample());
        QCOMPARE(Entries(m_dir.path()), QStringList({QStringLiteral("a.v24"), QStringLiteral("in.json")}));
    }

    void invalidInput_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("errorPart");
        // A header cut to 100 bytes must be refused as too short.
        const QByteArray shortFile = Header(6, 99).left(100);
        // A record size of 0 is refused with a message naming the record size, even when enough
        // bytes follow.
        const QByteArray zeroRecords = Header(0, 99) + QByteArray(40, '\0');
        for (const char* command : {"info", "dump", "export"}) {
            QTest::addRow("%s, too short", command)
                << QString::fromLatin1(command) << shortFile << QByteArray("zu kurz");
            QTest::addRow("%s, record size 0", command)
                << QString::fromLatin1(command) << zeroRecords << QByteArray("Satzlänge");
            // No file is written for this row. The empty errorPart matches any message, so only
            // the exit code and the "v24: bad.v24: " prefix are checked.
            QTest::addRow("%s, missing", command)
                << QString::fromLatin1(command) << QByteArray() << QByteArray("");
        }
    }
    void invalidInput() {
        QFETCH(QString, command);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, errorPart);
        // An empty file column means no bad.v24 is written, which tests a missing input.
        if (!file.isEmpty())
            QVERIFY(PutFile(Path("bad.v24"), file));
        const Result r = V24({command, QStringLiteral("bad.v24")}, m_dir.path());
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.startsWith("v24: bad.v24: "), r.err.constData());
        QVERIFY2(r.err.contains(errorPart), r.err.constData());
        // On failure nothing at all goes to standard output.
        QCOMPARE(r.out, QByteArray());
    }

    void check() {
        // A file with a header and no cues is valid for check.
        QVERIFY(PutFile(Path("b.v24"), Header(6, 1)));
        QVERIFY(PutFile(Path("bad.v24"), QByteArray(600, 'x')));
        // All good files: exit 0 and nothing on standard error.
        Result r = V24(Args("check a.v24 b.v24"), m_dir.path());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QByteArray());

        // check keeps going after a bad file: bad.v24 and the missing gone.v24 each give one line,
        // in argument order, while a.v24 and b.v24 add nothing.
        r = V24(Args("check a.v24 bad.v24 gone.v24 b.v24"), m_dir.path());
        QCOMPARE(r.exitCode, 1);
        const QList<QByteArray> lines = r.err.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        // 600 bytes of 'x' are long enough to pass the size test, so the refusal comes from the
        // identifying bytes.
        QVERIFY2(lines[0].startsWith("v24: bad.v24: ") && lines[0].contains("Kennung"), lines[0].constData());
        QVERIFY2(lines[1].startsWith("v24: gone.v24: "), lines[1].constData());
    }

    // A failed write leaves the old output as it was and nothing else behind.
    void failedWrites_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("diskFull");
        QTest::newRow("folder missing") << "nowhere/out.v24" << false;
        QTest::newRow("target is a directory") << "sub" << false;
        // The write that fails partway targets a.v24 itself, so the old file must survive.
        QTest::newRow("disk full midway") << "a.v24" << true;
    }
    void failedWrites() {
        QFETCH(QString, target);
        QFETCH(bool, diskFull);
        // The "sub" folder exists in every row, so "sub" as a target is a directory.
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("sub")));
        QByteArray json = R"({"cues": [)";
        // 300 cues with 8 data bytes each, so the output is larger than the 2 KiB limit of the
        // disk-full row.
        for (int i = 0; i < 300; ++i)
            json += (i ? ", " : "") + QByteArray(R"({"time": )") + QByteArray::number(i) +
                    R"(, "data": "0102030405060708"})";
        json += "]}";
        QVERIFY(PutFile(Path("in.json"), json));
        // The listing before the run, including in.json and sub, which the run must leave
        // unchanged.
        const QStringList before = Entries(m_dir.path());
        const QStringList args{QStringLiteral("import"), QStringLiteral("in.json"), QStringLiteral("-o"),
                               target};
        Result r;
        if (diskFull) {
            // A file size limit of 2 KiB fails the write of about 4.7 KB after the first part went out.
            const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
            if (bash.isEmpty())
                KADENZO_SKIP_WITHOUT("bash is needed to limit the file size");
            // trap '' XFSZ ignores the signal that would otherwise kill the process at the size
            // limit, so the write fails with an error the program must report. With -c, the word
            // after the script becomes $0, so exec "$0" "$@" runs the program with the import
            // arguments.
            r = Run(bash,
                    QStringList{QStringLiteral("-c"),
                                QStringLiteral("trap '' XFSZ; ulimit -f 2; exec \"$0\" \"$@\""),
                                QStringLiteral(V24_BINARY)} +
                        args,
                    m_dir.path());
        } else {
            r = V24(args, m_dir.path());
        }
        QCOMPARE(r.exitCode, 1);
        // The message names the target exactly as given, such as "nowhere/out.v24".
        QVERIFY2(r.err.startsWith(QByteArray("v24: " + target.toUtf8() + ": ")), r.err.constData());
        QCOMPARE(Contents(Path("a.v24")), Sample());
        // No temporary or partial file is left next to the output.
        QCOMPARE(Entries(m_dir.path()), before);
    }

    void failedOutputToFullDevice() {
        // Writes to /dev/full always fail for lack of space, and the test is skipped on systems
        // without it.
        if (!QFile::exists(QStringLiteral("/dev/full")))
            KADENZO_SKIP_WITHOUT("no /dev/full here");
        // Standard output is redirected to /dev/full. The program must notice that the write
        // failed and exit 1 with a message, instead of ending with 0.
        const Result r = V24(Args("export a.v24"), m_dir.path(), QStringLiteral("/dev/full"));
        QCOMPARE(r.exitCode, 1);
        QVERIFY(!r.err.isEmpty());
    }

    // The README's diff driver: git shows the changed cue as text.
    void gitTextconv() {
        const QString git = QStandardPaths::findExecutable(QStringLiteral("git"));
        if (git.isEmpty())
            KADENZO_SKIP_WITHOUT("git is not installed");
        QTemporaryDir repo;
        // Runs git in the temporary repository. It returns standard output on exit 0, and
        // "<failed>" otherwise, so a failing step cannot match the empty output it is compared
        // with.
        auto runGit = [&](const QStringList& args) {
            QProcess process;
            process.setWorkingDirectory(repo.path());
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // HOME points into the repository and system configuration is turned off, so settings
            // of the machine running the test do not change what git does.
            env.insert(QStringLiteral("HOME"), repo.path());
            env.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
            process.setProcessEnvironment(env);
            process.start(git, args);
            process.waitForFinished(30000);
            return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray("<failed>");
        };
        // init -q prints nothing on success.
        QCOMPARE(runGit({QStringLiteral("init"), QStringLiteral("-q")}), QByteArray());
        runGit({QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("t@example.invalid")});
        runGit({QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("t")});
        // The program path is quoted, in case it contains spaces. git runs "v24 dump" on both
        // versions and diffs the text.
        runGit({QStringLiteral("config"), QStringLiteral("diff.v24.textconv"),
                QStringLiteral("\"%1\" dump").arg(QStringLiteral(V24_BINARY))});
        // Matches every .v24 file to the v24 diff driver configured above.
        QVERIFY(PutFile(repo.filePath(QStringLiteral(".gitattributes")), "*.v24 diff=v24\n"));
        QVERIFY(PutFile(repo.filePath(QStringLiteral("s.v24")), Sample()));
        runGit({QStringLiteral("add"), QStringLiteral(".")});
        QCOMPARE(runGit({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"),
                         QStringLiteral("s")}),
                 QByteArray());
        // Changes only the second data byte of the cue at 9050, from 42 to 43.
        QVERIFY(PutFile(repo.filePath(QStringLiteral("s.v24")),
                        Encoded(ListOf({Cue(9050, "4143"), Cue(5, "48690d807f", true, 7)}))));
        const QByteArray diff = runGit({QStringLiteral("diff")});
        // The trailing space after the hex comes from the column padding of dump and shows that
        // the whole dump line was compared.
        QVERIFY2(diff.contains("\n-00:01:30.50  41 42 ") && diff.contains("\n+00:01:30.50  41 43 "),
                 diff.constData());
    }
};

// Runs the test object without a GUI application.
QTEST_GUILESS_MAIN(TestV24Cli)
#include "tst_v24cli.moc"
