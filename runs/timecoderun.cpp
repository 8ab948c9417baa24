/*
 * Reads and runs the timecode side of a playback. A run can chase an external source (LTC, MTC or
 * Art-Net) through a chase clock, and it can send the show's position as timecode to any number of
 * targets. TTimecodeRequest::Read checks the user's texts and builds a request.
 * PlaceAtTimecodeStart turns each entry's tc_start into its offset. TTimecodeRun owns one receiver
 * and the senders for a run: Start creates and starts them, Stop stops them, and Status,
 * StatusText and Failure report the chase clock and the first worker that failed.
 */
#include "timecoderun.h"

#include "artnet.h"
#include "artnetio.h"
#include "ltcaudio.h"
#include "mtcio.h"

#include <chrono>
#include <cmath>

namespace {

QString ChaseForms() {
    return QStringLiteral("ltc[:GERÄT], mtc:PORT oder artnet[:ADRESSE]");
}

QString SendForms() {
    return QStringLiteral("mtc:PORT, artnet:ADRESSE oder ltc[:GERÄT]");
}

// "ADRESSE" or "ADRESSE:PORT" (IPv4; an IPv6 address in brackets), Art-Net's port by default.
bool ReadUdpTarget(const QString& text, QHostAddress& address, quint16& port) {
    QString host = text;
    port = timecode::kArtNetPort;
    const qsizetype colon = text.lastIndexOf(u':');
    const bool bracketed = text.startsWith(u'[');
    if (colon > 0 && (!bracketed || text.at(colon - 1) == u']')) {
        bool ok = false;
        const uint p = text.mid(colon + 1).toUInt(&ok);
        // Port 0 and anything above 65535 are refused rather than truncated.
        if (!ok || p == 0 || p > 65535)
            return false;
        port = quint16(p);
        host = text.left(colon);
    }
    if (bracketed)
        host = host.mid(1, host.size() - 2);
    return address.setAddress(host);
}

// A source needs no Art-Net address (every address), a target does.
std::optional<TTimecodePoint> ReadPoint(const QString& text, bool source) {
    const QString kind = text.section(u':', 0, 0);
    const QString rest = text.section(u':', 1);
    TTimecodePoint point;
    point.text = text;
    if (kind == u"ltc") {
        point.kind = TTimecodePoint::TKind::Ltc;
        // LTC without a device name uses the device "default".
        point.device = rest.isEmpty() ? QStringLiteral("default") : rest;
        return point;
    }
    // MTC needs a port name, so a bare "mtc" falls through and is refused.
    if (kind == u"mtc" && !rest.isEmpty()) {
        point.kind = TTimecodePoint::TKind::Mtc;
        point.device = rest;
        return point;
    }
    if (kind == u"artnet") {
        point.kind = TTimecodePoint::TKind::ArtNet;
        // A bare "artnet" source listens on every IPv4 address. A bare target is refused because
        // it has nowhere to send.
        if (rest.isEmpty() && source) {
            point.address = QHostAddress(QHostAddress::AnyIPv4);
            return point;
        }
        if (!rest.isEmpty() && ReadUdpTarget(rest, point.address, point.port))
            return point;
    }
    return std::nullopt;
}

// Decimal digits only, within 0..max.
bool ReadCount(const QString& text, int max, int& value) {
    // At most nine digits, so toInt cannot overflow an int (999,999,999 is below INT_MAX).
    // Checking digits one by one also refuses signs and spaces, which toInt would accept.
    if (text.isEmpty() || text.size() > 9)
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    const int n = text.toInt();
    if (n > max)
        return false;
    value = n;
    return true;
}

} // namespace

QString TTimecodePoint::KindName() const {
    switch (kind) {
    case TKind::Mtc:
        return QStringLiteral("mtc");
    case TKind::ArtNet:
        return QStringLiteral("artnet");
    case TKind::Ltc:
        // Ltc falls through to the return after the switch.
        break;
    }
    return QStringLiteral("ltc");
}

