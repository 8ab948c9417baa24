/*
 * Checks the interface settings dialog TOptionForm, which edits one settings byte through four
 * combo boxes. It covers layout and items, how a byte is shown and what Ok writes back, which keys
 * and buttons close the dialog, the tab chain, which button is drawn as the default, and the modal
 * run through RunOptionsDialog. Most tests set Settings and show the form with ShowFor, then click
 * or type and read result() and Settings. runDialog drives the modal run with WhenModal and checks
 * that the byte passed in changes only when the dialog is accepted.
 */
#include "modaldriver.h"
#include "options.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStyleOption>
#include <QTest>

#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

// Shows the dialog for settings, active and with the focus on its first control.
void ShowFor(TOptionForm& form, std::uint8_t settings) {
    // Set before show, because the showAndOk rows expect the boxes to be filled from Settings when
    // the form is shown.
    form.Settings = settings;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
}

void SelectText(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    // A text that is not among the items fails with that text, instead of leaving the box at index
    // -1.
    QVERIFY2(index >= 0, qPrintable(text));
    box->setCurrentIndex(index);
}

} // namespace

class TestOptionForm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void layout_data();
    void layout();
    void window();
    void items();
    void showAndOk_data();
    void showAndOk();
    void chosenItemsOk_data();
    void chosenItemsOk();
    void keys_data();
    void keys();
    void tabOrder();
    void drawnDefaultFollowsEnter_data();
    void drawnDefaultFollowsEnter();
    void okShowsItsFocus();
    void runDialog_data();
    void runDialog();
};

void TestOptionForm::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::newRow("Label1") << u"Label1"_s << QRect(8, 20, 89, 17) << u"Baudrate"_s;
    QTest::newRow("Label2") << u"Label2"_s << QRect(8, 52, 89, 17) << u"Datenbits"_s;
    QTest::newRow("Label3") << u"Label3"_s << QRect(8, 84, 89, 17) << u"Parit\u00e4t"_s;
    QTest::newRow("Label4") << u"Label4"_s << QRect(8, 116, 89, 17) << u"Stopbits"_s;
    QTest::newRow("ComboBoxBaud") << u"ComboBoxBaud"_s << QRect(104, 16, 97, 21) << QString();
    QTest::newRow("ComboBoxNBit") << u"ComboBoxNBit"_s << QRect(104, 48, 97, 21) << QString();
    QTest::newRow("ComboBoxPBit") << u"ComboBoxPBit"_s << QRect(104, 80, 97, 21) << QString();
    QTest::newRow("ComboBoxSBit") << u"ComboBoxSBit"_s << QRect(104, 112, 97, 21) << QString();
    QTest::newRow("BtnOk") << u"BtnOk"_s << QRect(240, 56, 81, 33) << u"Ok"_s;
    QTest::newRow("BtnCancel") << u"BtnCancel"_s << QRect(240, 104, 81, 33) << u"Abbrechen"_s;
}

void TestOptionForm::layout() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    TOptionForm form;
    form.show();
    auto* widget = form.findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), geometry);
    // Only labels and buttons carry a text. Combo box rows give an empty one and are checked
    // instead for not being editable.
    if (auto* label = qobject_cast<QLabel*>(widget))
        QCOMPARE(label->text(), text);
    if (auto* button = qobject_cast<QPushButton*>(widget))
        QCOMPARE(button->text(), text);
    if (auto* box = qobject_cast<QComboBox*>(widget))
        QVERIFY(!box->isEditable());
}

