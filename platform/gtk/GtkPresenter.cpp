#include "platform/gtk/GtkPresenter.h"

#include "platform/gtk/GtkKeys.h"
#include "platform/gtk/GtkNestedLoop.h"
#include "platform/gtk/GtkShell.h"
#include "platform/gtk/GtkWindowManager.h"

#include "platform/kernel/CodePage.h"
#include "platform/user/MsgQueue.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string>

namespace afxgtk {

namespace {

CGtkPresenter* g_installed = nullptr;

POINT Root(double x, double y) {
    return POINT{static_cast<LONG>(x < 0 ? x - 0.5 : x + 0.5), static_cast<LONG>(y < 0 ? y - 0.5 : y + 0.5)};
}

const char* CursorName(HCURSOR c) {
    struct Entry {
        LPCSTR id;
        const char* name;
    };
    static const Entry kNames[] = {
        {IDC_ARROW, "default"},        {IDC_IBEAM, "text"},           {IDC_WAIT, "wait"},
        {IDC_SIZENWSE, "nwse-resize"}, {IDC_SIZENESW, "nesw-resize"}, {IDC_SIZEWE, "ew-resize"},
        {IDC_SIZENS, "ns-resize"},     {IDC_SIZEALL, "move"},         {IDC_HAND, "pointer"},
    };
    for (const Entry& e : kNames)
        if (LoadCursorA(nullptr, e.id) == c)
            return e.name;
    return "default";
}

// Whether a child window and its parents below the top-level window are shown. A widget over it
// stays shown while only the top-level window is hidden: the GTK window goes off the screen with
// its widgets as they are, and the widget with the keyboard keeps it (a page's engine hands back
// a key it did not take to the focus widget, which must still be there when the window is hidden
// meanwhile).
bool ShownInTop(HWND child) {
    for (HWND h = child; h && GetAncestor(h, GA_PARENT); h = GetAncestor(h, GA_PARENT))
        if (!(GetWindowLongPtrA(h, GWL_STYLE) & WS_VISIBLE))
            return false;
    return IsWindow(child) != FALSE;
}

// The monitor our windows are placed on.
GdkMonitor* Monitor() {
    GdkDisplay* d = gdk_display_get_default();
    if (!d)
        return nullptr;
    GdkMonitor* m = gdk_display_get_primary_monitor(d);
    return m ? m : gdk_display_get_monitor(d, 0);
}

} // namespace

CGtkPresenter::CGtkPresenter() = default;

CGtkPresenter::~CGtkPresenter() {
    if (m_grabbed)
        gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
    if (m_deactivation)
        g_source_remove(m_deactivation);
    if (m_installed) {
        if (afxshell::CurrentTrayHost() == m_tray.get())
            afxshell::SetTrayHost(m_previousTray);
        if (afxshell::CurrentFolderPicker() == m_picker.get())
            afxshell::SetFolderPicker(m_previousPicker);
        AfxSetThreadQueueWait(nullptr);
        if (m_source)
            g_source_remove(m_source);
        afxuser::SetPresenter(m_previous);
        g_installed = nullptr;
    }
    for (auto& [h, a] : m_attached)
        g_object_unref(a.widget);
    m_attached.clear();
    for (auto& [h, t] : m_tops)
        gtk_widget_destroy(t.window);
    m_tops.clear();
}

void CGtkPresenter::Install() {
    if (m_installed)
        return;
    m_previous = afxuser::SetPresenter(this);
    m_installed = true;
    m_uiThread = GetCurrentThreadId();
    g_installed = this;
    // A handler the source dispatches may run a modal loop (a box about a second start's item):
    // the source must serve the queue inside that loop as well, so it may be dispatched again
    // while it is being dispatched.
    GSource* queue = g_unix_fd_source_new(AfxGetThreadQueueFd(), G_IO_IN);
    g_source_set_callback(queue, G_SOURCE_FUNC(&CGtkPresenter::OnQueueReady), this, nullptr);
    g_source_set_can_recurse(queue, TRUE);
    m_source = g_source_attach(queue, nullptr);
    g_source_unref(queue);
    AfxSetThreadQueueWait(&CGtkPresenter::WaitInMainContext);
    m_tray = std::make_unique<CGtkTrayHost>();
    m_picker = std::make_unique<CGtkFolderPicker>();
    m_previousTray = afxshell::SetTrayHost(m_tray.get());
    m_previousPicker = afxshell::SetFolderPicker(m_picker.get());
}

bool CGtkPresenter::InitToolkit(int* argc, char*** argv) {
    // Windows are placed in screen coordinates and the presenter speaks X11 (the tray, the window
    // manager's move, the stacking), none of which a Wayland surface has. In a Wayland session
    // GTK would choose its Wayland backend, so only X11 is allowed: the program then runs through
    // the X server the session provides (XWayland), and without one it finds no display.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(argc, argv))
        return false;
    // Other programs' windows hold ours: a tray's socket holds the icon, a manager's frame holds
    // each top-level window. When such a program ends, our windows and what was drawn on them go
    // with its windows before GTK has heard of it, and GTK's next request on them fails.
    // GDK answers an X error outside its traps by ending the program, so a panel that restarts
    // would take the program with it. One trap that is never lifted takes every error the
    // program's own traps do not: GTK's traps inside it still see theirs, and a failed request
    // has changed nothing on the server, so the program goes on as if the window had gone a
    // moment earlier, which GTK hears next.
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    return true;
}

CGtkPresenter* CGtkPresenter::Installed() {
    return g_installed;
}

CGtkTrayHost& CGtkPresenter::Tray() {
    return *m_tray;
}

// The loop.

int CGtkPresenter::OnQueueReady(int, unsigned, void* p) {
    auto* self = static_cast<CGtkPresenter*>(p);
    if (t_waitDepth > 0)
        return G_SOURCE_CONTINUE; // a GetMessage is waiting: it takes what is queued
    int code = 0;
    if (!AfxPumpPendingMessages(&code))
        self->EndNestedForQuit(code);
    self->SyncGrab();
    return G_SOURCE_CONTINUE;
}

void CGtkPresenter::WaitInMainContext(int, int) {
    // The message that changed the capture was handled since the last wait.
    if (g_installed)
        g_installed->SyncGrab();
    // The queue descriptor (its timers included) is a source of this context, so one blocking
    // iteration returns by the time anything waits for the queue.
    ++t_waitDepth;
    g_main_context_iteration(nullptr, TRUE);
    --t_waitDepth;
}

void CGtkPresenter::SyncGrab() {
    HWND capture = GetCapture();
    Top* t = capture ? FindTop(GetAncestor(capture, GA_ROOT)) : nullptr;
    GdkWindow* g = t && t->shown ? gtk_widget_get_window(t->area) : nullptr;
    if (g == m_grabbed)
        return;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    if (m_grabbed)
        gdk_seat_ungrab(seat);
    m_grabbed = nullptr;
    // While our kernel has the capture, the pointer's events come to us wherever it is, as
    // they do during a press; the grab ends with the capture.
    if (g && gdk_seat_grab(seat, g, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr, nullptr,
                           nullptr) == GDK_GRAB_SUCCESS)
        m_grabbed = g;
}

void CGtkPresenter::EndNestedForQuit(int code) {
    m_quitPending = true;
    m_quitCode = code;
    if (m_nested.empty()) {
        // Nobody of ours runs a loop (the caller iterates GLib itself): leave the quit queued.
        RepostQuit();
        return;
    }
    EndNested(m_nested.back());
}

void CGtkPresenter::EndNested(void* nested) {
    auto* n = static_cast<Nested*>(nested);
    n->ended = true;
    if (n->dialog)
        gtk_dialog_response(n->dialog, GTK_RESPONSE_NONE);
    if (n->menu)
        gtk_menu_shell_cancel(n->menu);
}

void CGtkPresenter::RepostQuit() {
    if (!m_quitPending)
        return;
    m_quitPending = false;
    PostQuitMessage(m_quitCode);
}

// Metrics.

SIZE CGtkPresenter::ScreenSize() {
    GdkMonitor* m = Monitor();
    if (!m)
        return SIZE{1024, 768};
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    return SIZE{g.x + g.width, g.y + g.height};
}

RECT CGtkPresenter::WorkArea() {
    GdkMonitor* m = Monitor();
    if (!m)
        return RECT{0, 0, 1024, 768};
    GdkRectangle g;
    gdk_monitor_get_workarea(m, &g);
    return RECT{g.x, g.y, g.x + g.width, g.y + g.height};
}

// Windows.

CGtkPresenter::Top* CGtkPresenter::FindTop(HWND h) {
    auto it = m_tops.find(h);
    return it == m_tops.end() ? nullptr : &it->second;
}

const CGtkPresenter::Top* CGtkPresenter::FindTop(HWND h) const {
    auto it = m_tops.find(h);
    return it == m_tops.end() ? nullptr : &it->second;
}

GtkWindow* CGtkPresenter::NativeWindow(HWND hTop) const {
    const Top* t = FindTop(hTop);
    return t ? GTK_WINDOW(t->window) : nullptr;
}

void CGtkPresenter::WindowCreated(HWND h) {
    if (FindTop(h))
        return;
    Top t;
    t.hwnd = h;
    GetWindowRect(h, &t.rect);
    t.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(t.window);
    gtk_window_set_decorated(win, FALSE);
    // The window manager may size it (its frame's corners, a maximize): the kernel follows, within
    // the window's tracking sizes, which go to the manager as hints.
    gtk_window_set_resizable(win, TRUE);
    DWORD ex = static_cast<DWORD>(GetWindowLongPtrA(h, GWL_EXSTYLE));
    if (ex & WS_EX_NOACTIVATE)
        gtk_window_set_accept_focus(win, FALSE);
    // An owned window stays above its owner (WM_TRANSIENT_FOR), and, as on Windows, only an
    // unowned window or one that asks for it has a button of its own on the task bar.
    if (HWND owner = GetWindow(h, GW_OWNER)) {
        if (const Top* o = FindTop(owner))
            gtk_window_set_transient_for(win, GTK_WINDOW(o->window));
        if (!(ex & WS_EX_APPWINDOW))
            gtk_window_set_skip_taskbar_hint(win, TRUE);
    }
    // The drawing fills the window and asks for no size of its own, so that the window's smallest
    // size is the one its hints give; the fixed with the native widgets lies over it and lets
    // the pointer through to it where no widget is.
    GtkWidget* overlay = gtk_overlay_new();
    t.fixed = gtk_fixed_new();
    t.area = gtk_drawing_area_new();
    gtk_widget_set_hexpand(t.area, TRUE);
    gtk_widget_set_vexpand(t.area, TRUE);
    gtk_widget_set_can_focus(t.area, TRUE);
    gtk_widget_add_events(t.area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                      GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK | GDK_KEY_PRESS_MASK |
                                      GDK_KEY_RELEASE_MASK);
    gtk_container_add(GTK_CONTAINER(overlay), t.area);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), t.fixed);
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), t.fixed, TRUE);
    gtk_container_add(GTK_CONTAINER(t.window), overlay);
    g_object_set_data(G_OBJECT(t.window), "afx-hwnd", h);
    g_object_set_data(G_OBJECT(t.area), "afx-hwnd", h);
    g_signal_connect(t.area, "draw", G_CALLBACK(&CGtkPresenter::OnDraw), this);
    g_signal_connect(t.area, "button-press-event", G_CALLBACK(&CGtkPresenter::OnButton), this);
    g_signal_connect(t.area, "button-release-event", G_CALLBACK(&CGtkPresenter::OnButton), this);
    g_signal_connect(t.area, "motion-notify-event", G_CALLBACK(&CGtkPresenter::OnMotion), this);
    g_signal_connect(t.area, "leave-notify-event", G_CALLBACK(&CGtkPresenter::OnLeave), this);
    g_signal_connect(t.area, "scroll-event", G_CALLBACK(&CGtkPresenter::OnScroll), this);
    g_signal_connect(t.window, "key-press-event", G_CALLBACK(&CGtkPresenter::OnKey), this);
    g_signal_connect(t.window, "key-release-event", G_CALLBACK(&CGtkPresenter::OnKey), this);
    g_signal_connect(t.window, "configure-event", G_CALLBACK(&CGtkPresenter::OnConfigure), this);
    g_signal_connect(t.window, "window-state-event", G_CALLBACK(&CGtkPresenter::OnWindowState), this);
    g_signal_connect(t.window, "map-event", G_CALLBACK(&CGtkPresenter::OnMapped), this);
    g_signal_connect(t.window, "delete-event", G_CALLBACK(&CGtkPresenter::OnDelete), this);
    g_signal_connect(t.window, "notify::is-active", G_CALLBACK(&CGtkPresenter::OnActiveChanged), this);
    gtk_widget_show(t.fixed);
    gtk_widget_show(t.area);
    gtk_widget_show(overlay);
    auto& stored = m_tops[h] = t;
    Place(stored);
    // A new window has its caption already; its icons come later, by WM_SETICON.
    WindowTextChanged(h);
}

