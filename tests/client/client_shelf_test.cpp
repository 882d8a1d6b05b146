// The shelf of the client as a user starts it, against a store that sends what no store should:
// a category list of 50 MB or of 500,000 entries (the shelf still opens, SIGTERM still ends the
// program, and the last good list stays, the user's alone), items whose names and dates hold the
// characters the shelf's texts are made of (each shows on its tile), and a logoff on a store page
// after which the shelf's header says the user is logged out. Screenshots go to the build folder
// as road_<n>_<step>.png.
#include "tests/client/ClientFixture.h"

#include <cctype>

namespace {

using namespace clienttest;

constexpr auto kEnd = std::chrono::seconds(10); // SIGTERM to the process's exit, at most

class ClientShelfTest : public ClientRoadTest {
protected:
    fs::path DataFile(const char* name) {
        return root.sub(std::string("data/Tavonel/kestrin4.0/Data/") + name);
    }
    size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // Starts the client and waits until its store page has painted and both category lists
    // were asked for; the screen then, as the last shot.
    std::string StartAndWaitForTheCategories(const std::string& step) {
        const size_t before = Count(StoreLog(), "act=sortClass");
        const size_t layouts = Layouts().size();
        StartClient();
        EXPECT_TRUE(Until([&] { return Layouts().size() > layouts; }, kLimit)) << StoreLog();
        EXPECT_TRUE(Until([&] { return Count(StoreLog(), "act=sortClass") >= before + 2; }, kLimit))
            << StoreLog();
        return Shot(step);
    }
    void EndWithSigterm() {
        ASSERT_EQ(kill(client, SIGTERM), 0);
        EXPECT_EQ(ExitStatus(kEnd), 0) << "SIGTERM did not end the program";
    }
    static bool UsersAlone(const fs::path& p) {
        return fs::status(p).permissions() == (fs::perms::owner_read | fs::perms::owner_write);
    }
};

TEST_F(ClientShelfTest, ACategoryListBeyondAnyStoresLeavesTheShelfOpeningAndSigtermEndingTheProgram) {
    // A first start keeps the store's usual lists, and an item of the category "时尚" comes to
    // the shelf, whose page then offers that category.
    StartAndWaitForTheCategories("categories_first");
    ASSERT_TRUE(
        Until([&] { return fs::exists(DataFile("MagClass.xml")) && fs::exists(DataFile("BookClass.xml")); },
              kLimit));
    ASSERT_TRUE(ClickInPage(Layouts().back(), "download-m1"));
    ASSERT_TRUE(Until([&] { return FilesEndingIn("[m1].exe").size() == 1 && FilesEndingIn(".temp").empty(); },
                      kLimit));
    EndWithSigterm();
    const std::string good = ReadAll(DataFile("MagClass.xml"));
    ASSERT_NE(good.find("<sort id=\"11\""), std::string::npos) << good;
    EXPECT_TRUE(UsersAlone(DataFile("MagClass.xml")));
    EXPECT_TRUE(UsersAlone(DataFile("BookClass.xml")));

    for (const char* answer : {"bytes=50000000", "entries=500000"}) {
        SCOPED_TRACE(answer);
        for (const char* kind : {"mag", "book"})
            Get(std::string("/_control/categories?class=") + kind + "&" + answer);
        const std::string store = StartAndWaitForTheCategories(std::string("categories_") + answer);
        ClickShelfTab();
        EXPECT_TRUE(ShotOfChange(std::string("categories_shelf_") + answer, store))
            << "the shelf never came up";
        EndWithSigterm();
        EXPECT_EQ(ReadAll(DataFile("MagClass.xml")), good) << "the last good list was not kept";
        EXPECT_TRUE(UsersAlone(DataFile("MagClass.xml")));
    }
}

TEST_F(ClientShelfTest, SigtermWhileALongCategoryListComesInOrWithOneOnDiskEndsTheProgram) {
    // The list comes in slowly, in chunks: the program is ended while it does.
    Get("/_control/categories?class=mag&bytes=50000000");
    Get("/_control/categories?class=book&bytes=50000000");
    Get("/_control/fault?path=/touch/api/&chunked=1&slow=1000&count=2");
    StartAndWaitForTheCategories("categories_coming");
    EndWithSigterm();

    // A list an earlier build kept whole, and a store that answers no list now.
    fs::create_directories(DataFile(""));
    WriteFileBytes(DataFile("MagClass.xml"),
                   "<api><sort id=\"11\" sort_name=\"x\"/>" + std::string(50 * 1024 * 1024, ' ') + "</api>");
    Get("/_control/reset");
    Get("/_control/fault?path=/touch/api/&status=500&count=2");
    const std::string store = StartAndWaitForTheCategories("categories_damaged_file");
    ClickShelfTab();
    EXPECT_TRUE(ShotOfChange("categories_damaged_file_shelf", store)) << "the shelf never came up";
    EndWithSigterm();
}

TEST_F(ClientShelfTest, ItemsOfOddNamesDownloadedFromTheStorePageShowOnTheShelfAfterARestartToo) {
    struct Odd {
        const char* pid;
        const char* name;
        const char* date;
    };
    const Odd odd[] = {
        {"odd1", "a;x,phantom,2,100,幽灵 2026,phantom", "2026 春;1"},
        {"odd2", "Tom & Jerry &amp; \"q\" 'q' <b>x</b>", "<i>d</i>"},
        {"odd3", "<img src=x onerror=\"alert(1)\"> 50% %41 back\\slash", "a\nb"},
    };
    auto q = [](const std::string& text) {
        std::string out;
        char buf[4];
        for (unsigned char c : text) {
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(buf);
        }
        return out;
    };
    for (const Odd& o : odd)
        Get(std::string("/_control/item?pid=") + o.pid + "&type=mag&name=" + q(o.name) +
            "&date=" + q(o.date));
    StartClient();
    ASSERT_TRUE(Until([&] { return Layouts().size() >= 1; }, kLimit)) << StoreLog();
    auto layout = Layouts().back();
    std::string last = Shot("odd_store");
    for (const Odd& o : odd) {
        ASSERT_TRUE(ClickInPage(layout, std::string("download-") + o.pid)) << o.pid;
        ASSERT_TRUE(
            Until([&] { return FilesEndingIn(std::string("[") + o.pid + "].exe").size() == 1; }, kLimit))
            << o.pid << " never came";
    }
    ASSERT_TRUE(Until([&] { return FilesEndingIn(".temp").empty(); }, kLimit));
    ClickShelfTab();
    EXPECT_TRUE(ShotOfChange("odd_shelf", last)) << "the shelf never came up";
    const std::string shelf = Shot("odd_shelf_kept");
    // The shelf file holds each record once.
    const std::string list = ReadAll(DataFile("MagShelf.xml"));
    for (const Odd& o : odd)
        EXPECT_EQ(Count(list, std::string("<pid>") + o.pid + "</pid>"), 1u) << o.pid;
    EndWithSigterm();

    // Started again, the shelf shows the same tiles.
    StartClient();
    ASSERT_TRUE(Until([&] { return Layouts().size() >= 2; }, kLimit)) << StoreLog();
    last = Shot("odd_store_again");
    ClickShelfTab();
    EXPECT_TRUE(ShotOfChange("odd_shelf_again", last)) << "the shelf never came up";
    auto main = MainWindow();
    ASSERT_TRUE(main);
    const Box tiles{main->x + kViewLeft, main->y + kViewTop + 80, 3 * 170, 240, ""};
    EXPECT_LT(PixelsApart(Shot("odd_shelf_again_kept"), shelf, tiles), 200u)
        << "the shelf shows other tiles after a restart";
    EndWithSigterm();
}

TEST_F(ClientShelfTest, AfterALogoffOnTheStorePageTheShelfHeaderSaysLoggedOut) {
    // The header's user part, at the right end of the shelf's header band of a shot.
    auto header = [&] {
        auto win = MainWindow();
        return win ? Box{win->x + win->w - 2 - 160, win->y + kViewTop + 4, 156, 38, ""} : Box{};
    };
    // How many pixels of two shots' header parts are clearly apart.
    auto apart = [](const std::string& a, const Box& ra, const std::string& b, const Box& rb) {
        cairo_surface_t* sa = cairo_image_surface_create_from_png(a.c_str());
        cairo_surface_t* sb = cairo_image_surface_create_from_png(b.c_str());
        size_t n = SIZE_MAX;
        if (cairo_surface_status(sa) == CAIRO_STATUS_SUCCESS &&
            cairo_surface_status(sb) == CAIRO_STATUS_SUCCESS) {
            n = 0;
            auto px = [](cairo_surface_t* s, int x, int y) {
                return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                         y * cairo_image_surface_get_stride(s))[x] &
                       0xFFFFFF;
            };
            for (int y = 0; y < ra.h; ++y)
                for (int x = 0; x < ra.w; ++x) {
                    const uint32_t pa = px(sa, ra.x + x, ra.y + y), pb = px(sb, rb.x + x, rb.y + y);
                    for (int shift : {0, 8, 16})
                        if (std::abs(static_cast<int>(pa >> shift & 0xFF) -
                                     static_cast<int>(pb >> shift & 0xFF)) > 48) {
                            ++n;
                            break;
                        }
                }
        }
        cairo_surface_destroy(sa);
        cairo_surface_destroy(sb);
        return n;
    };

