// The notification-area icon against the headless tray host: its lifecycle, each click the
// host reports reaching the window as the callback message, the menu at the cursor with its
// default item, the window brought back, and the tip cut to what the field holds.
#include "platform/shell/TrayHost.h"
#include "skin/TrayIcon.h"

#include "platform/user/HeadlessScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr UINT kIconId = 168;

// A headless screen that also notes, for each menu it is asked to show, the default item and
// the items' texts, while the menu still exists.
// Texts are in the ANSI code page (GBK), as the program holds them.
class MenuNotingScreen : public afxuser::CHeadlessScreen {
public:
    UINT ChooseFromMenu(HMENU hMenu, UINT flags, POINT at, HWND hOwner) override {
        defaults.push_back(::GetMenuDefaultItem(hMenu, FALSE, 0));
        for (int i = 0; i < ::GetMenuItemCount(hMenu); ++i) {
            char text[64] = {};
            ::GetMenuStringA(hMenu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
            items.push_back(text);
        }
        return CHeadlessScreen::ChooseFromMenu(hMenu, flags, at, hOwner);
    }
    std::vector<UINT> defaults;
    std::vector<std::string> items;
};

// The main window's part: it routes the callback message to the icon and notes its commands.
class TrayOwner : public CWnd {
public:
    TrayOwner() { CreateEx(0, nullptr, "owner", WS_POPUP, 100, 100, 300, 200, nullptr, 0); }
    ~TrayOwner() override {
        if (m_hWnd)
            DestroyWindow();
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TRAY_NOTIFY) {
            results.push_back(tray->OnTrayNotification(wParam, lParam));
            return results.back();
        }
        if (message == WM_COMMAND)
            commands.push_back(LOWORD(wParam));
        return CWnd::WindowProc(message, wParam, lParam);
    }
    CTrayIcon* tray = nullptr;
    std::vector<LRESULT> results;
    std::vector<UINT> commands;
};

// The icon's own copy of what it told the shell.
class PeekTray : public CTrayIcon {
public:
    const NOTIFYICONDATAA& Data() const { return m_nid; }
};

class TrayIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        screen.Install();
        previous = afxshell::SetTrayHost(&host);
        owner.tray = &tray;
    }
    void TearDown() override {
        tray.RemoveIcon();
        afxshell::SetTrayHost(previous);
    }

    MenuNotingScreen screen;
    afxshell::HeadlessTrayHost host;
    afxshell::ITrayHost* previous = nullptr;
    TrayOwner owner;
    PeekTray tray;
};

TEST_F(TrayIconTest, AddsChangesAndRemovesItsIconOnce) {
    ASSERT_TRUE(tray.Create(&owner, WM_TRAY_NOTIFY,
                            "\xC4\xAB\xD6\xDB\xCF\xBB"
                            "V4.0",
                            nullptr, kIconId, kIconId));
    EXPECT_TRUE(tray.IsEnabled());
    EXPECT_TRUE(tray.SetTooltipText("\xD0\xC2\xB5\xC4\xCC\xE1\xCA\xBE"));
    ASSERT_TRUE(host.Icon(owner.m_hWnd, kIconId).has_value());
    EXPECT_EQ(host.Icon(owner.m_hWnd, kIconId)->tip, "\xD0\xC2\xB5\xC4\xCC\xE1\xCA\xBE");
    tray.RemoveIcon();
    tray.RemoveIcon();
    EXPECT_FALSE(tray.SetTooltipText("after"));
    const auto calls = host.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].message, NIM_ADD);
    EXPECT_EQ(calls[0].icon.tip, "\xC4\xAB\xD6\xDB\xCF\xBB"
                                 "V4.0");
    EXPECT_EQ(calls[1].message, NIM_MODIFY);
    EXPECT_EQ(calls[2].message, NIM_DELETE);
    EXPECT_FALSE(host.Icon(owner.m_hWnd, kIconId).has_value());
}

TEST_F(TrayIconTest, TheDestructorTakesTheIconAway) {
    {
        CTrayIcon scoped;
        ASSERT_TRUE(scoped.Create(&owner, WM_TRAY_NOTIFY, "t", nullptr, 7, 7));
        EXPECT_TRUE(host.Icon(owner.m_hWnd, 7).has_value());
    }
    EXPECT_FALSE(host.Icon(owner.m_hWnd, 7).has_value());
}