void CGtkPresenter::WindowTextChanged(HWND h) {
    Top* t = FindTop(h);
    if (!t)
        return;
    // The caption is the window's name on the task bar and in the window manager's lists.
    char title[256] = {0};
    GetWindowTextA(h, title, sizeof title);
    gtk_window_set_title(GTK_WINDOW(t->window), AfxAnsiToUtf8(std::string(title)).c_str());
}

void CGtkPresenter::WindowIconChanged(HWND h) {
    Top* t = FindTop(h);
    if (!t)
        return;
    auto icon = [h](WPARAM which) { return reinterpret_cast<HICON>(SendMessageA(h, WM_GETICON, which, 0)); };
    HICON small = icon(ICON_SMALL), big = icon(ICON_BIG);
    if (!big)
        big = small;
    if (!small)
        small = big;
    // The desktop picks the size it shows from the list (_NET_WM_ICON).
    GList* list = nullptr;
    for (auto [hIcon, size] : {std::pair{small, 16}, std::pair{big, 32}, std::pair{big, 48}})
        if (GdkPixbuf* pb = CGtkTrayHost::IconPixbuf(hIcon, size))
            list = g_list_append(list, pb);
    gtk_window_set_icon_list(GTK_WINDOW(t->window), list);
    g_list_free_full(list, g_object_unref);
}

