#pragma once
// The spectrum plot's geometry (ui/plot.h): the screen area, margins,
// divisions and the index range of the plotted points. InitGrid sets it, the
// key dispatcher's view change (SetWorkImg) changes divX and xRangeEnd, and
// the display loop derives the rest on every grid it draws.

#include <atomic>

struct PlotGeometry {
    std::atomic<int> SchermoWidth{800}, SchermoHeight{280};
    std::atomic<int> divX{16}, divY{10};
    std::atomic<int> borderLeft{70}, borderRight{40}, borderTop{60}, borderBottom{50};
    std::atomic<int> xRangeStart{0}, xRangeEnd{854};
    // Derived: size of one division and the edges of the grid.
    std::atomic<int> r_x{43}, r_y{17};
    std::atomic<int> bound_left{70}, bound_right{758}, b_top{60}, b_bottom{230};
};
