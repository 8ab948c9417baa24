/*
 * Checks the Info dialog TAboutForm: its texts, the fixed place and alignment of each named
 * control, a fixed-size window with only a close button, its two pictures, that only Ok takes the
 * focus, and which keys close it. Most tests build a form directly, show it and inspect it.
 * runDialog instead queues an action with WhenModal before RunAboutDialog starts its modal run, so
 * the action can press Enter on the running dialog and let the run return. Every test passes
 * Title, and the window title is expected to be that title behind a leading " Info ".
 */
#include "about.h"
#include "modaldriver.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {
// Built from adjacent literals, so KADENZO_VERSION must be a string literal; the two spaces before
// V are part of the expected text.
const QString Title = u"ORVANDE Kadenzo  V" KADENZO_VERSION ""_s;
}

class TestAboutForm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void texts();
    void layout_data();
    void layout();
    void window();
    void pictures();
    void onlyOkTakesFocus();
    void closing_data();
    void closing();
    void runDialog();
};

void TestAboutForm::texts() {
    TAboutForm form(Title);
    // The window title is the given title prefixed with " Info ", leading space included.
    QCOMPARE(form.windowTitle(), u" Info ORVANDE Kadenzo  V" KADENZO_VERSION ""_s);
    QCOMPARE(form.Label1->text(), Title);
    QCOMPARE(form.Label5->text(), u"Editor f\u00fcr V24-Dateien mit Version 2.0"_s);
    QCOMPARE(form.Label6->text(), u"maximale Datenl\u00e4nge per Zeile = 16 Bytes"_s);
    QCOMPARE(form.BtnOk->text(), u"Ok"_s);
    // The maker's lines: our own, each one line that fits its label.
    const QList<QLabel*> maker = {form.Label2, form.Label3, form.Label4};
    const QStringList expected = {TAboutForm::CopyrightLine, TAboutForm::AddressLine,
                                  TAboutForm::ContactLine};
    // Pairs each label with its expected text by index, so maker and expected must stay in the
    // same order.
    for (qsizetype i = 0; i < maker.size(); ++i) {
        QCOMPARE(maker[i]->text(), expected[i]);
        QVERIFY(!maker[i]->text().isEmpty());
        QVERIFY(!maker[i]->text().contains(u'\n'));
    }
    // The labels do not grow: each text must fit its label's width.
    for (const QLabel* label : {form.Label1, form.Label2, form.Label3, form.Label4, form.Label5, form.Label6})
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                 qPrintable(label->text()));
    QVERIFY(TAboutForm::CopyrightLine.contains(u"ORVANDE"_s));
    QVERIFY(TAboutForm::ContactLine.contains(u'@'));
    // Another title shows as given.
    TAboutForm other(u"X"_s);
    QCOMPARE(other.windowTitle(), u" Info X"_s);
    QCOMPARE(other.Label1->text(), u"X"_s);
}

void TestAboutForm::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<int>("alignment"); // horizontal alignment of a label's text; 0 for other controls

    // Alignments are kept as int so that a row can give 0 for controls that are not labels and
    // skip the label check.
    const int centred = Qt::AlignHCenter;
    const int left = Qt::AlignLeft;
    QTest::newRow("Image1") << u"Image1"_s << QRect(6, 8, 32, 32) << 0;
    QTest::newRow("Label1") << u"Label1"_s << QRect(45, 16, 240, 17) << centred;
    QTest::newRow("Label2") << u"Label2"_s << QRect(45, 40, 240, 17) << centred;
    QTest::newRow("Label3") << u"Label3"_s << QRect(45, 64, 240, 17) << centred;
    QTest::newRow("Label4") << u"Label4"_s << QRect(45, 88, 240, 17) << centred;
    QTest::newRow("Bevel1") << u"Bevel1"_s << QRect(0, 108, 329, 3) << 0;
    QTest::newRow("Label5") << u"Label5"_s << QRect(61, 120, 220, 17) << left;
    QTest::newRow("Label6") << u"Label6"_s << QRect(61, 144, 220, 17) << left;
    // Bevel2 starts one pixel left of the client area, and both bevels are 329 wide, more than the
    // 299-pixel form.
    QTest::newRow("Bevel2") << u"Bevel2"_s << QRect(-1, 164, 329, 3) << 0;
    QTest::newRow("Image2") << u"Image2"_s << QRect(8, 176, 140, 38) << 0;
    QTest::newRow("BtnOk") << u"BtnOk"_s << QRect(168, 184, 105, 25) << 0;
}

void TestAboutForm::layout() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(int, alignment);

    TAboutForm form(Title);
    form.show();
    auto* widget = form.findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), geometry);
    if (alignment != 0) {
        auto* label = qobject_cast<QLabel*>(widget);
        QVERIFY(label);
        // The mask drops vertical flags, so a label aligned AlignHCenter | AlignVCenter still
        // compares equal to AlignHCenter.
        QCOMPARE(int(label->alignment() & Qt::AlignHorizontal_Mask), alignment);
    }
    // Only the bevels are checked as sunken horizontal lines. For Bevel1, right() is 0 + 329 - 1 =
    // 328, which is at least the form width of 299.
    if (auto* frame = qobject_cast<QFrame*>(widget); frame && name.startsWith(u"Bevel"_s)) {
        QCOMPARE(frame->frameShape(), QFrame::HLine);
        QCOMPARE(frame->frameShadow(), QFrame::Sunken);
        // Wider than the client area: cut off at its right edge.
        QVERIFY(frame->geometry().right() >= form.width());
    }
}

