/*
 * Checks the main window's fixed parts and how it reacts. This covers the start state and the
 * status-bar texts drawn from the settings byte, the cue count and the modified flag. It also
 * checks that the modified and file-name setters rewrite the status bar and caption only on a
 * change. The tool bar, image list, status bar and the two file dialogs are checked for layout and
 * set-up. TPaintCounter counts the paint events of one window through an application-wide event
 * filter, so tests can require that an idle window, or one with an open editor, stops painting.
 * Each test builds its own TMainForm on TestIniPath() and shows it only where geometry, focus,
 * input or painting matters.
 */
#include "autosave.h"
#include "cuegrid.h"
#include "cuetablemodel.h"
#include "cuetextcases.h"
#include "documentcues.h"
#include "formparts.h"
#include "imagelist.h"
#include "mainform.h"
#include "statusbar.h"
#include "testinipath.h"
#include "toolbar.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The caption with nothing between the angle brackets, as for a form with no file name.
// KADENZO_VERSION is joined in as a string literal.
const QString StartCaption = u" ORVANDE Kadenzo  V" KADENZO_VERSION "   <> "_qs;

// Builds the caption for a file name the same way, so a window title can be compared whole.
QString Caption(const QString& fileName) {
    return u" ORVANDE Kadenzo  V" KADENZO_VERSION "   <"_qs + fileName + u"> "_qs;
}

// Counts the paint events of one window and all widgets in it.
class TPaintCounter : public QObject {
public:
    // Watches the whole application, since paint events go to each child widget and not to the
    // window. The destructor removes the filter again.
    explicit TPaintCounter(QWidget* window)
        : m_window(window) {
        qApp->installEventFilter(this);
    }
    ~TPaintCounter() override { qApp->removeEventFilter(this); }

    // A test resets Count to 0 once the window has settled, so any later count shows an unwanted
    // repaint.
    int Count = 0;
    // Children of this widget are not counted: an open editor's blinking caret repaints them.
    QWidget* Ignored = nullptr;

protected:
    // Counts a Paint event only for widgets whose top-level window is the watched one and that
    // Ignored does not report as under it. Returning false lets every event reach its target as
    // before.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->window() == m_window && !(Ignored && Ignored->isAncestorOf(widget)))
                ++Count;
        }
        return false;
    }

private:
    QWidget* m_window;
};

// Paints the icon into a transparent 16 x 16 ARGB image, so its pixels can be counted and whole
// images compared.
QImage Render(const QIcon& icon) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter, image.rect());
    return image;
}

} // namespace

class TestMainForm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startState();
    void statusTexts_data();
    void statusTexts();
    void setModifiedRewritesOnlyOnChange();
    void setFileName_data();
    void setFileName();
    void toolBar_data();
    void toolBar();
    void imageList();
    void statusBarPanels();
    void fileDialogs();
    void paintRendersTheModel();
    void idleWindowDoesNotRepaint();
    void paintKeepsTheOpenEdit();
    void exitClosesTheWindow();
    void recoveryCopyFailureIsShown();
    void keysSeeEveryRowOfAGrowingList();
};

// A new form starts with no cues, settings 99, no file name and an unmodified document. The grid
// holds only the header row and the empty spare row, hence 2 rows.
void TestMainForm::startState() {
    TMainForm form(TestIniPath());
    QVERIFY(form.Document());
    QCOMPARE(form.Document()->List().Count(), 0);
    QCOMPARE(int(form.Document()->List().Settings), 99);
    QCOMPARE(form.Modified(), false);
    QCOMPARE(form.FileName(), QString());
    QCOMPARE(form.windowTitle(), StartCaption);

    const QStringList status{u" 0 Cues"_qs,    u" 9600 Baud"_qs,  u" 8 bit"_qs,
                             u" No parity"_qs, u" 2 Stopbits"_qs, QString()};
    for (int panel = 0; panel < TMainForm::StatusPanelCount; ++panel)
        QCOMPARE(StatusBarOf(form)->PanelText(panel), status.at(panel));

    QCOMPARE(GridOf(form)->RowCount(), 2);
    QCOMPARE(GridOf(form)->Cells(0, 0), u" Zeitpunkt"_qs);
    QCOMPARE(GridOf(form)->Cells(1, 0), u" String (ASCII)"_qs);
    QCOMPARE(GridOf(form)->Cells(2, 0), u" String (HEX)"_qs);
    for (int col = 0; col < 3; ++col)
        QCOMPARE(GridOf(form)->Cells(col, 1), QString());
}

