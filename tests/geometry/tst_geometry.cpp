/*
 * Checks the window settings support with Qt Test. It covers where the INI file goes (beside the
 * program or in the user's config folder), how the [Geometry] and [Timeline] keys are read with
 * defaults, and how they are written back into an existing file while the rest of it is kept. It
 * also covers how a failed write is reported and how a window height snaps to whole rows. Each
 * *_data slot adds rows whose columns the slot of the same name fetches with QFETCH. File cases
 * run in a QTemporaryDir and use WriteFile and ReadFile, so each row starts from known bytes.
 */
#include "inifile.h"
#include "machineskip.h"
#include "mountsandbox.h"
#include "windowgeometry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace windowgeometry;
using namespace Qt::Literals::StringLiterals;

// QTest::addColumn and QFETCH need these types registered as metatypes, so they can be used as
// data columns.
Q_DECLARE_METATYPE(windowgeometry::GeometryValues)
Q_DECLARE_METATYPE(windowgeometry::SizingRect)

namespace {

// The 11-row default height a window with overhead 66 and pitch 19 would pass in.
constexpr int TestDefaultHeight = 66 + 11 * 19;

// Takes the six values in the order Left, Width, Top, Height, Col0Width, Col1Width, which keeps
// each expected row in the tables short.
GeometryValues Values(int left, int width, int top, int height, int col0, int col1) {
    GeometryValues v;
    v.Left = left;
    v.Width = width;
    v.Top = top;
    v.Height = height;
    v.Col0Width = col0;
    v.Col1Width = col1;
    return v;
}

// Each field ReadGeometry falls back to when a key is missing or refused: 200, 500, 150, the
// height passed in (275 here), 110 and 150.
GeometryValues Defaults() {
    return Values(200, 500, 150, TestDefaultHeight, 110, 150);
}

// Records a test failure if the file cannot be opened or if fewer bytes are written than given. An
// empty array still creates an empty file.
void WriteFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(data), data.size());
}

// Returns an empty array when the file cannot be opened, so a missing file and an empty file
// compare the same here.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

namespace QTest {
// On a mismatch QCOMPARE prints values through this specialisation. QTest frees the returned
// string with delete[], which is why qstrdup is used.
template <> char* toString(const GeometryValues& v) {
    return qstrdup(QByteArray("Left=" + QByteArray::number(v.Left) + " Width=" + QByteArray::number(v.Width) +
                              " Top=" + QByteArray::number(v.Top) + " Height=" +
                              QByteArray::number(v.Height) + " Col0Width=" + QByteArray::number(v.Col0Width) +
                              " Col1Width=" + QByteArray::number(v.Col1Width))
                       .constData());
}
// Prints a SizingRect as (left, top, right, bottom), the same order the rows use in braces.
template <> char* toString(const SizingRect& r) {
    return qstrdup(QByteArray("(" + QByteArray::number(r.Left) + ", " + QByteArray::number(r.Top) + ", " +
                              QByteArray::number(r.Right) + ", " + QByteArray::number(r.Bottom) + ")")
                       .constData());
}
} // namespace QTest

// Each private slot is a test function. The test runner runs each one once per row that its *_data
// twin adds.
class TestGeometry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void iniPath_data();
    void iniPath();
    void iniLocation_data();
    void iniLocation();
    void iniLocationInstalled_data();
    void iniLocationInstalled();
    void userConfigHome_data();
    void userConfigHome();
    void readGeometry_data();
    void readGeometry();
    void writeGeometry_data();
    void writeGeometry();
    void writeThenRead();
    void timelineSection_data();
    void timelineSection();
    void readTimeline_data();
    void readTimeline();
    void failedWrite_data();
    void failedWrite();
    void snapRect_data();
    void snapRect();
    void rowHeightLimits_data();
    void rowHeightLimits();
};