void TestAboutForm::window() {
    TAboutForm form(Title);
    // Size, minimum and maximum are all equal, which is what keeps the window from being resized.
    QCOMPARE(form.size(), QSize(299, 223));
    QCOMPARE(form.minimumSize(), QSize(299, 223));
    QCOMPARE(form.maximumSize(), QSize(299, 223));
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    // pixelSize() is -1 for a font sized in points, so this also requires the font to be set in
    // pixels.
    QCOMPARE(form.font().pixelSize(), 11);
    QVERIFY(form.BtnOk->isDefault());
}

void TestAboutForm::pictures() {
    TAboutForm form(Title);
    const QPixmap icon = form.Image1->pixmap();
    const QPixmap logo = form.Image2->pixmap();
    QCOMPARE(icon.size(), QSize(32, 32));
    QCOMPARE(logo.size(), QSize(140, 38));

    // At most 16 colours each; the logo's background is transparent.
    const auto colours = [](const QImage& image) {
        // Counts the distinct ARGB values of pixels that are not fully transparent, so a
        // transparent background is not counted as a colour.
        QSet<QRgb> set;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) != 0)
                    set.insert(image.pixel(x, y));
        return set.size();
    };
    // Converted to ARGB32 so that pixel() returns alpha and colour the same way, whatever format
    // the pixmap is stored in.
    const QImage iconImage = icon.toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage logoImage = logo.toImage().convertToFormat(QImage::Format_ARGB32);
    QVERIFY(colours(iconImage) >= 2);
    QVERIFY(colours(iconImage) <= 16);
    QVERIFY(colours(logoImage) >= 2);
    QVERIFY(colours(logoImage) <= 16);
    QVERIFY(logoImage.hasAlphaChannel());
    // (0,0) and (139,0) are the two top corners of the 140-pixel-wide logo, where the background
    // must be see-through.
    QCOMPARE(qAlpha(logoImage.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(logoImage.pixel(139, 0)), 0);
}

void TestAboutForm::onlyOkTakesFocus() {
    TAboutForm form(Title);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Polls until the focus arrives, because it is only given once the window is active.
    QTRY_COMPARE(QApplication::focusWidget(), form.BtnOk);
    for (QWidget* child : form.findChildren<QWidget*>()) {
        if (child != form.BtnOk)
            QVERIFY2(child->focusPolicy() == Qt::NoFocus, qPrintable(child->objectName()));
    }
    // Every other child has NoFocus, so Tab has nowhere to go and the focus stays on Ok.
    QTest::keyClick(form.BtnOk, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.BtnOk);
}

void TestAboutForm::closing_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Ok") << u"ok"_s << true;
    QTest::newRow("Enter") << u"enter"_s << true;
    QTest::newRow("keypad Enter") << u"keypad-enter"_s << true;
    QTest::newRow("close box") << u"close"_s << true;
    QTest::newRow("Escape") << u"escape"_s << false;
}

void TestAboutForm::closing() {
    QFETCH(QString, action);
    QFETCH(bool, closes);

    TAboutForm form(Title);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Preset to StuckResult so that an action that leaves the dialog open keeps -1. That tells it
    // apart from a close, which sets Rejected.
    form.setResult(StuckResult);
    if (action == u"ok"_s)
        QTest::mouseClick(form.BtnOk, Qt::LeftButton);
    else if (action == u"enter"_s)
        QTest::keyClick(&form, Qt::Key_Return);
    else if (action == u"keypad-enter"_s)
        QTest::keyClick(&form, Qt::Key_Enter, Qt::KeypadModifier);
    else if (action == u"close"_s)
        form.close();
    else if (action == u"escape"_s)
        QTest::keyClick(&form, Qt::Key_Escape);
    QCOMPARE(form.isVisible(), !closes);
    // Every closing action, Ok included, is expected to leave the result Rejected.
    QCOMPARE(form.result(), closes ? int(QDialog::Rejected) : StuckResult);
}

void TestAboutForm::runDialog() {
    QWidget mainWindow;
    mainWindow.setGeometry(100, 100, 500, 266);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));

    QString caption;
    bool owned = false;
    bool closedByEnter = false;
    // Queued before RunAboutDialog, because its modal run blocks. The lambda runs on the live
    // dialog, and its captures are read after the run returns.
    WhenModal([&](QDialog* dialog) {
        caption = dialog->windowTitle();
        owned = dialog->parentWidget() == &mainWindow;
        QTest::keyClick(dialog, Qt::Key_Return);
        closedByEnter = !dialog->isVisible();
    });
    RunAboutDialog(&mainWindow, Title);
    QCOMPARE(caption, u" Info "_s + Title);
    QVERIFY(owned);
    QVERIFY(closedByEnter);
    // After the run, no TAboutForm is left among the main window's children.
    QVERIFY(mainWindow.findChildren<TAboutForm*>().isEmpty());
}

QTEST_MAIN(TestAboutForm)
#include "tst_aboutform.moc"
