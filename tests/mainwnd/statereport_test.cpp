// What the main window tells of the state files, headless on the fake browser control: files set
// aside before and during its start are named in one "提示" box once it has started; saves that
// fail on other threads reach it through its own message and are told on its thread, once per
// kind until that kind's saves succeed again, each box naming the file.
#include "app/HtmlVelkorsDlg.h"
#include "app/StateReport.h"
#include "foundation/AppPathInfo.h"
#include "foundation/StateFiles.h"
#include "library/MagShelf.h"
#include "library/UserInfo.h"
#include "net/AppMessages.h"
#include "platform/kernel/CodePage.h"
#include "platform/shell/TrayHost.h"
#include "platform/user/HeadlessScreen.h"
#include "platform/web/FakeBrowser.h"
#include "res/resource.h"
#include "tests/support/DataRoot.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The window without what reaches beyond it: no local server, no store downloads, no update check.
class StateDlg : public CHtmlVelkorsDlg {
protected:
    void StartLocalServer() override {}
    void StartCategoryLists() override {}
    void StartUpdates() override {}
};

class StateReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        screen.Install();
        previousTray = afxshell::SetTrayHost(&tray);
        setenv("KESTRIN_STORE", "http://127.0.0.1:9", 1);
        UseTestDataRoot(dir);
        g_StateFiles.Reset();
        CVorHtmlView::SetBrowserFactory([](HWND) { return std::make_unique<afxweb::CFakeBrowser>(); });
    }
    void TearDown() override {
        if (::IsWindow(dlg.GetSafeHwnd()))
            dlg.DestroyWindow();
        g_pMainDlg.Clear();
        CVorHtmlView::SetBrowserFactory([](HWND) { return std::unique_ptr<afxweb::IBrowserControl>(); });
        afxshell::SetTrayHost(previousTray);
        unsetenv("KESTRIN_STORE");
        g_StateFiles.Reset();
    }
    // The window has started and its start-up report has been handled.
    void Start() {
        ASSERT_TRUE(dlg.Create(IDD_HTMLVELKORS_DIALOG));
        Flush();
    }
    // Handles what was posted to the window so far, and one report more on top, which must find
    // nothing left to tell.
    void Flush() {
        testwait::PumpUntil([] { return true; });
        dlg.SendMessage(WM_STATE_REPORT, 0, 0);
    }
    // The texts of the boxes shown so far, in UTF-8; every one is the program's "提示" box over
    // the main window.
    std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (const auto& box : screen.MessageBoxes()) {
            EXPECT_EQ(AfxAnsiToUtf8(box.caption), "提示");
            EXPECT_EQ(box.owner, dlg.GetSafeHwnd());
            texts.push_back(AfxAnsiToUtf8(box.text));
        }
        return texts;
    }
    std::string Data(const std::string& name = "") const {
        return dir.sub("Data") + (name.empty() ? "" : "/" + name);
    }

    afxuser::CHeadlessScreen screen;
    afxshell::HeadlessTrayHost tray;
    afxshell::ITrayHost* previousTray = nullptr;
    TempDir dir{"kestrin_statereport_"};
    StateDlg dlg;
};

TEST_F(StateReportTest, FilesSetAsideAtStartAreNamedOnceInOneBox) {
    std::mt19937 rng(8);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string random(4096, '\0');
    for (char& c : random)
        c = static_cast<char>(byte(rng));
    WriteFileBytes(Data("user.xml"), random);
    WriteFileBytes(Data("BookNewRead.xml"), random);
    // The user record is read before the window exists, the shelves while it starts.
    g_UserInfo.Load(g_AppPathInfo.m_strUserXml);
    Start();
    const std::vector<std::string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    for (const char* name : {"user.xml", "BookNewRead.xml"}) {
        std::string kept;
        for (const auto& e : fs::directory_iterator(Data()))
            if (e.path().filename().string().rfind(std::string(name) + ".damaged-", 0) == 0)
                kept = e.path().filename().string();
        ASSERT_FALSE(kept.empty()) << name;
        EXPECT_EQ(ReadFileBytes(Data(kept)), random);
        EXPECT_NE(boxes[0].find("“" + std::string(name) + "”已改名为“" + kept + "”"), std::string::npos)
            << boxes[0];
    }
    EXPECT_NE(boxes[0].find("“" + Data() + "”"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("登录信息"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("最近阅读的图书"), std::string::npos) << boxes[0];
    Flush();
    EXPECT_EQ(Boxes().size(), 1u);
}

TEST_F(StateReportTest, SavesThatFailElsewhereAreToldOnTheWindowsThreadOncePerKind) {
    Start();
    EXPECT_TRUE(Boxes().empty());
    // The Data folder goes: no state file can be written any more.
    fs::remove_all(Data());
    auto failEverything = [] {
        g_MagShelf.Save("mag");
        g_MagShelf.Save("all");
        g_UserInfo.Save(g_AppPathInfo.m_strUserXml);
        g_AppPathInfo.SetConfig("taskbar", "1");
    };
    std::thread worker(failEverything);
    worker.join();
    EXPECT_TRUE(Boxes().empty()) << "a box was shown off the window's thread";
    ASSERT_TRUE(testwait::PumpUntil([&] { return screen.MessageBoxes().size() >= 3; }));
    Flush();
    std::vector<std::string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_NE(boxes[0].find("书架无法保存到“" + Data("MagShelf.xml") + "”"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[1].find("登录信息无法保存到“" + Data("user.xml") + "”"), std::string::npos) << boxes[1];
    EXPECT_NE(boxes[2].find("设置无法保存到“" + Data("config.xml") + "”"), std::string::npos) << boxes[2];

    // More of the same, on this thread and on another: nothing more is said.
    failEverything();
    std::thread(failEverything).join();
    Flush();
    EXPECT_EQ(Boxes().size(), 3u);

    // Saved again, every file of the shelf; its next failure is news once more.
    fs::create_directories(Data());
    EXPECT_TRUE(g_MagShelf.Save("all"));
    fs::remove_all(Data());
    std::thread([] { g_MagShelf.Save("book"); }).join();
    ASSERT_TRUE(testwait::PumpUntil([&] { return screen.MessageBoxes().size() >= 4; }));
    Flush();
    boxes = Boxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_NE(boxes[3].find("书架无法保存到“" + Data("BookShelf.xml") + "”"), std::string::npos) << boxes[3];
}

} // namespace