void TestOptionForm::window() {
    TOptionForm form;
    QCOMPARE(form.windowTitle(), u" Schnittstellen - Einstellungen"_s);
    QCOMPARE(form.size(), QSize(338, 149));
    QCOMPARE(form.minimumSize(), QSize(338, 149));
    QCOMPARE(form.maximumSize(), QSize(338, 149));
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    QCOMPARE(form.font().pixelSize(), 11);
    // The members are the designed controls.
    QCOMPARE(form.BtnOk, form.findChild<QPushButton*>(u"BtnOk"_s));
    QCOMPARE(form.BtnCancel, form.findChild<QPushButton*>(u"BtnCancel"_s));
    QCOMPARE(form.ComboBoxBaud, form.findChild<QComboBox*>(u"ComboBoxBaud"_s));
    QCOMPARE(form.ComboBoxSBit, form.findChild<QComboBox*>(u"ComboBoxSBit"_s));
    QCOMPARE(form.Label4, form.findChild<QLabel*>(u"Label4"_s));
    // Ok has the focus at first, so Enter presses it, and it is drawn as the default button.
    QCOMPARE(form.focusWidget(), form.BtnOk);
    // Only Ok starts as the default. drawnDefaultFollowsEnter checks how this moves with the
    // focus.
    QVERIFY(form.BtnOk->isDefault());
    QVERIFY(!form.BtnCancel->isDefault());
}

void TestOptionForm::items() {
    const auto texts = [](const QComboBox* box) {
        QStringList list;
        for (int i = 0; i < box->count(); ++i)
            list << box->itemText(i);
        return list;
    };
    TOptionForm form;
    // Baud items are not in rate order, since 31250 comes after 38400. Indexes used elsewhere,
    // such as 4 for 19200 in keys(), depend on this order.
    QCOMPARE(texts(form.ComboBoxBaud),
             QStringList({u"1200"_s, u"2400"_s, u"4800"_s, u"9600"_s, u"19200"_s, u"38400"_s, u"31250"_s}));
    QCOMPARE(texts(form.ComboBoxNBit), QStringList({u"7"_s, u"8"_s}));
    QCOMPARE(texts(form.ComboBoxPBit), QStringList({u"none"_s, u"odd"_s, u"even"_s}));
    QCOMPARE(texts(form.ComboBoxSBit), QStringList({u"1"_s, u"2"_s}));
}

void TestOptionForm::showAndOk_data() {
    QTest::addColumn<int>("settings");
    QTest::addColumn<QStringList>("shown"); // baud, data bits, parity, stop bits
    QTest::addColumn<int>("afterOk");

    // The rows show that Ok writes the byte back from the shown items. 255 and 227 show the same
    // items as 99 and both end as 99, and 7 ends as 3.
    QTest::newRow("99 default") << 99 << QStringList({u"9600"_s, u"8"_s, u"none"_s, u"2"_s}) << 99;
    QTest::newRow("255 no settings") << 255 << QStringList({u"9600"_s, u"8"_s, u"none"_s, u"2"_s}) << 99;
    QTest::newRow("7 baud code 7") << 7 << QStringList({u"9600"_s, u"7"_s, u"none"_s, u"1"_s}) << 3;
    QTest::newRow("254 parity code 3") << 254 << QStringList({u"31250"_s, u"8"_s, u"none"_s, u"2"_s}) << 102;
    QTest::newRow("227 bit 7 set") << 227 << QStringList({u"9600"_s, u"8"_s, u"none"_s, u"2"_s}) << 99;
    // 0 shows the first item of every box and stays 0 after Ok.
    QTest::newRow("0") << 0 << QStringList({u"1200"_s, u"7"_s, u"none"_s, u"1"_s}) << 0;
    QTest::newRow("13 odd 38400") << 13 << QStringList({u"38400"_s, u"7"_s, u"odd"_s, u"1"_s}) << 13;
    QTest::newRow("118 highest") << 118 << QStringList({u"31250"_s, u"8"_s, u"even"_s, u"2"_s}) << 118;
}