void CGtkPresenter::FocusChanged(HWND h) {
    // The focus window's native widget takes GTK's focus inside its window, so the keys typed
    // there reach it (a page's view); the focus on one of our own windows leaves GTK's alone, as
    // a widget the user clicked into keeps the keys the kernel routes to its window's dialog.
    auto it = h ? m_attached.find(h) : m_attached.end();
    if (it == m_attached.end())
        return;
    // GTK gives the focus to a shown widget only, and a child just shown may not have shown its
    // widget yet.
    GtkWidget* widget = it->second.widget;
    SyncWidgets(it->second.top);
    const Top* t = FindTop(GetAncestor(h, GA_ROOT));
    if (t && gtk_widget_get_parent(widget) == t->fixed)
        gtk_widget_grab_focus(widget);
}

void CGtkPresenter::WindowDestroyed(HWND h) {
    for (auto it = m_attached.begin(); it != m_attached.end();) {
        if (it->first == h || it->second.top == h) {
            if (GtkWidget* parent = gtk_widget_get_parent(it->second.widget))
                gtk_container_remove(GTK_CONTAINER(parent), it->second.widget);
            g_object_unref(it->second.widget);
            it = m_attached.erase(it);
        } else {
            ++it;
        }
    }
    auto it = m_tops.find(h);
    if (it == m_tops.end())
        return;
    if (m_grabbed && m_grabbed == gtk_widget_get_window(it->second.area)) {
        gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
        m_grabbed = nullptr;
    }
    GtkWidget* w = it->second.window;
    for (auto& [child, area] : it->second.overlays)
        g_object_unref(area);
    m_tops.erase(it);
    gtk_widget_destroy(w);
}

void CGtkPresenter::ApplySizeHints(Top& t) {
    if (!IsWindow(t.hwnd))
        return;
    MINMAXINFO mmi = afxuser::QueryMinMaxInfo(t.hwnd);
    GdkGeometry g{};
    g.min_width = std::max<int>(1, mmi.ptMinTrackSize.x);
    g.min_height = std::max<int>(1, mmi.ptMinTrackSize.y);
    // No largest size: a manager that maximizes within its work area must not be held below it.
    gtk_window_set_geometry_hints(GTK_WINDOW(t.window), nullptr, &g, GDK_HINT_MIN_SIZE);
}

