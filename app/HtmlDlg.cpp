/*
 * Builds the addresses the HTML reader opens and the memory-file prefix its package is loaded
 * under, and hosts the reading page in CHtmlDlg with a tool strip on top. The main window calls
 * Navigate with ReaderBaseAddress plus ReaderStartPage. Script calls from the page reach
 * CReadHtmlView through the dispatch table. Closing, by the page, the strip or the frame, sends
 * EVT_CLOSE_READER to the main window, which switches back to a tab.
 */
#include "app/HtmlDlg.h"

#include "app/HtmlVelkorsDlg.h"
#include "contentserver/LocalOrigin.h"
#include "contentserver/MyMemFile.h"
#include "net/AppMessages.h"
#include "pages/PageViews.h"

namespace {

// Empties the page's body in place: the closed reader shows nothing of the item.
const char kBlankBody[] =
    "document.body && (document.body.innerHTML = '<html><body bgcolor=\"#E1E1E1\"></body></html>')";

// Maps each name the page's script calls to a view member; the null pair ends the list.
const VOR_DISPATCH_ENTRY kEntries[] = {
    {"C_UserBuy", &vordisp::Thunk<CReadHtmlView, &CReadHtmlView::C_UserBuy>},
    {"C_Close", &vordisp::Thunk<CReadHtmlView, &CReadHtmlView::C_Close>},
    {"ShowLoginDlg", &vordisp::Thunk<CReadHtmlView, &CReadHtmlView::ShowLoginDlg>},
    {"C_GoShelf", &vordisp::Thunk<CReadHtmlView, &CReadHtmlView::C_GoShelf>},
    {"C_HideTool", &vordisp::Thunk<CReadHtmlView, &CReadHtmlView::C_HideTool>},
    {"showtools", &vordisp::Thunk<CReadHtmlView, &CReadHtmlView::showtools>},
    {nullptr, nullptr},
};

// Null when the main window has no permanent MFC object or is not a CHtmlVelkorsDlg; callers test
// for it.
CHtmlVelkorsDlg* MainWindow() {
    return dynamic_cast<CHtmlVelkorsDlg*>(CWnd::FromHandlePermanent(g_pMainDlg.GetSafeHwnd()));
}

} // namespace

// With type "mag" and id "42", a running server gives origin + "/mag/42/". An unserved or stopped
// server gives MEMFILE_ROOT + "mag\42\". An empty origin always takes the second form.
CString ReaderBaseAddress(const CString& type, const CString& id, BOOL bServed) {
    CString base;
    const CString origin = bServed ? LocalServerOrigin() : CString();
    if (!origin.IsEmpty())
        base.Format("%s/%s/%s/", origin.GetString(), type.GetString(), id.GetString());
    else
        base.Format("%s%s\\%s\\", MEMFILE_ROOT, type.GetString(), id.GetString());
    return base;
}

CStringW ReaderMemFilePrefix(const CString& type, const CString& id) {
    CString prefix;
    prefix.Format("%s%s\\%s\\", MEMFILE_ROOT, type.GetString(), id.GetString());
    // Widened byte by byte, as the store widens the names it is asked for, and never cut: a long
    // id gives a long prefix, not a truncated one that another item could share.
    return MemFileWiden(prefix.GetString());
}

// Price flags "1" and "0" open view2.html; any other value, the empty one included, opens
// view1.html.
CString ReaderStartPage(const CString& priceFlag) {
    return priceFlag == "1" || priceFlag == "0" ? CString("view2.html") : CString("view1.html");
}

// ---- the tool strip

IMPLEMENT_DYNAMIC(CHtmlTool, CSkinDlg)

CHtmlTool::CHtmlTool() : CSkinDlg(IDD_HTML_TOOL, nullptr) {}

void CHtmlTool::OnSkinClose() {
    ShowWindow(SW_HIDE);
    g_pMainDlg.SendEvent(EVT_CLOSE_READER, 0);
}

// ---- the reading page's view

const VOR_DISPATCH_MAP* CReadHtmlView::GetThisDispatchMap() {
    // Chains to the base view's map, so names missing from kEntries are looked up there.
    static const VOR_DISPATCH_MAP map = {&CVorHtmlView::GetThisDispatchMap, kEntries};
    return &map;
}

// Pages from the local server and the store count as trusted, along with whatever the base view
// trusts.
BOOL CReadHtmlView::IsTrustedUrl(const CString& strUrl) {
    return IsLocalServerUrl(strUrl) || pageviews::IsStoreUrl(strUrl) || CVorHtmlView::IsTrustedUrl(strUrl);
}

// The page may go exactly where it is trusted, nowhere else.
BOOL CReadHtmlView::AllowsNavigation(const CString& strUrl) {
    return IsTrustedUrl(strUrl);
}

