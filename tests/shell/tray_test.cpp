/*
 * Tests the shell's notification-area calls (Shell_NotifyIconA, Shell_NotifyIconGetRect,
 * TrayIconNotify) against a HeadlessTrayHost installed through SetTrayHost. Each test builds icon
 * data with Data for a TestWindow, drives the host through Click and SetAvailable, and checks the
 * host's recorded Calls and Icon state along with the messages TestWindow logs once posted
 * messages are pumped. The host must be installed before any shell call, and TearDown must delete
 * every icon that was added so that the next test's NIM_ADD of the same id is not refused. A last
 * test checks that registered message names map to one number regardless of case.
 */
#include "platform/shell/ShellApi.h"
#include "platform/shell/TrayHost.h"

#include "tests/shell/ShellTestWindow.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace afxshell;
using shelltest::TestWindow;

namespace {

constexpr UINT kTrayNotify = 0x7E9;
constexpr UINT kIconId = 168;
const HICON kIcon = reinterpret_cast<HICON>(0x1280);
const HICON kOtherIcon = reinterpret_cast<HICON>(0x1290);
// Ten bytes in all, well inside szTip, so the tip is never cut.
const char kTip[] = "\xC4\xAB\xD6\xDB\xCF\xBB"
                    "V4.0"; // the program's tip in GBK

// The memset leaves every field not set here zero, and strncpy with one byte less than the field
// keeps that last zero, so szTip always ends in a zero; with the default tip the icon has an empty
// tip.
NOTIFYICONDATAA Data(HWND hWnd, UINT flags, const char* tip = "", HICON icon = kIcon) {
    NOTIFYICONDATAA d;
    std::memset(&d, 0, sizeof d);
    d.cbSize = 508;
    d.hWnd = hWnd;
    d.uID = kIconId;
    d.uFlags = flags;
    d.uCallbackMessage = kTrayNotify;
    d.hIcon = icon;
    std::strncpy(d.szTip, tip, sizeof d.szTip - 1);
    return d;
}

class TrayTest : public ::testing::Test {
protected:
    // Installed before any call, because with no host every Shell_NotifyIconA fails (see the test
    // without an area).
    void SetUp() override { SetTrayHost(&m_host); }
    void TearDown() override {
        // Icons a failed test left behind would make the next test's NIM_ADD fail.
        for (const auto& c : m_host.Calls())
            if (c.message == NIM_ADD) {
                // Only hWnd and uID identify the icon to delete; uID is taken from the recorded
                // call, since a test may have added a different id.
                NOTIFYICONDATAA d = Data(c.icon.hWnd, 0);
                d.uID = c.icon.uID;
                Shell_NotifyIconA(NIM_DELETE, &d);
            }
        // Uninstalled so that no later call reaches m_host after the fixture destroys it.
        SetTrayHost(nullptr);
    }
    HeadlessTrayHost m_host;
    TestWindow m_wnd;
};

TEST_F(TrayTest, IconLivesFromAddThroughModifyToDelete) {
    NOTIFYICONDATAA d = Data(m_wnd.hWnd(), NIF_MESSAGE | NIF_ICON | NIF_TIP, kTip);
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &d));
    auto shown = m_host.Icon(m_wnd.hWnd(), kIconId);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->hIcon, kIcon);
    EXPECT_EQ(shown->tip, kTip);

    // The same icon twice is refused; the area keeps one.
    EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &d));

    // A modify changes only what its flags name: the image stays, the callback too.
    NOTIFYICONDATAA tipOnly = Data(m_wnd.hWnd(), NIF_TIP, "new tip", kOtherIcon);
    // With no NIF_MESSAGE, a zero here must not replace the callback from the add; the click below
    // still arrives as kTrayNotify.
    tipOnly.uCallbackMessage = 0;
    ASSERT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &tipOnly));
    shown = m_host.Icon(m_wnd.hWnd(), kIconId);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->hIcon, kIcon);
    EXPECT_EQ(shown->tip, "new tip");
    // The click is posted, so the log fills only after pumping.
    ASSERT_TRUE(m_host.Click(m_wnd.hWnd(), kIconId, WM_RBUTTONUP));
    ASSERT_TRUE(testwait::PumpUntil([] { return !TestWindow::Log().empty(); }));
    EXPECT_EQ(TestWindow::Log()[0].message, kTrayNotify);

    NOTIFYICONDATAA iconOnly = Data(m_wnd.hWnd(), NIF_ICON, "ignored", kOtherIcon);
    ASSERT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &iconOnly));
    EXPECT_EQ(m_host.Icon(m_wnd.hWnd(), kIconId)->hIcon, kOtherIcon);
    EXPECT_EQ(m_host.Icon(m_wnd.hWnd(), kIconId)->tip, "new tip");

    NOTIFYICONDATAA del = Data(m_wnd.hWnd(), 0);
    ASSERT_TRUE(Shell_NotifyIconA(NIM_DELETE, &del));
    EXPECT_FALSE(m_host.Icon(m_wnd.hWnd(), kIconId));
    EXPECT_FALSE(Shell_NotifyIconA(NIM_DELETE, &del));
    // A modify of a deleted icon fails like the second delete.
    EXPECT_FALSE(Shell_NotifyIconA(NIM_MODIFY, &tipOnly));

    auto calls = m_host.Calls();
    // Only the four successful calls reach the host: the refused duplicate add and the failed
    // delete and modify are not recorded.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].message, NIM_ADD);
    EXPECT_EQ(calls[1].message, NIM_MODIFY);
    EXPECT_EQ(calls[2].message, NIM_MODIFY);
    EXPECT_EQ(calls[3].message, NIM_DELETE);

    // Once deleted it can be added again.
    EXPECT_TRUE(Shell_NotifyIconA(NIM_ADD, &d));
}

