#include "platform/gtk/GtkWindowManager.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>

namespace afxgtk {

namespace {

// One window id held by a property, or 0.
::Window WindowProperty(Display* x, ::Window w, Atom name) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window out = 0;
    if (XGetWindowProperty(x, w, name, 0, 1, False, XA_WINDOW, &type, &format, &n, &after, &data) ==
            Success &&
        data && n == 1 && format == 32)
        out = *reinterpret_cast<::Window*>(data);
    if (data)
        XFree(data);
    return out;
}

} // namespace

// Whether a window manager that moves windows on request runs now. Asked of the X server each
// time rather than through GDK's answer, which it keeps for a while and which goes stale when the
// window manager is replaced.
bool WindowManagerMoves(GtkWidget* window) {
    GdkDisplay* d = gtk_widget_get_display(window);
    if (!GDK_IS_X11_DISPLAY(d))
        return true; // Wayland compositors always move their windows themselves
    Display* x = gdk_x11_display_get_xdisplay(d);
    ::Window root = gdk_x11_window_get_xid(gdk_screen_get_root_window(gtk_widget_get_screen(window)));
    Atom check = gdk_x11_get_xatom_by_name_for_display(d, "_NET_SUPPORTING_WM_CHECK");
    Atom supported = gdk_x11_get_xatom_by_name_for_display(d, "_NET_SUPPORTED");
    Atom moveResize = gdk_x11_get_xatom_by_name_for_display(d, "_NET_WM_MOVERESIZE");
    bool moves = false;
    gdk_x11_display_error_trap_push(d); // the check window of a window manager that just quit
    ::Window w = WindowProperty(x, root, check);
    if (w && WindowProperty(x, w, check) == w) {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, root, supported, 0, 4096, False, XA_ATOM, &type, &format, &n, &after,
                               &data) == Success &&
            data && format == 32) {
            auto* atoms = reinterpret_cast<Atom*>(data);
            moves = std::find(atoms, atoms + n, moveResize) != atoms + n;
        }
        if (data)
            XFree(data);
    }
    gdk_x11_display_error_trap_pop_ignored(d);
    return moves;
}

} // namespace afxgtk
