#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;

namespace Ui {
class TOptionForm;
}

// The interface settings dialog: baud rate, data bits, parity and stop bits of a document's settings
// byte. The caller sets Settings, runs the dialog modally and reads Settings back after OK.
class TOptionForm : public QDialog {
    Q_OBJECT

public:
    // Combo-box item of each baud code (bits 0-2) and parity code (bits 3-4); the codes without an item
    // of their own show as 9600 baud and no parity.
    static constexpr std::array<int, 8> BaudIndex = {0, 1, 2, 3, 4, 5, 6, 3};
    static constexpr std::array<int, 4> ParityIndex = {0, 1, 2, 0};

    explicit TOptionForm(QWidget* parent = nullptr);
    ~TOptionForm() override;

    // Selects the combo-box items that show Settings.
    void FormShow();
    // Settings from the selected items; bit 7 ends up 0.
    void BtnOkClick();

    QPushButton* BtnOk;
    QPushButton* BtnCancel;
    QComboBox* ComboBoxBaud;
    QComboBox* ComboBoxNBit;
    QComboBox* ComboBoxPBit;
    QComboBox* ComboBoxSBit;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;

    std::uint8_t Settings = 0;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The button Enter presses: the focused button, else Abbrechen.
    [[nodiscard]] QPushButton* EnterButton() const;
    // Draws that button as the default one.
    void ShowEnterButton();

    std::unique_ptr<Ui::TOptionForm> m_ui;
    QMetaObject::Connection m_focusWatch;
};

// Runs the settings dialog for a document, owned by and centred on mainWindow. On OK the new byte is
// stored in settings and true returned; Abbrechen and the close box leave settings alone.
bool RunOptionsDialog(QWidget* mainWindow, std::uint8_t& settings);
