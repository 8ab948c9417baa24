// v24 shift and v24 scale: the real binary on files in a temporary folder.
//
// The cues of a fixture are written as their times ("0 100 200"); each cue's aux byte and data byte
// are its position in that text, a tag that shows where the cue went. An outcome is written as
// "time:tag" pairs in file order ("150:0 250:1").

#include "cuefixture.h"
#include "cuetextcases.h"
#include "testfiles.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <span>

namespace {

// The outcome of one run of the binary; exitCode keeps -1 and both streams stay empty when the run
// did not end normally within the wait, so any test that compares an exit code fails instead of
// matching by chance.
struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Starts the binary with the given arguments in dir and waits up to 30000 ms; a timeout or a crash
// returns the default Result. Output and error are read only after the process has ended.
Result V24(const QStringList& args, const QString& dir) {
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral(V24_BINARY), args);
    Result result;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Splitting on single blanks and dropping empty parts means "" gives no arguments and doubled
// blanks give no empty ones; no argument built here can hold a blank, which is why wrongUsage
// writes '_' for one.
QStringList Args(const QString& words) {
    return words.split(u' ', Qt::SkipEmptyParts);
}

// Hidden files are listed too, so a leftover temporary file from the binary's writer shows up in
// the folder comparisons; "." and ".." are left out.
QStringList Entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Fixtures and expected lists both carry it, so comparing written bytes with
// FileOf(OutcomeList(...)) also checks that the settings pass through a shift or scale unchanged.
constexpr int Settings = 74; // not the default, so that a writer that drops it shows

// Both the single data byte and the byte field hold the tag, so Outcome can read a cue's tag back
// from record byte 4 after the cue has moved; the remaining fields are the same for every cue, so
// two cues differ only in time and tag.
CueDef Tagged(std::int32_t time, int tag) {
    return {time, QByteArray(1, char(tag)), false, static_cast<std::uint8_t>(tag), -1};
}

// "0 100 200": the cues at these times, tagged 0, 1, 2.
TV24List FixtureList(const QString& times) {
    CueDefs defs;
    // Tags count up from 0 in text order: "0 100 200" gives 0:0 100:1 200:2, and an empty text
    // gives a list with no cues.
    int tag = 0;
    for (const QString& time : Args(times))
        defs += Tagged(time.toInt(), tag++);
    return ListOf(defs, Settings);
}

// "150:0 250:1": the cues in this order, at these times, with these tags.
TV24List OutcomeList(const QString& pairs) {
    CueDefs defs;
    for (const QString& pair : Args(pairs))
        defs += Tagged(pair.section(u':', 0, 0).toInt(), pair.section(u':', 1, 1).toInt());
    return ListOf(defs, Settings);
}

// The file's bytes exactly as the editor's writer puts the list.
QByteArray FileOf(const TV24List& list) {
    // An empty encoding is turned into a marker text, so a list the encoder refuses makes a byte
    // comparison fail visibly instead of matching an empty file.
    const QByteArray bytes = Encoded(list);
    return bytes.isEmpty() ? QByteArray("<not encoded>") : bytes;
}

// The cues of a V24 file as "time:tag" pairs, in the order of its records.
QString Outcome(const QByteArray& file) {
    // The record size is one header byte; a file shorter than the header gets 0, which like any
    // size below the fixed part of a record yields the marker instead of reading records.
    const int recordSize =
        file.size() < v24::HeaderSize ? 0 : static_cast<unsigned char>(file[v24::RecordSizeOffset]);
    if (recordSize < v24::RecordFixedSize)
        return QStringLiteral("<not a V24 file>");
    QStringList pairs;
    // Steps one record at a time from the end of the header; trailing bytes too few for a whole
    // record are ignored.
    for (qsizetype at = v24::HeaderSize; at + recordSize <= file.size(); at += recordSize) {
        const auto* record = reinterpret_cast<const std::uint8_t*>(file.constData() + at);
        // The time is the first three bytes, little-endian, so the largest time is 16777215
        // hundredths, the upper limit the shift and scale cases run into; byte 3 is skipped and
        // byte 4 is the tag.
        const int time = record[0] | (record[1] << 8) | (record[2] << 16);
        pairs += QStringLiteral("%1:%2").arg(time).arg(record[4]);
    }
    return pairs.join(u' ');
}

} // namespace

