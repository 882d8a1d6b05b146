// The window kernel's message order: creation, geometry, showing, activation and the system
// commands, each as the table of messages a window receives.
#include "platform/user/HeadlessScreen.h"
#include "platform/user/User.h"
#include "tests/support/RecordingWindow.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Fixture for the window tests: a headless screen installed before any window exists, one Recorder
// whose log names each message's window, and the list of windows made so that TearDown can remove
// what a test leaves behind.
class WindowOrderTest : public ::testing::Test {
protected:
    void SetUp() override { screen.Install(); }
    // The answer is cleared before the windows are destroyed, so the messages DestroyWindow sends
    // no longer reach a lambda whose references point into the finished test body.
    void TearDown() override {
        rec.SetAnswer(nullptr); // its captures are gone with the test body
        // IsWindow is checked because some handles are already dead here: a test may destroy them,
        // and destroying an owner or parent also takes its owned and child windows.
        for (HWND h : made)
            if (IsWindow(h))
                DestroyWindow(h);
    }
    // The name is given only after rec.Make returns, so every message sent during creation logs
    // under "?" rather than the name.
    HWND Make(const char* name, DWORD style, RECT r, HWND parent = nullptr, DWORD ex = 0) {
        HWND h = rec.Make(style, r, parent, ex);
        rec.Name(h, name);
        made.push_back(h);
        return h;
    }
    // dwWindowStatus is WS_ACTIVECAPTION for the top-level window that is active and 0 otherwise;
    // a failed GetWindowInfo fails the test but still returns the zeroed status.
    static DWORD Status(HWND h) {
        WINDOWINFO wi{};
        wi.cbSize = sizeof wi;
        EXPECT_TRUE(GetWindowInfo(h, &wi));
        return wi.dwWindowStatus;
    }
    static RECT WindowRect(HWND h) {
        RECT r{};
        GetWindowRect(h, &r);
        return r;
    }

    afxuser::CHeadlessScreen screen;
    testwin::Recorder rec;
    std::vector<HWND> made;
};

// EqualRect returns a BOOL, so comparing it with FALSE gives a plain bool for EXPECT_TRUE.
bool SameRect(const RECT& a, const RECT& b) {
    return EqualRect(&a, &b) != FALSE;
}

// A visible window is sized and moved first and only then shown and activated; with no child, the
// focus lands on the window itself.
TEST_F(WindowOrderTest, CreationSendsTheFrameMessagesThenSizeAndMoveThenActivates) {
    // Creation messages reach a window before CreateWindowEx has returned its handle, so the
    // first window logs as "?".
    HWND a = Make("a", WS_POPUP | WS_VISIBLE, RECT{10, 20, 310, 220});
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(rec.Log(), (Lines{"? WM_NCCREATE", "? WM_NCCALCSIZE", "? WM_CREATE", "? WM_SIZE 0 300x200",
                                "? WM_MOVE 10,20", "? WM_SHOWWINDOW 1", "? WM_NCACTIVATE 1",
                                "? WM_ACTIVATE 1 0", "? WM_SETFOCUS"}));
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetForegroundWindow(), a);
    EXPECT_EQ(GetFocus(), a);
    RECT client{};
    GetClientRect(a, &client);
    EXPECT_TRUE(SameRect(client, RECT{0, 0, 300, 200})) << "no caption and no border";

    rec.Clear();
    // Without WS_VISIBLE the log stops after WM_MOVE, and the activation stays with a.
    HWND hidden = Make("h", WS_POPUP, RECT{0, 0, 50, 50});
    EXPECT_EQ(rec.Log(), (Lines{"? WM_NCCREATE", "? WM_NCCALCSIZE", "? WM_CREATE", "? WM_SIZE 0 50x50",
                                "? WM_MOVE 0,0"}))
        << "an invisible window is neither shown nor activated";
    EXPECT_FALSE(IsWindowVisible(hidden));
    EXPECT_EQ(GetActiveWindow(), a);
}

