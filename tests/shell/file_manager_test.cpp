// "explorer.exe /select,<file>" shows the file in the desktop's file manager: a private session
// bus (dbus-daemon) with or without a FileManager1 peer on it, and a recorder as the desktop
// opener for the folder when no file manager answers; an opener that fails as xdg-open does on a
// desktop without a file manager, or none at all, and the program is told.
#include "platform/kernel/FileSys.h"
#include "platform/kernel/Process.h"
#include "platform/shell/ShellApi.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

class FileManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        AfxShellInit();
        ASSERT_TRUE(bus.Start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}))
            << "no dbus-daemon";
        env.Set("DBUS_SESSION_BUS_ADDRESS", bus.FirstLine());
        // The file-manager peer runs GLib's D-Bus threads, which no sanitizer build instruments:
        // ThreadSanitizer reports their allocator as racing and would end the peer. The peers
        // started from here do not report; this process was started before and still does.
        env.Set("TSAN_OPTIONS", "report_bugs=0");
        // The recorder writes its arguments, each in brackets, once the whole list is there.
        opener = dir.sub("opener.sh");
        WriteFileBytes(opener, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$0.out.tmp\"\n"
                               "mv \"$0.out.tmp\" \"$0.out\"\n");
        chmod(opener.c_str(), 0755);
        AfxSetDesktopOpener(opener.c_str());
    }
    void TearDown() override {
        AfxSetDesktopOpener(nullptr);
        AfxSetFolderNotShownHandler(nullptr);
    }

    // A file in a folder whose name a shell or a GVariant text would take apart.
    std::string OddFile() {
        std::string folder = dir.sub("Down/a b'$(touch x)");
        fs::create_directories(folder);
        std::string file = folder + "/pkg 1.zip";
        WriteFileBytes(file, "zip");
        return file;
    }
    HINSTANCE Select(const std::string& file) {
        std::string param = "/select," + std::string(AfxUnmapPath(file));
        return ShellExecuteA(nullptr, "open", "explorer.exe", param.c_str(), nullptr, SW_SHOWNORMAL);
    }

    TempDir dir;
    PeerProcess bus;
    ScopedEnv env;
    std::string opener;
};

TEST_F(FileManagerTest, TheFileManagerOnTheBusIsAskedToShowTheFileSelected) {
    PeerProcess manager;
    ASSERT_TRUE(manager.Start({SHELL_FILEMANAGER_PEER}));
    ASSERT_EQ(manager.FirstLine(), "ready");
    std::string file = OddFile();
    EXPECT_GT(reinterpret_cast<intptr_t>(Select(file)), 32);
    std::string line;
    ASSERT_TRUE(manager.ReadLine(line));
    EXPECT_EQ(line, "ShowItems file://" + dir.path() + "/Down/a%20b%27%24%28touch%20x%29/pkg%201.zip");
    EXPECT_FALSE(fs::exists(opener + ".out")) << "the folder is not opened as well";
    EXPECT_FALSE(fs::exists("x"));
}

TEST_F(FileManagerTest, WithoutAFileManagerOnTheBusTheFolderIsOpened) {
    std::string file = OddFile();
    EXPECT_GT(reinterpret_cast<intptr_t>(Select(file)), 32);
    ASSERT_TRUE(testwait::WaitFor([&] { return fs::exists(opener + ".out"); }));
    EXPECT_EQ(ReadFileBytes(opener + ".out"), "[" + fs::path(file).parent_path().string() + "]");
}

TEST_F(FileManagerTest, AMissingFileOpensItsFolderAndAMissingFolderFails) {
    PeerProcess manager;
    ASSERT_TRUE(manager.Start({SHELL_FILEMANAGER_PEER}));
    ASSERT_EQ(manager.FirstLine(), "ready");
    fs::create_directories(dir.sub("Down"));
    EXPECT_GT(reinterpret_cast<intptr_t>(Select(dir.sub("Down/gone.zip"))), 32);
    ASSERT_TRUE(testwait::WaitFor([&] { return fs::exists(opener + ".out"); }));
    EXPECT_EQ(ReadFileBytes(opener + ".out"), "[" + dir.sub("Down") + "]");
    EXPECT_EQ(reinterpret_cast<intptr_t>(Select(dir.sub("Nowhere/gone.zip"))), SE_ERR_FNF);
}

// The folders nothing could show, as the program was told of them.
std::vector<std::string> g_notShown;

TEST_F(FileManagerTest, AFolderNothingCanShowIsToldOnTheThreadThatAsked) {
    AfxSetFolderNotShownHandler([](LPCSTR folder) { g_notShown.push_back(folder); });
    // The file manager stays on the bus all along: an item that is there is shown by it; for one
    // that is not, the opener is asked to open its folder.
    PeerProcess manager;
    ASSERT_TRUE(manager.Start({SHELL_FILEMANAGER_PEER}));
    ASSERT_EQ(manager.FirstLine(), "ready");
    // xdg-open on a desktop without a file manager: "xdg-open: no method available", status 3.
    const std::string failing = dir.sub("xdg-open-fails.sh");
    WriteFileBytes(failing,
                   "#!/bin/sh\necho 'xdg-open: no method available for opening' \"$1\" >&2\nexit 3\n");
    chmod(failing.c_str(), 0755);
    // A file that is not there (yet), in a folder of its own.
    auto missingIn = [&](const std::string& folder) {
        fs::create_directories(dir.sub(folder));
        return dir.sub(folder + "/pkg.zip.temp");
    };
    struct Case {
        const char* what;
        std::string opener;
        std::string file;
        bool told;
    } cases[] = {
        {"an opener that knows no program for folders", failing, missingIn("A"), true},
        {"no opener installed", dir.sub("nowhere/xdg-open"), missingIn("B"), true},
        {"the file manager on the bus", failing, OddFile(), false},
        {"an opener that shows it", opener, missingIn("C"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_notShown.clear();
        AfxSetDesktopOpener(c.opener.c_str());
        const std::string folder = fs::path(c.file).parent_path().string();
        EXPECT_GT(reinterpret_cast<intptr_t>(Select(c.file)), 32) << "the request is taken as it is made";
        // Nothing is said inside the call: the answer comes later, through the thread's queue.
        EXPECT_TRUE(g_notShown.empty());
        if (c.told) {
            ASSERT_TRUE(testwait::PumpUntil([] { return !g_notShown.empty(); })) << "nobody was told";
            EXPECT_EQ(g_notShown, std::vector<std::string>{AfxUnmapPath(folder)});
            continue;
        }
        if (c.opener == failing) {
            std::string line;
            ASSERT_TRUE(manager.ReadLine(line));
            EXPECT_EQ(line.rfind("ShowItems file://", 0), 0u) << line;
        } else {
            ASSERT_TRUE(testwait::PumpUntil([&] { return fs::exists(opener + ".out"); }));
            EXPECT_EQ(ReadFileBytes(opener + ".out"), "[" + folder + "]");
            fs::remove(opener + ".out");
        }
        // A folder that was shown is never told: the word that comes next is of one that is not.
        AfxSetDesktopOpener(failing.c_str());
        EXPECT_GT(reinterpret_cast<intptr_t>(Select(missingIn("Lost"))), 32);
        ASSERT_TRUE(testwait::PumpUntil([] { return !g_notShown.empty(); }));
        EXPECT_EQ(g_notShown, std::vector<std::string>{AfxUnmapPath(dir.sub("Lost"))});
    }
}

} // namespace
