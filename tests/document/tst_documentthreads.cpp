// Opening and saving on a worker thread while this thread goes on: what arrives during the work (a
// dropped file, New, Open, Save, the request to close, an edit) never replaces or saves the document
// inside it, the file written is the document as it was when the save began, and a file too large for
// the memory left gives an error, not the end of the program.
#include "cuedocument.h"
#include "cuelines.h"
#include "documentcommands.h"
#include "documentfixture.h"
#include "threadrunner.h"
#include "v24file.h"
#include "v24format.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

using namespace Qt::StringLiterals;

namespace {

class TScriptedPrompts final : public TDocumentPrompts {
public:
    TAnswer answer = TAnswer::No;
    QString openName;
    QString saveName;
    QStringList asked;

    TAnswer Confirm(const QString& question) override {
        asked << u"confirm:"_s + question;
        return answer;
    }
    void ShowError(const QString& text) override { asked << u"error:"_s + text; }
    QString ChooseOpenFile() override {
        asked << u"open"_s;
        return openName;
    }
    QString ChooseSaveFile() override {
        asked << u"save"_s;
        return saveName;
    }
};

QByteArray Bytes(const TV24List& list) {
    std::vector<std::uint8_t> bytes;
    if (!v24::Encode(list, bytes))
        return {};
    return {reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())};
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool PutBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

struct TFixture {
    QTemporaryDir folder;
    TCueDocument document;
    TScriptedPrompts prompts;
    TDocumentCommands commands{document, prompts};
    TThreadRunner runner;
    // Announcements that the list or the file name was replaced while a piece of work ran.
    int replacedDuringWork = 0;

    TFixture() {
        commands.RunLong = runner.Hook();
        const auto replaced = [this] {
            if (runner.running)
                ++replacedDuringWork;
        };
        QObject::connect(&document, &TCueDocument::ListReset, &document, replaced);
        QObject::connect(&document, &TCueDocument::FileNameChanged, &document, replaced);
    }
    [[nodiscard]] QString Path(const QString& name) const { return folder.filePath(name); }
};

bool Sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// The address space the process has mapped now, in bytes.
std::size_t MappedBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Limits the address space to what is mapped now plus room, for its lifetime.
class TAddressSpaceLimit {
public:
    explicit TAddressSpaceLimit(std::size_t room) {
        m_ok = getrlimit(RLIMIT_AS, &m_old) == 0;
        rlimit limit = m_old;
        limit.rlim_cur = MappedBytes() + room;
        m_ok = m_ok && setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~TAddressSpaceLimit() { setrlimit(RLIMIT_AS, &m_old); }
    TAddressSpaceLimit(const TAddressSpaceLimit&) = delete;
    TAddressSpaceLimit& operator=(const TAddressSpaceLimit&) = delete;
    [[nodiscard]] bool Ok() const { return m_ok; }

private:
    rlimit m_old{};
    bool m_ok = false;
};

} // namespace

class TestDocumentThreads : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void requestDuringLongWork_data();
    void requestDuringLongWork();
    void editDuringSaveStaysUnsaved();
    void fileTooLargeForMemory();
};

void TestDocumentThreads::requestDuringLongWork_data() {
    QTest::addColumn<QString>("work");    // "save" the edited document, or "open" another one
    QTest::addColumn<QString>("request"); // what arrives while the file is read or written
    QTest::addColumn<bool>("taken");      // taken up once the work has ended, else refused

    for (const QString& work : {u"save"_s, u"open"_s}) {
        const auto row = [&work](const char* what, const QString& request, bool taken) {
            QTest::addRow("%s, %s", qPrintable(work), what) << work << request << taken;
        };
        row("a V24 file dropped", u"drop v24"_s, true);
        row("a CSV file dropped", u"drop csv"_s, true);
        row("New", u"new"_s, false);
        row("Open", u"open"_s, false);
        row("Save", u"save"_s, false);
        row("Save as", u"save as"_s, false);
        row("the window asked to close", u"close"_s, false);
    }
}