void TestOptionForm::showAndOk() {
    QFETCH(int, settings);
    QFETCH(QStringList, shown);
    QFETCH(int, afterOk);

    TOptionForm form;
    // Items left selected from a previous state must not survive showing.
    form.ComboBoxBaud->setCurrentIndex(5);
    form.ComboBoxPBit->setCurrentIndex(1);
    ShowFor(form, static_cast<std::uint8_t>(settings));
    QCOMPARE(QStringList({form.ComboBoxBaud->currentText(), form.ComboBoxNBit->currentText(),
                          form.ComboBoxPBit->currentText(), form.ComboBoxSBit->currentText()}),
             shown);
    QCOMPARE(form.Settings, settings); // showing changes nothing yet

    QTest::mouseClick(form.BtnOk, Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QVERIFY(!form.isVisible());
    QCOMPARE(int(form.Settings), afterOk);
}

void TestOptionForm::chosenItemsOk_data() {
    QTest::addColumn<QStringList>("chosen"); // baud, data bits, parity, stop bits
    QTest::addColumn<int>("expected");
    QTest::newRow("19200 7 even 1") << QStringList({u"19200"_s, u"7"_s, u"even"_s, u"1"_s}) << 20;
    QTest::newRow("31250 8 odd 2") << QStringList({u"31250"_s, u"8"_s, u"odd"_s, u"2"_s}) << 110;
    QTest::newRow("1200 7 none 2") << QStringList({u"1200"_s, u"7"_s, u"none"_s, u"2"_s}) << 32;
}

void TestOptionForm::chosenItemsOk() {
    QFETCH(QStringList, chosen);
    QFETCH(int, expected);

    TOptionForm form;
    ShowFor(form, 255);
    SelectText(form.ComboBoxBaud, chosen[0]);
    SelectText(form.ComboBoxNBit, chosen[1]);
    SelectText(form.ComboBoxPBit, chosen[2]);
    SelectText(form.ComboBoxSBit, chosen[3]);
    QTest::mouseClick(form.BtnOk, Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(int(form.Settings), expected);
}

void TestOptionForm::keys_data() {
    QTest::addColumn<QString>("focus"); // object name of the control with the focus
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<int>("result");

    // Enter answers the focused button, else the default button Abbrechen.
    QTest::newRow("Enter on Ok") << u"BtnOk"_s << int(Qt::Key_Return) << true << int(QDialog::Accepted);
    QTest::newRow("Enter on Abbrechen")
        << u"BtnCancel"_s << int(Qt::Key_Return) << true << int(QDialog::Rejected);
    QTest::newRow("Enter on baud") << u"ComboBoxBaud"_s << int(Qt::Key_Return) << true
                                   << int(QDialog::Rejected);
    QTest::newRow("keypad Enter on parity")
        << u"ComboBoxPBit"_s << int(Qt::Key_Enter) << true << int(QDialog::Rejected);
    QTest::newRow("Enter on stop bits")
        << u"ComboBoxSBit"_s << int(Qt::Key_Return) << true << int(QDialog::Rejected);
    // No button answers Escape.
    QTest::newRow("Escape on Ok") << u"BtnOk"_s << int(Qt::Key_Escape) << false << -1;
    QTest::newRow("Escape on Abbrechen") << u"BtnCancel"_s << int(Qt::Key_Escape) << false << -1;
    QTest::newRow("Escape on data bits") << u"ComboBoxNBit"_s << int(Qt::Key_Escape) << false << -1;
}

void TestOptionForm::keys() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(bool, closes);
    QFETCH(int, result);

    TOptionForm form;
    ShowFor(form, 255);
    // A choice that would change the byte on Ok.
    form.ComboBoxBaud->setCurrentIndex(4);
    auto* target = form.findChild<QWidget*>(focus);
    QVERIFY(target);
    target->setFocus();
    // Waits until the focus has really moved, so that the key goes to the intended control.
    QTRY_COMPARE(QApplication::focusWidget(), target);

    // Key_Enter is sent with KeypadModifier, as the keypad sends it; Return and Escape are sent
    // without modifiers.
    QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(form.isVisible(), !closes);
    if (closes) {
        // The expected result also decides the byte: only Accepted writes the new choice back.
        QCOMPARE(form.result(), result);
        QCOMPARE(int(form.Settings), result == QDialog::Accepted ? 100 : 255); // 19200, 8, none, 2
    } else {
        QCOMPARE(int(form.Settings), 255);
    }
}

void TestOptionForm::tabOrder() {
    TOptionForm form;
    ShowFor(form, 99);
    const QList<QWidget*> chain = {form.BtnOk,        form.BtnCancel,    form.ComboBoxBaud,
                                   form.ComboBoxNBit, form.ComboBoxPBit, form.ComboBoxSBit};
    QTRY_COMPARE(QApplication::focusWidget(), form.BtnOk);
    // Six Tab presses walk the chain once, and i % size makes the last step expect Ok again, so
    // the chain must wrap round.
    for (qsizetype i = 1; i <= chain.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), chain[i % chain.size()]);
    }
}

