#include "about.h"

#include "centring.h"
#include "dialogfont.h"
#include "ui_about.h"

#include <QKeyEvent>

// Resources of a static library are registered by hand; this must stand outside any namespace.
static void InitDialogPictures() {
    Q_INIT_RESOURCE(pictures);
}

const QString TAboutForm::CopyrightLine = QStringLiteral("\u00a9 2026 ORVANDE Show- und Steuertechnik");
const QString TAboutForm::AddressLine = QStringLiteral("Lichtweg 7, 99999 Musterstadt");
const QString TAboutForm::ContactLine = QStringLiteral("www.orvande.example  info@orvande.example");

TAboutForm::TAboutForm(const QString& title, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , FUi(std::make_unique<Ui::TAboutForm>())
    , FTitle(title) {
    InitDialogPictures();
    FUi->setupUi(this);
    BtnOk = FUi->BtnOk;
    Label1 = FUi->Label1;
    Label2 = FUi->Label2;
    Label3 = FUi->Label3;
    Label4 = FUi->Label4;
    Image1 = FUi->Image1;
    Image2 = FUi->Image2;
    Label5 = FUi->Label5;
    Label6 = FUi->Label6;
    Bevel1 = FUi->Bevel1;
    Bevel2 = FUi->Bevel2;

    setFont(dialogs::DialogFont());
    setFixedSize(299, 223);

    connect(BtnOk, &QPushButton::clicked, this, &TAboutForm::BtnOkClick);
    FormCreate();
}

TAboutForm::~TAboutForm() = default;

void TAboutForm::FormCreate() {
    setWindowTitle(QStringLiteral(" Info ") + FTitle);
    Label1->setText(FTitle);
    Label2->setText(CopyrightLine);
    Label3->setText(AddressLine);
    Label4->setText(ContactLine);
}

void TAboutForm::BtnOkClick() {
    close();
}

void TAboutForm::keyPressEvent(QKeyEvent* event) {
    // No button answers Escape; Ok, Enter and the close box close the dialog.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void RunAboutDialog(QWidget* mainWindow, const QString& title) {
    const std::unique_ptr<TAboutForm> dialog = std::make_unique<TAboutForm>(title, mainWindow);
    dialogs::CentreOnOwner(dialog.get(), mainWindow);
    dialog->exec();
}
