#pragma once

#include "showrun.h"
#include "target.h"

#include <QString>

// The remote's target over the show run: a show file (several lists on several outputs), or one list
// into one output as a show of one. What `v24 serve` drives.
namespace remote {

class ShowTarget : public Target {
public:
    ShowTarget();

    // The first show: a *.v24show, or a *.v24 list played into output. False with a German reason.
    bool LoadFirst(const QString& path, const QString& output, QString& error);

    Result Start(const StartRange& range) override;
    Result Stop() override;
    Result Pause() override;
    Result Resume() override;
    Result GoTo(std::int32_t time) override;
    Result Load(const QString& path, const QString& folder) override;
    [[nodiscard]] Status Snapshot() const override;
    void SetChanged(std::function<void()> changed) override;

private:
    void Changed() const;

    TShowRun m_run;
    QString m_name;
    QStringList m_lists;
    QString m_listOutput;        // the output of a player started with one list
    std::int64_t m_position = 0; // where the next start begins while stopped
    std::function<void()> m_changed;
};

} // namespace remote
