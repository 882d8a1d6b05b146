// The main window's frame as a user meets it on the built client: bare, and under a window
// manager (the ".openbox" and ".metacity" copies). After any sequence of user-mode switches no row
// of the window is left unpainted on any tab; the tool bar's empty band acts as the caption (a
// drag moves the window through the manager, a double click maximizes and restores, a right click
// opens the window menu with the items the window's state allows); a reader covers the work area
// and the main window behind it shows the frame's background, never black. Under the tiling
// manager i3 the window in a half-screen tile is laid out for the size it has, with its caption
// buttons at its right edge, and both readers cover the work area. Every step leaves its
// screenshot in the build folder as frame_<n>_<step>.png.
#include "tests/client/ClientFixture.h"

namespace {

using namespace clienttest;

// The bands of the window skins: the start skin's (WinSkin3.xml) and the mode skins'.
constexpr int kStartBand = 111, kModeBand = 54;
// The frame's bottom border in every main window skin.
constexpr int kBottomBorder = 2;

class ClientFrameTest : public ClientRoadTest {
protected:
    // A laptop's screen with a panel along its bottom edge that reserves its rows, as a desktop
    // session has: under a manager the work area is smaller than the screen.
    void SetUp() override {
        ownScreen = false;
        ASSERT_TRUE(display.Start("1366x768x24"));
        ClientRoadTest::SetUp();
        if (HasFatalFailure() || !withPanel)
            return;
        ASSERT_TRUE(panel.Start({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                                 "--width", "200", "--heighttype", "pixel", "--height", "30", "--SetDockType",
                                 "true", "--SetPartialStrut", "true", "--transparent", "false"},
                                false));
        if (XvfbDisplay::WindowManagerWanted()) {
            ASSERT_TRUE(Until([&] { return WorkArea().h == 768 - 30; }, kLimit))
                << "the window manager never took the panel's rows out of its work area";
        }
    }
    void TearDown() override {
        ClientRoadTest::TearDown();
        panel.Stop();
    }