void TestDocumentThreads::requestDuringLongWork() {
    QFETCH(QString, work);
    QFETCH(QString, request);
    QFETCH(bool, taken);

    TFixture f;
    // Large enough that the worker is busy for a while; unsorted, with equal times.
    f.document.Adopt(RichList(6000, 7));
    f.document.StoreTime(0, 12345);
    f.document.SetFileName(f.Path(u"a.v24"_s));
    TV24List sorted = f.document.List();
    sorted.Sort();
    const QByteArray saved = Bytes(sorted);

    const TV24List dropped = RichList(5, 2, 7);
    QVERIFY(v24::WriteFile(f.Path(u"b.v24"_s), dropped));
    const TV24List other = RichList(8000, 5, 3);
    QVERIFY(v24::WriteFile(f.Path(u"c.v24"_s), other));
    QVERIFY(PutBytes(f.Path(u"d.csv"_s), QByteArray::fromStdString(
                                             cuelines::Encode(RichList(2), cuelines::WriteOptions::Csv()))));
    f.prompts.openName = f.Path(u"c.v24"_s);
    f.prompts.saveName = f.Path(u"e.v24"_s);

    bool closeAllowed = true;
    qsizetype askedBefore = -1;
    qsizetype askedAfter = -1;
    f.runner.during = {[&] {
        askedBefore = f.prompts.asked.size();
        if (request == u"drop v24")
            f.commands.OpenFile(f.Path(u"b.v24"_s));
        else if (request == u"drop csv")
            f.commands.ImportCsv(f.Path(u"d.csv"_s));
        else if (request == u"new")
            f.commands.New();
        else if (request == u"open")
            f.commands.Open();
        else if (request == u"save")
            f.commands.Save();
        else if (request == u"save as")
            f.commands.SaveAs();
        else if (request == u"close")
            closeAllowed = f.commands.QuerySave();
        askedAfter = f.prompts.asked.size();
        QVERIFY(f.commands.Busy());
    }};

    if (work == u"save")
        f.commands.Save();
    else
        f.commands.Open();

    QCOMPARE(f.runner.texts.size(), 1);
    // Nothing was asked, replaced or written from inside the work.
    QVERIFY(askedBefore >= 0);
    QCOMPARE(askedAfter, askedBefore);
    QCOMPARE(f.replacedDuringWork, 0);
    QVERIFY(!f.commands.Busy());
    QVERIFY(!QFile::exists(f.Path(u"e.v24"_s)));
    if (work == u"save") {
        QCOMPARE(FileBytes(f.Path(u"a.v24"_s)), saved);
        QCOMPARE(f.document.FileName(), f.Path(u"a.v24"_s));
    } else {
        QCOMPARE(Bytes(f.document.List()), Bytes(other));
        QCOMPARE(f.document.FileName(), f.Path(u"c.v24"_s));
    }
    QVERIFY(!f.document.Modified());
    QCOMPARE(closeAllowed, request != u"close");
    const QStringList askedByWork = f.prompts.asked;

    // A dropped file comes once the work has ended: the document is clean then, so nothing is asked.
    if (taken) {
        if (request == u"drop v24") {
            QTRY_COMPARE(f.document.FileName(), f.Path(u"b.v24"_s));
            QCOMPARE(Bytes(f.document.List()), Bytes(dropped));
        } else {
            QTRY_COMPARE(f.document.Count(), 2);
            QCOMPARE(f.document.FileName(), QString());
            QVERIFY(f.document.Modified());
        }
        QCOMPARE(f.runner.texts.size(), request == u"drop v24" ? 2 : 1);
    } else {
        QTest::qWait(50);
        QCOMPARE(f.runner.texts.size(), 1);
    }
    QCOMPARE(f.prompts.asked, askedByWork);
}

void TestDocumentThreads::editDuringSaveStaysUnsaved() {
    // An edit that arrives while the bytes are written is not in the file: the document stays
    // modified, and no undo or redo counts as reaching the state saved.
    QTemporaryDir folder;
    TCueDocument document;
    TThreadRunner runner;
    document.Adopt(RichList(5000, 9));
    document.StoreTime(0, 4711);
    TV24List before = document.List();
    before.Sort();
    runner.during = {[&] {
        document.StoreTime(3, 99);
        document.DeleteCues(10, 100);
    }};
    const QString path = folder.filePath(u"doc.v24"_s);
    QVERIFY(document.Save(path, runner.Runner()));
    QCOMPARE(FileBytes(path), Bytes(before));
    QCOMPARE(document.Count(), 4900);
    QVERIFY(document.Modified());
    document.Undo();
    document.Undo();
    QCOMPARE(StateOf(document.List()), StateOf(before));
    QVERIFY(document.Modified());
}

void TestDocumentThreads::fileTooLargeForMemory() {
    if (Sanitized())
        QSKIP("A sanitizer's allocator ends the program rather than fail an allocation under a limit");
    // A sparse file with a valid header: on disk it takes nothing, in memory it needs 2 GiB.
    TFixture f;
    const QString path = f.Path(u"huge.v24"_s);
    QByteArray header(v24::HeaderSize, '\0');
    std::copy(v24::Signature.begin(), v24::Signature.end(), header.begin());
    header[v24::RecordSizeOffset] = 8;
    QVERIFY(PutBytes(path, header));
    const qint64 size = qint64{2} << 30;
    QVERIFY(QFile::resize(path, size));
    f.document.Adopt(RichList(3));
    f.document.SetFileName(u"before.v24"_s);
    const TListState state = StateOf(f.document.List());
    {
        const TAddressSpaceLimit limit(std::size_t{512} << 20);
        QVERIFY(limit.Ok());
        f.commands.OpenFile(path);
    }
    QCOMPARE(f.prompts.asked,
             QStringList{u"error:Die Datei %1 kann nicht geöffnet werden.\n\nFür die Datei (%2 Bytes) ist "
                         "nicht genügend Arbeitsspeicher frei."_s.arg(path)
                             .arg(size)});
    QCOMPARE(StateOf(f.document.List()), state);
    QCOMPARE(f.document.FileName(), u"before.v24"_s);
    QVERIFY(!f.document.Modified());
}

QTEST_MAIN(TestDocumentThreads)
#include "tst_documentthreads.moc"
