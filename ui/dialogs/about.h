#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class QFrame;
class QLabel;
class QPushButton;

namespace Ui {
class TAboutForm;
}

// The Info dialog: the application title, the maker's particulars, two lines about the editor and two
// pictures. It changes nothing.
class TAboutForm : public QDialog {
    Q_OBJECT

public:
    // The maker's lines shown under the title.
    static const QString CopyrightLine;
    static const QString AddressLine;
    static const QString ContactLine;

    // title is the application title, shown in the caption and the first line.
    explicit TAboutForm(const QString& title, QWidget* parent = nullptr);
    ~TAboutForm() override;

    // Caption and the texts of Label1 to Label4.
    void FormCreate();
    // Closes the dialog; its modal run ends with Rejected, as with the close box.
    void BtnOkClick();

    QPushButton* BtnOk;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Image1;
    QLabel* Image2;
    QLabel* Label5;
    QLabel* Label6;
    QFrame* Bevel1;
    QFrame* Bevel2;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<Ui::TAboutForm> m_ui;
    QString m_title;
};

// Shows the Info dialog modally, owned by and centred on mainWindow, and deletes it afterwards.
void RunAboutDialog(QWidget* mainWindow, const QString& title);