// rec.Make is called directly rather than the fixture's Make, so the failed result is never added
// to made.
TEST_F(WindowOrderTest, CreateAnsweredWithMinusOneDestroysTheWindowAndFails) {
    rec.SetAnswer([](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_CREATE)
            return -1;
        return std::nullopt;
    });
    HWND h = rec.Make(WS_POPUP | WS_VISIBLE, RECT{0, 0, 10, 10});
    EXPECT_EQ(h, nullptr);
    // A WM_CREATE answered with -1 is followed by WM_DESTROY, and since the window was never shown
    // nothing becomes active.
    EXPECT_EQ(rec.Log(), (Lines{"? WM_NCCREATE", "? WM_NCCALCSIZE", "? WM_CREATE", "? WM_DESTROY"}));
    EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST_F(WindowOrderTest, MoveWindowSendsPositionMessagesAfterTheRectangleIsInPlace) {
    HWND a = Make("a", WS_POPUP | WS_VISIBLE, RECT{10, 20, 310, 220});
    HWND c = Make("c", WS_CHILD | WS_VISIBLE, RECT{5, 5, 55, 25}, a);
    RECT seen{};
    // seen is read inside WM_SIZE, so the test proves the new rectangle is already in place when
    // the size message arrives.
    rec.SetAnswer([&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (h == a && m == WM_SIZE)
            GetWindowRect(a, &seen);
        return std::nullopt;
    });
    // Both windows are validated first, so the update region checked after the move comes only
    // from the move's repaint.
    ValidateRect(a, nullptr);
    ValidateRect(c, nullptr);
    rec.Clear();
    ASSERT_TRUE(MoveWindow(a, 40, 50, 200, 100, TRUE));
    EXPECT_EQ(rec.Log(), (Lines{"a WM_WINDOWPOSCHANGING", "a WM_WINDOWPOSCHANGED", "a WM_MOVE 40,50",
                                "a WM_SIZE 0 200x100"}));
    // From (40,50) with size 200x100 the window rectangle becomes 40,50,240,150.
    EXPECT_TRUE(SameRect(seen, RECT{40, 50, 240, 150}));
    RECT upd{};
    EXPECT_TRUE(GetUpdateRect(a, &upd, FALSE));
    // With repaint TRUE the whole new client area, 0,0,200,100, is left to paint.
    EXPECT_TRUE(SameRect(upd, RECT{0, 0, 200, 100}));

    // The same size again: a move only, and the child follows its parent on the screen.
    rec.Clear();
    // The size is unchanged, so no WM_SIZE follows; with a at 0,0 the child's screen rectangle
    // equals its client offset 5,5 within a.
    MoveWindow(a, 0, 0, 200, 100, FALSE);
    EXPECT_EQ(rec.Log(), (Lines{"a WM_WINDOWPOSCHANGING", "a WM_WINDOWPOSCHANGED", "a WM_MOVE 0,0"}));
    EXPECT_TRUE(SameRect(WindowRect(c), RECT{5, 5, 55, 25}));

    // Points map through the tree.
    MoveWindow(a, 100, 200, 200, 100, FALSE);
    // a is at (100,200) with no border, and c sits at (5,5) in it, so c's (1,2) maps to (106,207)
    // and back into a's client area as (6,7).
    POINT p{1, 2};
    ClientToScreen(c, &p);
    EXPECT_EQ(p.x, 106);
    EXPECT_EQ(p.y, 207);
    ScreenToClient(a, &p);
    EXPECT_EQ(p.x, 6);
    POINT q[2] = {{0, 0}, {-10, -10}};
    // Mapping from c to a adds 5 to each coordinate: (0,0) becomes (5,5) and (-10,-10) becomes
    // (-5,-5).
    MapWindowPoints(c, a, q, 2);
    EXPECT_EQ(q[0].x, 5);
    EXPECT_EQ(q[1].y, -5);
}

