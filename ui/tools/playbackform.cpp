#include "playbackform.h"

#include "cuedocument.h"
#include "documentprompts.h"
#include "gridtexts.h"
#include "serialline.h"
#include "toolwindow.h"
#include "wiretiming.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

QString TimeText(std::int64_t hundredths) {
    return gridtexts::TimeText(static_cast<std::int32_t>(hundredths));
}

// "0,12 ms" from microseconds, rounded half up.
QString LatenessText(std::int64_t us) {
    return QString::fromStdString(wiretiming::MillisecondsText((us + 5) / 10));
}

} // namespace

TPlaybackForm::TPlaybackForm(const TCueDocument& document, std::function<int()> currentLine,
                             TDocumentPrompts& prompts, QWidget* parent)
    : TToolWindow(parent)
    , m_document(document)
    , m_prompts(prompts)
    , m_currentLine(std::move(currentLine)) {
    setObjectName(QStringLiteral("PlaybackForm"));
    setWindowTitle(QStringLiteral("Abspielen"));

    Port = toolwindow::MakePortField(this);
    Port->setToolTip(QStringLiteral("Eine serielle Schnittstelle (/dev/ttyUSB0) oder ein Ausgang über das "
                                    "Netz: tcp:HOST:PORT oder udp:HOST:PORT"));
    FromCurrentLine = new QRadioButton(QStringLiteral("ab der aktuellen &Zeile"), this);
    FromCurrentLine->setObjectName(QStringLiteral("FromCurrentLine"));
    FromBeginning = new QRadioButton(QStringLiteral("vom &Anfang"), this);
    FromBeginning->setObjectName(QStringLiteral("FromBeginning"));
    FromBeginning->setChecked(true);
    OnlySelection = new QRadioButton(QStringLiteral("nur &Markierung"), this);
    OnlySelection->setObjectName(QStringLiteral("OnlySelection"));
    Loop = new QCheckBox(QStringLiteral("Sch&leife"), this);
    Loop->setObjectName(QStringLiteral("Loop"));
    StartButton = new QPushButton(QStringLiteral("Sta&rt"), this);
    StartButton->setObjectName(QStringLiteral("StartButton"));
    StartButton->setDefault(true);
    StopButton = new QPushButton(QStringLiteral("S&topp"), this);
    StopButton->setObjectName(QStringLiteral("StopButton"));
    StateLabel = new QLabel(this);
    StateLabel->setObjectName(QStringLiteral("StateLabel"));
    StateLabel->setWordWrap(true);
    RunningTime = new QLabel(this);
    RunningTime->setObjectName(QStringLiteral("RunningTime"));
    CurrentCue = new QLabel(this);
    CurrentCue->setObjectName(QStringLiteral("CurrentCue"));
    Remaining = new QLabel(this);
    Remaining->setObjectName(QStringLiteral("Remaining"));
    Pass = new QLabel(this);
    Pass->setObjectName(QStringLiteral("Pass"));
    Lateness = new QLabel(this);
    Lateness->setObjectName(QStringLiteral("Lateness"));

    auto* form = new QFormLayout;
    auto* portLabel = new QLabel(QStringLiteral("&Schnittstelle:"), this);
    portLabel->setBuddy(Port);
    form->addRow(portLabel, Port);
    auto* from = new QVBoxLayout;
    from->addWidget(FromCurrentLine);
    from->addWidget(FromBeginning);
    from->addWidget(OnlySelection);
    form->addRow(QStringLiteral("Abspielen:"), from);
    form->addRow(QString(), Loop);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(StartButton);
    buttons->addWidget(StopButton);
    buttons->addStretch(1);
    auto* progress = new QFormLayout;
    progress->addRow(QStringLiteral("Laufzeit:"), RunningTime);
    progress->addRow(QStringLiteral("Gesendet:"), CurrentCue);
    progress->addRow(QStringLiteral("Verbleibend:"), Remaining);
    progress->addRow(QStringLiteral("Durchlauf:"), Pass);
    progress->addRow(QStringLiteral("Verspätung:"), Lateness);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addWidget(StateLabel);
    layout->addLayout(progress);
    layout->addStretch(1);
    // Wide enough for the longest progress line, so that the window does not grow while it plays.
    resize(std::max(sizeHint().width(), fontMetrics().horizontalAdvance(QStringLiteral(
                                            "Verspätung:  größte 999,99 ms, 99. Perzentil 999,99 ms")) +
                                            layout->contentsMargins().left() * 2),
           sizeHint().height());

    connect(StartButton, &QPushButton::clicked, this, [this] { Start(); });
    connect(StopButton, &QPushButton::clicked, this, &TPlaybackForm::Stop);
    connect(Port->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        if (!Playing())
            Start();
    });
    connect(&m_run, &TPlaybackRun::Progressed, this, &TPlaybackForm::ShowProgress);
    connect(&m_run, &TPlaybackRun::PlayingLine, this, &TPlaybackForm::PlayingLine);
    connect(&m_run, &TPlaybackRun::Ended, this, &TPlaybackForm::Ended);

    RefreshPorts();
    StateLabel->setText(QStringLiteral("Bereit."));
    ShowProgress(m_run.Progress());
    UpdateControls();
}

