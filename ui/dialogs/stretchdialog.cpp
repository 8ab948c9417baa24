/*
 * Asks how to stretch the times of some lines: either to two new times, A and B, for the earliest
 * and latest line, or by a tempo in percent. The caller passes the starting request and a function
 * that gives a scope's current span. ShowSpan refills A, B and the "Bisher" line from that
 * function whenever the scope changes, and ShowMode enables the fields of the checked mode.
 * ReadFields reads only that mode's fields into the request, and ReadPercent parses the tempo.
 */
#include "stretchdialog.h"

#include "cuetext.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString TimeText(std::int32_t time) {
    return QString::fromStdString(cuetext::FormatTime(time));
}

} // namespace

TStretchDialog::TStretchDialog(QWidget* parent)
    : TToolDialog(QStringLiteral("Zeiten strecken"), parent)
    , m_points(new QRadioButton(QStringLiteral("&Zwei Zeitpunkte"), this))
    , m_tempo(new QRadioButton(QStringLiteral("&Tempo"), this))
    , m_first(new QLineEdit(this))
    , m_last(new QLineEdit(this))
    , m_percent(new QLineEdit(this))
    , m_now(new QLabel(this))
    , m_scope(new TScopeChoice(false, this)) {
    setObjectName(QStringLiteral("StretchDialog"));
    m_points->setObjectName(QStringLiteral("PointsButton"));
    m_tempo->setObjectName(QStringLiteral("TempoButton"));
    m_first->setObjectName(QStringLiteral("FirstEdit"));
    m_last->setObjectName(QStringLiteral("LastEdit"));
    m_percent->setObjectName(QStringLiteral("PercentEdit"));
    m_now->setObjectName(QStringLiteral("NowLabel"));
    auto* modes = new QButtonGroup(this);
    modes->addButton(m_points);
    modes->addButton(m_tempo);
    m_points->setChecked(true);
    // Tab then reaches only the checked mode button; the arrow keys switch between the two.
    dialogs::TabToChecked(modes);

    auto* first = new QLabel(QStringLiteral("Erste Zeile &neu (A):"), this);
    auto* last = new QLabel(QStringLiteral("Letzte Zeile n&eu (B):"), this);
    auto* percent = new QLabel(QStringLiteral("Abstände in &Prozent:"), this);
    first->setBuddy(m_first);
    last->setBuddy(m_last);
    percent->setBuddy(m_percent);
    Form()->addRow(m_points);
    Form()->addRow(m_now);
    Form()->addRow(first, m_first);
    Form()->addRow(last, m_last);
    Form()->addRow(m_tempo);
    Form()->addRow(percent, m_percent);
    m_percent->setToolTip(
        QStringLiteral("Die erste Zeile bleibt; 200 verdoppelt jeden Abstand zu ihr, 50 halbiert ihn."));
    Column()->addWidget(m_scope);
    setTabOrder(m_points, m_first);
    setTabOrder(m_first, m_last);
    setTabOrder(m_last, m_tempo);
    setTabOrder(m_tempo, m_percent);

    // These fields are not made by AddField, so they clear a shown complaint on typing by
    // themselves.
    for (QLineEdit* field : {m_first, m_last, m_percent})
        connect(field, &QLineEdit::textEdited, this, [this] { ShowMessage({}); });
    // In the exclusive pair, toggled on m_points fires for either change of mode, so one
    // connection covers both.
    connect(m_points, &QRadioButton::toggled, this, [this] { ShowMode(); });
    // A change of scope overwrites A and B with the new lines' current times and drops whatever
    // was typed.
    connect(m_scope, &TScopeChoice::ScopeChanged, this, [this] { ShowSpan(); });
}

void TStretchDialog::SetRequest(const TStretchRequest& request, TSpanOf spanOf) {
    m_request = request;
    m_spanOf = std::move(spanOf);
    // Selected is offered only when the span function exists and finds selected lines.
    m_scope->SetEnabled(TToolScope::Selected, m_spanOf && m_spanOf(TToolScope::Selected).has_value());
    m_scope->SetScope(request.scope);
    m_percent->setText(request.percentText);
    (request.tempo ? m_tempo : m_points)->setChecked(true);
    // Checking an already checked mode button emits no toggled, so ShowMode is called directly.
    // ShowSpan runs after the scope is set so that A and B match it, and before ShowMode so that
    // ShowMode sets the focus last.
    ShowSpan();
    ShowMode();
}

