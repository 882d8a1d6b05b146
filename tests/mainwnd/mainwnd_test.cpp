// The main window on the headless screen with the fake browser control: its first tab, the tab
// switches, hiding and exiting, and the event hub's routing of every application event to the
// page or reader that should get it. The store pages and the shelf page are fake pages whose
// script functions write each call into one log, named by the page that got it.
#include "platform/shell/ShellApi.h"
#include "app/HtmlVelkorsDlg.h"
#include "contentserver/MyMemFile.h"
#include "foundation/AppPathInfo.h"
#include "library/MagShelf.h"
#include "library/UserInfo.h"
#include "net/AppMessages.h"
#include "net/DownLoadManager.h"
#include "platform/shell/SingleInstance.h"
#include "platform/shell/TrayHost.h"
#include "platform/user/HeadlessScreen.h"
#include "platform/web/FakeBrowser.h"
#include "platform/kernel/FileSys.h"
#include "platform/web/NavigationPolicy.h"
#include "res/resource.h"
#include "tests/support/DataRoot.h"
#include "tests/support/FakeWidi.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WaitFor.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// An item package as the package writer makes it: a view1.html and a view2.html among its pages,
// and the edition strings given (an empty value leaves its string out).
std::string MakeItem(TempDir& dir, const std::string& name, const std::string& type, const std::string& id,
                     const std::string& htmlFlag, const std::string& priceFlag) {
    // The pages folder sits beside the package under the temp folder, and each page carries the
    // item's id, so a test can tell from a navigated address or served file which item and which
    // of the two views it got.
    const std::string pages = dir.sub(name + "_pages");
    fs::create_directories(pages);
    WriteFileBytes(pages + "/view1.html", "<html>" + id + " free</html>");
    WriteFileBytes(pages + "/view2.html", "<html>" + id + " priced</html>");
    // The packer gets the pages folder as package 188, with every path in single quotes so the
    // shell keeps a temp path whole.
    std::string cmd = std::string(KESTRIN_PYTHON " '") + PROJECT_SOURCE_DIR +
                      "/tools/packwriter/kestrin_pack.py' exe -o '" + dir.sub(name) + "' --package 188='" +
                      pages + "'";
    // Each string number is paired with one argument: 162 with the id, 294 with the type, 280 with
    // htmlFlag and 227 with priceFlag. An empty value drops its pair, so MakeItem(..., "1", "")
    // writes a package with no 227 string at all, which the reader tests rely on.
    for (const auto& [rid, value] :
         {std::pair<int, std::string>{162, id}, {294, type}, {280, htmlFlag}, {227, priceFlag}})
        if (!value.empty())
            cmd += " --string " + std::to_string(rid) + "=" + value;
    // The status starts at -1, so if the run never sets it the EXPECT below still fails.
    int status = -1;
    // Standard error is folded into the captured output so a failing pack shows the packer's own
    // message next to the command.
    std::string said = RunCommand(cmd + " 2>&1", &status);
    EXPECT_EQ(status, 0) << cmd << "\n" << said;
    // The caller gets the Windows-style form of the path (dir.win()), the form the window's
    // launchers are handed; the file itself was written at dir.sub(name).
    return dir.win() + name;
}

// Whether the memory-file store holds the named file of an item.
bool Served(const char* type, const char* id, const char* file) {
    // The key has the memory-file store's layout, MEMFILE_ROOT then type, id and file joined by
    // backslashes; for "mag", "g1", "view2.html" that is MEMFILE_ROOT "mag\g1\view2.html".
    CString name;
    name.Format("%s%s\\%s\\%s", MEMFILE_ROOT, type, id, file);
    // The lookup holds the store's critical section, so it never reads the table while another
    // holder of g_csMemFile changes it.
    EnterCriticalSection(&g_csMemFile);
    bool found = g_MyMemFile.FindFile(MemFileWiden(name.GetString())) != nullptr;
    LeaveCriticalSection(&g_csMemFile);
    return found;
}

// The window without what reaches beyond it: no local server, no store downloads, no update
// check; the launchers only note what they were asked to open.
class TestDlg : public CHtmlVelkorsDlg {
public:
    // Entries are kept in call order and tests compare the whole vector, so an extra or missing
    // launch fails the check.
    std::vector<std::string> opened; // "local <path>" or "online <type> <pid>"
    BOOL OpenLocalItem(CString path) override {
        // The real opening runs first; the note is added whatever it returned, so a damaged
        // package still shows up as "local <path>" even though nothing opened.
        BOOL bOpened = CHtmlVelkorsDlg::OpenLocalItem(path);
        opened.push_back("local " + path.str());
        return bOpened;
    }
    void OpenOnlineReader(CString type, CString pid) override {
        // As with local items, the base launcher runs before the call is noted.
        CHtmlVelkorsDlg::OpenOnlineReader(type, pid);
        opened.push_back("online " + type.str() + " " + pid.str());
    }
    BOOL OnInitDialog() override {
        // The exit is posted, not sent, so it waits in the queue until DoModal's own loop runs and
        // then ends that loop: SC_CLOSE as Alt+F4 would send it, otherwise the tray menu's exit
        // command.
        CHtmlVelkorsDlg::OnInitDialog();
        if (postExit && exitBy == SC_CLOSE)
            PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
        else if (postExit)
            PostMessage(WM_COMMAND, ID_TRAY_EXIT, 0);
        // TRUE is returned whatever the base returned, so the dialog manager gives the default
        // focus.
        return TRUE;
    }
    // Set before DoModal; Start-based tests leave it false so the window stays up.
    bool postExit = false;
    UINT exitBy = ID_TRAY_EXIT;
    // Counts RunLoginDialog calls; the reader tests check it goes up by one per login request.
    int logins = 0;
    // The login dialog is the login views' own affair; here it only counts.
    void RunLoginDialog() override { ++logins; }

protected:
    // The three start-up steps are emptied, so the window creates no server, fetches no category
    // list and checks no update; the memory-file store's server state is then set by each test by
    // hand.
    void StartLocalServer() override {}
    void StartCategoryLists() override {}
    void StartUpdates() override {}
};

// Every fake store, shelf and settings page gets one logging function for each of these names; a
// script call from the window to a name not listed here would find no such function on the fake
// page.
const char* const kPageFunctions[] = {
    "js_ReDownLoad",     "js_UserLogin",      "ShowProgress",    "js_StartDownload", "js_StopDownload",
    "InitUID",           "ClearCategoryItem", "AddCategoryItem", "SelMag",           "SelBook",
    "CategoryItemClick", "js_setFileVal",     "SetCheck",        "AddWIDI"};

// The headless screen, noting which windows were raised over the other applications.
class RaisingScreen : public afxuser::CHeadlessScreen {
public:
    // Each window the screen raises is appended, so a test can clear the list and look for one
    // handle.
    void WindowRaised(HWND h) override { raised.push_back(h); }
    std::vector<HWND> raised;
};

class MainWindowTest : public ::testing::Test {
protected:
    // The shell's hooks go in before the headless screen and the tray host, the order the program
    // uses at its start.
    void SetUp() override {
        // The shell's hooks, as the program installs them at its start.
        AfxShellInit();
        screen.Install();
        // The tray host in place before this test is kept for TearDown; MainWindowNoTrayTest
        // clears withTray in its constructor, which runs before SetUp, so it installs no host at
        // all.
        previousTray = afxshell::SetTrayHost(withTray ? &tray : nullptr);
        setenv("KESTRIN_STORE", "http://127.0.0.1:9", 1);
        UseTestDataRoot(dir);

        // The factory cannot tell which view is asking, so every fake it makes knows every page; a
        // view only logs under the name of the page it has navigated to.
        CVorHtmlView::SetBrowserFactory([this](HWND) {
            auto b = std::make_unique<afxweb::CFakeBrowser>();
            // PageUrls is called at each creation, so the fakes match the store and shelf
            // addresses for the user record and mode at that moment.
            for (const CString& url : PageUrls()) {
                afxweb::CFakeBrowser::Page page;
                for (const char* name : kPageFunctions)
                    page[name] = [this, name](afxweb::CFakeBrowser& p, const std::vector<CString>& args) {
                        // A call is logged as "page:function(a|b|c)": ShowProgress from the shelf
                        // with m1, mag and 40 becomes "shelf:ShowProgress(m1|mag|40)", and five
                        // empty arguments give "js_UserLogin(||||)".
                        std::string line = PageName(p.LocationUrl()) + ":" + name + "(";
                        for (size_t i = 0; i < args.size(); ++i)
                            line += (i ? "|" : "") + args[i].str();
                        calls.push_back(line + ")");
                        // An empty string is what the window gets back as the script's result.
                        return CString();
                    };
                b->AddPage(url, page);
            }
            // Reading pages answer only eval, and only its first argument is logged; readerPages
            // must be filled before Start because the views' fakes are made during Create.
            for (const CString& url : readerPages)
                b->AddPage(url,
                           {{"eval", [this](afxweb::CFakeBrowser&, const std::vector<CString>& args) {
                                 calls.push_back("reader:eval(" + (args.empty() ? "" : args[0].str()) + ")");
                                 return CString();
                             }}});
            // The fakes are kept in creation order: Start expects four, and a dialog opened later
            // adds its own at the back, which is how the settings test finds its page.
            fakes.push_back(b.get());
            return b;
        });
    }
    void TearDown() override {
        // Tests that ran DoModal or closed the window already destroyed it, so only a window still
        // alive is destroyed here.
        if (::IsWindow(dlg.GetSafeHwnd()))
            dlg.DestroyWindow();
        // The process-wide state the window or the tests touched is cleared so the next test
        // starts with no main window, an empty memory-file store and the server state at 0.
        g_pMainDlg.Clear();
        g_MyMemFile.RemoveAll();
        g_MyMemFile.m_nServerState = 0;
        // Views created after this get an empty browser, not a fake that would log into this
        // test's members.
        CVorHtmlView::SetBrowserFactory([](HWND) { return std::unique_ptr<afxweb::IBrowserControl>(); });
        afxshell::SetTrayHost(previousTray);
        unsetenv("KESTRIN_STORE");
    }

    // The pages the tabs open, for the user record and mode as they are now.
    std::vector<CString> PageUrls() {
        // The two store addresses come first, then both shelf pages, then the settings page; both
        // shelf files are listed because the user mode decides which one the shelf view opens.
        std::vector<CString> urls{CHtmlVelkorsDlg::MagStoreUrl(), CHtmlVelkorsDlg::BookStoreUrl()};
        for (const char* shelf : {"Bookshelf.html", "Bookshelf2.html"}) {
            std::string path;
            // AfxMapPath turns the program's page path into the real file path before it becomes a
            // navigation address.
            AfxMapPath((g_AppPathInfo.GetPageDir() + shelf).GetString(), path);
            urls.push_back(CString(afxweb::NavigationUrl(path)));
        }
        urls.push_back(CLoginHtmlView().GetPageUrl("Setting.html"));
        // Every address goes through NavigationUrl so the fake's keys have the same form as the
        // addresses the views navigate to, the form the first test compares LocationUrl against.
        for (CString& u : urls)
            u = CString(afxweb::NavigationUrl(u.str()));
        return urls;
    }
    std::string PageName(const CString& url) {
        // The first match wins; an address matching none is logged as "?", so a page the test does
        // not expect still shows up in the log.
        if (url.Find("/magazine/") >= 0)
            return "mag";
        if (url.Find("/book/") >= 0)
            return "book";
        if (url.Find("Bookshelf") >= 0)
            return "shelf";
        if (url.Find("Setting.html") >= 0)
            return "setting";
        return "?";
    }

