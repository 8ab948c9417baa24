/*
 * Records the bytes that arrive at the port in the field as cues, shows them live and holds them
 * until they are taken into the document or discarded. Start turns the fields into line parameters
 * and framing rules, begins a journal and starts the TRecordingRun; the run's Progressed and Ended
 * signals drive ShowProgress and Ended. After the recording ends, the captured cues wait: Stop and
 * Take deliver them to a new document or after the current line, Discard drops them after a
 * question, and closing asks through QueryEnd. The journal is removed whenever nothing is left to
 * keep. The enabled controls follow three states: idle, recording, or cues waiting.
 */
#include "recordform.h"

#include "recoveryprompts.h"

#include "cuedocument.h"
#include "cuetext.h"
#include "documentcommands.h"
#include "documentprompts.h"
#include "recoveryprompts.h"
#include "serialline.h"
#include "toolwindow.h"
#include "wiretiming.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// A minute: a pause that long ends whatever a person would call one message.
constexpr int MaxGapMs = 60'000;
// Start turns this into nanoseconds: 5 ms becomes 5,000,000 ns in rules.gapNs.
constexpr int DefaultGapMs = 5;

// The rates a settings byte holds, in the order a person looks for them.
constexpr int Rates[] = {1200, 2400, 4800, 9600, 19200, 31250, 38400};

// Takes hundredths of a second and clamps them to 0..TCueFramer::MaxTime before narrowing to 32
// bits, so a negative or oversized count cannot wrap. For example, ShowProgress passes 1,234,567
// µs / 10,000 = 123 hundredths.
QString TimeText(std::int64_t hundredths) {
    return QString::fromStdString(cuetext::FormatTime(
        static_cast<std::int32_t>(std::clamp<std::int64_t>(hundredths, 0, TCueFramer::MaxTime))));
}

// The bytes as hex pairs separated by spaces, for the HEX column of the last cues.
QString HexText(const std::uint8_t* bytes, std::size_t count) {
    return QString::fromStdString(cuetext::HexPairs(bytes, count, true, ' '));
}

// Gives one character per byte, with '.' for any byte that is not printable, so the ASCII column
// lines up byte for byte with the HEX column. Latin-1 maps each byte to exactly one character.
QString AsciiText(const std::uint8_t* bytes, std::size_t count) {
    std::string text(count, '.');
    for (std::size_t i = 0; i < count; ++i)
        if (cuetext::IsPrintable(bytes[i]))
            text[i] = static_cast<char>(bytes[i]);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// A value missing from the box leaves the current choice as it is. One example is a rate that is
// not in Rates.
void SelectData(QComboBox* box, int value) {
    const int index = box->findData(value);
    if (index >= 0)
        box->setCurrentIndex(index);
}

// A label whose mnemonic moves the focus to the field.
QLabel* Buddy(const QString& text, QWidget* field, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(field);
    return label;
}

} // namespace