void TStretchDialog::ShowSpan() {
    const std::optional<TTimeSpan> span = m_spanOf ? m_spanOf(m_scope->Scope()) : std::nullopt;
    if (!span) {
        m_now->setText(QStringLiteral("Keine Zeilen."));
        m_first->clear();
        m_last->clear();
        return;
    }
    m_now->setText(QStringLiteral("Bisher %1 bis %2").arg(TimeText(span->first), TimeText(span->last)));
    m_first->setText(TimeText(span->first));
    m_last->setText(TimeText(span->last));
    // A is disabled in tempo mode, so it gets the focus only in two-point mode.
    if (m_points->isChecked())
        dialogs::FocusAll(m_first);
}

void TStretchDialog::ShowMode() {
    const bool tempo = m_tempo->isChecked();
    m_first->setEnabled(!tempo);
    m_last->setEnabled(!tempo);
    m_percent->setEnabled(tempo);
    dialogs::FocusAll(tempo ? m_percent : m_first);
}

bool TStretchDialog::ReadFields(QString& reason, QLineEdit*& field) {
    // Scope and mode are stored before anything is checked, so they change even when the reading
    // fails.
    m_request.scope = m_scope->Scope();
    m_request.tempo = m_tempo->isChecked();
    if (m_request.tempo) {
        const std::optional<std::int32_t> percent = dialogs::ReadPercent(m_percent->text());
        if (!percent) {
            reason = QStringLiteral("Das Tempo %1 ist keine Prozentzahl über 0 bis 100000 mit höchstens zwei "
                                    "Nachkommastellen.")
                         .arg(QString::fromStdString(cuetext::Quoted(m_percent->text().toStdString())));
            field = m_percent;
            return false;
        }
        m_request.percent = *percent;
        m_request.percentText = m_percent->text().trimmed();
        return true;
    }
    // A is read before B. The first field that fails stops the reading, and by then a good A is
    // already stored.
    for (QLineEdit* edit : {m_first, m_last}) {
        const QString text = edit->text().trimmed();
        const cuetext::TimeRead read = cuetext::ReadTime(text.toStdString());
        if (!read.Ok()) {
            reason = text.isEmpty() ? QStringLiteral("Bitte eine Zeit eingeben.")
                                    : QString::fromStdString(read.error);
            field = edit;
            return false;
        }
        (edit == m_first ? m_request.newFirst : m_request.newLast) = read.time;
    }
    return true;
}

namespace dialogs {

std::optional<std::int32_t> ReadPercent(const QString& text) {
    QString number = text.trimmed();
    if (number.endsWith(u'%'))
        number = number.chopped(1).trimmed();
    number.replace(u',', u'.');
    const qsizetype point = number.indexOf(u'.');
    // Only the first point splits the number; a second point ends up in the fraction and fails the
    // digit test, as a sign does.
    const QString whole = point < 0 ? number : number.left(point);
    const QString fraction = point < 0 ? QString() : number.mid(point + 1);
    const auto digits = [](const QString& part) {
        return std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    // Six whole digits at most keep the sum at 99999999 or less before the range test. A point
    // with nothing after it, as in "5.", is refused.
    if (whole.isEmpty() || whole.size() > 6 || fraction.size() > 2 || !digits(whole) || !digits(fraction) ||
        (point >= 0 && fraction.isEmpty()))
        return std::nullopt;
    // The fraction is padded to two digits: "101,5" gives 101 * 100 + 50 = 10150, and "0,01" gives
    // 1.
    const std::int64_t hundredths =
        whole.toLongLong() * 100 + QString(fraction + QStringLiteral("00")).left(2).toLongLong();
    // Zero is refused; 10000000 hundredths is 100000 percent, the upper end.
    if (hundredths <= 0 || hundredths > 10'000'000)
        return std::nullopt;
    return static_cast<std::int32_t>(hundredths);
}

} // namespace dialogs