void TestGeometry::iniPath_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("ini");
    // Only the last dot of the file name starts an extension, and dots in folder names never do.
    // The rows cover "/" and "\" separators, a trailing dot and a name with no folder.
    QTest::newRow("no extension") << u"/opt/kadenzo/kadenzo"_s << u"/opt/kadenzo/kadenzo.ini"_s;
    QTest::newRow("exe") << u"/opt/kadenzo/Kadenzo.exe"_s << u"/opt/kadenzo/Kadenzo.ini"_s;
    QTest::newRow("last dot only") << u"/opt/app.tar.gz"_s << u"/opt/app.tar.ini"_s;
    QTest::newRow("dot in folder") << u"/opt/v0.98/kadenzo"_s << u"/opt/v0.98/kadenzo.ini"_s;
    QTest::newRow("dot in folder and name") << u"/opt/v0.98/kadenzo.bin"_s << u"/opt/v0.98/kadenzo.ini"_s;
    QTest::newRow("windows folder dot") << u"C:\\Prog.Files\\kadenzo"_s << u"C:\\Prog.Files\\kadenzo.ini"_s;
    QTest::newRow("windows exe") << u"C:\\Programme\\Kadenzo.exe"_s << u"C:\\Programme\\Kadenzo.ini"_s;
    QTest::newRow("trailing dot") << u"/opt/kadenzo."_s << u"/opt/kadenzo.ini"_s;
    QTest::newRow("bare name") << u"kadenzo"_s << u"kadenzo.ini"_s;
}

void TestGeometry::iniPath() {
    QFETCH(QString, executable);
    QFETCH(QString, ini);
    QCOMPARE(IniPathFor(executable), ini);
}

void TestGeometry::iniLocation_data() {
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("iniThere");
    QTest::addColumn<bool>("beside");
    // The INI file goes beside the program when the folder is writable, or when an INI file is
    // already there even though the folder is read-only. Otherwise it goes to the user's config
    // folder.
    QTest::newRow("writable folder") << false << false << true;
    QTest::newRow("writable folder with an INI file") << false << true << true;
    QTest::newRow("read-only folder") << true << false << false;
    QTest::newRow("read-only folder with an INI file (portable copy)") << true << true << true;
}

