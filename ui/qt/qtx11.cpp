/*
 * Speaks xcb directly over the connection Qt already holds, and each public function gives up at
 * once when Qt runs on another platform. Names are first turned into atoms, then used to read or
 * write window properties or to send a message. The frame question is split in two:
 * RequestFrameExtents sends it and returns, and FrameExtents later polls for the answer, so
 * calling the second without the first usually just waits out its deadline. Windows are addressed
 * by their native id, which winId() creates if there is none yet.
 */
#include "ui/qt/qtx11.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

// Borrowed from Qt, which owns it: callers must not disconnect it. Null means "not on X", and each
// caller tests for it before any request.
xcb_connection_t* Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// xcb allocates replies with malloc and leaves them to the caller, hence free as the deleter. A
// failed request gives a null reply, for which the deleter is not run.
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// Atoms by name, in one round trip: every request goes out before the first reply is read.
template <size_t N>
std::array<xcb_atom_t, N> Atoms(xcb_connection_t* connection, const char* const (&names)[N]) {
    // The 0 passed below is only_if_exists: an unknown name is created, so XCB_ATOM_NONE in the
    // result means a failed request, not a name nobody uses.
    std::array<xcb_intern_atom_cookie_t, N> cookies;
    for (size_t i = 0; i < N; ++i)
        cookies[i] =
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(names[i])), names[i]);
    std::array<xcb_atom_t, N> atoms;
    for (size_t i = 0; i < N; ++i) {
        const ReplyPtr<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection, cookies[i], nullptr), &std::free);
        atoms[i] = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }
    return atoms;
}

// The 32-bit values of a property, or an empty reply.
ReplyPtr<xcb_get_property_reply_t> Property(xcb_connection_t* connection, xcb_window_t window,
                                            xcb_atom_t property, xcb_atom_t type, uint32_t length) {
    // `length` counts 32-bit units, and a longer value is cut there. A property that is missing or
    // of another type still gives a non-null reply with no value bytes, so callers must check the
    // length too.
    return {xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, window, property, type, 0, length),
                nullptr),
            &std::free};
}

}  // namespace

namespace QtX11 {

bool ServerIsXWayland() {
    xcb_connection_t* connection = Connection();
    if (!connection) return false;
    static const char name[] = "XWAYLAND";
    const ReplyPtr<xcb_query_extension_reply_t> reply(
        xcb_query_extension_reply(connection,
                                  xcb_query_extension(connection, sizeof name - 1, name), nullptr),
        &std::free);
    if (reply && reply->present) return true;
    // Servers before that extension (Debian 12's among them) name their outputs XWAYLAND0, 1...
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->name().startsWith(QLatin1String("XWAYLAND"))) return true;
    return false;
}

bool RequestFrameExtents(QWindow& window) {
    xcb_connection_t* connection = Connection();
    if (!connection) return false;
    const xcb_window_t id = static_cast<xcb_window_t>(window.winId());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // The bindings follow the order of the names in the list.
    const auto [request, supported] =
        Atoms(connection, {"_NET_REQUEST_FRAME_EXTENTS", "_NET_SUPPORTED"});
    if (request == XCB_ATOM_NONE) return false;

    // Only a window manager that lists the request answers it: no waiting for one that would not.
    bool offered = false;
    if (const auto list = Property(connection, root, supported, XCB_ATOM_ATOM, 4096)) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(list.get()));
        // The length is in bytes: a 240-byte value holds 60 atoms.
        const int count =
            xcb_get_property_value_length(list.get()) / static_cast<int>(sizeof(xcb_atom_t));
        for (int i = 0; i < count && !offered; ++i) offered = atoms[i] == request;
    }
    if (!offered) return false;

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    // Sent to the root with the substructure masks, which is how a client message reaches the
    // window manager; `message.window` says which window is meant.
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    // No reply is awaited here, so without the flush the message could stay in xcb's buffer.
    xcb_flush(connection);
    return true;
}

void SetDesktopFileName(QWindow& window, const QString& name) {
    xcb_connection_t* connection = Connection();
    if (!connection || name.isEmpty()) return;
    const std::array<xcb_atom_t, 3> atoms =
        Atoms(connection, {"UTF8_STRING", "_KDE_NET_WM_DESKTOP_FILE", "_GTK_APPLICATION_ID"});
    if (atoms[0] == XCB_ATOM_NONE) return;
    const QByteArray value = name.toUtf8();
    const xcb_window_t id = static_cast<xcb_window_t>(window.winId());
    // atoms[0] is the value's type; only the two after it name properties, and one that failed to
    // resolve does not stop the other.
    for (int i = 1; i < 3; ++i)
        if (atoms[i] != XCB_ATOM_NONE)
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atoms[i], atoms[0], 8,
                                static_cast<uint32_t>(value.size()), value.constData());
    xcb_flush(connection);
}

std::optional<QMargins> FrameExtents(QWindow& window) {
    xcb_connection_t* connection = Connection();
    if (!connection) return std::nullopt;
    const xcb_window_t id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t extents = Atoms(connection, {"_NET_FRAME_EXTENTS"})[0];
    // The answer is a property on our window. Qt's own thread reads the connection's events, so we
    // look for the property itself: a window manager sets it within a round trip or two.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    for (;;) {
        // Four 32-bit values make 16 bytes; anything else counts as no answer yet.
        if (const auto reply = Property(connection, id, extents, XCB_ATOM_CARDINAL, 4);
            reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) == 16) {
            const auto* value = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
            // The property's order is left, right, top, bottom, while QMargins takes left, top,
            // right, bottom: 4, 5, 30, 6 becomes QMargins(4, 30, 5, 6).
            return QMargins(static_cast<int>(value[0]), static_cast<int>(value[2]),
                            static_cast<int>(value[1]), static_cast<int>(value[3]));
        }
        // Tested after the look, so the property is read at least once. The calling thread is
        // blocked meanwhile.
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace QtX11
