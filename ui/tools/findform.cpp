/*
 * Builds the search-and-replace tool window and turns its input into byte sequences for whoever
 * handles its signals. The buttons, Enter in either field and the F3 and Shift+F3 actions only
 * emit FindRequested or ReplaceRequested. The receiver then calls ReadPattern, ReadReplacement and
 * SelectedLines and reports back through SetStatus. SetMode shows or hides the replacement row,
 * its button and the scope choice, so one window serves both modes, and the HEX or text radio
 * button picks the cuetext parser for both fields.
 */
#include "findform.h"

#include "cueset.h"
#include "cuetext.h"
#include "tooldialog.h"
#include "toolwindow.h"

#include <QAction>
#include <QButtonGroup>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

TFindForm::TFindForm(QWidget* parent)
    : TToolWindow(parent)
    , m_find(new QLineEdit(this))
    , m_replace(new QLineEdit(this))
    , m_replaceLabel(new QLabel(QStringLiteral("Ersetzen &durch:"), this))
    , m_hex(new QRadioButton(QStringLiteral("als &HEX (1B 41)"), this))
    , m_text(new QRadioButton(QStringLiteral("als &Text (A\\r\\n, \\x1B, \\t, \\\\)"), this))
    , m_scope(new TScopeChoice(false, this))
    , m_next(new QPushButton(QStringLiteral("&Weitersuchen"), this))
    , m_previous(new QPushButton(QStringLiteral("&Rückwärts"), this))
    , m_replaceButton(new QPushButton(QStringLiteral("&Ersetzen"), this))
    , m_close(new QPushButton(QStringLiteral("Schließen"), this))
    , m_status(new QLabel(this)) {
    setObjectName(QStringLiteral("FindForm"));
    m_find->setObjectName(QStringLiteral("FindEdit"));
    m_replace->setObjectName(QStringLiteral("ReplaceEdit"));
    m_hex->setObjectName(QStringLiteral("HexButton"));
    m_text->setObjectName(QStringLiteral("TextButton"));
    m_next->setObjectName(QStringLiteral("NextButton"));
    m_previous->setObjectName(QStringLiteral("PreviousButton"));
    m_replaceButton->setObjectName(QStringLiteral("ReplaceButton"));
    m_status->setObjectName(QStringLiteral("StatusLabel"));
    m_status->setWordWrap(true);
    // Room for two lines from the start, so a wrapped message does not make the window jump.
    m_status->setMinimumHeight(2 * m_status->fontMetrics().height());
    m_next->setToolTip(QStringLiteral("F3"));
    m_previous->setToolTip(QStringLiteral("Umschalt+F3"));

    auto* modes = new QButtonGroup(this);
    modes->addButton(m_hex);
    modes->addButton(m_text);
    // HEX is the input mode until the user picks text.
    m_hex->setChecked(true);
    dialogs::TabToChecked(modes);

    auto* findLabel = new QLabel(QStringLiteral("&Suchen nach:"), this);
    findLabel->setBuddy(m_find);
    m_replaceLabel->setBuddy(m_replace);
    auto* form = new QFormLayout;
    form->addRow(findLabel, m_find);
    form->addRow(m_replaceLabel, m_replace);
    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(m_hex);
    modeRow->addWidget(m_text);
    modeRow->addStretch();
    form->addRow(QStringLiteral("Eingabe:"), modeRow);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_next);
    buttons->addWidget(m_previous);
    buttons->addWidget(m_replaceButton);
    buttons->addStretch();
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_scope);
    layout->addLayout(buttons);
    layout->addWidget(m_status);
    m_find->setMinimumWidth(260);

    connect(m_find, &QLineEdit::returnPressed, this,
            [this] { Q_EMIT FindRequested(cuetools::Direction::Forward); });
    connect(m_replace, &QLineEdit::returnPressed, this, [this] { Q_EMIT ReplaceRequested(); });
    connect(m_next, &QPushButton::clicked, this,
            [this] { Q_EMIT FindRequested(cuetools::Direction::Forward); });
    connect(m_previous, &QPushButton::clicked, this,
            [this] { Q_EMIT FindRequested(cuetools::Direction::Backward); });
    connect(m_replaceButton, &QPushButton::clicked, this, [this] { Q_EMIT ReplaceRequested(); });
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    // F3 and Shift+F3 work here as in the main window.
    auto* next = new QAction(this);
    next->setShortcut(QKeySequence(Qt::Key_F3));
    connect(next, &QAction::triggered, this, [this] { Q_EMIT FindRequested(cuetools::Direction::Forward); });
    auto* previous = new QAction(this);
    previous->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    connect(previous, &QAction::triggered, this,
            [this] { Q_EMIT FindRequested(cuetools::Direction::Backward); });
    // Added to the window so that their shortcuts work while it has focus.
    addActions({next, previous});
    for (QLineEdit* field : {m_find, m_replace})
        connect(field, &QLineEdit::textEdited, this, [this] { SetStatus({}); });
    // Starts in search mode with the replace widgets hidden.
    SetMode(false);
}

