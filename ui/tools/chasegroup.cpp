/*
 * Builds the timecode-chase panel: a check box that, when turned on, reveals a frame of source,
 * device, rate, offset and freewheel fields. Toggling it resizes the enclosing window by what the
 * frame adds and emits FollowingChanged. Choosing a source relabels the device field, puts back
 * the text last typed for that source and refills its suggestions from /proc/asound/pcm, the
 * serial ports and /dev/snd, or the host's IPv4 addresses. Read turns the fields into the texts
 * that TTimecodeRequest::Read parses, checking here only what depends on the source. During a run,
 * SetRunning locks the inputs, and ShowState, ShowEnded and ClearState fill the state, incoming
 * timecode and rate-in-use labels.
 */
#include "chasegroup.h"

#include "serialline.h"
#include "toolwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace {

// The first Art-Net suggestion in the device field; Read treats it, like an empty field, as
// listening without an address.
const QString AllAddresses = QStringLiteral("alle Adressen");

// "ADRESSE" or "ADRESSE:PORT" (an IPv6 address in brackets); what v24 takes after artnet:.
bool IsUdpTarget(const QString& text) {
    QString host = text;
    const int colon = text.lastIndexOf(u':');
    const bool bracketed = text.startsWith(u'[');
    if (colon > 0 && (!bracketed || text.at(colon - 1) == u']')) {
        bool ok = false;
        // A port must be a whole number from 1 to 65535; "host:0", "host:" or "host:x" is refused
        // outright.
        const uint port = text.mid(colon + 1).toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            return false;
        host = text.left(colon);
    }
    // Drops the first and last character as the brackets; what remains must then parse as an
    // address.
    if (bracketed)
        host = host.mid(1, host.size() - 2);
    // Only the address syntax is checked, through QHostAddress; no name lookup happens, so host
    // names are refused.
    return QHostAddress().setAddress(host);
}

} // namespace