TEST_F(TrayTest, ClicksArriveAsTheCallbackMessageWithIdAndMouseMessage) {
    NOTIFYICONDATAA d = Data(m_wnd.hWnd(), NIF_MESSAGE | NIF_ICON | NIF_TIP, kTip);
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &d));
    for (UINT mouse : {WM_RBUTTONUP, WM_LBUTTONDBLCLK}) {
        TestWindow::Log().clear();
        ASSERT_TRUE(m_host.Click(m_wnd.hWnd(), kIconId, mouse));
        // Posted, not sent: the program opens its menu from its own loop, not inside the host.
        EXPECT_TRUE(TestWindow::Log().empty());
        ASSERT_TRUE(testwait::PumpUntil([] { return !TestWindow::Log().empty(); }));
        ASSERT_EQ(TestWindow::Log().size(), 1u);
        EXPECT_EQ(TestWindow::Log()[0].message, kTrayNotify);
        EXPECT_EQ(TestWindow::Log()[0].wParam, kIconId);
        EXPECT_EQ(LOWORD(TestWindow::Log()[0].lParam), mouse);
    }
    // A click on an id never added reaches no window and returns false.
    EXPECT_FALSE(m_host.Click(m_wnd.hWnd(), kIconId + 1, WM_RBUTTONUP));
}

TEST_F(TrayTest, IconWithoutCallbackMessageSendsNothing) {
    NOTIFYICONDATAA d = Data(m_wnd.hWnd(), NIF_ICON | NIF_TIP, kTip);
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &d));
    // Without NIF_MESSAGE the icon has no callback, so the host has nothing to post and Click
    // returns false.
    EXPECT_FALSE(m_host.Click(m_wnd.hWnd(), kIconId, WM_RBUTTONUP));
}

TEST_F(TrayTest, WithoutANotificationAreaAddFailsAndNothingIsKept) {
    NOTIFYICONDATAA d = Data(m_wnd.hWnd(), NIF_MESSAGE | NIF_ICON | NIF_TIP, kTip);
    // With the area unavailable, the add is refused before the host records anything, and later
    // modify or notify calls find no icon.
    m_host.SetAvailable(false);
    EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &d));
    EXPECT_TRUE(m_host.Calls().empty());
    EXPECT_FALSE(Shell_NotifyIconA(NIM_MODIFY, &d));
    EXPECT_FALSE(TrayIconNotify(m_wnd.hWnd(), kIconId, WM_RBUTTONUP));

    // With no host at all, both add and delete fail.
    SetTrayHost(nullptr);
    EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &d));
    EXPECT_FALSE(Shell_NotifyIconA(NIM_DELETE, &d));

    // A host that comes later takes the icon.
    SetTrayHost(&m_host);
    m_host.SetAvailable(true);
    EXPECT_TRUE(Shell_NotifyIconA(NIM_ADD, &d));
}

TEST_F(TrayTest, DeleteWorksAfterTheWindowIsGone) {
    NOTIFYICONDATAA d = Data(m_wnd.hWnd(), NIF_MESSAGE | NIF_ICON | NIF_TIP, kTip);
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &d));
    // The icon is found by hWnd value and id only, so deleting it still succeeds once the window
    // is gone.
    m_wnd.Destroy();
    ASSERT_FALSE(IsWindow(d.hWnd));
    EXPECT_TRUE(Shell_NotifyIconA(NIM_DELETE, &d));
    EXPECT_FALSE(m_host.Icon(d.hWnd, kIconId));
    ASSERT_EQ(m_host.Calls().size(), 2u);
    EXPECT_EQ(m_host.Calls()[1].message, NIM_DELETE);
}

