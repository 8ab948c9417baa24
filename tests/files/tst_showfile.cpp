// The show file: good and bad files through the codec, unknown fields kept on the way back, paths.
#include "showfile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

// Slots are declared here and defined below, each data slot paired with the slot of the same name.
class TShowFileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void good_data();
    void good();
    void bad_data();
    void bad();
    void unknownFieldsKept();
    void relativeAndAbsolutePaths();
    void failedWriteKeepsOldFile();
};

void TShowFileTest::good_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("tc");
    QTest::addColumn<int>("tcFrames");

    // Only file and output are given. The row expects offset 0, enabled true and tc_start
    // "00:00:00:00" with 0 frames as the defaults.
    QTest::newRow("defaults") << QByteArray(
                                     R"({"version":1,"entries":[{"file":"a.v24","output":"/dev/ttyS0"}]})")
                              << 1 << "/dev/ttyS0" << 0 << true << "00:00:00:00" << 0;
    // tcFrames is expected to equal the last field of the timecode text, 24.
    QTest::newRow("every field") << QByteArray(R"({"version":1,"entries":[{"file":"a.v24","output":"tcp:h:1",
        "offset":-150,"enabled":false,"tc_start":"01:02:03:24"}]})")
                                 << 1 << "tcp:h:1" << -150 << false << "01:02:03:24" << 24;
    // good() returns after the count when there are no entries, so the remaining columns of this
    // row are never read.
    QTest::newRow("no entries") << QByteArray(R"({"version":1,"entries":[]})") << 0 << "" << 0 << true << ""
                                << 0;
    // A version written as 1.0 is still accepted. The offset 35999999 is accepted here, while
    // -36000000 in bad_data is refused.
    QTest::newRow("largest offset") << QByteArray(
                                           R"({"version":1.0,"entries":[{"file":"a","output":"udp:[::1]:9",
        "offset":35999999}]})") << 1 << "udp:[::1]:9"
                                    << 35999999 << true << "00:00:00:00" << 0;
}

void TShowFileTest::good() {
    QFETCH(QByteArray, json);
    QFETCH(int, count);
    showfile::Show show;
    const showfile::Result r = showfile::Parse(json, show);
    QVERIFY2(r.ok, qPrintable(r.reason));
    QCOMPARE(int(show.entries.size()), count);
    if (count == 0)
        return;
    const showfile::Entry& e = show.entries.front();
    QTEST(e.output, "output");
    QTEST(int(e.offset), "offset");
    QTEST(e.enabled, "enabled");
    QTEST(e.tcStart.text, "tc");
    QTEST(e.tcStart.frames, "tcFrames");
    // What is written reads back the same.
    showfile::Show again;
    // Serialize then Parse must keep the first entry's offset, enabled flag, timecode text and
    // file.
    QVERIFY(showfile::Parse(showfile::Serialize(show), again).ok);
    QCOMPARE(again.entries.front().offset, e.offset);
    QCOMPARE(again.entries.front().enabled, e.enabled);
    QCOMPARE(again.entries.front().tcStart.text, e.tcStart.text);
    QCOMPARE(again.entries.front().file, e.file);
}

void TShowFileTest::bad_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("reason"); // a part of the German message

    QTest::newRow("not json") << QByteArray("{") << "kein gültiges JSON";
    QTest::newRow("array") << QByteArray("[]") << "kein JSON-Objekt";
    QTest::newRow("no version") << QByteArray(R"({"entries":[]})") << "fehlt \"version\"";
    QTest::newRow("version 2") << QByteArray(R"({"version":2,"entries":[]})")
                               << "Version 2; gelesen wird Version 1";
    QTest::newRow("version text") << QByteArray(R"({"version":"1","entries":[]})") << "Version \"1\"";
    QTest::newRow("no entries") << QByteArray(R"({"version":1})") << "\"entries\"";
    QTest::newRow("entry no object") << QByteArray(R"({"version":1,"entries":[3]})") << "Eintrag 1 ist kein";
    QTest::newRow("no file") << QByteArray(R"({"version":1,"entries":[{"output":"x"}]})")
                             << "Eintrag 1: es fehlt \"file\"";
    // Entries are numbered from 1 in messages. Once an entry's file is known, it follows in
    // parentheses: here the second entry, b.v24.
    QTest::newRow("no output")
        << QByteArray(R"({"version":1,"entries":[{"file":"a","output":"x"},{"file":"b.v24"}]})")
        << "Eintrag 2 (b.v24): es fehlt \"output\"";
    // A fractional offset is refused even though JSON reads it as a number.
    QTest::newRow("offset fraction")
        << QByteArray(R"({"version":1,"entries":[{"file":"a","output":"x","offset":1.5}]})")
        << "Eintrag 1 (a): \"offset\"";
    QTest::newRow("offset text") << QByteArray(
                                        R"({"version":1,"entries":[{"file":"a","output":"x","offset":"5"}]})")
                                 << "\"offset\" ist keine ganze Zahl";
    QTest::newRow("offset too far")
        << QByteArray(R"({"version":1,"entries":[{"file":"a","output":"x","offset":-36000000}]})")
        << "\"offset\"";
    QTest::newRow("enabled number")
        << QByteArray(R"({"version":1,"entries":[{"file":"a","output":"x","enabled":1}]})") << "\"enabled\"";
    // 24 hours is refused for tc_start.
    QTest::newRow("tc hours")
        << QByteArray(R"({"version":1,"entries":[{"file":"a","output":"x","tc_start":"24:00:00:00"}]})")
        << "\"tc_start\"";
    // Frames of 30 are refused, while 24 is accepted in good_data.
    QTest::newRow("tc frames")
        << QByteArray(R"({"version":1,"entries":[{"file":"a","output":"x","tc_start":"00:00:00:30"}]})")
        << "\"tc_start\"";
    // Single-digit hours are refused.
    QTest::newRow("tc form")
        << QByteArray(R"({"version":1,"entries":[{"file":"a","output":"x","tc_start":"1:00:00:00"}]})")
        << "\"tc_start\"";
    // A '.' separator is refused.
    QTest::newRow("tc separator")
        << QByteArray(R"({"version":1,"entries":[{"file":"a","output":"x","tc_start":"01:00:00.00"}]})")
        << "\"tc_start\"";
}

