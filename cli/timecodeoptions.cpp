// --chase, --tc-offset, --freewheel, --fps and --send-tc of v24 play and v24 show play: a timecode
// source that becomes the show's clock, and senders that give the show's timecode.
#include "artnetio.h"
#include "ltcaudio.h"
#include "mtcio.h"
#include "v24cli.h"

#include <climits>

namespace v24cli {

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
    const int colon = text.lastIndexOf(u':');
    const bool bracketed = text.startsWith(u'[');
    if (colon > 0 && (!bracketed || text.at(colon - 1) == u']')) {
        bool ok = false;
        const uint p = text.mid(colon + 1).toUInt(&ok);
        if (!ok || p == 0 || p > 65535)
            return false;
        port = quint16(p);
        host = text.left(colon);
    }
    if (bracketed)
        host = host.mid(1, host.size() - 2);
    return address.setAddress(host);
}

} // namespace

QString StateText(playback::ClockReading::State state) {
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
    return {};
}

bool ReadTimecodeRequest(const Invocation& call, TimecodeRequest& request, int& exit) {
    const QString& cmd = call.command;
    for (const char* name : {"chase", "tc-offset", "freewheel", "fps", "send-tc"}) {
        if (call.IsSet(QLatin1String(name)) && call.Value(QLatin1String(name)).isEmpty()) {
            exit =
                UsageError(QStringLiteral("%1: nach --%2 fehlt ein Wert").arg(cmd, QLatin1String(name)), cmd);
            return false;
        }
    }
    request.chase = call.IsSet(QStringLiteral("chase"));
    request.chaseSpec = call.Value(QStringLiteral("chase"));
    request.sendTargets = call.parser.values(QStringLiteral("send-tc"));
    if (request.chase) {
        for (const char* name : {"from", "to", "loop"}) {
            if (call.IsSet(QLatin1String(name))) {
                exit = UsageError(
                    QStringLiteral("%1: --%2 geht nicht mit --chase: die Zeit gibt der Zeitcode vor")
                        .arg(cmd, QLatin1String(name)),
                    cmd);
                return false;
            }
        }
        const QString kind = request.chaseSpec.section(u':', 0, 0);
        const QString rest = request.chaseSpec.section(u':', 1);
        QHostAddress address;
        quint16 port = 0;
        const bool ok = kind == u"ltc" || (kind == u"mtc" && !rest.isEmpty()) ||
                        (kind == u"artnet" && (rest.isEmpty() || ReadUdpTarget(rest, address, port)));
        if (!ok) {
            exit = UsageError(
                QStringLiteral("%1: --chase \"%2\": erwartet %3").arg(cmd, request.chaseSpec, ChaseForms()),
                cmd);
            return false;
        }
    } else {
        for (const char* name : {"tc-offset", "freewheel"}) {
            if (call.IsSet(QLatin1String(name))) {
                exit = UsageError(
                    QStringLiteral("%1: --%2 gilt nur mit --chase").arg(cmd, QLatin1String(name)), cmd);
                return false;
            }
        }
    }
    if (call.IsSet(QStringLiteral("fps"))) {
        request.fps = timecode::RateFromText(call.Value(QStringLiteral("fps")));
        if (!request.fps) {
            exit = UsageError(QStringLiteral("%1: --fps \"%2\": erwartet 24, 25, 29.97 (Drop-Frame) oder 30")
                                  .arg(cmd, call.Value(QStringLiteral("fps"))),
                              cmd);
            return false;
        }
    }
    if (call.IsSet(QStringLiteral("freewheel"))) {
        std::int64_t frames = 0;
        if (!ReadNumber(call.Value(QStringLiteral("freewheel")), 0, 10000, frames)) {
            exit =
                UsageError(QStringLiteral("%1: --freewheel \"%2\" ist keine Zahl von Bildern (0 bis 10000)")
                               .arg(cmd, call.Value(QStringLiteral("freewheel"))),
                           cmd);
            return false;
        }
        request.settings.freewheelFrames = int(frames);
    }
    if (call.IsSet(QStringLiteral("tc-offset"))) {
        QString error;
        const auto tc =
            timecode::FromText(call.Value(QStringLiteral("tc-offset")), request.TextRate(), error);
        if (!tc) {
            exit = UsageError(QStringLiteral("%1: --tc-offset: %2").arg(cmd, error), cmd);
            return false;
        }
        if (tc->frames != 0 && !request.fps) {
            exit = UsageError(
                QStringLiteral(
                    "%1: --tc-offset mit Bildern (%2) braucht --fps: sonst ist die Länge eines Bildes offen")
                    .arg(cmd, call.Value(QStringLiteral("tc-offset"))),
                cmd);
            return false;
        }
        request.settings.offsetUs = timecode::ToMicroseconds(*tc, request.TextRate());
    }
    for (const QString& target : request.sendTargets) {
        const QString kind = target.section(u':', 0, 0);
        const QString rest = target.section(u':', 1);
        QHostAddress address;
        quint16 port = 0;
        const bool ok = kind == u"ltc" || (kind == u"mtc" && !rest.isEmpty()) ||
                        (kind == u"artnet" && ReadUdpTarget(rest, address, port));
        if (!ok) {
            exit = UsageError(
                QStringLiteral("%1: --send-tc \"%2\": erwartet %3").arg(cmd, target, SendForms()), cmd);
            return false;
        }
    }
    return true;
}