void TestOptionForm::drawnDefaultFollowsEnter_data() {
    QTest::addColumn<int>("tabs"); // negative: Shift+Tab
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("drawnDefault");

    // tabs counts presses starting from Ok. For example, -5 with Shift+Tab goes back through stop
    // bits, parity, data bits and baud to Abbrechen.
    QTest::newRow("opened: Ok") << 0 << u"BtnOk"_s << u"BtnOk"_s;
    QTest::newRow("Abbrechen") << 1 << u"BtnCancel"_s << u"BtnCancel"_s;
    QTest::newRow("baud") << 2 << u"ComboBoxBaud"_s << u"BtnCancel"_s;
    QTest::newRow("data bits") << 3 << u"ComboBoxNBit"_s << u"BtnCancel"_s;
    QTest::newRow("parity") << 4 << u"ComboBoxPBit"_s << u"BtnCancel"_s;
    QTest::newRow("stop bits") << 5 << u"ComboBoxSBit"_s << u"BtnCancel"_s;
    QTest::newRow("round to Ok") << 6 << u"BtnOk"_s << u"BtnOk"_s;
    QTest::newRow("back to stop bits") << -1 << u"ComboBoxSBit"_s << u"BtnCancel"_s;
    QTest::newRow("back round to Abbrechen") << -5 << u"BtnCancel"_s << u"BtnCancel"_s;
}

void TestOptionForm::drawnDefaultFollowsEnter() {
    QFETCH(int, tabs);
    QFETCH(QString, focus);
    QFETCH(QString, drawnDefault);

    TOptionForm form;
    ShowFor(form, 255);
    QTRY_COMPARE(QApplication::focusWidget(), form.BtnOk);
    const QList<QPushButton*> buttons = {form.BtnOk, form.BtnCancel};
    const auto defaults = [&buttons] {
        QStringList names;
        for (const QPushButton* button : buttons)
            if (button->isDefault())
                names << button->objectName();
        return names;
    };
    // At every step exactly one button is drawn as the default: the one Enter would press there.
    for (int i = 0; i < std::abs(tabs); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                        tabs < 0 ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(defaults().size(), 1);
        // While a combo box has the focus, Abbrechen must be the drawn default, which agrees with
        // keys(), where Enter on a box rejects.
        const bool onButton = qobject_cast<QPushButton*>(QApplication::focusWidget()) != nullptr;
        QCOMPARE(defaults().first(), onButton ? QApplication::focusWidget()->objectName() : u"BtnCancel"_s);
    }
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    QCOMPARE(defaults(), QStringList{drawnDefault});

    // Enter presses the button drawn as the default.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!form.isVisible());
    // Which result Enter produces follows from the button drawn as the default at that step.
    QCOMPARE(form.result(), int(drawnDefault == u"BtnOk"_s ? QDialog::Accepted : QDialog::Rejected));
}

void TestOptionForm::okShowsItsFocus() {
    TOptionForm form;
    ShowFor(form, 99);
    QTRY_COMPARE(QApplication::focusWidget(), form.BtnOk);
    // Styles draw a focus mark only for a focus the keyboard has moved or shown: the button paints from
    // this state.
    QStyleOption option;
    // initFrom copies the button's and its window's state flags into the option, which is the
    // state a style reads when it paints the button.
    option.initFrom(form.BtnOk);
    QVERIFY(option.state.testFlag(QStyle::State_HasFocus));
    QVERIFY(option.state.testFlag(QStyle::State_KeyboardFocusChange));
}

