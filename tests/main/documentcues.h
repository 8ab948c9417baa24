#pragma once

// Cues and settings put into the window's document as a file would bring them: no history step and
// no change mark, the grid reset on the document's announcement.

#include "mainform.h"

#include <QList>

#include <cstdint>

inline void AddCues(TMainForm& form, const QList<TV24Cue>& cues) {
    TV24List list = form.Document()->List();
    for (const TV24Cue& cue : cues)
        list.Add(cue);
    form.Document()->Adopt(std::move(list));
}

inline void AddCue(TMainForm& form, const TV24Cue& cue) {
    AddCues(form, {cue});
}

inline void SetSettingsAsRead(TMainForm& form, std::uint8_t settings) {
    TV24List list = form.Document()->List();
    list.Settings = settings;
    form.Document()->Adopt(std::move(list));
}
