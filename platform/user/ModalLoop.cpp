/*
 * Keeps, per thread, a stack of running modal loops (innermost last) and a list of posts held back
 * until the stack is short enough. CModalLoop's constructor gives each loop a fresh id, saves the
 * nested-queue state and pushes a frame. Its destructor restores that state, removes its frame and
 * posts whatever has become due. EndModalLoopsInside ends the frames above a dialog's own.
 * ModalWindowOver and AfxPostAfterModalLoops read the same stack to decide which window answers,
 * or when a message is posted.
 */
#include "platform/user/ModalLoop.h"

#include "platform/user/Presenter.h"
#include "platform/user/WindowCore.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

struct Frame {
    uint64_t id;
    HWND hDlg;
    void (*end)(void*);
    void* context;
    bool ended;
};

struct Held {
    HWND hWnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    size_t keep; // posted once no more loops than this run
};

thread_local std::vector<Frame> t_frames;
thread_local std::vector<Held> t_held;
thread_local uint64_t t_nextId = 1;

void PostHeld() {
    std::vector<Held> due;
    for (auto it = t_held.begin(); it != t_held.end();) {
        // A message is due once the depth has fallen to keep. For example, with keep 2 and four
        // loops running, it stays held until two loops have ended.
        if (t_frames.size() <= it->keep) {
            due.push_back(*it);
            it = t_held.erase(it);
        } else {
            ++it;
        }
    }
    // These are posted only after the scan, in the order they were held.
    for (const Held& h : due)
        PostMessageA(h.hWnd, h.msg, h.wParam, h.lParam);
}

} // namespace

namespace afxuser {

CModalLoop::CModalLoop(HWND hDlg, void (*end)(void*), void* context) {
    m_id = t_nextId++;
    m_queue = BeginNestedQueueLoop();
    t_frames.push_back(Frame{m_id, hDlg, end, context, false});
    if (hDlg)
        CurrentPresenter().ModalWindowEntered(hDlg);
}

CModalLoop::~CModalLoop() {
    const uint64_t id = m_id;
    EndNestedQueueLoop(m_queue);
    // The frame is found by id rather than taken from the back, so the right frame goes even if it
    // is not on top.
    auto frame = std::find_if(t_frames.begin(), t_frames.end(), [id](const Frame& f) { return f.id == id; });
    if (frame == t_frames.end())
        return;
    HWND hDlg = frame->hDlg;
    t_frames.erase(frame);
    if (hDlg)
        CurrentPresenter().ModalWindowLeft(hDlg);
    // This runs after the erase, so the new, smaller depth decides which held messages are due.
    PostHeld();
}

int ModalLoopDepth() {
    return static_cast<int>(t_frames.size());
}

HWND ModalWindowOver(HWND hWnd) {
    HWND root = hWnd ? GetAncestor(hWnd, GA_ROOT) : nullptr;
    // The walk goes from the innermost frame outward. It stops at the frame of hWnd's own
    // top-level window, so only dialogs inside it count; when that window runs no loop, every
    // frame is looked at.
    for (size_t i = t_frames.size(); i-- > 0;) {
        HWND dlg = t_frames[i].hDlg;
        if (dlg == root)
            break;
        // An ownerless dialog (the main window run modally) stands over nothing.
        if (dlg && IsWindow(dlg) && IsWindowVisible(dlg) && !t_frames[i].ended && GetWindow(dlg, GW_OWNER))
            return dlg;
    }
    return hWnd;
}

void EndModalLoopsInside(HWND hDlg) {
    if (!hDlg)
        return;
    size_t at = t_frames.size();
    for (size_t i = t_frames.size(); i-- > 0;)
        if (t_frames[i].hDlg == hDlg) {
            at = i;
            break;
        }
    if (at == t_frames.size())
        return;
    // By id: ending one may end others (a dialog ends what runs inside it) and so change the record.
    std::vector<uint64_t> inside;
    // The ids are gathered innermost first, from the top of the stack down to just above the frame
    // of hDlg.
    for (size_t i = t_frames.size(); i-- > at + 1;)
        inside.push_back(t_frames[i].id);
    for (uint64_t id : inside) {
        auto f = std::find_if(t_frames.begin(), t_frames.end(), [id](const Frame& x) { return x.id == id; });
        if (f == t_frames.end() || f->ended)
            continue;
        // The frame is marked before it is ended, so a nested call skips it and ModalWindowOver no
        // longer returns it.
        f->ended = true;
        HWND dlg = f->hDlg;
        void (*end)(void*) = f->end;
        void* context = f->context;
        if (dlg)
            ::EndDialog(dlg, IDCANCEL);
        else if (end)
            end(context);
    }
}

} // namespace afxuser

BOOL AfxPostAfterModalLoops(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (!IsWindow(hWnd))
        return FALSE;
    HWND root = GetAncestor(hWnd, GA_ROOT);
    // keep is the depth at which the message may go. For example, if root runs the loop at index
    // 0, keep is 1 and the message is posted at once when only that loop runs. If root runs no
    // loop, keep stays 0 and the message waits until every loop has ended.
    size_t keep = 0;
    for (size_t i = t_frames.size(); i-- > 0;)
        if (t_frames[i].hDlg == root) {
            keep = i + 1;
            break;
        }
    if (t_frames.size() <= keep)
        return PostMessageA(hWnd, Msg, wParam, lParam);
    t_held.push_back(Held{hWnd, Msg, wParam, lParam, keep});
    return TRUE;
}