TChaseGroup::TChaseGroup(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("ChaseGroup"));
    // Mnemonics chosen apart from those of both windows it sits in.
    Follow = new QCheckBox(QStringLiteral("Zeit&code folgen"), this);
    Follow->setObjectName(QStringLiteral("ChaseFollow"));
    Follow->setToolTip(
        QStringLiteral("Die Cues laufen nach einem Zeitcode von außen statt nach der eigenen Uhr"));
    m_details = new QFrame(this);
    m_details->setObjectName(QStringLiteral("ChaseDetails"));
    m_details->setFrameShape(QFrame::StyledPanel);

    Source = new QComboBox(m_details);
    Source->setObjectName(QStringLiteral("ChaseSource"));
    Source->addItems({QStringLiteral("LTC"), QStringLiteral("MIDI-Timecode"), QStringLiteral("Art-Net")});
    DeviceLabel = new QLabel(m_details);
    Device = new QComboBox(m_details);
    Device->setObjectName(QStringLiteral("ChaseDevice"));
    // Editable, so any device, port or address can be typed; NoInsert keeps typed text out of the
    // suggestion list, which RefreshDevices rebuilds.
    Device->setEditable(true);
    Device->setInsertPolicy(QComboBox::NoInsert);
    Device->setMinimumContentsLength(16);
    DeviceLabel->setBuddy(Device);
    Rate = new QComboBox(m_details);
    Rate->setObjectName(QStringLiteral("ChaseRate"));
    // This entry carries no data: Read and ShowState take an invalid currentData as the automatic
    // rate, while the fixed rates below store their FrameRate as an int.
    Rate->addItem(QStringLiteral("automatisch"));
    for (timecode::FrameRate each : {timecode::FrameRate::Fps24, timecode::FrameRate::Fps25,
                                     timecode::FrameRate::Fps2997Drop, timecode::FrameRate::Fps30})
        Rate->addItem(RateText(each), int(each));
    RateInUse = new QLabel(m_details);
    RateInUse->setObjectName(QStringLiteral("ChaseRateInUse"));
    Offset = new QLineEdit(QStringLiteral("00:00:00:00"), m_details);
    Offset->setObjectName(QStringLiteral("ChaseOffset"));
    Offset->setToolTip(QStringLiteral("Der Zeitcode, bei dem die Liste bei 00:00:00.00 steht (HH:MM:SS:FF)"));
    Freewheel = new QSpinBox(m_details);
    Freewheel->setObjectName(QStringLiteral("ChaseFreewheel"));
    Freewheel->setRange(0, 10000);
    // Ten frames of freewheel by default; 0 is allowed.
    Freewheel->setValue(10);
    Freewheel->setSuffix(QStringLiteral(" Bilder"));
    Freewheel->setToolTip(QStringLiteral(
        "So viele Bilder laufen die Cues weiter, wenn der Zeitcode ausfällt; dann hält es an"));
    State = new QLabel(m_details);
    State->setObjectName(QStringLiteral("ChaseState"));
    Incoming = new QLabel(m_details);
    Incoming->setObjectName(QStringLiteral("ChaseIncoming"));

    auto* form = new QFormLayout(m_details);
    auto* sourceLabel = new QLabel(QStringLiteral("&Quelle:"), m_details);
    sourceLabel->setBuddy(Source);
    form->addRow(sourceLabel, Source);
    form->addRow(DeviceLabel, Device);
    auto* rateLabel = new QLabel(QStringLiteral("Bilder/Se&kunde:"), m_details);
    rateLabel->setBuddy(Rate);
    auto* rateRow = new QHBoxLayout;
    rateRow->addWidget(Rate);
    rateRow->addWidget(RateInUse, 1);
    form->addRow(rateLabel, rateRow);
    auto* offsetLabel = new QLabel(QStringLiteral("Versatz (&HH:MM:SS:FF):"), m_details);
    offsetLabel->setBuddy(Offset);
    form->addRow(offsetLabel, Offset);
    auto* freewheelLabel = new QLabel(QStringLiteral("Freilauf &während:"), m_details);
    freewheelLabel->setBuddy(Freewheel);
    form->addRow(freewheelLabel, Freewheel);
    auto* stateRow = new QHBoxLayout;
    stateRow->addWidget(State);
    stateRow->addWidget(Incoming, 1);
    form->addRow(QStringLiteral("Zustand:"), stateRow);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Follow);
    layout->addWidget(m_details);
    // Hidden until Follow is checked; the toggle handler below shows it.
    m_details->setVisible(false);

    connect(Follow, &QCheckBox::toggled, this, [this, layout](bool on) {
        // The window grows by the fields and gives that room back, so that what it showed before
        // (the show's entries) keeps its size.
        QWidget* top = window();
        // Measured while the frame is still hidden; the frame's sizeHint plus the layout's spacing
        // is the height the window is expected to gain.
        const QSize before = top->size();
        const int change = m_details->sizeHint().height() + layout->spacing();
        m_details->setVisible(on);
        // Resizes only when the group sits inside another window that has a layout; standing
        // alone, only visibility changes.
        if (top != this && top->layout() != nullptr) {
            // The inner layout, then the outer one, is activated, so that minimumSizeHint below
            // already counts the frame as shown or hidden.
            layout->activate();
            top->layout()->invalidate();
            top->layout()->activate();
            const QSize least = top->minimumSizeHint();
            if (on) {
                top->resize(std::max(before.width(), least.width()),
                            std::max(before.height() + change, least.height()));
                // The real growth after clamping is kept so that hiding gives back exactly that.
                // For example, a window 400 high that grows by 180 stores 180 and returns to 400
                // when unchecked, unless its minimum is larger.
                m_grown = top->size() - before;
            } else {
                top->resize(std::max(before.width() - m_grown.width(), least.width()),
                            std::max(before.height() - m_grown.height(), least.height()));
            }
        }
        // Emitted in every case, after any resize.
        Q_EMIT FollowingChanged(on);
    });
    connect(Source, &QComboBox::currentIndexChanged, this, &TChaseGroup::SourceChanged);
    // Run once by hand to set the LTC label and tool tip and fill the first suggestions; since
    // m_shownSource starts at Ltc, the field's empty text is stored for LTC.
    SourceChanged();
    // Puts "–" into the state, incoming and rate-in-use labels.
    ClearState();
}

bool TChaseGroup::Following() const {
    return Follow->isChecked();
}

QString TChaseGroup::RateText(timecode::FrameRate rate) {
    // Every dot becomes a comma, the German decimal sign.
    return timecode::RateText(rate).replace(u'.', u',');
}

