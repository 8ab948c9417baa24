/*
 * Runs one recording and keeps its capture until it is handed over. Start refuses while a
 * recording runs or a capture waits; otherwise it starts the recorder on its reading thread and a
 * 100 ms poll. Poll moves completed cues into m_capture. End stops and joins the recorder and then
 * polls once more, so the remainder also lands in the capture. An end from the recorder itself is
 * queued here with the run number and handled only for the current recording. DeliverAsNewDocument
 * and DeliverAfter turn the capture into a new document or into inserted lines and then empty it.
 */
#include "recordingrun.h"

#include "cuedocument.h"
#include "cuetext.h"

#include <algorithm>
#include <utility>

namespace {

// 46:36:12.15 and the like: times past a day, as a recording makes them.
QString TimeText(std::int64_t hundredths) {
    // Clamped to 0..MaxTime so the cast to int32 and the formatting stay in range. The value is
    // only used in the error text below.
    return QString::fromStdString(cuetext::FormatTime(
        static_cast<std::int32_t>(std::clamp<std::int64_t>(hundredths, 0, TCueFramer::MaxTime))));
}

} // namespace

TRecordingRun::TRecordingRun(QObject* parent)
    : QObject(parent) {
    m_poll.setInterval(PollMs);
    connect(&m_poll, &QTimer::timeout, this, &TRecordingRun::Poll);
}

TRecordingRun::~TRecordingRun() {
    // The reading thread may still post its end to this object: it is joined before the object goes.
    m_recorder.Stop();
}

bool TRecordingRun::Start(const QString& port, const wiretiming::LineParameters& line,
                          const TFramingRules& rules, QString& error) {
    if (m_recording) {
        error = QStringLiteral("Die Aufnahme läuft bereits.");
        return false;
    }
    // The capture must be delivered or dropped first. Otherwise a new recording would mix its cues
    // into it.
    if (!m_capture.Empty()) {
        error = QStringLiteral("Die letzte Aufnahme wartet noch auf Übernehmen oder Verwerfen.");
        return false;
    }
    const int run = ++m_run;
    m_recorder.SetEndCallback([this, run] {
        QMetaObject::invokeMethod(
            this,
            [this, run] {
                // An end posted after End already ran, or by an older recording, does nothing
                // here.
                if (!m_recording || run != m_run)
                    return;
                End();
                Q_EMIT Ended();
            },
            Qt::QueuedConnection);
    });
    // On failure nothing below runs, so the capture, its settings and its port stay as they were.
    if (!m_recorder.Start(port, line, rules, error))
        return false;
    m_recording = true;
    m_capture.Clear();
    // The settings byte is taken from the recorder as this start set it up. It later becomes the
    // settings of the delivered list.
    m_captureSettings = m_recorder.Settings();
    m_capturePort = port;
    m_poll.start();
    return true;
}

void TRecordingRun::End() {
    // No-op when not recording, so a user's End and a queued end cannot collect twice.
    if (!m_recording)
        return;
    m_recorder.Stop();
    m_poll.stop();
    m_recording = false;
    // This poll after Stop drains what the stop completed, such as the open cue.
    Poll();
}

void TRecordingRun::Poll() {
    // While recording what has been completed since the last look; after the end what the end left.
    m_recorder.TakeCues(m_capture);
    Q_EMIT Progressed(m_recorder.Snapshot());
}

std::int64_t TRecordingRun::PendingBytes() const {
    std::int64_t bytes = 0;
    for (const TRecordedCue& cue : m_capture.cues)
        bytes += cue.length;
    return bytes;
}

void TRecordingRun::DeliverAsNewDocument(TCueDocument& document) {
    TV24List list;
    list.Settings = m_captureSettings;
    m_capture.AppendTo(list);
    Drop();
    document.Import(std::move(list));
}

bool TRecordingRun::DeliverAfter(TCueDocument& document, int after, int& index, QString& error) {
    // After clamping, -1 means before the first line. An empty document gives clamp(after, -1,
    // -1), which is -1, so base is 0.
    after = std::clamp(after, -1, document.Count() - 1);
    const std::int64_t base = after >= 0 ? document.Cue(after).Time : 0;
    // Nothing to insert. Success is still reported, with index where the first line would have
    // gone.
    if (m_capture.Empty()) {
        index = after + 1;
        return true;
    }
    // The latest time is searched rather than the last cue, so the check does not depend on the
    // order of the capture.
    const auto last =
        std::max_element(m_capture.cues.begin(), m_capture.cues.end(),
                         [](const TRecordedCue& a, const TRecordedCue& b) { return a.time < b.time; });
    // The capture's times are relative to base. Only the latest one can pass MaxTime, and if it
    // does, nothing is inserted and the capture stays for a new document.
    if (base + last->time > TCueFramer::MaxTime) {
        error = QStringLiteral(
                    "Die Aufnahme passt nicht ab %1 in die Liste: ihr Cue um %2 käme auf %3, nach %4, der "
                    "spätesten Zeit, die eine Liste fasst.\n\nDie Aufnahme bleibt im Fenster "
                    "„Aufnehmen“; sie lässt sich in ein neues Dokument übernehmen.")
                    .arg(TimeText(base), TimeText(last->time),
                         QString::fromStdString(
                             cuetext::FormatTime(static_cast<std::int32_t>(base + last->time))),
                         TimeText(TCueFramer::MaxTime));
        return false;
    }
    std::vector<TV24Cue> cues;
    cues.reserve(m_capture.cues.size());
    for (const TRecordedCue& recorded : m_capture.cues) {
        TV24Cue& cue = cues.emplace_back();
        // The cast fits because the sum was checked against MaxTime above.
        cue.Time = static_cast<std::int32_t>(base + recorded.time);
        cue.SetBytes(m_capture.Data(recorded), recorded.length);
        cue.Length = recorded.length;
    }
    index = after + 1;
    // The capture is dropped only once the cues are built. After this, the only copy of them is in
    // cues.
    Drop();
    document.InsertCues(index, std::move(cues));
    return true;
}
