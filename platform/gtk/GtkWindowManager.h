// What the presenter asks of the window manager that runs now, if any: whether it moves windows
// on request (_NET_WM_MOVERESIZE), so that the program's own moves, sizes and minimizing go to it
// rather than being done by the program. Asked on the user-interface thread.
#pragma once

typedef struct _GtkWidget GtkWidget;

namespace afxgtk {

// Whether a window manager that moves windows on request runs now on the screen of the window.
bool WindowManagerMoves(GtkWidget* window);

} // namespace afxgtk
