#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>

// Where a command sits in the grid's context menu: groups in this order, a separator between two
// groups. None keeps a command out of the menu (the tool bar's file commands).
enum class TMenuGroup {
    None,
    History,
    Clipboard,
    Lines,
    Sort,
    Windows,
    Timeline,
    TimeTools,
    Find,
    Checksum,
};

// One command of the window, declared once by the feature that owns it; the window's registry
// (TMainController) makes its action, its place in the menu and its shortcut from this.
struct TCommand {
    // The action's object name: tests and features find the command by it.
    QString name{};
    // The German text in the menu.
    QString text{};
    QList<QKeySequence> keys{};
    TMenuGroup group = TMenuGroup::None;
    // The place within the group, smallest first.
    int order = 0;
    std::function<void()> run{};
    // When the command can act besides having a document; empty: whenever there is one.
    std::function<bool()> enabledWhen{};
    // The keys are the grid's own (Insert, Delete, also inside an open editor): shown in the menu but
    // not taken as window-wide shortcuts.
    bool gridKeys = false;
    // Enabled without a document too (the file commands).
    bool withoutDocument = false;
};