TEST_F(TrayIconTest, CreateFailsWithoutAWindowOrANotificationArea) {
    EXPECT_FALSE(tray.Create(nullptr, WM_TRAY_NOTIFY, "t", nullptr, kIconId, kIconId));
    CWnd gone;
    EXPECT_FALSE(tray.Create(&gone, WM_TRAY_NOTIFY, "t", nullptr, kIconId, kIconId));
    afxshell::SetTrayHost(nullptr);
    EXPECT_FALSE(tray.Create(&owner, WM_TRAY_NOTIFY, "t", nullptr, kIconId, kIconId));
    EXPECT_FALSE(tray.IsEnabled());
    EXPECT_FALSE(tray.SetTooltipText("t"));
    afxshell::SetTrayHost(&host);
    EXPECT_TRUE(host.Calls().empty());
}

TEST_F(TrayIconTest, ARightClickShowsTheMenuAtTheCursorWithOpenAsDefault) {
    ASSERT_TRUE(tray.Create(&owner, WM_TRAY_NOTIFY, "t", nullptr, kIconId, kIconId));
    screen.MoveTo(900, 700);
    screen.ScriptMenuChoice(32772);
    ASSERT_TRUE(host.Click(owner.m_hWnd, kIconId, WM_RBUTTONUP));
    afxuser::CHeadlessScreen::Pump();
    ASSERT_EQ(screen.Menus().size(), 1u);
    EXPECT_EQ(screen.Menus()[0].at.x, 900);
    EXPECT_EQ(screen.Menus()[0].at.y, 700);
    EXPECT_EQ(screen.Menus()[0].owner, owner.m_hWnd);
    EXPECT_EQ(screen.defaults, std::vector<UINT>{32771});
    EXPECT_EQ(screen.items,
              (std::vector<std::string>{"\xB4\xF2\xBF\xAA\xD6\xF7\xBD\xE7\xC3\xE6", "\xCD\xCB\xB3\xF6"}));
    EXPECT_EQ(owner.results, std::vector<LRESULT>{1});
    EXPECT_EQ(owner.commands, std::vector<UINT>{32772});
}

TEST_F(TrayIconTest, AnIconWithoutAMenuResourceIgnoresTheRightClick) {
    ASSERT_TRUE(tray.Create(&owner, WM_TRAY_NOTIFY, "t", nullptr, 4242, 4242));
    ASSERT_TRUE(host.Click(owner.m_hWnd, 4242, WM_RBUTTONUP));
    afxuser::CHeadlessScreen::Pump();
    EXPECT_EQ(owner.results, std::vector<LRESULT>{0});
    EXPECT_TRUE(screen.Menus().empty());
    tray.RemoveIcon();
}

