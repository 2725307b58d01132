#pragma once
// What the X server and the window manager can tell that Qt does not ask: whether the server is
// XWayland, and the frame a window will get before it is mapped. Both answer "nothing known" when
// the program does not run on X.

#include <QMargins>

#include <optional>

class QWindow;

namespace QtX11 {

// True on X when the server is XWayland: the desktop is a Wayland session.
bool ServerIsXWayland();

// The frame the window manager will put around `window` (created, not yet mapped), in device
// pixels, as it answers _NET_REQUEST_FRAME_EXTENTS. Nothing where there is no X, the window manager
// does not offer the request, or it gives no answer within a short wait.
std::optional<QMargins> FrameExtents(QWindow& window);

}  // namespace QtX11