// Builds the fields, lays them out and connects them. It then fills the ports and takes the line
// parameters from the document. This runs last because ClearFigures and UpdateControls need every
// widget to exist.
TRecordForm::TRecordForm(TCueDocument& document, TDocumentCommands& commands, TDocumentPrompts& prompts,
                         std::function<int()> currentLine, QWidget* parent)
    : TToolWindow(parent)
    , m_document(document)
    , m_commands(commands)
    , m_prompts(prompts)
    , m_currentLine(std::move(currentLine)) {
    setObjectName(QStringLiteral("RecordForm"));
    setWindowTitle(QStringLiteral("Aufnehmen"));

    Port = toolwindow::MakePortField(this);
    Baud = new QComboBox(this);
    Baud->setObjectName(QStringLiteral("Baud"));
    for (const int rate : Rates)
        Baud->addItem(QString::number(rate), rate);
    DataBits = new QComboBox(this);
    DataBits->setObjectName(QStringLiteral("DataBits"));
    DataBits->addItem(QStringLiteral("7"), 7);
    DataBits->addItem(QStringLiteral("8"), 8);
    Parity = new QComboBox(this);
    Parity->setObjectName(QStringLiteral("Parity"));
    Parity->addItem(QStringLiteral("keine"), static_cast<int>(wiretiming::Parity::None));
    Parity->addItem(QStringLiteral("ungerade"), static_cast<int>(wiretiming::Parity::Odd));
    Parity->addItem(QStringLiteral("gerade"), static_cast<int>(wiretiming::Parity::Even));
    StopBits = new QComboBox(this);
    StopBits->setObjectName(QStringLiteral("StopBits"));
    StopBits->addItem(QStringLiteral("1"), 1);
    StopBits->addItem(QStringLiteral("2"), 2);
    Gap = new QSpinBox(this);
    Gap->setObjectName(QStringLiteral("Gap"));
    Gap->setRange(0, MaxGapMs);
    Gap->setValue(DefaultGapMs);
    Gap->setSuffix(QStringLiteral(" ms"));
    // USB adapters hand received bytes over in packets: a pause shorter than their latency can cut
    // one message in two.
    Gap->setToolTip(QStringLiteral("Eine Pause, die länger dauert, beendet einen Cue.\nUSB-Adapter liefern "
                                   "Bytes in Paketen (FTDI alle 16 ms, ohne low_latency);\neine kürzere "
                                   "Pause kann eine Nachricht in zwei Cues teilen."));
    EndByte = new QLineEdit(this);
    EndByte->setObjectName(QStringLiteral("EndByte"));
    // The validator accepts zero to two hex digits, so a single digit can still be typed. Start
    // rejects it.
    EndByte->setMaxLength(2);
    EndByte->setPlaceholderText(QStringLiteral("keins"));
    EndByte->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,2}")), EndByte));
    EndByte->setToolTip(QStringLiteral("Ein Cue endet auch nach diesem Byte (zwei Hexziffern, etwa 0D); "
                                       "es bleibt im Cue."));
    ZeroAtStart = new QRadioButton(QStringLiteral("&Zeit ab Start"), this);
    ZeroAtStart->setObjectName(QStringLiteral("ZeroAtStart"));
    ZeroAtFirstByte = new QRadioButton(QStringLiteral("Zeit ab erstem B&yte"), this);
    ZeroAtFirstByte->setObjectName(QStringLiteral("ZeroAtFirstByte"));
    ToNewDocument = new QRadioButton(QStringLiteral("in ein &neues Dokument"), this);
    ToNewDocument->setObjectName(QStringLiteral("ToNewDocument"));
    AfterCurrentLine =
        new QRadioButton(QStringLiteral("in die &Liste nach der aktuellen Zeile, ab ihrer Zeit"), this);
    AfterCurrentLine->setObjectName(QStringLiteral("AfterCurrentLine"));
    StartButton = new QPushButton(QStringLiteral("Sta&rt"), this);
    StartButton->setObjectName(QStringLiteral("StartButton"));
    StartButton->setDefault(true);
    StopButton = new QPushButton(QStringLiteral("S&topp"), this);
    StopButton->setObjectName(QStringLiteral("StopButton"));
    TakeButton = new QPushButton(QStringLiteral("Überne&hmen"), this);
    TakeButton->setObjectName(QStringLiteral("TakeButton"));
    DiscardButton = new QPushButton(QStringLiteral("&Verwerfen"), this);
    DiscardButton->setObjectName(QStringLiteral("DiscardButton"));
    StateLabel = new QLabel(this);
    StateLabel->setObjectName(QStringLiteral("StateLabel"));
    StateLabel->setWordWrap(true);
    RunningTime = new QLabel(this);
    RunningTime->setObjectName(QStringLiteral("RunningTime"));
    CueCount = new QLabel(this);
    CueCount->setObjectName(QStringLiteral("CueCount"));
    ByteCount = new QLabel(this);
    ByteCount->setObjectName(QStringLiteral("ByteCount"));
    LastCues = new QTreeWidget(this);
    LastCues->setObjectName(QStringLiteral("LastCues"));
    LastCues->setHeaderLabels({QStringLiteral("Zeitpunkt"), QStringLiteral("HEX"), QStringLiteral("ASCII")});
    LastCues->setRootIsDecorated(false);
    LastCues->setUniformRowHeights(true);
    LastCues->setSelectionMode(QAbstractItemView::NoSelection);
    LastCues->setFocusPolicy(Qt::NoFocus);
    LastCues->setTextElideMode(Qt::ElideRight);

    // Two choices side by side: radio buttons of one parent would otherwise exclude each other.
    auto* zeroGroup = new QButtonGroup(this);
    zeroGroup->addButton(ZeroAtStart);
    zeroGroup->addButton(ZeroAtFirstByte);
    auto* targetGroup = new QButtonGroup(this);
    targetGroup->addButton(ToNewDocument);
    targetGroup->addButton(AfterCurrentLine);
    // By default, times count from Start and the capture goes into a new document.
    ZeroAtStart->setChecked(true);
    ToNewDocument->setChecked(true);

    auto* line = new QFormLayout;
    line->addRow(Buddy(QStringLiteral("&Schnittstelle:"), Port, this), Port);
    line->addRow(Buddy(QStringLiteral("&Baudrate:"), Baud, this), Baud);
    line->addRow(Buddy(QStringLiteral("&Datenbits:"), DataBits, this), DataBits);
    line->addRow(Buddy(QStringLiteral("&Parität:"), Parity, this), Parity);
    line->addRow(Buddy(QStringLiteral("St&oppbits:"), StopBits, this), StopBits);
    line->addRow(Buddy(QStringLiteral("P&ause:"), Gap, this), Gap);
    line->addRow(Buddy(QStringLiteral("&Endbyte (HEX):"), EndByte, this), EndByte);
    auto* zero = new QVBoxLayout;
    zero->addWidget(ZeroAtStart);
    zero->addWidget(ZeroAtFirstByte);
    line->addRow(QStringLiteral("Zeit:"), zero);
    auto* target = new QVBoxLayout;
    target->addWidget(ToNewDocument);
    target->addWidget(AfterCurrentLine);
    line->addRow(QStringLiteral("Übernehmen:"), target);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(StartButton);
    buttons->addWidget(StopButton);
    buttons->addStretch(1);
    buttons->addWidget(TakeButton);
    buttons->addWidget(DiscardButton);
    auto* progress = new QFormLayout;
    progress->addRow(QStringLiteral("Laufzeit:"), RunningTime);
    progress->addRow(QStringLiteral("Cues:"), CueCount);
    progress->addRow(QStringLiteral("Bytes:"), ByteCount);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(line);
    layout->addLayout(buttons);
    layout->addWidget(StateLabel);
    layout->addLayout(progress);
    layout->addWidget(new QLabel(QStringLiteral("Zuletzt empfangen:"), this));
    layout->addWidget(LastCues, 1);
    // Room for the time and a few bytes in each column, and for the newest cues without scrolling.
    const int timeWidth = fontMetrics().horizontalAdvance(QStringLiteral("00:00:00.00")) + 16;
    LastCues->setColumnWidth(0, timeWidth);
    // Room for twelve bytes as "00 " before the text is elided.
    LastCues->setColumnWidth(1, fontMetrics().horizontalAdvance(QStringLiteral("00 ")) * 12);
    // The header, plus ShownCues rows at font height plus 4 pixels each, plus the frame top and
    // bottom, so the newest cues show without scrolling.
    LastCues->setMinimumHeight(LastCues->header()->sizeHint().height() +
                               (fontMetrics().height() + 4) * ShownCues + 2 * LastCues->frameWidth());
    // At least four time columns wide, so the HEX and ASCII columns get room.
    resize(std::max(sizeHint().width(), timeWidth * 4), sizeHint().height());

    connect(StartButton, &QPushButton::clicked, this, [this] { Start(); });
    connect(StopButton, &QPushButton::clicked, this, &TRecordForm::Stop);
    connect(TakeButton, &QPushButton::clicked, this, [this] { Take(); });
    connect(DiscardButton, &QPushButton::clicked, this, &TRecordForm::Discard);
    // Return in the port field acts like Start, but only when Start is enabled, that is, when
    // nothing is recording or waiting.
    connect(Port->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        if (StartButton->isEnabled())
            Start();
    });
    // The parameters follow the document while nothing is recorded or waiting.
    connect(&m_document, &TCueDocument::SettingsChanged, this, [this] {
        if (!m_run.Recording() && m_run.PendingCues() == 0)
            TakeDocumentSettings();
    });
    connect(&m_document, &TCueDocument::ListReset, this, [this] {
        if (!m_run.Recording() && m_run.PendingCues() == 0)
            TakeDocumentSettings();
    });
    // Progress and the run's own end come in through these signals.
    connect(&m_run, &TRecordingRun::Progressed, this, &TRecordForm::ShowProgress);
    connect(&m_run, &TRecordingRun::Ended, this, &TRecordForm::Ended);

    RefreshPorts();
    TakeDocumentSettings();
    StateLabel->setText(QStringLiteral("Bereit."));
    ClearFigures();
    UpdateControls();
}