// A desktop's tray is clicked once (a StatusNotifierItem's Activate, button 1 on an XEmbed icon),
// an old hand clicks twice: either brings the window back from wherever it went, restored and in
// front, and the clicks of a double click never undo each other.
TEST_F(TrayIconTest, AClickOrADoubleClickBringsTheWindowBackRestoredAndInFront) {
    ASSERT_TRUE(tray.Create(&owner, WM_TRAY_NOTIFY, "t", nullptr, kIconId, kIconId));
    TrayOwner other;
    const struct {
        const char* name;
        std::function<void()> before;
    } states[] = {
        {"hidden", [&] { ::ShowWindow(owner.m_hWnd, SW_HIDE); }},
        {"visible behind another",
         [&] {
             ::ShowWindow(owner.m_hWnd, SW_SHOW);
             ::ShowWindow(other.m_hWnd, SW_SHOW);
             ::SetForegroundWindow(other.m_hWnd);
         }},
        {"minimized", [&] { ::ShowWindow(owner.m_hWnd, SW_MINIMIZE); }},
        {"minimized, then hidden",
         [&] {
             ::ShowWindow(owner.m_hWnd, SW_MINIMIZE);
             ::ShowWindow(owner.m_hWnd, SW_HIDE);
         }},
    };
    // As the hosts report them: a click, and a double click with its four notifications.
    const struct {
        const char* name;
        std::vector<UINT> notes;
    } clicks[] = {
        {"click", {WM_LBUTTONDOWN, WM_LBUTTONUP}},
        {"double click", {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
    };
    for (const auto& click : clicks) {
        for (const auto& state : states) {
            SCOPED_TRACE(std::string(click.name) + " on a window " + state.name);
            ::ShowWindow(owner.m_hWnd, SW_RESTORE);
            state.before();
            afxuser::CHeadlessScreen::Pump();
            RECT before{};
            ::GetWindowRect(owner.m_hWnd, &before);
            for (UINT note : click.notes)
                ASSERT_TRUE(host.Click(owner.m_hWnd, kIconId, note));
            afxuser::CHeadlessScreen::Pump();
            EXPECT_TRUE(::IsWindowVisible(owner.m_hWnd));
            EXPECT_FALSE(::IsIconic(owner.m_hWnd));
            EXPECT_EQ(::GetForegroundWindow(), owner.m_hWnd);
            RECT after{};
            ::GetWindowRect(owner.m_hWnd, &after);
            EXPECT_EQ(after.left, 100);
            EXPECT_EQ(after.right - after.left, 300);
        }
    }
    EXPECT_EQ(owner.results, std::vector<LRESULT>(owner.results.size(), 1));
    // A right press or a move brings nothing back.
    ::ShowWindow(owner.m_hWnd, SW_HIDE);
    for (UINT note : {static_cast<UINT>(WM_MOUSEMOVE), static_cast<UINT>(WM_RBUTTONDOWN)})
        ASSERT_TRUE(host.Click(owner.m_hWnd, kIconId, note));
    afxuser::CHeadlessScreen::Pump();
    EXPECT_FALSE(::IsWindowVisible(owner.m_hWnd));
    EXPECT_EQ(owner.results.back(), 1);
}

// An area that went away leaves the icon enabled but not shown; one that was not there when the
// icon was created takes it once it announces itself, and one that is back shows it again.
TEST_F(TrayIconTest, TheIconIsShownOnlyWhereAnAreaIsAndJoinsOneThatComesLater) {
    host.SetAvailable(false);
    EXPECT_FALSE(tray.Create(&owner, WM_TRAY_NOTIFY, "t", nullptr, kIconId, kIconId));
    EXPECT_FALSE(tray.IsShown());
    // The area comes: its announcement reaches every top-level window.
    std::vector<MSG> announced;
    host.SetAvailable(true);
    MSG m;
    while (::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        if (m.message == CTrayIcon::TaskbarCreatedMessage())
            announced.push_back(m);
    ASSERT_FALSE(announced.empty());
    EXPECT_TRUE(std::any_of(announced.begin(), announced.end(),
                            [&](const MSG& a) { return a.hwnd == owner.m_hWnd; }));
    EXPECT_GE(CTrayIcon::TaskbarCreatedMessage(), 0xC000u);
    EXPECT_EQ(CTrayIcon::TaskbarCreatedMessage(), ::RegisterWindowMessageA("taskbarcreated"));
    EXPECT_TRUE(tray.OnTaskbarCreated());
    EXPECT_TRUE(tray.IsEnabled());
    EXPECT_TRUE(tray.IsShown());
    EXPECT_EQ(host.Icon(owner.m_hWnd, kIconId)->tip, "t");
    // A second announcement adds nothing to an icon that is shown.
    EXPECT_TRUE(tray.OnTaskbarCreated());
    EXPECT_EQ(host.Calls().size(), 1u);
    // The area goes (a tray that ends) and comes back.
    host.SetAvailable(false);
    EXPECT_TRUE(tray.IsEnabled());
    EXPECT_FALSE(tray.IsShown());
    host.SetAvailable(true);
    EXPECT_TRUE(tray.IsShown());
    // An icon never created with a window has nothing to add.
    CTrayIcon never;
    EXPECT_FALSE(never.OnTaskbarCreated());
    EXPECT_FALSE(never.IsShown());
}

TEST_F(TrayIconTest, ALongTipIsCutToWholeCharactersWithinTheField) {
    const std::string ascii127(127, 'a');
    const struct {
        std::string tip;
        size_t kept;
    } cases[] = {
        {"\xC4\xAB\xD6\xDB\xCF\xBB"
         "V4.0",
         10},
        {ascii127, 127},
        {ascii127 + "b", 127},
        {std::string(126, 'a') + "\xD6\xD0", 126}, // the double-byte character would end at 128
        {std::string(125, 'a') + "\xD6\xD0", 127},
        {std::string(300, 'x'), 127},
    };
    ASSERT_TRUE(tray.Create(&owner, WM_TRAY_NOTIFY, "t", nullptr, kIconId, kIconId));
    for (const auto& c : cases) {
        ASSERT_TRUE(tray.SetTooltipText(c.tip.c_str()));
        const std::string held(tray.Data().szTip, strnlen(tray.Data().szTip, sizeof tray.Data().szTip));
        EXPECT_EQ(held, c.tip.substr(0, c.kept)) << c.tip.size();
        EXPECT_EQ(tray.Data().szTip[127], 0);
        EXPECT_EQ(host.Icon(owner.m_hWnd, kIconId)->tip, c.tip.substr(0, c.kept));
    }
}

} // namespace