// Each case gives a settings byte, a cue count and the modified flag, with the six expected panel
// texts: cues, baud, data bits, parity, stop bits and the modified mark.
void TestMainForm::statusTexts_data() {
    QTest::addColumn<int>("settings");
    QTest::addColumn<int>("cues");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("99, default") << 99 << 0 << false
                                 << QStringList{u" 0 Cues"_qs,    u" 9600 Baud"_qs,  u" 8 bit"_qs,
                                                u" No parity"_qs, u" 2 Stopbits"_qs, QString()};
    // 227 is 99 + 128, so only bit 7 differs and the texts are those of 99, apart from " 1 Cue"
    // for the single cue.
    QTest::newRow("227, bit 7 not shown")
        << 227 << 1 << false << QStringList{u" 1 Cue"_qs,     u" 9600 Baud"_qs,  u" 8 bit"_qs,
                                            u" No parity"_qs, u" 2 Stopbits"_qs, QString()};
    QTest::newRow("254") << 254 << 2 << true
                         << QStringList{u" 2 Cues"_qs, u" 31250 Baud"_qs, u" 8 bit"_qs,
                                        u" "_qs,       u" 2 Stopbits"_qs, u" <geändert> "_qs};
    QTest::newRow("7") << 7 << 0 << false << QStringList{u" 0 Cues"_qs,    u" ???? Baud"_qs, u" 7 bit"_qs,
                                                         u" No parity"_qs, u" 1 Stopbit"_qs, QString()};
    // With 255 the four settings panels stay empty; only the count and the modified mark show.
    QTest::newRow("255, no settings")
        << 255 << 1 << true
        << QStringList{u" 1 Cue"_qs, QString(), QString(), QString(), QString(), u" <geändert> "_qs};
    QTest::newRow("65") << 65 << 0 << false << QStringList{u" 0 Cues"_qs,    u" 2400 Baud"_qs, u" 8 bit"_qs,
                                                           u" No parity"_qs, u" 1 Stopbit"_qs, QString()};
    QTest::newRow("74, odd parity") << 74 << 0 << false
                                    << QStringList{u" 0 Cues"_qs,     u" 4800 Baud"_qs, u" 8 bit"_qs,
                                                   u" Odd parity"_qs, u" 1 Stopbit"_qs, QString()};
    QTest::newRow("84, even parity") << 84 << 0 << false
                                     << QStringList{u" 0 Cues"_qs,      u" 19200 Baud"_qs, u" 8 bit"_qs,
                                                    u" Even parity"_qs, u" 1 Stopbit"_qs,  QString()};
    QTest::newRow("101") << 101 << 0 << false
                         << QStringList{u" 0 Cues"_qs,    u" 38400 Baud"_qs, u" 8 bit"_qs,
                                        u" No parity"_qs, u" 2 Stopbits"_qs, QString()};
    QTest::newRow("0") << 0 << 0 << false << QStringList{u" 0 Cues"_qs,    u" 1200 Baud"_qs, u" 7 bit"_qs,
                                                         u" No parity"_qs, u" 1 Stopbit"_qs, QString()};
    // The codec's settings cases: the status bar shows the same four texts as `v24 info` names.
    for (const cuetextcases::SettingsCase& c : cuetextcases::Settings) {
        // The list starts with the count for no cues. Each of the case's panels follows, a null
        // entry becoming an empty text, and an empty modified panel closes it.
        QStringList texts = {u" 0 Cues"_qs};
        for (const char* panel : c.panels)
            texts += panel != nullptr ? QString::fromLatin1(panel) : QString();
        texts += QString();
        QTest::addRow("codec: %s", c.name) << int(c.settings) << 0 << false << texts;
    }
}