// These names are what TTimecodeRequest::Read puts into its error texts, matching the labels of
// the form.
TTimecodeLabels TChaseGroup::Labels() {
    TTimecodeLabels labels;
    labels.chase = QStringLiteral("Zeitcode folgen");
    labels.tcOffset = QStringLiteral("Versatz");
    labels.freewheel = QStringLiteral("Freilauf");
    labels.fps = QStringLiteral("„Bilder/Sekunde“");
    return labels;
}

bool TChaseGroup::Read(TTimecodeRequest& request, QString& error) const {
    TTimecodeTexts texts;
    // Trimmed, so a device field of spaces counts as empty.
    const QString device = Device->currentText().trimmed();
    // Said as the fields say it; the shared reading below checks the rest.
    switch (Source->currentIndex()) {
    case Ltc:
        // LTC with no device or "default" gives bare "ltc"; any other name goes after "ltc:".
        texts.chase = device.isEmpty() || device == u"default" ? QStringLiteral("ltc")
                                                               : QStringLiteral("ltc:") + device;
        break;
    case Mtc:
        // MIDI timecode has no default port, so an empty field is refused here, before the shared
        // reading.
        if (device.isEmpty()) {
            error = QStringLiteral("Zeitcode folgen: für MIDI-Timecode ist kein Port angegeben.");
            return false;
        }
        texts.chase = QStringLiteral("mtc:") + device;
        break;
    default:
        // Art-Net with no address, or with the all-addresses entry, listens everywhere; any other
        // text must first pass IsUdpTarget.
        if (device.isEmpty() || device == AllAddresses) {
            texts.chase = QStringLiteral("artnet");
        } else if (!IsUdpTarget(device)) {
            error = QStringLiteral("Zeitcode folgen: „%1“ ist keine IP-Adresse (ADRESSE oder ADRESSE:PORT).")
                        .arg(device);
            return false;
        } else {
            texts.chase = QStringLiteral("artnet:") + device;
        }
        break;
    }
    // Only a fixed rate sets fps, and the automatic entry leaves it empty. The parser gets the
    // first word of timecode::RateText, with its dot rather than the comma shown in the form.
    if (const QVariant chosen = Rate->currentData(); chosen.isValid())
        texts.fps = timecode::RateText(timecode::FrameRate(chosen.toInt())).section(u' ', 0, 0);
    texts.tcOffset = Offset->text().trimmed();
    texts.freewheel = QString::number(Freewheel->value());
    // Offset and freewheel go as text; the shared reading checks their format and range and names
    // the fields through Labels.
    return TTimecodeRequest::Read(texts, request, error, Labels());
}

void TChaseGroup::SetRunning(bool running) {
    // Follow is locked as well, so the detail frame cannot be hidden mid-run; the state labels are
    // not touched.
    Follow->setEnabled(!running);
    for (QWidget* input : std::initializer_list<QWidget*>{Source, Device, Rate, Offset, Freewheel})
        input->setEnabled(!running);
}

void TChaseGroup::ShowState(const TTimecodeStatus& status) {
    // Outside a chase the state reads "–", even while a timecode and rate are still shown.
    const QString state = status.chasing ? status.StateText() : QStringLiteral("–");
    // Each label is set only when its text changes, since this runs on every status update.
    if (State->text() != state)
        State->setText(state);
    const QString tc = status.lastTimecode ? timecode::ToText(*status.lastTimecode) : QStringLiteral("–");
    if (Incoming->text() != tc)
        Incoming->setText(tc);
    QString used = QStringLiteral("in Gebrauch: –");
    // The note about 29.97 is added only for LTC with the automatic rate chosen and 30 in use.
    if (status.rate) {
        used = QStringLiteral("in Gebrauch: %1").arg(RateText(*status.rate));
        // LTC tells only drop-frame or not: 29.97 without drop frame counts like 30.
        if (Source->currentIndex() == Ltc && !Rate->currentData().isValid() &&
            *status.rate == timecode::FrameRate::Fps30)
            used += QStringLiteral(" (auch 29,97 ohne Drop-Frame erscheint als 30)");
    }
    if (RateInUse->text() != used)
        RateInUse->setText(used);
}

void TChaseGroup::ShowEnded(const TTimecodeStatus& status) {
    // A copy with chasing cleared, so the state shows "–" while the last timecode and rate stay.
    TTimecodeStatus ended = status;
    ended.chasing = false;
    ShowState(ended);
}

void TChaseGroup::ClearState() {
    // A default-built status, so the state, timecode and rate labels each show "–".
    ShowState(TTimecodeStatus());
}

