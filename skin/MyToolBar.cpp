/*
 * Draws a skinned tool bar: a background band with six image buttons and a username button, all
 * painted into two off-screen buffers and copied to the screen on erase. LoadSkin must run first:
 * it reads the skin file, loads the pictures, builds the buffers (m_dcBack holds only the band,
 * m_dcMem the band with buttons over it) and lays the buttons out against the client rectangle.
 * Layout and RedrawButtons draw nothing until those buffers exist. Mouse messages go to the six
 * buttons through MouseButtons and end in a redraw. A command unchecks the other tabs and sends
 * WM_TOOLBAR_CLICK to the parent.
 */
#include "skin/MyToolBar.h"

#include "skin/SkinInfo.h"

#include <algorithm>
#include <climits>

IMPLEMENT_DYNAMIC(CMyToolBar, CWnd)

BEGIN_MESSAGE_MAP(CMyToolBar, CWnd)
ON_WM_SIZE()
ON_WM_NCHITTEST()
ON_MESSAGE(WM_ERASEBKGND, OnEraseBkgndMsg)
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
ON_COMMAND(ID_TB_HOME, OnHome)
ON_COMMAND(ID_TB_MY_BOOK, OnMyBook)
ON_COMMAND(ID_TB_MAKE_BOOK, OnMakeBook)
ON_COMMAND(ID_TB_READ, OnRead)
ON_COMMAND(ID_TB_LOGIN, OnLogin)
ON_COMMAND(ID_TB_OUTLOG, OnOutlog)
END_MESSAGE_MAP()

CMyToolBar::CMyToolBar()
    : m_pBmpMem(nullptr), m_pBmpBack(nullptr), m_bTracking(FALSE), m_bCaptured(FALSE), m_pBgImage(nullptr) {}

// The window goes first, then the pictures, memory DCs and bitmaps that ReleaseSkin frees.
CMyToolBar::~CMyToolBar() {
    if (m_hWnd && ::IsWindow(m_hWnd))
        DestroyWindow();
    ReleaseSkin();
}

BOOL CMyToolBar::Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                        CWnd* pParentWnd, UINT nID, void* pContext) {
    return CWnd::Create(lpszClassName, lpszWindowName, dwStyle, rect, pParentWnd, nID, pContext);
}

// i runs 0 to 5 in this order; the username button is not in it, so the mouse loops never reach
// it, and GetButtonsExtent's anchor array follows the same order.
CImageButton* CMyToolBar::MouseButtons(int i) {
    CImageButton* all[] = {&m_btnHome, &m_btnMakeBook, &m_btnMyBook, &m_btnRead, &m_btnLogin, &m_btnOutlog};
    return all[i];
}

// The band picture holds both states stacked, so its lower half starts here: a 60-pixel-high
// picture gives 30. With no picture this is 0, and both states show the same rows.
int CMyToolBar::InactiveTop() const {
    return m_pBgImage ? static_cast<int>(m_pBgImage->GetHeight() / 2) : 0;
}

