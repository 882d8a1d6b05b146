// The built client with state files that do not read back, and with a data folder it cannot
// write, as a user meets it on a private Xvfb against the replacement store.
//
// A damaged state file (4 KB of random bytes) is kept beside itself under a new name before any
// save, byte for byte, the user is told once in the program's "提示" box naming it, and the
// program goes on as on a first start: a download lands on the shelf and in a new shelf file.
// A data folder that cannot be written (a read-only bind mount in a mount namespace of the
// client's own, since the tests run as root) is named at start with what it means; downloads go
// to the chosen download folder, or are refused with a word when no folder can take them; and a
// save of the shelf that fails is reported once. Each box leaves its screenshot in the build
// folder as statefiles_<step>.png.
#include "tests/client/ClientFixture.h"

#include <random>
#include <regex>

namespace {

using namespace clienttest;
namespace fs = std::filesystem;

// How many colours a picture has anywhere: a box with its text has many, one not painted yet few.
size_t AllColours(const std::string& png) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    std::set<uint32_t> colours;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(s);
        const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                          y * cairo_image_surface_get_stride(s));
            for (int x = 0; x < w; ++x)
                colours.insert(row[x] & 0xFFFFFF);
        }
    }
    cairo_surface_destroy(s);
    return colours.size();
}

std::string RandomBytes(unsigned seed, size_t n) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(byte(rng));
    return s;
}

class StateFilesClient : public ClientRoadTest {
protected:
    std::string DataRoot() const { return root.sub("data/Tavonel/kestrin4.0"); }
    std::string DataDir() const { return DataRoot() + "/Data"; }

    // The program's "提示" boxes on the screen now.
    std::vector<std::string> Boxes() {
        return Windows("--all --pid " + std::to_string(client) + " --name '^提示$'");
    }
    // The client's reports on its standard error that hold every one of the texts.
    size_t Reports(const std::vector<std::string>& texts) {
        std::istringstream in(ReadAll(LogPath()));
        size_t n = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("kestrin: ", 0) != 0)
                continue;
            bool all = true;
            for (const std::string& t : texts)
                all = all && line.find(t) != std::string::npos;
            n += all;
        }
        return n;
    }
    std::string LastReport() {
        std::istringstream in(ReadAll(LogPath()));
        std::string last;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("kestrin: ", 0) == 0)
                last = line;
        return last;
    }
    // Waits for a box of the program, keeps the screen as statefiles_<step>.png, and answers the
    // box with Enter, as a user does; true once it is gone.
    bool AnswerBox(const std::string& step) {
        std::vector<std::string> boxes;
        if (!Until([&] { return !(boxes = Boxes()).empty(); }, kLimit)) {
            ADD_FAILURE() << "no box came up for " << step << "; the client said:\n" << ReadAll(LogPath());
            return false;
        }
        EXPECT_EQ(boxes.size(), 1u) << "more than one box at once";
        const std::string id = boxes[0];
        // The box has painted its text once it shows more than a few colours; the whole screen
        // is kept as the step's shot.
        auto box = Geometry(id);
        const std::string crop = root.sub("box.png");
        EXPECT_TRUE(box && Until(
                               [&] {
                                   const std::string area =
                                       std::to_string(box->w) + "x" + std::to_string(box->h) + "+" +
                                       std::to_string(box->x) + "+" + std::to_string(box->y);
                                   std::system(("import -window root -crop " + area +
                                                " +repage png24:" + crop + " >/dev/null 2>&1")
                                                   .c_str());
                                   return AllColours(crop) > 8;
                               },
                               kLimit))
            << "the box never painted";
        fs::remove(crop);
        std::system(("import -window root png24:" + XvfbDisplay::ShotPath("statefiles_" + step + ".png") +
                     " >/dev/null 2>&1")
                        .c_str());
        // A box comes up with the keyboard: Enter is pressed once, when it has it.
        EXPECT_TRUE(Until([&] { return ActiveWindow() == id; }, kLimit))
            << "the box has not the keyboard: " << ActiveWindow();
        EXPECT_TRUE(Xdo("key Return"));
        EXPECT_TRUE(Until([&] { return Boxes().empty(); }, kLimit)) << "the box did not take Enter";
        return Boxes().empty();
    }
    // The store page once it has painted, with the item's download button.
    std::map<std::string, std::string> StorePage(const std::string& pid) {
        std::map<std::string, std::string> layout;
        EXPECT_TRUE(Until(
            [&] {
                auto all = Layouts();
                if (all.empty() || !all.back().count("download-" + pid))
                    return false;
                layout = all.back();
                return true;
            },
            kLimit))
            << "the store page never reported; the store's log:\n"
            << StoreLog();
        return layout;
    }
    size_t PackageRequests(const std::string& pid) {
        const std::string log = StoreLog(), what = "GET /packages/" + pid + ".exe";
        size_t n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
            ++n;
        return n;
    }
    // Clicks the item's download button and waits for its whole package under the folder.
    bool Download(const std::string& pid, const std::string& folder) {
        const uintmax_t size = PackageSize(pid);
        auto layout = StorePage(pid);
        if (size == 0 || !ClickInPage(layout, "download-" + pid))
            return false;
        return Until(
            [&] {
                for (const auto& [path, bytes] : FilesEndingIn("[" + pid + "].exe"))
                    if (path.rfind(folder + "/", 0) == 0 && bytes == size)
                        return true;
                return false;
            },
            kLimit);
    }
    // The files beside the Data folder's file that were set aside from it.
    std::vector<std::string> SetAside(const std::string& name) {
        std::vector<std::string> found;
        const std::regex form(std::regex_replace(name, std::regex(R"(\.)"), R"(\.)") +
                              R"(\.damaged-\d{8}-\d{6}(-\d+)?)");
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(DataDir(), ec))
            if (std::regex_match(e.path().filename().string(), form))
                found.push_back(e.path().string());
        return found;
    }
    void Stop() {
        ASSERT_EQ(kill(client, SIGTERM), 0);
        EXPECT_EQ(ExitStatus(kLimit), 0);
    }
    // The next starts run with the folder read-only, in a mount namespace of their own.
    void ReadOnly(const std::string& folder) {
        const std::string script = root.sub("readonly.sh");
        WriteFileBytes(script, "#!/bin/sh\n"
                               "exec unshare -m --propagation private sh -c "
                               "'mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && shift && "
                               "exec \"$@\"' sh \"$KESTRIN_TEST_RO\" \"$KESTRIN_TEST_CLIENT\" \"$@\"\n");
        fs::permissions(script, fs::perms::owner_all);
        env.emplace_back("KESTRIN_TEST_RO", folder);
        env.emplace_back("KESTRIN_TEST_CLIENT", clientPath);
        clientPath = script;
    }
};

