// An XEmbed tray that ends as it takes the first icon in, the way a panel that crashes or is
// restarted at that moment does. It owns the screen's tray selection, says "ready" once every
// client can see that, and on the first dock request puts the icon's window into a socket of its
// own and maps it. It then prints "took <window>" and exits without handing the icon back (no
// save-set, no reparenting to the root), so the X server destroys the icon's window together
// with the tray's.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <string>

int main() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "dying_tray: no display\n");
        return 2;
    }
    const int screen = DefaultScreen(d);
    const Window root = RootWindow(d, screen);
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    const Atom selection = XInternAtom(d, name.c_str(), False);
    const Atom opcode = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
    const Atom manager = XInternAtom(d, "MANAGER", False);
    const Window tray = XCreateSimpleWindow(d, root, 0, 0, 64, 32, 0, 0, 0);
    XMapWindow(d, tray);
    XSetSelectionOwner(d, selection, tray, CurrentTime);
    if (XGetSelectionOwner(d, selection) != tray) {
        std::fprintf(stderr, "dying_tray: another tray owns %s\n", name.c_str());
        return 3;
    }
    // ICCCM's announcement of a new manager, which a waiting tray icon docks on.
    XClientMessageEvent m{};
    m.type = ClientMessage;
    m.window = root;
    m.message_type = manager;
    m.format = 32;
    m.data.l[0] = CurrentTime;
    m.data.l[1] = static_cast<long>(selection);
    m.data.l[2] = static_cast<long>(tray);
    XSendEvent(d, root, False, StructureNotifyMask, reinterpret_cast<XEvent*>(&m));
    XSync(d, False);
    std::printf("ready\n");
    std::fflush(stdout);

    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        // SYSTEM_TRAY_REQUEST_DOCK is opcode 0; the icon's window is the third datum.
        if (e.type != ClientMessage || e.xclient.message_type != opcode || e.xclient.data.l[1] != 0)
            continue;
        const Window icon = static_cast<Window>(e.xclient.data.l[2]);
        const Window socket = XCreateSimpleWindow(d, tray, 0, 0, 32, 32, 0, 0, 0);
        XMapWindow(d, socket);
        XReparentWindow(d, icon, socket, 0, 0);
        XMapWindow(d, icon);
        XSync(d, False);
        std::printf("took %lu\n", icon);
        std::fflush(stdout);
        // Ends here, with the icon inside: closing the connection destroys the tray's windows.
        XCloseDisplay(d);
        return 0;
    }
}
