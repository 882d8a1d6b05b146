// The modal loops of a thread as one record: a dialog that ends ends the loops running inside its
// own, and a message held for a window comes once the loops inside the window's own have ended.
#include "platform/kernel/Module.h"
#include "platform/user/HeadlessScreen.h"
#include "platform/user/ModalLoop.h"
#include "platform/user/User.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

extern const RESOURCE_TABLE g_userDialogTable;

namespace {

constexpr int kAsk = 300;
constexpr UINT WM_TEST_STEP = WM_USER + 20;
constexpr UINT WM_TEST_END = WM_USER + 21;
constexpr UINT WM_TEST_HELD = WM_USER + 22;
constexpr UINT WM_TEST_MARK = WM_USER + 23;

HMODULE TestModule() {
    return AfxModuleFromResourceTable(&g_userDialogTable);
}

// What happened, in order, as the test's dialogs and loops saw it.
std::vector<std::string> g_log;
// What a dialog does when its step comes (posted to it at WM_INITDIALOG), by the dialog's depth.
std::vector<std::function<void(HWND)>> g_steps;
// What WM_TEST_MARK does besides being logged.
std::function<void()> g_onMark;

// Each dialog posts itself a step once it runs; WM_TEST_END ends it with wParam.
INT_PTR StepProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
    case WM_INITDIALOG:
        SetPropA(h, "depth", reinterpret_cast<HANDLE>(l + 1));
        PostMessageA(h, WM_TEST_STEP, 0, 0);
        return TRUE;
    case WM_TEST_STEP: {
        const size_t depth = reinterpret_cast<size_t>(GetPropA(h, "depth")) - 1;
        if (depth < g_steps.size() && g_steps[depth])
            g_steps[depth](h);
        return TRUE;
    }
    case WM_TEST_END:
        EndDialog(h, static_cast<INT_PTR>(w));
        return TRUE;
    case WM_TEST_HELD:
        g_log.push_back("held " + std::to_string(w));
        return TRUE;
    case WM_TEST_MARK:
        g_log.push_back("mark");
        if (g_onMark)
            g_onMark();
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR RunDialog(HWND owner, int depth) {
    return DialogBoxParamA(TestModule(), MAKEINTRESOURCEA(kAsk), owner, &StepProc, depth);
}

// A question of the kind a presenter asks: its own loop over the thread's queue, until it is
// answered or ended from outside.
struct Question {
    bool ended = false;
    bool answered = false;
    static void End(void* q) { static_cast<Question*>(q)->ended = true; }
    // Runs the loop; during it, during() is called once. A question nobody ends gives up after
    // a while, so that a test of a loop that should have ended fails rather than hangs.
    void Run(const std::function<void()>& during) {
        afxuser::CModalLoop loop(nullptr, &Question::End, this);
        g_log.push_back("question runs");
        s_current = this;
        const UINT_PTR timer = SetTimer(nullptr, 0, 10000, [](HWND, UINT, UINT_PTR, DWORD) {
            if (s_current)
                s_current->gaveUp = true;
        });
        during();
        MSG m;
        while (!ended && !answered && !gaveUp && GetMessageA(&m, nullptr, 0, 0))
            DispatchMessageA(&m);
        KillTimer(nullptr, timer);
        s_current = nullptr;
        g_log.push_back(ended ? "question ended" : answered ? "question answered" : "question gave up");
    }
    bool gaveUp = false;
    static inline Question* s_current = nullptr;
};

class ModalLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        screen.Install();
        g_log.clear();
        g_steps.clear();
    }
    void TearDown() override {
        g_steps.clear();
        g_onMark = nullptr;
    }
    afxuser::CHeadlessScreen screen;
};

TEST_F(ModalLoopTest, ADialogThatEndsEndsTheLoopsRunningInsideItsOwn) {
    HWND outer = nullptr;
    INT_PTR inner = 0;
    Question q;
    g_steps = {
        [&](HWND h) {
            outer = h;
            inner = RunDialog(h, 1);
            g_log.push_back("inner returned " + std::to_string(inner));
        },
        // Inside the inner dialog's loop, a question; inside that, the outer dialog ends (the
        // program's exit while a box is up).
        [&](HWND h) {
            q.Run([&] { PostMessageA(outer, WM_TEST_END, 7, 0); });
            if (q.gaveUp)
                EndDialog(h, 99); // its loop was not ended with the outer one
        },
    };
    EXPECT_EQ(afxuser::ModalLoopDepth(), 0);
    EXPECT_EQ(RunDialog(nullptr, 0), 7);
    EXPECT_EQ(afxuser::ModalLoopDepth(), 0);
    EXPECT_EQ(inner, IDCANCEL);
    EXPECT_EQ(g_log, (std::vector<std::string>{"question runs", "question ended", "inner returned 2"}));
}

