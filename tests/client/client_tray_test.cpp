// The window is never lost: the built client on a private Xvfb, bare and under a window manager
// (openbox, and metacity for the ".metacity" copies), with the desktop's ways back to it.
//
// - The frame's minimize button ("–" of the mode skin) iconifies the main window: ICCCM's
//   IconicState, still in the manager's _NET_CLIENT_LIST, _NET_WM_STATE_HIDDEN. The task bar
//   (wmctrl, xdotool), the tray icon's click, its double click, its menu's "打开主界面" and a
//   second start each bring it back where it was, painted with the page it showed; the manager's
//   own iconify takes a shown reader with it, and the tray brings both back.
// - With no tray host, Esc and the close button minimize instead of hiding (a reader shown over
//   the window goes and comes back with it); a tray that comes later gets the icon, and Esc then
//   hides to it.
// - A StatusNotifierWatcher on a session bus of the test's own gets the item; while it is gone
//   the XEmbed tray (trayer) has the icon, and a watcher that starts again gets the item again.
//   A host's Activate, one click, brings the window back.
// Without a window manager there is no iconified state: a minimized window leaves the screen and
// comes back the same ways, less the task bar's. Every step leaves its screenshot in the build
// folder as road_<n>_<step>.png.
#include "tests/client/ClientFixture.h"
#include "tests/support/SniWatcher.h"

namespace {

using namespace clienttest;

class ClientTrayTest : public ClientRoadTest {
protected:
    static bool UnderManager() { return XvfbDisplay::WindowManagerWanted(); }

    // The next start comes up in the "enter" mode, whose skin has the minimize button.
    void SaveEnterMode() {
        const fs::path data = fs::path(root.sub("data")) / "Tavonel" / "kestrin4.0" / "Data";
        fs::create_directories(data);
        for (fs::path p = data; p != fs::path(root.sub("data")); p = p.parent_path())
            fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace);
        std::ofstream(data / "user.xml") << "<userInfo>\r\n<client_mode>1</client_mode>\r\n</userInfo>\r\n";
    }

