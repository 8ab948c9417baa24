/*
 * Plays the document's cue list from a window, either serially through TPlaybackRun or through
 * TShowRun. The show run is used when the port is a tcp: or udp: address, or when the chase group
 * follows timecode. Start picks the range, builds the schedule and starts one of those three
 * paths; m_network and m_chasing record which one, and Ended reads them to word the outcome.
 * Serial progress goes straight into ShowProgress, while the show run's status is first turned
 * into the same figures. In a chase, a TTimecodeRun supplies the show run's clock and reads that
 * run's position back, and a failure of the chase stops the show.
 */
#include "playbackform.h"

#include "cuedocument.h"
#include "documentprompts.h"
#include "gridtexts.h"
#include "output.h"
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
    // Hundredths of a second, narrowed to 32 bits for gridtexts::TimeText.
    return gridtexts::TimeText(static_cast<std::int32_t>(hundredths));
}

// "0,12 ms" from microseconds, rounded half up.
QString LatenessText(std::int64_t us) {
    // Adding 5 before dividing by 10 gives hundredths of a millisecond: 125 microseconds become
    // 13, shown as 0,13 ms.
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
    // Playing from the beginning is the choice until another is picked.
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
    Chase = new TChaseGroup(this);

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
    layout->addWidget(Chase);
    layout->addLayout(buttons);
    layout->addWidget(StateLabel);
    layout->addLayout(progress);
    layout->addStretch(1);
    // Wide enough for the longest progress line, so that the window does not grow while it plays.
    resize(std::max(sizeHint().width(), fontMetrics().horizontalAdvance(QStringLiteral(
                                            "Verspätung:  größte 999,99 ms, 99. Perzentil 999,99 ms")) +
                                            layout->contentsMargins().left() * 2),
           sizeHint().height());

    // The chase's fields between the choices of the run and Start.
    Chase->ChainTabOrder(Loop, StartButton);
    // Stop follows Start, after the chase fields that ChainTabOrder placed between Loop and Start.
    setTabOrder(StartButton, StopButton);

    connect(StartButton, &QPushButton::clicked, this, [this] { Start(); });
    connect(Chase, &TChaseGroup::FollowingChanged, this, &TPlaybackForm::UpdateControls);
    connect(StopButton, &QPushButton::clicked, this, &TPlaybackForm::Stop);
    // Enter in the port field starts a run only when none is playing.
    connect(Port->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        if (!Playing())
            Start();
    });
    // Both runs end in the same Ended, which tells them apart by m_network; the show run's
    // progress goes through ShowNetworkStatus first.
    connect(&m_run, &TPlaybackRun::Progressed, this, &TPlaybackForm::ShowProgress);
    connect(&m_run, &TPlaybackRun::PlayingLine, this, &TPlaybackForm::PlayingLine);
    connect(&m_run, &TPlaybackRun::Ended, this, &TPlaybackForm::Ended);
    connect(&m_networkRun, &TShowRun::Progressed, this, &TPlaybackForm::ShowNetworkStatus);
    connect(&m_networkRun, &TShowRun::Ended, this, &TPlaybackForm::Ended);

    RefreshPorts();
    StateLabel->setText(QStringLiteral("Bereit."));
    // Fills the figures from the idle serial player so the labels are not blank.
    ShowProgress(m_run.Progress());
    UpdateControls();
}

TPlaybackForm::~TPlaybackForm() {
    // The run's end must not reach this window while it is taken apart.
    disconnect(&m_run, nullptr, this, nullptr);
    disconnect(&m_networkRun, nullptr, this, nullptr);
    m_run.Stop();
    m_networkRun.Stop();
    // The chase goes last, after the show run that was started with its clock has stopped.
    m_chase.reset();
}

void TPlaybackForm::RefreshPorts() {
    toolwindow::RefillPorts(Port, true);
}

bool TPlaybackForm::Playing() const {
    // Either run counts as playing.
    return m_run.Playing() || m_networkRun.Active();
}