TEST_F(ModalLoopTest, ADialogThatEndsLeavesTheLoopItRunsInside) {
    INT_PTR inner = 0;
    Question q;
    g_steps = {
        [&](HWND h) {
            inner = RunDialog(h, 1);
            g_log.push_back("inner returned " + std::to_string(inner));
            // The outer dialog still runs, and its own question is answered by itself.
            q.Run([&] { q.answered = true; });
            EndDialog(h, 3);
        },
        [&](HWND h) { EndDialog(h, 9); },
    };
    EXPECT_EQ(RunDialog(nullptr, 0), 3);
    EXPECT_EQ(inner, 9);
    EXPECT_EQ(g_log, (std::vector<std::string>{"inner returned 9", "question runs", "question answered"}));
}

TEST_F(ModalLoopTest, AHeldMessageComesOnceTheLoopsInsideTheWindowsOwnHaveEnded) {
    Question q;
    g_onMark = [&] { q.answered = true; };
    g_steps = {
        [&](HWND h) {
            // Its own loop is the innermost: the message goes at once.
            ASSERT_TRUE(AfxPostAfterModalLoops(h, WM_TEST_HELD, 1, 0));
            // A box over it: what is held for the window waits for the box, though the box's loop
            // takes everything else posted to the window (the mark, posted after it, comes first).
            q.Run([&] {
                ASSERT_TRUE(AfxPostAfterModalLoops(h, WM_TEST_HELD, 2, 0));
                PostMessageA(h, WM_TEST_MARK, 0, 0);
            });
            PostMessageA(h, WM_TEST_END, 0, 0);
        },
    };
    RunDialog(nullptr, 0);
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"question runs", "held 1", "mark", "question answered", "held 2"}));

    // A window whose top-level window runs no loop of its own waits for every loop to end.
    testwin::Recorder rec;
    std::vector<WPARAM> heard;
    rec.SetAnswer([&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_TEST_HELD)
            return std::nullopt;
        heard.push_back(w);
        g_log.push_back("plain heard " + std::to_string(w));
        return 0;
    });
    HWND plain = rec.Make(WS_POPUP, RECT{0, 0, 10, 10});
    ASSERT_NE(plain, nullptr);
    g_log.clear();
    g_steps = {[&](HWND h) {
        ASSERT_TRUE(AfxPostAfterModalLoops(plain, WM_TEST_HELD, 3, 0));
        PostMessageA(h, WM_TEST_MARK, 0, 0);
        PostMessageA(h, WM_TEST_END, 0, 0);
    }};
    RunDialog(nullptr, 0);
    ASSERT_TRUE(testwait::PumpUntil([&] { return !heard.empty(); }));
    EXPECT_EQ(g_log, (std::vector<std::string>{"mark", "plain heard 3"}));
    DestroyWindow(plain);
}

TEST_F(ModalLoopTest, AWindowUnderAModalDialogHandsItsActivationToTheDialog) {
    testwin::Recorder rec;
    HWND main = rec.Make(WS_POPUP | WS_VISIBLE, RECT{0, 0, 400, 300});
    // The reading window: owned by the main window, and the dialog's owner.
    HWND reader = CreateWindowExA(0, "RecWnd", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, main, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(reader, nullptr);
    HWND dialog = nullptr, activeForMain = nullptr, activeForReader = nullptr;
    g_steps = {[&](HWND h) {
        dialog = h;
        // A second start brings the main window forward; the window's own code brings its reader.
        SetForegroundWindow(main);
        activeForMain = GetActiveWindow();
        SetActiveWindow(reader);
        activeForReader = GetActiveWindow();
        EndDialog(h, 1);
    }};
    EXPECT_EQ(RunDialog(reader, 0), 1);
    EXPECT_EQ(activeForMain, dialog);
    EXPECT_EQ(activeForReader, dialog);
    // With no dialog over them, they take it.
    SetForegroundWindow(main);
    EXPECT_EQ(GetActiveWindow(), main);
    SetActiveWindow(reader);
    EXPECT_EQ(GetActiveWindow(), reader);
    DestroyWindow(reader);
    DestroyWindow(main);

    // The program's main window runs modally, with no owner: it is over nothing, and the reader it
    // owns takes the activation inside its loop.
    HWND inLoop = nullptr;
    g_steps = {[&](HWND h) {
        HWND own = CreateWindowExA(0, "RecWnd", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, h, nullptr,
                                   nullptr, nullptr);
        SetActiveWindow(own);
        inLoop = GetActiveWindow() == own ? own : nullptr;
        DestroyWindow(own);
        EndDialog(h, 2);
    }};
    EXPECT_EQ(RunDialog(nullptr, 0), 2);
    EXPECT_NE(inLoop, nullptr);
}

} // namespace