    void Start(const char* cmdLine = "") {
        // The command line must be set before Create, since OnInitDialog acts on it.
        dlg.SetCommandLine(cmdLine);
        // ASSERT in a helper returns only from the helper; the calling test goes on, so a failure
        // here is followed by further failures in the test body.
        ASSERT_TRUE(dlg.Create(IDD_HTMLVELKORS_DIALOG));
        ASSERT_EQ(fakes.size(), 4u); // the three tabs and the reading page
    }
    // Every view's fake, by the view's window.
    afxweb::CFakeBrowser* FakeOf(CVorHtmlView& view) {
        // dynamic_cast gives null when the view's browser is not a fake.
        return dynamic_cast<afxweb::CFakeBrowser*>(view.GetBrowser());
    }
    size_t Navigations(CVorHtmlView& view) { return FakeOf(view)->Navigations().size(); }
    // The shelf page as loaded: it has listed its magazine categories.
    void LoadShelf() {
        // The shelf tab is shown so its view navigates, then the categories are listed as the
        // loaded page would list them; the shelf's event routing tests need both.
        dlg.SendMessage(WM_TOOLBAR_CLICK, ID_TB_MY_BOOK);
        dlg.m_shelfView.C_InitClassList("mag");
    }
    void LoadStores() {
        // Each store is shown so it navigates, then marked loaded, since the fake never reports a
        // finished load; the magazine store is shown last and stays the current tab.
        dlg.SendMessage(WM_TOOLBAR_CLICK, ID_TB_MAKE_BOOK);
        dlg.m_bookView.m_bLoaded = TRUE;
        dlg.SendMessage(WM_TOOLBAR_CLICK, ID_TB_HOME);
        dlg.m_magView.m_bLoaded = TRUE;
    }
    // withFile: an item package of the record's at its place on disk ("damaged": bytes that are none).
    CMagInfo* AddItem(const char* type, const char* pid, int down, bool withFile, bool damaged = false) {
        // Each item gets sort_id "s7", the value seen in the logged js_ReDownLoad calls, and a
        // savepath in Windows form for the file written under dir.sub.
        auto* item = new CMagInfo;
        item->pid = pid;
        item->sort_id = "s7";
        item->down = down;
        item->type = type;
        item->name = "Name";
        item->savepath = CString(dir.win() + pid + ".exe");
        // A damaged file is just the two bytes "PK", too short to be a package.
        if (withFile && damaged)
            std::ofstream(dir.sub(pid) + ".exe") << "PK";
        else if (withFile)
            MakeItem(dir, std::string(pid) + ".exe", type, pid, "1", "0");
        // The item is added to the global shelf under its own type; the pointer is returned for
        // use as an event payload.
        g_MagShelf.Add(item, type, FALSE);
        return item;
    }
    // The event is sent, so its handler has run, and its result is returned, when Event returns.
    LRESULT Event(WPARAM code, LPARAM payload) { return dlg.SendMessage(WM_APP_EVENT, code, payload); }

    bool withTray = true;
    RaisingScreen screen;
    afxshell::HeadlessTrayHost tray;
    afxshell::ITrayHost* previousTray = nullptr;
    TempDir dir{"kestrin_mainwnd_"};
    std::vector<afxweb::CFakeBrowser*> fakes;
    // These addresses are added to the fakes at creation, so a test must push them before Start.
    std::vector<CString> readerPages; // addresses the reading page's fake can show
    std::vector<std::string> calls;
    FakeWidi widi; // outlives the window's hold on it
    // Declared last, the window is destroyed before the logs, the fakes' list, the wireless
    // display fake and the screen it uses.
    TestDlg dlg;
};

// ---- the window

TEST_F(MainWindowTest, StartsOnTheMagazineStoreAndLoadsEachPageOnce) {
    Start();
    EXPECT_EQ(g_pMainDlg.GetSafeHwnd(), dlg.GetSafeHwnd());
    // The property carries the name the second-start tests give their mutex; a window of this
    // program is marked with the value 1.
    EXPECT_EQ(::GetPropA(dlg.GetSafeHwnd(), "kestrin4.0"), reinterpret_cast<HANDLE>(1));
    EXPECT_EQ(dlg.m_strCurTab, "mag");
    EXPECT_TRUE(dlg.m_magView.IsWindowVisible());
    EXPECT_FALSE(dlg.m_shelfView.IsWindowVisible());
    // On start only the magazine store navigates, once; the book store and the shelf load on first
    // showing.
    ASSERT_EQ(Navigations(dlg.m_magView), 1u);
    EXPECT_EQ(FakeOf(dlg.m_magView)->LocationUrl(),
              CString(afxweb::NavigationUrl(CHtmlVelkorsDlg::MagStoreUrl().str())));
    EXPECT_EQ(Navigations(dlg.m_bookView), 0u);
    EXPECT_EQ(Navigations(dlg.m_shelfView), 0u);

    // Showing the shelf twice and the magazine store again navigates neither a second time.
    dlg.SendMessage(WM_TOOLBAR_CLICK, ID_TB_MY_BOOK);
    dlg.SendMessage(WM_TOOLBAR_CLICK, ID_TB_HOME);
    dlg.SendMessage(WM_TOOLBAR_CLICK, ID_TB_MY_BOOK);
    EXPECT_EQ(Navigations(dlg.m_magView), 1u);
    EXPECT_EQ(Navigations(dlg.m_shelfView), 1u);
    EXPECT_EQ(dlg.m_strCurTab, "shelf");
    EXPECT_TRUE(dlg.m_shelfView.IsWindowVisible());
    EXPECT_FALSE(dlg.m_magView.IsWindowVisible());
    // In the default user mode the shelf shows Bookshelf2.html; the user-mode test shows mode 1
    // reloading it with Bookshelf.html.
    EXPECT_TRUE(FakeOf(dlg.m_shelfView)->LocationUrl().Find("Bookshelf2.html") >= 0);
}

TEST_F(MainWindowTest, CommandLineOpensAnExistingPackageOnly) {
    const std::string path = MakeItem(dir, "item.exe", "mag", "i1", "1", "0");
    std::ofstream(dir.sub("damaged.exe")) << "PK";
    const std::string damaged = dir.win() + "damaged.exe";
    // Each case gives the command line, whether the launcher was reached, and what
    // HandleCommandLine returns.
    struct Case {
        std::string cmdLine;
        bool tried; // handed to the launcher
        bool opens;
    } cases[] = {
        {"-p " + path, true, true},
        {"-p " + damaged, true, false},        // the first tab then shows
        {"-p \"" + path + "\"", false, false}, // quotes are part of the path, which
                                               // then does not exist
        {"-p " + path + " ", false, false},
        {"-p" + path, false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmdLine);
        // The launcher notes are cleared per case, since each case checks the exact list.
        dlg.opened.clear();
        EXPECT_EQ(dlg.HandleCommandLine(CString(c.cmdLine)), c.opens ? TRUE : FALSE);
        // substr(3) drops the "-p " prefix, so a launched case must show the launcher getting
        // exactly the rest of the line, e.g. "-p /t/item.exe" gives "local /t/item.exe".
        EXPECT_EQ(dlg.opened, c.tried ? std::vector<std::string>{"local " + c.cmdLine.substr(3)}
                                      : std::vector<std::string>{});
    }
}

TEST_F(MainWindowTest, APackageOnTheCommandLineIsTheFirstThingShown) {
    const std::string item = MakeItem(dir, "item.exe", "mag", "i1", "1", "0");
    Start(("-p " + item).c_str());
    EXPECT_EQ(dlg.opened, std::vector<std::string>{"local " + item});
    // With a package opened at start, no tab is made current and the magazine store is never
    // navigated.
    EXPECT_EQ(dlg.m_strCurTab, "");
    EXPECT_EQ(Navigations(dlg.m_magView), 0u);
    EXPECT_TRUE(screen.MessageBoxes().empty());
}

TEST_F(MainWindowTest, AMissingPackageOnTheCommandLineIsNamedOverTheFirstTab) {
    Start(("-p " + dir.win() + "gone.exe").c_str());
    // Said once the window runs its loop, over the tab the start shows without the package.
    EXPECT_TRUE(screen.MessageBoxes().empty());
    // Until the loop runs, the first tab shows as on a start without arguments.
    EXPECT_EQ(dlg.m_strCurTab, "mag");
    // PumpUntil runs the message loop until the box appears or its wait ends; a failed wait ends
    // the test.
    ASSERT_TRUE(testwait::PumpUntil([&] { return !screen.MessageBoxes().empty(); }));
    ASSERT_EQ(screen.MessageBoxes().size(), 1u);
    const auto& box = screen.MessageBoxes()[0];
    // The box names the path in native form (dir.sub), not the Windows form given on the command
    // line.
    EXPECT_NE(box.text.find(dir.sub("gone.exe")), std::string::npos) << box.text;
    EXPECT_NE(box.text.find(AfxUtf8ToAnsi("找不到文件")), std::string::npos) << box.text;
    EXPECT_EQ(box.caption, AfxUtf8ToAnsi("提示"));
    // The box is owned by the main window, so it shows over it.
    EXPECT_EQ(box.owner, dlg.GetSafeHwnd());
    EXPECT_TRUE(dlg.opened.empty());
    EXPECT_TRUE(dlg.m_magView.IsWindowVisible());
}

TEST_F(MainWindowTest, ADamagedPackageOnTheCommandLineIsNamedAndTheStoreShows) {
    std::ofstream(dir.sub("broken.exe")) << "PK";
    Start(("-p " + dir.win() + "broken.exe").c_str());
    // Unlike a missing package, a damaged one is named during Start itself: no pumping is needed
    // before the box is there.
    ASSERT_EQ(screen.MessageBoxes().size(), 1u);
    EXPECT_NE(screen.MessageBoxes()[0].text.find("broken.exe"), std::string::npos);
    EXPECT_NE(screen.MessageBoxes()[0].text.find(AfxUtf8ToAnsi("已损坏")), std::string::npos);
    EXPECT_EQ(dlg.m_strCurTab, "mag");
    EXPECT_TRUE(dlg.m_magView.IsWindowVisible());
    // Neither reader comes up for the damaged package.
    EXPECT_FALSE(dlg.m_pHtmlDlg->IsWindowVisible());
    EXPECT_FALSE(dlg.m_pFlashWnd->IsWindowVisible());
}

TEST_F(MainWindowTest, EscHidesToTheTrayAndTheTrayBringsItBack) {
    Start();
    // OnCancel is what Esc reaches; with a tray it hides the window without destroying it.
    dlg.OnCancel();
    EXPECT_TRUE(::IsWindow(dlg.GetSafeHwnd()));
    EXPECT_FALSE(dlg.IsWindowVisible());
    // The tray menu's show command brings the same window back.
    dlg.SendMessage(WM_COMMAND, ID_TRAY_SHOW, 0);
    EXPECT_TRUE(dlg.IsWindowVisible());
}

class MainWindowNoTrayTest : public MainWindowTest {
protected:
    // Set in the constructor so the base SetUp, which runs later, installs no tray host.
    MainWindowNoTrayTest() { withTray = false; }
};

TEST_F(MainWindowNoTrayTest, WithoutATrayEscMinimisesSoTheWindowCanComeBack) {
    Start();
    // With no tray host the tray icon stays disabled.
    EXPECT_FALSE(dlg.m_trayIcon.IsEnabled());
    dlg.OnCancel();
    EXPECT_TRUE(dlg.IsWindowVisible());
    // Esc minimizes, so the window stays visible and can be restored from the screen.
    EXPECT_TRUE(dlg.IsIconic());
}

TEST_F(MainWindowTest, TheTraysExitEndsTheModalRunAndStopsTheWorkersSends) {
    dlg.postExit = true;
    // The posted tray exit ends the modal loop with IDCANCEL and leaves the exit flag at 1.
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.m_bExiting, 1);
    // Workers' sends after the run return at once instead of waiting on a window that is gone.
    EXPECT_EQ(g_pMainDlg.GetSafeHwnd(), nullptr);
    // With the main window gone the hub's send returns 0 at once.
    EXPECT_EQ(g_pMainDlg.SendEvent(EVT_DOWNLOAD_PROGRESS, 0), 0);
    // The download manager is process-wide; reopening it puts it back for the tests that follow.
    g_DownLoadManager.Reopen();
}

