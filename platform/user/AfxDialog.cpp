/*
 * Implements CDialog and AfxMessageBox on top of the dialog manager. Both creation paths mark this
 * object as the window being created for exactly the length of the CreateDialogFromTemplate call,
 * so the window made there can be tied to it. DoModal disables the owner, creates and shows the
 * dialog, and pumps messages through the CWnd pre-translate tree until DialogEnded reports a
 * result, then gives the owner its input back and destroys the window. HandleInitDialog runs the
 * default initialisation and OnInitDialog, then centres a dialog whose owner it has disabled.
 */
#include "platform/user/AfxDialog.h"

#include "platform/kernel/Module.h"
#include "platform/user/ModalLoop.h"
#include "platform/user/WindowCore.h"

#include <string>

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

namespace {

// The owner a dialog without a parent gets: the active window's top-level window.
HWND SafeOwner(CWnd* pParent) {
    // With no parent the active window stands in; either is taken up to its root, and the owner is
    // null when nothing is active.
    HWND h = pParent ? pParent->GetSafeHwnd() : ::GetActiveWindow();
    return h ? ::GetAncestor(h, GA_ROOT) : nullptr;
}

} // namespace

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_lpszTemplateName(MAKEINTRESOURCEA(nIDTemplate)), m_pParentWnd(pParentWnd) {}

CDialog::CDialog(LPCSTR lpszTemplateName, CWnd* pParentWnd)
    : m_lpszTemplateName(lpszTemplateName), m_pParentWnd(pParentWnd) {}

HWND CDialog::CreateFromResource(HWND hOwner) {
    // The template is looked up in the module AfxGetResourceHandle returns; a missing one gives
    // null before anything is created.
    HMODULE mod = AfxGetResourceHandle();
    HRSRC r = ::FindResourceA(mod, m_lpszTemplateName, RT_DIALOG);
    if (!r)
        return nullptr;
    const void* data = ::LockResource(::LoadResource(mod, r));
    size_t size = ::SizeofResource(mod, r);
    // Cleared right after the call so a later window made on this thread is not tied to this
    // object.
    afxuser::PendingCreateWnd() = this;
    HWND h = afxuser::CreateDialogFromTemplate(data, size, hOwner, nullptr, 0);
    afxuser::PendingCreateWnd() = nullptr;
    return h;
}