// The settings go in as if read from a file and the cues are added; UpdateStatusBar is then called
// before every panel is compared.
void TestMainForm::statusTexts() {
    QFETCH(int, settings);
    QFETCH(int, cues);
    QFETCH(bool, modified);
    QFETCH(QStringList, texts);

    TMainForm form(TestIniPath());
    SetSettingsAsRead(form, static_cast<std::uint8_t>(settings));
    // QList<TV24Cue>(cues) holds that many default cues; only their number matters here.
    AddCues(form, QList<TV24Cue>(cues));
    form.SetModified(modified);
    form.UpdateStatusBar();

    for (int panel = 0; panel < TMainForm::StatusPanelCount; ++panel)
        QCOMPARE(StatusBarOf(form)->PanelText(panel), texts.at(panel));
}

// Order of checks: false on a fresh form writes nothing, true writes the mark, a second true
// leaves the marker, and false clears panel 5 to an empty text.
void TestMainForm::setModifiedRewritesOnlyOnChange() {
    // A panel text written from outside shows whether the setter rewrote the status bar.
    TMainForm form(TestIniPath());
    const QString marker = u"untouched"_qs;

    StatusBarOf(form)->SetPanelText(5, marker);
    form.SetModified(false);
    QCOMPARE(StatusBarOf(form)->PanelText(5), marker);

    form.SetModified(true);
    QCOMPARE(form.Modified(), true);
    QCOMPARE(StatusBarOf(form)->PanelText(5), u" <geändert> "_qs);

    StatusBarOf(form)->SetPanelText(5, marker);
    form.SetModified(true);
    QCOMPARE(StatusBarOf(form)->PanelText(5), marker);

    form.SetModified(false);
    QCOMPARE(form.Modified(), false);
    QCOMPARE(StatusBarOf(form)->PanelText(5), QString());
}

// Uses the same marker idea for the window title; rewritten says whether the second SetFileName
// must redo the caption. The name comparison is case-sensitive: show.v24 against Show.v24 counts
// as a change.
void TestMainForm::setFileName_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("rewritten");

    QTest::newRow("same name") << u"/daten/show.v24"_qs << u"/daten/show.v24"_qs << false;
    QTest::newRow("letter case differs") << u"/daten/show.v24"_qs << u"/daten/Show.v24"_qs << true;
    QTest::newRow("other name") << u"/daten/show.v24"_qs << u"/daten/probe.v24"_qs << true;
    QTest::newRow("back to no file") << u"/daten/show.v24"_qs << QString() << true;
    QTest::newRow("still no file") << QString() << QString() << false;
}

// SetFileName stores the name and sets the caption. The title is then overwritten by hand, so an
// unchanged name must leave the marker in place.
void TestMainForm::setFileName() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, rewritten);

    TMainForm form(TestIniPath());
    form.SetFileName(first);
    QCOMPARE(form.FileName(), first);
    QCOMPARE(form.windowTitle(), Caption(first));

    const QString marker = u"untouched"_qs;
    form.setWindowTitle(marker);
    form.SetFileName(second);
    QCOMPARE(form.FileName(), second);
    QCOMPARE(form.windowTitle(), rewritten ? Caption(second) : marker);
}