TPlaybackForm::~TPlaybackForm() {
    // The run's end must not reach this window while it is taken apart.
    disconnect(&m_run, nullptr, this, nullptr);
    m_run.Stop();
}

void TPlaybackForm::RefreshPorts() {
    toolwindow::RefillPorts(Port, true);
}

bool TPlaybackForm::Playing() const {
    return m_run.Playing();
}

bool TPlaybackForm::Start() {
    if (m_run.Playing())
        return false;
    const TV24List& list = m_document.List();
    const int line = m_currentLine ? m_currentLine() : 0;
    int first = 0;
    int last = -1;
    const bool selection = OnlySelection->isChecked();
    if (selection && (!SelectedLines || !SelectedLines(first, last))) {
        first = 0;
        last = -1;
    }
    const TPlaybackRun::TFrom from = selection                      ? TPlaybackRun::TFrom::Selection
                                     : FromCurrentLine->isChecked() ? TPlaybackRun::TFrom::CurrentLine
                                                                    : TPlaybackRun::TFrom::Beginning;
    const auto refuse = [this](const QString& reason) {
        ClearFigures();
        StateLabel->setText(QStringLiteral("Nicht gestartet."));
        m_prompts.ShowError(reason);
        return false;
    };
    QString error;
    std::optional<playback::Schedule> schedule = TPlaybackRun::Choose(list, from, line, first, last, error);
    if (!schedule)
        return refuse(error);
    playback::PlayOptions options;
    options.loops = Loop->isChecked() ? 0 : 1;
    const QString port = Port->currentText().trimmed();
    if (!m_run.Start(port, std::move(*schedule), options, error))
        return refuse(error);
    toolwindow::RememberNetworkOutput(port);
    StateLabel->setText(
        QStringLiteral("Spielt auf %1, %2.").arg(port, playback::PriorityText(m_run.Progress().realtime)));
    UpdateControls();
    Q_EMIT PlayingChanged(true);
    return true;
}

void TPlaybackForm::Stop() {
    m_run.Stop();
}

void TPlaybackForm::Ended() {
    const playback::Progress progress = m_run.Progress();
    switch (progress.state) {
    case playback::PlayState::Finished:
        StateLabel->setText(QStringLiteral("Fertig: alle Cues sind gesendet."));
        break;
    case playback::PlayState::Failed:
        StateLabel->setText(QStringLiteral("Abgebrochen."));
        break;
    default:
        StateLabel->setText(QStringLiteral("Angehalten."));
        break;
    }
    UpdateControls();
    Q_EMIT PlayingChanged(false);
    if (progress.state == playback::PlayState::Failed)
        m_prompts.ShowError(progress.error);
}

void TPlaybackForm::ShowProgress(const playback::Progress& progress) {
    RunningTime->setText(TimeText(progress.elapsedUs / 10000));
    // Counted within the running pass.
    const std::int64_t sentInPass =
        std::int64_t(progress.sent) - std::int64_t(progress.loop - 1) * progress.total;
    if (progress.currentIndex >= 0)
        CurrentCue->setText(QStringLiteral("Zeile %1 (%2 von %3 Cues)")
                                .arg(progress.currentIndex + 1)
                                .arg(sentInPass)
                                .arg(progress.total));
    else
        CurrentCue->setText(QStringLiteral("–"));
    if (progress.state == playback::PlayState::Idle) {
        Remaining->setText(QStringLiteral("–"));
        Pass->setText(QStringLiteral("–"));
    } else {
        Remaining->setText(progress.Remaining() == 1 ? QStringLiteral("1 Cue")
                                                     : QStringLiteral("%1 Cues").arg(progress.Remaining()));
        Pass->setText(progress.loops == 0
                          ? QString::number(progress.loop)
                          : QStringLiteral("%1 von %2").arg(progress.loop).arg(progress.loops));
    }
    if (progress.lateness.count > 0)
        Lateness->setText(
            QStringLiteral("größte %1, 99. Perzentil %2")
                .arg(LatenessText(progress.lateness.maxUs), LatenessText(progress.lateness.p99Us)));
    else
        Lateness->setText(QStringLiteral("–"));
}

void TPlaybackForm::ClearFigures() {
    // The player still holds the figures of the run before; they do not belong to this attempt.
    RunningTime->setText(TimeText(0));
    CurrentCue->setText(QStringLiteral("–"));
    Remaining->setText(QStringLiteral("–"));
    Pass->setText(QStringLiteral("–"));
    Lateness->setText(QStringLiteral("–"));
}

std::optional<std::int64_t> TPlaybackForm::PlayheadUs() const {
    return m_run.PlayheadUs();
}

void TPlaybackForm::UpdateControls() {
    const bool playing = m_run.Playing();
    StartButton->setEnabled(!playing);
    StopButton->setEnabled(playing);
    Port->setEnabled(!playing);
    FromCurrentLine->setEnabled(!playing);
    FromBeginning->setEnabled(!playing);
    OnlySelection->setEnabled(!playing);
    Loop->setEnabled(!playing);
}

void TPlaybackForm::closeEvent(QCloseEvent* event) {
    Stop();
    QWidget::closeEvent(event);
}