// A skin that names no background keeps the one already loaded; the offset is taken after that
// choice, so the buttons get the new picture's half height.
void CMyToolBar::LoadSkin(CString strFileName) {
    CSkinInfo skin;
    skin.Load(strFileName);
    const CString bg = skin.GetBgImage();
    if (!bg.IsEmpty()) {
        delete m_pBgImage;
        m_pBgImage = LoadSkinImage(bg);
    }
    const CRect offset(0, InactiveTop(), 0, 0);
    struct Item {
        CImageButton* btn;
        CRect* rect;
        CRect anchor;
        CString image;
        UINT id;
    };
    const Item items[] = {
        {&m_btnHome, &m_rcHome, skin.GetHomeRect(), skin.GetHomeImage(), ID_TB_HOME},
        {&m_btnMakeBook, &m_rcMakeBook, skin.GetMakeBookRect(), skin.GetMakeBookImage(), ID_TB_MAKE_BOOK},
        {&m_btnMyBook, &m_rcMyBook, skin.GetMyBookRect(), skin.GetMyBookImage(), ID_TB_MY_BOOK},
        {&m_btnRead, &m_rcRead, skin.GetReadRect(), skin.GetReadImage(), ID_TB_READ},
        {&m_btnLogin, &m_rcLogin, skin.GetLoginRect(), skin.GetLoginImage(), ID_TB_LOGIN},
        {&m_btnOutlog, &m_rcOutlog, skin.GetOutlogRect(), skin.GetOutlogImage(), ID_TB_OUTLOG},
    };
    // Every button is given the same two buffers, so all of them draw into one shared picture.
    for (const Item& it : items) {
        *it.rect = it.anchor;
        it.btn->Load(it.image, this, it.id);
        it.btn->SetDC(&m_dcMem, &m_dcBack, offset);
    }
    m_rcUsername = skin.GetUsernameRect();
    // The username button sends the same command as the logout button.
    m_btnUsername.Create("", CRect(), skin.GetUsernameImage(), this, ID_TB_OUTLOG);
    m_btnUsername.SetDC(&m_dcMem, &m_dcBack, offset);
    // The buffers must exist before Layout, which returns at once without m_dcMem.
    CreateBuffers();
    GetClientRect(&m_rcClient);
    Layout(m_rcClient);
    m_btnHome.SetKind(IMGBTN_KIND_RADIO);
    m_btnMakeBook.SetKind(IMGBTN_KIND_RADIO);
    m_btnMyBook.SetKind(IMGBTN_KIND_RADIO);
    m_btnRead.SetKind(IMGBTN_KIND_RADIO);
    // Reading and logout start hidden; SelectRead shows reading again.
    m_btnRead.Hide(TRUE);
    m_btnOutlog.Hide(TRUE);
    m_btnUsername.SetText("ss");
    // Hiding a button only cleans the buffer; the layout above has already put the hidden
    // tabs on the screen, which must now show the band in their place.
    Repaint();
}

// The DCs are deleted before the bitmaps selected into them, so no bitmap is deleted while a DC
// still holds it.
void CMyToolBar::ReleaseSkin() {
    delete m_pBgImage;
    m_pBgImage = nullptr;
    m_dcMem.DeleteDC();
    m_dcBack.DeleteDC();
    delete m_pBmpMem;
    m_pBmpMem = nullptr;
    delete m_pBmpBack;
    m_pBmpBack = nullptr;
}

// Each new bitmap is selected before the old one is deleted, so neither DC ever holds a freed
// bitmap. The band is drawn only into m_dcBack and copied into m_dcMem, so the composite starts as
// the bare band.
void CMyToolBar::BuildBitmaps(CDC* pRefDC) {
    const int cx = m_rcBuffer.Width(), cy = m_rcBuffer.Height();
    auto* mem = new CBitmap;
    mem->CreateCompatibleBitmap(pRefDC, cx, cy);
    m_dcMem.SelectObject(mem);
    delete m_pBmpMem;
    m_pBmpMem = mem;
    m_dcMem.FillSolidRect(0, 0, cx, cy, RGB(0, 0, 0));
    auto* back = new CBitmap;
    back->CreateCompatibleBitmap(pRefDC, cx, cy);
    m_dcBack.SelectObject(back);
    delete m_pBmpBack;
    m_pBmpBack = back;
    m_dcBack.FillSolidRect(0, 0, cx, cy, RGB(0, 0, 0));
    DrawBackground(&m_dcBack);
    m_dcMem.BitBlt(0, 0, cx, cy, &m_dcBack, 0, 0, SRCCOPY);
}

