// Window geometry, showing and hiding, minimize and maximize, activation and focus, and the
// metrics of the presenter's screen.
#include "platform/kernel/WinError.h"
#include "platform/user/Presenter.h"
#include "platform/user/ForeignWindow.h"
#include "platform/user/ModalLoop.h"
#include "platform/user/WinUser.h"
#include "platform/user/WindowTable.h"

#include <algorithm>

using afxuser::Desktop;
using afxuser::DesktopLocked;
using afxuser::FindLocked;
using afxuser::Wnd;

namespace {

using afxuser::Lock;

// Maps the minimize and maximize bits to the WM_SIZE type. Minimize is tested first, so a style
// carrying both bits reports SIZE_MINIMIZED. Minimize, Maximize and Restore set these bits before
// they move the window, so the WM_SIZE that follows reads the new state.
UINT SizeType(DWORD style) {
    if (style & WS_MINIMIZE)
        return SIZE_MINIMIZED;
    if (style & WS_MAXIMIZE)
        return SIZE_MAXIMIZED;
    return SIZE_RESTORED;
}

// Lock held: moves h within its siblings' order.
void PlaceInOrderLocked(Wnd& w, HWND after) {
    // Each list holds the top of the z-order at its front. GetOwnWindow and GetTopWindow read it
    // the same way. A top-level window is placed among the desktop's windows and a child among its
    // parent's children. A child whose parent is no longer in the table is left where it is.
    std::vector<HWND>* order = &DesktopLocked().topLevel;
    if (w.parent) {
        auto p = FindLocked(w.parent);
        if (!p)
            return;
        order = &p->children;
    }
    // The window is taken out first, so it appears exactly once in the list whatever its old place
    // was.
    order->erase(std::remove(order->begin(), order->end(), w.hwnd), order->end());
    // All three special handles put the window at the front. No separate band is kept for topmost
    // windows.
    if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        order->insert(order->begin(), w.hwnd);
    } else if (after == HWND_BOTTOM) {
        order->push_back(w.hwnd);
    } else {
        auto it = std::find(order->begin(), order->end(), after);
        // The window goes just below `after`. An `after` that is not among the siblings puts it at
        // the front. Example: with {A, B, C} and after = B the list becomes {A, B, h, C}; with an
        // unknown after it becomes {h, A, B, C}.
        order->insert(it == order->end() ? order->begin() : it + 1, w.hwnd);
    }
    // Owned windows are regrouped only among top-level windows; children have no owners to follow.
    if (w.parent)
        return;
    // Windows owned by this one (and theirs) stay above it, in their own order, as on Windows.
    auto ownedBy = [](HWND h, HWND owner) {
        auto c = FindLocked(h);
        // Walks the owner chain upward. It stops after 64 links or at a handle missing from the
        // table, so a chain that never ends at a null owner still returns.
        for (int depth = 0; c && c->owner && depth < 64; ++depth) {
            if (c->owner == owner)
                return true;
            c = FindLocked(c->owner);
        }
        return false;
    };
    // The owned windows are collected in their present order, which is the order they keep after
    // the move.
    std::vector<HWND> owned;
    for (HWND h : *order)
        if (h != w.hwnd && ownedBy(h, w.hwnd))
            owned.push_back(h);
    if (owned.empty())
        return;
    order->erase(
        std::remove_if(order->begin(), order->end(),
                       [&](HWND h) { return std::find(owned.begin(), owned.end(), h) != owned.end(); }),
        order->end());
    // The owned windows are reinserted as a block just in front of w, so they sit directly above
    // it. Example: {h, X, P} with P owned by h becomes {h, X} and then {P, h, X}.
    order->insert(std::find(order->begin(), order->end(), w.hwnd), owned.begin(), owned.end());
}