// Items follow each other with no gap: each left is the previous left plus its width, e.g. 5 + 23
// = 28, and 97 + 36 = 133 after the first divider. An imageIndex of -1 marks a divider, which has
// no hint.
void TestMainForm::toolBar_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("left");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<int>("imageIndex"); // -1: a divider
    QTest::addColumn<int>("width");

    QTest::newRow("BtnNew") << 0 << u"BtnNew"_qs << 5 << u"Neu"_qs << 2 << 23;
    QTest::newRow("BtnOpen") << 1 << u"BtnOpen"_qs << 28 << u"Öffnen"_qs << 3 << 23;
    QTest::newRow("BtnSave") << 2 << u"BtnSave"_qs << 51 << u"Sichern"_qs << 4 << 23;
    QTest::newRow("BtnSaveAs") << 3 << u"BtnSaveAs"_qs << 74 << u"Sichern als"_qs << 0 << 23;
    QTest::newRow("ToolButton5") << 4 << u"ToolButton5"_qs << 97 << QString() << -1 << 36;
    QTest::newRow("BtnSort") << 5 << u"BtnSort"_qs << 133 << u"Sortiere"_qs << 6 << 23;
    QTest::newRow("BtnOptions") << 6 << u"BtnOptions"_qs << 156 << u"Einstellungen"_qs << 7 << 23;
    QTest::newRow("ToolButton1") << 7 << u"ToolButton1"_qs << 179 << QString() << -1 << 36;
    QTest::newRow("BtnIns") << 8 << u"BtnIns"_qs << 215 << u"Zeile einfügen"_qs << 8 << 23;
    QTest::newRow("BtnDel") << 9 << u"BtnDel"_qs << 238 << u"Zeile entfernen"_qs << 9 << 23;
    QTest::newRow("ToolButton4") << 10 << u"ToolButton4"_qs << 261 << QString() << -1 << 38;
    QTest::newRow("BtnInfo") << 11 << u"BtnInfo"_qs << 299 << u"Info"_qs << 1 << 23;
    QTest::newRow("BtnExit") << 12 << u"BtnExit"_qs << 322 << u"Exit"_qs << 5 << 23;
}

// The form is shown so that x, width and visibility reflect the laid-out tool bar.
void TestMainForm::toolBar() {
    QFETCH(int, position);
    QFETCH(QString, name);
    QFETCH(int, left);
    QFETCH(QString, hint);
    QFETCH(int, imageIndex);
    QFETCH(int, width);

    TMainForm form(TestIniPath());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    const QList<QWidget*>& items = ToolBarOf(form)->Items();
    QCOMPARE(items.size(), 13);
    QWidget* item = items.at(position);
    QCOMPARE(item->objectName(), name);
    QCOMPARE(item->parentWidget(), ToolBarOf(form));
    QCOMPARE(item->x(), left);
    QCOMPARE(item->width(), width);
    QVERIFY(item->isVisible());

    // A divider is not a TToolButton, so the cast fails exactly for imageIndex -1, and that item
    // must be a TToolDivider instead.
    auto* button = qobject_cast<TToolButton*>(item);
    QCOMPARE(button == nullptr, imageIndex < 0);
    if (!button) {
        QVERIFY(qobject_cast<TToolDivider*>(item));
        return;
    }
    QCOMPARE(button->toolTip(), hint);
    QCOMPARE(button->ImageIndex(), imageIndex);
    // Equal cache keys mean the button holds the very icon the image list gives for that index.
    QCOMPARE(button->icon().cacheKey(), form.Images()->Icon(imageIndex).cacheKey());
    QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
    QCOMPARE(button->text(), QString());
    QVERIFY(button->autoRaise());
    QCOMPARE(button->iconSize(), QSize(16, 16));
    // NoFocus keeps a click on a button from taking the focus away from the grid.
    QCOMPARE(button->focusPolicy(), Qt::NoFocus);
}