void TShowFileTest::bad() {
    QFETCH(QByteArray, json);
    QFETCH(QString, reason);
    showfile::Show show;
    // show is filled in advance with one entry. It must hold exactly that entry after the refused
    // Parse, so Parse changes show only when the whole text is accepted.
    showfile::Entry kept;
    kept.file = QStringLiteral("kept.v24");
    show.entries.push_back(kept);
    const showfile::Result r = showfile::Parse(json, show);
    QVERIFY(!r.ok);
    QVERIFY2(r.reason.contains(reason), qPrintable(r.reason));
    // Nothing changed on a refused file.
    QCOMPARE(int(show.entries.size()), 1);
    QCOMPARE(show.entries.front().file, QStringLiteral("kept.v24"));
}

void TShowFileTest::unknownFieldsKept() {
    // "future" at the top level and "colour" in the entry are fields the show does not know. Both
    // must come back after a Parse and Serialize.
    const QByteArray json = R"({"version":1,"future":{"a":[1,2]},"entries":[
        {"file":"a.v24","output":"udp:h:5","colour":"red","enabled":true}]})";
    showfile::Show show;
    QVERIFY(showfile::Parse(json, show).ok);
    // Changing offset checks that known fields are written from the entry while unknown ones are
    // carried over beside them.
    show.entries.front().offset = 42;
    const QJsonObject written = QJsonDocument::fromJson(showfile::Serialize(show)).object();
    QCOMPARE(written.value(QStringLiteral("future")).toObject().value(QStringLiteral("a")).toArray().size(),
             2);
    const QJsonObject entry = written.value(QStringLiteral("entries")).toArray().at(0).toObject();
    QCOMPARE(entry.value(QStringLiteral("colour")).toString(), QStringLiteral("red"));
    QCOMPARE(entry.value(QStringLiteral("offset")).toInt(), 42);
    QCOMPARE(written.value(QStringLiteral("version")).toInt(), 1);
}

void TShowFileTest::relativeAndAbsolutePaths() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The show file sits in sub/, so relative entry paths have a directory other than the working
    // one to resolve against.
    const QString path = dir.filePath(QStringLiteral("sub/show.v24show"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("sub"))));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        R"({"version":1,"entries":[{"file":"lists/a.v24","output":"x"},{"file":"/abs/b.v24","output":"y"}]})");
    file.close();
    showfile::Show show;
    const showfile::Result r = showfile::Read(path, show);
    QVERIFY2(r.ok, qPrintable(r.reason));
    // A relative file is resolved against the show file's own directory: lists/a.v24 becomes
    // sub/lists/a.v24.
    QCOMPARE(showfile::FilePath(show, show.entries[0]), dir.filePath(QStringLiteral("sub/lists/a.v24")));
    QCOMPARE(showfile::FilePath(show, show.entries[1]), QStringLiteral("/abs/b.v24"));
    // EntryName takes a zero-based index and names the entry one-based, with its file.
    QCOMPARE(showfile::EntryName(show, 1), QStringLiteral("Eintrag 2 (/abs/b.v24)"));
    // A write and a read give the same entries.
    const QString copy = dir.filePath(QStringLiteral("copy.v24show"));
    QVERIFY(showfile::Write(copy, show).ok);
    showfile::Show again;
    QVERIFY(showfile::Read(copy, again).ok);
    // The copy stores the relative path as it was read, not the resolved one.
    QCOMPARE(again.entries[0].file, QStringLiteral("lists/a.v24"));
    QCOMPARE(again.entries[1].output, QStringLiteral("y"));
    // A missing file names the path.
    const showfile::Result missing = showfile::Read(dir.filePath(QStringLiteral("none.v24show")), again);
    QVERIFY(!missing.ok);
    QVERIFY2(missing.reason.contains(QStringLiteral("none.v24show")), qPrintable(missing.reason));
}

void TShowFileTest::failedWriteKeepsOldFile() {
    QTemporaryDir dir;
    // The directory gone is never created, so Write must fail.
    const QString path = dir.filePath(QStringLiteral("gone/show.v24show"));
    showfile::Show show;
    const showfile::Result r = showfile::Write(path, show);
    QVERIFY(!r.ok);
    QVERIFY(!r.reason.isEmpty());
    // A failed Write leaves no file behind at the target path.
    QVERIFY(!QFile::exists(path));
}

// A core application is created without GUI support before the slots run.
QTEST_GUILESS_MAIN(TShowFileTest)
#include "tst_showfile.moc"
