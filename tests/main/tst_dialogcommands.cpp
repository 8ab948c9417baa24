// The settings and Info buttons of the main window: what the dialogs start from, what they leave in
// the document and the status bar, and where they are placed.
#include "about.h"
#include "documentcues.h"
#include "formparts.h"
#include "mainform.h"
#include "modalwatch.h"
#include "options.h"
#include "toolbar.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The caption is a literal joined at compile time with the version macro; both dialog tests
// compare against it.
const QString Title = u"ORVANDE Kadenzo  V" KADENZO_VERSION ""_s;

// Reads every status panel in order; options() expects the cue count first, then the four line
// settings, then the modified mark.
QStringList StatusTexts(const TMainForm& form) {
    QStringList texts;
    for (int panel = 0; panel < TMainForm::StatusPanelCount; ++panel)
        texts += StatusBarOf(form)->PanelText(panel);
    return texts;
}

// The current texts of the four combo boxes in the order baud, data bits, parity, stop bits,
// matching the shown column of options_data.
QStringList ComboTexts(const TOptionForm& dialog) {
    return {dialog.ComboBoxBaud->currentText(), dialog.ComboBoxNBit->currentText(),
            dialog.ComboBoxPBit->currentText(), dialog.ComboBoxSBit->currentText()};
}

} // namespace

class TestDialogCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void options_data();
    void options();
    void optionsOkAsksNothingOnClose();
    void info_data();
    void info();
    void centred_data();
    void centred();

private:
    [[nodiscard]] bool ShowForm();
    void SetOuterBounds(const QRect& outer);

    // Each test function gets a fresh directory and form, made in init and dropped in cleanup, so
    // the ini file of one test never reaches the next.
    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TMainForm> FForm;
};

void TestDialogCommands::init() {
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    FForm = std::make_unique<TMainForm>(FDir->filePath(u"kadenzo.ini"_s));
}

void TestDialogCommands::cleanup() {
    // The form goes first, so nothing of it outlives the directory that holds its ini file.
    FForm.reset();
    FDir.reset();
}

bool TestDialogCommands::ShowForm() {
    FForm->show();
    // Returns whether the window got exposed; callers wrap the call in QVERIFY, which nodiscard
    // enforces.
    return QTest::qWaitForWindowExposed(FForm.get());
}

void TestDialogCommands::SetOuterBounds(const QRect& outer) {
    // move places the frame's top-left corner while resize sets the inner size, so the frame's
    // extra width and height are taken off the wanted outer size; the outer bounds then equal
    // outer, which centred() waits for.
    const QSize frame = FForm->frameGeometry().size() - FForm->geometry().size();
    FForm->move(outer.topLeft());
    FForm->resize(outer.size() - frame);
}