void CMyToolBar::CreateBuffers() {
    CRect client;
    GetClientRect(&client);
    // Screen width lets the window widen up to the screen with no rebuild; the height is the whole
    // picture, both halves.
    if (m_pBgImage)
        m_rcBuffer = CRect(0, 0, ::GetSystemMetrics(SM_CXSCREEN), static_cast<int>(m_pBgImage->GetHeight()));
    else // nothing to take a height from: a black picture of the tool bar's own size
        m_rcBuffer = CRect(0, 0, client.Width(), client.Height());
    // The window's own DC serves only as the pattern for compatible DCs and bitmaps, and is
    // released once they are built.
    HDC hdc = ::GetDC(m_hWnd);
    CDC* pDC = CDC::FromHandle(hdc);
    if (m_dcMem.GetSafeHdc())
        m_dcMem.DeleteDC();
    if (m_dcBack.GetSafeHdc())
        m_dcBack.DeleteDC();
    m_dcMem.CreateCompatibleDC(pDC);
    m_dcBack.CreateCompatibleDC(pDC);
    BuildBitmaps(pDC);
    ::ReleaseDC(m_hWnd, hdc);
}

void CMyToolBar::DrawBackground(CDC* pDC) {
    if (!m_pBgImage)
        return;
    Gdiplus::Graphics g(pDC->GetSafeHdc());
    PrepareSkinGraphics(g);
    // The picture is stretched across the buffer's width only; its height already equals the
    // buffer's.
    g.DrawImage(m_pBgImage, 0, 0, m_rcBuffer.Width(), m_rcBuffer.Height(), 0, 0,
                static_cast<INT>(m_pBgImage->GetWidth()), static_cast<INT>(m_pBgImage->GetHeight()),
                Gdiplus::UnitPixel);
}

// The buffer grows when the client is wider than it and never shrinks: a 2000-wide client over a
// 1920-wide buffer sets the buffer's right edge to 2000 and rebuilds both bitmaps.
void CMyToolBar::Layout(CRect rcClient) {
    if (!m_dcMem.GetSafeHdc())
        return;
    if (rcClient.Width() > m_rcBuffer.Width()) {
        m_rcBuffer.right = m_rcBuffer.left + rcClient.Width();
        HDC hdc = ::GetDC(m_hWnd);
        BuildBitmaps(CDC::FromHandle(hdc));
        ::ReleaseDC(m_hWnd, hdc);
        // The new buffers hold only the background: every button must draw itself again.
        for (int i = 0; i < 6; ++i)
            if (MouseButtons(i)->IsVisible())
                MouseButtons(i)->Invalidate();
        m_btnUsername.Invalidate();
    }
    // Each button takes the frame size of the picture it holds now, so that a skin switch to
    // pictures of another size places it at its new size.
    struct Placed {
        CImageButton* btn;
        const CRect* anchor;
    };
    const Placed order[] = {{&m_btnUsername, &m_rcUsername}, {&m_btnLogin, &m_rcLogin},
                            {&m_btnOutlog, &m_rcOutlog},     {&m_btnHome, &m_rcHome},
                            {&m_btnMyBook, &m_rcMyBook},     {&m_btnRead, &m_rcRead},
                            {&m_btnMakeBook, &m_rcMakeBook}};
    // Each button is moved without drawing and its old place is restored from the band;
    // RedrawButtons then draws them all at once.
    for (const Placed& p : order) {
        const int w = p.btn->GetImageFrameWidth(), h = p.btn->GetImageFrameHeight();
        p.btn->MoveTo(CalcAnchoredRect(*p.anchor, w, h, rcClient), FALSE);
        p.btn->RestoreBackground();
    }
    RedrawButtons();
}

// Widest space any one tab needs: anchored by one side only (left of -1, right 10, picture 80) it
// needs 90; anchored by both (left 5, right 7) it needs 12. Tabs with no picture or a null anchor
// are skipped.
int CMyToolBar::GetButtonsExtent() {
    const CRect* anchors[] = {&m_rcHome, &m_rcMakeBook, &m_rcMyBook, &m_rcRead, &m_rcLogin, &m_rcOutlog};
    int extent = 0;
    for (int i = 0; i < 6; ++i) {
        const int w = MouseButtons(i)->GetImageFrameWidth();
        const CRect& a = *anchors[i];
        if (w <= 0 || a.IsRectNull())
            continue;
        // Anchored on one side: that margin and the picture; on both: the two margins.
        const long long need =
            a.left == -1 ? 0LL + a.right + w : (a.right == -1 ? 0LL + a.left + w : 0LL + a.left + a.right);
        // Summed in long long and clamped to 0..INT_MAX/2, so large skin margins cannot overflow
        // the int.
        extent = std::max(extent, static_cast<int>(std::clamp<long long>(need, 0, INT_MAX / 2)));
    }
    return extent;
}