std::optional<TTimecodePoint> ReadChaseSource(const QString& text) {
    return ReadPoint(text, true);
}

std::optional<TTimecodePoint> ReadSendTarget(const QString& text) {
    return ReadPoint(text, false);
}

bool TTimecodeRequest::Read(const TTimecodeTexts& texts, TTimecodeRequest& request, QString& error,
                            const TTimecodeLabels& labels) {
    // Built in a local copy and moved into request only at the end, so a failure leaves request
    // untouched.
    TTimecodeRequest read;
    if (!texts.chase.isEmpty()) {
        read.chaseSource = ReadChaseSource(texts.chase);
        if (!read.chaseSource) {
            error = QStringLiteral("%1 \"%2\": erwartet %3").arg(labels.chase, texts.chase, ChaseForms());
            return false;
        }
    } else {
        // Without a chase source, an offset or a freewheel count has nothing to apply to and is
        // refused. The error names the first one that was given.
        for (const auto& [given, label] :
             {std::pair{&texts.tcOffset, &labels.tcOffset}, std::pair{&texts.freewheel, &labels.freewheel}}) {
            if (!given->isEmpty()) {
                error = QStringLiteral("%1 gilt nur mit %2").arg(*label, labels.chase);
                return false;
            }
        }
    }
    // The rate is read before the offset, so TextRate below already reflects a given fps.
    if (!texts.fps.isEmpty()) {
        read.fps = timecode::RateFromText(texts.fps);
        if (!read.fps) {
            error = QStringLiteral("%1 \"%2\": erwartet 24, 25, 29.97 (Drop-Frame) oder 30")
                        .arg(labels.fps, texts.fps);
            return false;
        }
    }
    if (!texts.freewheel.isEmpty() && !ReadCount(texts.freewheel, 10000, read.settings.freewheelFrames)) {
        error = QStringLiteral("%1 \"%2\" ist keine Zahl von Bildern (0 bis 10000)")
                    .arg(labels.freewheel, texts.freewheel);
        return false;
    }
    if (!texts.tcOffset.isEmpty()) {
        QString reason;
        const auto tc = timecode::FromText(texts.tcOffset, read.TextRate(), reason);
        if (!tc) {
            error = QStringLiteral("%1: %2").arg(labels.tcOffset, reason);
            return false;
        }
        // Whole seconds convert without a rate, but a frame count needs a known frame length.
        if (tc->frames != 0 && !read.fps) {
            error = QStringLiteral("%1 mit Bildern (%2) braucht %3: sonst ist die Länge eines Bildes offen")
                        .arg(labels.tcOffset, texts.tcOffset, labels.fps);
            return false;
        }
        read.settings.offsetUs = timecode::ToMicroseconds(*tc, read.TextRate());
    }
    // Every target is parsed. The first bad one fails the whole request.
    for (const QString& text : texts.sendTc) {
        std::optional<TTimecodePoint> target = ReadSendTarget(text);
        if (!target) {
            error = QStringLiteral("%1 \"%2\": erwartet %3").arg(labels.sendTc, text, SendForms());
            return false;
        }
        read.sendTargets.push_back(std::move(*target));
    }
    request = std::move(read);
    return true;
}