// Every test works in one temporary folder: it puts in.v24 there, starts the binary in that folder
// with relative names and reads out.v24 back, so the folder must hold only the files the current
// test makes.
class TestV24Times : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString Path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
    // The command and the input name come first, then the options split at blanks; arguments that
    // must hold a blank go through V24 directly.
    Result Run(const QString& command, const QString& options) const {
        return V24(QStringList{command, QStringLiteral("in.v24")} + Args(options), m_dir.path());
    }

private Q_SLOTS:
    // Run before each test function run, it empties the shared folder, so a file left by an
    // earlier run can neither feed the next nor break the checks that list the folder's entries.
    void init() {
        QVERIFY(m_dir.isValid());
        for (const QString& name : Entries(m_dir.path()))
            QVERIFY(QFile::remove(m_dir.filePath(name)));
    }

    // Every offset form of the codec moves a cue by its value; a text the codec refuses is wrong usage.
    void shiftByEveryOffsetForm_data() {
        // Rows come from the shared codec cases; an unsigned time case is also taken as a forward
        // offset of the same size, valid exactly when its time is not negative.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("offset");
        QTest::addColumn<bool>("valid");
        for (const cuetextcases::OffsetCase& c : cuetextcases::Offsets)
            QTest::newRow(c.name) << QByteArray(c.text) << c.offset << c.valid;
        // A time without a sign is a forward offset.
        for (const cuetextcases::TimeCase& c : cuetextcases::Times)
            if (c.text[0] != '-' && c.text[0] != '+')
                QTest::addRow("time: %s", c.name) << QByteArray(c.text) << c.time << (c.time >= 0);
    }
    void shiftByEveryOffsetForm() {
        QFETCH(QByteArray, text);
        QFETCH(int, offset);
        QFETCH(bool, valid);
        // One cue where the offset lands it on 0 or on the offset itself.
        const int start = offset < 0 ? -offset : 0;
        QVERIFY(PutFile(Path("in.v24"), FileOf(FixtureList(QString::number(start)))));
        // Built by hand instead of through Run so that the offset text stays one argument even
        // when it holds blanks.
        const Result r = V24({QStringLiteral("shift"), QStringLiteral("in.v24"), QStringLiteral("--by"),
                              QString::fromUtf8(text), QStringLiteral("-o"), QStringLiteral("out.v24")},
                             m_dir.path());
        // A refused text must exit 2, name the option, quote the text as given and create no
        // output file.
        if (!valid) {
            QCOMPARE(r.exitCode, 2);
            QVERIFY2(r.err.startsWith("v24: shift: --by: "), r.err.constData());
            QVERIFY2(r.err.contains(QByteArray('"' + text + '"')), r.err.constData());
            QVERIFY(!QFile::exists(Path("out.v24")));
            return;
        }
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(Outcome(FileBytes(Path("out.v24"))), QStringLiteral("%1:0").arg(start + offset));
    }

    // What lies in --from … --to moves, both ends included; the file comes out sorted, and a cue moved
    // onto the time of another stays in the order the list had.
    void shift_data() {
        QTest::addColumn<QString>("cues");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("outcome");
        // "1,5" uses a decimal comma: 1.5 s is 150 hundredths, added to each cue.
        QTest::newRow("all forward") << "0 100 200"
                                     << "--by 1,5"
                                     << "150:0 250:1 350:2";
        QTest::newRow("all back to 0") << "10 100"
                                       << "--by -0.10"
                                       << "0:0 90:1";
        // 16777214 plus one hundredth is 16777215, the largest time a record holds, so reaching it
        // exactly is allowed.
        QTest::newRow("up to the last time") << "0 16777214"
                                             << "--by=0.01"
                                             << "1:0 16777215:1";
        // --from 1 is 100 hundredths, so the cue at 0 stays and the cues at 100 and 200 gain 1000.
        QTest::newRow("from on") << "0 100 200"
                                 << "--by 10 --from 1"
                                 << "0:0 1100:1 1200:2";
        // Cues 0 and 100 move by 100; the cue from 100 lands on the unmoved 200 and, being earlier
        // in the list, stays before it.
        QTest::newRow("up to, onto an equal time") << "0 100 200"
                                                   << "--to 1 --by 1"
                                                   << "100:0 200:1 200:2";
        // 100 and 200 lie exactly on the ends and both move by -50, to 50 and 150, passing the cue
        // at 99; 201 lies outside.
        QTest::newRow("both ends included, moved past others") << "99 100 200 201"
                                                               << "--from 1 --to 2 --by -0.5"
                                                               << "50:1 99:0 150:2 201:3";
        // The cue at 16777215 lies outside --to 0, so only the moved cue at 0 has to stay within
        // the limits.
        QTest::newRow("only the range counts for the limits") << "0 16777215"
                                                              << "--to 0 --by 0.01"
                                                              << "1:0 16777215:1";
        QTest::newRow("nothing in the range") << "0 100"
                                              << "--from 5 --to 6 --by 1"
                                              << "0:0 100:1";
        // An empty list shifts to an empty list, even by a negative offset.
        QTest::newRow("no cues") << ""
                                 << "--by -1"
                                 << "";
    }
    void shift() {
        QFETCH(QString, cues);
        QFETCH(QString, options);
        QFETCH(QString, outcome);
        QVERIFY(PutFile(Path("in.v24"), FileOf(FixtureList(cues))));
        const Result r = Run(QStringLiteral("shift"), options + QStringLiteral(" -o out.v24"));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QByteArray());
        // shift writes nothing on standard output.
        QCOMPARE(r.out, QByteArray());
        const QByteArray written = FileBytes(Path("out.v24"));
        QCOMPARE(Outcome(written), outcome);
        // The written bytes must equal what the editor's writer makes of the expected list, so
        // header, settings and record layout are checked along with times and tags.
        QCOMPARE(written, FileOf(OutcomeList(outcome)));
        // No temporary or extra file may remain beside the input and the output.
        QCOMPARE(Entries(m_dir.path()), QStringList({QStringLiteral("in.v24"), QStringLiteral("out.v24")}));
    }

    // The README's example and the rounding to hundredths, a half away from zero.
    void scale_data() {
        QTest::addColumn<QString>("cues");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("outcome");
        // The points 0=0 and 60 s=62 s give the factor 62/60: 3000 becomes 3100 and 9000 becomes
        // 9300.
        QTest::newRow("a minute to 62 s") << "0 3000 6000 9000"
                                          << "--map 0=0 --map 1:00=1:02"
                                          << "0:0 3100:1 6200:2 9300:3";
        QTest::newRow("points in either order") << "0 3000 6000 9000"
                                                << "--map 1:00=1:02 --map 0=0"
                                                << "0:0 3100:1 6200:2 9300:3";
        // Factor one half: 1, 3 and 5 become 0.5, 1.5 and 2.5, each rounded up to 1, 2 and 3.
        QTest::newRow("halves away from zero") << "1 3 5"
                                               << "--map 0=0 --map 0.02=0.01"
                                               << "1:0 2:1 3:2";
        // Factor one third: 1 gives 0.33 and so 0, 2 gives 0.67 and so 1, 150 gives 50.
        QTest::newRow("thirds to the nearest") << "1 2 150"
                                               << "--map 0=0 --map 0.03=0.01"
                                               << "0:0 1:1 50:2";
        // Cues from 60 s on are mapped with 60 s fixed and 120 s onto 180 s, so 90 s becomes 120 s
        // and 120 s becomes 180 s; the cue at 30 s is outside and stays.
        QTest::newRow("from on, the rest stays") << "3000 6000 9000 12000"
                                                 << "--from 1:00 --map 1:00=1:00 --map 2:00=3:00"
                                                 << "3000:0 6000:1 12000:2 18000:3";
        // Only cues up to 1 s scale, 0 onto 0 and 1 s onto 3 s: the cue at 100 goes to 300 and now
        // follows the untouched cue at 200.
        QTest::newRow("up to, moved past another") << "0 100 200"
                                                   << "--to 1 --map 0=0 --map 1=3"
                                                   << "0:0 200:2 300:1";
        // Two identical points are accepted, unlike one old time with two new ones, and map every
        // time onto itself.
        QTest::newRow("same point twice changes nothing") << "0 100"
                                                          << "--map 1=1 --map 1=1"
                                                          << "0:0 100:1";
        // Factor one third puts 0 and 1 on 0, and 2 and 3 on 1; each pair of equal times keeps its
        // list order.
        QTest::newRow("compressed onto one time, order kept") << "0 1 2 3"
                                                              << "--map 0=0 --map 0.03=0.01"
                                                              << "0:0 0:1 1:2 1:3";
    }
    void scale() {
        QFETCH(QString, cues);
        QFETCH(QString, options);
        QFETCH(QString, outcome);
        QVERIFY(PutFile(Path("in.v24"), FileOf(FixtureList(cues))));
        const Result r = Run(QStringLiteral("scale"), options + QStringLiteral(" -o out.v24"));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QByteArray());
        const QByteArray written = FileBytes(Path("out.v24"));
        QCOMPARE(Outcome(written), outcome);
        QCOMPARE(written, FileOf(OutcomeList(outcome)));
    }

    // Cues of equal time keep the order the list had, also where a plain sort by time would mix
    // them: ten cues moved onto the times of ten others each come before the one they meet.
    void equalTimesKeepTheirOrder() {
        QStringList times;
        QStringList expected;
        // Twenty cues at 0, 10, … 190 tagged 0 to 19; --to 0.90 takes the first ten and --by 1
        // adds 100, putting cue n on the time of cue n+10.
        for (int n = 0; n < 20; ++n)
            times += QString::number(n * 10);
        for (int n = 0; n < 10; ++n)
            expected += QStringLiteral("%1:%2 %1:%3").arg(100 + n * 10).arg(n).arg(n + 10);
        QVERIFY(PutFile(Path("in.v24"), FileOf(FixtureList(times.join(u' ')))));
        const Result r = Run(QStringLiteral("shift"), QStringLiteral("--to 0.90 --by 1 -o out.v24"));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(Outcome(FileBytes(Path("out.v24"))), expected.join(u' '));

        // The same holds for a stretch; a writer that sorts without keeping the order fails here too.
        const Result s =
            Run(QStringLiteral("scale"), QStringLiteral("--to 0.90 --map 0=1 --map 0.90=1.90 -o out.v24"));
        QCOMPARE(s.exitCode, 0);
        QCOMPARE(Outcome(FileBytes(Path("out.v24"))), expected.join(u' '));
    }

    // A time that would leave 0 … 16777215: exit 1, the first such cue named by its line and time as
    // check --timing names cues, and the output as it was.
    void refusals_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("cues");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("shift below 0, the first of two")
            << "shift"
            << "5 10 50"
            << "--by -0.11"
            << QByteArray("v24: in.v24: Zeile 1, 00:00:00.05: Die neue Zeit -0:00:00.06 läge außerhalb");
        // 16777215 hundredths reads as 46:36:12.15 (167772 s is 46 h, 36 min and 12 s), and one
        // hundredth more is past the limit.
        QTest::newRow("shift past the last time")
            << "shift"
            << "0 100 16777215"
            << "--by 0.01"
            << QByteArray("v24: in.v24: Zeile 3, 46:36:12.15: Die neue Zeit 46:36:12.16 läge außerhalb");
        QTest::newRow("shift of a range")
            << "shift"
            << "0 100 200"
            << "--from 1 --by -1.01"
            << QByteArray("v24: in.v24: Zeile 2, 00:00:01.00: Die neue Zeit -0:00:00.01");
        // The points double every time, so 16777215 would become 33554430, shown as 93:12:24.30.
        QTest::newRow("scale past the last time")
            << "scale"
            << "0 16777215"
            << "--map 0=0 --map 1=2"
            << QByteArray("v24: in.v24: Zeile 2, 46:36:12.15: Die neue Zeit 93:12:24.30");
        // The points map t onto (t-100)/2: 99 gives -0.5, rounded away from zero to -1 and so out
        // of range, while 100 and 300 give 0 and 100.
        QTest::newRow("scale, a half below 0 rounds away")
            << "scale"
            << "99 100 300"
            << "--map 1=0 --map 3=1"
            << QByteArray("v24: in.v24: Zeile 1, 00:00:00.99: Die neue Zeit -0:00:00.01");
    }
    void refusals() {
        QFETCH(QString, command);
        QFETCH(QString, cues);
        QFETCH(QString, options);
        QFETCH(QByteArray, message);
        const QByteArray input = FileOf(FixtureList(cues));
        // out.v24 already holds known bytes, so a refusal that truncates or replaces the output
        // shows.
        const QByteArray before = "the output as it was";
        QVERIFY(PutFile(Path("in.v24"), input));
        QVERIFY(PutFile(Path("out.v24"), before));
        const Result r = Run(command, options + QStringLiteral(" -o out.v24"));
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.startsWith(message), r.err.constData());
        // The refusal is a single line of error output.
        QCOMPARE(r.err.count('\n'), 1);
        QCOMPARE(FileBytes(Path("out.v24")), before);
        QCOMPARE(FileBytes(Path("in.v24")), input);
        // No temporary file from a begun write may remain.
        QCOMPARE(Entries(m_dir.path()), QStringList({QStringLiteral("in.v24"), QStringLiteral("out.v24")}));
    }

    // A refusal of the output's own file leaves it whole as well.
    void refusalInPlace() {
        const QByteArray input = FileOf(FixtureList(QStringLiteral("0 100")));
        QVERIFY(PutFile(Path("in.v24"), input));
        // -o names the input itself; the first cue would go to -1, so the file must stay as it
        // was.
        const Result r = Run(QStringLiteral("shift"), QStringLiteral("--by -0.01 -o in.v24"));
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(FileBytes(Path("in.v24")), input);
        // A valid shift in place then rewrites the same file: 0 and 100 become 1 and 101.
        const Result ok = Run(QStringLiteral("shift"), QStringLiteral("--by 0.01 -o in.v24"));
        QCOMPARE(ok.exitCode, 0);
        QCOMPARE(Outcome(FileBytes(Path("in.v24"))), QStringLiteral("1:0 101:1"));
    }

    void wrongUsage_data() {
        QTest::addColumn<QString>("args");
        QTest::addColumn<QByteArray>("errorPart");
        QTest::newRow("shift without --by") << "shift in.v24 -o out.v24" << QByteArray("es fehlt --by");
        QTest::newRow("shift without -o") << "shift in.v24 --by 1" << QByteArray("es fehlt -o");
        QTest::newRow("--by without value") << "shift in.v24 -o out.v24 --by" << QByteArray("--by");
        QTest::newRow("--by twice") << "shift in.v24 --by 1 --by 2 -o out.v24"
                                    << QByteArray("--by ist doppelt");
        // 46:36:12.16 is one hundredth above the largest time a record holds, so it is refused as
        // an offset.
        QTest::newRow("--by past the limit")
            << "shift in.v24 --by 46:36:12.16 -o out.v24" << QByteArray("\"46:36:12.16\"");
        // '_' becomes a blank inside the argument, so the binary gets "1, 5" and must quote it as
        // given.
        QTest::newRow("--by with a blank") << "shift in.v24 --by=1,_5 -o out.v24" << QByteArray("\"1, 5\"");
        QTest::newRow("--from not a time")
            << "shift in.v24 --by 1 --from 1:60 -o out.v24" << QByteArray("--from: die Sekunden 60");
        QTest::newRow("--to signed") << "shift in.v24 --by 1 --to -1 -o out.v24"
                                     << QByteArray("--to: \"-1\"");
        // Both ends are echoed in the full time format, 2 as 00:00:02.00.
        QTest::newRow("--from after --to") << "shift in.v24 --by 1 --from 2 --to 1 -o out.v24"
                                           << QByteArray("--from 00:00:02.00 liegt nach --to 00:00:01.00");
        QTest::newRow("two files") << "shift in.v24 in.v24 --by 1 -o out.v24" << QByteArray("nur eine Datei");
        QTest::newRow("no file") << "shift --by 1 -o out.v24" << QByteArray("fehlt der Name einer Datei");
        // --map belongs to scale, so shift rejects it as unknown.
        QTest::newRow("unknown option") << "shift in.v24 --by 1 --map 0=0 -o out.v24" << QByteArray("--map");
        QTest::newRow("scale without --map") << "scale in.v24 -o out.v24" << QByteArray("nicht 0-mal");
        QTest::newRow("one --map") << "scale in.v24 --map 0=0 -o out.v24" << QByteArray("nicht 1-mal");
        QTest::newRow("three --map") << "scale in.v24 --map 0=0 --map 1=2 --map 2=4 -o out.v24"
                                     << QByteArray("nicht 3-mal");
        QTest::newRow("scale without -o") << "scale in.v24 --map 0=0 --map 1=2" << QByteArray("es fehlt -o");
        QTest::newRow("--map without =")
            << "scale in.v24 --map 0 --map 1=2 -o out.v24" << QByteArray("\"0\" ist kein Paar ALT=NEU");
        QTest::newRow("--map with two =")
            << "scale in.v24 --map 0=0 --map 1=2=3 -o out.v24" << QByteArray("\"1=2=3\" ist kein Paar");
        QTest::newRow("--map, new time not a time")
            << "scale in.v24 --map 0=0 --map 1=x -o out.v24" << QByteArray("--map: \"x\" ist keine Zeit");
        QTest::newRow("--map, empty old time")
            << "scale in.v24 --map 0=0 --map =1 -o out.v24" << QByteArray("--map: \"\" ist keine Zeit");
        QTest::newRow("--map reverses the order")
            << "scale in.v24 --map 0=1:00 --map 1:00=0 -o out.v24" << QByteArray("Reihenfolge");
        QTest::newRow("--map, two old times onto one")
            << "scale in.v24 --map 0=5 --map 1=5 -o out.v24" << QByteArray("dieselbe neue Zeit");
        QTest::newRow("--map, one old time onto two")
            << "scale in.v24 --map 1=1 --map 1=2 -o out.v24" << QByteArray("zwei verschiedene neue Zeiten");
        QTest::newRow("scale, --to not a time")
            << "scale in.v24 --map 0=0 --map 1=2 --to x -o out.v24" << QByteArray("--to: \"x\"");
    }
    void wrongUsage() {
        QFETCH(QString, args);
        QFETCH(QByteArray, errorPart);
        // A valid input is in place so that only the arguments can be wrong.
        QVERIFY(PutFile(Path("in.v24"), FileOf(FixtureList(QStringLiteral("0 100")))));
        QStringList list = Args(args);
        for (QString& arg : list)
            arg.replace(u'_', u' '); // a blank inside one argument
        // The command line is passed whole, without Run, since some rows lack the input name or
        // put it elsewhere.
        const Result r = V24(list, m_dir.path());
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(errorPart), r.err.constData());
        QVERIFY2(r.err.contains("Hilfe: v24 "), r.err.constData());
        QCOMPARE(r.out, QByteArray());
        // Wrong usage creates no output file.
        QCOMPARE(Entries(m_dir.path()), QStringList{QStringLiteral("in.v24")});
    }

    // An input that cannot be read is exit 1, and nothing is written.
    void unreadableInput_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("errorPart");
        for (const char* command : {"shift", "scale"}) {
            const QString name = QString::fromLatin1(command);
            // An empty file value writes nothing, so in.v24 does not exist, the folder having been
            // emptied by init.
            QTest::addRow("%s, missing", command) << name << QByteArray() << QByteArray("geöffnet");
            QTest::addRow("%s, not a V24 file", command)
                << name << QByteArray(600, 'x') << QByteArray("Kennung");
        }
    }
    void unreadableInput() {
        QFETCH(QString, command);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, errorPart);
        if (!file.isEmpty())
            QVERIFY(PutFile(Path("in.v24"), file));
        // Each command gets options it accepts, so the input is the only thing left to fail.
        const QString options =
            command == u"shift" ? QStringLiteral("--by 1") : QStringLiteral("--map 0=0 --map 1=2");
        const Result r = Run(command, options + QStringLiteral(" -o out.v24"));
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.startsWith("v24: in.v24: "), r.err.constData());
        QVERIFY2(r.err.contains(errorPart), r.err.constData());
        QVERIFY(!QFile::exists(Path("out.v24")));
    }
};

QTEST_GUILESS_MAIN(TestV24Times)
#include "tst_v24times.moc"