// Only visible buttons draw into m_dcMem, and none without a buffer; the screen is then refreshed
// in one go.
void CMyToolBar::RedrawButtons() {
    CImageButton* order[] = {&m_btnUsername, &m_btnLogin,  &m_btnOutlog, &m_btnHome,
                             &m_btnMakeBook, &m_btnMyBook, &m_btnRead};
    for (CImageButton* b : order)
        if (b->IsVisible() && m_dcMem.GetSafeHdc())
            b->Update();
    Repaint();
}

// RDW_ERASE routes the paint through OnEraseBkgnd, which copies the buffer; RDW_UPDATENOW does it
// before returning.
void CMyToolBar::Repaint() {
    if (m_hWnd)
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_NOCHILDREN | RDW_UPDATENOW);
}

void CMyToolBar::UpdateLayout() {
    m_btnHome.Invalidate();
    m_btnMakeBook.Invalidate();
    m_btnMyBook.Invalidate();
    m_btnRead.Invalidate();
    // An empty rectangle means no size has arrived yet, so there is nothing to place buttons
    // against.
    if (!m_rcClient.IsRectNull())
        Layout(m_rcClient);
    Repaint();
}

// WM_ERASEBKGND carries its HDC in wParam.
LRESULT CMyToolBar::OnEraseBkgndMsg(WPARAM wParam, LPARAM) {
    return OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wParam)));
}

BOOL CMyToolBar::OnEraseBkgnd(CDC* pDC) {
    BOOL active = FALSE;
    if (CWnd* parent = GetParent()) {
        WINDOWINFO wi{};
        wi.cbSize = sizeof wi;
        // The parent counts as active while its caption is drawn active, which picks the upper
        // half of the buffer.
        active = ::GetWindowInfo(parent->GetSafeHwnd(), &wi) && (wi.dwWindowStatus & WS_ACTIVECAPTION) != 0;
    }
    CRect client;
    GetClientRect(&client);
    if (m_dcMem.GetSafeHdc())
        pDC->BitBlt(0, 0, client.Width(), client.Height(), &m_dcMem, 0, active ? 0 : InactiveTop(), SRCCOPY);
    // TRUE tells the window that the background is painted, so nothing erases over the copy.
    return TRUE;
}

// Left and top stay as GetClientRect gave them in LoadSkin; only the size changes.
void CMyToolBar::OnSize(UINT, int cx, int cy) {
    m_rcClient.right = cx;
    m_rcClient.bottom = cy;
    Layout(m_rcClient);
}

LRESULT CMyToolBar::OnNcHitTest(CPoint point) {
    const LRESULT r = CWnd::OnNcHitTest(point);
    // While the mouse is captured the whole client stays HTCLIENT, so a press that leaves a button
    // still gets its release.
    if (r != HTCLIENT || m_bCaptured)
        return r;
    CPoint client = point;
    ScreenToClient(&client);
    for (int i = 0; i < 6; ++i)
        if (MouseButtons(i)->HitTest(client))
            return r;
    // The bare band belongs to the frame below, whose caption it is.
    return HTTRANSPARENT;
}

void CMyToolBar::OnMouseMove(UINT nFlags, CPoint point) {
    if (!m_bTracking) {
        // A hover time of 1 is asked; tracking is armed again only after a leave clears
        // m_bTracking.
        TRACKMOUSEEVENT tme{sizeof(TRACKMOUSEEVENT), TME_HOVER | TME_LEAVE, m_hWnd, 1};
        m_bTracking = ::_TrackMouseEvent(&tme);
    }
    for (int i = 0; i < 6; ++i)
        MouseButtons(i)->OnMouseMove(nFlags, point);
    RedrawButtons();
    Default();
}

