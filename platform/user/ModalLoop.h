// The modal loops running on a thread, innermost last: those of dialogs (DoModal, DialogBox) and
// those a presenter runs for its questions (message boxes, menus, the folder chooser).
//
// Each loop keeps serving the thread's queue, so it is not what a caller waits on: what the record
// adds is that a dialog that ends ends every loop running inside its own as well (the program's
// exit from its tray, or on SIGTERM, while a box is up over the main window), and that a message
// can be held until the loops inside a window's own have ended (an item handed over by a second
// start, opened once the box about the previous one is closed, never inside that box's loop).
// Used on the thread that runs the loops; every thread has its own record.
#pragma once

#include "platform/user/WinUser.h"

namespace afxuser {

// One loop, for as long as it runs: a dialog's (hDlg), or a presenter's question, ended from
// outside by end(context) as if the user had dismissed it.
class CModalLoop {
public:
    explicit CModalLoop(HWND hDlg, void (*end)(void* context) = nullptr, void* context = nullptr);
    ~CModalLoop();
    CModalLoop(const CModalLoop&) = delete;
    CModalLoop& operator=(const CModalLoop&) = delete;

private:
    unsigned long long m_id;
    void* m_queue; // the queue's state outside the loop
};

// How many modal loops run on the calling thread now.
int ModalLoopDepth();
// The dialog that must be answered before hWnd is used again: the innermost owned dialog whose
// loop runs inside the one of hWnd's top-level window (or, when that runs none, any), shown; hWnd
// itself when there is none. An ownerless dialog run modally (the program's main window) is over
// nothing. SetActiveWindow and SetForegroundWindow hand the activation on to
// it, as a click on a window disabled by a modal dialog brings the dialog forward.
HWND ModalWindowOver(HWND hWnd);
// Ends the loops running inside the one of hDlg, innermost first: a dialog's as EndDialog with
// IDCANCEL does, a question through its end. Each loop returns once the code it called into has
// returned to it. Nothing when hDlg runs no loop of this thread.
void EndModalLoopsInside(HWND hDlg);

} // namespace afxuser

// PostMessage once no modal loop runs inside the one of hWnd's top-level window: at once when that
// loop is the innermost, else when the loops inside it have ended. A window whose top-level window
// runs no loop waits for every loop of the thread to end. FALSE when the message cannot be posted
// now or kept.
BOOL AfxPostAfterModalLoops(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