TimecodeSession::TimecodeSession(const TimecodeRequest& request)
    : m_request(request)
    , m_clock(request.settings) {}

TimecodeSession::~TimecodeSession() {
    Stop();
}

bool TimecodeSession::Start(std::function<std::optional<std::int64_t>()> positionUs, QString& error) {
    using namespace timecode;
    if (m_request.chase) {
        const QString kind = m_request.chaseSpec.section(u':', 0, 0);
        const QString rest = m_request.chaseSpec.section(u':', 1);
        if (kind == u"ltc") {
            m_source = std::make_unique<LtcReceiver>(
                m_clock, rest.isEmpty() ? QStringLiteral("default") : rest, m_request.fps);
        } else if (kind == u"mtc") {
            m_source = std::make_unique<MtcReceiver>(m_clock, rest);
        } else {
            QHostAddress address(QHostAddress::AnyIPv4);
            quint16 port = kArtNetPort;
            if (!rest.isEmpty())
                ReadUdpTarget(rest, address, port);
            m_source = std::make_unique<ArtNetReceiver>(m_clock, address, port);
        }
        if (!m_source->Start(error))
            return false;
    }
    if (m_request.sendTargets.isEmpty())
        return true;
    // The show's position as a clock reading for the senders: a step of more than two frames
    // against the monotonic clock is a relocation (a new pass of a loop, a jump of the chase),
    // a position that stands still is a pause.
    const FrameRate rate = m_request.SendRate();
    const double jumpUs = 2 * FrameMicroseconds(rate);
    SendClock clock;
    clock.rate = rate;
    clock.offsetUs = m_request.settings.offsetUs;
    clock.read = [positionUs = std::move(positionUs), jumpUs, last = std::optional<std::int64_t>(),
                  lastAt = std::chrono::steady_clock::time_point(), epoch = std::uint64_t(1)]() mutable {
        playback::ClockReading r;
        const auto now = std::chrono::steady_clock::now();
        const std::optional<std::int64_t> pos = positionUs();
        if (!pos) {
            last.reset();
            r.state = playback::ClockReading::State::Waiting;
            return r;
        }
        const double since =
            double(std::chrono::duration_cast<std::chrono::microseconds>(now - lastAt).count());
        if (last && std::abs(double(*pos - *last) - since) > jumpUs && *pos != *last)
            ++epoch;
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
    for (const QString& target : m_request.sendTargets) {
        const QString kind = target.section(u':', 0, 0);
        const QString rest = target.section(u':', 1);
        std::unique_ptr<TimecodeWorker> sender;
        if (kind == u"mtc") {
            sender = std::make_unique<MtcSender>(clock, rest);
        } else if (kind == u"artnet") {
            QHostAddress address;
            quint16 port = kArtNetPort;
            ReadUdpTarget(rest, address, port);
            sender = std::make_unique<ArtNetSender>(clock, address, port);
        } else {
            sender = std::make_unique<LtcSender>(clock, rest.isEmpty() ? QStringLiteral("default") : rest);
        }
        if (!sender->Start(error))
            return false;
        m_senders.push_back(std::move(sender));
    }
    return true;
}

void TimecodeSession::Stop() {
    for (auto& sender : m_senders)
        sender->Stop();
    if (m_source)
        m_source->Stop();
}

QString TimecodeSession::StatusText() const {
    if (!m_request.chase)
        return {};
    const timecode::ChaseClock::Status s = m_clock.CurrentStatus();
    QString text = QStringLiteral("Zeitcode: ") + StateText(s.state);
    if (s.lastTimecode)
        text += u' ' + timecode::ToText(*s.lastTimecode);
    if (s.rate)
        text += QStringLiteral(" (%1 B/s)").arg(timecode::RateText(*s.rate));
    return text;
}

QString TimecodeSession::Failure() const {
    if (m_source && m_source->Failed())
        return m_source->Error();
    for (const auto& sender : m_senders)
        if (sender->Failed())
            return sender->Error();
    return {};
}

} // namespace v24cli