void TestGeometry::iniLocation() {
    QFETCH(bool, readOnly);
    QFETCH(bool, iniThere);
    QFETCH(bool, beside);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString bin = dir.filePath(u"bin"_s);
    QVERIFY(QDir().mkpath(bin));
    // Root writes through permissions; a read-only mount stops it.
    const bool root = geteuid() == 0;
    // The tmpfs has to be mounted before the INI file is written, because a mount over bin hides
    // anything already in it.
    if (readOnly && root && !mountsandbox::MountTmpfs(bin, 64))
        KADENZO_SKIP_WITHOUT("no private mount namespace for a read-only folder");
    // The file must be written while the folder can still take it, which is why it comes before
    // the folder is made read-only.
    if (iniThere)
        WriteFile(bin + u"/kadenzo.ini"_s, "[Geometry]\nLeft=7\n");
    if (readOnly) {
        if (root)
            QVERIFY(mountsandbox::RemountReadOnly(bin));
        else
            QVERIFY(QFile::setPermissions(bin, QFile::ReadOwner | QFile::ExeOwner));
    }
    const QString configHome = dir.filePath(u"config"_s);

    const QString chosen = ChooseIniPath(bin + u"/kadenzo"_s, configHome);

    // Write access is restored before any QCOMPARE, because a failing compare leaves the slot
    // early. The folder must be writable again for QTemporaryDir to remove it.
    if (readOnly) {
        if (root)
            mountsandbox::Unmount(bin);
        else
            QFile::setPermissions(bin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QCOMPARE(chosen, beside ? bin + u"/kadenzo.ini"_s : configHome + u"/kadenzo/kadenzo.ini"_s);
    // The user's path is the config home plus a kadenzo folder holding kadenzo.ini.
    QCOMPARE(UserIniPath(configHome), configHome + u"/kadenzo/kadenzo.ini"_s);
    // Choosing makes nothing.
    QVERIFY(!QFileInfo::exists(configHome));
}

void TestGeometry::iniLocationInstalled_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<bool>("beside");
    // The "/usr/../usr/bin" row expects the user's folder, so the system-folder check must treat
    // that path as /usr/bin.
    QTest::newRow("/usr/bin") << u"/usr/bin/kadenzo"_s << false;
    QTest::newRow("/usr/local/bin") << u"/usr/local/bin/kadenzo"_s << false;
    QTest::newRow("/bin") << u"/bin/kadenzo"_s << false;
    QTest::newRow("/usr/../usr/bin") << u"/usr/../usr/bin/kadenzo"_s << false;
    QTest::newRow("/usrlocal is no system folder") << u"/usrlocal/kadenzo"_s << true;
}

void TestGeometry::iniLocationInstalled() {
    // Root can write /usr/bin; the INI file still goes to the user's folder, also when root has
    // left one beside the program there. Only the folder's name is looked at.
    QFETCH(QString, executable);
    QFETCH(bool, beside);
    const QString configHome = u"/nonexistent/config"_s;
    const QString chosen = ChooseIniPath(executable, configHome);
    // For a folder that is not a system folder, the choice depends on the real folder's state, so
    // only the check itself is compared.
    if (beside) {
        QCOMPARE(IsSystemFolder(QFileInfo(executable).absolutePath()), false);
        return;
    }
    // The config home does not exist, so this shows the choice never depends on whether that
    // folder is there.
    QCOMPARE(chosen, configHome + u"/kadenzo/kadenzo.ini"_s);
}

void TestGeometry::userConfigHome_data() {
    QTest::addColumn<QByteArray>("xdg");
    QTest::addColumn<QString>("expected");
    const QString fallback = QDir::homePath() + u"/.config"_s;
    QTest::newRow("set") << QByteArray("/srv/cfg") << u"/srv/cfg"_s;
    // A null QByteArray means the variable is unset. An empty but set value would take the other
    // branch below.
    QTest::newRow("unset") << QByteArray() << fallback;
    QTest::newRow("relative, which does not count") << QByteArray("cfg") << fallback;
}

void TestGeometry::userConfigHome() {
    QFETCH(QByteArray, xdg);
    QFETCH(QString, expected);
    // The old value is saved and put back before QCOMPARE, so a failed row does not leave the
    // environment changed for later rows or tests.
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    if (xdg.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", xdg);
    const QString home = UserConfigHome();
    if (before.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", before);
    QCOMPARE(home, expected);
}

void TestGeometry::readGeometry_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<GeometryValues>("expected");

    QTest::newRow("no file") << false << QByteArray() << Defaults();
    QTest::newRow("empty file") << true << QByteArray() << Defaults();
    QTest::newRow("other section only") << true << QByteArray("[Other]\nLeft=5\nWidth=600\n") << Defaults();
    QTest::newRow("all keys") << true
                              << QByteArray("[Geometry]\nLeft=10\nWidth=640\nTop=20\nHeight=480\n"
                                            "Col0Width=90\nCol1Width=200\n")
                              << Values(10, 640, 20, 480, 90, 200);
    QTest::newRow("width only") << true << QByteArray("[Geometry]\nWidth=777\n")
                                << Values(200, 777, 150, TestDefaultHeight, 110, 150);
    QTest::newRow("height of letters") << true << QByteArray("[Geometry]\nHeight=abc\nLeft=3\n")
                                       << Values(3, 500, 150, TestDefaultHeight, 110, 150);
    // Traced key by key: "12px" and "0x20" are refused, " 640 " counts once blanks are trimmed,
    // and "-30" counts. An empty Height and 99999999999, which overflows int, fall back to the
    // defaults.
    QTest::newRow("garbage values") << true
                                    << QByteArray("[Geometry]\nLeft=12px\nWidth= 640 \nTop=-30\nHeight=\n"
                                                  "Col0Width=99999999999\nCol1Width=0x20\n")
                                    << Values(200, 640, -30, TestDefaultHeight, 110, 150);
    // Blanks and tabs around the key, "=" and the value are ignored, and a leading "+" is
    // accepted.
    QTest::newRow("sign and blanks") << true << QByteArray("[Geometry]\n  Left = +15\n\tTop\t=\t-4000\n")
                                     << Values(15, 500, -4000, TestDefaultHeight, 110, 150);
    // Section and key names are matched without regard to letter case.
    QTest::newRow("letter case") << true << QByteArray("[geometry]\nleft=7\nCOL1WIDTH=33\n")
                                 << Values(7, 500, 150, TestDefaultHeight, 110, 33);
    // Only keys between [Geometry] and the next section header count. Here that is Top=3 alone.
    QTest::newRow("keys outside the section")
        << true << QByteArray("Left=1\n[Other]\nWidth=2\n[Geometry]\nTop=3\n[Later]\nHeight=4\n")
        << Values(200, 500, 3, TestDefaultHeight, 110, 150);
    QTest::newRow("first duplicate counts") << true << QByteArray("[Geometry]\nLeft=1\nLeft=2\n")
                                            << Values(1, 500, 150, TestDefaultHeight, 110, 150);
    // Lines that start with ";" or "#" are skipped, and a last line without a line break is still
    // read.
    QTest::newRow("comments and no final break")
        << true << QByteArray("; Left=1\n[Geometry]\n# Width=2\n;Top=3\nHeight=300")
        << Values(200, 500, 150, 300, 110, 150);
    QTest::newRow("crlf") << true << QByteArray("[Geometry]\r\nLeft=11\r\nCol0Width=44\r\n")
                          << Values(11, 500, 150, TestDefaultHeight, 44, 150);
    // "[Geometry" without its closing bracket opens no section, so only Top=9 in the later,
    // complete section is read.
    QTest::newRow("binary junk") << true << QByteArray("\xff\xfe[Geometry\n\x01=\x02\n[Geometry]\nTop=9\n")
                                 << Values(200, 500, 9, TestDefaultHeight, 110, 150);
}

void TestGeometry::readGeometry() {
    QFETCH(bool, exists);
    QFETCH(QByteArray, contents);
    QFETCH(GeometryValues, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"kadenzo.ini"_s);
    if (exists)
        WriteFile(path, contents);
    QCOMPARE(ReadGeometry(path, TestDefaultHeight), expected);
    // Reading never writes.
    QCOMPARE(QFile::exists(path), exists);
    // The contents are compared byte for byte, so even a rewrite of the same content would not go
    // unseen here.
    if (exists)
        QCOMPARE(ReadFile(path), contents);
}

void TestGeometry::writeGeometry_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    // The six keys are always written in this order with no blanks around "=", which the expected
    // files below rely on.
    const QByteArray keys = "Left=-8\nWidth=1936\nTop=-8\nHeight=1056\nCol0Width=120\nCol1Width=160\n";
    QTest::newRow("no file") << false << QByteArray() << QByteArray("[Geometry]\n" + keys);
    QTest::newRow("empty file") << true << QByteArray() << QByteArray("[Geometry]\n" + keys);
    // When the file has no final line break, one is added before the new section, so "x=1" is not
    // joined to "[Geometry]".
    QTest::newRow("other sections and comments kept")
        << true
        << QByteArray("; Kadenzo settings\n[Other]\nKey = some value\n\n# no final break\n[Last]\nx=1")
        << QByteArray("; Kadenzo settings\n[Other]\nKey = some value\n\n# no final break\n[Last]\nx=1\n"
                      "[Geometry]\n" +
                      keys);
    // Keys already present are rewritten on their own lines. The comment, the unknown key Extra
    // and the sections around it stay where they are.
    QTest::newRow("stored values replaced in place")
        << true
        << QByteArray("[Before]\na=1\n\n[Geometry]\n; stored at exit\nLeft=1\nWidth=2\nTop=3\nHeight=4\n"
                      "Col0Width=5\nCol1Width=6\nExtra=keep me\n\n[After]\nb=2\n")
        << QByteArray("[Before]\na=1\n\n[Geometry]\n; stored at exit\n" + keys +
                      "Extra=keep me\n\n[After]\nb=2\n");
    // Width and Top are replaced in place, and "Top = 5" becomes "Top=-8". The four missing keys
    // follow the last existing key, ahead of the blank line and the comment.
    QTest::newRow("missing keys added after the last key")
        << true << QByteArray("[Geometry]\nWidth=640\nTop = 5\n\n; next\n[After]\nb=2\n")
        << QByteArray("[Geometry]\nWidth=1936\nTop=-8\nLeft=-8\nHeight=1056\nCol0Width=120\nCol1Width=160\n"
                      "\n; next\n[After]\nb=2\n");
    QTest::newRow("empty section header last without break")
        << true << QByteArray("[Geometry]") << QByteArray("[Geometry]\n" + keys);
    // The file's CRLF line ending is used for every line added.
    QTest::newRow("crlf kept")
        << true << QByteArray("[Other]\r\nx=1\r\n")
        << QByteArray("[Other]\r\nx=1\r\n[Geometry]\r\nLeft=-8\r\nWidth=1936\r\nTop=-8\r\nHeight=1056\r\n"
                      "Col0Width=120\r\nCol1Width=160\r\n");
    // Bytes that are not UTF-8 come out unchanged, so the file is handled as bytes, not as decoded
    // text.
    QTest::newRow("non-utf8 bytes kept") << true << QByteArray("[\xe4rger]\nk=\xfc\n")
                                         << QByteArray("[\xe4rger]\nk=\xfc\n[Geometry]\n" + keys);
}

void TestGeometry::writeGeometry() {
    QFETCH(bool, exists);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"kadenzo.ini"_s);
    if (exists)
        WriteFile(path, before);
    WriteGeometry(path, Values(-8, 1936, -8, 1056, 120, 160));
    QCOMPARE(ReadFile(path), after);
}