    // Logged in with the store page's form.
    StartClient();
    ASSERT_TRUE(Until([&] { return Layouts().size() >= 1; }, kLimit)) << StoreLog();
    auto layout = Layouts().back();
    ASSERT_TRUE(ClickIntoPageField(layout, "login-name"));
    ASSERT_TRUE(Xdo("type --delay 30 'reader'"));
    ASSERT_TRUE(ClickIntoPageField(layout, "login-pass"));
    ASSERT_TRUE(Xdo("type --delay 30 'pa ss&#1'"));
    ASSERT_TRUE(Xdo("key Return"));
    ASSERT_TRUE(Until([&] { return Layouts().back()["user"] == "reader"; }, kLimit)) << StoreLog();
    layout = Layouts().back();
    std::string last = Shot("logoff_logged_in");
    ClickShelfTab();
    ASSERT_TRUE(ShotOfChange("logoff_shelf_logged_in", last));
    const std::string loggedIn = Shot("logoff_shelf_logged_in_kept");
    const Box inRegion = header();

    // Off again on the store page, the window made smaller by the manager meanwhile.
    ClickToolBarTab(kStoreTabRight);
    const size_t layouts = Layouts().size();
    ASSERT_TRUE(ShotOfChange("logoff_store_logged_in", loggedIn));
    if (XvfbDisplay::WindowManagerWanted()) {
        auto win = MainWindow();
        ASSERT_TRUE(win);
        ASSERT_TRUE(Xdo("windowsize " + win->id + " " + std::to_string(win->w - 200) + " " +
                        std::to_string(win->h - 100)));
        ASSERT_TRUE(Until(
            [&] { return Layouts().size() > layouts && Layouts().back()["view"] != layout["view"]; }, kLimit))
            << "the store page never took the new size";
        layout = Layouts().back();
    }
    ASSERT_EQ(layout["user"], "reader");
    const auto users = FilesEndingIn("user.xml");
    ASSERT_EQ(users.size(), 1u);
    ASSERT_TRUE(ClickInPage(layout, "logoff"));
    ASSERT_TRUE(
        Until([&] { return ReadAll(users.begin()->first).find("1001") == std::string::npos; }, kLimit))
        << "the logoff never reached the client";
    last = Shot("logoff_logged_off");
    ClickShelfTab();
    ASSERT_TRUE(ShotOfChange("logoff_shelf_after", last));
    const std::string after = Shot("logoff_shelf_after_kept");
    const Box afterRegion = header();
    EXPECT_GT(apart(after, afterRegion, loggedIn, inRegion), 40u) << "the header still says the user is in";
    EndWithSigterm();

    // The same words as the shelf of a client that was never logged in shows, at the header's
    // right end however wide the window is.
    const size_t reported = Layouts().size();
    StartClient();
    ASSERT_TRUE(Until([&] { return Layouts().size() > reported; }, kLimit)) << StoreLog();
    last = Shot("logoff_restarted");
    ClickShelfTab();
    ASSERT_TRUE(ShotOfChange("logoff_shelf_restarted", last));
    const std::string fresh = Shot("logoff_shelf_restarted_kept");
    EXPECT_LT(apart(after, afterRegion, fresh, header()), 20u)
        << "the header does not say 未登录 and 登录: " << after;
    EndWithSigterm();
}

} // namespace
