/*
 * Loads a show and plays it. A show is a show file's enabled entries, each read into its cue list
 * with a parsed output address. LoadShow and LoadList refuse while the show is active; Load leaves
 * that check to LoadShow. LoadShow replaces m_show and m_loaded only once every entry has been
 * read. Start opens each distinct output once, builds a show schedule from the loaded lists and
 * starts the transport's timing thread. Its end callback queues Finish with the run number, so a
 * stale end is dropped. Poll and Status turn the transport's snapshot into a TShowStatus in
 * hundredths. Check reports a show file's problems without loading it.
 */
#include "showrun.h"

#include "cuetext.h"
#include "v24file.h"
#include "wiretiming.h"

#include <QDir>

#include <map>

TShowRun::TShowRun(QObject* parent)
    : QObject(parent) {
    m_poll.setInterval(PollMs);
    connect(&m_poll, &QTimer::timeout, this, &TShowRun::Poll);
}

TShowRun::~TShowRun() {
    // The timing thread may still post its end to this object: it is joined before the object goes.
    m_transport.Stop();
}

bool TShowRun::Prepare(const showfile::Show& show, std::vector<TLoaded>& loaded, QString& error) const {
    // Maps each output text to the place in loaded of the first entry using it. This is used to
    // compare the settings of later entries on the same output.
    std::map<QString, std::size_t> firstOnOutput; // output -> place in loaded
    for (std::size_t i = 0; i < show.entries.size(); ++i) {
        const showfile::Entry& entry = show.entries[i];
        // Disabled entries are neither read nor checked.
        if (!entry.enabled)
            continue;
        const QString name = showfile::EntryName(show, i);
        TLoaded item;
        item.entry = i;
        QString reason;
        const std::optional<playback::OutputAddress> address =
            playback::OutputAddress::Parse(entry.output, reason);
        if (!address) {
            error = QStringLiteral("%1: %2").arg(name, reason);
            // Any failure returns with loaded partly filled. LoadShow discards it, so the former
            // show stays.
            return false;
        }
        item.address = *address;
        const QString path = showfile::FilePath(show, entry);
        if (const v24::FileResult read = v24::ReadFile(path, item.list); !read) {
            error = QStringLiteral("%1: %2").arg(name, read.reason);
            return false;
        }
        // Lists sharing a serial line must agree on its parameters.
        if (const auto same = firstOnOutput.find(entry.output); same != firstOnOutput.end()) {
            const TLoaded& first = loaded[same->second];
            // Several lists may share one serial line only if their settings bytes match. A
            // network output sends bytes whatever the settings, so sharing it is allowed.
            if (!address->IsNetwork() && first.list.Settings != item.list.Settings) {
                error =
                    QStringLiteral("%1: der Ausgang %2 wird schon von %3 mit anderen Einstellungen (%4 statt "
                                   "%5) genutzt.")
                        .arg(name, entry.output, showfile::EntryName(show, first.entry))
                        .arg(item.list.Settings)
                        .arg(first.list.Settings);
                return false;
            }
        } else {
            // loaded.size() before push_back is the index this item is about to take.
            firstOnOutput.emplace(entry.output, loaded.size());
        }
        loaded.push_back(std::move(item));
    }
    return true;
}

bool TShowRun::Load(const QString& path, QString& error) {
    showfile::Show show;
    if (const showfile::Result r = showfile::Read(path, show); !r) {
        error = r.reason;
        return false;
    }
    return LoadShow(show, error);
}

bool TShowRun::LoadShow(const showfile::Show& show, QString& error) {
    if (m_active) {
        error = QStringLiteral("Die Show läuft; erst nach Stopp lässt sich eine andere laden.");
        return false;
    }
    std::vector<TLoaded> loaded;
    if (!Prepare(show, loaded, error))
        return false;
    // Assigned only after Prepare succeeded, so a failed load keeps the former show.
    m_show = show;
    m_loaded = std::move(loaded);
    return true;
}

bool TShowRun::LoadList(const TV24List& list, const QString& output, QString& error) {
    if (m_active) {
        error = QStringLiteral("Die Show läuft; erst nach Stopp lässt sich eine andere laden.");
        return false;
    }
    TLoaded item;
    // The parse writes its reason straight into error, and nothing is changed on failure.
    const std::optional<playback::OutputAddress> address = playback::OutputAddress::Parse(output, error);
    if (!address)
        return false;
    item.address = *address;
    item.list = list;
    showfile::Show show;
    showfile::Entry entry;
    entry.output = output;
    // A one-entry show with a default entry, so the item's entry index 0 and its offset refer to
    // it.
    show.entries.push_back(entry);
    m_show = show;
    m_loaded.clear();
    m_loaded.push_back(std::move(item));
    return true;
}