void CGtkPresenter::Place(Top& t) {
    int w = std::max<int>(1, t.rect.right - t.rect.left);
    int h = std::max<int>(1, t.rect.bottom - t.rect.top);
    const bool zoomed = IsZoomed(t.hwnd) != FALSE;
    if (IsIconic(t.hwnd)) {
        // Hidden while minimized (WindowMoved): its place on the screen is the one it comes back to.
        SyncWidgets(t.hwnd);
        return;
    }
    ApplySizeHints(t);
    // The kernel's maximize is the manager's to carry out, so that the manager knows the window
    // is maximized (its own restore, no moving it about); without a manager the size and place
    // below do it.
    if (zoomed && !t.wmMaximized)
        gtk_window_maximize(GTK_WINDOW(t.window));
    else if (!zoomed && t.wmMaximized)
        gtk_window_unmaximize(GTK_WINDOW(t.window));
    // A maximized window is where the manager keeps it; a size the manager has just given is not
    // asked for again. Nor is a place already asked for or given: GTK sends a move of a shown
    // window at once, ahead of the size it asks for with it, and a manager answers it with the
    // geometry the window has then, the size before this one, which the window would follow
    // back until the manager's answer to the size came.
    if (!t.wmMaximized || !zoomed) {
        if (!(m_following && w == t.wmWidth && h == t.wmHeight))
            gtk_window_resize(GTK_WINDOW(t.window), w, h);
        const bool asked = m_wmMoves && t.rect.left == t.askedX && t.rect.top == t.askedY;
        if (!m_following && !asked) {
            gtk_window_move(GTK_WINDOW(t.window), t.rect.left, t.rect.top);
            t.askedX = t.rect.left;
            t.askedY = t.rect.top;
        }
    }
    SyncWidgets(t.hwnd);
}

void CGtkPresenter::AskIconified(Top& t, bool iconified) {
    // A request for the state the manager reports already brings no report.
    t.asked = iconified == t.wmIconified ? -1 : (iconified ? 1 : 0);
    if (iconified)
        gtk_window_iconify(GTK_WINDOW(t.window));
    else
        gtk_window_deiconify(GTK_WINDOW(t.window));
}

void CGtkPresenter::ShowIconified(Top& t) {
    t.shown = false;
    if (!WindowManagerMoves(t.window)) {
        // An iconify request nobody carries out would leave the window where it is.
        t.iconified = false;
        gtk_widget_hide(t.window);
        return;
    }
    t.iconified = true;
    if (!t.wmIconified)
        AskIconified(t, true); // before the window maps, as its initial state
    if (!gtk_widget_get_visible(t.window))
        gtk_widget_show(t.window);
}

void CGtkPresenter::WindowShown(HWND h, bool visible) {
    Top* t = FindTop(h);
    if (!t)
        return;
    if (visible && IsIconic(h)) {
        ShowIconified(*t);
        return;
    }
    const bool wasIconified = t->iconified;
    t->iconified = false;
    t->shown = visible;
    if (visible && (wasIconified || t->wmIconified))
        AskIconified(*t, false);
    if (visible) {
        m_wmMoves = WindowManagerMoves(t->window);
        // An owned window names its owner (WM_TRANSIENT_FOR) only once the owner's window exists
        // on the display; a manager reads it when the window maps, and a tiling manager floats a
        // transient window over the tiles instead of giving it a tile of its own.
        if (GtkWindow* owner = gtk_window_get_transient_for(GTK_WINDOW(t->window)))
            gtk_widget_realize(GTK_WIDGET(owner));
        // The place asked before the window maps goes out as the user's position, which a
        // window manager keeps instead of choosing its own; it is asked again once the window
        // is mapped, for window managers that place first and honour moves afterwards.
        gtk_window_move(GTK_WINDOW(t->window), t->rect.left, t->rect.top);
        gtk_widget_show(t->window);
        gtk_window_move(GTK_WINDOW(t->window), t->rect.left, t->rect.top);
        t->askedX = t->rect.left;
        t->askedY = t->rect.top;
        ApplyCursor(*t);
        if (GetWindow(h, GW_OWNER))
            if (GdkWindow* g = gtk_widget_get_window(t->window))
                gdk_window_raise(g);
        RaiseOwned(h);
        KeepModalOnTop(h);
    } else {
        gtk_widget_hide(t->window);
        if (wasIconified)
            AskIconified(*t, false); // or it would map iconified when it is shown again
    }
}

void CGtkPresenter::WindowMoved(HWND h, const RECT& rect) {
    Top* t = FindTop(h);
    if (!t)
        return;
    t->rect = rect;
    Place(*t);
    if (IsIconic(h) && t->shown)
        ShowIconified(*t);
    else if (!IsIconic(h) && !t->shown && IsWindowVisible(h))
        WindowShown(h, true);
}

void CGtkPresenter::WindowRaised(HWND h) {
    Top* t = FindTop(h);
    if (!t || !t->shown)
        return;
    // While a modal question or dialog runs, the keyboard stays with it, whatever else is raised.
    const bool held = !m_modal.empty() && m_modal.back().hwnd != h;
    if (!held && GetActiveWindow() == h && gtk_widget_get_realized(t->window) &&
        gtk_window_get_accept_focus(GTK_WINDOW(t->window)))
        gtk_window_present_with_time(GTK_WINDOW(t->window), gtk_get_current_event_time());
    else if (GdkWindow* g = gtk_widget_get_window(t->window))
        gdk_window_raise(g);
    RaiseOwned(h);
    KeepModalOnTop(h);
}

void CGtkPresenter::RaiseOwned(HWND hOwner) {
    for (auto& [h, t] : m_tops) {
        if (h == hOwner || !t.shown || GetWindow(h, GW_OWNER) != hOwner)
            continue;
        if (GdkWindow* g = gtk_widget_get_window(t.window))
            gdk_window_raise(g);
        RaiseOwned(h);
    }
}

void CGtkPresenter::WindowDamaged(HWND h, const RECT& r) {
    Top* t = FindTop(h);
    if (!t)
        return;
    gtk_widget_queue_draw_area(t->area, r.left, r.top, r.right - r.left, r.bottom - r.top);
    SyncWidgets(h);
    for (auto& [child, area] : t->overlays)
        gtk_widget_queue_draw(area);
}

void CGtkPresenter::ChildWindowChanged(HWND h) {
    // A child created, hidden or destroyed need not paint anything: the widgets and overlays
    // over it follow here.
    if (!IsWindow(h)) {
        for (auto& [top, t] : m_tops)
            SyncWidgets(top);
        return;
    }
    HWND top = GetAncestor(h, GA_ROOT);
    if (top && top != h && FindTop(top))
        SyncWidgets(top);
}

