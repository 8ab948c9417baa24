#pragma once

#include "tooldialog.h"

#include <cstdint>

class QLineEdit;

// "Gehe zu Zeit": one time (00:01:30.50, 1:30,5, 90.5); the caller makes the first cue at or after it
// the current line.
class TGoToTimeDialog : public TToolDialog {
    Q_OBJECT

public:
    explicit TGoToTimeDialog(QWidget* parent = nullptr);

    // Shows time in the field, selected.
    void SetTime(std::int32_t time);
    // The time read, once accepted.
    [[nodiscard]] std::int32_t Time() const { return m_time; }

    [[nodiscard]] QLineEdit* TimeEdit() const { return m_edit; }

protected:
    bool ReadFields(QString& reason, QLineEdit*& field) override;

private:
    QLineEdit* m_edit;
    std::int32_t m_time = 0;
};
