#pragma once

// A shown main window with a few cues, driven with keys as the user drives it.

#include "cuegrid.h"
#include "documentcues.h"
#include "formparts.h"
#include "mainform.h"
#include "testinipath.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPalette>
#include <QTest>

#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

inline TV24Cue MakeCue(std::int32_t time, const QByteArray& bytes = {}) {
    TV24Cue cue;
    cue.Time = time;
    cue.Length = static_cast<std::uint8_t>(bytes.size());
    for (int i = 0; i < bytes.size(); ++i)
        cue.SetByte(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(bytes.at(i)));
    return cue;
}

inline QByteArray CueBytes(const TV24Cue& cue) {
    QByteArray bytes;
    for (int i = 0; i < cue.Length; ++i)
        bytes.append(static_cast<char>(cue.GetByte(static_cast<std::uint8_t>(i))));
    return bytes;
}

inline QList<int> CueTimes(const TV24List& list) {
    QList<int> times;
    for (const TV24Cue& cue : list)
        times.append(cue.Time);
    return times;
}

// The colour the grid paints at a point of a cell (grid row), offset from the cell's top left corner.
inline QColor CellPixel(const TCueGrid& grid, int col, int row, QPoint offset) {
    const QRect cell = grid.visualRect(grid.model()->index(row - 1, col));
    const QImage shot = grid.viewport()->grab().toImage();
    return shot.pixelColor(cell.topLeft() + offset);
}

// True when two colours differ by a shade at most: the style may paint a selection a little lighter
// than its palette says.
inline bool Near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 &&
           std::abs(a.blue() - b.blue()) <= 12;
}

// True when the cell is painted in the colours of the range or the selection (its background above
// the text).
inline bool ShowsHighlight(const TCueGrid& grid, int col, int row) {
    return Near(CellPixel(grid, col, row, QPoint(6, 3)),
                grid.palette().color(QPalette::Active, QPalette::Highlight));
}

struct TFormFixture {
    std::unique_ptr<TMainForm> form = std::make_unique<TMainForm>(TestIniPath());

    // Fills the list as a file would, then shows the window with the grid focused on (col, row).
    [[nodiscard]] bool Show(const QList<TV24Cue>& cues, int col = 0, int row = 1) {
        AddCues(*form, cues);
        form->show();
        form->activateWindow();
        if (!QTest::qWaitForWindowActive(form.get()))
            return false;
        GridOf(*form)->setFocus();
        GridOf(*form)->SetRow(row);
        GridOf(*form)->SetCol(col);
        return QTest::qWaitFor([this] { return GridOf(*form)->hasFocus(); });
    }

    [[nodiscard]] const TV24List& List() const { return form->Document()->List(); }
    [[nodiscard]] TCueGrid& Grid() const { return *GridOf(*form); }
    [[nodiscard]] QLineEdit* Editor() const { return GridOf(*form)->InplaceEditor(); }
    // What the editor shows in full, a masked one with a blank for each unfilled position.
    [[nodiscard]] QString EditorText() const {
        return Editor() != nullptr ? Editor()->displayText() : u"<no editor>"_s;
    }

    // Keys go to whatever has the focus, as real keys would. Plain characters are typed; a name in
    // angle brackets is a key: <F2> <Enter> <Esc> <Home> <End> <Left> <Right> <BS> <Del> <Ins> <All>
    // (select all) <Tab> <Up> <Down>. A character outside Latin-1's ASCII half is typed as text without
    // a key code.
    void Keys(const QString& script) const {
        static const QList<std::pair<QString, Qt::Key>> named = {
            {u"F2"_s, Qt::Key_F2},       {u"Enter"_s, Qt::Key_Return}, {u"Esc"_s, Qt::Key_Escape},
            {u"Home"_s, Qt::Key_Home},   {u"End"_s, Qt::Key_End},      {u"Left"_s, Qt::Key_Left},
            {u"Right"_s, Qt::Key_Right}, {u"BS"_s, Qt::Key_Backspace}, {u"Del"_s, Qt::Key_Delete},
            {u"Ins"_s, Qt::Key_Insert},  {u"Tab"_s, Qt::Key_Tab},      {u"Up"_s, Qt::Key_Up},
            {u"Down"_s, Qt::Key_Down},
        };
        for (qsizetype i = 0; i < script.size(); ++i) {
            const QChar c = script.at(i);
            if (c == u'<') {
                const qsizetype end = script.indexOf(u'>', i);
                const QString name = script.mid(i + 1, end - i - 1);
                i = end;
                if (name == u"All") {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
                    continue;
                }
                for (const auto& [text, key] : named)
                    if (text == name)
                        QTest::keyClick(QApplication::focusWidget(), key);
                continue;
            }
            if (c.unicode() < 128)
                QTest::keyClick(QApplication::focusWidget(), char(c.unicode()));
            else
                QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown, QString(c),
                                    Qt::NoModifier);
        }
    }
};
