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

// The poll interval of the progress shown: ten times a second is smooth enough for a person and
// costs the timing thread nothing.
constexpr int PollMs = 100;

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
    : QWidget(parent, Qt::Window)
    , m_document(document)
    , m_prompts(prompts)
    , m_currentLine(std::move(currentLine)) {
    setObjectName(QStringLiteral("PlaybackForm"));
    setWindowTitle(QStringLiteral("Abspielen"));

    Port = toolwindow::MakePortField(this);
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
    m_poll.setInterval(PollMs);
    connect(&m_poll, &QTimer::timeout, this, &TPlaybackForm::Poll);

    RefreshPorts();
    StateLabel->setText(QStringLiteral("Bereit."));
    Poll();
    UpdateControls();
}

TPlaybackForm::~TPlaybackForm() {
    // The timing thread may still post its end to this object: it is joined before the object goes.
    m_player.Stop();
}

void TPlaybackForm::RefreshPorts() {
    toolwindow::RefillPorts(Port);
}

bool TPlaybackForm::Playing() const {
    return m_playing;
}

bool TPlaybackForm::Start() {
    if (m_playing)
        return false;
    const TV24List& list = m_document.List();
    const int line = m_currentLine ? m_currentLine() : 0;
    const bool fromLine = FromCurrentLine->isChecked();
    int first = 0;
    int last = -1;
    const bool selection = OnlySelection->isChecked();
    if (selection && (!SelectedLines || !SelectedLines(first, last))) {
        first = 0;
        last = -1;
    }
    first = std::max(first, 0);
    last = std::min(last, list.Count() - 1);
    const auto refuse = [this](const QString& reason) {
        ClearFigures();
        StateLabel->setText(QStringLiteral("Nicht gestartet."));
        m_prompts.ShowError(reason);
        return false;
    };
    if (list.Count() == 0)
        return refuse(QStringLiteral("Die Liste enthält keine Cues; es gibt nichts zu senden."));
    if (fromLine && (line < 0 || line >= list.Count()))
        return refuse(QStringLiteral("Ab der aktuellen Zeile gibt es nichts zu senden: sie "
                                     "ist die leere Zeile am Ende der Liste."));
    if (selection && first > last)
        return refuse(QStringLiteral("Es sind keine Zeilen markiert. Markieren Sie die Zeilen, deren "
                                     "Zeitbereich gespielt werden soll (Umschalt mit den Pfeiltasten "
                                     "oder ein Zug über das Lineal der Zeitleiste)."));
    playback::Schedule schedule;
    if (selection) {
        // The time range from the earliest to the latest of the selected lines' times.
        std::int32_t from = INT32_MAX;
        std::int32_t to = INT32_MIN;
        for (int i = first; i <= last; ++i) {
            from = std::min(from, list.GetCue(i).Time);
            to = std::max(to, list.GetCue(i).Time);
        }
        schedule = playback::Schedule::Range(list, from, to);
    } else {
        schedule =
            fromLine ? playback::Schedule::FromLine(list, line) : playback::Schedule::FromBeginning(list);
    }
    playback::PlayOptions options;
    options.loops = Loop->isChecked() ? 0 : 1;
    m_origin = schedule.Origin();
    m_period = schedule.Period();
    m_loops = options.loops;
    const QString port = Port->currentText().trimmed();
    // The end comes on the timing thread; the window takes it up in its own. An end posted by an
    // earlier run that was stopped here already must not end this one.
    const int run = ++m_run;
    m_player.SetEndCallback([this, run] {
        QMetaObject::invokeMethod(
            this, [this, run] { Ended(run); }, Qt::QueuedConnection);
    });
    QString error;
    if (!m_player.Start(port, std::move(schedule), error, options))
        return refuse(error);
    m_playing = true;
    m_shownIndex = -1;
    StateLabel->setText(
        QStringLiteral("Spielt auf %1, %2.").arg(port, playback::PriorityText(m_player.Snapshot().realtime)));
    m_poll.start();
    Poll();
    UpdateControls();
    Q_EMIT PlayingChanged(true);
    return true;
}

void TPlaybackForm::Stop() {
    m_player.Stop();
    Ended(m_run);
}

void TPlaybackForm::Ended(int run) {
    if (!m_playing || run != m_run)
        return;
    // Joins the timing thread, which has ended or is told to now.
    m_player.Stop();
    m_poll.stop();
    m_playing = false;
    Poll();
    const playback::Progress progress = m_player.Snapshot();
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

void TPlaybackForm::Poll() {
    const playback::Progress progress = m_player.Snapshot();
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
    if (progress.currentIndex >= 0 && progress.currentIndex != m_shownIndex) {
        m_shownIndex = progress.currentIndex;
        Q_EMIT PlayingLine(progress.currentIndex);
    }
}

void TPlaybackForm::ClearFigures() {
    // The player still holds the figures of the run before; they do not belong to this attempt.
    m_shownIndex = -1;
    RunningTime->setText(TimeText(0));
    CurrentCue->setText(QStringLiteral("–"));
    Remaining->setText(QStringLiteral("–"));
    Pass->setText(QStringLiteral("–"));
    Lateness->setText(QStringLiteral("–"));
}

std::optional<std::int64_t> TPlaybackForm::PlayheadUs() const {
    if (!m_playing)
        return std::nullopt;
    const playback::Progress progress = m_player.Snapshot();
    if (!progress.Active())
        return std::nullopt;
    std::int64_t elapsed = std::max<std::int64_t>(0, progress.elapsedUs);
    if (m_loops != 1)
        elapsed %= m_period * 10000;
    return std::int64_t(m_origin) * 10000 + elapsed;
}

void TPlaybackForm::UpdateControls() {
    StartButton->setEnabled(!m_playing);
    StopButton->setEnabled(m_playing);
    Port->setEnabled(!m_playing);
    FromCurrentLine->setEnabled(!m_playing);
    FromBeginning->setEnabled(!m_playing);
    OnlySelection->setEnabled(!m_playing);
    Loop->setEnabled(!m_playing);
}

void TPlaybackForm::closeEvent(QCloseEvent* event) {
    Stop();
    QWidget::closeEvent(event);
}

void TPlaybackForm::showEvent(QShowEvent* event) {
    if (!m_placed && !event->spontaneous()) {
        m_placed = true;
        toolwindow::PlaceBeside(this, parentWidget());
    }
    QWidget::showEvent(event);
}

void TPlaybackForm::keyPressEvent(QKeyEvent* event) {
    if (!toolwindow::CloseOnEscape(this, event))
        QWidget::keyPressEvent(event);
}