bool TPlaybackForm::Start() {
    if (Playing())
        return false;
    const TV24List& list = m_document.List();
    // Without a current-line callback the line is 0.
    const int line = m_currentLine ? m_currentLine() : 0;
    int first = 0;
    int last = -1;
    const bool selection = OnlySelection->isChecked();
    // The selection range is used only when the callback exists and reports one; otherwise first 0
    // and last -1, the whole-list values, stay.
    if (selection && (!SelectedLines || !SelectedLines(first, last))) {
        first = 0;
        last = -1;
    }
    // Following timecode the list plays whole: the timecode says where it stands.
    const bool chase = Chase->Following();
    if (chase) {
        first = 0;
        last = -1;
    }
    // Chasing overrides every choice and plays from the beginning; otherwise the selection wins,
    // then the current line, then the beginning.
    const TPlaybackRun::TFrom from = chase                          ? TPlaybackRun::TFrom::Beginning
                                     : selection                    ? TPlaybackRun::TFrom::Selection
                                     : FromCurrentLine->isChecked() ? TPlaybackRun::TFrom::CurrentLine
                                                                    : TPlaybackRun::TFrom::Beginning;
    // Each refusal clears the old figures, marks the run as not started, shows the reason and
    // makes Start return false.
    const auto refuse = [this](const QString& reason) {
        ClearFigures();
        StateLabel->setText(QStringLiteral("Nicht gestartet."));
        m_prompts.ShowError(reason);
        return false;
    };
    QString error;
    TTimecodeRequest request;
    // The chase fields are checked before a schedule is built, so their error is reported first.
    if (chase && !Chase->Read(request, error))
        return refuse(error);
    std::optional<playback::Schedule> schedule = TPlaybackRun::Choose(list, from, line, first, last, error);
    if (!schedule)
        return refuse(error);
    playback::PlayOptions options;
    // A checked loop asks for 0 loops, which ShowProgress treats as open-ended; otherwise one
    // pass.
    options.loops = Loop->isChecked() ? 0 : 1;
    const QString port = Port->currentText().trimmed();
    const bool network = port.startsWith(QLatin1String("tcp:")) || port.startsWith(QLatin1String("udp:"));
    // Both flags are reset before starting, so a refused start leaves neither set from an earlier
    // run.
    m_network = false;
    m_chasing = false;
    // Chase first, then a network port, else the serial port with the schedule moved into the
    // player.
    if (chase     ? !StartChase(port, *schedule, request, error)
        : network ? !StartNetwork(port, *schedule, options.loops, error)
                  : !m_run.Start(port, std::move(*schedule), options, error))
        return refuse(error);
    // Reached only after a successful start.
    toolwindow::RememberNetworkOutput(port);
    // The priority text comes from the run that was started.
    const bool realtime = network || chase ? m_networkRun.Detail().realtime : m_run.Progress().realtime;
    StateLabel->setText(
        chase ? QStringLiteral("Folgt Zeitcode auf %1, %2.").arg(port, playback::PriorityText(realtime))
              : QStringLiteral("Spielt auf %1, %2.").arg(port, playback::PriorityText(realtime)));
    UpdateControls();
    Q_EMIT PlayingChanged(true);
    return true;
}

void TPlaybackForm::Stop() {
    m_run.Stop();
    m_networkRun.Stop();
}

bool TPlaybackForm::StartNetwork(const QString& port, const playback::Schedule& schedule, int loops,
                                 QString& error) {
    // The address is parsed before the list is loaded, so a malformed tcp: or udp: text fails
    // early.
    if (!playback::OutputAddress::Parse(port, error))
        return false;
    if (!m_networkRun.LoadList(m_document.List(), port, error))
        return false;
    // Kept to turn show positions into cue counts and lines; -1 means no line reported yet.
    m_networkCues = schedule.Entries();
    m_networkLine = -1;
    // The schedule's range in the list's own times; a show of one has no offset.
    m_network = m_networkRun.Start(schedule.Origin(), schedule.End(), loops, error);
    return m_network;
}

