/*
 * Turns the remote's status into the names and the JSON object the interfaces share. StateName
 * gives each State its lowercase name. ToJson builds one object holding the position both in
 * hundredths and as formatted text, each output, the next cue, and null for an absent error, chase
 * or interruption.
 */
#include "target.h"

#include "cuetext.h"

#include <QJsonArray>

#include <algorithm>
#include <climits>

namespace remote {

QString StateName(State state) {
    switch (state) {
    case State::Playing:
        return QStringLiteral("playing");
    case State::Paused:
        return QStringLiteral("paused");
    case State::Chasing:
        return QStringLiteral("chasing");
    // Stopped falls through to the return after the switch, which also covers a value outside the
    // enum.
    case State::Stopped:
        break;
    }
    return QStringLiteral("stopped");
}

QJsonObject ToJson(const Status& status) {
    QJsonArray outputs;
    for (const OutputStatus& out : status.outputs)
        outputs.append(QJsonObject{{QStringLiteral("output"), out.output},
                                   {QStringLiteral("sent"), double(out.sent)},
                                   {QStringLiteral("late_ms_p99"), out.lateMsP99},
                                   {QStringLiteral("error"), out.error}});
    QJsonValue next;
    if (status.next)
        next = QJsonObject{
            {QStringLiteral("time"), QString::fromStdString(cuetext::FormatTime(status.next->time))},
            {QStringLiteral("time_cs"), status.next->time},
            {QStringLiteral("hex"), QString::fromLatin1(status.next->bytes.toHex(' ').toUpper())}};
    QJsonObject json{
        {QStringLiteral("state"), StateName(status.state)},
        {QStringLiteral("position_cs"), double(status.positionCs)},
        {QStringLiteral("position"),
         QString::fromStdString(cuetext::FormatTime(
             std::int32_t(std::clamp<std::int64_t>(status.positionCs, INT32_MIN, INT32_MAX))))},
        {QStringLiteral("show"), status.show},
        {QStringLiteral("lists"), QJsonArray::fromStringList(status.lists)},
        {QStringLiteral("outputs"), outputs},
        {QStringLiteral("next"), next},
        {QStringLiteral("error"), status.error.isEmpty() ? QJsonValue() : QJsonValue(status.error)},
        {QStringLiteral("chase"), status.chase.isEmpty() ? QJsonValue() : QJsonValue(status.chase)},
        {QStringLiteral("interrupted_cs"),
         status.interruptedCs ? QJsonValue(double(*status.interruptedCs)) : QJsonValue()},
    };
    return json;
}

} // namespace remote