TEST_F(WindowOrderTest, SetWindowPosFlagsChooseWhatChanges) {
    HWND a = Make("a", WS_POPUP, RECT{10, 20, 110, 120});
    HWND b = Make("b", WS_POPUP | WS_VISIBLE, RECT{0, 0, 10, 10});
    rec.Clear();
    // SWP_NOMOVE and SWP_NOSIZE make the 1,2,3,4 ignored, and the window is shown without taking
    // the activation; the log shows no WM_SHOWWINDOW for a show made this way.
    SetWindowPos(a, HWND_TOP, 1, 2, 3, 4, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    EXPECT_TRUE(SameRect(WindowRect(a), RECT{10, 20, 110, 120}));
    EXPECT_TRUE(IsWindowVisible(a));
    EXPECT_EQ(GetActiveWindow(), b) << "SWP_NOACTIVATE";
    EXPECT_EQ(GetTopWindow(nullptr), a) << "HWND_TOP raised it";
    EXPECT_EQ(rec.Log(), (Lines{"a WM_WINDOWPOSCHANGING", "a WM_WINDOWPOSCHANGED"}));

    rec.Clear();
    // The origin is kept at 10,20, so a size of 30x40 gives the rectangle 10,20,40,60.
    SetWindowPos(a, nullptr, 0, 0, 30, 40, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_TRUE(SameRect(WindowRect(a), RECT{10, 20, 40, 60}));
    EXPECT_EQ(rec.Log(), (Lines{"a WM_WINDOWPOSCHANGING", "a WM_WINDOWPOSCHANGED", "a WM_SIZE 0 30x40"}));

    // A reading popup: shown on top without taking the activation.
    HWND r = Make("r", WS_POPUP, RECT{0, 0, 10, 10}, b, WS_EX_NOACTIVATE);
    // Without SWP_NOACTIVATE, the WS_EX_NOACTIVATE style alone keeps b active while r still goes
    // to the top.
    SetWindowPos(r, HWND_TOP, 0, 0, 1024, 728, SWP_SHOWWINDOW);
    EXPECT_EQ(GetActiveWindow(), b);
    EXPECT_EQ(GetTopWindow(nullptr), r);
    EXPECT_EQ(GetParent(r), b) << "a popup's owner counts as its parent";
}

TEST_F(WindowOrderTest, ActivationBetweenTwoWindowsAndTheActiveCaption) {
    HWND a = Make("a", WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100});
    HWND child = Make("c", WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, a);
    // 99 is a value no status can take, so the check afterwards also fails if the callback never
    // saw b's WM_NCACTIVATE.
    DWORD statusInNcActivate = 99;
    HWND b = nullptr;
    rec.SetAnswer([&](HWND h, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_NCACTIVATE && w && h == b)
            statusInNcActivate = Status(h);
        return std::nullopt;
    });
    EXPECT_EQ(Status(a), static_cast<DWORD>(WS_ACTIVECAPTION));
    EXPECT_EQ(Status(child), 0u) << "a child never has the active caption";
    b = Make("b", WS_POPUP, RECT{200, 0, 300, 100});
    rec.Clear();
    ShowWindow(b, SW_SHOW);
    // The old window is deactivated before the new one is activated, each WM_ACTIVATE naming the
    // other window, and the focus moves only once both are done.
    EXPECT_EQ(rec.Log(), (Lines{"b WM_SHOWWINDOW 1", "b WM_WINDOWPOSCHANGING", "b WM_WINDOWPOSCHANGED",
                                "a WM_NCACTIVATE 0", "a WM_ACTIVATE 0 b", "b WM_NCACTIVATE 1",
                                "b WM_ACTIVATE 1 a", "a WM_KILLFOCUS", "b WM_SETFOCUS"}));
    EXPECT_EQ(statusInNcActivate, static_cast<DWORD>(WS_ACTIVECAPTION)) << "set before WM_NCACTIVATE";
    EXPECT_EQ(Status(a), 0u);
    EXPECT_EQ(Status(b), static_cast<DWORD>(WS_ACTIVECAPTION));

    rec.Clear();
    // Going back to a by SetForegroundWindow gives the same sequence with the roles swapped.
    SetForegroundWindow(a);
    EXPECT_EQ(rec.Log(), (Lines{"b WM_NCACTIVATE 0", "b WM_ACTIVATE 0 a", "a WM_NCACTIVATE 1",
                                "a WM_ACTIVATE 1 b", "b WM_KILLFOCUS", "a WM_SETFOCUS"}));
    EXPECT_EQ(GetForegroundWindow(), a);

    // Hiding the active window passes the activation on.
    rec.Clear();
    // b is the only other visible top-level window, so it takes the activation; the child keeps
    // its WS_VISIBLE style but is not visible under a hidden parent.
    ShowWindow(a, SW_HIDE);
    EXPECT_EQ(GetActiveWindow(), b);
    EXPECT_FALSE(IsWindowVisible(child)) << "a child of a hidden window is not visible";
    EXPECT_NE(GetWindowLongPtrA(child, GWL_STYLE) & WS_VISIBLE, 0);
}