int CGtkPresenter::OnDraw(GtkWidget* w, void* pcr, void*) {
    auto* cr = static_cast<cairo_t*>(pcr);
    HWND h = static_cast<HWND>(g_object_get_data(G_OBJECT(w), "afx-hwnd"));
    if (!IsWindow(h))
        return TRUE;
    int scale = gtk_widget_get_scale_factor(w);
    if (scale <= 1) {
        afxuser::ComposeWindow(h, cr, 0, 0);
        return TRUE;
    }
    // The kernel's surfaces have one pixel per layout unit. Composed at that size and enlarged
    // without filtering, every pixel becomes a sharp square, where cairo's default filter would
    // blur edges and text.
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    int x = static_cast<int>(x1), y = static_cast<int>(y1);
    int cw = static_cast<int>(x2 + 0.999) - x, ch = static_cast<int>(y2 + 0.999) - y;
    if (cw <= 0 || ch <= 0)
        return TRUE;
    cairo_surface_t* part = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cw, ch);
    cairo_t* pc = cairo_create(part);
    afxuser::ComposeWindow(h, pc, -x, -y);
    cairo_destroy(pc);
    cairo_set_source_surface(cr, part, x, y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_surface_destroy(part);
    return TRUE;
}

// Native widgets over child windows.

bool CGtkPresenter::AttachWidget(HWND hChild, GtkWidget* widget) {
    if (!widget || !IsWindow(hChild))
        return false;
    HWND top = GetAncestor(hChild, GA_ROOT);
    Top* t = top == hChild ? nullptr : FindTop(top);
    if (!t)
        return false;
    DetachWidget(hChild);
    g_object_ref_sink(widget);
    m_attached[hChild] = Attached{top, widget};
    gtk_fixed_put(GTK_FIXED(t->fixed), widget, 0, 0);
    SyncWidgets(top);
    return true;
}

void CGtkPresenter::DetachWidget(HWND hChild) {
    auto it = m_attached.find(hChild);
    if (it == m_attached.end())
        return;
    if (GtkWidget* parent = gtk_widget_get_parent(it->second.widget))
        gtk_container_remove(GTK_CONTAINER(parent), it->second.widget);
    g_object_unref(it->second.widget);
    m_attached.erase(it);
}