// The list holds 10 pictures; index 10 is past the end and gives a null icon.
void TestMainForm::imageList() {
    TMainForm form(TestIniPath());
    QCOMPARE(form.Images()->Count(), 10);
    QVERIFY(form.Images()->Icon(10).isNull());

    QList<QImage> images;
    for (int i = 0; i < form.Images()->Count(); ++i) {
        const QIcon icon = form.Images()->Icon(i);
        QVERIFY2(!icon.isNull(), qPrintable(u"picture %1"_qs.arg(i)));
        const QImage image = Render(icon);
        int opaque = 0;
        // Counts the fully opaque pixels, alpha 255; more than 20 of the 256 are required.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) == 255 ? 1 : 0;
        // An icon engine that cannot read the file paints nothing.
        QVERIFY2(opaque > 20, qPrintable(u"picture %1 is empty"_qs.arg(i)));
        // QImage comparison is by pixels, so two entries showing the same picture are caught.
        QVERIFY2(!images.contains(image), qPrintable(u"picture %1 repeats another"_qs.arg(i)));
        images.append(image);
    }
}

// At 600 x 260 the tool bar sits on top at 30 pixels high and the status bar at the bottom at 19.
// The grid starts at 30 and ends right above the status bar.
void TestMainForm::statusBarPanels() {
    TMainForm form(TestIniPath());
    form.resize(600, 260);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QCOMPARE(ToolBarOf(form)->height(), 30);
    QCOMPARE(ToolBarOf(form)->y(), 0);
    QCOMPARE(StatusBarOf(form)->height(), 19);
    QCOMPARE(StatusBarOf(form)->geometry().bottom(), form.centralWidget()->height() - 1);
    // The grid fills the space between the two bars.
    QCOMPARE(GridOf(form)->y(), 30);
    QCOMPARE(GridOf(form)->geometry().bottom() + 1, StatusBarOf(form)->y());

    QCOMPARE(StatusBarOf(form)->PanelCount(), 6);
    // These lefts give the first five panels widths of 100, 75, 40, 70 and 65 pixels; the last
    // panel runs to the right edge.
    const int lefts[] = {0, 100, 175, 215, 285, 350};
    for (int panel = 0; panel < 6; ++panel)
        QCOMPARE(StatusBarOf(form)->Panel(panel)->x(), lefts[panel]);
    const QLabel* last = StatusBarOf(form)->Panel(5);
    QCOMPARE(last->geometry().right(), StatusBarOf(form)->width() - 1);

    // Widening the window widens only the last panel.
    form.resize(800, 260);
    // QTRY_COMPARE waits for the resize to be laid out before the last panel's right edge is
    // checked.
    QTRY_COMPARE(StatusBarOf(form)->Panel(5)->geometry().right(), StatusBarOf(form)->width() - 1);
    QCOMPARE(StatusBarOf(form)->Panel(4)->x(), 285);
    QCOMPARE(StatusBarOf(form)->Panel(5)->x(), 350);

    // The modified mark is text, not markup.
    form.SetModified(true);
    // Plain text keeps " <geändert> " from being read as a markup tag.
    QCOMPARE(last->textFormat(), Qt::PlainText);
    QCOMPARE(last->text(), u" <geändert> "_qs);
}

