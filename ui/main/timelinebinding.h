#pragma once

class TCollisionMarks;
class TCueGrid;
class TTimelineStrip;

// Keeps the timeline strip in step with the window: the collision marks' sending order (their
// colour too), the grid's current line and range and its row pitch for the strip's height; and
// back: a line chosen in the strip becomes the grid's current row, lines chosen become its range,
// scrolled into view. Call once the grid shows its model.
void BindTimeline(TTimelineStrip& strip, const TCollisionMarks& marks, TCueGrid& grid);
