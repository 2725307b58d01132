#pragma once
// Where the main window starts when centred on the screen's work area, shared by both front ends.

#include <algorithm>

// The start, along one axis, of a window `outer` long centred on an area starting at `areaStart`
// and `areaLength` long: area / 2 - outer / 2, each half truncated on its own as Windows centres a
// window (for an odd outer size a pixel further right or down than halving the difference), and
// never before the area's start when the window is the larger.
constexpr int CentredStart(int areaStart, int areaLength, int outerLength) {
    return std::max(areaStart, areaStart + areaLength / 2 - outerLength / 2);
}