    // The work area the window fills at start: the manager's, or the whole screen without one.
    Box WorkArea() {
        Box b;
        const std::string v = Prop("-root", "_NET_WORKAREA");
        if (std::sscanf(v.c_str(), "%d, %d, %d, %d", &b.x, &b.y, &b.w, &b.h) == 4 && b.w > 0)
            return b;
        return Box{0, 0, 1366, 768, ""};
    }
    // Starts the client and waits until its window fills the work area with the store page
    // painted; the window then.
    std::optional<Box> StartFillingTheWorkArea() {
        StartClient();
        const Box work = WorkArea();
        std::optional<Box> main;
        if (!Until(
                [&] {
                    main = MainWindow();
                    return main && main->x == work.x && main->y == work.y && main->w == work.w &&
                           main->h == work.h && !Layouts().empty();
                },
                kLimit)) {
            ADD_FAILURE() << "the main window does not fill the work area " << work.w << "x" << work.h << "+"
                          << work.x << "+" << work.y << " with its page: " << Describe(main);
            return std::nullopt;
        }
        return main;
    }
    static std::string Describe(const std::optional<Box>& b) {
        return b ? std::to_string(b->w) + "x" + std::to_string(b->h) + "+" + std::to_string(b->x) + "+" +
                       std::to_string(b->y)
                 : std::string("no window");
    }
    bool Tool(const std::string& line) { return std::system((line + " >/dev/null 2>&1").c_str()) == 0; }
    bool Click(int x, int y, int button = 1) {
        return Xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click " +
                   std::to_string(button));
    }
    // Clicks the store page's mode button, where its last report says it is, in the window whose
    // band is this high; true once the user record keeps the mode switched to.
    ::testing::AssertionResult SwitchMode(const Box& main, int band, int mode) {
        auto box = ParseBox(Layouts().back()["mode"]);
        if (!box)
            return ::testing::AssertionFailure() << "the page did not say where its mode button is";
        if (!Click(main.x + kViewLeft + box->cx(), main.y + band + box->cy()))
            return ::testing::AssertionFailure() << "xdotool failed";
        const std::string saved = "<client_mode>" + std::to_string(mode) + "</client_mode>";
        if (!Until(
                [&] {
                    // Written anew by a rename: a look at the folder in the middle of one may miss it.
                    const auto users = FilesEndingIn("user.xml");
                    return !users.empty() && ReadAll(users.begin()->first).find(saved) != std::string::npos;
                },
                kLimit))
            return ::testing::AssertionFailure() << "the mode did not switch to " << mode;
        return ::testing::AssertionSuccess();
    }
    // The screen as the step's shot; a step shot again while it is awaited keeps one file.
    std::string FrameShot(const std::string& step) {
        if (step != lastStep) {
            ++frameShots;
            lastStep = step;
        }
        const std::string path =
            XvfbDisplay::ShotPath("frame_" + std::to_string(frameShots) + "_" + step + ".png");
        std::system(("import -window root png24:" + path + " >/dev/null 2>&1").c_str());
        return path;
    }
    // A pixel of an image surface as "r,g,b", as PixelAt gives it.
    static std::string Rgb(cairo_surface_t* s, int x, int y) {
        const uint32_t p = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                             y * cairo_image_surface_get_stride(s))[x];
        return std::to_string(p >> 16 & 0xFF) + "," + std::to_string(p >> 8 & 0xFF) + "," +
               std::to_string(p & 0xFF);
    }
    // The first row of the window, from `top` down to its bottom border, that no child covers:
    // one that shows nothing but the colours given (an unpainted surface's black, the frame's own
    // background) across its width, sampled at 24 places; -1 when the children cover every row.
    static int FirstUncoveredRow(const std::string& png, const Box& win, int top,
                                 const std::set<std::string>& uncovered) {
        cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
        int found = -2;
        if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
            found = -1;
            cairo_surface_flush(s);
            const int h = cairo_image_surface_get_height(s), w = cairo_image_surface_get_width(s);
            for (int y = win.y + top; found < 0 && y < std::min(h, win.y + win.h - kBottomBorder); ++y) {
                bool bare = true;
                for (int i = 0; bare && i < 24; ++i) {
                    const int x = std::clamp(win.x + 4 + (win.w - 8) * i / 23, 0, w - 1);
                    bare = uncovered.count(Rgb(s, x, y)) > 0;
                }
                if (bare)
                    found = y - win.y;
            }
        }
        cairo_surface_destroy(s);
        return found;
    }
    // Waits until the page view covers every row of the window below the band down to the bottom
    // border, and keeps the step's shot. edge: the window skin's edge picture.
    ::testing::AssertionResult ViewReachesTheBottomBorder(const std::string& step, int band,
                                                          const char* edge) {
        std::set<std::string> uncovered = FrameBackground(edge, band);
        uncovered.insert("0,0,0");
        std::string shot;
        int row = -2;
        std::optional<Box> win;
        const bool covered = Until(
            [&] {
                win = MainWindow();
                if (!win)
                    return false;
                shot = FrameShot(step);
                row = FirstUncoveredRow(shot, *win, band, uncovered);
                return row == -1;
            },
            std::chrono::seconds(20));
        if (covered)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << step << ": row " << row << " of the window (" << Describe(win)
                                             << ") shows no page, shot " << shot;
    }

    // Whether the window is maximized as the desktop sees it: the manager's state, or without a
    // manager the window filling the work area.
    bool Maximized(const Box& win) {
        const Box work = WorkArea();
        const bool fills = win.x == work.x && win.y == work.y && win.w == work.w && win.h == work.h;
        if (!XvfbDisplay::WindowManagerWanted())
            return fills;
        const std::string state = Prop(win.id, "_NET_WM_STATE");
        return fills && state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
               state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
    }
    bool Is(const std::optional<Box>& b, int x, int y, int w, int h) {
        return b && b->x == x && b->y == y && b->w == w && b->h == h;
    }
    // Drags the frame's bottom right corner until the window has the size; false when it never
    // gets it.
    bool DragTheCornerTo(const Box& win, int w, int h) {
        Xdo("mousemove " + std::to_string(win.x + win.w - 1) + " " + std::to_string(win.y + win.h - 1) +
            " mousedown 1");
        const bool sized = Until(
            [&] {
                Xdo("mousemove " + std::to_string(win.x + w) + " " + std::to_string(win.y + h));
                return Is(MainWindow(), win.x, win.y, w, h);
            },
            kLimit);
        return Xdo("mouseup 1") && sized;
    }
    // The client's popup menu while it is up.
    std::optional<Box> Menu() {
        for (const Box& b : SmallClientWindows())
            if (b.w > 100 && b.h > 60)
                return b;
        return std::nullopt;
    }

    // The middle of the active and the inactive half of a window skin's edge picture: the frame's
    // background inside its borders.
    static std::set<std::string> FrameBackground(const char* edge, int band) {
        const std::string png = std::string(PROJECT_BINARY_DIR) + "/res/skin/" + edge;
        cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
        const int w = cairo_image_surface_get_width(s), half = cairo_image_surface_get_height(s) / 2;
        cairo_surface_destroy(s);
        const int y = band + (half - band - kBottomBorder) / 2;
        return {PixelAt(png, w / 2, y), PixelAt(png, w / 2, half + y)};
    }

    // Waits until a shot taken by `shoot` shows the reference's region ra alike at rb; a failure
    // says what was awaited and names the last shot.
    ::testing::AssertionResult ComesToShowAlike(const std::string& reference, const Box& ra, const Box& rb,
                                                const std::function<std::string()>& shoot,
                                                const std::string& what) {
        std::string shot;
        if (Until(
                [&] {
                    shot = shoot();
                    return RegionsAlike(reference, ra, shot, rb);
                },
                std::chrono::seconds(20)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << what << ", shot " << shot;
    }
    // Whether two screenshots show a region alike, each at its own place: no more than a few
    // pixels clearly apart (a channel more than 48 off).
    static bool RegionsAlike(const std::string& a, const Box& ra, const std::string& b, const Box& rb) {
        cairo_surface_t* sa = cairo_image_surface_create_from_png(a.c_str());
        cairo_surface_t* sb = cairo_image_surface_create_from_png(b.c_str());
        size_t apart = SIZE_MAX;
        if (cairo_surface_status(sa) == CAIRO_STATUS_SUCCESS &&
            cairo_surface_status(sb) == CAIRO_STATUS_SUCCESS && ra.w == rb.w && ra.h == rb.h && ra.x >= 0 &&
            rb.x >= 0 && ra.y >= 0 && rb.y >= 0 && ra.x + ra.w <= cairo_image_surface_get_width(sa) &&
            rb.x + rb.w <= cairo_image_surface_get_width(sb) &&
            ra.y + ra.h <= cairo_image_surface_get_height(sa) &&
            rb.y + rb.h <= cairo_image_surface_get_height(sb)) {
            cairo_surface_flush(sa);
            cairo_surface_flush(sb);
            apart = 0;
            for (int y = 0; y < ra.h; ++y)
                for (int x = 0; x < ra.w; ++x) {
                    const uint32_t pa = reinterpret_cast<const uint32_t*>(
                        cairo_image_surface_get_data(sa) +
                        (ra.y + y) * cairo_image_surface_get_stride(sa))[ra.x + x];
                    const uint32_t pb = reinterpret_cast<const uint32_t*>(
                        cairo_image_surface_get_data(sb) +
                        (rb.y + y) * cairo_image_surface_get_stride(sb))[rb.x + x];
                    for (int shift : {0, 8, 16})
                        if (std::abs(static_cast<int>(pa >> shift & 0xFF) -
                                     static_cast<int>(pb >> shift & 0xFF)) > 48) {
                            ++apart;
                            break;
                        }
                }
        }
        cairo_surface_destroy(sa);
        cairo_surface_destroy(sb);
        return apart <= 8;
    }

    bool withPanel = true;
    PeerProcess panel;
    int frameShots = 0;
    std::string lastStep;
};

// Under the tiling manager i3 with a configuration of its own (no bar, no borders): it tiles
// every window that does not ask to float, at the size of its tile, whatever the window's
// smallest size.
class ClientUnderTilingManager : public ClientFrameTest {
protected:
    void SetUp() override {
        setenv("KESTRIN_TEST_WM", "i3", 1);
        withPanel = false;
        ClientFrameTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(display.HasWindowManager());
    }
    void TearDown() override {
        ClientFrameTest::TearDown();
        unsetenv("KESTRIN_TEST_WM");
    }
    bool I3(const std::string& command) { return Tool("i3-msg '" + command + "'"); }
};

// The user-mode switch, into the mode and back, twice; after each, every tab is shown in turn, and
// the page view of each must reach the bottom border. Every tab has been shown once before the
// first switch, as a user's have: a view hidden while the switch gives it its new place must take
// that place when it is shown again.
TEST_F(ClientFrameTest, EveryModeSwitchLeavesEveryTabPaintedToTheBottomBorder) {
    auto main = StartFillingTheWorkArea();
    ASSERT_TRUE(main);
    ASSERT_TRUE(ViewReachesTheBottomBorder("start", kStartBand, "win_edge3.png"));
    // The start skin's tabs (ToolBar3.xml) end 168 px from the right edge: the shelf's 136 px
    // wide, the book store's and the magazine store's 130 px each.
    const struct {
        const char* name;
        int fromRight;
    } startTabs[] = {{"book", 168 + 136 + 65}, {"shelf", 168 + 68}, {"magazine", 168 + 266 + 65}};
    for (const auto& tab : startTabs) {
        ASSERT_TRUE(Click(main->x + main->w - tab.fromRight, main->y + 50));
        EXPECT_TRUE(
            ViewReachesTheBottomBorder(std::string("start_") + tab.name, kStartBand, "win_edge3.png"));
    }
    // The mode skins' tabs (ToolBar.xml, ToolBar2.xml): the tool bar starts 181 px in, and its
    // tabs are 85, 85 and 113 px wide side by side, 11 px down.
    const struct {
        const char* name;
        int x;
    } tabs[] = {{"book", 181 + 85 + 42}, {"shelf", 181 + 170 + 56}, {"magazine", 181 + 42}};
    int mode = 0, band = kStartBand;
    for (const char* step : {"enter", "back", "enter_again", "back_again"}) {
        SCOPED_TRACE(step);
        mode = 1 - mode;
        ASSERT_TRUE(SwitchMode(*main, band, mode));
        band = kModeBand;
        const char* edge = mode == 1 ? "win_edge.png" : "win_edge2.png";
        EXPECT_TRUE(ViewReachesTheBottomBorder(std::string(step) + "_magazine", kModeBand, edge));
        for (const auto& tab : tabs) {
            ASSERT_TRUE(Click(main->x + tab.x, main->y + 31));
            EXPECT_TRUE(ViewReachesTheBottomBorder(std::string(step) + "_" + tab.name, kModeBand, edge));
        }
    }
}

// The user-mode switch on a store page loads the shelf page of the new mode behind that page; the
// shelf tab, shown next, shows that page drawn, into the mode and back, twice. The two shelf pages
// and the store page each start their head with a colour of their own.
TEST_F(ClientFrameTest, AModeSwitchOnAStorePageShowsTheShelfPageOfTheNewModeDrawn) {
    auto main = StartFillingTheWorkArea();
    ASSERT_TRUE(main);
    const char* const kStoreHead = "47,77,99";                   // the store page's #2f4d63
    const char* const kShelfHead[] = {"109,82,57", "54,90,109"}; // #6d5239, and #365a6d in the mode
    // Waits until the page view's top row, below the band, shows the head colour given.
    auto viewShows = [&](const std::string& step, int band, const std::string& rgb) {
        std::string seen;
        const bool shown = Until(
            [&] {
                seen = PixelAt(FrameShot(step), main->x + kViewLeft + 4, main->y + band + 1);
                int r = 0, g = 0, b = 0, wr = 0, wg = 0, wb = 0;
                return std::sscanf(seen.c_str(), "%d,%d,%d", &r, &g, &b) == 3 &&
                       std::sscanf(rgb.c_str(), "%d,%d,%d", &wr, &wg, &wb) == 3 && std::abs(r - wr) <= 4 &&
                       std::abs(g - wg) <= 4 && std::abs(b - wb) <= 4;
            },
            std::chrono::seconds(20));
        if (shown)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << step << ": the view's head shows " << seen << ", not " << rgb;
    };
    // The start skin's shelf and magazine tabs; the mode skins' (see the test above).
    ASSERT_TRUE(Click(main->x + main->w - (168 + 68), main->y + 50));
    ASSERT_TRUE(viewShows("start_shelf", kStartBand, kShelfHead[0]));
    ASSERT_TRUE(Click(main->x + main->w - (168 + 266 + 65), main->y + 50));
    ASSERT_TRUE(viewShows("start_magazine", kStartBand, kStoreHead));
    int mode = 0, band = kStartBand;
    for (const char* step : {"enter", "back", "enter_again", "back_again"}) {
        SCOPED_TRACE(step);
        mode = 1 - mode;
        ASSERT_TRUE(SwitchMode(*main, band, mode));
        band = kModeBand;
        ASSERT_TRUE(Click(main->x + 181 + 170 + 56, main->y + 31));
        EXPECT_TRUE(viewShows(std::string(step) + "_shelf", kModeBand, kShelfHead[mode]));
        EXPECT_TRUE(ViewReachesTheBottomBorder(std::string(step) + "_shelf", kModeBand,
                                               mode == 1 ? "win_edge.png" : "win_edge2.png"));
        ASSERT_TRUE(Click(main->x + 181 + 42, main->y + 31));
        ASSERT_TRUE(viewShows(std::string(step) + "_magazine", kModeBand, kStoreHead));
    }
}

// The start skin's tool bar fills the band between the logo and the caption buttons, and shows
// its tabs at its right end: the rest of it is caption. The window, made smaller than the work
// area by its own frame's corner, is dragged by the band (through the manager when there is one),
// maximized and restored by double clicks there, and a right click there opens the window menu,
// whose items are enabled as the window's state allows: their keys (R for 还原, X for 最大化) are
// pressed one after the other, the one of a greyed item doing nothing.
TEST_F(ClientFrameTest, TheToolBarsBareBandMovesMaximizesAndOpensTheWindowMenu) {
    const Box work = WorkArea();
    auto main = StartFillingTheWorkArea();
    ASSERT_TRUE(main);
    const int bandX = 236 + 40, bandY = 50;
    const std::string workBand = std::to_string(work.x + bandX) + " " + std::to_string(work.y + bandY);
    // A manager may mark the window maximized as it starts filling the work area (kwin does): the
    // menu's 还原 then gives it a place of its own, three quarters of the work area, inside it
    // (where, the manager may decide).
    if (XvfbDisplay::WindowManagerWanted()) {
        ASSERT_TRUE(Tool("wmctrl -i -r " + main->id + " -b add,maximized_vert,maximized_horz"));
    } else {
        ASSERT_TRUE(Xdo("mousemove " + workBand + " click --repeat 2 --delay 80 1"));
    }
    ASSERT_TRUE(Until(
        [&] {
            auto m = MainWindow();
            return m && Maximized(*m);
        },
        kLimit));
    ASSERT_TRUE(Xdo("mousemove " + workBand + " click 3"));
    ASSERT_TRUE(Until([&] { return Menu().has_value(); }, kLimit)) << "no window menu came up";
    ASSERT_TRUE(Xdo("key r"));
    const int rw = work.w * 3 / 4, rh = std::max(work.h * 3 / 4, 500);
    EXPECT_TRUE(Until(
        [&] {
            main = MainWindow();
            return main && main->w == rw && main->h == rh && main->x >= work.x && main->y >= work.y &&
                   main->x + rw <= work.x + work.w && main->y + rh <= work.y + work.h && !Maximized(*main);
        },
        kLimit))
        << "the restore left the window at " << Describe(MainWindow());
    ASSERT_TRUE(main);
    FrameShot("restored_from_start");

    const int w = 1000, h = 520;
    // The frame's bottom right corner, dragged up and left.
    ASSERT_TRUE(DragTheCornerTo(*main, w, h))
        << "the corner drag left the window at " << Describe(MainWindow());
    main = MainWindow();
    FrameShot("smaller");

    // A drag on the bare band, left of the tabs, moves the window by as much as the pointer.
    const int dx = 120, dy = 60;
    ASSERT_TRUE(Xdo("mousemove " + std::to_string(main->x + bandX) + " " + std::to_string(main->y + bandY) +
                    " mousedown 1"));
    int wiggle = 0;
    const bool moved = Until(
        [&] {
            // Moved on, a pixel either way, until the window follows: a manager takes over the
            // drag once it has the request, and follows the pointer from then on.
            wiggle = 1 - wiggle;
            Xdo("mousemove " + std::to_string(main->x + bandX + dx + wiggle) + " " +
                std::to_string(main->y + bandY + dy));
            Xdo("mousemove " + std::to_string(main->x + bandX + dx) + " " +
                std::to_string(main->y + bandY + dy));
            return Is(MainWindow(), main->x + dx, main->y + dy, w, h);
        },
        kLimit);
    ASSERT_TRUE(Xdo("mouseup 1"));
    ASSERT_TRUE(moved) << "the drag on the band left the window at " << Describe(MainWindow());
    FrameShot("dragged");
    const Box placed = *MainWindow();

    // A double click there maximizes the window, and another restores it where it was.
    const std::string at = std::to_string(placed.x + bandX) + " " + std::to_string(placed.y + bandY);
    ASSERT_TRUE(Xdo("mousemove " + at + " click --repeat 2 --delay 80 1"));
    EXPECT_TRUE(Until(
        [&] {
            auto m = MainWindow();
            return m && Maximized(*m);
        },
        kLimit))
        << "the double click left the window at " << Describe(MainWindow());
    FrameShot("maximized");
    const std::string& maxAt = workBand;
    ASSERT_TRUE(Xdo("mousemove " + maxAt + " click --repeat 2 --delay 80 1"));
    EXPECT_TRUE(Until([&] { return Is(MainWindow(), placed.x, placed.y, w, h); }, kLimit))
        << "the second double click left the window at " << Describe(MainWindow());
    FrameShot("restored");

    // The window menu at a right click on the band: restored, 还原 is greyed and 最大化 maximizes;
    // maximized, 最大化 is greyed and 还原 restores.
    const struct {
        const char* step;
        std::string at, keys;
        bool maximizedAfter;
    } menus[] = {
        {"menu_restored", at, "r x", true},
        {"menu_maximized", maxAt, "x r", false},
    };
    for (const auto& m : menus) {
        SCOPED_TRACE(m.step);
        ASSERT_TRUE(Xdo("mousemove " + m.at + " click 3"));
        ASSERT_TRUE(Until([&] { return Menu().has_value(); }, kLimit)) << "no window menu came up";
        FrameShot(m.step);
        for (std::istringstream keys(m.keys); keys;) {
            std::string key;
            if (keys >> key) {
                ASSERT_TRUE(Xdo("key " + key));
            }
        }
        EXPECT_TRUE(Until(
            [&] {
                auto win = MainWindow();
                return !Menu() && win &&
                       (m.maximizedAfter ? Maximized(*win) : Is(win, placed.x, placed.y, w, h));
            },
            kLimit))
            << "the menu's keys \"" << m.keys << "\" left the window at " << Describe(MainWindow());
    }
    FrameShot("menu_done");
}

// The manager maximizes and restores the window again and again: after each size change has
// settled, the band shows the gear and the close button at the window's right edge as it did when
// the window first filled the work area, never a band left at the other size (without a manager
// the band's double clicks maximize and restore). The corner drag that makes the window smaller
// first must leave it drawn for its new size too.
TEST_F(ClientFrameTest, AfterEveryMaximizeAndRestoreTheBandIsDrawnForTheNewSize) {
    const Box work = WorkArea();
    auto main = StartFillingTheWorkArea();
    ASSERT_TRUE(main);
    const int right = 170;
    // One shot for each size, taken again at each step.
    auto shoot = [this](const std::string& size) {
        const std::string path = XvfbDisplay::ShotPath("frame_band_" + size + ".png");
        ScreenTo(path);
        return path;
    };
    // The band's right end as the window first shows it, filling the work area: the caption
    // buttons look the same at every width, so every later size must come to show them alike.
    // The window has the keyboard (its band drawn active, as after the drag's click), the pointer
    // rests on the page, away from the caption buttons, and the band has come to rest (two shots
    // in a row alike).
    ASSERT_TRUE(Until([&] { return ActiveWindow() == main->id; }, kLimit))
        << "the main window has not the keyboard: " << ActiveWindow();
    ASSERT_TRUE(Xdo("mousemove " + std::to_string(main->x + 300) + " " + std::to_string(main->y + 300)));
    const Box start{main->x + main->w - right, main->y, right, kStartBand, ""};
    std::string reference;
    ASSERT_TRUE(Until(
        [&] {
            reference = shoot("reference");
            return RegionsAlike(reference, start, shoot("settle"), start);
        },
        kLimit))
        << "the band never came to rest at the start";
    const int w = 1000, h = 520;
    ASSERT_TRUE(DragTheCornerTo(*main, w, h))
        << "the corner drag left the window at " << Describe(MainWindow());
    main = MainWindow();
    ASSERT_TRUE(Xdo("mousemove " + std::to_string(main->x + 300) + " " + std::to_string(main->y + 300)));
    const Box buttons{main->x + w - right, main->y, right, kStartBand, ""};
    EXPECT_TRUE(ComesToShowAlike(
        reference, start, buttons, [&] { return shoot("smaller"); },
        "the band is not drawn for the size the corner drag gave"));
    const std::string band = std::to_string(main->x + 236 + 40) + " " + std::to_string(main->y + 50);
    const std::string workBand = std::to_string(work.x + 236 + 40) + " " + std::to_string(work.y + 50);
    auto toggle = [&](bool maximize) {
        if (!XvfbDisplay::WindowManagerWanted())
            return Xdo("mousemove " + (maximize ? band : workBand) +
                       " click --repeat 2 --delay 80 1 mousemove " + std::to_string(main->x + 300) + " " +
                       std::to_string(main->y + 300));
        return Tool("wmctrl -i -r " + main->id + " -b " + (maximize ? "add" : "remove") +
                    ",maximized_vert,maximized_horz");
    };
    for (int round = 0; round < 11; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(toggle(true));
        std::optional<Box> now;
        ASSERT_TRUE(Until([&] { return (now = MainWindow()) && Maximized(*now); }, kLimit))
            << Describe(MainWindow());
        EXPECT_TRUE(ComesToShowAlike(
            reference, start, Box{now->x + now->w - right, now->y, right, kStartBand, ""},
            [&] { return shoot("maximized"); }, "the maximized band is not drawn for its size"));
        ASSERT_TRUE(toggle(false));
        ASSERT_TRUE(Until([&] { return Is(MainWindow(), main->x, main->y, w, h); }, kLimit))
            << Describe(MainWindow());
        EXPECT_TRUE(ComesToShowAlike(
            reference, start, buttons, [&] { return shoot("restored"); },
            "the restored band is not drawn for its size"));
    }
}

// A reader opened over the main window hides its views; moved aside (by the manager, or by any
// program without one), it uncovers the main window, whose inside shows the frame's background.
TEST_F(ClientFrameTest, AReaderMovedAsideUncoversTheFramesBackgroundNotBlack) {
    const std::string package = FetchPackage("m3");
    ASSERT_FALSE(package.empty());
    StartClient(package);
    std::optional<Box> reader, main;
    ASSERT_TRUE(Until([&] { return (reader = ShownReader()) && (main = MainWindow()); }, kLimit))
        << "no reader came up over the main window";
    // The reader has come to rest, with the keyboard, before it is moved.
    ASSERT_TRUE(Until([&] { return (reader = ShownReader()) && ActiveWindow() == reader->id; }, kLimit))
        << "the reader has not the keyboard: " << ActiveWindow();
    FrameShot("reader");
    // Moved and narrowed so that it stays on the work area, as managers keep a window that fits.
    const int dx = 400, dy = 250;
    const std::string x = std::to_string(reader->x + dx), y = std::to_string(reader->y + dy),
                      w = std::to_string(reader->w - dx), h = std::to_string(reader->h - dy);
    std::optional<Box> moved;
    ASSERT_TRUE(Until(
        [&] {
            // As a pager asks the manager (some managers take no program's own moves), or
            // directly without one; the reader shown now, whose place the program may still be
            // setting as it starts.
            moved = ShownReader();
            if (!moved)
                return false;
            if (XvfbDisplay::WindowManagerWanted())
                Tool("wmctrl -i -r " + moved->id + " -e 0," + x + "," + y + "," + w + "," + h);
            else
                Xdo("windowmove " + moved->id + " " + x + " " + y + " windowsize " + moved->id + " " + w +
                    " " + h);
            moved = ShownReader();
            return moved && moved->x == reader->x + dx && moved->y == reader->y + dy;
        },
        kLimit))
        << "the reader could not be moved: " << Describe(ShownReader());
    const auto background = FrameBackground("win_edge3.png", kStartBand);
    std::string shot, seen;
    EXPECT_TRUE(Until(
        [&] {
            shot = FrameShot("reader_moved");
            // The main window's inside left of and above the reader's new place.
            moved = ShownReader();
            if (!moved)
                return false;
            for (int y = main->y + kStartBand + 10; y < main->y + main->h - kBottomBorder; y += 40)
                for (int x = main->x + 10; x < main->x + main->w - kBottomBorder; x += 60) {
                    // Clear of the reader and of the shadow a compositing manager draws.
                    if (x >= moved->x - 24 && y >= moved->y - 24)
                        continue;
                    const std::string p = PixelAt(shot, x, y);
                    if (!background.count(p)) {
                        seen = p + " at " + std::to_string(x) + "," + std::to_string(y);
                        return false;
                    }
                }
            return true;
        },
        std::chrono::seconds(20)))
        << "the main window shows " << seen << ", not the frame's background, shot " << shot;
}

// Beside another window the main window gets half the screen, less than the start skin's
// smallest width: it is laid out for the width it has, its caption buttons at its right edge as
// in the whole screen, and a page opened in it takes the view's width.
TEST_F(ClientUnderTilingManager, InAHalfScreenTileTheFrameKeepsItsButtonsAtTheEdgeAndThePageReflows) {
    StartClient();
    std::optional<Box> main;
    ASSERT_TRUE(Until([&] { return (main = MainWindow()) && main->w == 1366 && !Layouts().empty(); }, kLimit))
        << "the main window does not fill the screen: " << Describe(MainWindow());
    ASSERT_TRUE(Xdo("mousemove 5 400"));
    // The gear and the close button, up to the right edge.
    const int right = 170;
    std::string whole;
    const std::string settle = XvfbDisplay::ShotPath("frame_tile_settle.png");
    ASSERT_TRUE(Until(
        [&] {
            std::system(("import -window root png24:" + settle + " >/dev/null 2>&1").c_str());
            whole = FrameShot("tile_whole");
            return SamePixels(settle, whole);
        },
        kLimit))
        << "the window never came to rest";
    // An empty container beside it takes the other half of the screen, and the keyboard.
    ASSERT_TRUE(I3("open"));
    ASSERT_TRUE(Until([&] { return (main = MainWindow()) && main->w == 683; }, kLimit))
        << "the window did not take its half: " << Describe(MainWindow());
    ASSERT_TRUE(I3("[id=" + main->id + "] focus"));
    // Once the page has come to rest in its new width (two shots alike).
    std::string half;
    EXPECT_TRUE(Until(
        [&] {
            std::system(("import -window root png24:" + settle + " >/dev/null 2>&1").c_str());
            half = FrameShot("tile_half");
            return SamePixels(settle, half) &&
                   RegionsAlike(whole, Box{1366 - right, 0, right, kStartBand, ""}, half,
                                Box{main->x + main->w - right, main->y, right, kStartBand, ""});
        },
        std::chrono::seconds(20)))
        << "the caption buttons are not at the half window's right edge, shot " << half;
    std::filesystem::remove(settle);

    // The book store, opened now, lays itself out in the view's width.
    const size_t reports = Layouts().size();
    ASSERT_TRUE(Click(main->x + main->w - 168 - 136 - 65, main->y + 50));
    std::map<std::string, std::string> layout;
    ASSERT_TRUE(Until(
        [&] {
            if (Layouts().size() <= reports)
                return false;
            layout = Layouts().back();
            return true;
        },
        kLimit))
        << "the book store never reported";
    EXPECT_EQ(layout["view"], std::to_string(main->w - 4));
    auto form = ParseBox(layout["login-form"]);
    ASSERT_TRUE(form);
    EXPECT_LE(form->x + form->w, main->w - 4) << "the login form is cut off";
    FrameShot("tile_book_store");

    // The magazine tab, the leftmost, is whole too: it brings the magazine store back.
    ASSERT_TRUE(Click(main->x + main->w - 168 - 266 - 65, main->y + 50));
    const Box page{main->x + 2, main->y + kStartBand, main->w - 4, main->h - kStartBand - 2, ""};
    EXPECT_TRUE(ComesToShowAlike(
        half, page, page, [&] { return FrameShot("tile_magazine_again"); },
        "the magazine tab did not bring its store back"));
}

// Under a tiling manager a reader must still cover the work area, over the main window: the
// HTML reading window from a package handed over at start, then the movie reader.
TEST_F(ClientUnderTilingManager, BothReadersCoverTheScreen) {
    const std::string html = FetchPackage("m3"), movie = FetchPackage("f1");
    ASSERT_FALSE(html.empty());
    ASSERT_FALSE(movie.empty());
    StartClient(html);
    std::optional<Box> reader;
    auto covers = [&] {
        return (reader = ShownReader()) && reader->x == 0 && reader->y == 0 && reader->w == 1366 &&
               reader->h == 768;
    };
    ASSERT_TRUE(Until(covers, kLimit)) << "the reading window is at " << Describe(ShownReader());
    // Its page below the reading strip, once painted on the reading page's grey (#E1E1E1).
    std::string shot;
    EXPECT_TRUE(Until(
        [&] {
            shot = FrameShot("tile_html_reader");
            return ColourBox(shot, Box{0, 100, 1366, 668, ""},
                             [](int r, int g, int b) { return r == 225 && g == 225 && b == 225; })
                .has_value();
        },
        kLimit))
        << "the reading window's page never painted, shot " << shot;
    const std::string htmlReader = reader->id;

    // The movie, handed over by a second start, replaces it.
    const pid_t second = Spawn({"-p", movie});
    int status = -1;
    ASSERT_TRUE(Until([&] { return waitpid(second, &status, WNOHANG) == second; }, kLimit));
    EXPECT_TRUE(Until([&] { return covers() && reader->id != htmlReader; }, kLimit))
        << "the movie reader is at " << Describe(ShownReader());
    ASSERT_TRUE(reader);
    EXPECT_TRUE(MovieShowsPage(*reader, "f1", 1, XvfbDisplay::ShotPath("frame_tile_movie_reader.png")))
        << "the movie never showed its first page";
}

} // namespace
