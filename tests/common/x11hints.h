#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

// The window manager's size hints of a shown window, as xprop prints them.
inline QString NormalHints(const QWidget& window) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("WM_NORMAL_HINTS")});
    if (!xprop.waitForFinished(10000))
        return {};
    return QString::fromLocal8Bit(xprop.readAllStandardOutput());
}

// One "<name>: W by H" pair of those hints; an invalid size when it is not set.
inline QSize HintPair(const QString& hints, const QString& name) {
    const QRegularExpression re(name + QStringLiteral(": (-?\\d+) by (-?\\d+)"));
    const auto match = re.match(hints);
    return match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : QSize();
}