TRecordForm::~TRecordForm() {
    // The run's end must not reach this window while it is taken apart.
    disconnect(&m_run, nullptr, this, nullptr);
    // Closes the port and joins the run's thread even when cues are still waiting. The journal is
    // then removed, so those cues are not kept.
    m_run.End();
    // A normal end leaves no journal: only a program that died has one to offer.
    m_journal.Remove(m_run);
}

void TRecordForm::RefreshPorts() {
    toolwindow::RefillPorts(Port);
}

// Chooses the document's line parameters. When they carry no rate, the default list settings are
// used instead. A value that no box offers keeps that box's current choice.
void TRecordForm::TakeDocumentSettings() {
    wiretiming::LineParameters line = wiretiming::Decode(m_document.Settings());
    if (!line.HasRate())
        line = wiretiming::Decode(TV24List::DefaultSettings);
    SelectData(Baud, line.baud);
    SelectData(DataBits, line.dataBits);
    SelectData(Parity, static_cast<int>(line.parity));
    SelectData(StopBits, line.stopBits);
}

TRecordForm::TTarget TRecordForm::Target() const {
    return AfterCurrentLine->isChecked() ? TTarget::AfterCurrentLine : TTarget::NewDocument;
}

// Refuses while recording or while cues wait, so a new run can never overwrite a capture that has
// not been taken or discarded.
bool TRecordForm::Start() {
    if (m_run.Recording() || m_run.PendingCues() > 0)
        return false;
    const QString port = Port->currentText().trimmed();
    TFramingRules rules;
    // Milliseconds to nanoseconds.
    rules.gapNs = std::int64_t(Gap->value()) * 1'000'000;
    rules.zero = ZeroAtFirstByte->isChecked() ? TRecordZero::FirstByte : TRecordZero::Start;
    const QString end = EndByte->text().trimmed();
    // An empty field means no end byte. Otherwise it must be exactly two hex digits that read as
    // one byte; a non-empty result from ReadHex counts as a failure.
    if (!end.isEmpty()) {
        std::vector<std::uint8_t> byte;
        if (end.size() != 2 || !cuetext::ReadHex(end.toStdString(), byte, 1).empty() || byte.size() != 1) {
            StateLabel->setText(QStringLiteral("Nicht gestartet."));
            m_prompts.ShowError(
                QStringLiteral("Das Endbyte \"%1\" ist kein Byte aus zwei Hexziffern (etwa 0D).").arg(end));
            return false;
        }
        rules.endByte = byte.front();
    }
    wiretiming::LineParameters line;
    line.baud = Baud->currentData().toInt();
    line.dataBits = DataBits->currentData().toInt();
    line.parity = static_cast<wiretiming::Parity>(Parity->currentData().toInt());
    line.stopBits = StopBits->currentData().toInt();

    QString error;
    // A journal that cannot begin does not stop the recording. The problem is shown, and the
    // recording runs without one.
    if (!m_journal.Begin(m_run, port, line, rules, error))
        recovery::ShowJournalProblem(this, error + QStringLiteral(" Die Aufnahme läuft ohne Protokoll."));
    // On failure, the journal just begun is removed and the figures of the previous run are
    // cleared, so nothing from the old run remains on show.
    if (!m_run.Start(port, line, rules, error)) {
        m_journal.Remove(m_run);
        ClearFigures();
        StateLabel->setText(QStringLiteral("Nicht gestartet."));
        m_prompts.ShowError(error);
        return false;
    }
    ClearFigures();
    StateLabel->setText(QStringLiteral("Nimmt auf an %1.").arg(port));
    UpdateControls();
    // Focus goes to Stop, so the keyboard can end the recording at once.
    StopButton->setFocus();
    Q_EMIT RecordingChanged(true);
    return true;
}