TEST_F(WindowOrderTest, OwnedPopupsStayAboveTheirOwnerWhateverRaisesIt) {
    HWND owner = Make("o", WS_POPUP, RECT{0, 0, 100, 100});
    HWND owned = Make("p", WS_POPUP, RECT{0, 0, 100, 100}, owner, WS_EX_NOACTIVATE);
    HWND second = Make("q", WS_POPUP, RECT{0, 0, 100, 100}, owned);
    HWND other = Make("x", WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100});
    ShowWindow(owned, SW_SHOWNA);
    ShowWindow(second, SW_SHOWNA);
    // Although the owner is raised and activated after its popups are shown, the z-order checks
    // below still put both popups above it.
    ShowWindow(owner, SW_SHOW); // shown and activated last, as a dialog after its popups
    SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(owner);
    // Top-level windows from the top: the popups (the one owned by the owned first), then
    // their owner, then the rest.
    EXPECT_EQ(GetWindow(second, GW_HWNDNEXT), owned);
    EXPECT_EQ(GetWindow(owned, GW_HWNDNEXT), owner);
    EXPECT_EQ(GetWindow(owner, GW_HWNDNEXT), other);
}

// What a program that hides to the tray relies on: the popups shown over it go with it and come
// back with it, without taking the activation, and only those it hid.
TEST_F(WindowOrderTest, AnOwnerHidesItsShownPopupsAndBringsBackOnlyThose) {
    HWND owner = Make("o", WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100});
    HWND shown = Make("p", WS_POPUP, RECT{0, 0, 100, 100}, owner);
    HWND hidden = Make("q", WS_POPUP, RECT{0, 0, 50, 50}, owner);
    // elsewhere is owned by a separate window made inline, so it belongs to another owner and
    // serves as the control.
    HWND elsewhere = Make("r", WS_POPUP, RECT{0, 0, 50, 50}, Make("x", WS_POPUP | WS_VISIBLE, RECT{}));
    ShowWindow(shown, SW_SHOWNA);
    ShowWindow(elsewhere, SW_SHOWNA);
    SetForegroundWindow(owner);

    rec.Clear();
    EXPECT_TRUE(ShowOwnedPopups(owner, FALSE));
    // Only p was shown, so only p gets a WM_SHOWWINDOW; q, already hidden, hears nothing.
    EXPECT_EQ(rec.LogWithout({"WM_WINDOWPOS"}), (Lines{"p WM_SHOWWINDOW 0"}));
    EXPECT_FALSE(IsWindowVisible(shown));
    EXPECT_FALSE(IsWindowVisible(hidden));
    EXPECT_TRUE(IsWindowVisible(elsewhere)) << "another window's popup stays";
    // Hiding and showing the owner in between must not clear its record of which popups it hid.
    ShowWindow(owner, SW_HIDE);
    ShowWindow(owner, SW_SHOW);

    rec.Clear();
    EXPECT_TRUE(ShowOwnedPopups(owner, TRUE));
    EXPECT_EQ(rec.LogWithout({"WM_WINDOWPOS"}), (Lines{"p WM_SHOWWINDOW 1"}))
        << "shown again without the activation";
    EXPECT_TRUE(IsWindowVisible(shown));
    EXPECT_FALSE(IsWindowVisible(hidden)) << "one the owner did not hide stays hidden";
    bool above = false;
    // Walks down the z-order from shown; reaching owner proves the popup came back above its
    // owner.
    for (HWND h = GetWindow(shown, GW_HWNDNEXT); h && !above; h = GetWindow(h, GW_HWNDNEXT))
        above = h == owner;
    EXPECT_TRUE(above) << "above its owner";
    EXPECT_EQ(GetActiveWindow(), owner);

    // A popup shown or hidden on its own since is no longer the owner's to bring back.
    ShowOwnedPopups(owner, FALSE);
    ShowWindow(shown, SW_SHOWNA);
    ShowWindow(shown, SW_HIDE);
    ShowOwnedPopups(owner, TRUE);
    EXPECT_FALSE(IsWindowVisible(shown));
}

