/*
 * Provides the base of the tool dialogs and the scope radio group they share. TToolDialog lays out
 * a form, a free column, a hidden red message line and OK and Abbrechen. A subclass adds rows with
 * AddField or through the form and the column, and overrides ReadFields. accept calls ReadFields
 * before closing, so bad input keeps the dialog open with a reason. TScopeChoice keeps each radio
 * button in a slot indexed by its scope's value and reports each newly checked scope.
 */
#include "tooldialog.h"

#include "dialogfont.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// A scope's enum value is both its slot in m_buttons and its id in the button group.
constexpr std::size_t Slot(TToolScope scope) {
    return static_cast<std::size_t>(scope);
}

} // namespace

TScopeChoice::TScopeChoice(bool offerFromCurrent, QWidget* parent)
    : QGroupBox(QStringLiteral("Zeilen"), parent) {
    setObjectName(QStringLiteral("ScopeChoice"));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QButtonGroup(this);
    const std::array<QString, 3> texts{QStringLiteral("&markierte Zeilen"),
                                       QStringLiteral("a&b der aktuellen Zeile"),
                                       QStringLiteral("a&lle Zeilen")};
    const std::array<QString, 3> names{QStringLiteral("SelectedButton"), QStringLiteral("FromCurrentButton"),
                                       QStringLiteral("AllButton")};
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        // Without FromCurrent that slot gets no button; the null checks in Scope, SetScope and
        // SetEnabled cover it.
        if (i == Slot(TToolScope::FromCurrent) && !offerFromCurrent)
            continue;
        auto* button = new QRadioButton(texts.at(i), this);
        button->setObjectName(names.at(i));
        group->addButton(button, static_cast<int>(i));
        layout->addWidget(button);
        m_buttons.at(i) = button;
    }
    m_buttons.at(Slot(TToolScope::All))->setChecked(true);
    dialogs::TabToChecked(group);
    // idToggled fires for the button that is unchecked and for the one that is checked; only the
    // checked one is reported, so each change gives one ScopeChanged.
    connect(group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            Q_EMIT ScopeChanged(static_cast<TToolScope>(id));
    });
}

TToolScope TScopeChoice::Scope() const {
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        const QRadioButton* button = m_buttons.at(i);
        if (button != nullptr && button->isChecked())
            return static_cast<TToolScope>(i);
    }
    // With no button checked the answer is All.
    return TToolScope::All;
}

void TScopeChoice::SetScope(TToolScope scope) {
    QRadioButton* button = Button(scope);
    // A disabled button is not checked, so the current choice stays.
    if (button != nullptr && button->isEnabled())
        button->setChecked(true);
}

void TScopeChoice::SetEnabled(TToolScope scope, bool enabled) {
    QRadioButton* button = Button(scope);
    if (button == nullptr)
        return;
    button->setEnabled(enabled);
    // Disabling the checked scope moves the choice to All, so the choice does not stay on a
    // greyed-out button.
    if (!enabled && button->isChecked())
        m_buttons.at(Slot(TToolScope::All))->setChecked(true);
}

QRadioButton* TScopeChoice::Button(TToolScope scope) const {
    return m_buttons.at(Slot(scope));
}

TToolDialog::TToolDialog(const QString& title, QWidget* parent)
    // A caption with the close box only, as the other dialogs have.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_form(new QFormLayout)
    , m_column(new QVBoxLayout)
    , m_message(new QLabel(this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
    setWindowTitle(title);
    setFont(dialogs::DialogFont());
    // German whatever translation the application has loaded.
    m_buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    m_buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &TToolDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &TToolDialog::reject);
    m_message->setObjectName(QStringLiteral("MessageLabel"));
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("color: #b00000"));
    m_message->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(m_form);
    layout->addLayout(m_column);
    layout->addWidget(m_message);
    layout->addWidget(m_buttons);
    // A fixed size makes the dialog follow its layout's size hint, so it grows and shrinks as the
    // message line is shown and hidden.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TToolDialog::accept() {
    QString reason;
    QLineEdit* field = nullptr;
    // A refusal shows the reason, focuses the named field with its text selected and leaves the
    // dialog open.
    if (!ReadFields(reason, field)) {
        ShowMessage(reason);
        if (field != nullptr)
            dialogs::FocusAll(field);
        return;
    }
    ShowMessage({});
    QDialog::accept();
}

QLineEdit* TToolDialog::AddField(const QString& label, const QString& objectName) {
    auto* field = new QLineEdit(this);
    field->setObjectName(objectName);
    field->setMinimumWidth(160);
    auto* caption = new QLabel(label, this);
    caption->setBuddy(field);
    m_form->addRow(caption, field);
    // A correction makes the last complaint stale.
    connect(field, &QLineEdit::textEdited, this, [this] { ShowMessage({}); });
    return field;
}

void TToolDialog::ShowMessage(const QString& reason) {
    m_message->setText(reason);
    m_message->setVisible(!reason.isEmpty());
}

namespace dialogs {

void FocusAll(QLineEdit* field) {
    field->setFocus(Qt::OtherFocusReason);
    // Selecting all after focusing lets typing replace the old text.
    field->selectAll();
}

void TabToChecked(QButtonGroup* group) {
    const auto follow = [group] {
        // The arrow keys of an exclusive group move between its buttons whatever their policy.
        for (QAbstractButton* button : group->buttons())
            button->setFocusPolicy(button->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    };
    // The group is the context object, so the connection ends with it. follow runs once now for
    // the button checked at the start.
    QObject::connect(group, &QButtonGroup::buttonToggled, group, follow);
    follow();
}

} // namespace dialogs