void CGtkPresenter::SyncWidgets(HWND hTop) {
    Top* t = FindTop(hTop);
    if (!t)
        return;
    // The kernel tells presenters about top-level windows only: a child that is gone shows as
    // a handle that is no longer a window.
    std::vector<HWND> gone;
    for (auto& [child, a] : m_attached)
        if (a.top == hTop && !IsWindow(child))
            gone.push_back(child);
    for (HWND child : gone)
        DetachWidget(child);
    // The widgets of this window, bottom first in the kernel's z-order: a child's place is the
    // list of its ancestors' positions among their siblings, counted from the bottom.
    std::vector<std::pair<std::vector<int>, Attached*>> order;
    for (auto& [child, a] : m_attached) {
        if (a.top != hTop)
            continue;
        std::vector<int> key;
        for (HWND c = child; c && c != hTop; c = GetAncestor(c, GA_PARENT)) {
            int below = 0;
            for (HWND s = GetWindow(c, GW_HWNDNEXT); s; s = GetWindow(s, GW_HWNDNEXT))
                ++below;
            key.insert(key.begin(), below);
        }
        order.emplace_back(key, &a);
        RECT r{};
        GetWindowRect(child, &r);
        int w = r.right - r.left, h = r.bottom - r.top;
        bool visible = ShownInTop(child) && w > 0 && h > 0;
        const bool wasVisible = gtk_widget_get_visible(a.widget);
        gtk_fixed_move(GTK_FIXED(t->fixed), a.widget, r.left - t->rect.left, r.top - t->rect.top);
        gtk_widget_set_size_request(a.widget, std::max(w, 1), std::max(h, 1));
        gtk_widget_set_visible(a.widget, visible);
        // A widget hidden while its window changed size keeps the allocation it had when last
        // shown: GTK does not take up a size asked for while hidden until the widget's next
        // resize. Shown again, it is given its place now (a page would show its old width, its
        // right part beyond the view).
        if (visible && !wasVisible)
            gtk_widget_queue_resize(a.widget);
    }
    std::sort(order.begin(), order.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
    // GtkFixed draws its children in the order they were added: put them back in stacking order
    // when it differs.
    GList* kids = gtk_container_get_children(GTK_CONTAINER(t->fixed));
    std::vector<GtkWidget*> now;
    for (GList* k = kids; k; k = k->next)
        if (k->data != t->area && !g_object_get_data(G_OBJECT(k->data), "afx-overlay"))
            now.push_back(static_cast<GtkWidget*>(k->data));
    g_list_free(kids);
    std::vector<GtkWidget*> want;
    for (auto& [key, a] : order)
        want.push_back(a->widget);
    if (now != want) {
        for (GtkWidget* w : want) {
            int x = 0, y = 0;
            gtk_container_child_get(GTK_CONTAINER(t->fixed), w, "x", &x, "y", &y, nullptr);
            g_object_ref(w);
            gtk_container_remove(GTK_CONTAINER(t->fixed), w);
            gtk_fixed_put(GTK_FIXED(t->fixed), w, x, y);
            g_object_unref(w);
        }
    }
    SyncOverlays(*t);
}

void CGtkPresenter::SyncOverlays(Top& t) {
    std::map<HWND, bool> want; // child -> shown
    for (auto& [attached, a] : m_attached) {
        if (a.top != t.hwnd || !IsWindow(attached))
            continue;
        for (HWND c = GetWindow(attached, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (!m_attached.count(c))
                want[c] = ShownInTop(c);
    }
    for (auto it = t.overlays.begin(); it != t.overlays.end();) {
        if (want.count(it->first)) {
            ++it;
            continue;
        }
        gtk_container_remove(GTK_CONTAINER(t.fixed), it->second);
        g_object_unref(it->second);
        it = t.overlays.erase(it);
    }
    for (auto& [child, shown] : want) {
        GtkWidget*& area = t.overlays[child];
        if (!area) {
            area = gtk_drawing_area_new();
            g_object_ref_sink(area);
            g_object_set_data(G_OBJECT(area), "afx-hwnd", t.hwnd);
            g_object_set_data(G_OBJECT(area), "afx-overlay", child);
            gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                            GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK |
                                            GDK_SCROLL_MASK);
            g_signal_connect(area, "draw", G_CALLBACK(&CGtkPresenter::OnOverlayDraw), this);
            g_signal_connect(area, "button-press-event", G_CALLBACK(&CGtkPresenter::OnButton), this);
            g_signal_connect(area, "button-release-event", G_CALLBACK(&CGtkPresenter::OnButton), this);
            g_signal_connect(area, "motion-notify-event", G_CALLBACK(&CGtkPresenter::OnMotion), this);
            g_signal_connect(area, "leave-notify-event", G_CALLBACK(&CGtkPresenter::OnLeave), this);
            g_signal_connect(area, "scroll-event", G_CALLBACK(&CGtkPresenter::OnScroll), this);
            gtk_fixed_put(GTK_FIXED(t.fixed), area, 0, 0);
        }
        RECT r{};
        GetWindowRect(child, &r);
        int w = r.right - r.left, h = r.bottom - r.top;
        gtk_fixed_move(GTK_FIXED(t.fixed), area, r.left - t.rect.left, r.top - t.rect.top);
        gtk_widget_set_size_request(area, std::max(w, 1), std::max(h, 1));
        const bool visible = shown && w > 0 && h > 0;
        const bool hiding = gtk_widget_get_visible(area) && !visible;
        gtk_widget_set_visible(area, visible);
        if (hiding) // what the overlay covered is drawn again
            for (auto& [attached, a] : m_attached)
                if (a.top == t.hwnd)
                    gtk_widget_queue_draw(a.widget);
    }
    // Above every attached widget: the overlays come last among the fixed's children.
    GList* kids = gtk_container_get_children(GTK_CONTAINER(t.fixed));
    size_t n = g_list_length(kids), i = 0;
    bool tail = true;
    for (GList* k = kids; k; k = k->next, ++i) {
        bool isOverlay = g_object_get_data(G_OBJECT(k->data), "afx-overlay") != nullptr;
        if (isOverlay != (i >= n - t.overlays.size()))
            tail = false;
    }
    g_list_free(kids);
    if (tail)
        return;
    for (auto& [child, area] : t.overlays) {
        int x = 0, y = 0;
        gtk_container_child_get(GTK_CONTAINER(t.fixed), area, "x", &x, "y", &y, nullptr);
        g_object_ref(area);
        gtk_container_remove(GTK_CONTAINER(t.fixed), area);
        gtk_fixed_put(GTK_FIXED(t.fixed), area, x, y);
        g_object_unref(area);
    }
}

int CGtkPresenter::OnOverlayDraw(GtkWidget* w, void* pcr, void* p) {
    auto* self = static_cast<CGtkPresenter*>(p);
    HWND top = static_cast<HWND>(g_object_get_data(G_OBJECT(w), "afx-hwnd"));
    HWND child = static_cast<HWND>(g_object_get_data(G_OBJECT(w), "afx-overlay"));
    const Top* t = self->FindTop(top);
    if (!t || !IsWindow(child))
        return TRUE;
    RECT r{};
    GetWindowRect(child, &r);
    // The top-level window's picture, shifted so that the child's part falls on the area.
    afxuser::ComposeWindow(top, static_cast<cairo_t*>(pcr), t->rect.left - r.left, t->rect.top - r.top);
    return TRUE;
}

// Input.

int CGtkPresenter::OnButton(GtkWidget* w, GdkEventButton* e, void* p) {
    auto* self = static_cast<CGtkPresenter*>(p);
    // A press on a window we hold iconified: the manager left it on the screen (a tiling manager
    // has no iconified windows), so it is restored before the press is routed.
    if (e->type == GDK_BUTTON_PRESS) {
        HWND h = static_cast<HWND>(g_object_get_data(G_OBJECT(w), "afx-hwnd"));
        Top* t = self->FindTop(h);
        if (t && t->iconified && IsIconic(h) && !GetWindow(h, GW_OWNER)) {
            t->asked = -1;
            FollowManagerDeiconify(t->window, h);
        }
    }
    if (e->type == GDK_2BUTTON_PRESS || e->type == GDK_3BUTTON_PRESS)
        return TRUE; // the second press came as a press already; the kernel's rule decides
    POINT at = Root(e->x_root, e->y_root);
    self->m_lastButtonTime = e->time;
    bool down = e->type == GDK_BUTTON_PRESS;
    UINT message = 0;
    if (e->button == 1) {
        if (down)
            message = self->m_clicks.Press(e->time, at) ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
        else
            message = WM_LBUTTONUP;
    } else if (e->button == 3) {
        self->m_clicks.Reset();
        message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    } else {
        return FALSE;
    }
    afxuser::InputMouse(message, at);
    return TRUE;
}

int CGtkPresenter::OnMotion(GtkWidget*, GdkEventMotion* e, void*) {
    afxuser::InputMouse(WM_MOUSEMOVE, Root(e->x_root, e->y_root));
    return TRUE;
}

int CGtkPresenter::OnLeave(GtkWidget*, GdkEventCrossing* e, void*) {
    // Leaving for another application's window: the kernel sees the pointer where it is now,
    // over none of ours, and owes the tracked window its leave.
    if (e->mode == GDK_CROSSING_NORMAL)
        afxuser::InputMouse(WM_MOUSEMOVE, Root(e->x_root, e->y_root));
    return FALSE;
}

int CGtkPresenter::OnScroll(GtkWidget*, GdkEventScroll* e, void*) {
    int delta = 0;
    if (e->direction == GDK_SCROLL_UP)
        delta = 120;
    else if (e->direction == GDK_SCROLL_DOWN)
        delta = -120;
    else if (e->direction == GDK_SCROLL_SMOOTH)
        delta = static_cast<int>(-e->delta_y * 120);
    if (delta)
        afxuser::InputMouse(WM_MOUSEWHEEL, Root(e->x_root, e->y_root), delta);
    return TRUE;
}

int CGtkPresenter::OnKey(GtkWidget* w, GdkEventKey* e, void* p) {
    auto* self = static_cast<CGtkPresenter*>(p);
    self->m_clicks.Reset();
    UINT vk = VirtualKey(e->keyval);
    bool down = e->type == GDK_KEY_PRESS;
    // A key a page did not take comes back from the engine as the very same event, for the
    // window to handle: the kernel heard it the first time. And the keys the program presses
    // into a page itself (sent events) are no keyboard's.
    const bool again = e->time != 0 && e->time == self->m_lastKeyTime &&
                       e->hardware_keycode == self->m_lastKeyCode && e->type == self->m_lastKeyType;
    self->m_lastKeyTime = e->time;
    self->m_lastKeyCode = e->hardware_keycode;
    self->m_lastKeyType = e->type;
    if (again || e->send_event) {
        vk = 0;
        down = false;
    }
    // Keys with Alt held (Alt itself included) are the system's, unless Ctrl makes it AltGr.
    const bool sys = ((e->state & GDK_MOD1_MASK) || vk == VK_MENU) && !(e->state & GDK_CONTROL_MASK);
    if (vk)
        afxuser::InputKey(down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP), vk);
    if (down) {
        // Characters in the ANSI code page, as an ANSI program receives them.
        const UINT charMessage = sys ? WM_SYSCHAR : WM_CHAR;
        gunichar u = gdk_keyval_to_unicode(e->keyval);
        if (u >= 0x20 && u != 0x7F) {
            char utf8[8] = {0};
            g_unichar_to_utf8(u, utf8);
            std::string ansi = AfxUtf8ToAnsi(std::string(utf8));
            for (unsigned char c : ansi)
                afxuser::InputKey(charMessage, c);
        } else if (vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_BACK || vk == VK_TAB) {
            afxuser::InputKey(charMessage, vk);
        }
    }
    // A native widget with the focus (a page's browser view) takes the key as well, or nothing
    // could be typed into a page; the kernel has already seen it. Esc is the exception: the
    // program's windows take it before any control (the dialog manager's cancel), and the window
    // it hides must not leave a page's engine waiting to hand the key back to a window that is
    // gone, which costs the page the next key it is given.
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(w));
    auto* top = self->FindTop(static_cast<HWND>(g_object_get_data(G_OBJECT(w), "afx-hwnd")));
    if (e->keyval == GDK_KEY_Escape)
        return TRUE;
    return focus && top && focus != top->area ? FALSE : TRUE;
}