void TestGeometry::writeThenRead() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"kadenzo.ini"_s);
    // The stored "Height=oops" must be replaced, not kept beside the new value.
    WriteFile(path, "[Geometry]\nHeight=oops\n");
    // A negative Left, a zero Col0Width and a Height below the 275 default all come back as
    // stored.
    const GeometryValues stored = Values(-3000, 2999, 4000, 201, 0, 1);
    WriteGeometry(path, stored);
    QCOMPARE(ReadGeometry(path, TestDefaultHeight), stored);
}

void TestGeometry::timelineSection_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("height");
    QTest::addColumn<QByteArray>("after");

    // The strip's defaults here: hidden, 95 pixels.
    const QByteArray keys =
        "[Geometry]\nLeft=-8\nWidth=1936\nTop=-8\nHeight=1056\nCol0Width=120\nCol1Width=160\n";
    // With the strip at its defaults (hidden, 95) and no section in the file, no [Timeline]
    // section is written.
    QTest::newRow("never changed: the six keys alone") << QByteArray() << false << 95 << keys;
    QTest::newRow("shown: its section after them")
        << QByteArray() << true << 95 << QByteArray(keys + "[Timeline]\nVisible=1\nHeight=95\n");
    QTest::newRow("another height, hidden")
        << QByteArray() << false << 133 << QByteArray(keys + "[Timeline]\nVisible=0\nHeight=133\n");
    // Once the section exists it is rewritten even with default values, so an earlier Visible=1
    // cannot outlive the change.
    QTest::newRow("hidden again: the section stays and says so")
        << QByteArray(keys + "[Timeline]\nVisible=1\nHeight=133\n") << false << 95
        << QByteArray(keys + "[Timeline]\nVisible=0\nHeight=95\n");
    // The section keeps its place before [Geometry]. Its unchanged Height stays, and Visible is
    // added after its last key, ahead of the comment.
    QTest::newRow("a section before the window's keeps its place")
        << QByteArray("[Timeline]\nHeight=57\n; mine\n[Geometry]\nLeft=1\n") << true << 57
        << QByteArray("[Timeline]\nHeight=57\nVisible=1\n; mine\n[Geometry]\nLeft=-8\nWidth=1936\nTop=-8\n"
                      "Height=1056\nCol0Width=120\nCol1Width=160\n");
}

