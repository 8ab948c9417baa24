// A file dialog run from the main window on a real X server with openbox (run through
// tests/common/run-x11.sh): whatever was typed into it, the main window has its keyboard and mouse
// back afterwards. Offscreen runs do not show the fault this guards against: a completion list left
// mapped with its pop-up grab after the dialog closed.
#include "cuegrid.h"
#include "cuetablemodel.h"
#include "formparts.h"
#include "mainform.h"
#include "testinipath.h"
#include "toolbar.h"
#include "v24file.h"

#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

bool Xdotool(const QStringList& args) {
    return QProcess::execute(u"xdotool"_s, args) == 0;
}

// Pop-up windows of this program that are shown: a completion list, a menu.
QStringList ShownPopups() {
    QStringList shown;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowType() == Qt::Popup)
            shown << QString::fromLatin1(widget->metaObject()->className());
    return shown;
}

QPoint CellCentre(const TCueGrid& grid, int col, int row) {
    const QRect cell = grid.visualRect(grid.model()->index(row - 1, col));
    return grid.viewport()->mapToGlobal(cell.center());
}

} // namespace

class TestFileDialogX11 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void typedNameGivesTheWindowBack();
};

void TestFileDialogX11::initTestCase() {
    if (QGuiApplication::platformName() != u"xcb"_s)
        QSKIP("needs an X server with a window manager; run through tests/common/run-x11.sh");
}

void TestFileDialogX11::typedNameGivesTheWindowBack() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // An empty document, so that the first grid row is the spare row; a second file with the same
    // start keeps the completion list open while the full name is typed.
    TV24List empty;
    const QString path = dir.filePath(u"cues.v24"_s);
    QVERIFY(v24::WriteFile(path, empty));
    QVERIFY(v24::WriteFile(dir.filePath(u"cues-more.v24"_s), empty));

    TMainForm form(TestIniPath());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    GridOf(form)->setFocus();
    QTRY_VERIFY(GridOf(form)->hasFocus());

    // Types the path into "Dateiname" with real key presses and accepts it with Enter while the
    // completion list is shown.
    bool listShown = false;
    bool typed = false;
    QTimer::singleShot(0, &form, [&] {
        QFileDialog* dialog = nullptr;
        if (!QTest::qWaitFor([&] {
                dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                return dialog != nullptr && dialog->isActiveWindow();
            }))
            return;
        auto* name = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s);
        if (name == nullptr || !QTest::qWaitFor([name] { return name->hasFocus(); })) {
            dialog->reject();
            return;
        }
        typed = Xdotool({u"type"_s, u"--delay"_s, u"40"_s, path});
        typed = typed && QTest::qWaitFor([&] { return name->text() == path; });
        listShown = name->completer() != nullptr &&
                    QTest::qWaitFor([name] { return name->completer()->popup()->isVisible(); }, 5000);
        if (!Xdotool({u"key"_s, u"Return"_s}))
            dialog->reject();
    });
    ButtonOf(form, "BtnOpen")->click();

    QVERIFY(typed);
    QVERIFY2(listShown, "the completion list did not show; the test would prove nothing");
    QCOMPARE(QDir::fromNativeSeparators(form.FileName()), path);
    QCOMPARE(form.Document()->List().Count(), 0);

    // Nothing of the dialog is left on screen to hold the keyboard and the mouse.
    QTest::qWait(300);
    QCOMPARE(ShownPopups(), QStringList());
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    QTRY_COMPARE(QApplication::activeWindow(), &form);

    // Keys reach the grid: Right to the ASCII column, then three edits ended by Enter, each followed by
    // Down to the new spare row; the first opened with F2, the others by the typed text.
    QVERIFY(Xdotool({u"key"_s, u"Right"_s}));
    QTRY_COMPARE(GridOf(form)->Col(), 1);
    const QStringList texts = {u"ab"_s, u"cd"_s, u"ef"_s};
    for (int i = 0; i < texts.size(); ++i) {
        if (i == 0)
            QVERIFY(Xdotool({u"key"_s, u"F2"_s}));
        QVERIFY(Xdotool({u"type"_s, u"--delay"_s, u"40"_s, texts[i]}));
        QVERIFY(Xdotool({u"key"_s, u"Return"_s}));
        QTRY_COMPARE(form.Document()->List().Count(), i + 1);
        QTRY_VERIFY(!GridOf(form)->EditorMode());
        QVERIFY(Xdotool({u"key"_s, u"Down"_s}));
        QTRY_COMPARE(GridOf(form)->Row(), i + 2);
    }
    for (int i = 0; i < texts.size(); ++i)
        QCOMPARE(TCueTableModel::AsciiText(form.Document()->List().GetCue(i)), texts[i]);

    // The first click lands: it moves the current cell to the HEX cell it hits.
    const QPoint target = CellCentre(*GridOf(form), 2, 2);
    QVERIFY(Xdotool({u"mousemove"_s, u"--sync"_s, QString::number(target.x()), QString::number(target.y())}));
    QVERIFY(Xdotool({u"click"_s, u"1"_s}));
    QTRY_COMPARE(GridOf(form)->Col(), 2);
    QCOMPARE(GridOf(form)->Row(), 2);
}

QTEST_MAIN(TestFileDialogX11)
#include "tst_filedialogx11.moc"