QStringList TChaseGroup::CaptureDevices(const QByteArray& procPcm) {
    // "00-01: ALC892 Digital : ALC892 Digital : playback 1 : capture 1"
    static const QRegularExpression line(QStringLiteral("^(\\d+)-(\\d+):.*:\\s*capture\\s+\\d+"));
    QStringList devices;
    // Each line is matched on its own; lines without "capture N" after a colon are skipped, and
    // empty input gives an empty list.
    for (const QByteArray& each : procPcm.split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(each));
        // toInt drops leading zeros, so "00-01" becomes "plughw:0,1".
        if (m.hasMatch())
            devices += QStringLiteral("plughw:%1,%2").arg(m.captured(1).toInt()).arg(m.captured(2).toInt());
    }
    return devices;
}

void TChaseGroup::RefreshDevices() {
    // Saved first, since clearing the combo box below would lose it.
    const QString text = Device->currentText();
    QStringList offered;
    switch (Source->currentIndex()) {
    case Ltc: {
        // "default" first: on a desktop it reaches PipeWire or PulseAudio through their ALSA plugins.
        offered += QStringLiteral("default");
        QFile pcm(QStringLiteral("/proc/asound/pcm"));
        // If the file cannot be opened, only "default" is offered.
        if (pcm.open(QIODevice::ReadOnly))
            offered += CaptureDevices(pcm.readAll());
        break;
    }
    case Mtc: {
        offered = toolwindow::OfferedPorts(playback::SerialLine::AvailablePorts());
        // The raw MIDI devices a USB MIDI interface gives.
        const QDir snd(QStringLiteral("/dev/snd"));
        // QDir::System is needed because device nodes are not regular files; the names come
        // sorted, e.g. midiC1D0 before midiC2D0.
        for (const QString& name : snd.entryList({QStringLiteral("midiC*D*")}, QDir::System, QDir::Name))
            offered += snd.filePath(name);
        break;
    }
    default:
        offered += AllAddresses;
        // Only IPv4 addresses are suggested; an IPv6 one can still be typed in brackets.
        for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol)
                offered += address.toString();
        }
        break;
    }
    // Keeps the combo box's signals quiet while it is emptied and refilled.
    const QSignalBlocker quiet(Device);
    Device->clear();
    Device->addItems(offered);
    // An empty field gets the first suggestion, "default" for LTC or "alle Adressen" for Art-Net;
    // anything typed stays as it was.
    Device->setEditText(text.isEmpty() ? offered.value(0) : text);
}

void TChaseGroup::SourceChanged() {
    // What was typed for one source does not fit another; it comes back when that one is chosen again.
    if (m_shownSource >= 0 && m_shownSource < 3)
        m_typed[m_shownSource] = Device->currentText();
    m_shownSource = Source->currentIndex();
    switch (m_shownSource) {
    case Ltc:
        DeviceLabel->setText(QStringLiteral("&Gerät:"));
        Device->setToolTip(
            QStringLiteral("Ein ALSA-Aufnahmegerät; „default“ erreicht PipeWire oder PulseAudio"));
        break;
    case Mtc:
        DeviceLabel->setText(QStringLiteral("&Port:"));
        Device->setToolTip(
            QStringLiteral("Eine serielle Schnittstelle (31250 Baud) oder ein ALSA-Raw-MIDI-Gerät "
                           "(/dev/snd/midiC1D0)"));
        break;
    default:
        DeviceLabel->setText(QStringLiteral("I&P-Adresse:"));
        Device->setToolTip(QStringLiteral("Die Adresse, auf deren UDP-Port 6454 gehört wird (ADRESSE oder "
                                          "ADRESSE:PORT); „alle Adressen“ hört auch Broadcasts"));
        break;
    }
    // Puts back what was typed for this source; on its first choice this is empty, and
    // RefreshDevices then fills in its first suggestion.
    Device->setEditText(m_typed[m_shownSource]);
    RefreshDevices();
}

void TChaseGroup::ChainTabOrder(QWidget* before, QWidget* after) const {
    QWidget* previous = before;
    // Follow comes first, then the detail fields in form order; Qt's tabbing skips them while the
    // frame is hidden.
    for (QWidget* field : std::initializer_list<QWidget*>{Follow, Source, Device, Rate, Offset, Freewheel}) {
        setTabOrder(previous, field);
        previous = field;
    }
    setTabOrder(previous, after);
}
