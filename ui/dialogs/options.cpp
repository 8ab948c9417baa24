#include "options.h"

#include "centring.h"
#include "dialogfont.h"
#include "ui_options.h"
#include "v24settings.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QShowEvent>

TOptionForm::TOptionForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_ui(std::make_unique<Ui::TOptionForm>()) {
    m_ui->setupUi(this);
    BtnOk = m_ui->BtnOk;
    BtnCancel = m_ui->BtnCancel;
    ComboBoxBaud = m_ui->ComboBoxBaud;
    ComboBoxNBit = m_ui->ComboBoxNBit;
    ComboBoxPBit = m_ui->ComboBoxPBit;
    ComboBoxSBit = m_ui->ComboBoxSBit;
    Label1 = m_ui->Label1;
    Label2 = m_ui->Label2;
    Label3 = m_ui->Label3;
    Label4 = m_ui->Label4;

    setFont(dialogs::DialogFont());
    setFixedSize(338, 149);
    // keyPressEvent decides which button Enter presses (EnterButton); the button drawn as the default
    // follows the focus to show it, not QDialog's auto-default rules.
    BtnOk->setAutoDefault(false);
    BtnCancel->setAutoDefault(false);
    // Ok has the focus at first; QDialog would otherwise hand it to the default button.
    BtnOk->setFocus();
    ShowEnterButton();
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this] { ShowEnterButton(); });

    connect(BtnOk, &QPushButton::clicked, this, [this] {
        BtnOkClick();
        accept();
    });
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TOptionForm::~TOptionForm() {
    // QDialog's and QWidget's destructors still move the focus; this part of the dialog is gone then.
    disconnect(m_focusWatch);
}

void TOptionForm::FormShow() {
    using namespace v24settings;
    ComboBoxNBit->setCurrentIndex(DataBitCode(Settings));
    ComboBoxSBit->setCurrentIndex(StopBitCode(Settings));
    ComboBoxPBit->setCurrentIndex(ParityIndex[ParityCode(Settings)]);
    ComboBoxBaud->setCurrentIndex(BaudIndex[BaudCode(Settings)]);
}

void TOptionForm::BtnOkClick() {
    Settings = v24settings::MakeSettings(ComboBoxBaud->currentIndex(), ComboBoxPBit->currentIndex(),
                                         ComboBoxSBit->currentIndex(), ComboBoxNBit->currentIndex());
}

void TOptionForm::showEvent(QShowEvent* event) {
    // Only a real show (not the window system showing a minimised window again) fills the boxes.
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
    // The dialog is worked with the keyboard from the start, so the focus on Ok is shown from the
    // start too, not only after the first Tab.
    setAttribute(Qt::WA_KeyboardFocusChange);
}

void TOptionForm::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        // No button answers Escape; only Abbrechen and the close box cancel.
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter answers the button with the focus, else Abbrechen. Decided here rather than by
        // QDialog's moving default button, which follows focus events that may arrive late.
        event->accept();
        EnterButton()->click();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

QPushButton* TOptionForm::EnterButton() const {
    if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled())
        return button;
    return BtnCancel;
}

void TOptionForm::ShowEnterButton() {
    QPushButton* enter = EnterButton();
    for (QPushButton* button : {BtnOk, BtnCancel})
        if (button != enter)
            button->setDefault(false);
    enter->setDefault(true);
}

bool RunOptionsDialog(QWidget* mainWindow, std::uint8_t& settings) {
    // Owned by the main window for the run, deleted whatever the result.
    const std::unique_ptr<TOptionForm> dialog = std::make_unique<TOptionForm>(mainWindow);
    dialogs::CentreOnOwner(dialog.get(), mainWindow);
    dialog->Settings = settings;
    if (dialog->exec() != QDialog::Accepted)
        return false;
    settings = dialog->Settings;
    return true;
}