TEST_F(MainWindowTest, AltF4EndsTheModalRunAndStopsTheWorkersSends) {
    dlg.postExit = true;
    dlg.exitBy = SC_CLOSE;
    dlg.DoModal();
    // After SC_CLOSE the window is destroyed and, unlike the tray exit, the exit flag stays 0.
    EXPECT_FALSE(::IsWindow(dlg.GetSafeHwnd()));
    EXPECT_EQ(dlg.m_bExiting, 0);
    EXPECT_EQ(g_pMainDlg.GetSafeHwnd(), nullptr);
    EXPECT_EQ(g_pMainDlg.SendEvent(EVT_DOWNLOAD_PROGRESS, 0), 0);
    g_DownLoadManager.Reopen();
}

// ---- a second start, the system menu and the about box, the wireless display

// Runs fn once on this thread, from inside whichever message loop runs when a visible window
// owned by owner has this caption (a modal loop included); a null fn withdraws the one waiting.
void RunWhenShown(HWND owner, const std::string& caption, std::function<void(HWND)> fn) {
    // The timer callback is a plain function pointer that cannot capture, so the one waiting
    // request lives in this static; a new call replaces it.
    struct Pending {
        HWND owner;
        std::string caption;
        std::function<void(HWND)> fn;
        UINT_PTR timer = 0;
    };
    static Pending pending;
    // Any earlier waiter's timer is killed first, so at most one is ever pending.
    if (pending.timer)
        KillTimer(nullptr, pending.timer);
    pending = Pending{owner, caption, std::move(fn), 0};
    if (!pending.fn)
        return;
    // A thread timer with no window fires inside whichever loop dispatches this thread's messages,
    // including the modal loop of the dialog being waited for.
    pending.timer = SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR, DWORD) {
        HWND found = nullptr;
        // Top-level windows are walked from the desktop's first child; only a visible one with
        // this exact owner and caption matches. Captions are read into 128 bytes, so a longer
        // caption never matches.
        for (HWND h = GetWindow(GetDesktopWindow(), GW_CHILD); h && !found; h = GetWindow(h, GW_HWNDNEXT)) {
            char text[128] = {0};
            GetWindowTextA(h, text, sizeof text);
            if (IsWindowVisible(h) && GetWindow(h, GW_OWNER) == pending.owner && pending.caption == text)
                found = h;
        }
        if (!found)
            return;
        // The timer is killed and the function moved out before it runs, so it fires once and may
        // itself call RunWhenShown without clobbering the request it is running.
        KillTimer(nullptr, pending.timer);
        pending.timer = 0;
        auto run = std::move(pending.fn);
        pending.fn = nullptr;
        run(found);
    });
}

const std::string& AboutCaption() {
    // The caption is converted once to the window text encoding the window functions return, for
    // exact comparison.
    static const std::string caption = AfxUtf8ToAnsi("关于 HtmlVelkors");
    return caption;
}

// The main window of this process as the running instance, in a session (runtime folder) and
// home of this test's own, and the program's start-up as a second process beside it.
class SecondStartTest : public MainWindowTest {
protected:
    void SetUp() override {
        // The test's own home, data, runtime and registry folders are made before the environment
        // points at them.
        for (const char* d : {"home", "data", "run", "registry"})
            fs::create_directories(dir.sub(d));
        // The runtime folder is made owner-only, as XDG runtime folders are expected to be.
        fs::permissions(dir.sub("run"), fs::perms::owner_all, fs::perm_options::replace);
        env.Set("HOME", dir.sub("home"));
        env.Set("XDG_DATA_HOME", dir.sub("data"));
        env.Set("XDG_RUNTIME_DIR", dir.sub("run"));
        env.Set("KESTRIN_REGISTRY_DIR", dir.sub("registry"));
        // The environment is set before the base SetUp, so the data root and the window created
        // later use these folders.
        MainWindowTest::SetUp();
        // The mutex is created owned, under the name the window marks itself with, and must be
        // new: this process is the running instance in this session, which the second start is to
        // find.
        mutex = CreateMutexA(nullptr, TRUE, "kestrin4.0");
        ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    }
    void TearDown() override {
        MainWindowTest::TearDown(); // the window withdraws its property in this session
        // The mutex is released only after the window is gone, then the environment is restored.
        CloseHandle(mutex);
        env.Restore();
    }
    // Starts the program's start-up with these arguments and serves this window until it ends;
    // what it printed ("end" for a second start).
    std::string SecondStart(const std::vector<std::string>& args) {
        // APP_PROBE_PLAIN is run as the program's start-up, with the test's arguments after it.
        std::vector<std::string> argv{APP_PROBE_PLAIN};
        argv.insert(argv.end(), args.begin(), args.end());
        PeerProcess second;
        if (!second.Start(argv, false)) {
            ADD_FAILURE() << "no second start";
            return "";
        }
        int status = -1;
        // The wait pumps this thread's messages, so the window can answer the second process while
        // it runs; it allows up to 30 seconds.
        EXPECT_TRUE(testwait::PumpUntil([&] { return second.Ended(&status); }, std::chrono::seconds(30)));
        // The second process must exit normally with status 0.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        std::string line;
        // Only the first line the second process printed is returned.
        second.ReadLine(line, 0);
        return line;
    }
    bool Raised() const {
        // True when the screen raised this window since the last clear.
        return std::find(screen.raised.begin(), screen.raised.end(), dlg.GetSafeHwnd()) !=
               screen.raised.end();
    }

    ScopedEnv env;
    HANDLE mutex = nullptr;
};

TEST_F(SecondStartTest, ShowsTheHiddenWindowAndOpensThePackageItWasGiven) {
    // The package holds only "PK", so it is tried, then named as damaged.
    std::ofstream(dir.sub("item.zip")) << "PK";
    const std::string item = dir.win() + "item.zip";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> opened;
        std::string told; // the package a box names: the damaged one, the one that is not there
    } cases[] = {
        {{"-p", item}, {"local " + item}, "item.zip"},
        {{}, {}, ""},
        {{"-p", dir.win() + "missing.zip"}, {}, "missing.zip"},
    };
    // The table's cases run in order on one window that stays up across them.
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(no arguments)" : c.args.back());
        dlg.opened.clear();
        screen.raised.clear();
        const size_t boxes = screen.MessageBoxes().size();
        // Hidden before each second start, so showing it can only come from the hand-over.
        dlg.OnCancel(); // hidden in the notification area
        ASSERT_FALSE(dlg.IsWindowVisible());
        EXPECT_EQ(SecondStart(c.args), "end");
        EXPECT_TRUE(dlg.IsWindowVisible());
        EXPECT_TRUE(Raised());
        // The item opens from the window's own loop, once the second start has its answer.
        EXPECT_TRUE(testwait::PumpUntil([&] {
            // The box count must rise by one exactly when the case names a file: !c.told.empty()
            // adds 1 or 0.
            return dlg.opened.size() == c.opened.size() &&
                   screen.MessageBoxes().size() == boxes + !c.told.empty();
        })) << "opened "
            << dlg.opened.size() << ", boxes " << screen.MessageBoxes().size() - boxes;
        EXPECT_EQ(dlg.opened, c.opened);
        if (!c.told.empty()) {
            EXPECT_NE(screen.MessageBoxes().back().text.find(c.told), std::string::npos)
                << screen.MessageBoxes().back().text;
        }
    }
    // The second start ran no window of its own and deployed nothing.
    EXPECT_FALSE(fs::exists(dir.sub("data/Tavonel/kestrin4.0/ExeFiles/Version.ini")));
}

TEST_F(MainWindowTest, OnlyAHandedOverPackagePathIsActedOn) {
    std::ofstream(dir.sub("item.zip")) << "PK";
    const std::string good = "-p " + dir.win() + "item.zip";
    // What a careless or hostile hand-over may name instead of a package: each is taken as a
    // package that is not there, and nothing waits on a FIFO's other side.
    ASSERT_EQ(mkfifo(dir.sub("fifo.exe").c_str(), 0600), 0);
    // A folder named like a package must be refused as not a readable file.
    fs::create_directories(dir.sub("folder.exe"));
    // The user is told of each that does not open, by name.
    const std::string notThere = AfxUtf8ToAnsi("找不到文件"), noFile = AfxUtf8ToAnsi("不是可以阅读的文件");
    // Each case gives the copy-data kind, the bytes, whether the data pointer is null, the
    // handler's result, whether a launch happens, and the box text and name.
    struct Case {
        const char* what;
        ULONG_PTR dwData;
        std::string bytes;
        bool nullData;
        BOOL handled;
        bool opens;
        std::string told; // what the box says, besides the name; "" for no box
        std::string named;
    } cases[] = {
        {"a package (its bytes are none: it is named as damaged)", 0, good, false, TRUE, true,
         AfxUtf8ToAnsi("已损坏"), "item.zip"},
        {"a missing package", 0, "-p " + dir.win() + "gone.zip", false, TRUE, false, notThere,
         dir.sub("gone.zip")},
        {"a FIFO", 0, "-p " + dir.win() + "fifo.exe", false, TRUE, false, noFile, dir.sub("fifo.exe")},
        {"a device", 0, "-p \\dev\\zero", false, TRUE, false, noFile, "/dev/zero"},
        {"a folder", 0, "-p " + dir.win() + "folder.exe", false, TRUE, false, noFile, dir.sub("folder.exe")},
        {"another kind of data", 7, good, false, FALSE, false, "", ""},
        {"a zero inside the text", 0, good + std::string(1, '\0') + "x", false, FALSE, false, "", ""},
        {"text cut before the path", 0, "-p", false, FALSE, false, "", ""},
        {"another command", 0, "-x " + dir.win() + "item.zip", false, FALSE, false, "", ""},
        {"no data", 0, "", true, FALSE, false, "", ""},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dlg.opened.clear();
        // The window is hidden before each case, so its visibility afterwards shows whether the
        // hand-over was taken.
        dlg.OnCancel();
        const size_t boxes = screen.MessageBoxes().size();
        // A copy is made because lpData needs a writable pointer; cbData is the text length with
        // no terminating zero, and in the zero case it counts the zero and the "x".
        std::string bytes = c.bytes;
        COPYDATASTRUCT cds{c.dwData, static_cast<DWORD>(bytes.size()), c.nullData ? nullptr : bytes.data()};
        EXPECT_EQ(dlg.SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), c.handled);
        // Nothing opens inside the sender's call: it is answered first.
        EXPECT_TRUE(dlg.opened.empty());
        // The expected box count is one more than before only for cases with a box text.
        const size_t wantBoxes = boxes + (c.told.empty() ? 0 : 1);
        // The opening and the box come from the window's own loop, so the check pumps until both
        // counts match.
        EXPECT_TRUE(testwait::PumpUntil([&] {
            return dlg.opened.size() == (c.opens ? 1u : 0u) && screen.MessageBoxes().size() == wantBoxes;
        }));
        EXPECT_EQ(dlg.opened.size(), c.opens ? 1u : 0u);
        ASSERT_EQ(screen.MessageBoxes().size(), wantBoxes);
        if (!c.told.empty()) {
            const std::string& text = screen.MessageBoxes().back().text;
            EXPECT_NE(text.find(c.told), std::string::npos) << text;
            EXPECT_NE(text.find(c.named), std::string::npos) << text;
        }
        // Only a hand-over of ours brings the window back.
        EXPECT_EQ(dlg.IsWindowVisible() != FALSE, c.handled != FALSE);
    }
}

