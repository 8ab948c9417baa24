#include "toolwindow.h"

#include "serialline.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QShowEvent>
#include <QWidget>

#include <algorithm>

namespace toolwindow {

namespace {

// Room between the two frames.
constexpr int Gap = 8;

} // namespace

void PlaceBeside(QWidget* window, const QWidget* owner) {
    if (window == nullptr || owner == nullptr)
        return;
    const QWidget* main = owner->window();
    const QRect ownerFrame = main->frameGeometry();
    QScreen* screen = main->screen() != nullptr ? main->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect available = screen->availableGeometry();
    // The window manager's frame is not known before the window is shown: the owner's stands in for it.
    const QSize frame = ownerFrame.size() - main->geometry().size();
    const QSize outer = window->size() + frame;

    int left = ownerFrame.right() + 1 + Gap;
    if (left + outer.width() - 1 > available.right()) {
        const int onLeft = ownerFrame.left() - Gap - outer.width();
        left = onLeft >= available.left() ? onLeft : available.right() + 1 - outer.width();
    }
    left = std::max(left, available.left());
    int top = std::min(ownerFrame.top(), available.bottom() + 1 - outer.height());
    top = std::max(top, available.top());
    window->move(left, top);
}

bool CloseOnEscape(QWidget* window, const QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier)
        return false;
    window->close();
    return true;
}

QComboBox* MakePortField(QWidget* parent) {
    auto* field = new QComboBox(parent);
    field->setObjectName(QStringLiteral("Port"));
    field->setEditable(true);
    field->setInsertPolicy(QComboBox::NoInsert);
    field->setMinimumContentsLength(20);
    field->lineEdit()->setPlaceholderText(QStringLiteral("/dev/ttyUSB0"));
    return field;
}

namespace {

// The network outputs played to in this session, the newest first.
QStringList& NetworkOutputs() {
    static QStringList outputs;
    return outputs;
}

bool IsNetworkOutput(const QString& output) {
    return output.startsWith(QLatin1String("tcp:")) || output.startsWith(QLatin1String("udp:"));
}

} // namespace

QStringList OfferedPorts(const QStringList& system, const QString& byIdFolder) {
    QStringList offered;
    QStringList named; // the devices the stable names stand for
    const QDir folder(byIdFolder);
    // Sorted by name: the adapter's maker and serial number, the same order after every reboot.
    for (const QFileInfo& link : folder.entryInfoList(QDir::System | QDir::Files, QDir::Name)) {
        // A link left behind by an adapter that is gone points nowhere: not offered.
        if (link.isSymLink() && QFileInfo::exists(link.symLinkTarget())) {
            offered += link.absoluteFilePath();
            named += link.canonicalFilePath();
        }
    }
    // A device is offered once: by its stable name where it has one.
    for (const QString& port : system) {
        if (!offered.contains(port) && !named.contains(QFileInfo(port).canonicalFilePath()))
            offered += port;
    }
    return offered;
}

void RememberNetworkOutput(const QString& output) {
    if (!IsNetworkOutput(output))
        return;
    QStringList& outputs = NetworkOutputs();
    outputs.removeAll(output);
    outputs.prepend(output);
}

void RefillPorts(QComboBox* field, bool network) {
    const QString typed = field->currentText();
    field->clear();
    field->addItems(OfferedPorts(playback::SerialLine::AvailablePorts()));
    if (network) {
        field->addItems(NetworkOutputs());
        field->addItem(QStringLiteral("tcp:"));
        field->addItem(QStringLiteral("udp:"));
    }
    // Never a bare beginning of an address as the default.
    const bool serialOffered = field->count() > 0 && !IsNetworkOutput(field->itemText(0));
    field->setEditText(typed.isEmpty() && serialOffered ? field->itemText(0) : typed);
}

} // namespace toolwindow

TToolWindow::TToolWindow(QWidget* parent)
    : QWidget(parent, Qt::Window) {}

void TToolWindow::showEvent(QShowEvent* event) {
    // Placed once; afterwards it stays where the user moved it.
    if (!m_placed && !event->spontaneous()) {
        m_placed = true;
        toolwindow::PlaceBeside(this, parentWidget());
    }
    QWidget::showEvent(event);
}

void TToolWindow::keyPressEvent(QKeyEvent* event) {
    if (!toolwindow::CloseOnEscape(this, event))
        QWidget::keyPressEvent(event);
}