void CGtkPresenter::CursorChanged(HCURSOR c) {
    m_cursor = c;
    for (auto& [h, t] : m_tops)
        ApplyCursor(t);
}

bool CGtkPresenter::PointerPosition(POINT* at) {
    GdkDisplay* d = gdk_display_get_default();
    if (!at || !d || GetCurrentThreadId() != m_uiThread)
        return false;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(d));
    if (!pointer)
        return false;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    *at = POINT{x, y};
    return true;
}

void CGtkPresenter::ApplyCursor(Top& t) {
    GdkWindow* g = gtk_widget_get_window(t.area);
    if (!g)
        return;
    GdkCursor* c = gdk_cursor_new_from_name(gdk_window_get_display(g), CursorName(m_cursor));
    gdk_window_set_cursor(g, c);
    if (c)
        g_object_unref(c);
}

bool CGtkPresenter::RunMoveLoop(HWND h, POINT at) {
    Top* t = FindTop(h);
    if (!t || !t->shown)
        return false;
    m_wmMoves = WindowManagerMoves(t->window);
    if (!m_wmMoves)
        return false;
    gtk_window_begin_move_drag(GTK_WINDOW(t->window), 1, at.x, at.y, m_lastButtonTime);
    if (GetCapture() == h)
        ReleaseCapture();
    return true;
}

int CGtkPresenter::OnConfigure(GtkWidget* w, GdkEventConfigure* e, void* p) {
    auto* self = static_cast<CGtkPresenter*>(p);
    HWND h = static_cast<HWND>(g_object_get_data(G_OBJECT(w), "afx-hwnd"));
    Top* t = self->FindTop(h);
    GdkWindow* g = gtk_widget_get_window(w);
    if (!t || !t->shown || !g || IsIconic(h))
        return FALSE;
    const bool resized = e->width != t->wmWidth || e->height != t->wmHeight;
    t->wmWidth = e->width;
    t->wmHeight = e->height;
    self->FollowConfigure(w, h, e->width, e->height);
    // A new size on the screen is painted whole, the kernel's picture of that size first: what a
    // manager or a compositor kept of the old size (the band drawn at the maximized width) must
    // not stay until something else happens to repaint it.
    if (resized && IsWindow(h)) {
        RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        if (self->FindTop(h))
            self->WindowDamaged(h, RECT{0, 0, e->width, e->height});
    }
    return FALSE;
}