    // ICCCM's state of a window as the manager wrote it: "Normal", "Iconic", or "" for none.
    static std::string WmState(const std::string& id) {
        const std::string out = Output("xprop -id " + id + " WM_STATE 2>/dev/null");
        const size_t at = out.find("window state: ");
        if (at == std::string::npos)
            return "";
        const size_t from = at + std::strlen("window state: ");
        return out.substr(from, out.find('\n', from) - from);
    }
    static bool Listed(const std::string& id) {
        auto ids = WindowIds(Prop("-root", "_NET_CLIENT_LIST"));
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    static bool HiddenState(const std::string& id) {
        return Prop(id, "_NET_WM_STATE").find("_NET_WM_STATE_HIDDEN") != std::string::npos;
    }
    static bool Viewable(const std::string& id) {
        return Output("xwininfo -id " + id + " 2>/dev/null").find("IsViewable") != std::string::npos;
    }
    // Minimized as the desktop sees it: iconified in the manager's list (its task bar), or off a
    // bare screen.
    static bool Minimized(const std::string& id) {
        if (!UnderManager())
            return !Viewable(id);
        return WmState(id) == "Iconic" && Listed(id) && HiddenState(id) && !Viewable(id);
    }
    // Hidden to the tray: withdrawn, off the manager's list.
    static bool HiddenToTray(const std::string& id) {
        return !Viewable(id) && (!UnderManager() || !Listed(id));
    }
    static std::string Desktop(const std::string& id) {
        return "WM_STATE \"" + WmState(id) + "\", listed " + std::to_string(Listed(id)) + ", hidden state " +
               std::to_string(HiddenState(id)) + ", viewable " + std::to_string(Viewable(id));
    }
    // Back where it was, shown as a normal window.
    bool BackAt(const Box& was) {
        auto m = MainWindow();
        return m && m->id == was.id && m->x == was.x && m->y == was.y && m->w == was.w && m->h == was.h &&
               (!UnderManager() || (WmState(was.id) == "Normal" && !HiddenState(was.id)));
    }
    // The page as it was before: the view below the band (the tray may lie over the band) shows
    // what it showed, and is not black.
    ::testing::AssertionResult ShowsThePageAsBefore(const std::string& step, const std::string& before,
                                                    const std::string& hidden, const Box& main, int band) {
        if (!ShotOfChange(step, hidden))
            return ::testing::AssertionFailure() << step << ": the screen never came to rest painted";
        const std::string now = lastShot;
        const Box view{main.x + 4, main.y + band + 4, main.w - 8, main.h - band - 8, ""};
        const size_t apart = PixelsApart(now, before, view);
        if (apart * 50 > static_cast<size_t>(view.w) * view.h)
            return ::testing::AssertionFailure()
                   << step << ": " << apart << " pixels of the view differ from before, shot " << now;
        if (PixelAt(now, main.cx(), main.cy()) == "0,0,0")
            return ::testing::AssertionFailure() << step << ": the window is black, shot " << now;
        return ::testing::AssertionSuccess();
    }
    // Esc hides the window to the XEmbed tray, and the icon's click brings it back where it was,
    // showing the page it showed (before); the shots are named after the step.
    void EscToTheTrayAndClickBack(const Box& main, const std::string& step, const std::string& before,
                                  int band) {
        ASSERT_TRUE(PressEscape(main));
        ASSERT_TRUE(Until([&] { return HiddenToTray(main.id); }, kLimit)) << Desktop(main.id);
        const std::string hidden = Shot(step + "_hidden");
        ASSERT_TRUE(ClickIcon("click 1"));
        ASSERT_TRUE(Until([&] { return BackAt(main); }, kLimit)) << Desktop(main.id);
        EXPECT_TRUE(ShowsThePageAsBefore(step + "_back", before, hidden, main, band));
    }
    bool ClickIcon(const char* clicks) {
        auto icon = TrayIcon();
        return icon && Xdo("mousemove " + std::to_string(icon->cx()) + " " + std::to_string(icon->cy()) +
                           " " + clicks);
    }
    // The tray menu's first item, "打开主界面".
    bool ChooseOpenFromTheTrayMenu() {
        auto icon = TrayIcon();
        std::optional<Box> menu = icon ? OpenTrayMenu(*icon, kLimit) : std::nullopt;
        if (!menu)
            return false;
        Shot("tray_menu");
        return Xdo("mousemove " + std::to_string(menu->cx()) + " " + std::to_string(menu->y + menu->h / 4) +
                   " click 1");
    }
    // A second start: it hands over to this one and ends.
    bool SecondStart() {
        pid_t second = Spawn({});
        int status = -1;
        return second > 0 && Until([&] { return waitpid(second, &status, WNOHANG) == second; }, kLimit);
    }
    // Esc on the window once the X server shows it: the keyboard cannot go to a window that is not.
    bool PressEscape(const Box& on) {
        if (!Until([&] { return Viewable(on.id); }, kLimit)) {
            ADD_FAILURE() << "the window is not shown for Esc: " << Desktop(on.id);
            return false;
        }
        return Xdo("windowfocus --sync " + on.id + " key Escape");
    }
    // The colour of one pixel of the screen now.
    std::string PixelNow(int x, int y) {
        const std::string probe = root.sub("probe.png");
        std::system(("import -window root png24:" + probe + " >/dev/null 2>&1").c_str());
        const std::string colour = PixelAt(probe, x, y);
        fs::remove(probe);
        return colour;
    }
    // Where a reading window's tool strip, drawn by the program itself, is shown; its page comes
    // from the local server, which another program may hold.
    static POINT StripOf(const Box& reader) { return POINT{reader.x + reader.w / 2, reader.y + 40}; }
    // Waits until the reader's strip is painted on the screen, and says in what colour.
    std::string StripPainted(const Box& reader, const std::string& without) {
        const POINT at = StripOf(reader);
        std::string colour;
        Until(
            [&] {
                colour = PixelNow(at.x, at.y);
                return !colour.empty() && colour != without && colour != "0,0,0";
            },
            kLimit);
        return colour;
    }
};

// The skins' caption buttons: the mode skin's minimize button lies 76 pixels from the right edge,
// 34 x 26 at the top; the start skin's close button 8 pixels from it, 76 x 75 from row 20.
POINT MinimizeButton(const Box& m) {
    return POINT{m.x + m.w - 76 - 17, m.y + 13};
}
POINT CloseButton(const Box& m) {
    return POINT{m.x + m.w - 8 - 38, m.y + 20 + 37};
}
constexpr int kModeBand = 54, kStartBand = 111;

TEST_F(ClientTrayTest, TheMinimizeButtonIconifiesTheWindowAndEveryWayBringsItBackPainted) {
    SaveEnterMode();
    ASSERT_TRUE(StartTray()) << "trayer did not come up";
    StartClient();
    ASSERT_TRUE(Until([&] { return !Layouts().empty() && MainWindow(); }, kLimit)) << StoreLog();
    ASSERT_NE(StoreLog().find("/enter/magazine/"), std::string::npos) << "not in the enter mode";
    ASSERT_TRUE(Until([&] { return TrayIcon().has_value(); }, kLimit)) << "the tray icon never showed";
    const Box main = *MainWindow();
    ASSERT_TRUE(ShotOfChange("min_start", ""));
    const std::string before = Shot("min_start_kept");

    struct Way {
        const char* name;
        bool needsManager;
        std::function<bool()> bringBack;
    };
    const Way ways[] = {
        // The task bar's click: the pager's _NET_ACTIVE_WINDOW request.
        {"taskbar_wmctrl", true, [&] { return std::system(("wmctrl -i -a " + main.id).c_str()) == 0; }},
        {"taskbar_xdotool", true, [&] { return Xdo("windowactivate " + main.id); }},
        {"tray_click", false, [&] { return ClickIcon("click 1"); }},
        {"tray_double_click", false, [&] { return ClickIcon("click --repeat 2 --delay 80 1"); }},
        {"tray_menu_open", false, [&] { return ChooseOpenFromTheTrayMenu(); }},
        {"second_start", false, [&] { return SecondStart(); }},
    };
    int clicks = 0;
    for (const Way& way : ways) {
        if (way.needsManager && !UnderManager())
            continue;
        SCOPED_TRACE(way.name);
        // A way can bring the window back within the double-click time of the last click: a
        // click at the same point would then be the second of a double click, which the button
        // does not take for a click. The clicks land apart, as a user's do.
        POINT b = MinimizeButton(main);
        b.x += clicks++ % 2 ? 8 : -8;
        // Clicked once the window is back with the keyboard, as a user clicks a window they see.
        ASSERT_TRUE(Until([&] { return ActiveWindow() == main.id; }, kLimit))
            << "the window has not the keyboard: " << ActiveWindow();
        ASSERT_TRUE(Xdo("mousemove " + std::to_string(b.x) + " " + std::to_string(b.y) + " click 1"));
        ASSERT_TRUE(Until([&] { return Minimized(main.id); }, kLimit))
            << "the minimize button did not iconify the window: " << Desktop(main.id);
        const std::string hidden = Shot(std::string("minimized_for_") + way.name);
        ASSERT_TRUE(way.bringBack());
        ASSERT_TRUE(Until([&] { return BackAt(main); }, kLimit)) << Desktop(main.id);
        EXPECT_TRUE(
            ShowsThePageAsBefore(std::string("back_by_") + way.name, before, hidden, main, kModeBand));
        // A double click leaves it there, the second click undoing nothing.
        EXPECT_TRUE(BackAt(main));
    }

    // A reader shown over the window goes with it when the manager iconifies the window, and the
    // tray's click brings both back, the reader above with the keyboard.
    if (!UnderManager())
        return;
    const std::string package = FetchPackage("m3");
    ASSERT_FALSE(package.empty());
    pid_t handOver = Spawn({"-p", package});
    int status = -1;
    ASSERT_TRUE(Until([&] { return waitpid(handOver, &status, WNOHANG) == handOver; }, kLimit));
    std::optional<Box> reader;
    ASSERT_TRUE(Until([&] { return (reader = ShownReader()).has_value(); }, kLimit)) << "no reader came up";
    const std::string strip = StripPainted(*reader, PixelAt(before, StripOf(*reader).x, StripOf(*reader).y));
    Shot("reader_shown");
    ASSERT_TRUE(Xdo("windowminimize " + main.id));
    ASSERT_TRUE(Until([&] { return Minimized(main.id) && !Viewable(reader->id); }, kLimit))
        << Desktop(main.id) << ", reader viewable " << Viewable(reader->id);
    Shot("minimized_with_reader");
    ASSERT_TRUE(ClickIcon("click 1"));
    ASSERT_TRUE(Until([&] { return BackAt(main) && ShownReader().has_value(); }, kLimit)) << Desktop(main.id);
    EXPECT_TRUE(Until([&] { return PixelNow(StripOf(*reader).x, StripOf(*reader).y) == strip; }, kLimit))
        << "the reader came back unpainted";
    Shot("back_with_reader");
    EXPECT_TRUE(Until([&] { return StackedAbove(reader->id, main.id); }, kLimit))
        << Prop("-root", "_NET_CLIENT_LIST_STACKING");
    EXPECT_TRUE(Until([&] { return ActiveWindow() == reader->id; }, kLimit))
        << "the reader came back without the keyboard: " << ActiveWindow();
}

TEST_F(ClientTrayTest, WithoutATrayEscAndCloseMinimizeAndATrayThatComesLaterTakesTheIcon) {
    // Started on a package, the reader is shown over the main window.
    const std::string package = FetchPackage("m3");
    ASSERT_FALSE(package.empty());
    StartClient(package);
    std::optional<Box> reader;
    ASSERT_TRUE(Until([&] { return (reader = ShownReader()).has_value() && MainWindow(); }, kLimit))
        << "no reader came up";
    // The reader has come to rest, with the keyboard, under the id it is shown with now.
    ASSERT_TRUE(Until([&] { return (reader = ShownReader()) && ActiveWindow() == reader->id; }, kLimit))
        << "the reader has not the keyboard: " << ActiveWindow();
    const Box main = *MainWindow();
    const std::string strip = StripPainted(*reader, "");
    ASSERT_FALSE(strip.empty());
    Shot("notray_reader");
    EXPECT_FALSE(TrayIcon().has_value());

    // Esc, with no tray to hide to: minimized, the reader with it.
    ASSERT_TRUE(PressEscape(*reader));
    ASSERT_TRUE(Until([&] { return Minimized(main.id) && !Viewable(reader->id); }, kLimit))
        << "Esc did not minimize: " << Desktop(main.id) << ", reader viewable " << Viewable(reader->id);
    std::string hidden = Shot("notray_esc_minimized");
    // Back by the task bar, or on a bare screen by a second start: both come back.
    ASSERT_TRUE(UnderManager() ? Xdo("windowactivate " + main.id) : SecondStart());
    ASSERT_TRUE(Until([&] { return BackAt(main) && ShownReader().has_value(); }, kLimit)) << Desktop(main.id);
    EXPECT_TRUE(Until([&] { return PixelNow(StripOf(*reader).x, StripOf(*reader).y) == strip; }, kLimit))
        << "the reader came back unpainted";
    Shot("notray_back_with_reader");
    EXPECT_TRUE(Until([&] { return StackedAbove(reader->id, main.id); }, kLimit));

    // The reader's close button: the main window shows its page; its close button (×) minimizes.
    ASSERT_TRUE(Xdo("mousemove " + std::to_string(reader->x + 35) + " " + std::to_string(reader->y + 55) +
                    " click 1"));
    ASSERT_TRUE(Until([&] { return !ShownReader(); }, kLimit)) << "the reader did not close";
    ASSERT_TRUE(ShotOfChange("notray_page", hidden));
    const std::string before = Shot("notray_page_kept");
    const POINT close = CloseButton(main);
    ASSERT_TRUE(Xdo("mousemove " + std::to_string(close.x) + " " + std::to_string(close.y) + " click 1"));
    ASSERT_TRUE(Until([&] { return Minimized(main.id); }, kLimit))
        << "the close button did not minimize: " << Desktop(main.id);
    hidden = Shot("notray_close_minimized");
    ASSERT_TRUE(UnderManager() ? Xdo("windowactivate " + main.id) : SecondStart());
    ASSERT_TRUE(Until([&] { return BackAt(main); }, kLimit)) << Desktop(main.id);
    EXPECT_TRUE(ShowsThePageAsBefore("notray_back", before, hidden, main, kStartBand));

    // The panel comes: its tray gets the icon, and Esc now hides to it.
    ASSERT_TRUE(StartTray());
    ASSERT_TRUE(Until([&] { return TrayIcon().has_value(); }, kLimit)) << "the tray that came got no icon";
    Shot("notray_tray_came");
    ASSERT_NO_FATAL_FAILURE(EscToTheTrayAndClickBack(main, "tray", before, kStartBand));
}

// A panel that crashes as it takes the icon in destroys the icon's window with its own, and the
// program's next requests on that window fail. The program goes on: Esc, with no tray left,
// minimizes, and the next tray gets the icon, whose click brings the window back.
TEST_F(ClientTrayTest, ATrayThatEndsAsItTakesTheIconInLeavesTheProgramRunningAndTheNextTrayGetsIt) {
    PeerProcess dying;
    ASSERT_TRUE(dying.Start({DYING_TRAY_PATH}));
    ASSERT_EQ(dying.FirstLine(), "ready");
    StartClient();
    std::string took;
    ASSERT_TRUE(dying.ReadLine(took, static_cast<int>(std::chrono::milliseconds(kLimit).count())))
        << "the icon never came to the tray";
    ASSERT_EQ(took.rfind("took ", 0), 0u) << took;
    ASSERT_TRUE(WIFEXITED(dying.WaitExit()));
    ASSERT_TRUE(Until([&] { return !Layouts().empty() && MainWindow(); }, kLimit)) << StoreLog();
    const Box main = *MainWindow();
    ASSERT_TRUE(ShotOfChange("dying_tray_start", ""));
    const std::string before = Shot("dying_tray_start_kept");

    ASSERT_TRUE(PressEscape(main));
    ASSERT_TRUE(Until([&] { return Minimized(main.id); }, kLimit))
        << "Esc with the tray gone did not minimize: " << Desktop(main.id);
    Shot("dying_tray_minimized");
    ASSERT_TRUE(UnderManager() ? Xdo("windowactivate " + main.id) : SecondStart());
    ASSERT_TRUE(Until([&] { return BackAt(main); }, kLimit)) << Desktop(main.id);

    ASSERT_TRUE(StartTray());
    ASSERT_TRUE(Until([&] { return TrayIcon().has_value(); }, kLimit)) << "the next tray never got the icon";
    ASSERT_NO_FATAL_FAILURE(EscToTheTrayAndClickBack(main, "dying_tray", before, kStartBand));

    ASSERT_EQ(kill(client, SIGTERM), 0);
    EXPECT_EQ(ExitStatus(kLimit), 0);
}

TEST_F(ClientTrayTest, AWatcherThatEndsAndStartsAgainGetsTheItemAndTheXEmbedTrayHasItMeanwhile) {
    PeerProcess bus;
    ASSERT_TRUE(bus.Start({"dbus-daemon", "--session", "--nofork", "--print-address=1"})) << "no dbus-daemon";
    const std::string address = bus.FirstLine();
    env.emplace_back("DBUS_SESSION_BUS_ADDRESS", address);
    auto watcher = std::make_unique<FakeWatcher>(address);
    ASSERT_TRUE(watcher->Ok());
    ASSERT_TRUE(StartTray());
    StartClient();
    ASSERT_TRUE(Until([&] { return !Layouts().empty() && MainWindow(); }, kLimit)) << StoreLog();
    const Box main = *MainWindow();
    ASSERT_TRUE(Until([&] { return !watcher->Items().empty(); }, kLimit)) << "the item never registered";
    const std::string item = watcher->Items()[0];
    EXPECT_FALSE(TrayIcon().has_value()) << "in the XEmbed tray as well as the watcher's";
    ASSERT_TRUE(ShotOfChange("sni_start", ""));
    const std::string before = Shot("sni_start_kept");

    // Hidden to the item; the host's Activate, one click, brings it back.
    auto hideAndActivate = [&](const std::string& step, const std::string& name) {
        ASSERT_TRUE(PressEscape(main));
        ASSERT_TRUE(Until([&] { return HiddenToTray(main.id); }, kLimit)) << Desktop(main.id);
        const std::string hidden = Shot(step + "_hidden");
        ASSERT_TRUE(SniCallItem(address, name, "Activate"));
        ASSERT_TRUE(Until([&] { return BackAt(main); }, kLimit)) << Desktop(main.id);
        EXPECT_TRUE(ShowsThePageAsBefore(step + "_back", before, hidden, main, kStartBand));
    };
    hideAndActivate("sni", item);

    // The shell ends: the XEmbed tray has the icon, and its click brings the window back.
    watcher.reset();
    ASSERT_TRUE(Until([&] { return TrayIcon().has_value(); }, kLimit))
        << "the XEmbed tray never got the icon";
    ASSERT_NO_FATAL_FAILURE(EscToTheTrayAndClickBack(main, "sni_gone", before, kStartBand));

    // It starts again: the item registers with it and leaves the XEmbed tray.
    watcher = std::make_unique<FakeWatcher>(address);
    ASSERT_TRUE(watcher->Ok());
    ASSERT_TRUE(Until([&] { return !watcher->Items().empty(); }, kLimit)) << "never registered again";
    EXPECT_TRUE(Until([&] { return !TrayIcon().has_value(); }, kLimit));
    hideAndActivate("sni_again", watcher->Items()[0]);

    // No tray at all: Esc minimizes.
    watcher.reset();
    tray.Stop();
    ASSERT_TRUE(Until([&] { return !TrayIcon().has_value(); }, kLimit));
    ASSERT_TRUE(PressEscape(main));
    ASSERT_TRUE(Until([&] { return Minimized(main.id); }, kLimit)) << Desktop(main.id);
    const std::string hidden = Shot("sni_none_minimized");
    ASSERT_TRUE(UnderManager() ? Xdo("windowactivate " + main.id) : SecondStart());
    ASSERT_TRUE(Until([&] { return BackAt(main); }, kLimit)) << Desktop(main.id);
    EXPECT_TRUE(ShowsThePageAsBefore("sni_none_back", before, hidden, main, kStartBand));

    ASSERT_EQ(kill(client, SIGTERM), 0);
    EXPECT_EQ(ExitStatus(kLimit), 0);
}

} // namespace
