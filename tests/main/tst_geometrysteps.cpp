// The main window's geometry from and to its INI file, offscreen; and the end of the program when the
// INI file cannot be written.
#include "application.h"
#include "applicationtitle.h"
#include "cuegrid.h"
#include "formparts.h"
#include "inifile.h"
#include "mainform.h"
#include "modalwatch.h"
#include "testfiles.h"
#include "windowgeometry.h"

#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Height in pixels of one grid row; the header counts as one row.
constexpr int Pitch = 19;
constexpr int DefaultRows = 11;

// Shows the window and waits until the start bounds are on it.
bool ShowForm(TMainForm& form) {
    form.show();
    return QTest::qWaitForWindowExposed(&form);
}

// Places the window's frame on outer, as the user would by moving and sizing it.
void SetOuterBounds(TMainForm& form, const QRect& outer) {
    // The frame's extra width and height, so that the client size passed to resize gives the
    // requested outer bounds.
    const QSize frame = form.frameGeometry().size() - form.geometry().size();
    form.move(outer.topLeft());
    form.resize(outer.size() - frame);
}

} // namespace

class TestGeometrySteps : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void iniPathBesideTheExecutable();
    void restore_data();
    void restore();
    void defaultHeightBeforeShow();
    void store_data();
    void store();
    void roundTrip();
    void userConfigFolderMadeOnStore();
    void failedWriteThrows();
    void destructorStoresOnlyWhenNothingElseDid();
    void destructorSurvivesAFailedWrite();
    void programEnd_data();
    void programEnd();

private:
    // A new temporary folder for each test function, since init runs before every one; each test
    // gets its own INI file.
    std::unique_ptr<QTemporaryDir> FDir;
    [[nodiscard]] QString IniPath() const { return FDir->filePath(u"kadenzo.ini"_s); }
    // A path that cannot be written even as root: its folder is a file.
    [[nodiscard]] QString UnwritablePath() const {
        // The blocker is written as a plain file, so the folder part of the returned path is a
        // file and the INI file under it cannot be created.
        const QString blocker = FDir->filePath(u"blocker"_s);
        PutFile(blocker, "x");
        return blocker + u"/kadenzo.ini"_s;
    }
};

void TestGeometrySteps::init() {
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
}

void TestGeometrySteps::iniPathBesideTheExecutable() {
    const QString exe = QCoreApplication::applicationFilePath();
    QVERIFY(!exe.endsWith(u".ini"_s));
    // The default INI file sits in the executable's folder and is named after it, here
    // tst_geometrysteps.ini.
    QCOMPARE(TMainForm::DefaultIniPath(), exe.left(exe.lastIndexOf(u'/') + 1) + u"tst_geometrysteps.ini"_s);
    QCOMPARE(TMainForm(IniPath()).IniPath(), IniPath());
}

void TestGeometrySteps::restore_data() {
    QTest::addColumn<QByteArray>("ini"); // "<none>": no file
    QTest::addColumn<QRect>("outer");    // height 0: the default, whole rows
    QTest::addColumn<int>("col0");
    QTest::addColumn<int>("col1");

    // Defaults without a file: frame at 200,150, width 500, columns 110 and 150.
    QTest::newRow("no file") << QByteArray("<none>") << QRect(200, 150, 500, 0) << 110 << 150;
    QTest::newRow("empty file") << QByteArray() << QRect(200, 150, 500, 0) << 110 << 150;
    QTest::newRow("other section only")
        << QByteArray("[Window]\nLeft=10\nWidth=900\n") << QRect(200, 150, 500, 0) << 110 << 150;
    QTest::newRow("all six") << QByteArray("[Geometry]\nLeft=310\nWidth=640\nTop=120\nHeight=333\n"
                                           "Col0Width=90\nCol1Width=210\n")
                             << QRect(310, 120, 640, 333) << 90 << 210;
    QTest::newRow("width only") << QByteArray("[Geometry]\nWidth=700\n") << QRect(200, 150, 700, 0) << 110
                                << 150;
    // Only well-formed whole numbers are taken; Width=600 and Col1Width=80 apply, and the
    // malformed values fall back to their defaults.
    QTest::newRow("letters in place of numbers")
        << QByteArray("[Geometry]\nLeft=12x\nWidth=600\nTop=\nHeight=abc\nCol0Width=1.5\nCol1Width=80\n")
        << QRect(200, 150, 600, 0) << 110 << 80;
    // Section and key names match in any letter case, blanks around '=' and CRLF endings are
    // accepted, and negative positions are kept.
    QTest::newRow("other order, letter case, blanks, CRLF")
        << QByteArray("; kept\r\n[geometry]\r\nCOL1WIDTH = 170\r\nheight=400\r\ntop=-40\r\nleft=-300\r\n")
        << QRect(-300, -40, 500, 400) << 110 << 170;
    // Bounds off the screen are used as stored, without being moved back onto it.
    QTest::newRow("off the screen") << QByteArray("[Geometry]\nLeft=5000\nTop=4000\nWidth=520\nHeight=300\n")
                                    << QRect(5000, 4000, 520, 300) << 110 << 150;
}