// The one path every change of place, size, order and visibility takes.
BOOL SetWindowPosInternal(HWND hWnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
    RECT old{};
    DWORD style = 0;
    bool topLevel = false;
    {
        // The state is copied under the lock and the lock is released before any message goes out.
        // The handlers may then call back into functions here that take the lock themselves.
        auto lock = Lock();
        auto w = FindLocked(hWnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        old = w->rect;
        style = w->style;
        topLevel = w->parent == nullptr;
    }
    // Filling in the current place and size lets the WM_WINDOWPOSCHANGING handler see real values
    // rather than the caller's zeros.
    if (flags & SWP_NOMOVE) {
        x = old.left;
        y = old.top;
    }
    if (flags & SWP_NOSIZE) {
        cx = old.right - old.left;
        cy = old.bottom - old.top;
    }
    // A show or hide that would not change anything is dropped. The window then gets no
    // WindowShown call, no activation and no hand-off of activation for it.
    if ((flags & SWP_SHOWWINDOW) && (style & WS_VISIBLE))
        flags &= ~SWP_SHOWWINDOW;
    if ((flags & SWP_HIDEWINDOW) && !(style & WS_VISIBLE))
        flags &= ~SWP_HIDEWINDOW;
    WINDOWPOS wp{hWnd, after, x, y, std::max(cx, 0), std::max(cy, 0), flags};
    // The handler may rewrite the position, the size, the insert-after handle and the flags. All
    // of them are taken from wp from here on.
    SendMessageA(hWnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    flags = wp.flags;
    bool wasVisible = false, nowVisible = false;
    RECT now{};
    HWND parent = nullptr;
    {
        auto lock = Lock();
        // The window is looked up again because it may have been destroyed while the message was
        // handled.
        auto w = FindLocked(hWnd);
        if (!w)
            return FALSE;
        wasVisible = afxuser::VisibleLocked(*w);
        if (!(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE)) {
            // Fields that are not changing come from the rect as it is now, not from the snapshot.
            // A handler that moved the window meanwhile is not undone.
            int ncx = (flags & SWP_NOSIZE) ? w->rect.right - w->rect.left : std::max(wp.cx, 0);
            int ncy = (flags & SWP_NOSIZE) ? w->rect.bottom - w->rect.top : std::max(wp.cy, 0);
            int nx = (flags & SWP_NOMOVE) ? w->rect.left : wp.x;
            int ny = (flags & SWP_NOMOVE) ? w->rect.top : wp.y;
            w->rect = RECT{nx, ny, nx + ncx, ny + ncy};
        }
        if (!(flags & SWP_NOZORDER))
            PlaceInOrderLocked(*w, wp.hwndInsertAfter);
        if (flags & SWP_SHOWWINDOW)
            w->style |= WS_VISIBLE;
        if (flags & SWP_HIDEWINDOW)
            w->style &= ~WS_VISIBLE;
        nowVisible = afxuser::VisibleLocked(*w);
        now = w->rect;
        parent = w->parent;
    }
    // The flags are narrowed to what really changed. Example: SetWindowPos to the same x and y
    // gains SWP_NOMOVE, so DefaultWindowPosChanged sends no WM_MOVE.
    bool moved = now.left != old.left || now.top != old.top;
    bool sized =
        (now.right - now.left) != (old.right - old.left) || (now.bottom - now.top) != (old.bottom - old.top);
    if (!moved)
        flags |= SWP_NOMOVE;
    if (!sized)
        flags |= SWP_NOSIZE;
    // The drawing surface is resized only when the size really changed.
    if (sized)
        afxuser::ResizeSurface(hWnd, now.right - now.left, now.bottom - now.top);
    // For a child, the presenter hears of every change of place, size or visibility. A top-level
    // window instead gets the separate calls below.
    if (!topLevel && (moved || sized || (flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW))))
        afxuser::CurrentPresenter().ChildWindowChanged(hWnd);
    if (topLevel) {
        auto& presenter = afxuser::CurrentPresenter();
        if (moved || sized)
            presenter.WindowMoved(hWnd, now);
        if (!(flags & SWP_NOZORDER))
            presenter.WindowRaised(hWnd);
        if (flags & SWP_SHOWWINDOW)
            presenter.WindowShown(hWnd, true);
        if (flags & SWP_HIDEWINDOW)
            presenter.WindowShown(hWnd, false);
    }
    // What the window uncovers or covers anew is painted again.
    if (!(flags & SWP_NOREDRAW)) {
        // The window repaints whole when it changed size, was newly shown, or is a child that
        // moved. A top-level window that only moved is not invalidated here.
        if (nowVisible && (sized || (flags & SWP_SHOWWINDOW) || (!topLevel && moved)))
            afxuser::InvalidateWindow(hWnd, nullptr, true, true);
        // A child that was visible and moved, resized or vanished leaves its former rectangle to
        // be repainted in its parent, if the parent still exists.
        if (!topLevel && wasVisible && (moved || sized || !nowVisible) && IsWindow(parent))
            afxuser::InvalidateWindow(parent, &old, true, true);
    }
    // The WM_WINDOWPOSCHANGED handler gets the final rectangle and the narrowed flags, not what
    // the caller asked for.
    wp.x = now.left;
    wp.y = now.top;
    wp.cx = now.right - now.left;
    wp.cy = now.bottom - now.top;
    wp.flags = flags;
    SendMessageA(hWnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
    // Activation happens after WM_WINDOWPOSCHANGED, so the window is already placed when it
    // receives WM_ACTIVATE.
    if ((flags & SWP_SHOWWINDOW) && topLevel && !(flags & SWP_NOACTIVATE)) {
        DWORD ex = static_cast<DWORD>(GetWindowLongPtrA(hWnd, GWL_EXSTYLE));
        if (!(ex & WS_EX_NOACTIVATE))
            afxuser::ActivateWindow(hWnd, WA_ACTIVE);
    }
    if ((flags & SWP_HIDEWINDOW)) {
        HWND active = GetActiveWindow();
        // OnWindowGone moves activation on only when hWnd itself is active. In either case it
        // takes capture and focus away from hWnd and its descendants.
        if (active && (active == hWnd || !IsWindowVisible(active)))
            afxuser::OnWindowGone(hWnd);
    }
    return TRUE;
}

RECT WorkArea() {
    return afxuser::CurrentPresenter().WorkArea();
}

void Minimize(HWND hWnd, bool activateNext) {
    {
        // Minimizing a window that is already minimized does nothing, which keeps its saved
        // restore state.
        auto lock = Lock();
        auto w = FindLocked(hWnd);
        if (!w || (w->style & WS_MINIMIZE))
            return;
        // A maximized window keeps the restore rect saved when it was maximized. Only a normal
        // window saves its current rect.
        w->restoreToMaximized = (w->style & WS_MAXIMIZE) != 0;
        if (!(w->style & WS_MAXIMIZE))
            w->restore = w->rect;
        w->style = (w->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
    }
    // Off the screen with no client area, where Windows keeps minimized windows.
    SetWindowPosInternal(hWnd, HWND_TOP, -32000, -32000, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
    // The popups it owns go with it (SW_PARENTCLOSING) and come back when it is restored.
    ShowOwnedPopups(hWnd, FALSE);
    // The owned popups are hidden before this test, so the window that takes over cannot be one of
    // them.
    if (activateNext && GetActiveWindow() == hWnd)
        afxuser::OnWindowGone(hWnd);
}

void Maximize(HWND hWnd, bool keepRestore = false) {
    // WM_GETMINMAXINFO is sent before the lock is taken, and its answer decides the place.
    MINMAXINFO mmi = afxuser::QueryMinMaxInfo(hWnd);
    {
        auto lock = Lock();
        auto w = FindLocked(hWnd);
        if (!w)
            return;
        // Restore clears both state bits before it calls Maximize(hWnd, true). Without
        // keepRestore, this test would overwrite the saved normal rect with the off-screen
        // minimized one.
        if (!keepRestore && !(w->style & (WS_MAXIMIZE | WS_MINIMIZE)))
            w->restore = w->rect;
        w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
    }
    // Placed where the window asked, even beyond the work area (a skinned frame hangs its
    // borders outside it).
    SetWindowPosInternal(hWnd, HWND_TOP, mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxSize.x,
                         mmi.ptMaxSize.y, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Where a maximized window goes back to. A window whose own place covered the maximized one
// (made as large as the work area, and then marked maximized by a window manager) would come
// back looking maximized still: it takes three quarters of the maximized place instead, centred,
// never below its smallest tracking size.
RECT RestoredPlace(HWND hWnd, const RECT& restore) {
    const RECT work = WorkArea();
    // A restore rect that leaves any edge of the work area uncovered is returned unchanged.
    if (restore.left > work.left || restore.top > work.top || restore.right < work.right ||
        restore.bottom < work.bottom)
        return restore;
    const MINMAXINFO mmi = afxuser::QueryMinMaxInfo(hWnd);
    const RECT max{mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxPosition.x + mmi.ptMaxSize.x,
                   mmi.ptMaxPosition.y + mmi.ptMaxSize.y};
    if (restore.left > max.left || restore.top > max.top || restore.right < max.right ||
        restore.bottom < max.bottom)
        return restore;
    // The three-quarter size is raised to the minimum tracking size and then capped at the
    // maximized size. Example: with a 1920x1040 maximized place at 0,0 and a 1x1 minimum, w = 1440
    // and h = 780. That gives x = 240 and y = 130, so the result is {240, 130, 1680, 910}.
    const LONG w = std::min(mmi.ptMaxSize.x, std::max(mmi.ptMaxSize.x * 3 / 4, mmi.ptMinTrackSize.x));
    const LONG h = std::min(mmi.ptMaxSize.y, std::max(mmi.ptMaxSize.y * 3 / 4, mmi.ptMinTrackSize.y));
    const LONG x = max.left + (mmi.ptMaxSize.x - w) / 2, y = max.top + (mmi.ptMaxSize.y - h) / 2;
    return RECT{x, y, x + w, y + h};
}

void Restore(HWND hWnd) {
    RECT r{};
    bool toMax = false, wasMinimized = false, fromMax = false;
    {
        // The state is read and cleared under one lock. The bits are gone before the window is
        // sized, so WM_SIZE reports SIZE_RESTORED, or SIZE_MAXIMIZED once Maximize sets its bit
        // again.
        auto lock = Lock();
        auto w = FindLocked(hWnd);
        if (!w || !(w->style & (WS_MAXIMIZE | WS_MINIMIZE)))
            return;
        wasMinimized = (w->style & WS_MINIMIZE) != 0;
        // Only a minimized window goes back to maximized. A maximized window always goes back to
        // its normal place.
        toMax = wasMinimized && w->restoreToMaximized;
        fromMax = (w->style & WS_MAXIMIZE) != 0;
        w->style &= ~(WS_MAXIMIZE | WS_MINIMIZE);
        w->restoreToMaximized = false;
        r = w->restore;
    }
    if (toMax) {
        Maximize(hWnd, true);
    } else {
        // The three-quarter adjustment applies only when leaving the maximized state. A minimized
        // window restores to its saved rect as it stands.
        if (fromMax)
            r = RestoredPlace(hWnd, r);
        SetWindowPosInternal(hWnd, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                             SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Once it is back in its place, the popups that went with it (SW_PARENTOPENING).
    if (wasMinimized && IsWindowVisible(hWnd))
        ShowOwnedPopups(hWnd, TRUE);
}

void ActivateIfAllowed(HWND hWnd) {
    DWORD ex = static_cast<DWORD>(GetWindowLongPtrA(hWnd, GWL_EXSTYLE));
    DWORD style = static_cast<DWORD>(GetWindowLongPtrA(hWnd, GWL_STYLE));
    // Child windows and windows with WS_EX_NOACTIVATE never become the active window this way.
    if (!(ex & WS_EX_NOACTIVATE) && !(style & WS_CHILD))
        afxuser::ActivateWindow(hWnd, WA_ACTIVE);
}

} // namespace

namespace afxuser {

MINMAXINFO QueryMinMaxInfo(HWND hWnd) {
    // The defaults are the whole work area as the maximized place, a 1x1 minimum, and a maximum
    // tracking size eight pixels beyond the screen in each direction. The handler may change any
    // of them, and the changed values are returned.
    RECT work = WorkArea();
    MINMAXINFO mmi{};
    mmi.ptMaxSize = POINT{work.right - work.left, work.bottom - work.top};
    mmi.ptMaxPosition = POINT{work.left, work.top};
    mmi.ptMinTrackSize = POINT{1, 1};
    SIZE screen = afxuser::CurrentPresenter().ScreenSize();
    mmi.ptMaxTrackSize = POINT{screen.cx + 8, screen.cy + 8};
    SendMessageA(hWnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    return mmi;
}

RECT FollowManagerRect(HWND hWnd, const RECT& screen) {
    RECT now{};
    // A handle that is not in the table gives an empty rect.
    if (!GetWindowRect(hWnd, &now))
        return now;
    // The manager has the tracking sizes as hints, and one that honours them never goes beyond
    // them. One that does not (a tiling manager gives each window its tile, whatever it asks for)
    // shows the window at the size it chose all the same: the window is laid out for that size
    // rather than for one the screen cuts off.
    const int cx = std::max<int>(1, screen.right - screen.left),
              cy = std::max<int>(1, screen.bottom - screen.top);
    // The window is moved only when the manager's rect differs. This spares it a WINDOWPOS round
    // trip for a report of where it already is.
    if (screen.left != now.left || screen.top != now.top || cx != now.right - now.left ||
        cy != now.bottom - now.top)
        SetWindowPosInternal(hWnd, nullptr, screen.left, screen.top, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
    // The rect is read back because the WM_WINDOWPOSCHANGING handler may have placed the window
    // elsewhere than the manager asked.
    GetWindowRect(hWnd, &now);
    return now;
}

void FollowManagerMaximized(HWND hWnd, bool maximized) {
    // A minimized window is left alone, as is one already in the reported state, so an echo of our
    // own change sends no second command.
    if (!IsWindow(hWnd) || IsIconic(hWnd) || (IsZoomed(hWnd) != FALSE) == maximized)
        return;
    // As the system's own frame does: the window hears the command and may act on it.
    SendMessageA(hWnd, WM_SYSCOMMAND, maximized ? SC_MAXIMIZE : SC_RESTORE, 0);
}

void FollowManagerMinimized(HWND hWnd, bool minimized) {
    // Only a change of the minimized state sends a command; a report matching the present state is
    // ignored.
    if (!IsWindow(hWnd) || (IsIconic(hWnd) != FALSE) == minimized)
        return;
    SendMessageA(hWnd, WM_SYSCOMMAND, minimized ? SC_MINIMIZE : SC_RESTORE, 0);
}

bool IsChildLocked(HWND parent, HWND h) {
    // Climbs the whole parent chain, so any descendant counts, not only a direct child. A window
    // is not its own child, and an unknown h gives false.
    auto w = FindLocked(h);
    while (w && w->parent) {
        if (w->parent == parent)
            return true;
        w = FindLocked(w->parent);
    }
    return false;
}

// Deactivates the active window and activates h: WM_NCACTIVATE (with the caption state already
// set, so a handler that paints reads the new one), then WM_ACTIVATE, then focus by default.
void ActivateWindow(HWND h, UINT how) {
    HWND old = nullptr;
    {
        auto lock = Lock();
        // Activation always goes to the top-level window that contains h.
        h = RootLocked(h);
        auto w = FindLocked(h);
        // Activating the window that is already active, or one being destroyed, sends nothing.
        if (!w || w->destroying)
            return;
        Desktop& d = DesktopLocked();
        if (d.active == h)
            return;
        old = d.active;
        d.active = h;
        if (auto o = FindLocked(old))
            o->activeCaption = false;
        // The window and its owner both record it as their last active popup, which
        // GetLastActivePopup reads.
        w->lastActivePopup = h;
        if (auto o = FindLocked(w->owner))
            o->lastActivePopup = h;
        PlaceInOrderLocked(*w, HWND_TOP);
    }
    if (old && IsWindow(old)) {
        // The old window is told of its deactivation outside the lock, while d.active already
        // names h.
        SendMessageA(old, WM_NCACTIVATE, FALSE, 0);
        SendMessageA(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old) ? 1 : 0),
                     reinterpret_cast<LPARAM>(h));
    }
    {
        auto lock = Lock();
        if (DesktopLocked().active != h)
            return; // a handler activated another window meanwhile
        if (auto w = FindLocked(h))
            w->activeCaption = true;
    }
    // The presenter raises the window before the new window hears WM_NCACTIVATE and WM_ACTIVATE.
    CurrentPresenter().WindowRaised(h);
    SendMessageA(h, WM_NCACTIVATE, TRUE, 0);
    SendMessageA(h, WM_ACTIVATE, MAKEWPARAM(how, IsIconic(h) ? 1 : 0), reinterpret_cast<LPARAM>(old));
}

void OnWindowGone(HWND h) {
    HWND next = nullptr;
    bool wasActive = false;
    HWND lostCapture = nullptr;
    {
        auto lock = Lock();
        Desktop& d = DesktopLocked();
        // Capture held by h or by any descendant of h is released.
        if (d.capture && (d.capture == h || IsChildLocked(h, d.capture))) {
            lostCapture = d.capture;
            d.capture = nullptr;
        }
        auto w = FindLocked(h);
        // When a successor is found, d.active stays h. ActivateWindow then sends h its inactive
        // WM_NCACTIVATE and WM_ACTIVATE pair. With no successor, the pair is sent below instead.
        if (d.active == h && w) {
            wasActive = true;
            // The owner first, then the topmost other visible top-level window.
            if (w->owner) {
                auto o = FindLocked(w->owner);
                if (o && VisibleLocked(*o) && !(o->style & WS_MINIMIZE) && !o->destroying)
                    next = o->hwnd;
            }
            // The desktop list runs from the top, so the first visible, non-minimized, activatable
            // window found is the topmost one.
            for (HWND t : d.topLevel) {
                if (next)
                    break;
                auto tw = FindLocked(t);
                if (t != h && tw && !tw->destroying && VisibleLocked(*tw) && !(tw->style & WS_MINIMIZE) &&
                    !(tw->exStyle & WS_EX_NOACTIVATE))
                    next = t;
            }
            if (!next) {
                d.active = nullptr;
                w->activeCaption = false;
            }
        }
    }
    if (lostCapture)
        SendMessageA(lostCapture, WM_CAPTURECHANGED, 0, 0);
    if (next) {
        ActivateWindow(next, WA_ACTIVE);
    } else if (wasActive) {
        SendMessageA(h, WM_NCACTIVATE, FALSE, 0);
        SendMessageA(h, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
    }
    HWND focus = GetFocus();
    // Focus inside h is dropped entirely rather than moved to the new active window.
    if (focus && (focus == h || IsChild(h, focus)))
        SetFocus(nullptr);
}

} // namespace afxuser

// Tree and geometry.

BOOL IsWindowVisible(HWND hWnd) {
    auto lock = Lock();
    auto w = FindLocked(hWnd);
    return w && afxuser::VisibleLocked(*w) ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hWnd) {
    // Only the window's own WS_DISABLED bit is read; a disabled parent does not make this FALSE.
    auto lock = Lock();
    auto w = FindLocked(hWnd);
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
    bool wasDisabled = false;
    {
        auto lock = Lock();
        auto w = FindLocked(hWnd);
        if (!w)
            return FALSE;
        // The return value is the previous disabled state, not success.
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (bEnable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
    }
    // Example: a disabled window disabled again has wasDisabled true and !bEnable true. It returns
    // TRUE with no WM_ENABLE.
    if (wasDisabled == !bEnable)
        return wasDisabled;
    SendMessageA(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    // Disabling the focus window, or an ancestor of it, leaves no window with focus.
    if (!bEnable && GetFocus() && (GetFocus() == hWnd || IsChild(hWnd, GetFocus())))
        SetFocus(nullptr);
    return wasDisabled;
}

BOOL IsIconic(HWND hWnd) {
    // A window from the ForeignWindow table answers for itself; every other window is judged by
    // its own style bit.
    if (auto* f = afxuser::ForeignWindowsFor(hWnd))
        return f->IsIconic(hWnd);
    return (GetWindowLongPtrA(hWnd, GWL_STYLE) & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hWnd) {
    return (GetWindowLongPtrA(hWnd, GWL_STYLE) & WS_MAXIMIZE) ? TRUE : FALSE;
}

BOOL IsChild(HWND hWndParent, HWND hWnd) {
    auto lock = Lock();
    return afxuser::IsChildLocked(hWndParent, hWnd) ? TRUE : FALSE;
}

static HWND GetOwnWindow(HWND hWnd, UINT uCmd) {
    auto lock = Lock();
    auto w = FindLocked(hWnd);
    if (!w)
        return nullptr;
    // GW_CHILD gives the front child, that is the topmost one.
    if (uCmd == GW_CHILD)
        return w->children.empty() ? nullptr : w->children.front();
    if (uCmd == GW_OWNER)
        return w->owner;
    const std::vector<HWND>* order = &DesktopLocked().topLevel;
    if (w->parent) {
        auto p = FindLocked(w->parent);
        if (!p)
            return nullptr;
        order = &p->children;
    }
    if (order->empty())
        return nullptr;
    // A window missing from its sibling list has no next or previous window, though the first and
    // last are still returned.
    auto it = std::find(order->begin(), order->end(), hWnd);
    switch (uCmd) {
    case GW_HWNDFIRST:
        return order->front();
    case GW_HWNDLAST:
        return order->back();
    case GW_HWNDNEXT:
        return (it == order->end() || it + 1 == order->end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV:
        return (it == order->end() || it == order->begin()) ? nullptr : *(it - 1);
    default:
        return nullptr;
    }
}

HWND GetWindow(HWND hWnd, UINT uCmd) {
    return afxuser::GetWindowWithForeign(hWnd, uCmd, &GetOwnWindow);
}

HWND GetTopWindow(HWND hWnd) {
    // A null handle asks for the topmost top-level window.
    if (!hWnd) {
        auto lock = Lock();
        auto& t = DesktopLocked().topLevel;
        return t.empty() ? nullptr : t.front();
    }
    return GetWindow(hWnd, GW_CHILD);
}

HWND GetDesktopWindow() {
    // The desktop is no window of ours; a null handle stands for the screen (GetDC of it gives
    // a DC for a screen-sized surface).
    return nullptr;
}

HWND GetAncestor(HWND hWnd, UINT gaFlags) {
    auto lock = Lock();
    auto w = FindLocked(hWnd);
    if (!w)
        return nullptr;
    // GA_PARENT gives null for a top-level window, since the desktop has no handle here.
    if (gaFlags == GA_PARENT)
        return w->parent;
    HWND root = afxuser::RootLocked(hWnd);
    // The owner links are followed from the root until an owner is missing from the table. Any
    // flag other than GA_PARENT and GA_ROOTOWNER gives the root itself.
    if (gaFlags == GA_ROOTOWNER) {
        auto r = FindLocked(root);
        while (r && r->owner) {
            auto o = FindLocked(r->owner);
            if (!o)
                break;
            r = o;
        }
        return r ? r->hwnd : root;
    }
    return root;
}

HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
    auto lock = Lock();
    auto w = FindLocked(hDlg);
    if (!w)
        return nullptr;
    // Only direct children are searched, from the top of the z-order down. The first window with
    // the ID wins when several share it.
    for (HWND c : w->children) {
        auto cw = FindLocked(c);
        if (cw && cw->id == nIDDlgItem)
            return c;
    }
    return nullptr;
}

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
    if (!lpRect)
        return FALSE;
    auto lock = Lock();
    auto w = FindLocked(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The screen origin comes from the window's place, and the size from its own rect.
    POINT o = afxuser::ScreenOriginLocked(*w);
    *lpRect = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
    return TRUE;
}

BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
    if (!lpRect)
        return FALSE;
    auto lock = Lock();
    auto w = FindLocked(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *lpRect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return TRUE;
}

BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
    auto lock = Lock();
    auto w = FindLocked(hWnd);
    if (!w || !lpPoint)
        return FALSE;
    POINT o = afxuser::ScreenOriginLocked(*w);
    lpPoint->x += o.x;
    lpPoint->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
    auto lock = Lock();
    auto w = FindLocked(hWnd);
    if (!w || !lpPoint)
        return FALSE;
    POINT o = afxuser::ScreenOriginLocked(*w);
    lpPoint->x -= o.x;
    lpPoint->y -= o.y;
    return TRUE;
}

int MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints) {
    // A null handle stands for the screen, with its origin at 0,0.
    POINT from{0, 0}, to{0, 0};
    if (hWndFrom && !ClientToScreen(hWndFrom, &from))
        return 0;
    if (hWndTo && !ClientToScreen(hWndTo, &to))
        return 0;
    // Example: a source client origin at screen (100, 50) and a target at (30, 20) give dx = 70
    // and dy = 30. Each point is shifted by that.
    int dx = from.x - to.x, dy = from.y - to.y;
    for (UINT i = 0; i < cPoints; ++i) {
        lpPoints[i].x += dx;
        lpPoints[i].y += dy;
    }
    // The last error is cleared, so a caller can tell a real zero offset from a failure.
    SetLastError(0);
    // Negative offsets keep their low 16 bits in each half of the result.
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
    BOOL ok = SetWindowPosInternal(hWnd, HWND_TOP, X, Y, nWidth, nHeight,
                                   SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0 : SWP_NOREDRAW));
    // SetWindowPosInternal does not repaint a top-level window that only moved, so a repaint
    // request invalidates the whole window here.
    if (ok && bRepaint && IsWindowVisible(hWnd))
        afxuser::InvalidateWindow(hWnd, nullptr, true, true);
    return ok;
}

BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
    return SetWindowPosInternal(hWnd, hWndInsertAfter, X, Y, cx, cy, uFlags);
}

BOOL BringWindowToTop(HWND hWnd) {
    // No SWP_SHOWWINDOW is passed, so nothing is activated. The window is only reordered and the
    // presenter told it was raised.
    return SetWindowPosInternal(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
    if (auto* f = afxuser::ForeignWindowsFor(hWnd))
        return f->ShowWindow(hWnd, nCmdShow);
    // The style is read before the handle is checked; for an unknown handle it is not used.
    DWORD style = static_cast<DWORD>(GetWindowLongPtrA(hWnd, GWL_STYLE));
    if (!IsWindow(hWnd))
        return FALSE;
    {
        // Shown or hidden on its own: no longer one that its owner brings back.
        auto lock = Lock();
        if (auto w = FindLocked(hWnd))
            w->hiddenWithOwner = false;
    }
    BOOL wasVisible = (style & WS_VISIBLE) ? TRUE : FALSE;
    bool child = (style & WS_CHILD) != 0;
    switch (nCmdShow) {
    case SW_HIDE:
        // WM_SHOWWINDOW goes out before the state changes, so its handler still sees the window
        // visible.
        if (wasVisible) {
            SendMessageA(hWnd, WM_SHOWWINDOW, FALSE, 0);
            SetWindowPosInternal(hWnd, nullptr, 0, 0, 0, 0,
                                 SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        if (!wasVisible)
            SendMessageA(hWnd, WM_SHOWWINDOW, TRUE, 0);
        // The window is minimized before it is shown, so it appears already minimized. Activation
        // passes to another window only if this one was active.
        Minimize(hWnd, true);
        if (!wasVisible)
            SetWindowPosInternal(hWnd, nullptr, 0, 0, 0, 0,
                                 SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        break;
    case SW_SHOWMAXIMIZED:
        if (!wasVisible)
            SendMessageA(hWnd, WM_SHOWWINDOW, TRUE, 0);
        // The window is maximized first, then shown and raised. It is activated separately, and
        // only when it is top-level.
        Maximize(hWnd);
        SetWindowPosInternal(hWnd, HWND_TOP, 0, 0, 0, 0,
                             SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (!child)
            ActivateIfAllowed(hWnd);
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
        if (!wasVisible)
            SendMessageA(hWnd, WM_SHOWWINDOW, TRUE, 0);
        // A child stays in its place among its siblings; a top-level window comes to the top.
        Restore(hWnd);
        SetWindowPosInternal(hWnd, HWND_TOP, 0, 0, 0, 0,
                             SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | (child ? SWP_NOZORDER : 0) |
                                 SWP_NOACTIVATE);
        if (!child)
            ActivateIfAllowed(hWnd);
        break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
        // The window is shown where it stands in the z-order and is never activated.
        if (!wasVisible) {
            SendMessageA(hWnd, WM_SHOWWINDOW, TRUE, 0);
            SetWindowPosInternal(hWnd, nullptr, 0, 0, 0, 0,
                                 SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        break;
    case SW_SHOW:
    default:
        // Shows and activates; a minimized window stays minimized.
        if (!wasVisible) {
            SendMessageA(hWnd, WM_SHOWWINDOW, TRUE, 0);
            SetWindowPosInternal(hWnd, HWND_TOP, 0, 0, 0, 0,
                                 SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | (child ? SWP_NOZORDER : 0) |
                                     SWP_NOACTIVATE);
        }
        if (!child)
            ActivateIfAllowed(hWnd);
        break;
    }
    return wasVisible;
}

BOOL ShowOwnedPopups(HWND hWnd, BOOL fShow) {
    if (!IsWindow(hWnd))
        return FALSE;
    // Bottom first, so that the popups keep their order among themselves when shown again.
    std::vector<HWND> popups;
    {
        auto lock = Lock();
        const auto& order = DesktopLocked().topLevel;
        // The list is walked from the bottom. Each popup shown with HWND_TOP then lands above the
        // one shown before it. Example: with P1 above P2, P2 is shown first and P1 second, which
        // leaves P1 above P2 again.
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            auto w = FindLocked(*it);
            // Only top-level windows whose direct owner is hWnd are taken; popups of those popups
            // are not.
            if (!w || w->owner != hWnd || w->destroying)
                continue;
            // Showing brings back only popups that went away with the owner. A popup hidden on its
            // own through ShowWindow is not marked, so it stays hidden.
            if (fShow ? w->hiddenWithOwner : (w->style & WS_VISIBLE) != 0)
                popups.push_back(*it);
        }
    }
    for (HWND h : popups) {
        {
            auto lock = Lock();
            if (auto w = FindLocked(h))
                w->hiddenWithOwner = !fShow;
        }
        SendMessageA(h, WM_SHOWWINDOW, fShow, fShow ? SW_PARENTOPENING : SW_PARENTCLOSING);
        SetWindowPosInternal(h, fShow ? HWND_TOP : nullptr, 0, 0, 0, 0,
                             (fShow ? SWP_SHOWWINDOW : SWP_HIDEWINDOW) | SWP_NOMOVE | SWP_NOSIZE |
                                 (fShow ? 0 : SWP_NOZORDER) | SWP_NOACTIVATE);
    }
    return TRUE;
}

BOOL GetWindowInfo(HWND hwnd, PWINDOWINFO pwi) {
    if (!pwi)
        return FALSE;
    RECT r{};
    // The rect is read before the lock is taken, since GetWindowRect takes the lock itself. The
    // window is looked up again in case it went away between the two.
    if (!GetWindowRect(hwnd, &r))
        return FALSE;
    auto lock = Lock();
    auto w = FindLocked(hwnd);
    if (!w)
        return FALSE;
    pwi->rcWindow = r;
    pwi->rcClient = r;
    pwi->dwStyle = w->style;
    pwi->dwExStyle = w->exStyle;
    // Only a top-level window reports an active caption, read from the flag ActivateWindow keeps.
    pwi->dwWindowStatus = (!w->parent && w->activeCaption) ? WS_ACTIVECAPTION : 0;
    pwi->cxWindowBorders = 0;
    pwi->cyWindowBorders = 0;
    pwi->atomWindowType = 0;
    pwi->wCreatorVersion = 0x0500;
    return TRUE;
}

// Activation and focus.

HWND SetActiveWindow(HWND hWnd) {
    // The window returned is the one active before the call, even when activation goes to a modal
    // window over hWnd.
    HWND old = GetActiveWindow();
    if (!IsWindow(hWnd))
        return nullptr;
    // A window under a modal dialog does not take the keyboard from it.
    afxuser::ActivateWindow(afxuser::ModalWindowOver(hWnd), WA_ACTIVE);
    return old;
}

HWND GetActiveWindow() {
    auto lock = Lock();
    return DesktopLocked().active;
}

BOOL SetForegroundWindow(HWND hWnd) {
    if (auto* f = afxuser::ForeignWindowsFor(hWnd))
        return f->SetForegroundWindow(hWnd);
    if (!IsWindow(hWnd))
        return FALSE;
    // A modal dialog over the window is what comes forward.
    afxuser::ActivateWindow(afxuser::ModalWindowOver(hWnd), WA_ACTIVE);
    return TRUE;
}

HWND GetForegroundWindow() {
    // The foreground window is the same as the active window.
    return GetActiveWindow();
}

HWND GetLastActivePopup(HWND hWnd) {
    if (auto* f = afxuser::ForeignWindowsFor(hWnd))
        return f->GetLastActivePopup(hWnd);
    auto lock = Lock();
    auto w = FindLocked(hWnd);
    auto p = w ? FindLocked(w->lastActivePopup) : nullptr;
    // The popup activated last, while it can still take the activation.
    if (p && p->owner == hWnd && !p->destroying && afxuser::VisibleLocked(*p) && !(p->style & WS_DISABLED))
        return p->hwnd;
    return hWnd;
}

HWND SetFocus(HWND hWnd) {
    HWND old = nullptr;
    {
        auto lock = Lock();
        // A null handle clears the focus. An unknown one changes nothing and gives null.
        if (hWnd && !FindLocked(hWnd))
            return nullptr;
        old = DesktopLocked().focus;
        if (old == hWnd)
            return old;
        // The focus is recorded before any message is sent, so GetFocus already names the new
        // window inside the handlers.
        DesktopLocked().focus = hWnd;
    }
    if (hWnd) {
        // Focusing a window in an inactive top-level window activates that top-level window first.
        HWND root = GetAncestor(hWnd, GA_ROOT);
        if (root != GetActiveWindow())
            afxuser::ActivateWindow(root, WA_ACTIVE);
    }
    if (old && IsWindow(old))
        SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
    // WM_SETFOCUS is sent only if the WM_KILLFOCUS and activation handlers left the focus on hWnd.
    if (hWnd && GetFocus() == hWnd)
        SendMessageA(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    // A handler may have moved the focus on again: the screen hears of where it ended.
    if (GetFocus() == hWnd)
        afxuser::CurrentPresenter().FocusChanged(hWnd);
    return old;
}

HWND GetFocus() {
    auto lock = Lock();
    return DesktopLocked().focus;
}

// Metrics.

int GetSystemMetrics(int nIndex) {
    // Only the screen size comes from the presenter. The other listed metrics are fixed values,
    // and any other index gives 0.
    auto& p = afxuser::CurrentPresenter();
    switch (nIndex) {
    case SM_CXSCREEN:
        return p.ScreenSize().cx;
    case SM_CYSCREEN:
        return p.ScreenSize().cy;
    case SM_CYCAPTION: // the band the dialog manager draws over a captioned dialog
        return 26;
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return 4;
    default:
        return 0;
    }
}

BOOL SystemParametersInfoA(UINT uiAction, UINT, PVOID pvParam, UINT) {
    // Only the work area is answered. Any other action returns FALSE and writes nothing.
    if (uiAction == SPI_GETWORKAREA && pvParam) {
        *static_cast<RECT*>(pvParam) = afxuser::CurrentPresenter().WorkArea();
        return TRUE;
    }
    return FALSE;
}

// Default handling of the window messages, for DefWindowProc.

namespace afxuser {

LRESULT DefaultSysCommand(HWND hWnd, WPARAM wParam) {
    // The four low bits of the command are masked off, as Windows reserves them.
    switch (wParam & 0xFFF0) {
    case SC_MAXIMIZE:
        Maximize(hWnd);
        // SW_SHOW does not restore, so a hidden window shown here stays maximized.
        if (!IsWindowVisible(hWnd))
            ShowWindow(hWnd, SW_SHOW);
        ActivateIfAllowed(hWnd);
        return 0;
    case SC_MINIMIZE:
        // Minimizing hands activation on, but only when this window was active.
        Minimize(hWnd, true);
        return 0;
    case SC_RESTORE:
        Restore(hWnd);
        if (!IsWindowVisible(hWnd))
            ShowWindow(hWnd, SW_SHOW);
        ActivateIfAllowed(hWnd);
        return 0;
    case SC_CLOSE:
        // Closing is left to the WM_CLOSE handler; nothing is destroyed here.
        SendMessageA(hWnd, WM_CLOSE, 0, 0);
        return 0;
    default:
        return 0;
    }
}

void DefaultWindowPosChanged(HWND hWnd, const WINDOWPOS* wp) {
    if (!wp)
        return;
    // The size type comes from the style read at entry, before the WM_MOVE handler runs.
    DWORD style = static_cast<DWORD>(GetWindowLongPtrA(hWnd, GWL_STYLE));
    if (!(wp->flags & SWP_NOMOVE)) {
        RECT r{};
        {
            auto lock = Lock();
            auto w = FindLocked(hWnd);
            if (!w)
                return;
            r = w->rect;
        }
        // The coordinates are cut to 16 bits each. Example: a window minimized by Minimize gets
        // -32000, -32000 here, then WM_SIZE with SIZE_MINIMIZED and a 0x0 client.
        SendMessageA(hWnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(r.left), static_cast<WORD>(r.top)));
    }
    if (!(wp->flags & SWP_NOSIZE)) {
        RECT c{};
        GetClientRect(hWnd, &c);
        // The client size is the whole window, as GetClientRect reports it.
        SendMessageA(hWnd, WM_SIZE, SizeType(style), MAKELPARAM(c.right, c.bottom));
    }
}

} // namespace afxuser