void TestGeometry::timelineSection() {
    QFETCH(QByteArray, before);
    QFETCH(bool, visible);
    QFETCH(int, height);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"kadenzo.ini"_s);
    // An empty "before" means no file is created at all, not an empty file.
    if (!before.isEmpty())
        WriteFile(path, before);
    // The last two arguments are the strip's current state and then its defaults. The section is
    // left out only when these match and none exists yet.
    WriteGeometry(path, Values(-8, 1936, -8, 1056, 120, 160), {visible, height}, {false, 95});
    QCOMPARE(ReadFile(path), after);
    // Writing the timeline must not disturb the six window values.
    QCOMPARE(ReadGeometry(path, TestDefaultHeight), Values(-8, 1936, -8, 1056, 120, 160));
    const TimelineValues read = ReadTimeline(path);
    // Without a section, ReadTimeline's defaults are checked in readTimeline, not here.
    if (after.contains("[Timeline]")) {
        QCOMPARE(read.Visible, visible);
        QCOMPARE(read.Height, height);
    }
}

void TestGeometry::readTimeline_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("height");

    // A missing section, letters in place of numbers and a negative height all read as not visible
    // with height 0.
    QTest::newRow("no section") << QByteArray("[Geometry]\nLeft=1\n") << false << 0;
    QTest::newRow("shown") << QByteArray("[timeline]\nvisible = 1\nHeight=114\n") << true << 114;
    QTest::newRow("letters read as the defaults")
        << QByteArray("[Timeline]\nVisible=ja\nHeight=hoch\n") << false << 0;
    QTest::newRow("a negative height reads as none")
        << QByteArray("[Timeline]\nVisible=0\nHeight=-40\n") << false << 0;
}