bool PlaceAtTimecodeStart(showfile::Show& show, const TTimecodeRequest& request, QString& error,
                          const TTimecodeLabels& labels) {
    // All entries' tc_start are read at the same rate.
    const timecode::FrameRate rate = request.TextRate();
    std::vector<std::int32_t> offsets;
    for (std::size_t i = 0; i < show.entries.size(); ++i) {
        const showfile::Entry& entry = show.entries[i];
        const timecode::Timecode tc{entry.tcStart.hours, entry.tcStart.minutes, entry.tcStart.seconds,
                                    entry.tcStart.frames};
        if (!timecode::IsValid(tc, rate)) {
            error = QStringLiteral("%1: tc_start %2 gibt es bei %3 Bildern pro Sekunde nicht (%4)")
                        .arg(showfile::EntryName(show, i), entry.tcStart.text, timecode::RateText(rate),
                             labels.fps);
            return false;
        }
        // Timecode in hundredths plus the entry's existing offset. For example, 00:00:10:00 at 25
        // fps is 10,000,000 µs, which is 1000 hundredths; with an offset of 50 the result is 1050.
        const std::int64_t at = timecode::ToMicroseconds(tc, rate) / 10000 + entry.offset;
        if (at > showfile::MaxOffset) {
            error = QStringLiteral("%1: tc_start %2 mit dem Versatz der Liste liegt nach 99:59:59.99")
                        .arg(showfile::EntryName(show, i), entry.tcStart.text);
            return false;
        }
        offsets.push_back(std::int32_t(at));
    }
    // The offsets are written only after every entry passed, so on an error the show is unchanged.
    for (std::size_t i = 0; i < offsets.size(); ++i)
        show.entries[i].offset = offsets[i];
    return true;
}

QString TimecodeStateText(playback::ClockReading::State state) {
    switch (state) {
    case playback::ClockReading::State::Waiting:
        return QStringLiteral("Wartet auf Zeitcode");
    case playback::ClockReading::State::Locked:
        return QStringLiteral("Synchron");
    case playback::ClockReading::State::Freewheel:
        return QStringLiteral("Freilauf");
    case playback::ClockReading::State::Stopped:
        return QStringLiteral("Angehalten");
    }
    // A value outside the listed states gives an empty text.
    return {};
}

// Machine-readable counterparts of the German texts above.
QString TimecodeStateName(playback::ClockReading::State state) {
    switch (state) {
    case playback::ClockReading::State::Waiting:
        return QStringLiteral("waiting");
    case playback::ClockReading::State::Locked:
        return QStringLiteral("locked");
    case playback::ClockReading::State::Freewheel:
        return QStringLiteral("freewheel");
    case playback::ClockReading::State::Stopped:
        return QStringLiteral("stopped");
    }
    return {};
}

QString TTimecodeStatus::TimecodeText() const {
    return lastTimecode ? timecode::ToText(*lastTimecode) : QString();
}

QString TTimecodeStatus::RateText() const {
    return rate ? timecode::RateText(*rate) : QString();
}

TTimecodeRun::TTimecodeRun(const TTimecodeRequest& request)
    : m_request(request)
    , m_clock(request.settings) {}

TTimecodeRun::~TTimecodeRun() {
    Stop();
}

