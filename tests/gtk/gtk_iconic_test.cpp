// Minimized windows on a real X screen: a window manager keeps a minimized window iconified
// (ICCCM's IconicState, still in its client list, _NET_WM_STATE_HIDDEN) with the popups it owns
// gone with it, and each way a desktop brings a window back (its task bar's _NET_ACTIVE_WINDOW,
// the program's own restore) brings both back where they were. The manager's own iconify reaches
// the kernel as a minimize. Without a manager, which alone keeps iconified windows, a minimized
// window leaves the screen and comes back the same way.
#include "platform/user/HeadlessScreen.h"
#include "tests/support/RecordingWindow.h"
#include "tests/gtk/GtkScreen.h"

#include <algorithm>
#include <functional>
#include <map>

namespace {

using namespace std::chrono_literals;
using gtkscreen::Command;
using gtkscreen::Until;

constexpr unsigned long kNormalState = 1, kIconicState = 3;

class MinimizedOnScreen : public gtkscreen::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        if (HasFatalFailure())
            return;
        rec.SetAnswer([this](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (m != WM_PAINT || !colours.count(h))
                return std::nullopt;
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            gtkscreen::FillClient(dc, h, colours[h]);
            EndPaint(h, &ps);
            return 0;
        });
        main = Make("m", WS_POPUP | WS_VISIBLE, kMainRect, nullptr, WS_EX_APPWINDOW, RGB(200, 40, 30));
        popup = Make("p", WS_POPUP | WS_VISIBLE, kPopupRect, main, 0, RGB(20, 160, 60));
        mainXid = gtkscreen::XidOf(*m_presenter, main);
        popupXid = gtkscreen::XidOf(*m_presenter, popup);
        ASSERT_TRUE(mainXid && popupXid);
        ASSERT_TRUE(Until([&] { return Viewable(mainXid) && Viewable(popupXid); }, 20s))
            << "the windows never reached the screen";
        if (XvfbDisplay::WindowManagerWanted()) {
            ASSERT_TRUE(Until([&] { return WmState(mainXid) == kNormalState && Listed(mainXid); }, 20s))
                << "the window manager never took the window";
        }
        ASSERT_TRUE(ShowsColours("start"));
    }
    void TearDown() override {
        for (HWND h : {popup, main})
            if (IsWindow(h))
                DestroyWindow(h);
        ScreenTest::TearDown();
    }
    HWND Make(const char* name, DWORD style, RECT r, HWND owner, DWORD ex, COLORREF colour) {
        HWND h = rec.Make(style, r, owner, ex);
        rec.Name(h, name);
        colours[h] = colour;
        return h;
    }

    static bool Viewable(unsigned long xid) {
        XWindowAttributes a{};
        GdkDisplay* d = gdk_display_get_default();
        gdk_x11_display_error_trap_push(d);
        const bool got = XGetWindowAttributes(gdk_x11_display_get_xdisplay(d), xid, &a) != 0;
        gdk_x11_display_error_trap_pop_ignored(d);
        return got && a.map_state == IsViewable;
    }
    // ICCCM's WM_STATE as the manager wrote it (0 for none: withdrawn).
    static unsigned long WmState(unsigned long xid) {
        std::vector<unsigned long> state = gtkscreen::XItems(xid, "WM_STATE");
        return state.empty() ? 0 : state[0];
    }
    static bool Listed(unsigned long xid) {
        std::vector<unsigned long> list = gtkscreen::XItems(gtkscreen::XRoot(), "_NET_CLIENT_LIST");
        return std::find(list.begin(), list.end(), xid) != list.end();
    }
    static bool Hidden(unsigned long xid) {
        Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
        std::vector<unsigned long> state = gtkscreen::XItems(xid, "_NET_WM_STATE");
        return std::find(state.begin(), state.end(), XInternAtom(x, "_NET_WM_STATE_HIDDEN", False)) !=
               state.end();
    }
    // Minimized as the desktop sees it: iconified in the manager's list, or off a bare screen.
    bool OffTheScreenAsMinimized() {
        if (!XvfbDisplay::WindowManagerWanted())
            return !Viewable(mainXid) && !Viewable(popupXid);
        return WmState(mainXid) == kIconicState && Listed(mainXid) && Hidden(mainXid) && !Viewable(mainXid) &&
               !Viewable(popupXid);
    }
    std::string Desktop() {
        return "WM_STATE " + std::to_string(WmState(mainXid)) + ", listed " +
               std::to_string(Listed(mainXid)) + ", hidden " + std::to_string(Hidden(mainXid)) +
               ", viewable " + std::to_string(Viewable(mainXid)) + ", popup viewable " +
               std::to_string(Viewable(popupXid)) + ", kernel iconic " +
               std::to_string(IsIconic(main) != FALSE);
    }
    // Both windows back where they were, on top of each other as before, and painted: the screen
    // shows the popup's green over the window's red beside it.
    bool BackWhereTheyWere() {
        return !IsIconic(main) && IsWindowVisible(popup) && Viewable(mainXid) && Viewable(popupXid) &&
               (!XvfbDisplay::WindowManagerWanted() ||
                (WmState(mainXid) == kNormalState && !Hidden(mainXid))) &&
               SameRect(gtkscreen::XGeometry(*m_presenter, main), kMainRect) &&
               SameRect(gtkscreen::XGeometry(*m_presenter, popup), kPopupRect);
    }
    bool ShowsColours(const std::string& step) {
        const std::string path = XvfbDisplay::ShotPath("gtk_minimized_" + step + ".png");
        return Until(
            [&] {
                Settle();
                cairo_surface_t* shot = gtkscreen::Shot(kMainRect, path);
                if (!shot)
                    return false;
                cairo_surface_flush(shot);
                auto at = [&](int x, int y) {
                    auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(shot) +
                                                                  y * cairo_image_surface_get_stride(shot));
                    return row[x] & 0xFFFFFF;
                };
                const bool ok = at(10, 10) == 0xC8281E && at(100, 100) == 0x14A03C;
                cairo_surface_destroy(shot);
                return ok;
            },
            20s);
    }
    static bool SameRect(const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
    bool Minimize() {
        // As the skinned frame's minimize button does.
        SendMessageA(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        return IsIconic(main) && Until([&] { return OffTheScreenAsMinimized(); }, 20s);
    }

    static constexpr RECT kMainRect{100, 80, 500, 380}, kPopupRect{160, 140, 360, 300};
    testwin::Recorder rec;
    std::map<HWND, COLORREF> colours;
    HWND main = nullptr, popup = nullptr;
    unsigned long mainXid = 0, popupXid = 0;
};

TEST_F(MinimizedOnScreen, AMinimizedWindowStaysInTheManagersListAndEachWayBringsItBackWithItsPopup) {
    const std::string id = std::to_string(mainXid);
    struct Way {
        const char* name;
        bool needsManager;
        std::function<bool()> bringBack;
    };
    const Way ways[] = {
        // A click on the task bar: the pager's _NET_ACTIVE_WINDOW request.
        {"wmctrl", true, [&] { return Command("wmctrl -i -a " + id); }},
        {"xdotool", true, [&] { return Command("xdotool windowactivate " + id); }},
        // The tray's click and a second start restore the window themselves.
        {"restore", false,
         [&] {
             ShowWindow(main, SW_RESTORE);
             return true;
         }},
    };
    for (const Way& way : ways) {
        if (way.needsManager && !XvfbDisplay::WindowManagerWanted())
            continue;
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(Minimize()) << "not minimized on the screen: " << Desktop();
        EXPECT_FALSE(IsWindowVisible(popup));
        ASSERT_TRUE(way.bringBack());
        EXPECT_TRUE(Until([&] { return BackWhereTheyWere(); }, 20s)) << Desktop();
        EXPECT_TRUE(ShowsColours(std::string("back_") + way.name));
    }
}

TEST_F(MinimizedOnScreen, TheManagersOwnIconifyMinimizesTheWindowAndItsPopupGoesWithIt) {
    if (!XvfbDisplay::WindowManagerWanted())
        GTEST_SKIP() << "only a window manager iconifies windows";
    rec.Clear();
    ASSERT_TRUE(Command("xdotool windowminimize " + std::to_string(mainXid)));
    ASSERT_TRUE(Until([&] { return IsIconic(main) != FALSE; }, 20s)) << Desktop();
    EXPECT_TRUE(Until([&] { return OffTheScreenAsMinimized(); }, 20s)) << Desktop();
    EXPECT_FALSE(IsWindowVisible(popup));
    const auto log = rec.Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "m WM_SIZE 1 0x0"), log.end()) << testing::PrintToString(log);
    // The popup went with its owner; it is not minimized itself, and comes back with it.
    EXPECT_FALSE(IsIconic(popup));
    ASSERT_TRUE(Command("wmctrl -i -a " + std::to_string(mainXid)));
    EXPECT_TRUE(Until([&] { return BackWhereTheyWere(); }, 20s)) << Desktop();
    EXPECT_TRUE(ShowsColours("back_from_the_managers_iconify"));
}

} // namespace