void TestGeometry::readTimeline() {
    QFETCH(QByteArray, file);
    QFETCH(bool, visible);
    QFETCH(int, height);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"kadenzo.ini"_s);
    WriteFile(path, file);
    const TimelineValues read = ReadTimeline(path);
    QCOMPARE(read.Visible, visible);
    QCOMPARE(read.Height, height);
}

void TestGeometry::failedWrite_data() {
    QTest::addColumn<QString>("relative");
    // Each row must fail: the parent is a regular file, the folder is missing (so WriteGeometry
    // creates no folders), a missing folder has a non-ASCII name, or the path is itself a folder.
    QTest::newRow("parent is a file") << u"plain.txt/kadenzo.ini"_s;
    QTest::newRow("missing folder") << u"missing/kadenzo.ini"_s;
    QTest::newRow("umlaut in missing folder") << u"gr\u00f6\u00dfe/kadenzo.ini"_s;
    QTest::newRow("path is a folder") << u"folder.ini"_s;
}

void TestGeometry::failedWrite() {
    QFETCH(QString, relative);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // These two entries are made for every row so the "parent is a file" and "path is a folder"
    // rows find them.
    WriteFile(dir.filePath(u"plain.txt"_s), "not a folder\n");
    QVERIFY(QDir(dir.path()).mkdir(u"folder.ini"_s));
    const QString path = dir.filePath(relative);

    try {
        WriteGeometry(path, Defaults());
        QFAIL("no error for a file that cannot be written");
    } catch (const TIniWriteError& e) {
        // The message holds the full path, so the non-ASCII row checks that the name survives the
        // trip to UTF-8 and back.
        QCOMPARE(QString::fromUtf8(e.what()), u"nach "_s + path + u" kann nicht geschrieben werden"_s);
        QCOMPARE(e.Path(), path);
    }
    // The file next to it is untouched.
    QCOMPARE(ReadFile(dir.filePath(u"plain.txt"_s)), QByteArray("not a folder\n"));
}