// The system menu's items as "id text" lines ("-" for a separator).
std::vector<std::string> MenuLines(HMENU m) {
    // A separator becomes "-"; every other item becomes its command id, a space and its text; a
    // text longer than the 128-byte buffer is cut.
    std::vector<std::string> out;
    for (int i = 0; i < GetMenuItemCount(m); ++i) {
        if (GetMenuState(m, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) {
            out.push_back("-");
            continue;
        }
        char text[128] = {0};
        GetMenuStringA(m, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        out.push_back(std::to_string(GetMenuItemID(m, i)) + " " + text);
    }
    return out;
}

TEST_F(MainWindowTest, TheAboutItemEndsTheSystemMenuOnce) {
    Start();
    HMENU sys = GetSystemMenu(dlg.GetSafeHwnd(), FALSE);
    ASSERT_NE(sys, nullptr);
    // Asking again with FALSE returns the same menu, so the window's additions are made to one
    // menu.
    EXPECT_EQ(GetSystemMenu(dlg.GetSafeHwnd(), FALSE), sys);
    std::vector<std::string> lines = MenuLines(sys);
    ASSERT_GE(lines.size(), 3u);
    const std::string about = std::to_string(IDM_ABOUTBOX) + " " + AfxUtf8ToAnsi("关于 HtmlVelkors(&A)...");
    // The last two lines must be a separator and then the about item.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()), (std::vector<std::string>{"-", about}));
    // The about item occurs once, however often the system menu was fetched.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), about), 1);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        std::to_string(SC_CLOSE) + " " + AfxUtf8ToAnsi("关闭(&C)\tAlt+F4")),
              lines.end());
}

// Whether some pixel of a window's rendering, inside r (window coordinates), passes the test.
bool AnyPixel(cairo_surface_t* s, RECT r, const std::function<bool(int, int, int)>& test) {
    // The surface is flushed before its memory is read directly.
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    // The rectangle is clipped to the surface, so a rectangle partly outside it is safe to pass.
    for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, cairo_image_surface_get_height(s)); ++y)
        for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, cairo_image_surface_get_width(s));
             ++x) {
            // Each pixel is read as a native 32-bit word in cairo's image layout, red in bits 16
            // to 23, green 8 to 15, blue 0 to 7: 0xFF2040C0 gives r 32, g 64, b 192.
            uint32_t p = reinterpret_cast<const uint32_t*>(data + y * stride)[x];
            if (test((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF))
                return true;
        }
    return false;
}

// A child's rectangle in its dialog's window coordinates.
RECT ChildRect(HWND dlg, HWND child) {
    // The child's rectangle is shifted by the dialog's top-left corner: with the dialog at (100,
    // 50) and the child at (120, 80, 220, 110) the result is (20, 30, 120, 60).
    RECT w{}, c{};
    GetWindowRect(dlg, &w);
    GetWindowRect(child, &c);
    return RECT{c.left - w.left, c.top - w.top, c.right - w.left, c.bottom - w.top};
}

