// The interface settings dialog and the Info dialog framed by openbox on a real X server (run through
// tests/common/run-x11.sh): a fixed frame whose caption bar offers the close box, neither maximise nor
// resize. What the window manager offers is read back from it with xprop, as it tells the desktop
// (_NET_WM_ALLOWED_ACTIONS), beside what the program asks for (Motif hints, size hints).
//
// Openbox gives every dialog window a minimise button and full screen whatever the hints say: it
// ignores the Motif bits for minimise by design and adds full screen to the dialog type. Those two are
// the window manager's, not the program's, and are not checked here.
#include "about.h"
#include "options.h"
#include "x11hints.h"

#include <QDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// One property of the window's X window as xprop prints it; empty when it is not set.
QString Property(const QWidget& window, const QString& name) {
    QProcess xprop;
    xprop.start(u"xprop"_s, {u"-id"_s, QString::number(window.winId()), name});
    if (!xprop.waitForFinished(10000))
        return {};
    const QString text = QString::fromLocal8Bit(xprop.readAllStandardOutput());
    return text.contains(u"not found"_s) ? QString() : text;
}

// The Motif hints' flags and functions fields; -1 when the property is not set.
struct TMotifHints {
    long flags = -1;
    long functions = -1;
};

TMotifHints MotifHints(const QWidget& window) {
    const QRegularExpression re(u"= (0x[0-9a-f]+|\\d+), (0x[0-9a-f]+|\\d+)"_s);
    const auto match = re.match(Property(window, u"_MOTIF_WM_HINTS"_s));
    if (!match.hasMatch())
        return {};
    return {match.captured(1).toLong(nullptr, 0), match.captured(2).toLong(nullptr, 0)};
}

// Motif bits.
constexpr long MwmHintsFunctions = 1;
constexpr long MwmFuncAll = 1;
constexpr long MwmFuncMinimize = 8;
constexpr long MwmFuncMaximize = 16;
constexpr long MwmFuncClose = 32;

} // namespace

class TestDialogFrameX11 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void onlyTheCloseBox_data();
    void onlyTheCloseBox();
};

void TestDialogFrameX11::initTestCase() {
    if (QGuiApplication::platformName() != u"xcb"_s)
        QSKIP("needs an X server with a window manager; run through tests/common/run-x11.sh");
}

void TestDialogFrameX11::onlyTheCloseBox_data() {
    QTest::addColumn<QString>("dialog");
    QTest::newRow("interface settings") << u"options"_s;
    QTest::newRow("Info") << u"about"_s;
}

void TestDialogFrameX11::onlyTheCloseBox() {
    QFETCH(QString, dialog);
    QWidget owner;
    owner.resize(640, 480);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    std::unique_ptr<QDialog> shown;
    if (dialog == u"options")
        shown = std::make_unique<TOptionForm>(&owner);
    else
        shown = std::make_unique<TAboutForm>(u"Titel"_s, &owner);
    // Shown as its modal run shows it.
    shown->setModal(true);
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
    // The window manager announces what it offers once it has framed the window.
    QVERIFY(
        QTest::qWaitFor([&] { return !Property(*shown, u"_NET_WM_ALLOWED_ACTIONS"_s).isEmpty(); }, 10000));
    // With the program's own hints, so that a failure shows what was asked for.
    const QString actions = Property(*shown, u"_NET_WM_ALLOWED_ACTIONS"_s) +
                            Property(*shown, u"_MOTIF_WM_HINTS"_s) +
                            Property(*shown, u"_NET_WM_WINDOW_TYPE"_s);
    QVERIFY2(actions.contains(u"_NET_WM_ACTION_CLOSE"_s), qPrintable(actions));
    QVERIFY2(actions.contains(u"_NET_WM_ACTION_MOVE"_s), qPrintable(actions));
    for (const QString& offered :
         {u"_NET_WM_ACTION_MAXIMIZE_HORZ"_s, u"_NET_WM_ACTION_MAXIMIZE_VERT"_s, u"_NET_WM_ACTION_RESIZE"_s})
        QVERIFY2(!actions.contains(offered), qPrintable(actions));

    // What the program asks for: the close function without minimise or maximise, and a size that
    // cannot change (Qt always adds the Motif resize bit; the size hints settle it).
    const TMotifHints motif = MotifHints(*shown);
    QVERIFY((motif.flags & MwmHintsFunctions) != 0);
    QVERIFY((motif.functions & MwmFuncClose) != 0);
    QCOMPARE(motif.functions & (MwmFuncAll | MwmFuncMinimize | MwmFuncMaximize), 0L);
    const QString hints = NormalHints(*shown);
    QCOMPARE(HintPair(hints, u"program specified minimum size"_s), shown->size());
    QCOMPARE(HintPair(hints, u"program specified maximum size"_s), shown->size());
}

QTEST_MAIN(TestDialogFrameX11)
#include "tst_dialogframex11.moc"
