#pragma once
// What the X server and the window manager can tell that Qt does not ask: whether the server is
// XWayland, and the frame a window will get before it is mapped. Both answer "nothing known" when
// the program does not run on X.

#include <QMargins>
#include <QString>

#include <optional>

class QWindow;

namespace QtX11 {

// True on X when the server is XWayland: the desktop is a Wayland session.
bool ServerIsXWayland();

// Asks the window manager for the frame it will put around `window` (created, not yet mapped):
// _NET_REQUEST_FRAME_EXTENTS. Returns at once; false where there is no X or the window manager does
// not offer the request.
bool RequestFrameExtents(QWindow& window);

// Names the desktop entry of `window` (created, not yet mapped) for the desktops that match an X
// window to its entry by a property rather than by WM_CLASS: _KDE_NET_WM_DESKTOP_FILE (KDE Plasma)
// and _GTK_APPLICATION_ID, both `name` without ".desktop". Nothing where there is no X.
void SetDesktopFileName(QWindow& window, const QString& name);

// Its answer (once asked), in device pixels, waiting for it a short while at most. Nothing where
// there is no answer in time.
std::optional<QMargins> FrameExtents(QWindow& window);

}  // namespace QtX11