void TestDialogCommands::options_data() {
    QTest::addColumn<int>("settings");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<QStringList>("shown"); // the four combo boxes when the dialog opens
    QTest::addColumn<QList<int>>("choose"); // items to select before the button: baud, data, parity, stop
    QTest::addColumn<QString>("answer");    // "Ok", "Abbrechen", "Enter" or "Closebox"
    QTest::addColumn<int>("stored");
    QTest::addColumn<QStringList>("panels"); // status panels 1 to 4 afterwards

    // The 99, 255 and 227 rows all open with these texts, and Ok stores 99 in each.
    const QStringList defaults{u"9600"_s, u"8"_s, u"none"_s, u"2"_s};
    const QStringList defaultPanels{u" 9600 Baud"_s, u" 8 bit"_s, u" No parity"_s, u" 2 Stopbits"_s};
    // All four panels empty, as 255 with Abbrechen expects.
    const QStringList empty{QString(), QString(), QString(), QString()};

    QTest::newRow("99, Ok") << 99 << false << defaults << QList<int>{} << u"Ok"_s << 99 << defaultPanels;
    QTest::newRow("255, Ok") << 255 << false << defaults << QList<int>{} << u"Ok"_s << 99 << defaultPanels;
    QTest::newRow("255, Abbrechen") << 255 << false << defaults << QList<int>{} << u"Abbrechen"_s << 255
                                    << empty;
    QTest::newRow("7, Ok") << 7 << false << QStringList{u"9600"_s, u"7"_s, u"none"_s, u"1"_s} << QList<int>{}
                           << u"Ok"_s << 3
                           << QStringList{u" 9600 Baud"_s, u" 7 bit"_s, u" No parity"_s, u" 1 Stopbit"_s};
    QTest::newRow("254, Ok") << 254 << false << QStringList{u"31250"_s, u"8"_s, u"none"_s, u"2"_s}
                             << QList<int>{} << u"Ok"_s << 102
                             << QStringList{u" 31250 Baud"_s, u" 8 bit"_s, u" No parity"_s, u" 2 Stopbits"_s};
    QTest::newRow("227, Ok") << 227 << false << defaults << QList<int>{} << u"Ok"_s << 99 << defaultPanels;
    // Choosing items 4, 0, 2 and 0 gives 19200 baud, 7 bits, even parity and 1 stop bit, stored as
    // 20.
    QTest::newRow("19200, 7, even, 1, Ok")
        << 99 << false << defaults << QList<int>{4, 0, 2, 0} << u"Ok"_s << 20
        << QStringList{u" 19200 Baud"_s, u" 7 bit"_s, u" Even parity"_s, u" 1 Stopbit"_s};
    // Cancelling drops the choice: 99 stays, and the panels show the defaults.
    QTest::newRow("a choice, Abbrechen")
        << 99 << true << defaults << QList<int>{4, 0, 2, 0} << u"Abbrechen"_s << 99 << defaultPanels;
    QTest::newRow("a choice, close box")
        << 7 << false << QStringList{u"9600"_s, u"7"_s, u"none"_s, u"1"_s} << QList<int>{1, 1, 1, 1}
        << u"Closebox"_s << 7 << QStringList{u" ???? Baud"_s, u" 7 bit"_s, u" No parity"_s, u" 1 Stopbit"_s};
    QTest::newRow("a choice, Enter in a combo box")
        << 254 << false << QStringList{u"31250"_s, u"8"_s, u"none"_s, u"2"_s} << QList<int>{0, 0, 0, 0}
        << u"Enter"_s << 254 << QStringList{u" 31250 Baud"_s, u" 8 bit"_s, u" "_s, u" 2 Stopbits"_s};
    // Starting from 255 on a modified document, Ok stores the chosen 72, and the document stays
    // marked as changed.
    QTest::newRow("modified document, Ok keeps the mark")
        << 255 << true << defaults << QList<int>{0, 1, 1, 0} << u"Ok"_s << 72
        << QStringList{u" 1200 Baud"_s, u" 8 bit"_s, u" Odd parity"_s, u" 1 Stopbit"_s};
}

