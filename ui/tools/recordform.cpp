#include "recordform.h"

#include "cuedocument.h"
#include "cuetext.h"
#include "documentcommands.h"
#include "documentprompts.h"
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

// Ten times a second: smooth enough for a person; the reading thread never waits for it.
constexpr int PollMs = 100;
// A minute: a pause that long ends whatever a person would call one message.
constexpr int MaxGapMs = 60'000;
constexpr int DefaultGapMs = 5;

// The rates a settings byte holds, in the order a person looks for them.
constexpr int Rates[] = {1200, 2400, 4800, 9600, 19200, 31250, 38400};

QString TimeText(std::int64_t hundredths) {
    return QString::fromStdString(cuetext::FormatTime(
        static_cast<std::int32_t>(std::clamp<std::int64_t>(hundredths, 0, TCueFramer::MaxTime))));
}

QString HexText(const std::uint8_t* bytes, std::size_t count) {
    return QString::fromStdString(cuetext::HexPairs(bytes, count, true, ' '));
}

QString AsciiText(const std::uint8_t* bytes, std::size_t count) {
    std::string text(count, '.');
    for (std::size_t i = 0; i < count; ++i)
        if (cuetext::IsPrintable(bytes[i]))
            text[i] = static_cast<char>(bytes[i]);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

void SelectData(QComboBox* box, int value) {
    const int index = box->findData(value);
    if (index >= 0)
        box->setCurrentIndex(index);
}

QLabel* Buddy(const QString& text, QWidget* field, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(field);
    return label;
}

} // namespace

TRecordForm::TRecordForm(TCueDocument& document, TDocumentCommands& commands, TDocumentPrompts& prompts,
                         std::function<int()> currentLine, QWidget* parent)
    : QWidget(parent, Qt::Window)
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
    LastCues->setColumnWidth(1, fontMetrics().horizontalAdvance(QStringLiteral("00 ")) * 12);
    LastCues->setMinimumHeight(LastCues->header()->sizeHint().height() +
                               (fontMetrics().height() + 4) * ShownCues + 2 * LastCues->frameWidth());
    resize(std::max(sizeHint().width(), timeWidth * 4), sizeHint().height());

    connect(StartButton, &QPushButton::clicked, this, [this] { Start(); });
    connect(StopButton, &QPushButton::clicked, this, &TRecordForm::Stop);
    connect(TakeButton, &QPushButton::clicked, this, [this] { Take(); });
    connect(DiscardButton, &QPushButton::clicked, this, &TRecordForm::Discard);
    connect(Port->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        if (StartButton->isEnabled())
            Start();
    });
    // The parameters follow the document while nothing is recorded or waiting.
    connect(&m_document, &TCueDocument::SettingsChanged, this, [this] {
        if (!m_recording && m_capture.Empty())
            TakeDocumentSettings();
    });
    connect(&m_document, &TCueDocument::ListReset, this, [this] {
        if (!m_recording && m_capture.Empty())
            TakeDocumentSettings();
    });
    m_poll.setInterval(PollMs);
    connect(&m_poll, &QTimer::timeout, this, &TRecordForm::Poll);

    RefreshPorts();
    TakeDocumentSettings();
    StateLabel->setText(QStringLiteral("Bereit."));
    ClearFigures();
    UpdateControls();
}

TRecordForm::~TRecordForm() {
    // The reading thread may still post its end to this object: it is joined before the object goes.
    m_recorder.Stop();
}

void TRecordForm::RefreshPorts() {
    toolwindow::RefillPorts(Port);
}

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

bool TRecordForm::Start() {
    if (m_recording || !m_capture.Empty())
        return false;
    const QString port = Port->currentText().trimmed();
    TFramingRules rules;
    rules.gapNs = std::int64_t(Gap->value()) * 1'000'000;
    rules.zero = ZeroAtFirstByte->isChecked() ? TRecordZero::FirstByte : TRecordZero::Start;
    const QString end = EndByte->text().trimmed();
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

    // The end comes on the reading thread; the window takes it up in its own. An end posted by an
    // earlier run that was stopped here already must not end this one.
    const int run = ++m_run;
    m_recorder.SetEndCallback([this, run] {
        QMetaObject::invokeMethod(
            this, [this, run] { Ended(run); }, Qt::QueuedConnection);
    });
    QString error;
    if (!m_recorder.Start(port, line, rules, error)) {
        ClearFigures();
        StateLabel->setText(QStringLiteral("Nicht gestartet."));
        m_prompts.ShowError(error);
        return false;
    }
    m_recording = true;
    m_capture.Clear();
    m_captureSettings = m_recorder.Settings();
    m_capturePort = port;
    ClearFigures();
    StateLabel->setText(QStringLiteral("Nimmt auf an %1.").arg(port));
    m_poll.start();
    UpdateControls();
    StopButton->setFocus();
    Q_EMIT RecordingChanged(true);
    return true;
}