INT_PTR CDialog::DoModal() {
    HWND owner = SafeOwner(m_pParentWnd);
    // The owner takes no input from the moment the dialog exists, its WM_INITDIALOG included.
    bool enableOwner = owner && ::IsWindowEnabled(owner);
    if (enableOwner)
        ::EnableWindow(owner, FALSE);
    HWND h = CreateFromResource(owner);
    if (!h) {
        if (enableOwner)
            ::EnableWindow(owner, TRUE);
        return -1;
    }
    // A template without WS_VISIBLE leaves the dialog hidden; a modal one is shown regardless.
    if (::IsWindow(h) && !::IsWindowVisible(h))
        ::ShowWindow(h, SW_SHOWNORMAL);
    INT_PTR result = -1;
    bool ended = false;
    MSG msg;
    {
        afxuser::CModalLoop loop(h);
        while (::IsWindow(h)) {
            // DialogEnded also answers true when the dialog manager holds no record for h, leaving
            // result at -1.
            if (afxuser::DialogEnded(h, &result)) {
                ended = true;
                break;
            }
            // Zero means WM_QUIT was taken off the queue.
            if (!::GetMessageA(&msg, nullptr, 0, 0)) {
                ::PostQuitMessage(static_cast<int>(msg.wParam)); // for the loop outside this one
                break;
            }
            // Messages the pre-translate tree does not consume are translated and dispatched here;
            // CDialog::PreTranslateMessage hands key messages to IsDialogMessageA, which
            // dispatches them itself.
            if (!CWnd::WalkPreTranslateTree(h, &msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageA(&msg);
            }
        }
    }
    if (!ended)
        result = -1; // the window went without EndDialog
    // The owner is activated only while visible, and the dialog is destroyed last, after its owner
    // has input again.
    if (owner) {
        if (enableOwner)
            ::EnableWindow(owner, TRUE);
        if (::IsWindowVisible(owner))
            ::SetActiveWindow(owner);
    }
    if (::IsWindow(h))
        ::DestroyWindow(h);
    return result;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    m_lpszTemplateName = MAKEINTRESOURCEA(nIDTemplate);
    m_pParentWnd = pParentWnd;
    // Modeless: the owner is the parent's own handle rather than its root, and it is left enabled.
    return CreateFromResource(pParentWnd ? pParentWnd->GetSafeHwnd() : nullptr) != nullptr;
}

BOOL CDialog::CreateIndirect(const void* lpDialogTemplate, CWnd* pParentWnd) {
    m_pParentWnd = pParentWnd;
    afxuser::PendingCreateWnd() = this;
    // No size comes with it: the caller vouches for the template.
    HWND h = afxuser::CreateDialogFromTemplate(lpDialogTemplate, 1 << 20,
                                               pParentWnd ? pParentWnd->GetSafeHwnd() : nullptr, nullptr, 0);
    afxuser::PendingCreateWnd() = nullptr;
    return h != nullptr;
}

void CDialog::EndDialog(int nResult) {
    ::EndDialog(m_hWnd, nResult);
}

BOOL CDialog::OnInitDialog() {
    return TRUE;
}

void CDialog::OnOK() {
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
    // Only WM_KEYDOWN through WM_SYSCHAR reach the dialog keys; a TRUE return tells the
    // pre-translate walk the message was handled.
    if (pMsg->message >= WM_KEYDOWN && pMsg->message <= WM_SYSCHAR && m_hWnd)
        return ::IsDialogMessageA(m_hWnd, pMsg);
    return FALSE;
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) {
    RECT before{};
    ::GetWindowRect(m_hWnd, &before);
    // Default() lets the dialog manager handle WM_INITDIALOG first; the rectangle taken before
    // shows whether anything moved the dialog.
    Default();
    LRESULT result = OnInitDialog();
    // The framework centres a modal dialog over its owner (which the dialog has taken off input)
    // once it has initialised, unless its template places it itself or its initialisation moved
    // it; a size set there (SWP_NOMOVE) is centred as it now is.
    if (!::IsWindow(m_hWnd))
        return result;
    const DWORD style = GetStyle();
    RECT after{};
    ::GetWindowRect(m_hWnd, &after);
    HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    // Example: a hidden popup dialog whose OnInitDialog only resized it keeps its left and top and
    // is centred; one moved by 5 pixels, or one with DS_CENTER, stays where it is.
    if (!(style & (WS_VISIBLE | WS_CHILD | DS_ABSALIGN | DS_CENTER | DS_CENTERMOUSE)) &&
        after.left == before.left && after.top == before.top && owner && !::IsWindowEnabled(owner))
        CenterWindow();
    return result;
}

namespace {

std::string ProgramName() {
    char buf[1024];
    HINSTANCE self = AfxGetInstanceHandle();
    int n = ::LoadStringA(self, 0xE000, buf, sizeof buf); // the application title, when there is one
    if (n > 0)
        return std::string(buf, static_cast<size_t>(n));
    DWORD len = ::GetModuleFileNameA(nullptr, buf, sizeof buf);
    // A path that fills the buffer may be cut off, so it is dropped and the name comes out empty.
    std::string path(buf, len < sizeof buf ? len : 0);
    size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    // Example: dir/Tool.exe gives Tool; a name whose only dot is its first character, such as .rc,
    // is kept whole.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

} // namespace

int AfxMessageBox(LPCSTR lpszText, UINT nType, UINT) {
    // The box is owned by the active window's root, or by nothing when no window is active; its
    // caption is the program name.
    HWND owner = ::GetActiveWindow();
    return ::MessageBoxA(owner ? ::GetAncestor(owner, GA_ROOT) : nullptr, lpszText, ProgramName().c_str(),
                         nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
    char buf[4096];
    int n = ::LoadStringA(AfxGetResourceHandle(), nIDPrompt, buf, sizeof buf);
    // A prompt that fails to load shows an empty text; a help id of -1 stands for the prompt's own
    // id.
    return AfxMessageBox(n > 0 ? buf : "", nType, nIDHelp == static_cast<UINT>(-1) ? nIDPrompt : nIDHelp);
}