void TestDialogCommands::options() {
    QFETCH(int, settings);
    QFETCH(bool, modified);
    QFETCH(QStringList, shown);
    QFETCH(QList<int>, choose);
    QFETCH(QString, answer);
    QFETCH(int, stored);
    QFETCH(QStringList, panels);

    // Sets the settings as if read from a file, so the dialog starts from them.
    SetSettingsAsRead(*FForm, static_cast<std::uint8_t>(settings));
    // One cue gives the first panel " 1 Cue" and lets the test check that the list is untouched
    // afterwards.
    AddCue(*FForm, TV24Cue());
    FForm->SetModified(modified);
    FForm->UpdateStatusBar();
    QVERIFY(ShowForm());
    const QString caption = FForm->windowTitle();

    QStringList opened;
    // The watch runs the handler on the dialog while it is shown; the counts and values are
    // checked once the button's click has returned.
    TModalWatch watch({[&](QDialog* dialog) {
        auto* options = qobject_cast<TOptionForm*>(dialog);
        QVERIFY(options);
        // The texts are read before any choice, so they record what the dialog started from.
        opened = ComboTexts(*options);
        if (!choose.isEmpty()) {
            options->ComboBoxBaud->setCurrentIndex(choose.at(0));
            options->ComboBoxNBit->setCurrentIndex(choose.at(1));
            options->ComboBoxPBit->setCurrentIndex(choose.at(2));
            options->ComboBoxSBit->setCurrentIndex(choose.at(3));
        }
        if (answer == u"Ok")
            options->BtnOk->click();
        else if (answer == u"Abbrechen")
            options->BtnCancel->click();
        else if (answer == u"Closebox")
            options->close();
        else if (answer == u"Enter") {
            // Focus goes to the parity combo box first, so Return is pressed inside it.
            options->ComboBoxPBit->setFocus();
            QTest::keyClick(options->ComboBoxPBit, Qt::Key_Return);
        }
    }});
    ButtonOf(*FForm, "BtnOptions")->click();

    QCOMPARE(watch.Seen(), 1);
    QCOMPARE(opened, shown);
    QCOMPARE(int(FForm->Document()->List().Settings), stored);
    // In every row, the modified flag is what it was before the dialog.
    QCOMPARE(FForm->Modified(), modified);
    const QString mark = modified ? u" <geändert> "_s : QString();
    QCOMPARE(StatusTexts(*FForm), QStringList{u" 1 Cue"_s} + panels + QStringList{mark});
    QCOMPARE(FForm->windowTitle(), caption);
    QCOMPARE(FForm->Document()->List().Count(), 1);
    // The dialog was destroyed after its run.
    QCOMPARE(FForm->findChildren<TOptionForm*>().size(), 0);
}

void TestDialogCommands::optionsOkAsksNothingOnClose() {
    SetSettingsAsRead(*FForm, TV24List::NoSettings);
    QVERIFY(ShowForm());
    {
        TModalWatch watch({[](QDialog* dialog) { qobject_cast<TOptionForm*>(dialog)->BtnOk->click(); }});
        ButtonOf(*FForm, "BtnOptions")->click();
        QCOMPARE(watch.Seen(), 1);
    }
    QCOMPARE(int(FForm->Document()->List().Settings), 99);
    // Ok stored 99 yet left the document unchanged, so the mark panel stays empty.
    QCOMPARE(StatusBarOf(*FForm)->PanelText(5), QString());

    // No question about unsaved changes: the window closes straight away.
    TModalWatch watch;
    // close succeeds and the form hides; the short wait gives a late dialog the chance to appear,
    // and the watch sees none.
    QVERIFY(FForm->close());
    QVERIFY(!FForm->isVisible());
    QTest::qWait(50);
    QCOMPARE(watch.Seen(), 0);
}

void TestDialogCommands::info_data() {
    QTest::addColumn<QString>("answer"); // "Ok", "Enter" or "Closebox"
    QTest::newRow("Ok") << u"Ok"_s;
    QTest::newRow("Enter") << u"Enter"_s;
    QTest::newRow("close box") << u"Closebox"_s;
}