// Where the task bar's or a second start's activation of a window goes: the popup it owns that
// was active last, while it is shown and enabled, else the window itself.
TEST_F(WindowOrderTest, TheLastActivePopupIsTheOwnedOneActivatedLastWhileItCanTakeIt) {
    HWND owner = Make("o", WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100});
    HWND first = Make("p", WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100}, owner);
    HWND second = Make("q", WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100}, owner);
    HWND other = Make("x", WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100});
    SetActiveWindow(first);
    // other is not owned by owner, so activating it leaves first recorded as owner's last active
    // popup.
    SetActiveWindow(other);
    EXPECT_EQ(GetLastActivePopup(owner), first) << "the popup, not the window active now";
    SetActiveWindow(second);
    EXPECT_EQ(GetLastActivePopup(owner), second);
    EnableWindow(second, FALSE);
    EXPECT_EQ(GetLastActivePopup(owner), owner) << "a disabled popup cannot take it";
    EnableWindow(second, TRUE);
    ShowWindow(second, SW_HIDE);
    EXPECT_EQ(GetLastActivePopup(owner), owner) << "nor a hidden one";
    SetActiveWindow(first);
    SetActiveWindow(owner);
    EXPECT_EQ(GetLastActivePopup(owner), owner) << "the owner itself was active last";
    EXPECT_EQ(GetLastActivePopup(other), other) << "a window without popups";
}