// Does nothing unless a recording runs. Both Stop and QueryEnd call it.
void TRecordForm::EndRecording() {
    if (!m_run.Recording())
        return;
    // Takes what the driver still holds, completes the open cue, closes the port and joins the thread.
    m_run.End();
    ShowEnd();
}

// A run that ended as Failed or TimeLimit counts as aborted. The journal stays only while cues
// wait, so those cues can still be offered after the program dies. For an aborted run with 3 cues
// waiting, the error reads "Die bis dahin aufgenommenen 3 Cues bleiben erhalten …".
void TRecordForm::ShowEnd() {
    const playback::RecordProgress progress = m_run.Progress();
    const bool failed =
        progress.state == playback::RecordState::Failed || progress.state == playback::RecordState::TimeLimit;
    StateLabel->setText(failed ? QStringLiteral("Abgebrochen.") : QStringLiteral("Angehalten."));
    if (PendingCues() == 0)
        m_journal.Remove(m_run); // nothing to keep
    if (const QString failure = m_journal.TakeFailure(); !failure.isEmpty())
        recovery::ShowJournalProblem(this, failure);
    UpdateControls();
    Q_EMIT RecordingChanged(false);
    if (failed) {
        QString text = progress.error;
        if (PendingCues() == 1)
            text += QStringLiteral("\n\nDer bis dahin aufgenommene Cue bleibt erhalten: „Übernehmen“ bringt "
                                   "ihn in das Dokument.");
        else if (PendingCues() > 1)
            text += QStringLiteral("\n\nDie bis dahin aufgenommenen %1 Cues bleiben erhalten: „Übernehmen“ "
                                   "bringt sie in das Dokument.")
                        .arg(PendingCues());
        m_prompts.ShowError(text);
    }
}

