// The remote's core without a network: the command set's answers in each state, its argument
// checks, the token file rules, the rules of `load`, and the state file that tells an unplanned end.

#include "commandset.h"
#include "fakeshow.h"
#include "showname.h"
#include "statefile.h"
#include "testfiles.h"
#include "token.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using remote::Outcome;
using remote::State;

// Registers both enums with Qt's meta-type system, so they can be columns in the data-driven tests
// below and be fetched and compared by QFETCH and QCOMPARE.
Q_DECLARE_METATYPE(remote::State)
Q_DECLARE_METATYPE(remote::Outcome)

class TestRemoteCore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the show's state before the command, the command, its JSON arguments and what
    // must come back. The call column is the show's calls joined with "|", so a refused command
    // must leave it empty. The error column is a fragment that must appear in the reason, and an
    // empty fragment matches any text, including the empty reason of an accepted command.
    void commands_data() {
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("args");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("call");  // what reached the show, empty when nothing did
        QTest::addColumn<QString>("error"); // a part of the German reason
        // One-letter aliases keep the rows short: S, P, Z and C stand for the four states, and ok,
        // no and bad for the three outcomes.
        const auto S = State::Stopped;
        const auto P = State::Playing;
        const auto Z = State::Paused;
        const auto C = State::Chasing;
        const auto ok = Outcome::Ok;
        const auto no = Outcome::NotApplicable;
        const auto bad = Outcome::BadRequest;
        // A start with no arguments reaches the show as "start - - 1": a dash for each bound that
        // was left out, and a loop count of one by default.
        QTest::newRow("start") << S << "start" << QByteArray("{}") << ok << "start - - 1"
                               << "";
        // Times are given as text and reach the show in centiseconds. "0:00:10.00" is ten seconds,
        // so 1000, and "1:00" is one minute, so 6000. The loop count is passed on as given.
        QTest::newRow("start range") << S << "start"
                                     << QByteArray(R"({"from":"0:00:10.00","to":"1:00","loop":3})") << ok
                                     << "start 1000 6000 3"
                                     << "";
        // Zero is a valid loop count and is passed on; it is not replaced by the default of one.
        QTest::newRow("start loop 0") << S << "start" << QByteArray(R"({"loop":0})") << ok << "start - - 0"
                                      << "";
        // Start is accepted from Paused as well as from Stopped. From Playing or Chasing it is
        // refused as NotApplicable, not as a bad request.
        QTest::newRow("start while paused") << Z << "start" << QByteArray("{}") << ok << "start - - 1"
                                            << "";
        QTest::newRow("start while playing") << P << "start" << QByteArray("{}") << no << ""
                                             << "spielt bereits";
        QTest::newRow("start while chasing") << C << "start" << QByteArray("{}") << no << ""
                                             << "spielt bereits";
        // Argument errors come back as BadRequest with the field named. A minute part of 75 is out
        // of range, a number is refused where a time string is expected, and a "to" earlier than
        // "from" is rejected.
        QTest::newRow("start bad time") << S << "start" << QByteArray(R"({"from":"1:75"})") << bad << ""
                                        << "from";
        QTest::newRow("start time as number") << S << "start" << QByteArray(R"({"from":10})") << bad << ""
                                              << "Zeit als Text";
        QTest::newRow("start to before from")
            << S << "start" << QByteArray(R"({"from":"10","to":"5"})") << bad << ""
            << "liegt vor";
        // The loop count must be a non-negative whole JSON number, so -1, 1.5 and the string "2"
        // are all refused.
        QTest::newRow("start negative loop") << S << "start" << QByteArray(R"({"loop":-1})") << bad << ""
                                             << "loop";
        QTest::newRow("start fractional loop") << S << "start" << QByteArray(R"({"loop":1.5})") << bad << ""
                                               << "loop";
        QTest::newRow("start loop as text") << S << "start" << QByteArray(R"({"loop":"2"})") << bad << ""
                                            << "loop";
        // Unknown fields are not ignored. A misspelt key is refused and named in the reason, so a
        // typo in "from" cannot quietly start the show from the beginning.
        QTest::newRow("start typo") << S << "start" << QByteArray(R"({"form":"10"})") << bad << ""
                                    << "form";
        QTest::newRow("stop") << P << "stop" << QByteArray("{}") << ok << "stop"
                              << "";
        QTest::newRow("stop paused") << Z << "stop" << QByteArray("{}") << ok << "stop"
                                     << "";
        // Stopping a show that already stands is NotApplicable. Even in a state where stop
        // applies, a stop with an extra field is refused and the field is quoted.
        QTest::newRow("stop while stopped") << S << "stop" << QByteArray("{}") << no << ""
                                            << "steht bereits";
        QTest::newRow("stop with a field") << P << "stop" << QByteArray(R"({"x":1})") << bad << ""
                                           << "„x“";
        QTest::newRow("pause") << P << "pause" << QByteArray("{}") << ok << "pause"
                               << "";
        QTest::newRow("pause while stopped") << S << "pause" << QByteArray("{}") << no << ""
                                             << "während die Show spielt";
        // While Chasing, pause and goto are both refused.
        QTest::newRow("pause while chasing") << C << "pause" << QByteArray("{}") << no << ""
                                             << "Timecode";
        QTest::newRow("resume") << Z << "resume" << QByteArray("{}") << ok << "resume"
                                << "";
        QTest::newRow("resume while playing") << P << "resume" << QByteArray("{}") << no << ""
                                              << "pausiert";
        // Goto accepts hours: "0:01:30.50" is 90.5 seconds, so 9050 centiseconds. The next row
        // shows that a bare seconds value with a comma as the decimal mark gives the same 9050,
        // and that goto also works while stopped.
        QTest::newRow("goto playing")
            << P << "goto" << QByteArray(R"({"time":"0:01:30.50"})") << ok << "goto 9050"
            << "";
        QTest::newRow("goto stopped") << S << "goto" << QByteArray(R"({"time":"90,5"})") << ok << "goto 9050"
                                      << "";
        QTest::newRow("goto while chasing") << C << "goto" << QByteArray(R"({"time":"1"})") << no << ""
                                            << "Timecode";
        QTest::newRow("goto without time") << P << "goto" << QByteArray("{}") << bad << ""
                                           << "fehlt";
        // A time beyond the last one the parser allows is refused as a bad "time"; it is not
        // clamped.
        QTest::newRow("goto beyond the last time")
            << P << "goto" << QByteArray(R"({"time":"47:00:00.00"})") << bad << ""
            << "time";
        // The show name is resolved inside the temporary folder, where commands() creates
        // b.v24show. c.v24show is never created, so that row finds nothing.
        QTest::newRow("load") << S << "load" << QByteArray(R"({"show":"b.v24show"})") << ok
                              << "load b.v24show"
                              << "";
        QTest::newRow("load while playing")
            << P << "load" << QByteArray(R"({"show":"b.v24show"})") << no << ""
            << "wenn die Show steht";
        QTest::newRow("load missing") << S << "load" << QByteArray(R"({"show":"c.v24show"})") << bad << ""
                                      << "liegt nicht im Showordner";
        // A name that climbs out with ".." or contains a path separator is refused.
        QTest::newRow("load up") << S << "load" << QByteArray(R"({"show":"../b.v24show"})") << bad << ""
                                 << "„..“";
        QTest::newRow("load absolute") << S << "load" << QByteArray(R"({"show":"/etc/passwd"})") << bad << ""
                                       << "Pfadtrenner";
        QTest::newRow("load without name") << S << "load" << QByteArray("{}") << bad << ""
                                           << "show";
        // Status is answered without a call to the show and, as commands() checks, without writing
        // the state file.
        QTest::newRow("status") << P << "status" << QByteArray("{}") << ok << ""
                                << "";
        // An unknown command name counts as a BadRequest, not as NotApplicable.
        QTest::newRow("unknown") << S << "rewind" << QByteArray("{}") << bad << ""
                                 << "Unbekannter Befehl";
    }

    // Each row runs against its own temporary folder, a FakeShow set to the row's state and a
    // state file in that folder, so no row can see another row's files.
    void commands() {
        QFETCH(State, state);
        QFETCH(QString, command);
        QFETCH(QByteArray, args);
        QFETCH(Outcome, outcome);
        QFETCH(QString, call);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QVERIFY(PutFile(dir.filePath(QStringLiteral("b.v24show")), "{}"));
        FakeShow show;
        show.status.state = state;
        remote::StateFile file(dir.filePath(QStringLiteral("player.state")));
        remote::CommandSet set(show, dir.path(), &file);
        // fromJson gives an empty object for "{}", so those rows test the path where every
        // argument takes its default.
        const remote::Reply reply = set.Run(command, QJsonDocument::fromJson(args).object());
        QCOMPARE(reply.result.outcome, outcome);
        QCOMPARE(show.calls.join(u'|'), call);
        QVERIFY2(reply.result.error.contains(error), qPrintable(reply.result.error));
        // The reason is empty exactly when the outcome is Ok, so every refused command must say
        // why.
        QCOMPARE(reply.result.error.isEmpty(), outcome == Outcome::Ok);
        // A command that was carried out is in the state file; a refused one changes nothing there.
        QCOMPARE(QFile::exists(file.Path()), outcome == Outcome::Ok && command != QLatin1String("status"));
        // The state written is the one the show reports after the call. For example, a start from
        // Stopped leaves Playing in the file.
        if (outcome == Outcome::Ok && command != QLatin1String("status"))
            QCOMPARE(file.Read()->state, show.status.state);
    }

    // ToJson turns a Status into the wire object: snake_case keys, the state as lower-case text,
    // and the next cue's centiseconds as a clock string, so 9100 becomes "00:01:31.00".
    void statusJson() {
        remote::Status status;
        status.state = State::Playing;
        status.positionCs = 9050;
        status.show = QStringLiteral("gala.v24show");
        status.outputs.push_back({QStringLiteral("/dev/ttyUSB0"), 12, 0.25, QString()});
        status.next = remote::NextCue{9100, QByteArray::fromHex("0d0a41")};
        status.error = QStringLiteral("kaputt");
        const QJsonObject json = remote::ToJson(status);
        QCOMPARE(json.value(QStringLiteral("state")).toString(), QStringLiteral("playing"));
        QCOMPARE(json.value(QStringLiteral("position_cs")).toInt(), 9050);
        QCOMPARE(json.value(QStringLiteral("show")).toString(), QStringLiteral("gala.v24show"));
        const QJsonObject out = json.value(QStringLiteral("outputs")).toArray().at(0).toObject();
        QCOMPARE(out.value(QStringLiteral("output")).toString(), QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(out.value(QStringLiteral("sent")).toInt(), 12);
        QCOMPARE(out.value(QStringLiteral("late_ms_p99")).toDouble(), 0.25);
        QCOMPARE(out.value(QStringLiteral("error")).toString(), QString());
        const QJsonObject next = json.value(QStringLiteral("next")).toObject();
        QCOMPARE(next.value(QStringLiteral("time")).toString(), QStringLiteral("00:01:31.00"));
        // The cue bytes come back as upper-case hex pairs separated by spaces.
        QCOMPARE(next.value(QStringLiteral("hex")).toString(), QStringLiteral("0D 0A 41"));
        QCOMPARE(json.value(QStringLiteral("error")).toString(), QStringLiteral("kaputt"));
        status.next.reset();
        status.error.clear();
        // With the next cue and the error cleared, both keys stay in the object as JSON null.
        // value() on a missing key would give undefined, which isNull() does not accept.
        QVERIFY(remote::ToJson(status).value(QStringLiteral("next")).isNull());
        QVERIFY(remote::ToJson(status).value(QStringLiteral("error")).isNull());
    }

    // Only the owner may hold any permission bit: 0600 and 0400 pass, and any group or other bit,
    // read or write, is refused. Content that is only whitespace counts as empty.
    void tokenFile_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error"); // empty: accepted
        QTest::newRow("owner only") << 0600 << QByteArray("geheim\n") << "";
        QTest::newRow("owner read only") << 0400 << QByteArray("geheim") << "";
        QTest::newRow("group may read") << 0640 << QByteArray("geheim") << "für andere lesbar";
        QTest::newRow("others may read") << 0604 << QByteArray("geheim") << "für andere lesbar";
        QTest::newRow("others may write") << 0602 << QByteArray("geheim") << "für andere lesbar";
        QTest::newRow("empty") << 0600 << QByteArray(" \n") << "leer";
    }

    void tokenFile() {
        QFETCH(int, mode);
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("token"));
        QVERIFY(PutFile(path, content));
        // chmod after writing sets the exact mode, whatever the umask was when PutFile created the
        // file.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
        QString reason;
        const std::optional<QByteArray> token = remote::ReadTokenFile(path, reason);
        QCOMPARE(token.has_value(), error.isEmpty());
        QVERIFY2(reason.contains(error), qPrintable(reason));
        // The trailing newline in the first row is trimmed, so both accepted rows give the same
        // token.
        if (token)
            QCOMPARE(*token, QByteArray("geheim"));
    }

    // The first call creates the missing parent folders, writes a token of at least 40 bytes with
    // mode 0600 and sets created. A second call reads the same token back and clears created.
    void keptTokenIsMadeOnce() {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("state/kadenzo"));
        bool created = false;
        QString error;
        const std::optional<QByteArray> first = remote::KeptToken(folder, created, error);
        QVERIFY2(first, qPrintable(error));
        QVERIFY(created);
        QVERIFY(first->size() >= 40);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(folder + QStringLiteral("/token")).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 0777), 0600);
        const std::optional<QByteArray> second = remote::KeptToken(folder, created, error);
        QVERIFY(second);
        QVERIFY(!created);
        QCOMPARE(*second, *first);
        // A token kept where others can read it is refused, not used.
        QCOMPARE(::chmod(QFile::encodeName(folder + QStringLiteral("/token")).constData(), 0644), 0);
        QVERIFY(!remote::KeptToken(folder, created, error));
    }

    // Every row is compared with "abc123". Only the identical value is equal; a prefix, a longer
    // value and an empty one are all unequal.
    void tokenEquals_data() {
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<bool>("equal");
        QTest::newRow("same") << QByteArray("abc123") << true;
        QTest::newRow("last differs") << QByteArray("abc124") << false;
        QTest::newRow("first differs") << QByteArray("bbc123") << false;
        QTest::newRow("prefix") << QByteArray("abc12") << false;
        QTest::newRow("longer") << QByteArray("abc1234") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void tokenEquals() {
        QFETCH(QByteArray, given);
        QFETCH(bool, equal);
        QCOMPARE(remote::TokenEquals(given, "abc123"), equal);
    }

    // A link in the show folder must not lead out of it; a show beside it by a plain name is found.
    void resolveShowFollowsLinks() {
        // Two temporary folders are used. out.v24show is a link from the show folder to a file in
        // the other folder, and alias.v24show is a link to a file inside the show folder.
        QTemporaryDir outside;
        QTemporaryDir dir;
        QVERIFY(PutFile(outside.filePath(QStringLiteral("x.v24show")), "{}"));
        QVERIFY(PutFile(dir.filePath(QStringLiteral("in.v24show")), "{}"));
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("x.v24show")),
                            dir.filePath(QStringLiteral("out.v24show"))));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("in.v24show")),
                            dir.filePath(QStringLiteral("alias.v24show"))));
        QString error;
        // A plain name resolves to that file's path inside the show folder.
        QCOMPARE(remote::ResolveShow(dir.path(), QStringLiteral("in.v24show"), error),
                 std::optional<QString>(dir.filePath(QStringLiteral("in.v24show"))));
        // Links are followed before the check, so the alias that points inside passes and the link
        // that points outside is refused with a reason.
        QVERIFY(remote::ResolveShow(dir.path(), QStringLiteral("alias.v24show"), error));
        QVERIFY(!remote::ResolveShow(dir.path(), QStringLiteral("out.v24show"), error));
        QVERIFY2(error.contains(QStringLiteral("hinaus")), qPrintable(error));
        QVERIFY(!remote::InsideFolder(dir.path(), outside.filePath(QStringLiteral("x.v24show"))));
        // A folder whose name begins like the show folder's is not inside it.
        QVERIFY(QDir().mkpath(dir.path() + QStringLiteral("-b")));
        QVERIFY(PutFile(dir.path() + QStringLiteral("-b/y.v24"), "x"));
        QVERIFY(!remote::InsideFolder(dir.path(), dir.path() + QStringLiteral("-b/y.v24")));
        // The sibling folder lies outside the QTemporaryDir, so the QTemporaryDir's cleanup would
        // not remove it.
        QDir(dir.path() + QStringLiteral("-b")).removeRecursively();
    }

    // The state file of a run that ended while playing: back stopped with the place named, or with
    // resume at the place the show's clock has come to since. A player that follows timecode is
    // armed again without a place: the timecode tells it where.
    void recover_data() {
        // Each row gives the saved state, whether Recover is asked to resume, whether the show
        // follows timecode, the expected first call, and whether an interruption is reported. A
        // saved Stopped is a planned end: nothing is called and nothing is reported, with or
        // without resume.
        QTest::addColumn<State>("saved");
        QTest::addColumn<bool>("resume");
        QTest::addColumn<bool>("chases");
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("interrupted");
        QTest::newRow("planned end") << State::Stopped << false << false << "" << false;
        QTest::newRow("planned end, resume") << State::Stopped << true << false << "" << false;
        QTest::newRow("playing") << State::Playing << false << false << "" << true;
        // Resume from Playing starts at the saved place plus the time since the file was written:
        // 1000 saved five seconds ago gives 1500. From Paused no time is added, so the call is
        // goto 1000.
        QTest::newRow("playing, resume") << State::Playing << true << false << "start 1500" << false;
        QTest::newRow("paused, resume") << State::Paused << true << false << "goto 1000" << false;
        QTest::newRow("chasing") << State::Chasing << false << true << "" << true;
        // For a show that follows timecode, resume is "start -" with no place. Without resume, the
        // interruption is reported just as it is for a playing show.
        QTest::newRow("chasing, resume") << State::Chasing << true << true << "start -" << false;
        QTest::newRow("chase planned end, resume") << State::Stopped << true << true << "" << false;
    }

    void recover() {
        QFETCH(State, saved);
        QFETCH(bool, resume);
        QFETCH(bool, chases);
        QFETCH(QString, call);
        QFETCH(bool, interrupted);
        QTemporaryDir dir;
        remote::StateFile file(dir.filePath(QStringLiteral("player.state")));
        QString error;
        // At 00:00:10.00 five seconds ago.
        QVERIFY(file.Write(
            {QStringLiteral("/x.v24"), saved, 1000, QDateTime::currentMSecsSinceEpoch() - 5000}, error));
        FakeShow show;
        if (chases)
            show.status.chase = QJsonObject{{QStringLiteral("source"), QStringLiteral("artnet")}};
        remote::CommandSet set(show, dir.path(), &file);
        QCOMPARE(set.Recover(resume).outcome, Outcome::Ok);
        // "start 1500 - 1" within a few hundredths of 1500.
        QString got = show.calls.join(u'|').section(QLatin1Char(' '), 0, 1);
        // The start place depends on when the test runs, so anything from 1500 to 1529 is accepted
        // and then written as exactly 1500 to compare with the row.
        if (got.startsWith(QLatin1String("start ")) && got != QLatin1String("start -")) {
            const int from = got.mid(6).toInt();
            QVERIFY2(from >= 1500 && from < 1530, qPrintable(got));
            got = QStringLiteral("start 1500");
        }
        QCOMPARE(got, call);
        const remote::Status status = set.Snapshot();
        // An interrupted run that is not resumed leaves the show stopped, keeps the saved place
        // 1000, and names it as a clock string in the error.
        QCOMPARE(status.interruptedCs.has_value(), interrupted);
        if (interrupted) {
            QCOMPARE(*status.interruptedCs, 1000);
            QVERIFY2(status.error.contains(QStringLiteral("00:00:10.00")), qPrintable(status.error));
            QCOMPARE(status.state, State::Stopped);
            // Recorded, so that a second restart does not report it again as new.
            QCOMPARE(file.Read()->state, State::Stopped);
        }
    }

    // Changes the show makes by itself must also reach the state file, not only changes made
    // through Run.
    void changesReachTheStateFile() {
        QTemporaryDir dir;
        remote::StateFile file(dir.filePath(QStringLiteral("player.state")));
        FakeShow show;
        remote::CommandSet set(show, dir.path(), &file);
        QSignalSpy changed(&set, &remote::CommandSet::Changed);
        QCOMPARE(set.Run(QStringLiteral("start"), {}).result.outcome, Outcome::Ok);
        QCOMPARE(file.Read()->state, State::Playing);
        // The show ends by itself: the state file says stopped, so that no restart takes it as a crash.
        show.Change(State::Stopped, 0);
        QCOMPARE(file.Read()->state, State::Stopped);
        // At least two Changed signals are expected: one for the start and one for the show's own
        // stop.
        QVERIFY(changed.count() >= 2);
        // Close leaves a Stopped file as Stopped, so a later restart sees a planned end.
        set.Close();
        QCOMPARE(file.Read()->state, State::Stopped);
    }
};

QTEST_GUILESS_MAIN(TestRemoteCore)
#include "tst_remotecore.moc"