// Spans the whole screen width at a fixed height and is put on top, so the page does not cover it.
void CReadHtmlView::CreateTool() {
    m_tool.SetCustomHitTest(FALSE);
    m_tool.LoadSkin("WinSkin4.xml");
    const int cx = ::GetSystemMetrics(SM_CXSCREEN);
    m_tool.CreateEx(0, nullptr, "tool", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, cx, HTML_TOOL_HEIGHT,
                    m_hWnd, ID_HTML_VIEW);
    ::SetWindowPos(m_tool.GetSafeHwnd(), HWND_TOP, 0, 0, cx, HTML_TOOL_HEIGHT, SWP_SHOWWINDOW);
}

void CReadHtmlView::ShowTool() {
    if (::IsWindow(m_tool.GetSafeHwnd()))
        m_tool.ShowWindow(SW_SHOW);
}

// Gives FALSE without a window; otherwise the result of ShowWindow, which tells whether the strip
// was visible before.
BOOL CReadHtmlView::HideTool() {
    if (!::IsWindow(m_tool.GetSafeHwnd()))
        return FALSE;
    return m_tool.ShowWindow(SW_HIDE);
}

BOOL CReadHtmlView::C_UserBuy() {
    return FALSE;
}

BOOL CReadHtmlView::C_Close() {
    g_pMainDlg.SendEvent(EVT_CLOSE_READER, 0);
    // The closed reader shows nothing of the item, should it be seen before the next one opens.
    // The page is changed where it is, not replaced: a load started inside the page's own call
    // may never complete.
    afxweb::IBrowserControl* browser = GetBrowser();
    // Without a loaded document there is nothing to blank, and the script call is skipped.
    if (m_spDoc && browser && browser->HasDocument())
        browser->InvokeScript("eval", {CString(kBlankBody)}, nullptr);
    return FALSE;
}

// After the login the online item is opened again, so it is read under the new account.
BOOL CReadHtmlView::ShowLoginDlg() {
    if (CHtmlVelkorsDlg* main = MainWindow()) {
        main->RunLoginDialog();
        main->RetryOnlineRead();
    }
    return TRUE;
}

BOOL CReadHtmlView::C_GoShelf(LPCSTR type, LPCSTR category) {
    // The category goes before the type in the event's parameters.
    pageviews::SendInfoEvent(EVT_GO_SHELF, "", category, type);
    return TRUE;
}

BOOL CReadHtmlView::C_HideTool() {
    return HideTool();
}

BOOL CReadHtmlView::showtools(LPCSTR) {
    return HideTool();
}

// ---- the reading window

IMPLEMENT_DYNAMIC(CHtmlDlg, CDialog)

BEGIN_MESSAGE_MAP(CHtmlDlg, CDialog)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_CLOSE()
ON_WM_SETFOCUS()
END_MESSAGE_MAP()

CHtmlDlg::CHtmlDlg(CWnd* pParent) : CDialog(IDD_HTML_DLG, pParent) {}

int CHtmlDlg::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CDialog::OnCreate(lpCreateStruct) == -1)
        return -1;
    // Starts at a fixed size; OnSize then makes it fill the client area.
    m_view.Create(CRect(20, 20, 984, 686), this, ID_HTML_VIEW);
    m_view.CreateTool();
    return 0;
}

void CHtmlDlg::OnSize(UINT nType, int cx, int cy) {
    CDialog::OnSize(nType, cx, cy);
    if (::IsWindow(m_view.GetSafeHwnd()))
        m_view.MoveWindow(0, 0, cx, cy, TRUE);
}

void CHtmlDlg::OnSetFocus(CWnd* pOldWnd) {
    CDialog::OnSetFocus(pOldWnd);
    if (::IsWindow(m_view.GetSafeHwnd()))
        m_view.SetFocus();
}

// Enter does not end the dialog; it reaches the page instead.
void CHtmlDlg::OnOK() {}

void CHtmlDlg::OnCancel() {
    // Escape is handed to the main window's cancel, which hides the program along with this
    // reader.
    g_pMainDlg.Send(WM_COMMAND, IDCANCEL, 0);
}

void CHtmlDlg::OnClose() {
    // The window is not destroyed; the main window only switches back to a tab.
    g_pMainDlg.SendEvent(EVT_CLOSE_READER, 0);
}

void CHtmlDlg::Navigate(CString address) {
    m_view.Navigate2(address.GetString());
}

void CHtmlDlg::ShowTool() {
    m_view.ShowTool();
}

void CHtmlDlg::SendEnterKey() {
    // Sent straight to the view, because the main window's PreTranslateMessage keeps Enter away
    // from the dialog manager.
    m_view.SendMessage(WM_KEYDOWN, VK_RETURN, 0);
}
