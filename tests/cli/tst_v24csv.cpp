// v24 export --csv and v24 import of CSV files: the real binary on files in a temporary folder.

#include "cuefixture.h"
#include "cuetextcases.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// exitCode stays -1 with empty output when the process times out or crashes.
struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Result V24(const QStringList& args, const QString& dir) {
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral(V24_BINARY), args);
    Result result;
    // Waits up to 60 seconds, which leaves room for the round trips of long lists.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QStringList Args(const char* words) {
    // Splits on single spaces and drops empty parts; no argument can contain a space.
    return QString::fromUtf8(words).split(u' ', Qt::SkipEmptyParts);
}

QStringList Entries(const QString& dir) {
    // Hidden files are included, so a leftover temporary output fails the folder comparisons.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// What the editor's save makes of a file it opened: read (sorted), then written. Empty when the
// file cannot be read or not be written.
QByteArray Normalized(const QByteArray& file) {
    TV24List list;
    // Views the bytes of the QByteArray as unsigned bytes for the decoder, without copying them.
    const auto span = std::span(reinterpret_cast<const std::uint8_t*>(file.constData()),
                                static_cast<std::size_t>(file.size()));
    // A failed decode gives empty bytes, which callers treat as "no round trip possible".
    return v24::Decode(span, list).ok ? Encoded(list) : QByteArray();
}

// Two cues, one with a flag, an aux byte and bytes that are not printable.
QByteArray Sample() {
    // The same list as the JSON and dump tests. On export, the cue at 5 comes first.
    return Encoded(ListOf({Cue(9050, "4142"), Cue(5, "48690d807f", true, 7)}));
}

// Every byte value, in cues of 16 bytes, with the characters that need quoting among them.
QByteArray EveryByte(int settings) {
    // 16 cues of 16 bytes cover the values 0 to 255. The times are first × 997, so 0, 15952, …
    // 239280, all different and rising. The flag is set on the 6 cues whose first byte is a
    // multiple of 48, and aux runs from 3 to 243.
    CueDefs defs;
    for (int first = 0; first < 256; first += 16) {
        QByteArray bytes;
        for (int b = first; b < first + 16; ++b)
            bytes += char(b);
        defs += CueDef{first * 997, bytes, first % 48 == 0, std::uint8_t(first + 3)};
    }
    return Encoded(ListOf(defs, settings));
}

} // namespace

// m_dir is shared by the whole run and is reset by init before each test.
class TestV24Csv : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString Path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