class DamagedStateFile : public StateFilesClient, public ::testing::WithParamInterface<const char*> {};

// Each state file of random bytes in turn: the client starts, the file is kept beside itself
// byte for byte (the user's alone), the user is told once in a box that names it and its new
// name, the store page comes up as ever, and the program ends leaving its state files whole.
TEST_P(DamagedStateFile, IsKeptBesideItselfAndNamedOnce) {
    const std::string name = GetParam();
    fs::create_directories(DataDir());
    const std::string random = RandomBytes(static_cast<unsigned>(name.size()), 4096);
    WriteFileBytes(DataDir() + "/" + name, random);

    StartClient();
    ASSERT_TRUE(AnswerBox("damaged_" + fs::path(name).stem().string()));
    auto aside = SetAside(name);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadAll(aside[0]), random);
    EXPECT_EQ(fs::status(aside[0]).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    const std::string asideName = fs::path(aside[0]).filename().string();
    EXPECT_EQ(Reports({"“" + name + "”", "“" + asideName + "”", DataDir()}), 1u) << LastReport();

    StorePage("m3");
    EXPECT_TRUE(Boxes().empty());
    Stop();
    EXPECT_EQ(Reports({"已损坏"}), 1u) << ReadAll(LogPath());
    EXPECT_EQ(ReadAll(aside[0]), random);
    // Only the configuration is written by every start: a new one, whole.
    if (name == "config.xml")
        EXPECT_NE(ReadAll(DataDir() + "/config.xml").find("<Config down_save="), std::string::npos);
    else
        EXPECT_FALSE(fs::exists(DataDir() + "/" + name));
    ExpectStateFilesWhole();
}

INSTANTIATE_TEST_SUITE_P(EachFile, DamagedStateFile,
                         ::testing::Values("MagShelf.xml", "BookShelf.xml", "MagNewRead.xml",
                                           "BookNewRead.xml", "user.xml", "config.xml"),
                         [](const auto& info) { return fs::path(info.param).stem().string(); });

