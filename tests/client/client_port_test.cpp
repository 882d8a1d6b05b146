// The client when another local user's server holds 127.0.0.1:8024 before it starts: its own
// server takes a loopback port of its own, both readers show the item from there, and nothing of
// the other server reaches the program. The other server (squatter.py) serves pages at the
// player's and the reading pages' addresses, and pages that frame and redirect, each of which
// tries every `window.external` method it can find, the movie's purchase first, and reports what
// it reached. Screenshots: build/road_<n>_squat_*.png.
#include "tests/client/ClientFixture.h"

namespace {

using namespace clienttest;
namespace fs = std::filesystem;

class SquattedPort : public ClientRoadTest {
protected:
    void SetUp() override {
        ClientRoadTest::SetUp();
        ASSERT_TRUE(
            squatter.Start({"python3", std::string(TEST_SOURCE_DIR) + "/squatter.py", "--port", "8024"}))
            << "127.0.0.1:8024 is held by something else on this machine";
        ASSERT_EQ(squatter.FirstLine(), "8024");
    }
    // What reached the squatter: its request lines and the reports of its pages.
    std::string SquatterLog() {
        return Output("python3 -c \"import urllib.request,sys;sys.stdout.write(urllib.request.urlopen("
                      "'http://127.0.0.1:8024/_squatter/log').read().decode())\" 2>/dev/null");
    }
    // The port the client's own server says it took instead of 8024; 0 before it has said so.
    int ClientServerPort() {
        const std::string log = ReadAll(LogPath());
        const std::string mark = "the local server listens on 127.0.0.1:";
        const size_t at = log.find(mark);
        return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + mark.size());
    }
    // Opens the first item of the shelf (the one downloaded last) with its "阅读" and waits for the
    // reading window; the shelf's shot is taken before.
    std::optional<Box> ReadFirstShelfItem(const std::string& step, const std::string& last) {
        ClickShelfTab();
        EXPECT_TRUE(ShotOfChange(step + "_shelf", last)) << "the shelf never came up";
        const std::string shelf = Shot(step + "_shelf_kept");
        auto main = MainWindow();
        if (!main)
            return std::nullopt;
        const int viewLeft = main->x + kViewLeft, viewTop = main->y + kViewTop;
        // The first tile only: the next one starts 157 pixels to its right.
        auto read = ColourBox(shelf, Box{viewLeft, viewTop + 240, 150, 120, ""}, [](int r, int g, int b) {
            return r >= 0xA0 && r <= 0xD8 && g >= 0x5C && g <= 0x96 && b >= 0x10 && b <= 0x52 && r > g &&
                   g > b;
        });
        EXPECT_TRUE(read) << "no read button on " << shelf;
        if (!read ||
            !Xdo("mousemove " + std::to_string(read->cx()) + " " + std::to_string(read->cy()) + " click 1"))
            return std::nullopt;
        std::optional<Box> reader;
        EXPECT_TRUE(Until([&] { return (reader = ShownReader()).has_value(); }, kLimit))
            << "no reading window came up";
        return reader;
    }
    void Download(const std::string& pid) {
        const uintmax_t size = PackageSize(pid);
        ASSERT_GT(size, 0u);
        ASSERT_TRUE(Until([&] { return !Layouts().empty(); }, kLimit)) << StoreLog();
        ASSERT_TRUE(ClickInPage(Layouts().back(), "download-" + pid));
        ASSERT_TRUE(Until(
            [&] {
                auto done = FilesEndingIn("[" + pid + "].exe");
                return done.size() == 1 && done.begin()->second == size && FilesEndingIn(".temp").empty();
            },
            kLimit))
            << pid << " never finished downloading";
    }

    PeerProcess squatter;
};

TEST_F(SquattedPort, BothReadersShowTheItemFromTheClientsOwnServerAndTheOtherServerReachesNothing) {
    StartClient();
    ASSERT_TRUE(Until([&] { return !Layouts().empty(); }, kLimit)) << StoreLog();
    // The client's own server says where it listens, and answers there with the player the movie
    // reader shows.
    EXPECT_TRUE(Until([&] { return ClientServerPort() != 0; }, kLimit)) << ReadAll(LogPath());
    const int port = ClientServerPort();
    EXPECT_NE(port, 8024);
    if (port != 0) {
        EXPECT_EQ(
            Output("python3 -c \"import urllib.request;print(urllib.request.urlopen('http://127.0.0.1:" +
                   std::to_string(port) + "/player/player.html').status)\" 2>/dev/null"),
            "200\n");
    }
    std::string last = Shot("squat_store");

    // The paid movie item: its reader shows its first page, which only the client's own server
    // has, and no purchase is made.
    Download("f2");
    std::optional<Box> reader = ReadFirstShelfItem("squat_movie", last);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(MovieShowsPage(*reader, "f2", 1, XvfbDisplay::ShotPath("road_squat_movie_page1.png")))
        << "the movie reader never showed the item's first page";
    last = Shot("squat_movie_shown");
    EXPECT_EQ(SquatterLog(), "") << "the movie reader went to the other server";
    EXPECT_EQ(StoreLog().find("magBuy"), std::string::npos) << StoreLog();
    // The movie's own close button.
    ASSERT_TRUE(Xdo("mousemove " + std::to_string(reader->x + reader->w - 60) + " " +
                    std::to_string(reader->y + 24) + " click 1"));
    ASSERT_TRUE(Until([&] { return !ShownReader(); }, kLimit)) << "the movie reader did not close";

    // An item of the HTML reader: its reading page with its first page picture.
    last = Shot("squat_movie_closed");
    ClickToolBarTab(kStoreTabRight);
    ASSERT_TRUE(ShotOfChange("squat_store_again", last)) << "the store page did not come back";
    Download("m3");
    reader = ReadFirstShelfItem("squat_reader", last);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(MovieShowsPage(*reader, "m3", 1, XvfbDisplay::ShotPath("road_squat_reader_page1.png")))
        << "the reading window never showed the item's first page";
    Shot("squat_reader_shown");

    // Nothing asked the other server for anything, so nothing of it ran in the client; and the
    // store took no purchase.
    EXPECT_EQ(SquatterLog(), "");
    EXPECT_EQ(StoreLog().find("magBuy"), std::string::npos) << StoreLog();

    ASSERT_EQ(kill(client, SIGTERM), 0);
    EXPECT_EQ(ExitStatus(std::chrono::seconds(30)), 0);
}

} // namespace