void TestDialogCommands::info() {
    QFETCH(QString, answer);

    // A settings value, two cues and the modified mark give a status and a state that the Info
    // dialog must leave as they were.
    SetSettingsAsRead(*FForm, 7);
    AddCues(*FForm, {TV24Cue(), TV24Cue()});
    FForm->SetModified(true);
    FForm->UpdateStatusBar();
    QVERIFY(ShowForm());
    const QStringList status = StatusTexts(*FForm);
    const QString caption = FForm->windowTitle();

    QString dialogCaption;
    QString label1;
    bool closed = false;
    TModalWatch watch({[&](QDialog* dialog) {
        auto* about = qobject_cast<TAboutForm*>(dialog);
        QVERIFY(about);
        dialogCaption = about->windowTitle();
        label1 = about->Label1->text();
        // finished fires for Ok, Return and the close box alike, so closed proves that the dialog
        // ended by each route.
        QObject::connect(about, &QDialog::finished, about, [&closed] { closed = true; });
        if (answer == u"Ok")
            about->BtnOk->click();
        else if (answer == u"Enter")
            QTest::keyClick(about, Qt::Key_Return);
        else
            about->close();
    }});
    ButtonOf(*FForm, "BtnInfo")->click();

    QCOMPARE(watch.Seen(), 1);
    QVERIFY(closed);
    // The caption is " Info " followed by the title; the first label shows the title alone.
    QCOMPARE(dialogCaption, u" Info "_s + Title);
    QCOMPARE(label1, Title);
    QCOMPARE(StatusTexts(*FForm), status);
    QCOMPARE(FForm->windowTitle(), caption);
    QCOMPARE(FForm->Modified(), true);
    QCOMPARE(FForm->Document()->List().Count(), 2);
    QCOMPARE(int(FForm->Document()->List().Settings), 7);
    // No Info dialog remains as a child of the form after it closed.
    QCOMPARE(FForm->findChildren<TAboutForm*>().size(), 0);
}

void TestDialogCommands::centred_data() {
    QTest::addColumn<bool>("settings"); // else Info
    QTest::addColumn<QRect>("mainWindow");
    QTest::addColumn<QPoint>("expected");

    // Outer sizes offscreen, with its 2-pixel frames: settings dialog 342 x 153, Info dialog 303 x 227.
    QTest::newRow("settings") << true << QRect(200, 150, 500, 285) << QPoint(279, 216);
    // x = 200 + 197 / 2, truncated to 298; y = 150 + 58 / 2 = 179.
    QTest::newRow("Info") << false << QRect(200, 150, 500, 285) << QPoint(298, 179);
    // Negative positions are kept: -450 + 158 / 2 = -371, and -200 + 113 / 2 = -200 + 56 = -144.
    QTest::newRow("settings, off the top left") << true << QRect(-450, -200, 500, 266) << QPoint(-371, -144);
    QTest::newRow("Info, off the top left") << false << QRect(-450, -200, 500, 266) << QPoint(-352, -181);
    // Nothing is clamped to the screen: 5000 + 138 / 2 = 5069, 3000 + 47 / 2 = 3023.
    QTest::newRow("settings, off the bottom right")
        << true << QRect(5000, 3000, 480, 200) << QPoint(5069, 3023);
    // (200 - 227) div 2 truncates toward zero to -13.
    QTest::newRow("Info, off the bottom right, lower than the dialog")
        << false << QRect(5000, 3000, 480, 200) << QPoint(5088, 2987);
}

void TestDialogCommands::centred() {
    QFETCH(bool, settings);
    QFETCH(QRect, mainWindow);
    QFETCH(QPoint, expected);

    QVERIFY(ShowForm());
    SetOuterBounds(mainWindow);
    // Waits until the window system has applied the bounds before the dialog is centred on them.
    QTRY_COMPARE(FForm->frameGeometry(), mainWindow);

    QRect placed;
    TModalWatch watch({[&](QDialog* dialog) {
        // Read while the dialog is shown, since it is closed right after.
        placed = dialog->frameGeometry();
        dialog->close();
    }});
    if (settings)
        ButtonOf(*FForm, "BtnOptions")->click();
    else
        ButtonOf(*FForm, "BtnInfo")->click();
    QCOMPARE(watch.Seen(), 1);
    // The sizes must match first, for the expected positions were worked out from them.
    QCOMPARE(placed.size(), settings ? QSize(342, 153) : QSize(303, 227));
    QCOMPARE(placed.topLeft(), expected);
}

QTEST_MAIN(TestDialogCommands)
#include "tst_dialogcommands.moc"