TEST_F(WindowOrderTest, MaximizePlacesTheWindowWhereMinMaxInfoSaysEvenOffTheWorkArea) {
    // The screen is 1000x740 with a 1000x700 work area; the answer below then asks for the
    // position (-2,0) and the size 1004x702.
    screen.SetScreen(SIZE{1000, 740}, RECT{0, 0, 1000, 700});
    HWND a = Make("a", WS_POPUP | WS_VISIBLE | WS_SYSMENU, RECT{100, 50, 700, 450});
    rec.SetAnswer([](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
        if (m == WM_GETMINMAXINFO) {
            RECT work{};
            SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
            auto* mmi = reinterpret_cast<MINMAXINFO*>(l);
            mmi->ptMaxPosition = POINT{work.left - 2, work.top};
            mmi->ptMaxSize = POINT{work.right - work.left + 4, work.bottom - work.top + 2};
        }
        return std::nullopt;
    });
    rec.Clear();
    SendMessageA(a, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_EQ(rec.Log(), (Lines{"a WM_GETMINMAXINFO", "a WM_WINDOWPOSCHANGING", "a WM_WINDOWPOSCHANGED",
                                "a WM_MOVE -2,0", "a WM_SIZE 2 1004x702"}));
    EXPECT_TRUE(SameRect(WindowRect(a), RECT{-2, 0, 1002, 702}));
    EXPECT_TRUE(IsZoomed(a));
    EXPECT_NE(GetWindowLongPtrA(a, GWL_STYLE) & WS_MAXIMIZE, 0);

    rec.Clear();
    SendMessageA(a, WM_SYSCOMMAND, SC_RESTORE, 0);
    // Restore asks for no WM_GETMINMAXINFO and goes back to the saved 100,50 at 600x400.
    EXPECT_EQ(rec.Log(), (Lines{"a WM_WINDOWPOSCHANGING", "a WM_WINDOWPOSCHANGED", "a WM_MOVE 100,50",
                                "a WM_SIZE 0 600x400"}));
    EXPECT_FALSE(IsZoomed(a));
}

TEST_F(WindowOrderTest, MinimizeMakesTheWindowIconicAndRestoreBringsBackItsLastState) {
    // o exists so that the minimized window has another window to pass the activation to.
    Make("o", WS_POPUP | WS_VISIBLE, RECT{0, 0, 10, 10});
    HWND a = Make("a", WS_POPUP | WS_VISIBLE, RECT{100, 50, 700, 450});
    SendMessageA(a, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    rec.Clear();
    SendMessageA(a, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_EQ(rec.Log(),
              (Lines{"a WM_WINDOWPOSCHANGING", "a WM_WINDOWPOSCHANGED", "a WM_MOVE -32000,-32000",
                     "a WM_SIZE 1 0x0", "a WM_NCACTIVATE 0", "a WM_ACTIVATE 0 o", "o WM_NCACTIVATE 1",
                     "o WM_ACTIVATE 1 a", "a WM_KILLFOCUS", "o WM_SETFOCUS"}));
    EXPECT_TRUE(IsIconic(a));
    EXPECT_FALSE(IsZoomed(a));
    EXPECT_TRUE(IsWindowVisible(a));

    ShowWindow(a, SW_SHOW);
    EXPECT_TRUE(IsIconic(a)) << "SW_SHOW does not restore a minimized window";
    EXPECT_EQ(GetActiveWindow(), a);

    rec.Clear();
    SendMessageA(a, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(IsIconic(a));
    EXPECT_TRUE(IsZoomed(a)) << "minimized from maximized, restored to maximized";
    // The window returns to maximized at 1024x728, the maximized size with the screen as the
    // fixture installs it.
    EXPECT_EQ(rec.LogWithout({"WM_GETMINMAXINFO", "WM_WINDOWPOS"}).back(), "a WM_SIZE 2 1024x728");

    // The first restore goes from maximized to normal, so the minimize and restore made with
    // ShowWindow then return to the normal place 100,50,700,450.
    SendMessageA(a, WM_SYSCOMMAND, SC_RESTORE, 0);
    ShowWindow(a, SW_MINIMIZE);
    ShowWindow(a, SW_RESTORE);
    EXPECT_TRUE(SameRect(WindowRect(a), RECT{100, 50, 700, 450}));
    EXPECT_EQ(GetActiveWindow(), a);
}

// As on Windows, the popups a window owns go with it when it is minimized and come back when it
// is restored; one hidden on its own stays hidden.
TEST_F(WindowOrderTest, OwnedPopupsGoWithTheMinimizedOwnerAndComeBackWithIt) {
    HWND a = Make("a", WS_POPUP | WS_VISIBLE, RECT{100, 50, 700, 450});
    HWND shown = Make("p", WS_POPUP | WS_VISIBLE, RECT{120, 60, 300, 200}, a);
    HWND hidden = Make("h", WS_POPUP, RECT{120, 60, 300, 200}, a);
    // The popup is made active before the minimize, so the test can check that it loses the
    // activation when hidden.
    SetActiveWindow(shown);
    rec.Clear();
    SendMessageA(a, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(IsIconic(a));
    EXPECT_FALSE(IsWindowVisible(shown));
    EXPECT_FALSE(IsWindowVisible(hidden));
    // Keeps only the WM_SHOWWINDOW lines, so the check ignores the positioning and activation
    // messages.
    auto shows = [&] {
        std::vector<std::string> out;
        for (const auto& l : rec.Log())
            if (l.find("WM_SHOWWINDOW") != std::string::npos)
                out.push_back(l);
        return out;
    };
    EXPECT_EQ(shows(), (Lines{"p WM_SHOWWINDOW 0"}));
    EXPECT_NE(GetActiveWindow(), shown) << "a hidden popup keeps no activation";

    // Both ways of restoring are tried; each pass minimizes a again, so the next one starts from
    // the same state.
    for (auto restore : std::vector<std::function<void()>>{
             [&] { SendMessageA(a, WM_SYSCOMMAND, SC_RESTORE, 0); }, [&] { ShowWindow(a, SW_RESTORE); }}) {
        rec.Clear();
        restore();
        EXPECT_FALSE(IsIconic(a));
        EXPECT_TRUE(IsWindowVisible(shown));
        EXPECT_FALSE(IsWindowVisible(hidden));
        EXPECT_EQ(shows(), (Lines{"p WM_SHOWWINDOW 1"}));
        // The popup comes back at its old place, 120,60,300,200.
        EXPECT_TRUE(SameRect(WindowRect(shown), RECT{120, 60, 300, 200}));
        ShowWindow(a, SW_MINIMIZE);
        EXPECT_FALSE(IsWindowVisible(shown));
    }
}

TEST_F(WindowOrderTest, SysCloseClosesAndCloseDestroys) {
    HWND a = Make("a", WS_POPUP | WS_VISIBLE, RECT{0, 0, 10, 10});
    HWND c = Make("c", WS_CHILD | WS_VISIBLE, RECT{0, 0, 5, 5}, a);
    HWND owned = Make("w", WS_POPUP, RECT{0, 0, 5, 5}, a);
    rec.Clear();
    // SC_CLOSE by default leads to the window being destroyed, and its child and owned popup go
    // with it.
    SendMessageA(a, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(a));
    EXPECT_FALSE(IsWindow(c));
    EXPECT_FALSE(IsWindow(owned)) << "owned windows go with their owner";
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);
    // The activation messages are left out of the check; the owned popup is destroyed first, then
    // the owner, then its child.
    EXPECT_EQ(rec.LogWithout({"WM_NCACTIVATE", "WM_ACTIVATE", "WM_KILLFOCUS"}),
              (Lines{"w WM_DESTROY", "a WM_DESTROY", "c WM_DESTROY"}));
}

} // namespace