// Both dialogs are found by object name. Each must be a non-native child of the form, filtering
// for .v24 with v24 as the default suffix. The open dialog needs an existing file, and the save
// dialog asks before overwriting.
void TestMainForm::fileDialogs() {
    TMainForm form(TestIniPath());
    for (QFileDialog* dialog : {FileDialogOf(form, "OpenDialog"), FileDialogOf(form, "SaveDialog")}) {
        QVERIFY(dialog);
        QCOMPARE(dialog->parentWidget(), &form);
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        QCOMPARE(dialog->nameFilters(), QStringList{u"V24/RS232 Dateien (*.v24)"_qs});
        QCOMPARE(dialog->defaultSuffix(), u"v24"_qs);
    }
    QCOMPARE(FileDialogOf(form, "OpenDialog")->acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(FileDialogOf(form, "OpenDialog")->fileMode(), QFileDialog::ExistingFile);
    QCOMPARE(FileDialogOf(form, "SaveDialog")->acceptMode(), QFileDialog::AcceptSave);
    QVERIFY(!FileDialogOf(form, "SaveDialog")->testOption(QFileDialog::DontConfirmOverwrite));
}

// 9050 hundredths of a second are 90.50 s, shown as 00:01:30.50, and settings 254 give 31250 baud.
// repaint() paints at once, and the unchanged texts afterwards show that a paint altered nothing.
void TestMainForm::paintRendersTheModel() {
    TMainForm form(TestIniPath());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // Every change goes through the document, which the window follows at once; the grid renders
    // every cell from the list when it paints, and a paint changes nothing.
    TV24Cue cue;
    cue.Time = 9050;
    form.Document()->InsertCues(0, {cue});
    form.Document()->SetSettings(254);
    QCOMPARE(StatusBarOf(form)->PanelText(0), u" 1 Cue"_qs);
    QCOMPARE(StatusBarOf(form)->PanelText(1), u" 31250 Baud"_qs);
    QCOMPARE(GridOf(form)->Cells(0, 1), u"00:01:30.50"_qs);
    form.repaint();
    QCOMPARE(StatusBarOf(form)->PanelText(0), u" 1 Cue"_qs);
    QCOMPARE(StatusBarOf(form)->PanelText(1), u" 31250 Baud"_qs);
    QCOMPARE(GridOf(form)->Cells(0, 1), u"00:01:30.50"_qs);
}

// The first paint is awaited. Then 200 ms let pending paints end before the count is reset, and
// the next 500 ms must pass without a single paint.
void TestMainForm::idleWindowDoesNotRepaint() {
    TMainForm form(TestIniPath());
    TPaintCounter counter(&form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY(counter.Count > 0);

    // Every paint of the window refreshes the grid and the status bar; that must not ask for the
    // next paint.
    QTest::qWait(200);
    counter.Count = 0;
    QTest::qWait(500);
    QCOMPARE(counter.Count, 0);

    // A real change is painted once and then the window is quiet again.
    form.SetModified(true);
    // SetModified(true) changes panel 5, which must bring at least one paint; after the same
    // settling the window must be quiet again.
    QTRY_VERIFY(counter.Count > 0);
    QTest::qWait(200);
    counter.Count = 0;
    QTest::qWait(300);
    QCOMPARE(counter.Count, 0);
}

// The window must be active so typed keys reach the grid. Typing on row 1, column 1 opens the
// in-place editor holding "abc".
void TestMainForm::paintKeepsTheOpenEdit() {
    TMainForm form(TestIniPath());
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    GridOf(form)->setFocus();
    GridOf(form)->SetRow(1);
    GridOf(form)->SetCol(1);
    for (const char c : {'a', 'b', 'c'})
        QTest::keyClick(QApplication::focusWidget(), c);
    QVERIFY(GridOf(form)->EditorMode());
    QCOMPARE(GridOf(form)->InplaceEditor()->text(), u"abc"_qs);

    // The pointer passing over a tool button repaints it, and with it the window behind it. What is
    // being typed stays, and the window stays quiet while the editor is open.
    TPaintCounter counter(&form);
    // update() only schedules a paint of the button; QTRY_VERIFY waits until it has come.
    ButtonOf(form, "BtnNew")->update();
    QTRY_VERIFY(counter.Count > 0);
    QCOMPARE(GridOf(form)->InplaceEditor()->text(), u"abc"_qs);
    // From here on the grid and the widgets under it are left out, so only paints elsewhere in the
    // window count over the next 1200 ms.
    counter.Ignored = GridOf(form);
    QTest::qWait(200);
    counter.Count = 0;
    QTest::qWait(1200);
    QCOMPARE(counter.Count, 0);
    QCOMPARE(GridOf(form)->InplaceEditor()->text(), u"abc"_qs);
}

// A click on BtnExit must hide the window; QTRY_VERIFY waits for that.
void TestMainForm::exitClosesTheWindow() {
    TMainForm form(TestIniPath());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QTest::mouseClick(ButtonOf(form, "BtnExit"), Qt::LeftButton);
    QTRY_VERIFY(!form.isVisible());
    // Closing is not destroying: the document lives until the window is freed.
    QVERIFY(form.Document());
}

// A recovery copy that cannot be written is said in a box beside the window, which does not stop
// the user from working; once per run of failures.
void TestMainForm::recoveryCopyFailureIsShown() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A regular file named state stands where XDG_STATE_HOME will point, so no folder can be
    // created below it.
    const QString blocked = dir.filePath(u"state"_qs);
    {
        QFile file(blocked); // a file where the state folder's parent should be
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QByteArray stateHome = qgetenv("XDG_STATE_HOME");
    // The variable holds the blocked path only while the form is built and is restored right
    // after. The test therefore relies on the form taking the location during construction.
    qputenv("XDG_STATE_HOME", QFile::encodeName(blocked));
    TMainForm form(TestIniPath());
    qputenv("XDG_STATE_HOME", stateHome);
    form.show();
    const auto boxes = [] {
        QList<QMessageBox*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w);
                box && box->isVisible() && box->objectName() == u"RecoveryCopyFailure"_qs)
                found += box;
        return found;
    };
    // Two inserted lines leave the document modified, which gives the recovery copy something to
    // write.
    form.Document()->InsertCue(0);
    form.Document()->InsertCue(0);
    QVERIFY(form.Modified());
    // Two writes fail in a row, with queued events run after each; still exactly one box may show.
    for (int i = 0; i < 2; ++i) {
        form.Autosave()->WriteNow();
        form.Autosave()->Flush();
        QCoreApplication::processEvents();
    }
    const QList<QMessageBox*> shown = boxes();
    QCOMPARE(shown.size(), 1);
    QVERIFY(!shown[0]->isModal());
    QVERIFY2(shown[0]->text().contains(u"Wiederherstellungskopie"_qs), qPrintable(shown[0]->text()));
    // The message must name the blocked path in the platform's native separators.
    QVERIFY2(shown[0]->text().contains(QDir::toNativeSeparators(blocked)), qPrintable(shown[0]->text()));
    // The window goes on taking edits.
    form.Document()->InsertCue(0);
    QCOMPARE(form.Document()->List().Count(), 3);
    // Closes the box before the form goes away.
    shown[0]->close();
}

// A long list's rows reach the grid in pieces; a key pressed meanwhile moves in the whole list.
void TestMainForm::keysSeeEveryRowOfAGrowingList() {
    TMainForm form(TestIniPath());
    auto* model = qobject_cast<TCueTableModel*>(GridOf(form)->model());
    QVERIFY(model);
    // The rows of the 1000-line import then reach the grid in pieces, so the model is still
    // growing when the key comes.
    model->SetResetPieces(10, 10);
    form.show();
    TV24List list;
    for (int i = 0; i < 1000; ++i)
        list.AddNew().Time = i;
    form.Document()->Import(list);
    QVERIFY(model->Growing());
    GridOf(form)->setFocus();
    // Ctrl+End must first finish the growth, so that the end it moves to is the real end of the
    // 1000 lines.
    QTest::keyClick(GridOf(form), Qt::Key_End, Qt::ControlModifier);
    QVERIFY(!model->Growing());
    // Grid row 1000 is the last line and 1001 the spare row, so Ctrl+End must have reached at
    // least the last line.
    QCOMPARE(model->rowCount(), 1001); // and the line for a new cue
    QVERIFY2(GridOf(form)->Row() >= 1000, qPrintable(QString::number(GridOf(form)->Row())));
}

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