TEST_F(MainWindowTest, TheAboutBoxShowsTheProgramsIconNameAndVersionUnderItsCaption) {
    Start();
    std::vector<std::string> texts;
    bool caption = false, icon = false, text = false, button = false;
    // The callback runs inside the about box's modal loop, entered by the SendMessage below, while
    // the box is shown.
    RunWhenShown(dlg.GetSafeHwnd(), AboutCaption(), [&](HWND box) {
        // The box and every child are painted before the rendering is taken.
        UpdateWindow(box);
        for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            UpdateWindow(c);
        cairo_surface_t* shot = screen.RenderWindow(box);
        // The top-left corner band must hold a blue pixel, the caption's colour.
        caption = AnyPixel(shot, RECT{2, 2, 40, 20},
                           [](int r, int g, int b) { return b > 120 && r < 80 && g < 110; });
        for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            char t[128] = {0};
            GetWindowTextA(c, t, sizeof t);
            texts.push_back(t);
            RECT r = ChildRect(box, c);
            // A child whose text is "#128" is the icon control; the label text and the OK button
            // are told apart by control id.
            if (std::string(t) == "#128") // the program's mark: teal
                icon = AnyPixel(shot, r, [](int r, int g, int b) { return g > r + 40 && b > r + 40; });
            else if (GetDlgCtrlID(c) == IDOK)
                button = AnyPixel(shot, r, [](int r, int g, int b) { return b > 180 && r < 40 && g < 160; });
            else
                text = text || AnyPixel(shot, r, [](int r, int g, int b) { return r + g + b < 200; });
        }
        // The rendering is freed before the box is asked to close.
        cairo_surface_destroy(shot);
        // IDOK is posted, so the box closes after the callback returns and the SendMessage below
        // then returns.
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    dlg.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    std::vector<std::string> expected{"#128", AfxUtf8ToAnsi("墨舟匣 V4.0（版本 4.0.2005）"),
                                      AfxUtf8ToAnsi("数字杂志与电子书的商店和书架"), AfxUtf8ToAnsi("确定")};
    // Both lists are sorted, so the child order does not matter.
    std::sort(texts.begin(), texts.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(texts, expected);
    EXPECT_TRUE(caption) << "the caption band";
    EXPECT_TRUE(icon) << "the icon";
    EXPECT_TRUE(text) << "the texts";
    EXPECT_TRUE(button) << "the default button's frame";
}

TEST_F(MainWindowTest, TheAboutCommandOpensTheModalAboutBox) {
    Start();
    struct Case {
        WPARAM command;
        bool opens;
    } cases[] = {
        {IDM_ABOUTBOX, true},
        {IDM_ABOUTBOX | 0x000F, true}, // the low four bits are the system's
        {IDM_ABOUTBOX + 0x10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        bool opened = false, ownerDisabled = false;
        RunWhenShown(dlg.GetSafeHwnd(), AboutCaption(), [&](HWND box) {
            opened = true;
            // While the modal box shows, its owner is disabled.
            ownerDisabled = !dlg.IsWindowEnabled();
            PostMessageA(box, WM_COMMAND, IDOK, 0);
        });
        dlg.SendMessage(WM_SYSCOMMAND, c.command, 0);
        EXPECT_EQ(opened, c.opens);
        EXPECT_EQ(ownerDisabled, c.opens);
        // After each case the main window is enabled again.
        EXPECT_TRUE(dlg.IsWindowEnabled());
    }
    // The last case never opened the box, so its waiter would still be pending; withdrawing it
    // stops its timer firing in later tests.
    RunWhenShown(nullptr, "", nullptr);
}

TEST_F(MainWindowTest, AltSpaceOpensTheSystemMenuAndItsAboutItemTheAboutBox) {
    Start();
    // The screen is told which item the next menu returns, so the menu opened by Alt+Space picks
    // the about item.
    screen.ScriptMenuChoice(IDM_ABOUTBOX);
    bool opened = false;
    RunWhenShown(dlg.GetSafeHwnd(), AboutCaption(), [&](HWND box) {
        opened = true;
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    // The keystrokes are those of Alt+Space: Alt down, Space down with its system character, Space
    // up, Alt up.
    afxuser::InputKey(WM_SYSKEYDOWN, VK_MENU);
    afxuser::InputKey(WM_SYSKEYDOWN, VK_SPACE);
    afxuser::InputKey(WM_SYSCHAR, VK_SPACE);
    afxuser::InputKey(WM_SYSKEYUP, VK_SPACE);
    afxuser::InputKey(WM_SYSKEYUP, VK_MENU);
    ASSERT_TRUE(testwait::PumpUntil([&] { return opened; }));
    // The one menu shown is the window's system menu, owned by the main window.
    ASSERT_EQ(screen.Menus().size(), 1u);
    EXPECT_EQ(screen.Menus()[0].menu, GetSystemMenu(dlg.GetSafeHwnd(), FALSE));
    EXPECT_EQ(screen.Menus()[0].owner, dlg.GetSafeHwnd());
}

// The tool bar fills the caption band between the logo and the caption buttons; where it shows
// no button the band is still the caption: a drag moves the window, a double click maximizes and
// restores it, and a right click opens the window menu with the items the window's state allows,
// each doing what it says. Its tabs keep the mouse.
// The main window as the program shows it: the built-in skins deployed and its start skin loaded.
class SkinnedMainWindowTest : public MainWindowTest {
protected:
    void SetUp() override {
        // The built-in skins are deployed first so the start skin exists when it is loaded.
        MainWindowTest::SetUp();
        CPackInfo().DeployComponents();
        dlg.LoadSkin(CHtmlVelkorsDlg::StartWindowSkin());
    }
};

TEST_F(SkinnedMainWindowTest, TheToolBarsBareBandIsTheCaptionAndItsTabsStillSwitch) {
    Start();
    ::MoveWindow(dlg.GetSafeHwnd(), 40, 30, 900, 600, TRUE);
    afxuser::CHeadlessScreen::Pump();
    auto windowRect = [&] {
        CRect r;
        ::GetWindowRect(dlg.GetSafeHwnd(), &r);
        return r;
    };
    // The bare band at the tool bar's left end, where the tool bar is now.
    auto band = [&] {
        CRect bar;
        ::GetWindowRect(dlg.m_toolBar.GetSafeHwnd(), &bar);
        return CPoint(bar.left + 30, bar.top + 50);
    };
    CRect bar;
    ::GetWindowRect(dlg.m_toolBar.GetSafeHwnd(), &bar);
    ASSERT_GT(bar.Width(), 100);
    // A hit test there answers HTCAPTION, which is what lets the screen drag the window and
    // maximize it on a double click.
    EXPECT_EQ(dlg.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(band().x, band().y)), HTCAPTION);

    // The book tab, second from the tool bar's right end.
    screen.Click(bar.right - 136 - 65, bar.top + 50);
    EXPECT_EQ(dlg.m_strCurTab, "book") << "a tab takes its press";

    const CPoint from = band();
    screen.Drag(from.x, from.y, from.x + 60, from.y + 40);
    // The drag of 60 right and 40 down moves the window from (40, 30) to (100, 70) at the same 900
    // by 600 size.
    EXPECT_EQ(windowRect(), CRect(100, 70, 1000, 670)) << "the drag moves the window";

    screen.DoubleClick(band().x, band().y);
    EXPECT_TRUE(::IsZoomed(dlg.GetSafeHwnd()));
    // Maximized, the window fills the headless screen's 1024 by 728 work area, and a second double
    // click restores the dragged rectangle.
    EXPECT_EQ(windowRect(), CRect(0, 0, 1024, 728));
    screen.DoubleClick(band().x, band().y);
    EXPECT_FALSE(::IsZoomed(dlg.GetSafeHwnd()));
    EXPECT_EQ(windowRect(), CRect(100, 70, 1000, 670));

    // The window menu's states at the moment it shows, and the command chosen.
    const HMENU sys = GetSystemMenu(dlg.GetSafeHwnd(), FALSE);
    // A state read after the menu closed still shows the graying set when it was shown.
    auto enabled = [&](UINT id) { return (GetMenuState(sys, id, MF_BYCOMMAND) & MF_GRAYED) == 0; };
    // Each step gives the window's state, the item chosen, whether restore, minimize and maximize
    // were enabled, and whether the window is maximized afterwards.
    struct Step {
        const char* what;
        UINT choice;
        bool restore, minimize, maximize, zoomedAfter;
    } steps[] = {
        {"restored", SC_MAXIMIZE, false, true, true, true},
        {"maximized", SC_RESTORE, true, true, false, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const size_t menus = screen.Menus().size();
        screen.ScriptMenuChoice(s.choice);
        // The third argument makes this a right click, which opens the window menu on the band.
        screen.Click(band().x, band().y, true);
        afxuser::CHeadlessScreen::Pump();
        ASSERT_EQ(screen.Menus().size(), menus + 1);
        EXPECT_EQ(screen.Menus().back().menu, sys);
        EXPECT_EQ(enabled(SC_RESTORE), s.restore);
        EXPECT_EQ(enabled(SC_MINIMIZE), s.minimize);
        EXPECT_EQ(enabled(SC_MAXIMIZE), s.maximize);
        EXPECT_EQ(::IsZoomed(dlg.GetSafeHwnd()) != FALSE, s.zoomedAfter);
    }
    // Maximizing and restoring through the menu ends at the dragged rectangle again.
    EXPECT_EQ(windowRect(), CRect(100, 70, 1000, 670));
}

// A reader shown over the main window hides the views, and a manager may move the reader or
// place it as it likes: what lies inside the frame then shows the middle of the frame's picture,
// never an unpainted surface.
TEST_F(SkinnedMainWindowTest, WithTheViewsHiddenTheInsideOfTheFrameShowsTheFramesBackground) {
    Start();
    dlg.ShowWindow(SW_SHOW);
    // The reading tab hides the views, so only the frame's own painting is left inside it.
    dlg.SendMessage(WM_TOOLBAR_CLICK, ID_TB_READ);
    ASSERT_FALSE(dlg.m_magView.IsWindowVisible());
    dlg.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    // The middle of each half of the start skin's edge picture (caption band 111 rows, borders 2).
    std::string path;
    ASSERT_TRUE(AfxMapPath((g_AppPathInfo.GetSkinDir() + "win_edge3.png").GetString(), path));
    cairo_surface_t* edge = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(edge), CAIRO_STATUS_SUCCESS);
    // The picture's height holds two halves; the middle of each half's inside is the column ew/2
    // and the row 111 + (half - 113) / 2, e.g. 111 + 143 = 254 for a half of 400 rows.
    const int ew = cairo_image_surface_get_width(edge), half = cairo_image_surface_get_height(edge) / 2;
    // The alpha byte is masked off, so only the colour is compared.
    auto pixel = [](cairo_surface_t* s, int x, int y) {
        cairo_surface_flush(s);
        return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                 y * cairo_image_surface_get_stride(s))[x] &
               0xFFFFFFu;
    };
    const uint32_t looks[] = {pixel(edge, ew / 2, 111 + (half - 113) / 2),
                              pixel(edge, ew / 2, half + 111 + (half - 113) / 2)};
    cairo_surface_destroy(edge);
    // A zero colour would match an unpainted black surface, so the first half's colour must not be
    // zero.
    ASSERT_NE(looks[0], 0u);
    cairo_surface_t* shot = screen.RenderWindow(dlg.GetSafeHwnd());
    ASSERT_NE(shot, nullptr);
    const int w = cairo_image_surface_get_width(shot), h = cairo_image_surface_get_height(shot);
    // Nine points, from the top of the inside to just within the right and bottom borders, must
    // each show one of the two colours.
    for (int y : {111, h / 2, h - 3})
        for (int x : {2, w / 2, w - 3}) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            const uint32_t p = pixel(shot, x, y);
            EXPECT_TRUE(p == looks[0] || p == looks[1]) << std::hex << p;
        }
    cairo_surface_destroy(shot);
}

// A tiling manager gives the window its tile, narrower than the skin's smallest width: the
// window is laid out for that width, its caption buttons at its right edge, the views as wide as
// the window within its borders, and every tab whole on the tool bar, which reaches over the
// logo for them.
TEST_F(SkinnedMainWindowTest, AWindowNarrowerThanTheSkinKeepsEveryTabAndItsButtonsAtTheEdge) {
    Start();
    // The tile is 683 pixels wide, narrower than the skin's smallest width, at the full 728-pixel
    // height.
    const RECT tile{0, 0, 683, 728};
    EXPECT_EQ(afxuser::FollowManagerRect(dlg.GetSafeHwnd(), tile).right, 683)
        << "the manager's size is followed";
    afxuser::CHeadlessScreen::Pump();
    CRect client;
    dlg.GetClientRect(&client);
    ASSERT_EQ(client.Width(), 683);
    CRect view, bar;
    dlg.m_magView.GetWindowRect(&view);
    // The view lies within the 2-pixel borders under the 111-row caption band: from 2 to 683 - 2
    // across and from 111 to 728 - 2 down.
    EXPECT_EQ(view, CRect(2, 111, 681, 726));
    dlg.m_toolBar.GetWindowRect(&bar);
    // The 168 pixels to the right of the tool bar are left to the caption buttons at the window's
    // right edge.
    EXPECT_EQ(bar.right, 683 - 168) << "the tool bar keeps its place at the right";
    EXPECT_GE(bar.left, 2) << "within the frame's border";
    // Each tab lies whole on the tool bar, and a press on the magazine tab, the leftmost, opens it.
    screen.Click(bar.right - 65, bar.top + 50);
    EXPECT_EQ(dlg.m_strCurTab, "shelf");
    screen.Click(bar.right - 266 - 65, bar.top + 50);
    EXPECT_EQ(dlg.m_strCurTab, "mag");
    screen.Click(bar.right - 136 - 65, bar.top + 50);
    EXPECT_EQ(dlg.m_strCurTab, "book");
    // 396 is the magazine tab's press point from the right end, 266 + 65, plus another 65.
    EXPECT_GE(bar.Width(), 396);
}

TEST_F(MainWindowTest, TheWirelessDisplaysAdaptersReachTheSettingsPageAndItsRequestsTheComponent) {
    // The adapters are given in the order B, A; the settings page must list them in that order.
    widi.adapters = {u"B", u"A"};
    widi.Register();
    Start();
    EXPECT_EQ(widi.window, dlg.GetSafeHwnd());
    // Pumping lets the component report ready and then its scan, so exactly one scan is seen.
    afxuser::CHeadlessScreen::Pump(); // the component's ready, then the adapters it found
    EXPECT_EQ(widi.scans, 1);
    calls.clear();
    // The settings dialog has no caption of its own: it shows the program's title.
    RunWhenShown(dlg.GetSafeHwnd(), AfxUtf8ToAnsi("墨舟匣V4.0"), [&](HWND) {
        afxweb::CFakeBrowser* page = fakes.back();
        page->CallExternal("C_SetConfig", {});
        page->CallExternal("C_ConnectWIDI", {"A"});
        page->CallExternal("C_ConnectWIDI", {"B"});
        page->CallExternal("C_DisconnectedWIDI", {});
        // C_Close ends the dialog, so the SendMessage below returns once the callback is done.
        page->CallExternal("C_Close", {});
    });
    dlg.SendMessage(WM_COMMAND, ID_SKIN_SET, 0);
    std::vector<std::string> listed;
    for (const std::string& c : calls)
        if (c.rfind("setting:AddWIDI", 0) == 0)
            listed.push_back(c);
    EXPECT_EQ(listed, (std::vector<std::string>{"setting:AddWIDI(B)", "setting:AddWIDI(A)"}));
    // The second connect is passed on while A is connected, and the disconnect names B, the
    // adapter connected last.
    EXPECT_EQ(widi.calls, (std::vector<std::string>{"connect A 0 0 3", "connect B 0 0 3", "disconnect B"}));
}

TEST_F(MainWindowTest, WithoutAWirelessDisplayTheSettingsPageListsNoneAndRequestsAreDropped) {
    Start();
    EXPECT_EQ(dlg.m_widi.m_spWidi, nullptr);
    CString name("TV");
    // With no component the connect request is answered 0 and nothing about it is kept.
    EXPECT_EQ(dlg.SendMessage(WM_WIDI_CONNECT, 0, reinterpret_cast<LPARAM>(&name)), 0);
    EXPECT_EQ(dlg.m_widi.m_strWidiConnected, "");
    EXPECT_EQ(dlg.m_widi.m_arrWidiAdapters.GetSize(), 0);
}

TEST_F(MainWindowTest, APendingShelfTypeFromAWorkerReachesTheNextShelfSwitchOnce) {
    Start();
    LoadShelf();
    dlg.SendMessage(WM_TOOLBAR_CLICK, ID_TB_HOME);
    // The pending type is set from another thread; join finishes that write before the window
    // reads it.
    std::thread worker([this] { dlg.SetPendingShelfType("mag"); });
    worker.join();
    calls.clear();
    dlg.SendMessage(WM_TOOLBAR_CLICK, ID_TB_MY_BOOK);
    ASSERT_FALSE(calls.empty());
    // The next shelf switch first clears the category list for the pending type, and the pending
    // type is then consumed.
    EXPECT_EQ(calls.front(), "shelf:ClearCategoryItem()");
    EXPECT_EQ(dlg.GetPendingShelfType(), "");
    calls.clear();
    dlg.SendMessage(WM_TOOLBAR_CLICK, ID_TB_HOME);
    dlg.SendMessage(WM_TOOLBAR_CLICK, ID_TB_MY_BOOK);
    // A second switch finds nothing pending, so the shelf page gets no calls.
    EXPECT_TRUE(calls.empty());
}

// ---- the event hub

TEST_F(MainWindowTest, DownloadReportsReachTheShelfOnlyWhileItIsShown) {
    Start();
    LoadShelf();
    CMagInfo* item = AddItem("mag", "m1", DOWN_STATE_LOADING, false);
    CMsgInfo progress;
    progress.m_strParam1 = "m1";
    // The progress payload carries pid, type and percent as params 1 to 3, passed to ShowProgress
    // in that order.
    progress.m_strParam2 = "mag";
    progress.m_strParam3 = "40";
    struct Case {
        const char* where;
        std::vector<std::string> expected;
    } cases[] = {
        {"shelf",
         {"shelf:ShowProgress(m1|mag|40)", "shelf:js_StartDownload(mag|m1)",
          "shelf:js_StopDownload(mag|m1)"}},
        {"store", {}},
        {"hidden", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        // The window is shown again at the start of each case, since the hidden case leaves it
        // hidden.
        dlg.ShowWindow(SW_SHOW);
        dlg.SendMessage(WM_TOOLBAR_CLICK, std::string(c.where) == "store" ? ID_TB_HOME : ID_TB_MY_BOOK);
        if (std::string(c.where) == "hidden")
            dlg.ShowWindow(SW_HIDE);
        calls.clear();
        EXPECT_EQ(Event(EVT_DOWNLOAD_PROGRESS, reinterpret_cast<LPARAM>(&progress)), 0);
        // The started and failed reports carry the shelf item itself; the page gets its type and
        // pid.
        Event(EVT_DOWNLOAD_STARTED, reinterpret_cast<LPARAM>(item));
        Event(EVT_DOWNLOAD_FAILED, reinterpret_cast<LPARAM>(item));
        EXPECT_EQ(calls, c.expected);
    }
}

TEST_F(MainWindowTest, DownloadAnswersGoToTheShelfWhenShownElseToTheAskingStore) {
    Start();
    LoadStores();
    LoadShelf();
    CMagInfo* book = AddItem("book", "b1", DOWN_STATE_LOADING, false);
    CMagInfo* mag = AddItem("mag", "m2", DOWN_STATE_LOADING, false);
    CMsgInfo failed;
    failed.m_strParam1 = "m9";
    failed.m_strParam2 = "mag";
    struct Case {
        const char* name;
        bool shelfShown;
        WPARAM code;
        LPARAM payload;
        std::vector<std::string> expected;
    } cases[] = {
        {"added, shelf",
         true,
         EVT_DOWNLOAD_ADDED,
         reinterpret_cast<LPARAM>(book),
         {"shelf:js_ReDownLoad(2|s7|b1)"}},
        {"added, book store",
         false,
         EVT_DOWNLOAD_ADDED,
         reinterpret_cast<LPARAM>(book),
         {"book:js_ReDownLoad(2|s7|b1)"}},
        {"exists, mag store",
         false,
         EVT_DOWNLOAD_EXISTS,
         reinterpret_cast<LPARAM>(mag),
         {"mag:js_ReDownLoad(1|s7|m2)"}},
        {"exists without item", true, EVT_DOWNLOAD_EXISTS, 0, {}},
        {"request failed, mag store",
         false,
         EVT_ITEM_REQUEST_FAILED,
         reinterpret_cast<LPARAM>(&failed),
         {"mag:js_ReDownLoad(0||m9)"}},
        {"request failed, shelf",
         true,
         EVT_ITEM_REQUEST_FAILED,
         reinterpret_cast<LPARAM>(&failed),
         {"shelf:js_ReDownLoad(0||m9)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The magazine store is shown for every case without the shelf, whatever the item's type.
        dlg.SendMessage(WM_TOOLBAR_CLICK, c.shelfShown ? ID_TB_MY_BOOK : ID_TB_HOME);
        calls.clear();
        Event(c.code, c.payload);
        EXPECT_EQ(calls, c.expected);
    }
}

TEST_F(MainWindowTest, WithTheWindowHiddenAnAnswerGoesToTheStoreNotTheShelf) {
    Start();
    LoadStores();
    LoadShelf();
    CMagInfo* mag = AddItem("mag", "m3", DOWN_STATE_LOADING, false);
    // Hidden to the tray, the shelf counts as not shown even though it was the last tab.
    dlg.OnCancel();
    ASSERT_FALSE(dlg.IsWindowVisible());
    calls.clear();
    Event(EVT_DOWNLOAD_ADDED, reinterpret_cast<LPARAM>(mag));
    EXPECT_EQ(calls, std::vector<std::string>{"mag:js_ReDownLoad(2|s7|m3)"});
}

TEST_F(MainWindowTest, ALocalReadOpensTheFileOnlyWhenItIsCompleteAndThere) {
    Start();
    struct Case {
        const char* pid;
        int down;
        bool file;
        bool damaged;
        // A case gives whether the file is written, whether it is damaged and which launch
        // follows.
        const char* read; // "local", "online" or "" (a damaged package: named, not read)
    } cases[] = {
        {"d1", DOWN_STATE_DONE, true, false, "local"},     {"d2", DOWN_STATE_DONE, false, false, "online"},
        {"d3", DOWN_STATE_LOADING, true, false, "online"}, {"d4", DOWN_STATE_STOPPED, true, false, "online"},
        {"d5", DOWN_STATE_DONE, true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        // Each case adds a new item with its own pid, so cases do not share a shelf entry.
        CMagInfo* item = AddItem("book", c.pid, c.down, c.file, c.damaged);
        dlg.opened.clear();
        const size_t boxes = screen.MessageBoxes().size();
        Event(EVT_READ_LOCAL, reinterpret_cast<LPARAM>(item));
        const std::string read = c.read;
        // A damaged package is tried like a local read, so its expected launch is also "local
        // <savepath>".
        std::string expected =
            read == "online" ? std::string("online book ") + c.pid : "local " + item->savepath.str();
        EXPECT_EQ(dlg.opened, std::vector<std::string>{expected});
        // Only a damaged package adds a box.
        EXPECT_EQ(screen.MessageBoxes().size(), boxes + (read.empty() ? 1 : 0));
        CMagInfoList recent;
        // Only a completed local read puts the item on the recent book list.
        g_MagShelf.GetList("book_read", recent);
        bool inRecent = false;
        for (INT_PTR i = 0; i < recent.GetSize(); ++i)
            inRecent = inRecent || recent[i]->pid == c.pid;
        EXPECT_EQ(inRecent, read == "local");
    }
}

TEST_F(MainWindowTest, AnOnlineReadTakesTypeAndPidFromThePage) {
    Start();
    CMsgInfo msg;
    // Param 1 plays no part; the pid comes from param 2 and the type from param 3.
    msg.m_strParam1 = "x";
    msg.m_strParam2 = "p5";
    msg.m_strParam3 = "mag";
    Event(EVT_READ_ONLINE, reinterpret_cast<LPARAM>(&msg));
    EXPECT_EQ(dlg.opened, std::vector<std::string>{"online mag p5"});
}

TEST_F(MainWindowTest, ClosingAReaderReturnsToTheTabItWasOpenedFrom) {
    Start();
    struct Case {
        UINT tab; // 0: no tab shown since the start
        WPARAM code;
        const char* back;
    } cases[] = {
        {0, EVT_CLOSE_READER, "shelf"},
        {ID_TB_MAKE_BOOK, EVT_CLOSE_READER, "book"},
        {ID_TB_HOME, EVT_CLOSE_FLASH, "mag"},
        {ID_TB_MY_BOOK, EVT_CLOSE_FLASH, "shelf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.back);
        if (c.tab)
            dlg.SendMessage(WM_TOOLBAR_CLICK, c.tab);
        else
            dlg.m_strCurTab.Empty();
        dlg.SendMessage(WM_TOOLBAR_CLICK, ID_TB_READ);
        Event(c.code, 0);
        EXPECT_EQ(dlg.m_strCurTab, c.back);
        // The view of the tab returned to must be the one visible.
        CVorHtmlView& shown = std::string(c.back) == "mag"    ? static_cast<CVorHtmlView&>(dlg.m_magView)
                              : std::string(c.back) == "book" ? static_cast<CVorHtmlView&>(dlg.m_bookView)
                                                              : static_cast<CVorHtmlView&>(dlg.m_shelfView);
        EXPECT_TRUE(shown.IsWindowVisible());
    }
}

TEST_F(MainWindowTest, LoginReloadsOnlyTheStoresAlreadyShown) {
    Start(); // the magazine store is loaded, the book store never shown
    LoadShelf();
    // The user record is set before the event, since the reload uses its name and password and the
    // shelf its id.
    g_UserInfo.userid = "42";
    g_UserInfo.username = "reader";
    g_UserInfo.password = "pw";
    calls.clear();
    Event(EVT_USER_LOGIN, 0);
    const auto& magNavigations = FakeOf(dlg.m_magView)->Navigations();
    ASSERT_GE(magNavigations.size(), 2u);
    // The second navigation of the magazine store carries the user's name and password in its
    // query.
    EXPECT_TRUE(magNavigations[1].Find("user=reader&pass=pw") >= 0) << magNavigations[1].str();
    EXPECT_EQ(Navigations(dlg.m_bookView), 0u);
    // The shelf gets the user id from the record.
    EXPECT_EQ(calls, std::vector<std::string>{"shelf:InitUID(42)"});
}

TEST_F(MainWindowTest, LogoffTellsEveryLoadedPage) {
    Start();
    LoadStores();
    LoadShelf();
    calls.clear();
    Event(EVT_USER_LOGOFF, 0);
    // The book and magazine stores each get five empty arguments, and the shelf the id -1.
    EXPECT_EQ(calls, (std::vector<std::string>{"book:js_UserLogin(||||)", "mag:js_UserLogin(||||)",
                                               "shelf:InitUID(-1)"}));
}

TEST_F(MainWindowTest, GoShelfShowsTheShelfAndSelectsACategoryOnlyWithBothParts) {
    Start();
    LoadShelf();
    struct Case {
        const char* type;
        const char* category;
        std::vector<std::string> expected;
    } cases[] = {
        {"mag", "12", {"shelf:CategoryItemClick(id_12)"}},
        {"", "12", {}},
        {"mag", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + "/" + c.category);
        // The magazine store is shown first, so each case shows that the event switches to the
        // shelf.
        dlg.SendMessage(WM_TOOLBAR_CLICK, ID_TB_HOME);
        CMsgInfo msg;
        // Param 2 is the category and param 3 the type; the category is selected as "id_" plus its
        // number, and only when both are given.
        msg.m_strParam2 = c.category;
        msg.m_strParam3 = c.type;
        calls.clear();
        Event(EVT_GO_SHELF, reinterpret_cast<LPARAM>(&msg));
        EXPECT_EQ(dlg.m_strCurTab, "shelf");
        EXPECT_EQ(calls, c.expected);
    }
}

TEST_F(MainWindowTest, AUserModeChangeReloadsALoadedShelfInTheNewMode) {
    Start();
    // Before the shelf is loaded a mode change navigates nothing.
    Event(EVT_USER_MODE, 0);
    EXPECT_EQ(Navigations(dlg.m_shelfView), 0u);
    LoadShelf();
    // The user mode is process-wide; in mode 1 the shelf reloads Bookshelf.html.
    g_nUserMode = 1;
    Event(EVT_USER_MODE, 0);
    ASSERT_EQ(Navigations(dlg.m_shelfView), 2u);
    EXPECT_TRUE(FakeOf(dlg.m_shelfView)->Navigations().back().Find("/Bookshelf.html") >= 0);
    // The magazine store is left alone by a mode change.
    EXPECT_EQ(Navigations(dlg.m_magView), 1u);
}

TEST_F(MainWindowTest, UnknownCodesAreIgnored) {
    Start();
    calls.clear();
    // A code the hub does not know returns 0 and reaches no page.
    EXPECT_EQ(Event(6006, 0), 0);
    EXPECT_EQ(Event(1, 0), 0);
    EXPECT_TRUE(calls.empty());
}

// ---- the readers

class ReaderTest : public MainWindowTest {
protected:
    // The HTML reader's page view, whose fake records the reader's navigations.
    CReadHtmlView& ReadView() { return dlg.m_pHtmlDlg->m_view; }
    CString LastReadNavigation() {
        const auto& n = FakeOf(ReadView())->Navigations();
        // An empty address stands for no navigation yet.
        return n.empty() ? CString() : n.back();
    }
    // A destroyed window counts as not visible, so it is safe to ask after a reader was torn down.
    bool Visible(CWnd* w) { return ::IsWindow(w->GetSafeHwnd()) && w->IsWindowVisible(); }
    std::string Call(const char* method, std::vector<CString> args = {}) {
        CString result;
        // CallExternal fails when the page has no such external method, which is returned as
        // "(refused)".
        if (!FakeOf(ReadView())->CallExternal(method, args, &result))
            return "(refused)";
        return result.str();
    }
};

TEST_F(ReaderTest, TheReadingWindowsAreOwnedPopupsOverTheWorkArea) {
    Start();
    // The HTML reader and the Flash reader are checked alike.
    for (CWnd* reader : {static_cast<CWnd*>(dlg.m_pHtmlDlg), static_cast<CWnd*>(dlg.m_pFlashWnd)}) {
        ASSERT_TRUE(::IsWindow(reader->GetSafeHwnd()));
        EXPECT_TRUE(reader->GetStyle() & WS_POPUP);
        EXPECT_EQ(::GetWindow(reader->GetSafeHwnd(), GW_OWNER), dlg.GetSafeHwnd());
        CString title;
        reader->GetWindowText(title);
        EXPECT_EQ(title.str(), AfxUtf8ToAnsi("我的窗口"));
        CRect rc;
        reader->GetWindowRect(&rc);
        // Each reader covers the whole 1024 by 728 work area.
        EXPECT_EQ(rc, CRect(0, 0, 1024, 728));
        // The first tab hides both.
        EXPECT_FALSE(reader->IsWindowVisible());
    }
    // The page view fills the reading window, the strip spans the screen's width on its top.
    CRect rcView, rcTool;
    ReadView().GetWindowRect(&rcView);
    ReadView().m_tool.GetWindowRect(&rcTool);
    EXPECT_EQ(rcView, CRect(0, 0, 1024, 728));
    // The strip is 95 rows across the top, a child of the page view.
    EXPECT_EQ(rcTool, CRect(0, 0, 1024, 95));
    EXPECT_EQ(ReadView().m_tool.GetParent(), &ReadView());
}

// The reading window shown takes the keyboard, its page or its movie the focus; the dialog
// manager's Esc there is the main window's, which hides both to the tray, and the tray brings both
// back with the reader active above; closed, the reader gives the keyboard back.
TEST_F(ReaderTest, TheShownReaderHasTheKeyboardAndGoesToTheTrayAndBackWithTheMainWindow) {
    readerPages.push_back("http://127.0.0.1:8024/mag/h1/view2.html");
    Start();
    // Server state 2 makes items served from the local address, so the HTML reader's page is the
    // one pushed above.
    g_MyMemFile.m_nServerState = 2;
    struct Case {
        const char* html;
        CWnd* reader;
        std::function<HWND()> focus;
        // What the program's modal loop does with Esc there: the dialog manager's cancel of the
        // HTML reader, the Flash reader's own look at the key.
        std::function<void(HWND)> esc;
    } cases[] = {
        {"1", dlg.m_pHtmlDlg, [&] { return ReadView().GetSafeHwnd(); },
         [&](HWND) { dlg.m_pHtmlDlg->SendMessage(WM_COMMAND, IDCANCEL); }},
        {"0", dlg.m_pFlashWnd, [&] { return dlg.m_pFlashWnd->m_pFlash->GetSafeHwnd(); },
         [&](HWND focus) {
             // The key message is addressed to the focused movie window and walked through the
             // pre-translate chain from the main window, as the program's modal loop would.
             MSG m{focus, WM_KEYDOWN, VK_ESCAPE, 1, 0, {}};
             // The walk must report the key as handled.
             EXPECT_TRUE(CWnd::WalkPreTranslateTree(dlg.GetSafeHwnd(), &m));
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        const std::string id = "h" + std::to_string(++n);
        // Each case opens a new item, h1 then h2, with the case's HTML flag, as the window's
        // launcher.
        dlg.OpenLocalItem(MakeItem(dir, id + ".exe", "mag", id, c.html, "0").c_str());
        const HWND reader = c.reader->GetSafeHwnd(), main = dlg.GetSafeHwnd();
        EXPECT_EQ(::GetActiveWindow(), reader);
        EXPECT_EQ(::GetFocus(), c.focus());
        c.esc(c.focus());
        EXPECT_FALSE(::IsWindowVisible(main));
        EXPECT_FALSE(::IsWindowVisible(reader));
        dlg.SendMessage(WM_COMMAND, ID_TRAY_SHOW, 0);
        afxuser::CHeadlessScreen::Pump();
        EXPECT_TRUE(::IsWindowVisible(main));
        EXPECT_TRUE(::IsWindowVisible(reader));
        // After showing from the tray the reader, not the main window, is active.
        EXPECT_EQ(::GetActiveWindow(), reader) << "the reader came back without the keyboard";
        EXPECT_EQ(::GetFocus(), c.focus());
        bool above = false;
        // The reader must lie above the main window: walking down the z-order from the reader
        // reaches the main window.
        for (HWND h = ::GetWindow(reader, GW_HWNDNEXT); h && !above; h = ::GetWindow(h, GW_HWNDNEXT))
            above = h == main;
        EXPECT_TRUE(above) << "the reader came back below the main window";
        // The main window brought to the front another way hands the keyboard on to the reader.
        ::SetForegroundWindow(main);
        afxuser::CHeadlessScreen::Pump();
        EXPECT_EQ(::GetActiveWindow(), reader);
        Event(EVT_CLOSE_READER, 0);
        EXPECT_FALSE(::IsWindowVisible(reader));
        // Once the reader is closed, the main window is active again.
        EXPECT_EQ(::GetActiveWindow(), main);
    }
}

TEST_F(ReaderTest, ALocalItemOpensInTheReaderItsFlagsAskFor) {
    struct Case {
        const char* html;
        const char* price;
        bool served;
        const char* opens; // the HTML reader's address, or the Flash reader's start file
    } cases[] = {
        {"1", "0", true, "http://127.0.0.1:8024/mag/i0/view2.html"},
        {"1", "1", true, "http://127.0.0.1:8024/mag/i1/view2.html"},
        {"1", "", true, "http://127.0.0.1:8024/mag/i2/view1.html"},
        {"1", "2", true, "http://127.0.0.1:8024/mag/i3/view1.html"},
        {"0", "1", true, "stream2"},
        {"", "0", true, "stream"},
        {"0", "", false, "stream"},
        {"1", "0", false, "view2.html"},
    };
    // Only served HTML cases navigate to a local address, so only those are added to the reading
    // page's fake.
    for (const Case& c : cases)
        if (c.served && c.opens[0] == 'h')
            readerPages.push_back(c.opens);
    Start();
    int n = 0;
    for (const Case& c : cases) {
        const std::string id = "i" + std::to_string(n++);
        SCOPED_TRACE(id);
        // An unserved case sets the server state to 0, so the reader is pointed at the memory-file
        // folder.
        g_MyMemFile.m_nServerState = c.served ? 2 : 0;
        dlg.OpenLocalItem(MakeItem(dir, id + ".exe", "mag", id, c.html, c.price).c_str());
        // Every item's files are served from the memory-file store, whichever reader opens it.
        EXPECT_TRUE(Served("mag", id.c_str(), "view1.html"));
        EXPECT_FALSE(Visible(&dlg.m_magView));
        const bool html = std::string(c.html) == "1";
        EXPECT_EQ(dlg.m_nReadMode, html ? READ_MODE_HTML : READ_MODE_FLASH);
        EXPECT_EQ(Visible(dlg.m_pHtmlDlg), html);
        EXPECT_EQ(Visible(dlg.m_pFlashWnd), !html);
        if (html) {
            EXPECT_TRUE(Visible(&ReadView().m_tool));
            // An HTML read closes the movie.
            EXPECT_EQ(dlg.m_pFlashWnd->m_pFlash, nullptr);
            if (c.served)
                EXPECT_EQ(LastReadNavigation(), c.opens);
            else // the memory-file folder, which no browser can fetch
                EXPECT_TRUE(LastReadNavigation().Find(c.opens) >= 0 &&
                            LastReadNavigation().Find("umexmemfile_qoncreate_12_06_26") >= 0)
                    << LastReadNavigation().str();
        } else {
            EXPECT_NE(dlg.m_pFlashWnd->m_pFlash, nullptr);
            EXPECT_EQ(dlg.m_pFlashWnd->m_strStartFile, c.opens);
            EXPECT_EQ(dlg.m_pFlashWnd->m_strItemId, id.c_str());
            // The Flash reader's base is the item's local address when served, else its
            // memory-file folder with backslashes.
            EXPECT_EQ(dlg.m_pFlashWnd->m_strBase, c.served ? CString("http://127.0.0.1:8024/mag/" + id + "/")
                                                           : CString(MEMFILE_ROOT "mag\\" + id + "\\"));
        }
    }
}

// A resource-only executable whose MYDATA holds exactly the given items ("188=file").
std::string MakeExe(TempDir& dir, const std::string& name, const std::vector<std::string>& items) {
    // The executable gets the string 280=1 and one --file argument for each item, and nothing
    // else.
    std::string cmd = std::string(KESTRIN_PYTHON " '") + PROJECT_SOURCE_DIR +
                      "/tools/packwriter/kestrin_pack.py' exe -o '" + dir.sub(name) + "' --string 280=1";
    for (const std::string& item : items)
        cmd += " --file " + item;
    int status = -1;
    std::string said = RunCommand(cmd + " 2>&1", &status);
    EXPECT_EQ(status, 0) << cmd << "\n" << said;
    // The bytes of the executable are returned, for a test to write under a name of its own.
    return ReadFileBytes(dir.sub(name));
}

TEST_F(ReaderTest, ADamagedPackageOpensNoReaderAndNamesTheFileAndTheNextGoodOneOpens) {
    const std::string good = MakeItem(dir, "good.exe", "mag", "g1", "1", "0");
    const std::string whole = ReadFileBytes(dir.sub("good.exe"));
    // A directory that claims 5001 entries, behind some bytes.
    const uint32_t trailer[3] = {8, 5001 * 264, 5001};
    WriteFileBytes(dir.sub("count.bin"),
                   std::string(8, 'x') + std::string(reinterpret_cast<const char*>(trailer), sizeof trailer));
    std::string random(65536, '\0');
    for (size_t i = 0; i < random.size(); ++i)
        random[i] = static_cast<char>((i * 2654435761u) >> 13);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"truncated", whole.substr(0, whole.size() / 2)},
        {"wrong magic", "XY" + whole.substr(2)},
        {"random", random},
        {"no pages", MakeExe(dir, "nopages.bin", {})},
        {"pages that do not read", MakeExe(dir, "badpages.bin", {"188=" + dir.sub("count.bin")})},
    };
    readerPages.push_back("http://127.0.0.1:8024/mag/g1/view2.html");
    Start();
    g_MyMemFile.m_nServerState = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = std::string("damaged ") + c.name + ".exe";
        WriteFileBytes(dir.sub(file), c.bytes);
        // The shelf is shown before each case, so it must still be the current tab after the
        // failure.
        dlg.SendMessage(WM_TOOLBAR_CLICK, ID_TB_MY_BOOK);
        const size_t boxes = screen.MessageBoxes().size();
        const size_t reads = FakeOf(ReadView())->Navigations().size();
        // Each case writes its file under a name of its own, and the open must report failure.
        EXPECT_FALSE(dlg.OpenLocalItem((dir.win() + file).c_str()));
        ASSERT_EQ(screen.MessageBoxes().size(), boxes + 1);
        const auto& box = screen.MessageBoxes().back();
        EXPECT_NE(box.text.find(file), std::string::npos) << box.text;
        EXPECT_NE(box.text.find(AfxUtf8ToAnsi("已损坏")), std::string::npos) << box.text;
        EXPECT_EQ(box.owner, dlg.GetSafeHwnd());
        // No reader came up, nothing was fetched for it, and the shelf is still there.
        EXPECT_FALSE(Visible(dlg.m_pHtmlDlg));
        EXPECT_FALSE(Visible(dlg.m_pFlashWnd));
        EXPECT_EQ(dlg.m_pFlashWnd->m_pFlash, nullptr);
        // The reading page made no navigation for the damaged file.
        EXPECT_EQ(FakeOf(ReadView())->Navigations().size(), reads);
        EXPECT_TRUE(Visible(&dlg.m_shelfView));
        EXPECT_EQ(dlg.m_strCurTab, "shelf");
        // The next good package reads as ever.
        EXPECT_TRUE(dlg.OpenLocalItem(good.c_str()));
        EXPECT_TRUE(Visible(dlg.m_pHtmlDlg));
        EXPECT_TRUE(Served("mag", "g1", "view2.html"));
        EXPECT_EQ(LastReadNavigation(), CString("http://127.0.0.1:8024/mag/g1/view2.html"));
        // The good package adds no box of its own.
        EXPECT_EQ(screen.MessageBoxes().size(), boxes + 1);
    }
}

TEST_F(ReaderTest, ASecondItemReplacesTheFirstItemsFiles) {
    Start();
    const std::string first = MakeItem(dir, "a1.exe", "book", "a1", "1", "0");
    const std::string second = MakeItem(dir, "a2.exe", "book", "a2", "0", "0");
    dlg.OpenLocalItem(first.c_str());
    // Opening the first item serves its files from the memory-file store.
    EXPECT_TRUE(Served("book", "a1", "view2.html"));
    dlg.OpenLocalItem(second.c_str());
    // Opening the second removes the first item's files and serves its own.
    EXPECT_FALSE(Served("book", "a1", "view2.html"));
    EXPECT_TRUE(Served("book", "a2", "view2.html"));
    EXPECT_EQ(dlg.m_strLastPath, second.c_str());
    // The movie's login reopens the last local item.
    dlg.opened.clear();
    // The login is counted, then the last local item is reopened.
    dlg.m_pFlashWnd->SendMessage(WM_FLASH_LOGIN, TRUE, 0);
    EXPECT_EQ(dlg.logins, 1);
    EXPECT_EQ(dlg.opened, std::vector<std::string>{"local " + second});
}

TEST_F(ReaderTest, ALongIdKeepsItsWholeFolder) {
    // With the 34 characters of the root the prefix passes 64 characters: nothing is cut, so
    // the page is found under the address the reader is given.
    const std::string id(40, 'L');
    // The page is known at the address with the whole 40-character id.
    readerPages.push_back(CString("http://127.0.0.1:8024/book/" + id + "/view2.html"));
    Start();
    g_MyMemFile.m_nServerState = 2;
    dlg.OpenLocalItem(MakeItem(dir, "long.exe", "book", id, "1", "0").c_str());
    EXPECT_TRUE(Served("book", id.c_str(), "view2.html"));
    EXPECT_EQ(LastReadNavigation(), CString("http://127.0.0.1:8024/book/" + id + "/view2.html"));
}

TEST_F(ReaderTest, TheBuiltInItemOpensFromTheProgramAndGoesOnTheShelf) {
    Start();
    // The built-in item's strings are set in the window's own package info.
    dlg.m_packInfo.m_strType = "mag";
    dlg.m_packInfo.m_strId = "e1";
    dlg.m_packInfo.m_strName = "Edition";
    dlg.m_packInfo.m_strHtmlFlag = "1";
    dlg.m_packInfo.m_strPriceFlag = "0";
    // An empty path opens the built-in item.
    dlg.OpenLocalItem("");
    EXPECT_EQ(dlg.m_nReadMode, READ_MODE_HTML);
    // The address may carry the item's folder in either separator form.
    EXPECT_TRUE(LastReadNavigation().Find("mag\\e1\\view2.html") >= 0 ||
                LastReadNavigation().Find("mag/e1/view2.html") >= 0)
        << LastReadNavigation().str();
    CMagInfo* item = g_MagShelf.Find("mag", "e1");
    ASSERT_NE(item, nullptr);
    // The built-in item is added to the shelf as complete.
    EXPECT_EQ(item->down, DOWN_STATE_DONE);
    CMagInfoList recent;
    g_MagShelf.GetList("mag_read", recent);
    ASSERT_GE(recent.GetSize(), 1);
    // It also heads the recent magazine list.
    EXPECT_EQ(recent[0]->pid, "e1");
}

TEST_F(ReaderTest, AnOnlineReadShowsTheStoresPageAndDropsTheLocalItem) {
    struct Case {
        const char* type;
        const char* page;
    } cases[] = {{"book", "/touch/read/book/?vs=1&pid=p7"},
                 {"mag", "/touch/read/mag/?vs=1&pid=p7"},
                 {"other", "/touch/read/mag/?vs=1&pid=p7"}};
    for (const Case& c : cases)
        readerPages.push_back(CString("http://127.0.0.1:9") + c.page);
    Start();
    const std::string item = MakeItem(dir, "f.exe", "mag", "f9", "0", "1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // A Flash item is opened before each online read, so the movie exists to be dropped.
        dlg.OpenLocalItem(item.c_str());
        ASSERT_NE(dlg.m_pFlashWnd->m_pFlash, nullptr);
        dlg.OpenOnlineReader(c.type, "p7");
        EXPECT_EQ(LastReadNavigation(), CString("http://127.0.0.1:9") + c.page);
        // The online read empties the memory-file store.
        EXPECT_EQ(g_MyMemFile.m_arrEntries.GetSize(), 0);
        EXPECT_EQ(dlg.m_pFlashWnd->m_pFlash, nullptr);
        EXPECT_EQ(dlg.m_nReadMode, READ_MODE_HTML);
        EXPECT_TRUE(Visible(dlg.m_pHtmlDlg));
        EXPECT_FALSE(Visible(dlg.m_pFlashWnd));
    }
    // The movie's login of an online item reads it online again.
    dlg.opened.clear();
    dlg.m_pFlashWnd->SendMessage(WM_FLASH_LOGIN, FALSE, 0);
    // The login repeats the last online read, with the type and pid it had.
    EXPECT_EQ(dlg.opened, std::vector<std::string>{"online other p7"});
}

TEST_F(ReaderTest, ThePageHidesTheStripWhichTheNextReadingTabShowsAgain) {
    readerPages.push_back("http://127.0.0.1:8024/mag/t1/view2.html");
    Start();
    g_MyMemFile.m_nServerState = 2;
    dlg.OpenLocalItem(MakeItem(dir, "t1.exe", "mag", "t1", "1", "1").c_str());
    ASSERT_EQ(FakeOf(ReadView())->LocationUrl(), "http://127.0.0.1:8024/mag/t1/view2.html");
    // C_HideTool answers "1" and hides the strip while it shows, and "0" once it is hidden.
    EXPECT_EQ(Call("C_HideTool"), "1");
    EXPECT_FALSE(ReadView().m_tool.IsWindowVisible());
    EXPECT_EQ(Call("C_HideTool"), "0");
    // While the strip is hidden, showtools answers "0".
    EXPECT_EQ(Call("showtools", {"x"}), "0");
    // Showing the reading tab shows the strip again.
    dlg.SendMessage(WM_TOOLBAR_CLICK, ID_TB_READ);
    EXPECT_TRUE(ReadView().m_tool.IsWindowVisible());
    // With the strip shown, showtools answers "1" and the strip is hidden after it.
    EXPECT_EQ(Call("showtools", {"x"}), "1");
    EXPECT_FALSE(ReadView().m_tool.IsWindowVisible());
    // C_UserBuy answers "0".
    EXPECT_EQ(Call("C_UserBuy"), "0");
}

TEST_F(ReaderTest, ClosingFromThePageOrTheStripReturnsToTheTabTheReadCameFrom) {
    readerPages.push_back("http://127.0.0.1:8024/book/c1/view2.html");
    Start();
    LoadStores();
    g_MyMemFile.m_nServerState = 2;
    const std::string item = MakeItem(dir, "c1.exe", "book", "c1", "1", "0");
    struct Case {
        UINT tab;
        const char* back;
        bool fromStrip;
    } cases[] = {
        {ID_TB_MAKE_BOOK, "book", false}, {ID_TB_HOME, "mag", true}, {ID_TB_MAKE_BOOK, "book", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.back) + (c.fromStrip ? " strip" : " page"));
        // The tab shown before the read is where closing must return.
        dlg.SendMessage(WM_TOOLBAR_CLICK, c.tab);
        dlg.OpenLocalItem(item.c_str());
        ASSERT_TRUE(Visible(dlg.m_pHtmlDlg));
        EXPECT_TRUE(Visible(&ReadView().m_tool));
        if (c.fromStrip) {
            // The strip's close command hides the strip as well as the reader.
            ReadView().m_tool.SendMessage(WM_COMMAND, ID_SKIN_CLOSE, 0);
            EXPECT_FALSE(ReadView().m_tool.IsWindowVisible());
        } else {
            calls.clear();
            // Closing from the page blanks the page through eval before the reader hides.
            Call("C_Close");
            EXPECT_EQ(calls,
                      std::vector<std::string>{"reader:eval(document.body && (document.body.innerHTML = "
                                               "'<html><body bgcolor=\"#E1E1E1\"></body></html>'))"});
        }
        EXPECT_EQ(dlg.m_strCurTab, c.back);
        EXPECT_FALSE(dlg.m_pHtmlDlg->IsWindowVisible());
        EXPECT_TRUE((std::string(c.back) == "book" ? dlg.m_bookView : dlg.m_magView).IsWindowVisible());
    }
}

TEST_F(ReaderTest, ThePageSendsTheUserToTheShelfAndLogsInToReadOnline) {
    readerPages.push_back("http://127.0.0.1:8024/mag/s1/view1.html");
    readerPages.push_back("http://127.0.0.1:9/touch/read/mag/?vs=1&pid=");
    Start();
    LoadShelf();
    g_MyMemFile.m_nServerState = 2;
    dlg.OpenLocalItem(MakeItem(dir, "s1.exe", "mag", "s1", "1", "").c_str());
    calls.clear();
    // C_GoShelf with the type and category shows the shelf, hides the reader and selects the
    // category as "id_12".
    EXPECT_EQ(Call("C_GoShelf", {"mag", "12"}), "1");
    EXPECT_EQ(dlg.m_strCurTab, "shelf");
    EXPECT_FALSE(dlg.m_pHtmlDlg->IsWindowVisible());
    EXPECT_EQ(calls, std::vector<std::string>{"shelf:CategoryItemClick(id_12)"});

    // No online read before: the login reads the store's magazine page with no pid.
    dlg.opened.clear();
    // ShowLoginDlg answers "1", counts a login and then reads online.
    EXPECT_EQ(Call("ShowLoginDlg"), "1");
    EXPECT_EQ(dlg.logins, 1);
    // With no earlier online read the type and pid are both empty, so the note is "online"
    // followed by two spaces.
    EXPECT_EQ(dlg.opened, std::vector<std::string>{"online  "});
    // The empty type reads the magazine page, as any type but book does, with an empty pid.
    EXPECT_EQ(LastReadNavigation(), "http://127.0.0.1:9/touch/read/mag/?vs=1&pid=");
}

// Which windows got Enter, by a window procedure put in front of theirs.
struct EnterSpy {
    // Each watched window's earlier procedure, kept so every message is passed on and can be put
    // back.
    static inline std::map<HWND, WNDPROC> previous;
    static inline std::vector<HWND> got;
    static LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        // Only an Enter key press is noted; every message then goes on to the window's earlier
        // procedure.
        if (m == WM_KEYDOWN && w == VK_RETURN)
            got.push_back(h);
        return CallWindowProcA(previous[h], h, m, w, l);
    }
    static void Watch(HWND h) {
        // A window is subclassed once only: doing it again would store this procedure as its own
        // predecessor, and every message would then call itself.
        if (!previous.count(h))
            previous[h] = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EnterSpy::Proc)));
    }
};

TEST_F(ReaderTest, EnterGoesToTheShownReaderBeforeTheStorePages) {
    Start();
    const std::string flash = MakeItem(dir, "k1.exe", "mag", "k1", "0", "0");
    EnterSpy::got.clear();
    EnterSpy::Watch(ReadView().GetSafeHwnd());
    EnterSpy::Watch(dlg.m_magView.GetSafeHwnd());
    struct Case {
        const char* shown;
        HWND expected;
    } cases[] = {
        {"store", dlg.m_magView.GetSafeHwnd()}, {"html", ReadView().GetSafeHwnd()}, {"flash", nullptr}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string shown = c.shown;
        if (shown == "store")
            dlg.SendMessage(WM_TOOLBAR_CLICK, ID_TB_HOME);
        else if (shown == "html")
            dlg.OpenOnlineReader("mag", "p1");
        else {
            dlg.OpenLocalItem(flash.c_str());
            ASSERT_NE(dlg.m_pFlashWnd->m_pFlash, nullptr);
            EnterSpy::Watch(dlg.m_pFlashWnd->m_pFlash->GetSafeHwnd());
            // The movie's window is watched once the item has opened.
            c.expected = dlg.m_pFlashWnd->m_pFlash->GetSafeHwnd();
        }
        EnterSpy::got.clear();
        // OnOK is how Enter reaches the dialog; it must pass the key only to the shown reader or
        // store page.
        dlg.OnOK();
        EXPECT_EQ(EnterSpy::got, std::vector<HWND>{c.expected});
        EXPECT_TRUE(::IsWindow(dlg.GetSafeHwnd())); // the dialog stays
    }
    // The original procedures are put back on windows still alive; the map is then cleared, since
    // the static members outlive this test.
    for (auto& [h, proc] : EnterSpy::previous)
        if (::IsWindow(h))
            SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
    EnterSpy::previous.clear();
}

} // namespace
