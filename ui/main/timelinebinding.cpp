#include "timelinebinding.h"

#include "collisionmarks.h"
#include "cuegrid.h"
#include "cuetablemodel.h"
#include "timelinestrip.h"

#include <QItemSelectionModel>

void BindTimeline(TTimelineStrip& strip, const TCollisionMarks& marks, TCueGrid& grid) {
    strip.SetCollisionColor(TCueTableModel::CollisionColor());
    strip.SetHeightStep(grid.DefaultRowHeight() + grid.GridLineWidth());
    QObject::connect(&marks, &TCollisionMarks::CueMoved, &strip, &TTimelineStrip::CueMoved);

    const auto current = [&strip, &grid] { strip.SetCurrentLine(grid.Row() - 1); };
    const auto range = [&strip, &grid] {
        if (grid.HasRange())
            strip.SetSelectedLines(grid.RangeFirst() - 1, grid.RangeLast() - 1);
        else
            strip.SetSelectedLines(0, -1);
    };
    // Both handlers also run once right away, so the strip starts in step with the grid. Without a
    // selection model, only range changes reach the strip.
    if (grid.selectionModel() != nullptr)
        QObject::connect(grid.selectionModel(), &QItemSelectionModel::currentChanged, &strip, current);
    QObject::connect(&grid, &TCueGrid::RangeChanged, &strip, range);
    current();
    range();

    QObject::connect(&strip, &TTimelineStrip::LineChosen, &grid, [&grid](int index) {
        grid.SetRow(index + 1);
        grid.scrollTo(grid.currentIndex());
    });
    QObject::connect(&strip, &TTimelineStrip::LinesChosen, &grid, [&grid](int first, int last) {
        grid.SelectLines(first + 1, last + 1);
        grid.scrollTo(grid.currentIndex());
    });
}
