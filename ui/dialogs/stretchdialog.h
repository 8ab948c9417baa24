#pragma once

#include "tooldialog.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QRadioButton;

// What "Zeiten strecken" asks: the lines, and either the new times of their earliest and latest
// time, or a tempo in percent.
struct TStretchRequest {
    TToolScope scope = TToolScope::All;
    bool tempo = false;
    std::int32_t newFirst = 0; // the new time of the earliest line
    std::int32_t newLast = 0;  // the new time of the latest line
    // Tempo: every distance from the earliest line's time in percent, in hundredths (10000: 100 %).
    std::int32_t percent = 10000;
    QString percentText = QStringLiteral("100");
};

// The earliest and latest time of some lines.
struct TTimeSpan {
    std::int32_t first = 0;
    std::int32_t last = 0;
};

// "Zeiten strecken": maps the lines linearly so that the earliest gets the time A and the latest
// the time B, both shown as they are today when the dialog opens or the lines change; or by a tempo
// in percent, the earliest line staying where it is. Scope: the selected lines or all.
class TStretchDialog : public TToolDialog {
    Q_OBJECT

public:
    // The times of a scope's lines now; nothing when it has none.
    using TSpanOf = std::function<std::optional<TTimeSpan>(TToolScope scope)>;

    explicit TStretchDialog(QWidget* parent = nullptr);

    void SetRequest(const TStretchRequest& request, TSpanOf spanOf);
    [[nodiscard]] const TStretchRequest& Request() const { return m_request; }

    [[nodiscard]] QRadioButton* PointsButton() const { return m_points; }
    [[nodiscard]] QRadioButton* TempoButton() const { return m_tempo; }
    [[nodiscard]] QLineEdit* FirstEdit() const { return m_first; }
    [[nodiscard]] QLineEdit* LastEdit() const { return m_last; }
    [[nodiscard]] QLineEdit* PercentEdit() const { return m_percent; }
    [[nodiscard]] QLabel* NowLabel() const { return m_now; }
    [[nodiscard]] TScopeChoice* Scope() const { return m_scope; }

protected:
    bool ReadFields(QString& reason, QLineEdit*& field) override;

private:
    // The times of the chosen lines into A, B and the line saying what they are now.
    void ShowSpan();
    void ShowMode();

    QRadioButton* m_points;
    QRadioButton* m_tempo;
    QLineEdit* m_first;
    QLineEdit* m_last;
    QLineEdit* m_percent;
    QLabel* m_now;
    TScopeChoice* m_scope;
    TSpanOf m_spanOf;
    TStretchRequest m_request;
};

namespace dialogs {

// A percentage greater than 0 and at most 100000, with a comma or a point and at most two decimals
// ("101,5", "98", " 100.25 %"), in hundredths; nothing for any other text.
[[nodiscard]] std::optional<std::int32_t> ReadPercent(const QString& text);

} // namespace dialogs
