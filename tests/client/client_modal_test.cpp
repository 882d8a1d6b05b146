// Questions the client asks while a reader is shown, as a user meets them with the built program:
// a second start hands over a damaged package while each reader is shown, and the message box is
// above the reader with the keyboard; a further start meanwhile is answered at once and its item
// opens once the box is closed, not behind it; SIGTERM ends the program while the box is up, as
// the tray's exit does. The login dialog opened from the movie reader the same. And what used to
// fail without a word: a package that is not there, at the first start and handed over, and the
// shelf's folder with no program on the desktop to show it.
#include "tests/client/ClientFixture.h"

namespace {

using namespace clienttest;

class ClientModalTest : public ClientRoadTest {
protected:
    // A second start handing this package over; its exit status, or -1 when it did not end.
    int HandOver(const std::string& package) {
        pid_t second = Spawn({"-p", package});
        int status = -1;
        if (!Until([&] { return waitpid(second, &status, WNOHANG) == second; }, kLimit)) {
            kill(second, SIGKILL);
            waitpid(second, nullptr, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // One of the store's packages cut in half on the disk: its pages cannot be read.
    std::string DamagedPackage() {
        const std::string whole = FetchPackage("m4");
        if (whole.empty())
            return "";
        const std::string damaged = root.sub("damaged.exe");
        fs::copy_file(whole, damaged, fs::copy_options::overwrite_existing);
        fs::resize_file(damaged, fs::file_size(damaged) / 2);
        return damaged;
    }
    // The client's message box ("提示") while it is shown.
    std::optional<Box> MessageBox() {
        for (const auto& id : Windows("--all --pid " + std::to_string(client) + " --name '^提示$'"))
            if (auto b = Geometry(id); b && b->w > 100 && b->w < 800 && b->h < 400)
                return b;
        return std::nullopt;
    }
    // Whether the X window a is above b on the screen: the window manager's stacking, or without
    // one the order of the root window's children, which xwininfo lists from the top.
    static bool Above(const std::string& a, const std::string& b) {
        if (XvfbDisplay::WindowManagerWanted())
            return StackedAbove(a, b);
        std::vector<std::string> order;
        std::istringstream in(Output("xwininfo -root -children 2>/dev/null"));
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find("0x");
            if (at != std::string::npos && line.find("children") == std::string::npos &&
                line.find("window id") == std::string::npos)
                order.push_back(std::to_string(std::stoul(line.substr(at), nullptr, 16)));
        }
        auto ia = std::find(order.begin(), order.end(), a), ib = std::find(order.begin(), order.end(), b);
        return ia != order.end() && ib != order.end() && ia < ib;
    }
    // How many pixels of a region two screenshots show differently at all.
    static size_t PixelsChanged(const std::string& a, const std::string& b, const Box& region) {
        cairo_surface_t* sa = cairo_image_surface_create_from_png(a.c_str());
        cairo_surface_t* sb = cairo_image_surface_create_from_png(b.c_str());
        size_t changed = 0;
        if (cairo_surface_status(sa) == CAIRO_STATUS_SUCCESS &&
            cairo_surface_status(sb) == CAIRO_STATUS_SUCCESS &&
            cairo_image_surface_get_width(sa) == cairo_image_surface_get_width(sb)) {
            cairo_surface_flush(sa);
            cairo_surface_flush(sb);
            const int h = std::min(cairo_image_surface_get_height(sa), region.y + region.h);
            const int w = std::min(cairo_image_surface_get_width(sa), region.x + region.w);
            for (int y = std::max(0, region.y); y < h; ++y) {
                auto* ra = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(sa) +
                                                             y * cairo_image_surface_get_stride(sa));
                auto* rb = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(sb) +
                                                             y * cairo_image_surface_get_stride(sb));
                for (int x = std::max(0, region.x); x < w; ++x)
                    changed += (ra[x] & 0xFFFFFF) != (rb[x] & 0xFFFFFF);
            }
        }
        cairo_surface_destroy(sa);
        cairo_surface_destroy(sb);
        return changed;
    }
    // The client's words on its standard error, which the second starts share.
    bool SaidCannotReach() { return ReadAll(LogPath()).find("无法与它取得联系") != std::string::npos; }

