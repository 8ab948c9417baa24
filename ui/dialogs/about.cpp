/*
 * A fixed-size modal info dialog. Its title bar and first label show the given title, and three
 * further labels show fixed lines kept in static constants. A picture resource is registered
 * before the form is built. OK and the close box close it while Escape does nothing, and
 * RunAboutDialog creates it over the main window, centres it and runs it.
 */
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
    , m_ui(std::make_unique<Ui::TAboutForm>())
    , m_title(title) {
    // The picture resource is registered before setupUi so that the form's images can be found.
    InitDialogPictures();
    m_ui->setupUi(this);
    BtnOk = m_ui->BtnOk;
    Label1 = m_ui->Label1;
    Label2 = m_ui->Label2;
    Label3 = m_ui->Label3;
    Label4 = m_ui->Label4;
    Image1 = m_ui->Image1;
    Image2 = m_ui->Image2;
    Label5 = m_ui->Label5;
    Label6 = m_ui->Label6;
    Bevel1 = m_ui->Bevel1;
    Bevel2 = m_ui->Bevel2;

    setFont(dialogs::DialogFont());
    setFixedSize(299, 223);

    connect(BtnOk, &QPushButton::clicked, this, &TAboutForm::BtnOkClick);
    FormCreate();
}

TAboutForm::~TAboutForm() = default;

void TAboutForm::FormCreate() {
    setWindowTitle(QStringLiteral(" Info ") + m_title);
    Label1->setText(m_title);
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
        // Accepting the key and returning keeps QDialog's own Escape handling, which would reject
        // the dialog, from running.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void RunAboutDialog(QWidget* mainWindow, const QString& title) {
    // The dialog is deleted when this function returns, after exec has ended.
    const std::unique_ptr<TAboutForm> dialog = std::make_unique<TAboutForm>(title, mainWindow);
    dialogs::CentreOnOwner(dialog.get(), mainWindow);
    dialog->exec();
}
