// The presenter's own GTK loops (a message box's, a dialog's, a menu's) as they stand inside a
// wait of the thread's message queue: the depth of those waits, which a loop of ours sets aside
// while it runs, and the record by which a loop is ended from outside. Used on the
// user-interface thread only; shared by the presenter's files.
#pragma once

#include <gtk/gtk.h>

namespace afxgtk {

// Depth of the queue waits running in the main context now: the queue source leaves the queue
// to the waiting GetMessage then, rather than dispatching behind its back.
inline thread_local int t_waitDepth = 0;

// A GTK loop of ours (a question's, a menu's) runs inside whatever called it, perhaps a GLib
// source that a GetMessage wait was dispatching: that wait cannot take the queue before the loop
// ends, so the queue source serves it meanwhile.
class CNestedGtkLoop {
public:
    CNestedGtkLoop() : m_waits(t_waitDepth) { t_waitDepth = 0; }
    ~CNestedGtkLoop() { t_waitDepth = m_waits; }
    CNestedGtkLoop(const CNestedGtkLoop&) = delete;
    CNestedGtkLoop& operator=(const CNestedGtkLoop&) = delete;

private:
    int m_waits;
};

// A GTK modal loop of ours, for ending it from outside: WM_QUIT arrived inside it, or the loop
// it runs inside ended.
struct Nested {
    GtkDialog* dialog = nullptr;
    GtkMenuShell* menu = nullptr;
    bool ended = false;
};

} // namespace afxgtk