TEST_F(TrayTest, TipIsBoundedByItsFieldAndNeverEndsInHalfACharacter) {
    struct Case {
        const char* name;
        std::string field; // the bytes of szTip (up to 128, no zero added)
        std::string shown;
    };
    const std::string a127(127, 'a');
    const std::string a126(126, 'a');
    const std::string mo = "\xC4\xAB"; // one GBK character
    // For example, 126 'a' bytes and a lead byte at index 126: only 127 bytes may be shown, the
    // lead byte's trail at 127 falls outside them, so 126 remain.
    const Case cases[] = {
        {"short", std::string(kTip) + '\0', kTip},
        {"fills the field", a127 + '\0', a127},
        {"no terminating zero", std::string(128, 'b'), std::string(127, 'b')},
        {"character split by the last byte", a126 + mo, a126},
        {"character ending at byte 127", std::string(125, 'a') + mo + 'x', std::string(125, 'a') + mo},
        {"zero inside", std::string("ab\0cd", 5), "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NOTIFYICONDATAA d = Data(m_wnd.hWnd(), NIF_MESSAGE | NIF_TIP);
        // Zeroes the whole field first, so a field shorter than 128 bytes is padded with zeros.
        std::memset(d.szTip, 0, sizeof d.szTip);
        std::memcpy(d.szTip, c.field.data(), std::min(c.field.size(), sizeof d.szTip));
        // A field without its zero is followed by bytes that must never be read.
        std::memset(&d.dwState, 'Z', sizeof d.dwState);
        ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &d));
        EXPECT_EQ(m_host.Icon(m_wnd.hWnd(), kIconId)->tip, c.shown);
        // Deleted in each case so that the next case's NIM_ADD of the same id is not refused as a
        // duplicate.
        ASSERT_TRUE(Shell_NotifyIconA(NIM_DELETE, &d));
    }
}

} // namespace

namespace {

// Whether an area shows the icon is asked of the host each time: an area that goes leaves the
// icon added but not shown, one that comes back shows it again, and one that comes where there
// was none announces itself to every top-level window as "TaskbarCreated".
TEST_F(TrayTest, TheIconIsShownWhileAnAreaIsThereAndANewAreaAnnouncesItself) {
    NOTIFYICONIDENTIFIER id{};
    id.cbSize = sizeof id;
    id.hWnd = m_wnd.hWnd();
    id.uID = kIconId;
    // Pre-filled with a width of 2, so the zero width after S_OK shows the call did write the
    // rectangle.
    RECT where{1, 2, 3, 4};
    EXPECT_EQ(Shell_NotifyIconGetRect(&id, &where), E_INVALIDARG) << "an icon never added";
    EXPECT_EQ(Shell_NotifyIconGetRect(nullptr, &where), E_INVALIDARG);
    NOTIFYICONDATAA d = Data(m_wnd.hWnd(), NIF_MESSAGE | NIF_ICON | NIF_TIP, kTip);
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &d));
    EXPECT_EQ(Shell_NotifyIconGetRect(&id, nullptr), E_INVALIDARG);
    EXPECT_EQ(Shell_NotifyIconGetRect(&id, &where), S_OK);
    EXPECT_EQ(where.right - where.left, 0) << "the headless area does not say where";

    m_host.SetAvailable(false);
    // An icon that is added but has no area gives E_FAIL, unlike E_INVALIDARG for an icon never
    // added.
    EXPECT_EQ(Shell_NotifyIconGetRect(&id, &where), E_FAIL);
    // A second top-level window is created, and the log is cleared after it, so exactly two
    // announcements are expected: one for m_wnd and one for other.
    TestWindow other;
    TestWindow::Log().clear();
    m_host.SetAvailable(true);
    EXPECT_EQ(Shell_NotifyIconGetRect(&id, &where), S_OK);
    const UINT created = RegisterWindowMessageA("TaskbarCreated");
    ASSERT_TRUE(testwait::PumpUntil([&] { return TestWindow::Log().size() >= 2; }));
    EXPECT_EQ(TestWindow::Log().size(), 2u) << "one for each top-level window";
    for (const auto& r : TestWindow::Log())
        EXPECT_EQ(r.message, created);
    // Staying available announces nothing more.
    TestWindow::Log().clear();
    m_host.SetAvailable(true);
    // Pumps once without waiting, so any announcement already posted would reach the log.
    testwait::PumpUntil([] { return false; }, std::chrono::milliseconds(0));
    EXPECT_TRUE(TestWindow::Log().empty());

    NOTIFYICONDATAA gone = Data(m_wnd.hWnd(), 0);
    ASSERT_TRUE(Shell_NotifyIconA(NIM_DELETE, &gone));
    // Once the icon is deleted, it is unknown again, as it was before the add.
    EXPECT_EQ(Shell_NotifyIconGetRect(&id, &where), E_INVALIDARG);
}

// The names of registered messages are the process's, compared without regard to case.
TEST(RegisteredMessages, OneNumberForEachNameWhateverItsCase) {
    const UINT a = RegisterWindowMessageA("TaskbarCreated");
    // 0xC000 through 0xFFFF is the range Windows reserves for registered messages.
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessageA("TASKBARCREATED"), a);
    const UINT b = RegisterWindowMessageA("kestrin-other");
    EXPECT_NE(b, a);
    EXPECT_GE(b, 0xC000u);
    // An empty name and a null name both register nothing and return zero.
    EXPECT_EQ(RegisterWindowMessageA(""), 0u);
    EXPECT_EQ(RegisterWindowMessageA(nullptr), 0u);
}

} // namespace