// Reached through the run's Ended signal when the run ends on its own, not through Stop.
void TRecordForm::Ended() {
    // The device failed or the clock reached the largest time a list holds: the capture waits here, so
    // that no question about the document pops up unasked.
    ShowEnd();
    if (PendingCues() > 0)
        StateLabel->setText(StateLabel->text() + u' ' + WaitingText());
}

// Stop hands the capture to the chosen target at once. If Deliver does not succeed, the cues wait
// for Take or Discard.
void TRecordForm::Stop() {
    if (!m_run.Recording())
        return;
    EndRecording();
    if (PendingCues() == 0) {
        StateLabel->setText(QStringLiteral("Angehalten: nichts empfangen."));
        return;
    }
    Deliver();
}

// Only while cues wait. It returns whether they reached the document.
bool TRecordForm::Take() {
    if (m_run.Recording() || PendingCues() == 0)
        return false;
    return Deliver();
}

// Any answer other than Yes keeps the capture waiting.
void TRecordForm::Discard() {
    if (m_run.Recording() || PendingCues() == 0)
        return;
    const QString question =
        QStringLiteral("Die Aufnahme an %1 verwerfen: %2?").arg(m_run.CapturePort(), CaptureText());
    if (m_prompts.Confirm(question) != TDocumentPrompts::TAnswer::Yes)
        return;
    DropCapture();
    StateLabel->setText(QStringLiteral("Aufnahme verworfen."));
    UpdateControls();
}