bool TPlaybackForm::StartChase(const QString& port, const playback::Schedule& schedule,
                               const TTimecodeRequest& request, QString& error) {
    if (!m_networkRun.LoadList(m_document.List(), port, error))
        return false;
    // A new chase run replaces the previous one on every chase start.
    m_chase = std::make_unique<TTimecodeRun>(request);
    // The chase reads the show run's position through this callback.
    if (!m_chase->Start([this] { return m_networkRun.PositionUs(); }, error))
        return false;
    m_networkCues = schedule.Entries();
    m_networkLine = -1;
    playback::TransportOptions options;
    options.clock = m_chase->Clock();
    // No range and one pass, because the timecode, through options.clock, decides where the show
    // stands; if the show does not start, the chase is stopped again.
    if (!m_networkRun.Start(std::nullopt, std::nullopt, 1, error, options)) {
        m_chase->Stop();
        return false;
    }
    m_network = true;
    m_chasing = true;
    // The labels start blank, and the chase inputs stay locked until Ended unlocks them.
    Chase->ClearState();
    Chase->SetRunning(true);
    return true;
}

void TPlaybackForm::ShowNetworkStatus(const TShowStatus& status) {
    // The figures as the serial playback gives them, from the show's status.
    playback::Progress progress;
    // Finished stands for any inactive state here; Ended words the real outcome.
    progress.state = m_networkRun.Active() ? playback::PlayState::Running : playback::PlayState::Finished;
    progress.total = int(m_networkCues.size());
    progress.loop = status.pass;
    progress.loops = status.loops;
    // The cues due up to the position in this pass (the engine hands each to the output at its time).
    const auto due = std::upper_bound(
        m_networkCues.begin(), m_networkCues.end(), status.position,
        [](std::int64_t position, const playback::Schedule::Entry& entry) { return position < entry.time; });
    // upper_bound finds the first entry later than the position, so a cue at exactly the position
    // counts as due; the entries must be sorted by time. With times 0, 100 and 250 and position
    // 100, inPass is 2.
    const int inPass = int(due - m_networkCues.begin());
    // Earlier passes count whole: pass 2 of a 3-cue list with 2 due gives 5 sent.
    progress.sent = (status.pass - 1) * progress.total + inPass;
    // due[-1] is the last due entry; before the first cue, no line is current.
    progress.currentIndex = inPass > 0 ? due[-1].index : -1;
    // Outside a chase the clock starts at the first cue; a chase's positions are the list's own
    // times, so its origin is 0.
    const std::int32_t origin = m_networkCues.empty() || m_chasing ? 0 : m_networkCues.front().time;
    // Hundredths of a second times 10000 give microseconds; a position before the origin shows as
    // 0.
    progress.elapsedUs = std::max<std::int64_t>(0, (status.position - origin) * 10000);
    if (m_chasing) {
        // The timecode jumps past cues that are then not sent: what went out is the output's count.
        if (!status.outputs.empty())
            progress.sent = int(status.outputs.front().sent);
        Chase->ShowState(m_chase->Status());
        // Stopping here leads to Ended, which finds m_chaseFailure and reports it instead of the
        // transport state; the return skips the remaining updates.
        if (const QString failure = m_chase->Failure(); !failure.isEmpty() && m_networkRun.Active()) {
            // The source went away: nothing more can follow it.
            m_chaseFailure = failure;
            m_networkRun.Stop();
            return;
        }
    }
    if (!status.outputs.empty())
        progress.lateness = status.outputs.front().lateness;
    ShowProgress(progress);
    // Appended after ShowProgress, which rewrites Remaining.
    if (!status.outputs.empty() && status.outputs.front().lost > 0)
        Remaining->setText(Remaining->text() +
                           QStringLiteral(", %1 verloren").arg(status.outputs.front().lost));
    // An error goes to the state line only while the show still runs; once it ends, Ended writes
    // the final state.
    if (m_networkRun.Active() && !status.lastError.isEmpty())
        StateLabel->setText(status.lastError);
    // PlayingLine is emitted only when the current line changes.
    if (progress.currentIndex >= 0 && progress.currentIndex != m_networkLine) {
        m_networkLine = progress.currentIndex;
        Q_EMIT PlayingLine(progress.currentIndex);
    }
}