void TestGeometry::snapRect_data() {
    QTest::addColumn<int>("edge");
    QTest::addColumn<SizingRect>("proposed");
    QTest::addColumn<int>("overhead");
    QTest::addColumn<int>("pitch");
    QTest::addColumn<SizingRect>("expected");

    // Height 310 is one pixel over 11 whole rows. Snapping removes that pixel at the edge being
    // dragged: bottom edges move the bottom up, top edges move the top down.
    const SizingRect p{300, 120, 800, 430}; // height 310 = 100 + 11 x 19 + 1
    QTest::newRow("bottom") << int(EdgeBottom) << p << 100 << 19 << SizingRect{300, 120, 800, 429};
    QTest::newRow("bottom-left") << int(EdgeBottomLeft) << p << 100 << 19 << SizingRect{300, 120, 800, 429};
    QTest::newRow("bottom-right") << int(EdgeBottomRight) << p << 100 << 19 << SizingRect{300, 120, 800, 429};
    QTest::newRow("top") << int(EdgeTop) << p << 100 << 19 << SizingRect{300, 121, 800, 430};
    QTest::newRow("top-left") << int(EdgeTopLeft) << p << 100 << 19 << SizingRect{300, 121, 800, 430};
    QTest::newRow("top-right") << int(EdgeTopRight) << p << 100 << 19 << SizingRect{300, 121, 800, 430};
    // Side edges and unknown edge codes leave the rectangle as proposed.
    QTest::newRow("left") << int(EdgeLeft) << p << 100 << 19 << p;
    QTest::newRow("right") << int(EdgeRight) << p << 100 << 19 << p;
    QTest::newRow("unknown code") << 9 << p << 100 << 19 << p;
    // Height 135 minus overhead 60 leaves 75, which is 3 rows of 19 with 18 over. So the height
    // becomes 60 + 57 = 117 and the bottom becomes 117.
    QTest::newRow("one short of a row")
        << int(EdgeBottom) << SizingRect{0, 0, 500, 135} << 60 << 19 << SizingRect{0, 0, 500, 117};
    // Height 150 is exactly 74 + 4 x 19, so nothing changes.
    QTest::newRow("whole rows stay") << int(EdgeTop) << SizingRect{0, -50, 500, 100} << 74 << 19
                                     << SizingRect{0, -50, 500, 100};
    // Height 300 less 100 leaves 200, which is 10 rows with 10 over. The height becomes 290 and
    // the bottom becomes -700 + 290 = -410.
    QTest::newRow("off-screen top") << int(EdgeBottom) << SizingRect{-900, -700, -400, -400} << 100 << 19
                                    << SizingRect{-900, -700, -400, -410};
    // Below the overhead the quotient truncates toward zero (a floor would give top + 81).
    QTest::newRow("shorter than overhead")
        << int(EdgeBottom) << SizingRect{0, 0, 500, 90} << 100 << 19 << SizingRect{0, 0, 500, 100};
    // With a pitch of 0 no snapping is done and the rectangle stays as proposed.
    QTest::newRow("no pitch") << int(EdgeBottom) << p << 100 << 0 << p;
}

void TestGeometry::snapRect() {
    QFETCH(int, edge);
    QFETCH(SizingRect, proposed);
    QFETCH(int, overhead);
    QFETCH(int, pitch);
    QFETCH(SizingRect, expected);
    QCOMPARE(SnapRect(edge, proposed, overhead, pitch), expected);
}

void TestGeometry::rowHeightLimits_data() {
    QTest::addColumn<int>("overhead");
    QTest::addColumn<int>("pitch");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    // With no pitch the limits are 200 and 2000. Otherwise min is the first whole-row height at or
    // above 200: 6 rows give 188, 7 give 207. Max is the last one at or below 2000: 101 rows give
    // 1993, 102 give 2012.
    QTest::newRow("rows between the limits") << 74 << 19 << 74 + 7 * 19 << 74 + 101 * 19;
    QTest::newRow("limits on whole rows") << 67 << 19 << 200 << 67 + 101 * 19;
    // 5 rows give 195, so min takes 6 rows (214). 100 rows land exactly on 2000.
    QTest::newRow("max on a whole row") << 100 << 19 << 100 + 6 * 19 << 2000;
    // An overhead above 200 becomes min with no rows. 92 rows give 1998, and 93 would pass 2000.
    QTest::newRow("overhead above the smallest height") << 250 << 19 << 250 << 250 + 92 * 19;
    // An overhead above 2000 fixes both limits at the overhead.
    QTest::newRow("overhead above the largest height") << 2100 << 19 << 2100 << 2100;
    QTest::newRow("no pitch") << 74 << 0 << 200 << 2000;
}

void TestGeometry::rowHeightLimits() {
    QFETCH(int, overhead);
    QFETCH(int, pitch);
    QFETCH(int, min);
    QFETCH(int, max);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(RowHeightLimits(overhead, pitch), (HeightLimits{min, max}));
}

int main(int argc, char** argv) {
    // Before any thread exists: a read-only folder needs the test's own mount namespace.
    mountsandbox::Enter();
    QCoreApplication app(argc, argv);
    TestGeometry test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_geometry.moc"