    // A start made while a question (a box, a dialog) is up over a reader: it is answered at once,
    // the question stays, and no item opens behind it.
    void ExpectHandOverWaits(const std::string& package, const Box& reader,
                             const std::function<bool()>& questionUp, const std::string& question) {
        EXPECT_EQ(HandOver(package), 0);
        EXPECT_FALSE(SaidCannotReach());
        EXPECT_TRUE(questionUp()) << "the " << question << " went without an answer";
        auto still = ShownReader();
        ASSERT_TRUE(still);
        EXPECT_EQ(still->id, reader.id) << "an item opened behind the " << question;
    }
    // Once the question is answered, the item handed over meanwhile opens in a reader of its own.
    void ExpectHandedOverItemOpens(const Box& reader, const std::string& question) {
        std::optional<Box> opened;
        EXPECT_TRUE(Until(
            [&] {
                opened = ShownReader();
                return opened && opened->id != reader.id;
            },
            kLimit))
            << "the item handed over while the " << question << " was up never opened";
    }

    // Opens a package in its reader by a second start, as "kestrin -p" does: the reader that
    // shows it, with the keyboard, once the screen has settled.
    std::optional<Box> ReadByHandOver(const std::string& package, const std::string& shot) {
        const std::string before = Shot(shot + "_before");
        EXPECT_EQ(HandOver(package), 0);
        std::optional<Box> reader;
        EXPECT_TRUE(Until([&] { return (reader = ShownReader()).has_value(); }, kLimit))
            << "no reader came up";
        if (!reader)
            return reader;
        EXPECT_TRUE(ShotOfChange(shot, before));
        EXPECT_TRUE(Until([&] { return ActiveWindow() == reader->id; }, kLimit))
            << "the reader has not the keyboard: " << ActiveWindow();
        return reader;
    }

