#pragma once

// The main window's parts as a test finds them: widgets by the object names the window gives them,
// commands through its controller.

#include "cuegrid.h"
#include "maincontroller.h"
#include "mainform.h"
#include "statusbar.h"
#include "toolbar.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>

inline TCueGrid* GridOf(const TMainForm& form) {
    return form.findChild<TCueGrid*>(QStringLiteral("Grid"));
}

inline TStatusBar* StatusBarOf(const TMainForm& form) {
    return form.findChild<TStatusBar*>(QStringLiteral("StatusBar"));
}

inline TToolBar* ToolBarOf(const TMainForm& form) {
    return form.findChild<TToolBar*>(QStringLiteral("ToolBar1"));
}

inline TToolButton* ButtonOf(const TMainForm& form, const char* name) {
    return form.findChild<TToolButton*>(QLatin1String(name));
}

inline TToolDivider* DividerOf(const TMainForm& form, const char* name) {
    return form.findChild<TToolDivider*>(QLatin1String(name));
}

inline QFileDialog* FileDialogOf(const TMainForm& form, const char* name) {
    return form.findChild<QFileDialog*>(QLatin1String(name));
}

inline QAction* ActionOf(const TMainForm& form, const char* name) {
    return form.Controller()->Command(QLatin1String(name));
}

inline QMenu* GridMenuOf(const TMainForm& form) {
    return GridOf(form)->findChild<QMenu*>(QStringLiteral("GridMenu"));
}

// The grid's menu as shown: object names, an empty one for a separator; compare with the registry's
// MenuLayout().
inline QStringList MenuNamesOf(const TMainForm& form) {
    QStringList names;
    for (const QAction* action : GridMenuOf(form)->actions())
        names += action->isSeparator() ? QString() : action->objectName();
    return names;
}