void TFindForm::SetMode(bool replace) {
    m_replaceMode = replace;
    setWindowTitle(replace ? QStringLiteral("Ersetzen") : QStringLiteral("Suchen"));
    m_replace->setVisible(replace);
    m_replaceLabel->setVisible(replace);
    m_replaceButton->setVisible(replace);
    m_scope->setVisible(replace);
    // Refits the window to the rows just shown or hidden.
    adjustSize();
}

void TFindForm::ShowFind() {
    // Each call sets the mode again, then brings an already open window to the front.
    SetMode(false);
    show();
    raise();
    activateWindow();
    dialogs::FocusAll(m_find);
}

void TFindForm::ShowReplace(bool selectedLines) {
    SetMode(true);
    // Selected lines when the caller says some are selected, otherwise all lines.
    m_scope->SetScope(selectedLines ? TToolScope::Selected : TToolScope::All);
    show();
    raise();
    activateWindow();
    dialogs::FocusAll(m_find);
}

bool TFindForm::ReadBytes(const QLineEdit* field, std::vector<std::uint8_t>& bytes, QString& reason) const {
    const std::string text = field->text().toStdString();
    // Both parsers are given cuetools::MaxBytes as their limit and return an error text that is
    // empty on success.
    const std::string error = m_hex->isChecked() ? cuetext::ReadHex(text, bytes, cuetools::MaxBytes)
                                                 : cuetext::ReadEscapedAscii(text, bytes, cuetools::MaxBytes);
    reason = QString::fromStdString(error);
    return error.empty();
}

bool TFindForm::ReadPattern(std::vector<std::uint8_t>& bytes, QString& reason) const {
    // Cleared first, so nothing from an earlier call is mixed into the result.
    bytes.clear();
    if (!ReadBytes(m_find, bytes, reason))
        return false;
    // A field that reads to no bytes is refused here, unlike the replacement.
    if (bytes.empty()) {
        reason = QStringLiteral("Bitte eine Bytefolge zum Suchen eingeben.");
        return false;
    }
    return true;
}

bool TFindForm::ReadReplacement(std::vector<std::uint8_t>& bytes, QString& reason) const {
    bytes.clear();
    // No emptiness check: an empty replacement reads as success.
    return ReadBytes(m_replace, bytes, reason);
}

QString TFindForm::PatternText() const {
    // Quotes the raw typed text, not the parsed bytes, so a message shows what the user wrote.
    return QString::fromStdString(cuetext::Quoted(m_find->text().toStdString()));
}

bool TFindForm::HasPattern() const {
    // Whitespace alone counts as no pattern; this checks the text only, not whether it parses.
    return !m_find->text().trimmed().isEmpty();
}

bool TFindForm::SelectedLines() const {
    return m_scope->Scope() == TToolScope::Selected;
}

void TFindForm::SetStatus(const QString& text) {
    m_status->setText(text);
}