void TestOptionForm::runDialog_data() {
    QTest::addColumn<int>("settings");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("after");

    // after is the byte once the run ends. Accepted runs write the shown items back: 255 becomes
    // 99, 7 becomes 3, and the chosen 19200, 7, even, 1 becomes 20. Every other run leaves the
    // input unchanged.
    QTest::newRow("Ok on 255") << 255 << u"ok"_s << true << 99;
    QTest::newRow("Ok on 7") << 7 << u"ok"_s << true << 3;
    QTest::newRow("changed then Ok") << 99 << u"choose-ok"_s << true << 20;
    QTest::newRow("Abbrechen") << 255 << u"cancel"_s << false << 255;
    QTest::newRow("changed then Abbrechen") << 99 << u"choose-cancel"_s << false << 99;
    QTest::newRow("close box") << 254 << u"close"_s << false << 254;
    QTest::newRow("Escape, then close box") << 7 << u"escape-close"_s << false << 7;
    QTest::newRow("Enter on a combo box") << 227 << u"combo-enter"_s << false << 227;
}

void TestOptionForm::runDialog() {
    QFETCH(int, settings);
    QFETCH(QString, action);
    QFETCH(bool, accepted);
    QFETCH(int, after);

    QWidget mainWindow;
    mainWindow.setGeometry(200, 150, 500, 266);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));

    bool sawOwnedDialog = false;
    bool escapeKeptOpen = false;
    bool closedByAction = false;
    WhenModal([&](QDialog* dialog) {
        // Any other modal dialog is ignored. That leaves sawOwnedDialog false, so the test fails.
        auto* form = qobject_cast<TOptionForm*>(dialog);
        if (!form)
            return;
        sawOwnedDialog = form->parentWidget() == &mainWindow;
        if (action.startsWith(u"choose"_s)) {
            SelectText(form->ComboBoxBaud, u"19200"_s);
            SelectText(form->ComboBoxNBit, u"7"_s);
            SelectText(form->ComboBoxPBit, u"even"_s);
            SelectText(form->ComboBoxSBit, u"1"_s);
        }
        // endsWith covers both the plain and the choose- actions: ok and choose-ok click Ok,
        // cancel and choose-cancel click Abbrechen.
        if (action.endsWith(u"ok"_s)) {
            form->BtnOk->click();
        } else if (action.endsWith(u"cancel"_s)) {
            form->BtnCancel->click();
        } else if (action == u"close"_s) {
            form->close();
        } else if (action == u"escape-close"_s) {
            // Escape goes first to a combo box and then to Ok. The dialog must still be visible
            // after both before the close box ends it.
            QTest::keyClick(form->ComboBoxBaud, Qt::Key_Escape);
            QTest::keyClick(form->BtnOk, Qt::Key_Escape);
            escapeKeptOpen = form->isVisible();
            form->close();
        } else if (action == u"combo-enter"_s) {
            // Index 2 is even. This change must not reach the byte, because Enter on a box
            // rejects.
            form->ComboBoxPBit->setCurrentIndex(2);
            // As the user would: only a box that really has the focus takes keys.
            if (!QTest::qWaitForWindowActive(form))
                return;
            form->ComboBoxPBit->setFocus();
            // An early return leaves closedByAction false, so the test fails, and the WhenModal
            // timer ends the run with StuckResult.
            if (!QTest::qWaitFor([form] { return QApplication::focusWidget() == form->ComboBoxPBit; }))
                return;
            QTest::keyClick(form->ComboBoxPBit, Qt::Key_Return);
        }
        closedByAction = !form->isVisible();
    });

    // The byte is passed as a variable and read back after the run. The run's return value says
    // whether the dialog was accepted.
    std::uint8_t byte = static_cast<std::uint8_t>(settings);
    QCOMPARE(RunOptionsDialog(&mainWindow, byte), accepted);
    QCOMPARE(int(byte), after);
    QVERIFY(sawOwnedDialog);
    QVERIFY(closedByAction);
    if (action == u"escape-close"_s)
        QVERIFY(escapeKeptOpen);
    // The dialog is gone after the run.
    QVERIFY(mainWindow.findChildren<TOptionForm*>().isEmpty());
}

QTEST_MAIN(TestOptionForm)
#include "tst_optionform.moc"