void CGtkPresenter::FollowConfigure(GtkWidget* w, HWND h, int width, int height) {
    // A window manager that came up after the window was shown places it all the same.
    if (!m_wmMoves)
        m_wmMoves = WindowManagerMoves(w);
    Top* t = FindTop(h);
    GdkWindow* g = gtk_widget_get_window(w);
    if (!m_wmMoves || !t || !g)
        return;
    // The window manager placed, moved or sized the window: the kernel's rectangle follows it.
    int x = 0, y = 0;
    gdk_window_get_origin(g, &x, &y);
    const RECT at{x, y, x + width, y + height};
    // The manager's place stands for the one asked before it.
    t->askedX = x;
    t->askedY = y;
    if (at.left == t->rect.left && at.top == t->rect.top && at.right == t->rect.right &&
        at.bottom == t->rect.bottom)
        return;
    m_following = true;
    RECT now = afxuser::FollowManagerRect(h, at);
    m_following = false;
    // The window keeps a size of its own (its smallest): the manager is asked for that one.
    t = FindTop(h);
    if (t && (now.right - now.left != width || now.bottom - now.top != height) && !t->wmMaximized)
        gtk_window_resize(GTK_WINDOW(w), std::max<int>(1, now.right - now.left),
                          std::max<int>(1, now.bottom - now.top));
}

int CGtkPresenter::OnWindowState(GtkWidget* w, void* pe, void* p) {
    auto* self = static_cast<CGtkPresenter*>(p);
    auto* e = static_cast<GdkEventWindowState*>(pe);
    HWND h = static_cast<HWND>(g_object_get_data(G_OBJECT(w), "afx-hwnd"));
    Top* t = self->FindTop(h);
    if (t && (e->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) {
        const bool iconified = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        t->wmIconified = iconified;
        if (t->asked >= 0) {
            // The answer to our own request, or a late one to an earlier request that the next
            // report corrects: the kernel's state stands either way.
            if (t->asked == (iconified ? 1 : 0))
                t->asked = -1;
        } else if ((t->shown || t->iconified) && !GetWindow(h, GW_OWNER) && WindowManagerMoves(w)) {
            // The manager's own (its frame's button, a click on the task bar): the kernel
            // follows. An owned window goes and comes with its owner instead.
            if (iconified)
                afxuser::FollowManagerMinimized(h, true);
            else
                FollowManagerDeiconify(w, h);
            t = self->FindTop(h);
        }
    }
    if (!t || !(e->changed_mask & GDK_WINDOW_STATE_MAXIMIZED))
        return FALSE;
    t->wmMaximized = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    // Only a manager that runs can have maximized or restored the window on its own; without one
    // GDK only echoes what the kernel asked.
    if (t->shown && self->m_wmMoves)
        afxuser::FollowManagerMaximized(h, t->wmMaximized);
    return FALSE;
}

void CGtkPresenter::FollowManagerDeiconify(GtkWidget* w, HWND h) {
    // The user asked the manager for the window (its task bar) after the last input we saw: that
    // request is the user's latest, so the popups the window brings back with it may take the
    // keyboard and stand above it, where a manager that prevents focus stealing would keep a
    // window mapped with an older user time below the window it just activated.
    if (GdkWindow* g = gtk_widget_get_window(w); g && GDK_IS_X11_WINDOW(g))
        gdk_x11_window_set_user_time(g, gdk_x11_get_server_time(g));
    afxuser::FollowManagerMinimized(h, false);
}

int CGtkPresenter::OnMapped(GtkWidget* w, void*, void* p) {
    auto* self = static_cast<CGtkPresenter*>(p);
    HWND h = static_cast<HWND>(g_object_get_data(G_OBJECT(w), "afx-hwnd"));
    Top* t = self->FindTop(h);
    // Mapped by the manager while we hold it iconified: the manager deiconified it (a click on its
    // task bar). GDK reads _NET_WM_STATE when it gets to the manager's notes of it, so a quick
    // iconify and deiconify may show it no change at all; the map tells.
    if (t && t->iconified && IsIconic(h) && !GetWindow(h, GW_OWNER)) {
        t->asked = -1;
        t->wmIconified = false;
        FollowManagerDeiconify(w, h);
    }
    return FALSE;
}

int CGtkPresenter::OnDelete(GtkWidget* w, void*, void*) {
    // The window manager's close asks the window, as the system menu's Close would.
    HWND h = static_cast<HWND>(g_object_get_data(G_OBJECT(w), "afx-hwnd"));
    if (IsWindow(h))
        PostMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    return TRUE;
}

void CGtkPresenter::OnActiveChanged(GtkWidget* w, void*, void* p) {
    auto* self = static_cast<CGtkPresenter*>(p);
    HWND h = static_cast<HWND>(g_object_get_data(G_OBJECT(w), "afx-hwnd"));
    if (!IsWindow(h))
        return;
    HWND active = GetActiveWindow();
    if (gtk_window_is_active(GTK_WINDOW(w))) {
        // The desktop gave us the keyboard (a click, or the window manager's switching). A
        // report about a window the kernel has since deactivated in favour of another is late
        // news (the desktop still carries out an earlier activation of ours): the kernel's own
        // activation stands, and the desktop's keyboard goes back to it.
        Top* cur = self->FindTop(active);
        if (!active || !cur || !cur->shown)
            SetActiveWindow(h);
        else if (active != h)
            self->WindowRaised(active);
    } else if (active == h && !self->m_deactivation) {
        // The keyboard left the window, for another application or for another window of ours,
        // whose report comes next: decided once the reports in hand are handled.
        self->m_deactivation = g_idle_add(&CGtkPresenter::OnFocusSettled, self);
    }
}

int CGtkPresenter::OnFocusSettled(void* p) {
    auto* self = static_cast<CGtkPresenter*>(p);
    self->m_deactivation = 0;
    for (auto& [h, t] : self->m_tops)
        if (t.shown && gtk_window_is_active(GTK_WINDOW(t.window)))
            return G_SOURCE_REMOVE; // still ours
    if (self->FindTop(GetActiveWindow()))
        afxuser::InputAppDeactivated();
    return G_SOURCE_REMOVE;
}

} // namespace afxgtk