void CMyToolBar::OnLButtonDown(UINT nFlags, CPoint point) {
    // Capture keeps the release coming here even when it happens outside the tool bar.
    SetCapture();
    m_bCaptured = TRUE;
    for (int i = 0; i < 6; ++i)
        MouseButtons(i)->OnLButtonDown(nFlags, point);
    RedrawButtons();
    Default();
}

void CMyToolBar::OnLButtonUp(UINT nFlags, CPoint point) {
    if (m_bCaptured) {
        m_bCaptured = FALSE;
        ::ReleaseCapture();
    }
    for (int i = 0; i < 6; ++i)
        MouseButtons(i)->OnLButtonUp(nFlags, point);
    RedrawButtons();
    Default();
}

LRESULT CMyToolBar::OnMouseLeave(WPARAM wParam, LPARAM lParam) {
    m_bTracking = FALSE;
    for (int i = 0; i < 6; ++i)
        MouseButtons(i)->OnMouseLeave(wParam, lParam);
    RedrawButtons();
    return 0;
}

// Sets the tab state from the program without sending a command to the parent.
void CMyToolBar::SelectHome() {
    m_btnHome.SetChecked(TRUE);
    m_btnMakeBook.SetChecked(FALSE);
    m_btnRead.SetChecked(FALSE);
    m_btnMyBook.SetChecked(FALSE);
    Repaint();
}

void CMyToolBar::SelectMakeBook() {
    m_btnMakeBook.SetChecked(TRUE);
    m_btnHome.SetChecked(FALSE);
    m_btnRead.SetChecked(FALSE);
    m_btnMyBook.SetChecked(FALSE);
    Repaint();
}

void CMyToolBar::SelectMyBook() {
    m_btnMyBook.SetChecked(TRUE);
    m_btnHome.SetChecked(FALSE);
    m_btnMakeBook.SetChecked(FALSE);
    m_btnRead.SetChecked(FALSE);
    Repaint();
}

void CMyToolBar::SelectRead() {
    m_btnRead.Show(TRUE);
    m_btnRead.SetChecked(TRUE);
    m_btnHome.SetChecked(FALSE);
    m_btnMakeBook.SetChecked(FALSE);
    m_btnMyBook.SetChecked(FALSE);
    Repaint();
}

void CMyToolBar::HideRead() {
    m_btnRead.Hide(TRUE);
    Repaint();
}

namespace {
// SendMessage waits until the parent has handled the click; wParam carries the command id.
void Tell(CWnd* parent, UINT id) {
    if (parent)
        parent->SendMessage(WM_TOOLBAR_CLICK, id, 0);
}
} // namespace

// Only the other tabs are unchecked here; the clicked one's own state is left to its button.
void CMyToolBar::OnHome() {
    m_btnMakeBook.SetChecked(FALSE);
    m_btnMyBook.SetChecked(FALSE);
    m_btnRead.SetChecked(FALSE);
    Tell(GetParent(), ID_TB_HOME);
}

void CMyToolBar::OnMakeBook() {
    m_btnHome.SetChecked(FALSE);
    m_btnMyBook.SetChecked(FALSE);
    m_btnRead.SetChecked(FALSE);
    Tell(GetParent(), ID_TB_MAKE_BOOK);
}

void CMyToolBar::OnMyBook() {
    m_btnHome.SetChecked(FALSE);
    m_btnMakeBook.SetChecked(FALSE);
    m_btnRead.SetChecked(FALSE);
    Tell(GetParent(), ID_TB_MY_BOOK);
}

void CMyToolBar::OnRead() {
    m_btnHome.SetChecked(FALSE);
    m_btnMakeBook.SetChecked(FALSE);
    m_btnMyBook.SetChecked(FALSE);
    Tell(GetParent(), ID_TB_READ);
}

// Login and logout change no tab state; they only tell the parent.
void CMyToolBar::OnLogin() {
    Tell(GetParent(), ID_TB_LOGIN);
}

void CMyToolBar::OnOutlog() {
    Tell(GetParent(), ID_TB_OUTLOG);
}