private Q_SLOTS:
    // Files are removed, folders such as "sub" recursively, and then a.v24 holds Sample again.
    void init() {
        QVERIFY(m_dir.isValid());
        for (const QString& name : Entries(m_dir.path()))
            QVERIFY(QFile::remove(m_dir.filePath(name)) || QDir(m_dir.filePath(name)).removeRecursively());
        QVERIFY(PutFile(Path("a.v24"), Sample()));
    }

    // The format as a spreadsheet sees it: settings line, header, CRLF, ';' unless asked otherwise.
    void exportText_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("csv");
        // The settings line fills the five columns with empty cells. 0D 80 7F show as dots in the
        // ASCII column, and the flag is written as 1 or 0.
        QTest::newRow("default ;") << Args("export a.v24 --csv")
                                   << QByteArray("Einstellungen;99;;;\r\nZeit;HEX;ASCII;Flag;Aux\r\n"
                                                 "00:00:00.05;48 69 0D 80 7F;Hi...;1;7\r\n"
                                                 "00:01:30.50;41 42;AB;0;0\r\n");
        // --sep alone also selects CSV, without --csv.
        QTest::newRow(",") << Args("export --sep , a.v24")
                           << QByteArray("Einstellungen,99,,,\r\nZeit,HEX,ASCII,Flag,Aux\r\n"
                                         "00:00:00.05,48 69 0D 80 7F,Hi...,1,7\r\n"
                                         "00:01:30.50,41 42,AB,0,0\r\n");
        // The word "tab" selects a tab character as the separator.
        QTest::newRow("tab") << Args("export a.v24 --csv --sep tab")
                             << QByteArray("Einstellungen\t99\t\t\t\r\nZeit\tHEX\tASCII\tFlag\tAux\r\n"
                                           "00:00:00.05\t48 69 0D 80 7F\tHi...\t1\t7\r\n"
                                           "00:01:30.50\t41 42\tAB\t0\t0\r\n");
    }
    void exportText() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, csv);
        const Result r = V24(args, m_dir.path());
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, csv);

        // With -o, the file gets exactly what standard output showed, and standard output stays
        // empty.
        const Result toFile =
            V24(args + QStringList{QStringLiteral("-o"), QStringLiteral("out.csv")}, m_dir.path());
        QCOMPARE(toFile.exitCode, 0);
        QCOMPARE(toFile.out, QByteArray());
        QCOMPARE(FileBytes(Path("out.csv")), csv);
    }

    // file -> CSV -> file gives the same bytes, for the test files of the reader and for lists with
    // every byte value, flags, aux bytes, settings and the longest cue, with each separator.
    void roundTrip_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("separator");
        QList<QPair<QString, QByteArray>> files;
        // Reads every .v24 file of FIXTURE_DIR in name order, so the rows keep the same names from
        // run to run.
        const QDir corpus(QStringLiteral(FIXTURE_DIR));
        for (const QString& name : corpus.entryList({QStringLiteral("*.v24")}, QDir::Files, QDir::Name)) {
            const QByteArray original = FileBytes(corpus.filePath(name));
            // A file that cannot be written as it was read (unreadable, a cue over 249 bytes) has
            // no round trip; refusals of those are tested elsewhere.
            if (!Normalized(original).isEmpty())
                files += {name, original};
        }
        // At least five usable files must be found, so a missing or empty fixture folder cannot
        // make the test pass with fewer rows.
        QVERIFY(files.size() >= 5);
        files += {QStringLiteral("every byte, settings 0"), EveryByte(0)};
        files += {QStringLiteral("every byte, settings 255"), EveryByte(255)};
        // 0x22 is the double quote and 0D 0A a line break inside a cell, both of which the CSV
        // writer must quote. They sit next to the longest allowed cue at the latest time.
        files += {QStringLiteral("longest cue, latest time, settings 0xe3"),
                  Encoded(ListOf({Cue(16777215, QByteArray(249, '\xfe').toHex().constData(), true, 255),
                                  Cue(0), Cue(0, "22"), Cue(0, "0d0a")},
                                 0xe3))};
        // A list without cues still has to keep its settings of 1.
        files += {QStringLiteral("no cues"), Encoded(ListOf({}, 1))};
        for (const auto& [name, bytes] : files) {
            // Every file is tried with each of the three separators, so each file gives three
            // rows.
            for (const char* separator : {";", ",", "tab"})
                QTest::addRow("%s, %s", qPrintable(name), separator)
                    << bytes << QString::fromLatin1(separator);
        }
    }
    void roundTrip() {
        QFETCH(QByteArray, file);
        QFETCH(QString, separator);
        QVERIFY(PutFile(Path("in.v24"), file));
        // Export uses the row's separator, then import reads it back without being told the
        // separator.
        Result r = V24({QStringLiteral("export"), QStringLiteral("in.v24"), QStringLiteral("--sep"),
                        separator, QStringLiteral("-o"), QStringLiteral("mid.csv")},
                       m_dir.path());
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.exitCode, 0);
        r = V24(Args("import mid.csv -o out.v24"), m_dir.path());
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.exitCode, 0);
        // What the editor would save after opening the file; for a file it wrote itself, the file.
        const QByteArray expected = Normalized(file);
        // The output is compared with the decoded and re-encoded input, not with the raw input,
        // because a file the encoder would write differently (cues out of order, for example)
        // cannot come back unchanged.
        QCOMPARE(FileBytes(Path("out.v24")).toHex(' '), expected.toHex(' '));
        // A second round from the normalized bytes, with the default separator, must reproduce
        // them exactly.
        QVERIFY(PutFile(Path("in.v24"), expected));
        QVERIFY(V24(Args("export in.v24 -o mid.csv"), m_dir.path()).exitCode == 0);
        QVERIFY(V24(Args("import mid.csv -o out.v24"), m_dir.path()).exitCode == 0);
        QCOMPARE(FileBytes(Path("out.v24")).toHex(' '), expected.toHex(' '));
    }

    // CSV is chosen by --csv, by --sep, or by a name ending in .csv; everything else stays JSON.
    void chooseFormat_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("outputStart");
        // --csv or --sep make CSV even when the target ends in .txt; only the first bytes are
        // compared.
        QTest::newRow("--csv") << Args("export a.v24 --csv -o out.txt") << QByteArray("Einstellungen;");
        QTest::newRow("--sep") << Args("export a.v24 --sep , -o out.txt") << QByteArray("Einstellungen,");
        // The .csv ending is matched in any case, so .CSV counts.
        QTest::newRow(".CSV target") << Args("export a.v24 -o out.CSV") << QByteArray("Einstellungen;");
        QTest::newRow("JSON target") << Args("export a.v24 -o out.json") << QByteArray("{");
        // For import, the output must begin like Sample; chooseFormat then compares the whole
        // file.
        QTest::newRow("import .csv") << Args("import in.csv -o out.v24") << Sample().left(40);
        QTest::newRow("import other name, --csv")
            << Args("import --csv in.txt -o out.v24") << Sample().left(40);
        QTest::newRow("import forced separator")
            << Args("import in.txt --sep ; -o out.v24") << Sample().left(40);
    }
    void chooseFormat() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, outputStart);
        // LF line ends, no settings line, hex without spaces, an empty ASCII column, times out of
        // order and a short hour "0:". All of this still gives exactly Sample, with settings 99.
        const QByteArray csv = "Zeit;HEX;ASCII;Flag;Aux\n00:01:30.50;4142;;0;0\n0:00:00.05;48690D807F;;1;7\n";
        QVERIFY(PutFile(Path("in.csv"), csv));
        QVERIFY(PutFile(Path("in.txt"), csv));
        const Result r = V24(args, m_dir.path());
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.exitCode, 0);
        // The output path is the last argument in every row.
        const QString out = args.last();
        QVERIFY2(FileBytes(m_dir.filePath(out)).startsWith(outputStart),
                 FileBytes(m_dir.filePath(out)).constData());
        if (args.first() == u"import")
            QCOMPARE(FileBytes(m_dir.filePath(out)), Sample());
    }

    // A CSV without a settings line gives the default 99; with one, its value.
    void importSettings() {
        // A CSV without settings or header line. A time of 1 is written as 01 00 00, with zero
        // flag, aux and length, and settings fall back to 99.
        QVERIFY(PutFile(Path("in.csv"), "00:00:00.01;;;0;0\n"));
        QCOMPARE(V24(Args("import in.csv -o b.v24"), m_dir.path()).exitCode, 0);
        QCOMPARE(FileBytes(Path("b.v24")), QByteArray(Header(6, 99) + Hex("010000 00 00 00")));
        // A UTF-8 byte order mark before the settings line is skipped. With CRLF and a comma
        // separator, settings become 0.
        QVERIFY(PutFile(Path("in.csv"), "\xEF\xBB\xBF"
                                        "Einstellungen,0,,,\r\n00:00:00.01,,,0,0\r\n"));
        QCOMPARE(V24(Args("import in.csv -o b.v24"), m_dir.path()).exitCode, 0);
        QCOMPARE(FileBytes(Path("b.v24")), QByteArray(Header(6, 0) + Hex("010000 00 00 00")));
    }

    // What people have: fewer columns, a header in any order, German decimals and short times, only
    // ASCII with escapes. Flag and aux byte default to 0; the cues come out in time order.
    void importWhatPeopleHave_data() {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<CueDefs>("cues");
        // 150 hundredths is 1.5 seconds and 9050 is 90.5 seconds. Each row must give these same
        // two cues.
        const CueDefs two = {Cue(150, "4142"), Cue(9050, "43")};
        QTest::newRow("time and HEX, tab") << QByteArray("00:00:01.50\t41 42\n00:01:30.50\t43\n") << two;
        QTest::newRow("German spreadsheet") << QByteArray("Zeit;HEX;ASCII\r\n00:00:01,50;4142;AB\r\n"
                                                          "00:01:30,50;43;C\r\n")
                                            << two;
        // "1:30,5" is one minute 30.5 seconds, which is 9050. "1,5" is 1.5 seconds, which is 150.
        // The cues are sorted by time on import.
        QTest::newRow("short times, out of order") << QByteArray("1:30,5;43\n1,5;41 42\n") << two;
        // Columns are found by header name. An empty Flag cell means 0, and "1" sets the flag.
        QTest::newRow("header in another order") << QByteArray("HEX;Flag;Zeit\n43;1;90,5\n4142;;1.5\n")
                                                 << CueDefs{Cue(150, "4142"), Cue(9050, "43", true)};
        // The ASCII cell is quoted because it holds a comma. \x1B, \r and \n are escapes, so the
        // bytes are 1b 2c 0d 0a.
        QTest::newRow("only ASCII, with escapes")
            << QByteArray("ASCII,Zeit\nAB,1.50\n\"\\x1B,\\r\\n\",90.5\n")
            << CueDefs{Cue(150, "4142"), Cue(9050, "1b2c0d0a")};
    }
    void importWhatPeopleHave() {
        QFETCH(QByteArray, csv);
        QFETCH(CueDefs, cues);
        QVERIFY(PutFile(Path("in.csv"), csv));
        const Result r = V24(Args("import in.csv -o b.v24"), m_dir.path());
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(FileBytes(Path("b.v24")), Encoded(ListOf(cues)));
    }

    // The codec's time cases through `v24 import`: the same value, or the same reason with the file,
    // the line and the column.
    void importTimes_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("time");
        QTest::addColumn<QByteArray>("errorPart");
        // One row per case of the shared cuetextcases::Times table. A negative time marks a case
        // that must be refused.
        for (const cuetextcases::TimeCase& c : cuetextcases::Times)
            QTest::newRow(c.name) << QByteArray(c.text) << c.time << QByteArray(c.errorPart);
    }
    void importTimes() {
        QFETCH(QByteArray, text);
        QFETCH(int, time);
        QFETCH(QByteArray, errorPart);
        QVERIFY(PutFile(Path("in.csv"), "Zeit\tHEX\n" + text + "\t41\n"));
        const Result r = V24(Args("import in.csv -o a.v24"), m_dir.path());
        if (time < 0) {
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(r.err.startsWith("v24: in.csv: Zeile 2, Spalte Zeit: ") && r.err.contains(errorPart),
                     r.err.constData());
            // A refused time leaves the old a.v24 unchanged.
            QCOMPARE(FileBytes(Path("a.v24")), Sample());
        } else {
            QVERIFY2(r.exitCode == 0, r.err.constData());
            QCOMPARE(FileBytes(Path("a.v24")), Encoded(ListOf({Cue(time, "41")})));
        }
    }

    // Every refusal names the file, the line and the column; the output stays as it was and nothing
    // else appears.
    void importRefuses_data() {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QByteArray>("message");
        const QByteArray head = "Einstellungen;99;;;\r\nZeit;HEX;ASCII;Flag;Aux\r\n00:00:01.00;41;A;0;0\r\n";
        QTest::newRow("time") << head + "00:61:00.00;41;A;0;0\r\n"
                              << QStringList{} << QByteArray("Zeile 4, Spalte Zeit: die Minuten 61");
        // 46:36:12.16 is 16777216 hundredths, one past the largest 24-bit time.
        QTest::newRow("time past 24 bits")
            << head + "46:36:12.16;41;A;0;0\r\n"
            << QStringList{} << QByteArray("Zeile 4, Spalte Zeit: \"46:36:12.16\" liegt über");
        QTest::newRow("odd hex") << head + "00:00:02.00;41 4;A;0;0\r\n"
                                 << QStringList{}
                                 << QByteArray("Zeile 4, Spalte HEX: ungerade Anzahl Hexziffern");
        QTest::newRow("not hex") << head + "00:00:02.00;4x;A;0;0\r\n"
                                 << QStringList{}
                                 << QByteArray("Zeile 4, Spalte HEX: \"x\" ist keine Hexziffer");
        // 250 'A' bytes as 500 hex digits, one byte over the limit.
        QTest::newRow("250 bytes") << head + "00:00:02.00;" + QByteArray(250, 'A').toHex() + ";;0;0\r\n"
                                   << QStringList{} << QByteArray("Zeile 4, Spalte HEX: 250 Bytes");
        QTest::newRow("flag") << head + "00:00:02.00;41;A;x;0\r\n"
                              << QStringList{} << QByteArray("Zeile 4, Spalte Flag:");
        QTest::newRow("aux") << head + "00:00:02.00;41;A;0;300\r\n"
                             << QStringList{} << QByteArray("Zeile 4, Spalte Aux:");
        // Before any header line, columns are named by number, so the bad settings value is
        // "Spalte 2".
        QTest::newRow("settings") << QByteArray("Einstellungen;-1;;;\r\n") << QStringList{}
                                  << QByteArray("Zeile 1, Spalte 2:");
        QTest::newRow("quote not closed")
            << head + "00:00:02.00;41;\"A;0;0\r\n"
            << QStringList{} << QByteArray("Zeile 4, Spalte ASCII: das Anführungszeichen");
        // With --sep "," the semicolon line stays one cell and is taken as the time, so the error
        // quotes the whole line.
        QTest::newRow("another separator than --sep")
            << head << QStringList{QStringLiteral("--sep"), QStringLiteral(",")}
            << QByteArray("Zeile 1, Spalte Zeit: \"Einstellungen;99;;;\" ist keine Zeit");
        // A file named .csv is read as CSV even when it holds JSON, and its first cell fails as a
        // time.
        QTest::newRow("a JSON file named .csv")
            << QByteArray("{\"cues\": []}") << QStringList{} << QByteArray("Zeile 1, Spalte Zeit:");
    }
    void importRefuses() {
        QFETCH(QByteArray, csv);
        QFETCH(QStringList, extra);
        QFETCH(QByteArray, message);
        QVERIFY(PutFile(Path("in.csv"), csv));
        const Result r = V24(Args("import in.csv -o a.v24") + extra, m_dir.path());
        QCOMPARE(r.exitCode, 1);
        // The message must start with the file name followed directly by the line and the column.
        QVERIFY2(r.err.startsWith(QByteArray("v24: in.csv: " + message)), r.err.constData());
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(FileBytes(Path("a.v24")), Sample());
        // A refused import creates no output and no temporary file.
        QCOMPARE(Entries(m_dir.path()), QStringList({QStringLiteral("a.v24"), QStringLiteral("in.csv")}));
    }

    // Unreadable input and unwritable output: exit 1, the file named, nothing left behind.
    void failures_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("errorStart");
        QTest::newRow("export of a missing file")
            << Args("export gone.v24 --csv") << QByteArray("v24: gone.v24: ");
        // A short CSV given to export is read as a V24 file and refused as too short.
        QTest::newRow("export of a non-V24 file")
            << Args("export in.csv --csv") << QByteArray("v24: in.csv: Die Datei ist zu kurz");
        // The folder x does not exist, so the file cannot be created.
        QTest::newRow("export into a folder")
            << Args("export a.v24 -o sub/x/out.csv") << QByteArray("v24: sub/x/out.csv: ");
        QTest::newRow("import of a missing file")
            << Args("import gone.csv -o b.v24") << QByteArray("v24: gone.csv: ");
        QTest::newRow("import into a folder") << Args("import in.csv -o sub") << QByteArray("v24: sub: ");
    }
    void failures() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, errorStart);
        // "sub" is both the target of the directory row and the folder in which nothing may
        // appear.
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("sub")));
        // A valid one-cue CSV, so failures in import rows come from the output side or the missing
        // input.
        QVERIFY(PutFile(Path("in.csv"), "00:00:00.00;;;0;0\r\n"));
        const QStringList before = Entries(m_dir.path());
        const Result r = V24(args, m_dir.path());
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.startsWith(errorStart), r.err.constData());
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(Entries(m_dir.path()), before);
        QCOMPARE(FileBytes(Path("a.v24")), Sample());
        // The failed export into sub/x must not create x or anything else inside sub.
        QVERIFY(Entries(m_dir.filePath(QStringLiteral("sub"))).isEmpty());
    }

    void wrongUsage_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("errorPart");
        // --sep needs a value, accepts only known values ("x" is refused), and may appear only
        // once.
        QTest::newRow("--sep without value") << Args("export a.v24 --sep") << QByteArray("--sep");
        QTest::newRow("--sep unknown") << Args("export a.v24 --sep x") << QByteArray("\"x\"");
        QTest::newRow("--sep twice") << Args("export a.v24 --sep ; --sep ,") << QByteArray("doppelt");
        QTest::newRow("-o twice") << Args("export a.v24 --csv -o x.csv -o y.csv") << QByteArray("doppelt");
        QTest::newRow("-o without value") << Args("export a.v24 --csv -o") << QByteArray("-o");
        QTest::newRow("export without file") << Args("export --csv") << QByteArray("fehlt");
        QTest::newRow("export of two files") << Args("export a.v24 a.v24 --csv") << QByteArray("nur eine");
        QTest::newRow("unknown option") << Args("export a.v24 --csv --bogus") << QByteArray("--bogus");
        QTest::newRow("import without -o") << Args("import in.csv") << QByteArray("-o");
        QTest::newRow("import without file") << Args("import --csv -o b.v24") << QByteArray("fehlt");
    }
    void wrongUsage() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, errorPart);
        const Result r = V24(args, m_dir.path());
        QCOMPARE(r.exitCode, 2);
        // Usage messages start with "v24: ", name the problem and point to "v24 --help". The exit
        // code 2 separates them from file errors, which exit 1.
        QVERIFY2(r.err.startsWith("v24: ") && r.err.contains(errorPart), r.err.constData());
        QVERIFY(r.err.contains("v24 --help"));
        QCOMPARE(r.out, QByteArray());
        // No output file is created for any rejected command line.
        QCOMPARE(Entries(m_dir.path()), QStringList{QStringLiteral("a.v24")});
    }
};

// Runs the test object without a GUI application.
QTEST_GUILESS_MAIN(TestV24Csv)
#include "tst_v24csv.moc"
