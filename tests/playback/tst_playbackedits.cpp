// Playing a document while it is edited: the player sends the copy taken at Start, byte for byte and
// in its order, whatever happens to the document meanwhile, and the progress can be read throughout.
#include "cuedocument.h"
#include "player.h"
#include "ptypair.h"

#include <QTest>

#include <vector>

using namespace playback;
using namespace Qt::StringLiterals;

namespace {

// count cues a hundredth apart, each with one byte that tells it apart, stored out of time order.
TV24List Numbered(int count) {
    TV24List list;
    for (int i = count - 1; i >= 0; --i) {
        TV24Cue& cue = list.AddNew();
        cue.Time = i;
        cue.Length = 1;
        cue.SetByte(0, static_cast<std::uint8_t>('A' + i % 26));
    }
    return list;
}

QByteArray Expected(int count) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += static_cast<char>('A' + i % 26);
    return bytes;
}

} // namespace

class TestPlaybackEdits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void editsDuringPlaybackChangeNothingSent_data();
    void editsDuringPlaybackChangeNothingSent();
};

void TestPlaybackEdits::editsDuringPlaybackChangeNothingSent_data() {
    QTest::addColumn<QString>("edit");
    QTest::newRow("typing into cells") << u"store"_s;
    QTest::newRow("lines inserted and deleted") << u"lines"_s;
    QTest::newRow("sort, undo and redo") << u"sort"_s;
    QTest::newRow("another document") << u"replace"_s;
}

void TestPlaybackEdits::editsDuringPlaybackChangeNothingSent() {
    QFETCH(QString, edit);
    constexpr int Count = 40; // 0.4 s of playing
    PtyPair pty;
    QVERIFY(pty.IsValid());
    TCueDocument document;
    document.Adopt(Numbered(Count));
    Player player;
    QString error;
    QVERIFY2(player.Start(pty.SlavePath(), Schedule::FromBeginning(document.List()), error),
             qPrintable(error));

    int edits = 0;
    int lastSent = 0;
    while (player.Snapshot().Active()) {
        const int count = document.Count();
        if (edit == u"store") {
            const std::uint8_t bytes[] = {'z', static_cast<std::uint8_t>(edits)};
            document.StoreData(edits % count, bytes);
            document.StoreTime((edits + 7) % count, edits);
        } else if (edit == u"lines") {
            document.InsertCue(edits % (count + 1));
            document.DeleteCues(0, 2);
            if (document.Count() < 10)
                document.Adopt(Numbered(Count));
        } else if (edit == u"sort") {
            document.Sort();
            document.Undo();
            document.Redo();
            document.StoreTime(0, Count - edits % Count);
        } else {
            document.Adopt(Numbered(edits % 50 + 1));
        }
        ++edits;
        // What a window polls; it never goes back.
        const Progress progress = player.Snapshot();
        QVERIFY(progress.sent >= lastSent);
        QCOMPARE(progress.total, Count);
        lastSent = progress.sent;
        QTest::qSleep(1);
    }
    QVERIFY(edits > 0);
    QCOMPARE(pty.Read(Count, 3000), Expected(Count));
    QCOMPARE(player.Snapshot().state, PlayState::Finished);
    QCOMPARE(player.Snapshot().sent, Count);
    QCOMPARE(pty.ReadFor(100), QByteArray());
}

QTEST_GUILESS_MAIN(TestPlaybackEdits)
#include "tst_playbackedits.moc"