void TestGeometrySteps::restore() {
    QFETCH(QByteArray, ini);
    QFETCH(QRect, outer);
    QFETCH(int, col0);
    QFETCH(int, col1);

    if (ini != "<none>")
        QVERIFY(PutFile(IniPath(), ini));
    TMainForm form(IniPath());
    // Column widths are read in the constructor, before the window is shown.
    QCOMPARE(GridOf(form)->ColWidths(0), col0);
    QCOMPARE(GridOf(form)->ColWidths(1), col1);
    QVERIFY(ShowForm(form));

    if (outer.height() == 0) {
        // The grid holds the header and ten cue rows exactly, inside a frame the window got only when
        // it was shown.
        QTRY_COMPARE(GridOf(form)->ClientHeight(), DefaultRows * Pitch);
        // The default height is only known once the frame exists, so the expected bounds take the
        // shown frame's height.
        outer.setHeight(form.frameGeometry().height());
    }
    QVERIFY(form.frameGeometry().height() > form.geometry().height()); // a frame, or the test shows little
    QTRY_COMPARE(form.frameGeometry(), outer);
    QCOMPARE(GridOf(form)->ColWidths(0), col0);
    QCOMPARE(GridOf(form)->ColWidths(1), col1);
    // Reading leaves the file alone.
    QCOMPARE(FileBytes(IniPath()), ini == "<none>" ? QByteArray("<missing>") : ini);
}

void TestGeometrySteps::defaultHeightBeforeShow() {
    // The window as created carries the default bounds already; the frame it gets when shown goes
    // around the client area, which keeps its height: the grid's 11 rows.
    TMainForm form(IniPath());
    QCOMPARE(form.frameGeometry().topLeft(), QPoint(200, 150));
    QCOMPARE(form.frameGeometry().width(), 500);
    const int clientHeight = form.height();
    QVERIFY(ShowForm(form));
    QTRY_COMPARE(GridOf(form)->ClientHeight(), DefaultRows * Pitch);
    QCOMPARE(form.height(), clientHeight);
    QCOMPARE(form.frameGeometry().topLeft(), QPoint(200, 150));
    QCOMPARE(form.frameGeometry().width(), 500);
}

void TestGeometrySteps::store_data() {
    QTest::addColumn<QByteArray>("before"); // "<none>": no file
    QTest::addColumn<QByteArray>("after");  // %1 .. %6: the six values

    const QByteArray plain = "[Geometry]\nLeft=%1\nWidth=%2\nTop=%3\nHeight=%4\nCol0Width=%5\nCol1Width=%6\n";
    QTest::newRow("no file") << QByteArray("<none>") << plain;
    QTest::newRow("empty file") << QByteArray() << plain;
    QTest::newRow("other sections and comments kept")
        << QByteArray("; Kadenzo\n[Window]\nLeft=1\n\n[Other]\nA=b\n")
        << QByteArray("; Kadenzo\n[Window]\nLeft=1\n\n[Other]\nA=b\n") + plain;
    // Existing keys keep their lines and places; missing keys go at the end of the [Geometry]
    // section, before [Z], whose Top stays untouched.
    QTest::newRow("keys updated in place, the rest kept")
        << QByteArray("[Geometry]\r\n; sizes\r\nHeight=1\r\nExtra=yes\r\nLeft=2\r\n[Z]\r\nTop=3\r\n")
        << QByteArray("[Geometry]\r\n; sizes\r\nHeight=%4\r\nExtra=yes\r\nLeft=%1\r\nWidth=%2\r\nTop=%3\r\n"
                      "Col0Width=%5\r\nCol1Width=%6\r\n[Z]\r\nTop=3\r\n");
}