bool TShowRun::Start(std::optional<std::int32_t> from, std::optional<std::int32_t> to, int loops,
                     QString& error, const playback::TransportOptions& options) {
    if (m_active) {
        error = QStringLiteral("Die Show läuft bereits.");
        return false;
    }
    if (m_loaded.empty()) {
        error = QStringLiteral("Die Show hat keinen eingeschalteten Eintrag; es gibt nichts zu senden.");
        return false;
    }
    // Every output opened before anything is sent; one that fails refuses the whole show.
    std::vector<std::unique_ptr<playback::Output>> outputs;
    std::map<QString, int> index;
    std::vector<playback::ShowSchedule::Part> parts;
    for (const TLoaded& item : m_loaded) {
        // Keyed by the address text, so entries naming the same output share one opened output and
        // its index.
        auto [at, added] = index.emplace(item.address.text, int(outputs.size()));
        if (added) {
            std::unique_ptr<playback::Output> output =
                playback::Output::Open(item.address, item.list.Settings, error);
            if (!output) {
                // Kept so that Status still shows why the show was refused after Start returned.
                m_lastError = error;
                return false;
            }
            outputs.push_back(std::move(output));
        }
        // Each part points to a list held in m_loaded. The Load methods refuse to replace it while
        // the show is active.
        parts.push_back({&item.list, m_show.entries[item.entry].offset, at->second});
    }
    playback::ShowSchedule schedule = playback::ShowSchedule::Build(parts, from, to);
    const int run = ++m_run;
    m_transport.SetEndCallback([this, run] {
        QMetaObject::invokeMethod(
            this, [this, run] { Finish(run); }, Qt::QueuedConnection);
    });
    playback::TransportOptions chosen = options;
    // The loops argument overrides whatever the options carried.
    chosen.loops = loops;
    if (!m_transport.Start(std::move(outputs), std::move(schedule), chosen, error)) {
        m_lastError = error;
        return false;
    }
    // A successful start clears the refusal reason of an earlier attempt.
    m_lastError.clear();
    m_active = true;
    m_poll.start();
    Poll();
    return true;
}

void TShowRun::Stop() {
    m_transport.Stop();
    // Ended is emitted only when a show was active, because Finish returns otherwise.
    Finish(m_run);
}

void TShowRun::Pause() {
    m_transport.Pause();
    // Polled right away so listeners see the pause without waiting for the timer.
    Poll();
}

void TShowRun::Resume() {
    m_transport.Resume();
    Poll();
}

void TShowRun::GoTo(std::int32_t time) {
    m_transport.Relocate(time);
    Poll();
}

void TShowRun::Finish(int run) {
    // Reached from Stop and from the queued end. Only the first call for the current run ends the
    // show.
    if (!m_active || run != m_run)
        return;
    m_transport.Stop(); // joins the timing thread, which has ended or is told to now
    m_poll.stop();
    m_active = false;
    Poll();
    Q_EMIT Ended();
}

void TShowRun::Poll() {
    Q_EMIT Progressed(Status());
}

TShowStatus TShowRun::Status() const {
    const playback::TransportStatus t = m_transport.Snapshot();
    TShowStatus s;
    switch (t.state) {
    case playback::TransportState::Playing:
        s.state = TShowStatus::TState::Playing;
        break;
    case playback::TransportState::Paused:
        s.state = TShowStatus::TState::Paused;
        break;
    default:
        s.state = TShowStatus::TState::Stopped;
        break;
    }
    // Microseconds to hundredths, rounded down, including before zero. For example, 15,000 gives
    // 1, -1 gives -1, and -15,000 gives -((15000 + 9999) / 10000), which is -2.
    s.position = t.positionUs >= 0 ? t.positionUs / 10000 : -((-t.positionUs + 9999) / 10000);
    s.pass = t.pass;
    s.loops = t.loops;
    s.hasNext = t.hasNext;
    s.nextTime = t.nextTime;
    s.nextBytes = t.nextBytes;
    // Priority from lowest to highest: a refusal kept by Start, then the last output in the list
    // with an error, then the transport's own error.
    s.lastError = m_lastError;
    for (const playback::OutputFigures& f : t.outputs) {
        s.outputs.push_back({f.name, f.sent, f.lost, f.lateness, f.error});
        if (!f.error.isEmpty())
            s.lastError = f.error;
    }
    if (!t.error.isEmpty())
        s.lastError = t.error;
    return s;
}

// Unlike Prepare, this goes on after a fault and looks at every entry, enabled or not, collecting
// all findings.
QStringList TShowRun::Check(const showfile::Show& show) {
    QStringList findings;
    if (show.entries.empty())
        findings += QStringLiteral("Die Show hat keine Einträge.");
    for (std::size_t i = 0; i < show.entries.size(); ++i) {
        const showfile::Entry& entry = show.entries[i];
        const QString name = showfile::EntryName(show, i);
        QString reason;
        const std::optional<playback::OutputAddress> address =
            playback::OutputAddress::Parse(entry.output, reason);
        // A malformed output is noted, but the list is still read and checked.
        if (!address)
            findings += QStringLiteral("%1: %2").arg(name, reason);
        TV24List list;
        if (const v24::FileResult read = v24::ReadFile(showfile::FilePath(show, entry), list); !read) {
            findings += QStringLiteral("%1: %2").arg(name, read.reason);
            // An unreadable list leaves nothing to time, so the timing check is skipped for it.
            continue;
        }
        const wiretiming::TimingReport report = wiretiming::CheckTiming(list);
        if (!report.HasRate()) {
            // A network output sends bytes, whatever the line behind it; a serial one needs the rate.
            if (address && address->IsNetwork())
                continue;
            findings +=
                QStringLiteral("%1: die Einstellungen (%2) legen keine Baudrate fest, die Zeiten werden "
                               "nicht geprüft.")
                    .arg(name)
                    .arg(list.Settings);
            continue;
        }
        for (const wiretiming::Collision& c : report.collisions) {
            // Collision indexes are zero-based, and findings count lines from 1.
            findings += QStringLiteral("%1: Zeile %2, %3: %4")
                            .arg(name)
                            .arg(c.index + 1)
                            .arg(QString::fromStdString(cuetext::FormatTime(c.time)),
                                 QString::fromStdString(wiretiming::CollisionText(c)));
        }
    }
    return findings;
}