    // A damaged package handed over while a reader is shown: its message box over the reader with
    // the keyboard; a good package handed over meanwhile answered at once and opened only once the
    // box is closed; then the box again, and SIGTERM ends the program with it up.
    void BoxOverReader(const std::string& first, const std::string& next, const std::string& name) {
        StartClient();
        ASSERT_TRUE(Until([&] { return Layouts().size() >= 1; }, kLimit)) << "the store page never reported";
        const std::string damaged = DamagedPackage();
        ASSERT_FALSE(damaged.empty());
        auto reader = ReadByHandOver(first, name + "_reader");
        ASSERT_TRUE(reader);
        const std::string readerShot = Shot(name + "_reader_kept");

        // The hand-over is answered before anything is said of the package.
        EXPECT_EQ(HandOver(damaged), 0);
        std::optional<Box> box;
        ASSERT_TRUE(Until([&] { return (box = MessageBox()).has_value(); }, kLimit)) << "no message box";
        EXPECT_TRUE(Until([&] { return Above(box->id, reader->id); }, kLimit))
            << "the box is beneath the reader: " << Output("xwininfo -root -children");
        EXPECT_TRUE(Until([&] { return ActiveWindow() == box->id; }, kLimit))
            << "the box has not the keyboard: " << ActiveWindow();
        // Mapped, the box shows what was beneath it until GTK has drawn it.
        const std::string probe = root.sub("box_probe.png");
        EXPECT_TRUE(Until(
            [&] {
                ScreenTo(probe);
                return PixelsChanged(readerShot, probe, *box) * 4 > static_cast<size_t>(box->w * box->h);
            },
            kLimit))
            << "the box is not seen on " << probe;
        const std::string boxShot = Shot(name + "_box_over_reader");

        // Another start meanwhile is answered, and its item waits for the box.
        ExpectHandOverWaits(
            next, *reader, [&] { return MessageBox().has_value(); }, "box");
        if (HasFatalFailure())
            return;

        // Enter answers the box; then the item handed over meanwhile opens in its own reader.
        ASSERT_TRUE(Xdo("key Return"));
        EXPECT_TRUE(Until([&] { return !MessageBox().has_value(); }, kLimit))
            << "Enter did not close the box";
        ExpectHandedOverItemOpens(*reader, "box");
        EXPECT_TRUE(ShotOfChange(name + "_next_item", boxShot));

        // The box once more, and SIGTERM while it is up ends the program as the tray's exit does.
        EXPECT_EQ(HandOver(damaged), 0);
        ASSERT_TRUE(Until([&] { return MessageBox().has_value(); }, kLimit)) << "no message box";
        Shot(name + "_box_before_sigterm");
        ASSERT_EQ(kill(client, SIGTERM), 0);
        EXPECT_EQ(ExitStatus(std::chrono::seconds(20)), 0)
            << "SIGTERM did not end the program with the box up";
        ExpectStateFilesWhole();
    }
};

TEST_F(ClientModalTest, ABoxOverTheHtmlReaderHasTheKeysAndNeitherAStartNorSigtermWaitsForIt) {
    const std::string page = FetchPackage("m3"), movie = FetchPackage("f1");
    ASSERT_FALSE(page.empty());
    ASSERT_FALSE(movie.empty());
    BoxOverReader(page, movie, "modal_html");
}

TEST_F(ClientModalTest, ABoxOverTheMovieReaderHasTheKeysAndNeitherAStartNorSigtermWaitsForIt) {
    const std::string page = FetchPackage("m3"), movie = FetchPackage("f1");
    ASSERT_FALSE(page.empty());
    ASSERT_FALSE(movie.empty());
    BoxOverReader(movie, page, "modal_movie");
}

// The movie's "登录" opens the login dialog over the movie reader, with the keyboard; a start
// meanwhile is answered and its item opens once the dialog is closed; SIGTERM ends the program
// while the dialog is up.
TEST_F(ClientModalTest, TheLoginDialogOverTheMovieReaderHasTheKeysAndNeitherAStartNorSigtermWaitsForIt) {
    const std::string page = FetchPackage("m3"), movie = FetchPackage("f1");
    ASSERT_FALSE(page.empty());
    ASSERT_FALSE(movie.empty());
    StartClient();
    ASSERT_TRUE(Until([&] { return Layouts().size() >= 1; }, kLimit)) << "the store page never reported";
    auto reader = ReadByHandOver(movie, "login_movie");
    ASSERT_TRUE(reader);
    // The movie has drawn its bar once its close button stands out from the bar's middle.
    auto movieBar = [&] {
        const std::string probe = XvfbDisplay::ShotPath("road_login_probe.png");
        const bool drawn = Until(
            [&] {
                ScreenTo(probe);
                const std::string button = PixelAt(probe, reader->x + reader->w - 60, reader->y + 24);
                return !button.empty() && button != PixelAt(probe, reader->x + reader->w / 2, reader->y + 24);
            },
            kLimit);
        fs::remove(probe);
        return drawn;
    };
    ASSERT_TRUE(movieBar()) << "the movie never drew its bar";
    const std::string readerShot = Shot("login_movie_kept");

    // The login dialog: the client's one window of dialog size.
    auto loginDialog = [&]() -> std::optional<Box> {
        for (const auto& id : Windows("--pid " + std::to_string(client)))
            if (auto b = Geometry(id); b && b->w >= 200 && b->h >= 200 && b->w < reader->w)
                return b;
        return std::nullopt;
    };
    // "登录" is the third of the movie's four buttons at the right of its top bar (88 px each, 8
    // apart, 16 from the edge).
    auto clickLogin = [&] {
        return Xdo("mousemove " + std::to_string(reader->x + reader->w - 156) + " " +
                   std::to_string(reader->y + 24) + " click 1");
    };
    ASSERT_TRUE(clickLogin());
    std::optional<Box> dialog;
    ASSERT_TRUE(Until([&] { return (dialog = loginDialog()).has_value(); }, kLimit)) << "no login dialog";
    EXPECT_TRUE(Until([&] { return Above(dialog->id, reader->id); }, kLimit))
        << "the dialog is beneath the reader: " << Output("xwininfo -root -children");
    EXPECT_TRUE(Until([&] { return ActiveWindow() == dialog->id; }, kLimit))
        << "the dialog has not the keyboard: " << ActiveWindow();
    EXPECT_TRUE(MiddlePainted(*dialog, "road_login_page_probe")) << "the login dialog's page never painted";
    EXPECT_TRUE(ShotOfChange("login_over_movie", readerShot));

    // Another start meanwhile is answered, and its item waits for the dialog.
    ExpectHandOverWaits(
        page, *reader, [&] { return loginDialog().has_value(); }, "dialog");
    if (HasFatalFailure())
        return;

    // Esc closes the dialog; the movie is read again, and then the item handed over meanwhile.
    ASSERT_TRUE(Xdo("key Escape"));
    EXPECT_TRUE(Until([&] { return !loginDialog().has_value(); }, kLimit)) << "Esc did not close the dialog";
    ExpectHandedOverItemOpens(*reader, "dialog");
    Shot("login_next_item");

    // The dialog once more, from the movie read again, and SIGTERM while it is up.
    auto again = ReadByHandOver(movie, "login_movie_again");
    ASSERT_TRUE(again);
    ASSERT_EQ(again->id, reader->id);
    ASSERT_TRUE(movieBar());
    ASSERT_TRUE(clickLogin());
    ASSERT_TRUE(Until([&] { return loginDialog().has_value(); }, kLimit)) << "no login dialog";
    ASSERT_EQ(kill(client, SIGTERM), 0);
    EXPECT_EQ(ExitStatus(std::chrono::seconds(20)), 0)
        << "SIGTERM did not end the program with the dialog up";
}

// A package that is not there: at the first start the window opens on its store page with a box
// that names the file over it; handed over to the running client, the same box. Neither start
// fails.
TEST_F(ClientModalTest, AMissingPackageIsNamedAtTheFirstStartAndWhenHandedOver) {
    StartClient(root.sub("gone.exe"));
    std::optional<Box> box;
    ASSERT_TRUE(Until([&] { return (box = MessageBox()).has_value(); }, kLimit)) << "nothing was said";
    auto main = MainWindow();
    ASSERT_TRUE(main) << "the window did not open with the box";
    EXPECT_TRUE(Until([&] { return Above(box->id, main->id); }, kLimit));
    EXPECT_TRUE(Until([&] { return ActiveWindow() == box->id; }, kLimit))
        << "the box has not the keyboard: " << ActiveWindow();
    // The store page, the first tab without a package, comes up behind it.
    EXPECT_TRUE(Until([&] { return Layouts().size() >= 1; }, kLimit)) << "the store page never reported";
    const std::string first = Shot("missing_first_start");
    ASSERT_TRUE(Xdo("key Return"));
    EXPECT_TRUE(Until([&] { return !MessageBox().has_value(); }, kLimit)) << "Enter did not close the box";

    EXPECT_EQ(HandOver(root.sub("elsewhere/gone.exe")), 0);
    ASSERT_TRUE(Until([&] { return (box = MessageBox()).has_value(); }, kLimit)) << "nothing was said";
    EXPECT_TRUE(Until([&] { return ActiveWindow() == box->id; }, kLimit));
    EXPECT_TRUE(ShotOfChange("missing_handed_over", first));
    ASSERT_TRUE(Xdo("key Return"));
    EXPECT_TRUE(Until([&] { return !MessageBox().has_value(); }, kLimit));
    EXPECT_FALSE(ShownReader().has_value());
    ASSERT_EQ(kill(client, SIGTERM), 0);
    EXPECT_EQ(ExitStatus(std::chrono::seconds(20)), 0);
}

// The shelf's "文件夹" on a desktop where nothing shows folders: no file manager on the session
// bus, and an xdg-open that knows no program for them. A box names the folder.
TEST_F(ClientModalTest, TheShelfsFolderButtonWithNothingToShowTheFolderSaysSo) {
    fs::create_directories(root.sub("bin"));
    const std::string opener = root.sub("bin/xdg-open");
    std::ofstream(opener)
        << "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n";
    fs::permissions(opener, fs::perms::owner_all);
    env.emplace_back("PATH", root.sub("bin") + ":/usr/bin:/bin");
    StartClient();
    ASSERT_TRUE(Until([&] { return Layouts().size() >= 1; }, kLimit)) << "the store page never reported";
    std::string last = Shot("folder_store");
    // "文件夹" is the button 3 px to the right of the item's "阅读".
    auto read = ReadButtonOfTheDownload(Layouts().back(), "folder", last);
    ASSERT_TRUE(read);
    auto main = MainWindow();
    ASSERT_TRUE(main);
    ASSERT_TRUE(Xdo("mousemove " + std::to_string(read->x + read->w + 3 + 14) + " " +
                    std::to_string(read->cy()) + " click 1"));
    std::optional<Box> box;
    ASSERT_TRUE(Until([&] { return (box = MessageBox()).has_value(); }, kLimit)) << "nothing was said";
    EXPECT_TRUE(Until([&] { return Above(box->id, main->id); }, kLimit));
    EXPECT_TRUE(Until([&] { return ActiveWindow() == box->id; }, kLimit))
        << "the box has not the keyboard: " << ActiveWindow();
    EXPECT_TRUE(ShotOfChange("folder_not_shown", last));
    ASSERT_TRUE(Xdo("key Return"));
    EXPECT_TRUE(Until([&] { return !MessageBox().has_value(); }, kLimit));
    ASSERT_EQ(kill(client, SIGTERM), 0);
    EXPECT_EQ(ExitStatus(std::chrono::seconds(20)), 0);
}

} // namespace