// Answers whether the window may go. It ends any recording first. Yes allows closing only when
// delivery succeeds, No drops the capture, and Cancel keeps it and refuses the close.
bool TRecordForm::QueryEnd() {
    EndRecording();
    if (PendingCues() == 0)
        return true;
    const QString where =
        Target() == TTarget::NewDocument
            ? QStringLiteral("Soll sie in ein neues Dokument übernommen werden?")
            : QStringLiteral("Soll sie in die Liste nach der aktuellen Zeile eingefügt werden?");
    const QString question =
        QStringLiteral("Die Aufnahme an %1 ist beendet: %2.\n\n%3\n\n„Nein“ verwirft sie, "
                       "„Abbrechen“ behält sie im Fenster „Aufnehmen“.")
            .arg(m_run.CapturePort(), CaptureText(), where);
    switch (m_prompts.Confirm(question)) {
    case TDocumentPrompts::TAnswer::Yes:
        return Deliver();
    case TDocumentPrompts::TAnswer::No:
        DropCapture();
        StateLabel->setText(QStringLiteral("Aufnahme verworfen."));
        UpdateControls();
        return true;
    case TDocumentPrompts::TAnswer::Cancel:
        break;
    }
    StateLabel->setText(WaitingText());
    return false;
}

// Returns true when nothing is pending. BeforeChange, if set, is called just before the document
// is changed. The journal is removed only once delivery succeeded; otherwise the cues stay
// waiting, with their journal.
bool TRecordForm::Deliver() {
    if (PendingCues() == 0)
        return true;
    bool delivered = false;
    // A file being read or written, or a question of a document command open: the document is not
    // to be changed under it.
    if (!m_commands.Running()) {
        if (BeforeChange)
            BeforeChange();
        delivered = Target() == TTarget::NewDocument ? DeliverAsNewDocument() : DeliverAfterCurrentLine();
    }
    if (!delivered)
        StateLabel->setText(WaitingText());
    else
        m_journal.Remove(m_run);
    UpdateControls();
    return delivered;
}

// If QuerySave is declined, the document is left alone and the capture keeps waiting. The message
// is built before the hand-over, from the capture as it stands.
bool TRecordForm::DeliverAsNewDocument() {
    if (!m_commands.QuerySave())
        return false;
    const QString text = QStringLiteral("%1 in ein neues Dokument übernommen.").arg(CaptureText());
    m_run.DeliverAsNewDocument(m_document);
    StateLabel->setText(text);
    return true;
}

bool TRecordForm::DeliverAfterCurrentLine() {
    const int count = m_document.Count();
    const int line = m_currentLine ? m_currentLine() : count;
    // After the current line, from its time; in the spare row after the last line, from its time.
    const int after = line >= 0 && line < count ? line : count - 1;
    const int inserted = PendingCues();
    const QString text = after >= 0
                             ? QStringLiteral("%1 nach Zeile %2 eingefügt.").arg(CaptureText()).arg(after + 1)
                             : QStringLiteral("%1 in die leere Liste eingefügt.").arg(CaptureText());
    int index = 0;
    QString error;
    if (!m_run.DeliverAfter(m_document, after, index, error)) {
        m_prompts.ShowError(error);
        return false;
    }
    StateLabel->setText(text);
    // Reports the first index given by DeliverAfter and the number of cues counted before the
    // hand-over.
    Q_EMIT Inserted(index, inserted);
    return true;
}

void TRecordForm::DropCapture() {
    m_run.Drop();
    m_journal.Remove(m_run);
}