void TPlaybackForm::Ended() {
    if (m_network) {
        // Read before the flags are cleared.
        const playback::TransportStatus detail = m_networkRun.Detail();
        m_network = false;
        if (m_chasing) {
            m_chasing = false;
            m_chase->Stop();
            // The last timecode heard stays; the state belongs to the run that ended.
            Chase->ShowEnded(m_chase->Status());
            Chase->SetRunning(false);
            if (!m_chaseFailure.isEmpty()) {
                // Taken and cleared at once, so the next run starts without it.
                const QString failure = std::exchange(m_chaseFailure, QString());
                StateLabel->setText(QStringLiteral("Abgebrochen."));
                UpdateControls();
                Q_EMIT PlayingChanged(false);
                m_prompts.ShowError(failure);
                return;
            }
        }
        switch (detail.state) {
        case playback::TransportState::Finished:
            // A finished show that lost cues says how many were lost and gives the output's error.
            StateLabel->setText(detail.outputs.empty() || detail.outputs.front().lost == 0
                                    ? QStringLiteral("Fertig: alle Cues sind gesendet.")
                                    : QStringLiteral("Fertig; %1 Cues sind nicht angekommen: %2")
                                          .arg(detail.outputs.front().lost)
                                          .arg(detail.outputs.front().error));
            break;
        case playback::TransportState::Failed:
            StateLabel->setText(QStringLiteral("Abgebrochen."));
            break;
        default:
            StateLabel->setText(QStringLiteral("Angehalten."));
            break;
        }
        // Controls are updated before PlayingChanged is emitted, and any error is shown last.
        UpdateControls();
        Q_EMIT PlayingChanged(false);
        if (detail.state == playback::TransportState::Failed)
            m_prompts.ShowError(detail.error);
        return;
    }
    // Serial run: its progress holds the final state and the error.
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
    // The sent count is made per pass by subtracting earlier passes in 64 bits: 5 sent in pass 2
    // of 3 cues shows as 2 of 3.
    if (progress.currentIndex >= 0)
        CurrentCue->setText(QStringLiteral("Zeile %1 (%2 von %3 Cues)")
                                .arg(progress.currentIndex + 1)
                                .arg(sentInPass)
                                .arg(progress.total));
    else
        CurrentCue->setText(QStringLiteral("–"));
    // An idle player shows no remaining count or pass.
    if (progress.state == playback::PlayState::Idle) {
        Remaining->setText(QStringLiteral("–"));
        Pass->setText(QStringLiteral("–"));
    } else {
        Remaining->setText(progress.Remaining() == 1 ? QStringLiteral("1 Cue")
                                                     : QStringLiteral("%1 Cues").arg(progress.Remaining()));
        // With loops 0, the open-ended loop, only the pass number shows.
        Pass->setText(progress.loops == 0
                          ? QString::number(progress.loop)
                          : QStringLiteral("%1 von %2").arg(progress.loop).arg(progress.loops));
    }
    // Lateness is shown once at least one sample has been counted.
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
    // The time reads as 0 and the other figures as "–".
    CurrentCue->setText(QStringLiteral("–"));
    Remaining->setText(QStringLiteral("–"));
    Pass->setText(QStringLiteral("–"));
    Lateness->setText(QStringLiteral("–"));
}

std::optional<std::int64_t> TPlaybackForm::PlayheadUs() const {
    // Waiting for timecode, the list stands nowhere yet.
    if (m_chasing && m_networkRun.Active() &&
        m_chase->Status().state == playback::ClockReading::State::Waiting)
        return std::nullopt;
    // Otherwise the active show run gives the position, or the serial player's playhead when the
    // show run is not active.
    if (m_networkRun.Active())
        return m_networkRun.PositionUs();
    return m_run.PlayheadUs();
}

void TPlaybackForm::UpdateControls() {
    const bool playing = Playing();
    StartButton->setEnabled(!playing);
    StopButton->setEnabled(playing);
    Port->setEnabled(!playing);
    // Following timecode, the timecode says where the list stands: no range, no loop.
    const bool ranged = !playing && !Chase->Following();
    // Range and loop choices lock while playing and whenever the chase is on; the chase's own
    // inputs are locked through SetRunning.
    FromCurrentLine->setEnabled(ranged);
    FromBeginning->setEnabled(ranged);
    OnlySelection->setEnabled(ranged);
    Loop->setEnabled(ranged);
}

void TPlaybackForm::closeEvent(QCloseEvent* event) {
    // Closing the window stops both runs before the close goes ahead.
    Stop();
    QWidget::closeEvent(event);
}