// The road of the report: MagShelf.xml of random bytes, the box, then a download onto the shelf
// writes a new shelf file beside the one kept; no second word, and the next start finds the item
// and has nothing to say.
TEST_F(StateFilesClient, ADamagedShelfIsKeptAndTheShelfWorksAfterIt) {
    fs::create_directories(DataDir());
    const std::string random = RandomBytes(30, 4096);
    WriteFileBytes(DataDir() + "/MagShelf.xml", random);
    StartClient();
    ASSERT_TRUE(AnswerBox("damaged_shelf"));
    auto aside = SetAside("MagShelf.xml");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadAll(aside[0]), random);

    ASSERT_TRUE(Download("m3", DataRoot() + "/TavonelDownLoad"));
    EXPECT_TRUE(Until(
        [&] { return ReadAll(DataDir() + "/MagShelf.xml").find("<down>2</down>") != std::string::npos; },
        kLimit))
        << ReadAll(DataDir() + "/MagShelf.xml");
    EXPECT_NE(ReadAll(DataDir() + "/MagShelf.xml").find("<pid>m3</pid>"), std::string::npos);
    EXPECT_EQ(ReadAll(aside[0]), random);
    EXPECT_EQ(SetAside("MagShelf.xml").size(), 1u);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Reports({"MagShelf.xml"}), 1u) << ReadAll(LogPath());
    Stop();

    StartClient();
    StorePage("m3");
    EXPECT_NE(ReadAll(DataDir() + "/MagShelf.xml").find("<pid>m3</pid>"), std::string::npos);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Reports({"亲爱的用户"}), 0u) << ReadAll(LogPath());
    Stop();
}

// The Data folder read-only, the download folder chosen elsewhere: the start says that nothing
// will be kept and where downloads go; a download goes there; the shelf's failed save is
// reported once, however many saves fail after it.
TEST_F(StateFilesClient, AReadOnlyDataFolderIsNamedAndAFailedSaveReported) {
    const std::string downloads = root.sub("downloads");
    fs::create_directories(downloads);
    fs::create_directories(DataDir());
    std::string winDownloads = downloads;
    std::replace(winDownloads.begin(), winDownloads.end(), '/', '\\');
    WriteFileBytes(DataDir() + "/config.xml",
                   "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<Config down_save=\"" + winDownloads +
                       "\\\" />\r\n");
    ReadOnly(DataDir());
    StartClient();
    ASSERT_TRUE(AnswerBox("readonly_start"));
    EXPECT_EQ(Reports({"“" + DataDir() + "”", "无法写入", "“" + downloads}), 1u) << LastReport();

    ASSERT_TRUE(Download("m3", downloads));
    ASSERT_TRUE(AnswerBox("readonly_shelf_not_saved"));
    EXPECT_EQ(Reports({"书架无法保存", DataDir() + "/MagShelf.xml"}), 1u) << LastReport();
    // More saves fail (the transfer's end, a second item): nothing more is said.
    ASSERT_TRUE(Download("m6", downloads));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Reports({"亲爱的用户"}), 2u) << ReadAll(LogPath());
    Stop();
    EXPECT_FALSE(fs::exists(DataDir() + "/MagShelf.xml"));
}

// The whole data folder read-only, after a first start laid it out: no download folder can be
// written, which the start says; a download is refused with a word and nothing is fetched.
TEST_F(StateFilesClient, ADownloadWithNoFolderToTakeItIsRefusedWithAWord) {
    StartClient();
    StorePage("m3");
    Stop();
    ReadOnly(DataRoot());
    StartClient();
    ASSERT_TRUE(AnswerBox("readonly_root_start"));
    EXPECT_EQ(Reports({"“" + DataDir() + "”", "无法写入", "无法下载"}), 1u) << LastReport();

    const size_t before = PackageRequests("m3");
    auto layout = StorePage("m3");
    ASSERT_TRUE(ClickInPage(layout, "download-m3"));
    ASSERT_TRUE(AnswerBox("readonly_root_refused"));
    EXPECT_EQ(Reports({"亲爱的用户，没有可以写入的下载文件夹"}), 1u) << LastReport();
    EXPECT_EQ(PackageRequests("m3"), before);
    EXPECT_TRUE(FilesEndingIn("[m3].exe").empty());
    // Nor in the folder the client was started in, where a download without a folder would go.
    for (const auto& e : fs::directory_iterator(fs::current_path()))
        EXPECT_EQ(e.path().filename().string().find("[m3].exe"), std::string::npos) << e.path();
    Stop();
}

} // namespace