// "1 Cue", otherwise "n Cues".
QString TRecordForm::CuesText(std::int64_t count) {
    return count == 1 ? QStringLiteral("1 Cue") : QStringLiteral("%1 Cues").arg(count);
}

// The verb follows the count: "wartet" for one cue, "warten" for more.
QString TRecordForm::WaitingText() const {
    return (PendingCues() == 1 ? QStringLiteral("%1 wartet auf Übernehmen oder Verwerfen.")
                               : QStringLiteral("%1 warten auf Übernehmen oder Verwerfen."))
        .arg(CaptureText());
}

// For example, "3 Cues (42 Bytes)".
QString TRecordForm::CaptureText() const {
    return QStringLiteral("%1 (%2 Bytes)").arg(CuesText(PendingCues())).arg(m_run.PendingBytes());
}

// Elapsed microseconds become hundredths for TimeText. A journal failure that happens while
// recording is reported here, and it is reported only once because TakeFailure takes it.
void TRecordForm::ShowProgress(const playback::RecordProgress& progress) {
    RunningTime->setText(TimeText(progress.elapsedUs / 10'000));
    CueCount->setText(QString::number(progress.cues));
    ByteCount->setText(QString::number(progress.bytes));
    ShowLastCues();
    if (const QString failure = m_journal.TakeFailure(); !failure.isEmpty())
        recovery::ShowJournalProblem(this, failure);
}

// Redraws only when the cue count changed since the last drawing, and shows only the newest
// ShownCues cues. With count at ShownCues + 5, drawing starts at cue 5.
void TRecordForm::ShowLastCues() {
    const TCueBatch& capture = m_run.Capture();
    const std::size_t count = capture.cues.size();
    if (count == m_shownUpTo)
        return;
    m_shownUpTo = count;
    LastCues->clear();
    const std::size_t first = count > std::size_t(ShownCues) ? count - std::size_t(ShownCues) : 0;
    for (std::size_t i = first; i < count; ++i) {
        const TRecordedCue& cue = capture.cues[i];
        const std::uint8_t* data = capture.Data(cue);
        auto* item = new QTreeWidgetItem(
            LastCues, {TimeText(cue.time), HexText(data, cue.length), AsciiText(data, cue.length)});
        // The tooltip holds the whole hex text, which the column may elide.
        item->setToolTip(1, item->text(1));
    }
    LastCues->scrollToBottom();
}

// Resetting m_shownUpTo makes the next progress redraw the list, even when the new capture has as
// many cues as the last one.
void TRecordForm::ClearFigures() {
    m_shownUpTo = 0;
    LastCues->clear();
    RunningTime->setText(TimeText(0));
    CueCount->setText(QStringLiteral("0"));
    ByteCount->setText(QStringLiteral("0"));
}

// While recording, only Stop works. While cues wait, Take and Discard work. When idle, Start and
// the fields work. The target choice stays enabled throughout, so it can be changed while cues
// wait.
void TRecordForm::UpdateControls() {
    const bool recording = m_run.Recording();
    const bool waiting = !recording && PendingCues() > 0;
    StartButton->setEnabled(!recording && !waiting);
    StopButton->setEnabled(recording);
    TakeButton->setEnabled(waiting);
    DiscardButton->setEnabled(waiting);
    for (QWidget* field :
         {static_cast<QWidget*>(Port), static_cast<QWidget*>(Baud), static_cast<QWidget*>(DataBits),
          static_cast<QWidget*>(Parity), static_cast<QWidget*>(StopBits), static_cast<QWidget*>(Gap),
          static_cast<QWidget*>(EndByte), static_cast<QWidget*>(ZeroAtStart),
          static_cast<QWidget*>(ZeroAtFirstByte)})
        field->setEnabled(!recording);
}

// The close is refused when QueryEnd answers false, which happens on Cancel or when delivery
// fails.
void TRecordForm::closeEvent(QCloseEvent* event) {
    if (!QueryEnd()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}