void TestGeometrySteps::store() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    TMainForm form(IniPath());
    QVERIFY(ShowForm(form));
    QTRY_COMPARE(form.frameGeometry().topLeft(), QPoint(200, 150));
    const QRect outer(-37, 260, 611, 347);
    SetOuterBounds(form, outer);
    QTRY_COMPARE(form.frameGeometry(), outer);
    GridOf(form)->SetColWidths(0, 97);
    GridOf(form)->SetColWidths(1, 203);
    // The file is written only after the window was placed, so FormDestroy merges into whatever is
    // on disk at that moment.
    if (before != "<none>")
        QVERIFY(PutFile(IniPath(), before));

    form.FormDestroy();
    // FormDestroy releases the document as well as storing the geometry.
    QCOMPARE(form.Document(), nullptr);
    // Filled in as Left -37, Width 611, Top 260, Height 347 and column widths 97 and 203, the same
    // order the plain layout lists them in.
    const QString expected = QString::fromLatin1(after).arg(-37).arg(611).arg(260).arg(347).arg(97).arg(203);
    QCOMPARE(QString::fromLatin1(FileBytes(IniPath())), expected);
}

// Installed where the user cannot write, the window keeps its INI file in the user's configuration
// folder, which need not exist yet; same keys, same order.
void TestGeometrySteps::userConfigFolderMadeOnStore() {
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    const QString configHome = FDir->filePath(u"config"_s);
    // The configuration folder is pointed at a subfolder that does not exist yet, so the store has
    // to create both it and the kadenzo folder inside it.
    qputenv("XDG_CONFIG_HOME", configHome.toLocal8Bit());
    const QString iniPath = windowgeometry::UserIniPath(windowgeometry::UserConfigHome());
    {
        TMainForm form(iniPath);
        QVERIFY(ShowForm(form));
        QTRY_COMPARE(form.frameGeometry().topLeft(), QPoint(200, 150));
        SetOuterBounds(form, QRect(10, 20, 600, 300));
        QTRY_COMPARE(form.frameGeometry(), QRect(10, 20, 600, 300));
        form.FormDestroy();
    }
    // The variable is put back to what it was, or removed if it was unset, before the checks.
    if (before.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", before);
    QCOMPARE(iniPath, configHome + u"/kadenzo/kadenzo.ini"_s);
    // Column widths were never changed, so the defaults 110 and 150 are stored.
    QCOMPARE(
        FileBytes(iniPath),
        QByteArray("[Geometry]\nLeft=10\nWidth=600\nTop=20\nHeight=300\nCol0Width=110\nCol1Width=150\n"));
}

void TestGeometrySteps::roundTrip() {
    QRect stored;
    {
        TMainForm form(IniPath());
        QVERIFY(ShowForm(form));
        QTRY_COMPARE(GridOf(form)->ClientHeight(), DefaultRows * Pitch);
        // Three rows' worth of extra height, 3 * 19 = 57 pixels, gives the grid 14 rows, which the
        // reopened window must restore exactly.
        SetOuterBounds(form, QRect(240, 180, 560, form.frameGeometry().height() + 3 * Pitch));
        GridOf(form)->SetColWidths(0, 120);
        GridOf(form)->SetColWidths(1, 95);
        QTRY_COMPARE(GridOf(form)->ClientHeight(), (DefaultRows + 3) * Pitch);
        stored = form.frameGeometry();
        form.close();
        form.FormDestroy();
    }
    TMainForm again(IniPath());
    QVERIFY(ShowForm(again));
    QTRY_COMPARE(again.frameGeometry(), stored);
    QCOMPARE(GridOf(again)->ClientHeight(), (DefaultRows + 3) * Pitch);
    QCOMPARE(GridOf(again)->ColWidths(0), 120);
    QCOMPARE(GridOf(again)->ColWidths(1), 95);
}

void TestGeometrySteps::failedWriteThrows() {
    const QString path = UnwritablePath();
    // The window is never shown; FormDestroy still tries the write and throws.
    TMainForm form(path);
    try {
        form.FormDestroy();
        QFAIL("no error for an INI file that cannot be written");
    } catch (const TIniWriteError& error) {
        // The error text names the path that could not be written.
        QCOMPARE(QString::fromUtf8(error.what()), u"nach "_s + path + u" kann nicht geschrieben werden"_s);
    }
}

void TestGeometrySteps::destructorStoresOnlyWhenNothingElseDid() {
    {
        // Nothing ran FormDestroy: the destructor stores the geometry.
        TMainForm form(IniPath());
        GridOf(form)->SetColWidths(0, 77);
    }
    QVERIFY(FileBytes(IniPath()).contains("Col0Width=77\n"));

    {
        // FormDestroy ran already: the file the destructor finds stays as it is.
        TMainForm form(IniPath());
        form.FormDestroy();
        // Written after FormDestroy, so the destructor's store would overwrite this content if it
        // ran a second time.
        QVERIFY(PutFile(IniPath(), "[Geometry]\nLeft=1\n"));
    }
    QCOMPARE(FileBytes(IniPath()), QByteArray("[Geometry]\nLeft=1\n"));
}

void TestGeometrySteps::destructorSurvivesAFailedWrite() {
    const QString path = UnwritablePath();
    // The destructor does not throw: it reports the failed write as this warning and finishes.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(u"nach "_s + path + u" kann nicht geschrieben werden"_s));
    auto form = std::make_unique<TMainForm>(path);
    QPointer<QWidget> grid = GridOf(*form);
    form.reset();
    // The grid was destroyed together with the window, so the destruction ran to its end.
    QVERIFY(grid.isNull());
}

void TestGeometrySteps::programEnd_data() {
    QTest::addColumn<bool>("writable");
    QTest::newRow("INI file written") << true;
    QTest::newRow("INI file cannot be written") << false;
}

void TestGeometrySteps::programEnd() {
    QFETCH(bool, writable);
    const QString path = writable ? IniPath() : UnwritablePath();

    auto form = std::make_unique<TMainForm>(path);
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    // Records the one message box expected and closes it with its first button, so that Run can go
    // on.
    TModalWatch watch({[&](QDialog* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        QVERIFY(box);
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        for (QAbstractButton* button : box->buttons())
            buttons += button->text();
        box->buttons().value(0)->click();
    }});
    // Closed from inside the loop, as the user closes it; nothing is modified, so nothing is asked.
    QTimer::singleShot(0, form.get(), [&form] {
        if (QTest::qWaitForWindowExposed(form.get()))
            form->close();
    });
    // Run returns 0 whether the INI file was written or not.
    QCOMPARE(TApplication::Run(*form), 0);

    if (writable) {
        QCOMPARE(watch.Seen(), 0);
        QVERIFY(FileBytes(path).startsWith("[Geometry]\nLeft=200\nWidth=500\nTop=150\n"));
        QCOMPARE(form->Document(), nullptr);
    } else {
        QCOMPARE(watch.Seen(), 1);
        QCOMPARE(watch.Unexpected(), 0);
        QCOMPARE(caption, ApplicationTitle());
        // The message box shows the same text as the thrown error, with a full stop added.
        QCOMPARE(text, u"nach "_s + path + u" kann nicht geschrieben werden."_s);
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(buttons, QStringList{u"OK"_s});
    }
    // The window is destroyed as usual, and does not try the write a second time.
    QTest::failOnWarning(QRegularExpression(u"kann nicht geschrieben"_s));
    form.reset();
    QCOMPARE(watch.Seen(), writable ? 0 : 1);
}

int main(int argc, char** argv) {
    // A TApplication is created before the test object, since both TMainForm and TApplication::Run
    // need it.
    TApplication app(argc, argv);
    TestGeometrySteps test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_geometrysteps.moc"