void TRecordForm::EndRecording() {
    if (!m_recording)
        return;
    // Takes what the driver still holds, completes the open cue, closes the port and joins the thread.
    m_recorder.Stop();
    m_poll.stop();
    m_recording = false;
    Poll();
    const playback::RecordProgress progress = m_recorder.Snapshot();
    const bool failed =
        progress.state == playback::RecordState::Failed || progress.state == playback::RecordState::TimeLimit;
    StateLabel->setText(failed ? QStringLiteral("Abgebrochen.") : QStringLiteral("Angehalten."));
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

void TRecordForm::Ended(int run) {
    if (!m_recording || run != m_run)
        return;
    // The device failed or the clock reached the largest time a list holds: the capture waits here, so
    // that no question about the document pops up unasked.
    EndRecording();
    if (!m_capture.Empty())
        StateLabel->setText(StateLabel->text() + u' ' + WaitingText());
}

void TRecordForm::Stop() {
    if (!m_recording)
        return;
    EndRecording();
    if (m_capture.Empty()) {
        StateLabel->setText(QStringLiteral("Angehalten: nichts empfangen."));
        return;
    }
    Deliver();
}

bool TRecordForm::Take() {
    if (m_recording || m_capture.Empty())
        return false;
    return Deliver();
}

void TRecordForm::Discard() {
    if (m_recording || m_capture.Empty())
        return;
    const QString question =
        QStringLiteral("Die Aufnahme an %1 verwerfen: %2?").arg(m_capturePort, CaptureText());
    if (m_prompts.Confirm(question) != TDocumentPrompts::TAnswer::Yes)
        return;
    DropCapture();
    StateLabel->setText(QStringLiteral("Aufnahme verworfen."));
    UpdateControls();
}

bool TRecordForm::QueryEnd() {
    EndRecording();
    if (m_capture.Empty())
        return true;
    const QString where =
        Target() == TTarget::NewDocument
            ? QStringLiteral("Soll sie in ein neues Dokument übernommen werden?")
            : QStringLiteral("Soll sie in die Liste nach der aktuellen Zeile eingefügt werden?");
    const QString question =
        QStringLiteral("Die Aufnahme an %1 ist beendet: %2.\n\n%3\n\n„Nein“ verwirft sie, "
                       "„Abbrechen“ behält sie im Fenster „Aufnehmen“.")
            .arg(m_capturePort, CaptureText(), where);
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

bool TRecordForm::Deliver() {
    if (m_capture.Empty())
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
    UpdateControls();
    return delivered;
}

bool TRecordForm::DeliverAsNewDocument() {
    if (!m_commands.QuerySave())
        return false;
    TV24List list;
    list.Settings = m_captureSettings;
    m_capture.AppendTo(list);
    const QString text = QStringLiteral("%1 in ein neues Dokument übernommen.").arg(CaptureText());
    DropCapture();
    m_document.Import(std::move(list));
    StateLabel->setText(text);
    return true;
}

bool TRecordForm::DeliverAfterCurrentLine() {
    const int count = m_document.Count();
    const int line = m_currentLine ? m_currentLine() : count;
    // After the current line, from its time; in the spare row after the last line, from its time.
    const int after = line >= 0 && line < count ? line : count - 1;
    const int index = after + 1;
    const std::int64_t base = after >= 0 ? m_document.Cue(after).Time : 0;
    const auto last =
        std::max_element(m_capture.cues.begin(), m_capture.cues.end(),
                         [](const TRecordedCue& a, const TRecordedCue& b) { return a.time < b.time; });
    if (base + last->time > TCueFramer::MaxTime) {
        m_prompts.ShowError(
            QStringLiteral(
                "Die Aufnahme passt nicht ab %1 in die Liste: ihr Cue um %2 käme auf %3, nach %4, der "
                "spätesten Zeit, die eine Liste fasst.\n\nDie Aufnahme bleibt im Fenster "
                "„Aufnehmen“; sie lässt sich in ein neues Dokument übernehmen.")
                .arg(
                    TimeText(base), TimeText(last->time),
                    QString::fromStdString(cuetext::FormatTime(static_cast<std::int32_t>(base + last->time))),
                    TimeText(TCueFramer::MaxTime)));
        return false;
    }
    std::vector<TV24Cue> cues;
    cues.reserve(m_capture.cues.size());
    for (const TRecordedCue& recorded : m_capture.cues) {
        TV24Cue& cue = cues.emplace_back();
        cue.Time = static_cast<std::int32_t>(base + recorded.time);
        cue.SetBytes(m_capture.Data(recorded), recorded.length);
        cue.Length = recorded.length;
    }
    const int inserted = static_cast<int>(cues.size());
    const QString text = after >= 0
                             ? QStringLiteral("%1 nach Zeile %2 eingefügt.").arg(CaptureText()).arg(after + 1)
                             : QStringLiteral("%1 in die leere Liste eingefügt.").arg(CaptureText());
    DropCapture();
    m_document.InsertCues(index, std::move(cues));
    StateLabel->setText(text);
    Q_EMIT Inserted(index, inserted);
    return true;
}

void TRecordForm::DropCapture() {
    m_capture.Clear();
}

QString TRecordForm::CuesText(std::int64_t count) {
    return count == 1 ? QStringLiteral("1 Cue") : QStringLiteral("%1 Cues").arg(count);
}

QString TRecordForm::WaitingText() const {
    return (PendingCues() == 1 ? QStringLiteral("%1 wartet auf Übernehmen oder Verwerfen.")
                               : QStringLiteral("%1 warten auf Übernehmen oder Verwerfen."))
        .arg(CaptureText());
}

QString TRecordForm::CaptureText() const {
    std::int64_t bytes = 0;
    for (const TRecordedCue& cue : m_capture.cues)
        bytes += cue.length;
    return QStringLiteral("%1 (%2 Bytes)").arg(CuesText(PendingCues())).arg(bytes);
}

void TRecordForm::Poll() {
    // While recording what has been completed since the last look; after the end what the end left.
    m_recorder.TakeCues(m_capture);
    const playback::RecordProgress progress = m_recorder.Snapshot();
    RunningTime->setText(TimeText(progress.elapsedUs / 10'000));
    CueCount->setText(QString::number(progress.cues));
    ByteCount->setText(QString::number(progress.bytes));
    ShowLastCues();
}

void TRecordForm::ShowLastCues() {
    const std::size_t count = m_capture.cues.size();
    if (count == m_shownUpTo)
        return;
    m_shownUpTo = count;
    LastCues->clear();
    const std::size_t first = count > std::size_t(ShownCues) ? count - std::size_t(ShownCues) : 0;
    for (std::size_t i = first; i < count; ++i) {
        const TRecordedCue& cue = m_capture.cues[i];
        const std::uint8_t* data = m_capture.Data(cue);
        auto* item = new QTreeWidgetItem(
            LastCues, {TimeText(cue.time), HexText(data, cue.length), AsciiText(data, cue.length)});
        item->setToolTip(1, item->text(1));
    }
    LastCues->scrollToBottom();
}

void TRecordForm::ClearFigures() {
    m_shownUpTo = 0;
    LastCues->clear();
    RunningTime->setText(TimeText(0));
    CueCount->setText(QStringLiteral("0"));
    ByteCount->setText(QStringLiteral("0"));
}

void TRecordForm::UpdateControls() {
    const bool waiting = !m_recording && !m_capture.Empty();
    StartButton->setEnabled(!m_recording && !waiting);
    StopButton->setEnabled(m_recording);
    TakeButton->setEnabled(waiting);
    DiscardButton->setEnabled(waiting);
    for (QWidget* field :
         {static_cast<QWidget*>(Port), static_cast<QWidget*>(Baud), static_cast<QWidget*>(DataBits),
          static_cast<QWidget*>(Parity), static_cast<QWidget*>(StopBits), static_cast<QWidget*>(Gap),
          static_cast<QWidget*>(EndByte), static_cast<QWidget*>(ZeroAtStart),
          static_cast<QWidget*>(ZeroAtFirstByte)})
        field->setEnabled(!m_recording);
}

void TRecordForm::closeEvent(QCloseEvent* event) {
    if (!QueryEnd()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TRecordForm::showEvent(QShowEvent* event) {
    if (!m_placed && !event->spontaneous()) {
        m_placed = true;
        toolwindow::PlaceBeside(this, parentWidget());
    }
    QWidget::showEvent(event);
}

void TRecordForm::keyPressEvent(QKeyEvent* event) {
    if (!toolwindow::CloseOnEscape(this, event))
        QWidget::keyPressEvent(event);
}