bool TTimecodeRun::Start(std::function<std::optional<std::int64_t>()> positionUs, QString& error) {
    using namespace timecode;
    if (const std::optional<TTimecodePoint>& from = m_request.chaseSource) {
        switch (from->kind) {
        case TTimecodePoint::TKind::Ltc:
            // Each receiver is handed m_clock to feed. Only LTC also gets the requested rate.
            m_source = std::make_unique<LtcReceiver>(m_clock, from->device, m_request.fps);
            break;
        case TTimecodePoint::TKind::Mtc:
            m_source = std::make_unique<MtcReceiver>(m_clock, from->device);
            break;
        case TTimecodePoint::TKind::ArtNet:
            m_source = std::make_unique<ArtNetReceiver>(m_clock, from->address, from->port);
            break;
        }
        if (!m_source->Start(error)) {
            // Reset on failure, so Stop and Failure do not touch a receiver that never started.
            m_source.reset();
            return false;
        }
    }
    // Without targets there is nothing more to set up, and the position function is not used.
    if (m_request.sendTargets.empty())
        return true;
    // The show's position as a clock reading for the senders: a step of more than two frames
    // against the monotonic clock is a relocation (a new pass of a loop, a jump of the chase),
    // a position that stands still is a pause.
    const FrameRate rate = m_request.SendRate();
    // Two frames. At 25 fps a frame is 40,000 µs, so a jump is more than 80,000 µs.
    const double jumpUs = 2 * FrameMicroseconds(rate);
    SendClock clock;
    clock.rate = rate;
    clock.offsetUs = m_request.settings.offsetUs;
    // State kept between calls: the last position, the wall time at which it last changed, and an
    // epoch counter starting at 1. Each relocation raises the epoch.
    clock.read = [positionUs = std::move(positionUs), jumpUs, last = std::optional<std::int64_t>(),
                  lastAt = std::chrono::steady_clock::time_point(), epoch = std::uint64_t(1)]() mutable {
        playback::ClockReading r;
        const auto now = std::chrono::steady_clock::now();
        const std::optional<std::int64_t> pos = positionUs();
        if (!pos) {
            // With no position, last is forgotten, so the first position afterwards is never taken
            // as a jump.
            last.reset();
            r.state = playback::ClockReading::State::Waiting;
            return r;
        }
        const double since =
            double(std::chrono::duration_cast<std::chrono::microseconds>(now - lastAt).count());
        // A jump is a change of position that differs from the wall time passed by more than
        // jumpUs. For example, last 5,000,000 seen 100,000 µs ago: now 5,100,000 is no jump, but
        // now 12,000,000 is. Because lastAt only moves on change, resuming after a pause of more
        // than two frames also raises the epoch.
        if (last && std::abs(double(*pos - *last) - since) > jumpUs && *pos != *last)
            ++epoch;
        // A position equal to the last one counts as stopped. The first reading and any moving
        // reading count as locked.
        r.state = (last && *pos == *last && since > 0) ? playback::ClockReading::State::Stopped
                                                       : playback::ClockReading::State::Locked;
        if (!last || *pos != *last) {
            last = pos;
            lastAt = now;
        }
        r.positionUs = *pos;
        r.at = now;
        r.epoch = epoch;
        return r;
    };
    for (const TTimecodePoint& target : m_request.sendTargets) {
        std::unique_ptr<TimecodeWorker> sender;
        switch (target.kind) {
        case TTimecodePoint::TKind::Mtc:
            sender = std::make_unique<MtcSender>(clock, target.device);
            break;
        case TTimecodePoint::TKind::ArtNet:
            sender = std::make_unique<ArtNetSender>(clock, target.address, target.port);
            break;
        case TTimecodePoint::TKind::Ltc:
            sender = std::make_unique<LtcSender>(clock, target.device);
            break;
        }
        // A failed sender is not kept. Stop then stops the senders already started and the source.
        if (!sender->Start(error)) {
            Stop();
            return false;
        }
        m_senders.push_back(std::move(sender));
    }
    return true;
}

void TTimecodeRun::Stop() {
    // Senders are stopped before the source.
    for (auto& sender : m_senders)
        sender->Stop();
    if (m_source)
        m_source->Stop();
}

TTimecodeStatus TTimecodeRun::Status() const {
    TTimecodeStatus status;
    // Without a chase source, the default status is returned with chasing false.
    if (!m_request.Chasing())
        return status;
    const timecode::ChaseClock::Status s = m_clock.CurrentStatus();
    status.chasing = true;
    status.state = s.state;
    status.lastTimecode = s.lastTimecode;
    status.rate = s.rate;
    status.source = m_request.chaseSource->text;
    return status;
}

QString TTimecodeRun::StatusText() const {
    const TTimecodeStatus s = Status();
    // Empty when not chasing. The timecode and rate parts appear only once the clock has them.
    if (!s.chasing)
        return {};
    QString text = QStringLiteral("Zeitcode: ") + s.StateText();
    if (s.lastTimecode)
        text += u' ' + s.TimecodeText();
    if (s.rate)
        text += QStringLiteral(" (%1 B/s)").arg(s.RateText());
    return text;
}

QString TTimecodeRun::Failure() const {
    // The source is checked first, then the senders in start order. The first failure found is
    // returned, and an empty text means none failed.
    if (m_source && m_source->Failed())
        return m_source->Error();
    for (const auto& sender : m_senders)
        if (sender->Failed())
            return sender->Error();
    return {};
}
