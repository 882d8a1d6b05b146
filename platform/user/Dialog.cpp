// The dialog manager: dialogs and their controls from templates, dialog units, the modal loop,
// the dialog keys, and the few control classes the templates name, with their painting. No
// window manager draws a frame for the kernel's windows, so a dialog whose template asks for a
// caption of the system's kind gets one drawn here, above its controls.
#include "platform/gdi/WinGdi.h"
#include "platform/kernel/CodePage.h"
#include "platform/kernel/Module.h"
#include "platform/user/ModalLoop.h"
#include "platform/user/Presenter.h"
#include "platform/user/WinUser.h"
#include "platform/user/WindowCore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Per-dialog state, filed in Dialogs() under the dialog's handle from its first message until
// WM_NCDESTROY. Readers take copies through GetInfo, so a copy goes stale once the record is
// edited.
struct DlgInfo {
    DLGPROC proc = nullptr;
    LPARAM initParam = 0;
    HFONT font = nullptr;
    bool ownsFont = false;
    // Base units kept when the font cannot be measured: a dialog unit is baseX/4 pixels across and
    // baseY/8 pixels down.
    int baseX = 8;
    int baseY = 16;
    // Set by EndDialog; the modal loops poll them through DialogEnded.
    bool ended = false;
    INT_PTR result = 0;
    // What DefDlgProcA returns for a message the dialog procedure handled, other than
    // WM_INITDIALOG and WM_QUERYDRAGICON; cleared before each call to the procedure.
    LONG_PTR msgResult = 0;
    // Reported by DM_GETDEFID; Enter in IsDialogMessageA sends WM_COMMAND with this id.
    UINT defId = IDOK;
    int caption = 0; // height of the caption band drawn over the client area; 0 for none
};

// The system's look for the dialogs it frames and their controls.
constexpr int kCloseWidth = 36;
// The face colour also fills static controls, so their text sits on the dialog's own colour.
constexpr COLORREF kFace = RGB(240, 240, 240);
constexpr COLORREF kCaptionFace = RGB(43, 87, 154);
constexpr COLORREF kFrameLine = RGB(90, 90, 90);
constexpr COLORREF kButtonLine = RGB(173, 173, 173);
constexpr COLORREF kDefaultButtonLine = RGB(0, 120, 215);
constexpr COLORREF kButtonFace = RGB(225, 225, 225);
constexpr COLORREF kPressedButtonFace = RGB(204, 228, 247);
// Static control styles.
constexpr DWORD kStaticTypeMask = 0x1F;
constexpr DWORD kStaticCenter = 1;
constexpr DWORD kStaticRight = 2;
constexpr DWORD kStaticIcon = 3;
constexpr DWORD kStaticNoPrefix = 0x80;

std::mutex g_dlgMx; // guards the table; dialogs themselves are used on their own thread
// Allocated once and never destroyed, so the table can still be reached while static objects are
// torn down at exit.
std::map<HWND, DlgInfo>& Dialogs() {
    static auto* m = new std::map<HWND, DlgInfo>;
    return *m;
}
// The dialog being created on this thread: its record is filed under the handle with the first
// message the window gets.
thread_local DlgInfo* t_creating = nullptr;

// Copies the record out under the lock; false when h has no record.
bool GetInfo(HWND h, DlgInfo& out) {
    std::lock_guard<std::mutex> lock(g_dlgMx);
    auto it = Dialogs().find(h);
    if (it == Dialogs().end())
        return false;
    out = it->second;
    return true;
}

// Runs f on the record under the lock and does nothing for an unknown handle; f must not call
// anything that takes g_dlgMx, as the mutex is not recursive.
template <class F> void EditInfo(HWND h, F f) {
    std::lock_guard<std::mutex> lock(g_dlgMx);
    auto it = Dialogs().find(h);
    if (it != Dialogs().end())
        f(it->second);
}

// Rounds v * base / div half away from zero in 64-bit arithmetic. Example: v 10, base 7, div 4
// gives 70, then (70 + 2) / 4 = 18; v -10 gives -18.
int Scale(int v, int base, int div) {
    long long n = static_cast<long long>(v) * base;
    return static_cast<int>(n >= 0 ? (n + div / 2) / div : -((-n + div / 2) / div));
}

// Reads a template with bounds: a malformed one is refused, never read past.
class Reader {
public:
    Reader(const BYTE* p, size_t n) : m_base(p), m_p(p), m_end(p + n) {}
    bool ok() const { return m_ok; }
    // Little-endian; with fewer than two bytes left it marks the reader failed and returns 0
    // without moving.
    WORD Word() {
        if (m_end - m_p < 2) {
            m_ok = false;
            return 0;
        }
        WORD v = static_cast<WORD>(m_p[0] | (m_p[1] << 8));
        m_p += 2;
        return v;
    }
    DWORD Dword() {
        DWORD lo = Word();
        return lo | (static_cast<DWORD>(Word()) << 16);
    }
    short Short() { return static_cast<short>(Word()); }
    BYTE Byte() {
        if (m_p >= m_end) {
            m_ok = false;
            return 0;
        }
        return *m_p++;
    }
    std::u16string String() {
        std::u16string s;
        // Reads UTF-16 units up to a zero; running out stops it with what was read and the reader
        // failed.
        while (m_ok) {
            WORD c = Word();
            if (!c)
                break;
            s.push_back(static_cast<char16_t>(c));
        }
        return s;
    }
    // A name or an ordinal: ordinal is set (and the text empty) for the 0xFFFF form.
    std::u16string NameOrOrdinal(WORD& ordinal) {
        ordinal = 0;
        // Peeks at the two bytes so the first unit of a name is not consumed.
        if (m_end - m_p >= 2 && m_p[0] == 0xFF && m_p[1] == 0xFF) {
            Word();
            ordinal = Word();
            return u"";
        }
        return String();
    }
    // Aligns relative to the template's start; padding that would pass the end clamps to the end
    // instead of failing, so the next read is what fails.
    void Align4() {
        size_t off = static_cast<size_t>(m_p - m_base);
        size_t pad = (4 - off % 4) % 4;
        if (static_cast<size_t>(m_end - m_p) < pad)
            m_p = m_end;
        else
            m_p += pad;
    }
    // Fails rather than clamps, so creation data longer than what is left refuses the template.
    void Skip(size_t n) {
        if (static_cast<size_t>(m_end - m_p) < n)
            m_ok = false;
        else
            m_p += n;
    }

private:
    const BYTE* m_base;
    const BYTE* m_p;
    const BYTE* m_end;
    bool m_ok = true;
};

struct ItemTemplate {
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;
    std::string className;
    std::string text;
};

struct DialogTemplate {
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::string className;
    std::string caption;
    bool hasFont = false;
    WORD pointSize = 0, weight = FW_NORMAL;
    BYTE italic = 0, charset = DEFAULT_CHARSET;
    std::string face;
    std::vector<ItemTemplate> items;
};

const char* ControlClass(WORD atom) {
    switch (atom) {
    case 0x80:
        return "Button";
    case 0x81:
        return "Edit";
    case 0x82:
        return "Static";
    case 0x83:
        return "ListBox";
    case 0x84:
        return "ScrollBar";
    case 0x85:
        return "ComboBox";
    default:
        return "";
    }
}

// Reads both template forms: the extended one opens with version 1 and signature 0xFFFF, the
// classic one with its style, whose low word lands in ver and high word in sig.
bool ParseTemplate(const void* data, size_t size, DialogTemplate& t) {
    Reader r(static_cast<const BYTE*>(data), size);
    WORD ver = r.Word();
    WORD sig = r.Word();
    bool ex = ver == 1 && sig == 0xFFFF;
    WORD count = 0;
    if (ex) {
        r.Dword(); // help id
        t.exStyle = r.Dword();
        t.style = r.Dword();
    } else {
        t.style = ver | (static_cast<DWORD>(sig) << 16);
        t.exStyle = r.Dword();
    }
    // The item count and the dialog's position and size in dialog units follow in both forms.
    count = r.Word();
    t.x = r.Short();
    t.y = r.Short();
    t.cx = r.Short();
    t.cy = r.Short();
    WORD ord = 0;
    r.NameOrOrdinal(ord); // menu: dialogs of this program have none
    // A class given as an ordinal yields an empty name, which CreateFromTemplate replaces with
    // #32770.
    std::u16string cls = r.NameOrOrdinal(ord);
    t.className = AfxUtf16ToAnsi(cls);
    t.caption = AfxUtf16ToAnsi(r.String());
    // The font block is present only with DS_SETFONT; weight, italic and charset exist only in the
    // extended form.
    if (t.style & DS_SETFONT) {
        t.hasFont = true;
        t.pointSize = r.Word();
        if (ex) {
            t.weight = r.Word();
            t.italic = r.Byte();
            t.charset = r.Byte();
        }
        t.face = AfxUtf16ToAnsi(r.String());
    }
    for (WORD i = 0; i < count && r.ok(); ++i) {
        // Each item starts on a 4-byte boundary from the template's start.
        r.Align4();
        ItemTemplate it;
        if (ex) {
            r.Dword(); // help id
            it.exStyle = r.Dword();
            it.style = r.Dword();
        } else {
            it.style = r.Dword();
            it.exStyle = r.Dword();
        }
        it.x = r.Short();
        it.y = r.Short();
        it.cx = r.Short();
        it.cy = r.Short();
        // Control ids are 32-bit in the extended form and 16-bit in the classic one.
        it.id = ex ? r.Dword() : r.Word();
        std::u16string icls = r.NameOrOrdinal(ord);
        // Ordinal classes map through ControlClass; any ordinal outside its table comes out as an
        // empty name.
        it.className = ord ? ControlClass(ord) : AfxUtf16ToAnsi(icls);
        std::u16string text = r.NameOrOrdinal(ord);
        // A resource named by number (an icon control's icon) in the "#n" form CreateWindow takes.
        it.text = ord ? "#" + std::to_string(ord) : AfxUtf16ToAnsi(text);
        // Creation data is skipped, never passed to the control.
        WORD extra = r.Word();
        r.Skip(extra);
        t.items.push_back(it);
    }
    // A template cut short anywhere, items included, is refused as a whole.
    return r.ok();
}

// The font of a template, and the dialog base units it gives.
void MakeFont(const DialogTemplate& t, DlgInfo& info) {
    if (t.hasFont) {
        LOGFONTA lf{};
        // Points to pixels at 96 per inch, negative to ask for character height: 8 points gives
        // (768 + 36) / 72 = 11, so -11.
        lf.lfHeight = -Scale(t.pointSize, 96, 72);
        lf.lfWeight = t.weight ? t.weight : FW_NORMAL;
        lf.lfItalic = t.italic;
        lf.lfCharSet = t.charset;
        // At most LF_FACESIZE - 1 bytes are copied; lf was zeroed, so the face name stays
        // terminated.
        std::strncpy(lf.lfFaceName, t.face.c_str(), LF_FACESIZE - 1);
        info.font = CreateFontIndirectA(&lf);
        info.ownsFont = info.font != nullptr;
    }
    // An absent or failed template font falls back to the stock GUI font, which ownsFont leaves
    // undeleted.
    if (!info.font)
        info.font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
        return;
    HGDIOBJ old = SelectObject(dc, info.font);
    TEXTMETRICA tm{};
    SIZE sz{};
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // baseX is the average width of the 52 letters, rounded: a total of 312 pixels gives 312 / 26
    // = 12, then (12 + 1) / 2 = 6. baseY is the font's height. If measuring fails the defaults
    // stay.
    if (GetTextMetricsA(dc, &tm) && GetTextExtentPoint32A(dc, kLetters, 52, &sz) && sz.cx > 0) {
        info.baseX = static_cast<int>((sz.cx / 26 + 1) / 2);
        info.baseY = static_cast<int>(tm.tmHeight);
    }
    SelectObject(dc, old);
    DeleteDC(dc);
}

void FillSolid(HDC dc, const RECT& r, COLORREF colour) {
    // A brush is made and deleted for every fill.
    HBRUSH b = CreateSolidBrush(colour);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

void DrawLabel(HDC dc, HWND h, HFONT font, RECT r, COLORREF colour, UINT format) {
    char text[512] = {0};
    // Text past 511 bytes is not drawn.
    GetWindowTextA(h, text, sizeof text);
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    DrawTextA(dc, text, -1, &r, format);
    if (old)
        SelectObject(dc, old);
}

// The face, the caption band with the title and the close box, and a one-pixel frame.
void PaintFramedDialog(HWND h, const DlgInfo& info) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT r{};
    GetClientRect(h, &r);
    FillSolid(dc, r, kFace);
    // The band is the top info.caption rows of the client area; CreateFromTemplate made the window
    // that much taller and moved every control down by the same amount.
    RECT band{r.left, r.top, r.right, r.top + info.caption};
    FillSolid(dc, band, kCaptionFace);
    // The title stops short of the close box and ends in an ellipsis when too long.
    DrawLabel(dc, h, info.font, RECT{band.left + 10, band.top, band.right - kCloseWidth, band.bottom},
              RGB(255, 255, 255), DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    // Converted to the ANSI code page once and reused by every later paint.
    static const std::string cross = AfxUtf8ToAnsi("\u00D7");
    RECT close{band.right - kCloseWidth, band.top, band.right, band.bottom};
    HGDIOBJ old = info.font ? SelectObject(dc, info.font) : nullptr;
    DrawTextA(dc, cross.c_str(), -1, &close, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (old)
        SelectObject(dc, old);
    // The frame is four one-pixel strips along the client edges, drawn last so nothing covers
    // them.
    for (const RECT& edge :
         {RECT{r.left, r.top, r.right, r.top + 1}, RECT{r.left, r.bottom - 1, r.right, r.bottom},
          RECT{r.left, r.top, r.left + 1, r.bottom}, RECT{r.right - 1, r.top, r.right, r.bottom}})
        FillSolid(dc, edge, kFrameLine);
    EndPaint(h, &ps);
}

// lParam holds screen coordinates. In the caption band the rightmost kCloseWidth pixels hit
// HTCLOSE and the rest HTCAPTION; below the band is client area.
LRESULT FramedHitTest(HWND h, const DlgInfo& info, LPARAM screenPoint) {
    RECT w{};
    GetWindowRect(h, &w);
    POINT p{GET_X_LPARAM(screenPoint), GET_Y_LPARAM(screenPoint)};
    if (!PtInRect(&w, p))
        return HTNOWHERE;
    if (p.y >= w.top + info.caption)
        return HTCLIENT;
    return p.x >= w.right - kCloseWidth ? HTCLOSE : HTCAPTION;
}

// Controls keep the font they are given, as every control class does.
LRESULT ControlDefault(HWND h, UINT m, WPARAM w, LPARAM l) {
    // The font is kept as a window property, which ButtonProc and StaticProc read back when
    // painting.
    if (m == WM_SETFONT) {
        SetPropA(h, "AfxControlFont", reinterpret_cast<HANDLE>(w));
        return 0;
    }
    if (m == WM_GETFONT)
        return reinterpret_cast<LRESULT>(GetPropA(h, "AfxControlFont"));
    return DefWindowProcA(h, m, w, l);
}

// Buttons: a press and a release inside tell the parent BN_CLICKED.
LRESULT ButtonProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
    case WM_LBUTTONDOWN:
    // A double click counts as another press, so two quick clicks give two BN_CLICKED.
    case WM_LBUTTONDBLCLK:
        SetCapture(h);
        return 0;
    case WM_LBUTTONUP:
        // Only a release that ends this button's own capture counts; releasing outside the client
        // rectangle cancels the click.
        if (GetCapture() == h) {
            ReleaseCapture();
            RECT r{};
            GetClientRect(h, &r);
            POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            if (PtInRect(&r, p))
                SendMessageA(GetParent(h), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), BN_CLICKED),
                             reinterpret_cast<LPARAM>(h));
        }
        return 0;
    // The low four style bits are the button type; a default push button reports itself as one.
    case WM_GETDLGCODE:
        return DLGC_BUTTON |
               ((GetWindowLongPtrA(h, GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : 0);
    case WM_CAPTURECHANGED:
        // Repaints when the capture ends so the pressed face goes away; the message then goes on
        // to the default handling.
        InvalidateRect(h, nullptr, TRUE);
        break;
    case WM_PAINT: {
        const DWORD kind = static_cast<DWORD>(GetWindowLongPtrA(h, GWL_STYLE)) & 0xF;
        // Only push buttons are drawn here; every other kind falls through to the default
        // handling.
        if (kind != BS_PUSHBUTTON && kind != BS_DEFPUSHBUTTON)
            break;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT r{};
        GetClientRect(h, &r);
        // The default button gets a two-pixel border in its own colour, others one pixel; while
        // captured the face shows the pressed colour.
        const int line = kind == BS_DEFPUSHBUTTON ? 2 : 1;
        FillSolid(dc, r, kind == BS_DEFPUSHBUTTON ? kDefaultButtonLine : kButtonLine);
        RECT face{r.left + line, r.top + line, r.right - line, r.bottom - line};
        FillSolid(dc, face, GetCapture() == h ? kPressedButtonFace : kButtonFace);
        DrawLabel(dc, h, reinterpret_cast<HFONT>(GetPropA(h, "AfxControlFont")), r, RGB(0, 0, 0),
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        EndPaint(h, &ps);
        return 0;
    }
    default:
        break;
    }
    return ControlDefault(h, m, w, l);
}

// Static texts let the pointer through to the window beneath, unless they ask for clicks.
LRESULT StaticProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // Without SS_NOTIFY clicks pass to the window beneath.
    if (m == WM_NCHITTEST && !(GetWindowLongPtrA(h, GWL_STYLE) & SS_NOTIFY))
        return HTTRANSPARENT;
    if (m == WM_PAINT) {
        const DWORD style = static_cast<DWORD>(GetWindowLongPtrA(h, GWL_STYLE));
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT r{};
        GetClientRect(h, &r);
        FillSolid(dc, r, kFace);
        // The low five style bits are the control type; an icon control draws the icon loaded at
        // creation, at the system icon size.
        if ((style & kStaticTypeMask) == kStaticIcon) {
            if (auto icon = reinterpret_cast<HICON>(GetPropA(h, "AfxStaticIcon")))
                DrawIconEx(dc, 0, 0, icon, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0,
                           nullptr, DI_NORMAL);
        } else {
            // Any type other than centre or right is drawn left-aligned.
            UINT format = (style & kStaticNoPrefix) ? DT_NOPREFIX : 0u;
            if ((style & kStaticTypeMask) == kStaticCenter)
                format |= DT_CENTER;
            else if ((style & kStaticTypeMask) == kStaticRight)
                format |= DT_RIGHT;
            DrawLabel(dc, h, reinterpret_cast<HFONT>(GetPropA(h, "AfxControlFont")), r, RGB(0, 0, 0), format);
        }
        EndPaint(h, &ps);
        return 0;
    }
    // The text here is the #n form ParseTemplate gives an ordinal; text without # loads nothing
    // and the control keeps its template size.
    if (m == WM_CREATE &&
        (static_cast<DWORD>(GetWindowLongPtrA(h, GWL_STYLE)) & kStaticTypeMask) == kStaticIcon) {
        // An icon control takes the size of its icon, whatever the template says.
        char name[32] = {0};
        GetWindowTextA(h, name, sizeof name);
        if (name[0] == '#')
            if (HICON icon = LoadIconA(nullptr, MAKEINTRESOURCEA(std::atoi(name + 1)))) {
                SetPropA(h, "AfxStaticIcon", icon);
                SetWindowPos(h, nullptr, 0, 0, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
    }
    if (m == WM_DESTROY) {
        // The icon is taken off the window and destroyed with it.
        if (auto icon = reinterpret_cast<HICON>(RemovePropA(h, "AfxStaticIcon")))
            DestroyIcon(icon);
    }
    return ControlDefault(h, m, w, l);
}

// Registers the class names templates use, once per process; CS_DBLCLKS lets buttons receive
// double clicks, and Edit, ListBox, ScrollBar and ComboBox get only the font handling.
void RegisterDialogClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSA wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &DefDlgProcA;
        wc.lpszClassName = "#32770";
        RegisterClassA(&wc);
        wc.lpfnWndProc = &ButtonProc;
        wc.lpszClassName = "Button";
        RegisterClassA(&wc);
        wc.lpfnWndProc = &StaticProc;
        wc.lpszClassName = "Static";
        RegisterClassA(&wc);
        for (const char* name : {"Edit", "ListBox", "ScrollBar", "ComboBox"}) {
            wc.lpfnWndProc = &ControlDefault;
            wc.lpszClassName = name;
            RegisterClassA(&wc);
        }
    });
}

// Parses, builds the font, creates the hidden dialog window and its controls, sends WM_INITDIALOG,
// and only then shows it if the template asks. Null for a refused template, a window that could
// not be made, or a dialog destroyed during its controls' creation or its initialisation.
HWND CreateFromTemplate(const void* data, size_t size, HWND hWndParent, DLGPROC proc, LPARAM param) {
    RegisterDialogClasses();
    DialogTemplate t;
    if (!data || !ParseTemplate(data, size, t))
        return nullptr;
    DlgInfo info;
    info.proc = proc;
    info.initParam = param;
    MakeFont(t, info);
    bool child = (t.style & WS_CHILD) != 0;
    // Only a top-level dialog with the whole WS_CAPTION gets a drawn band, as tall as the system
    // caption.
    info.caption = !child && (t.style & WS_CAPTION) == WS_CAPTION ? GetSystemMetrics(SM_CYCAPTION) : 0;
    // Example with base units 6 and 13 and no band: a template 200 by 100 dialog units becomes
    // Scale(200, 6, 4) = 300 by Scale(100, 13, 8) = 163 pixels.
    int cx = Scale(t.cx, info.baseX, 4), cy = Scale(t.cy, info.baseY, 8) + info.caption;
    POINT origin{Scale(t.x, info.baseX, 4), Scale(t.y, info.baseY, 8)};
    // Template positions are relative to the owner's client area unless DS_ABSALIGN makes them
    // screen coordinates.
    if (hWndParent && !child && !(t.style & DS_ABSALIGN))
        ClientToScreen(hWndParent, &origin);
    // DS_CENTER overrides the position: centred over the owner's window rectangle, or over the
    // presenter's work area when there is no owner.
    if (t.style & DS_CENTER) {
        RECT around{};
        if (hWndParent)
            GetWindowRect(hWndParent, &around);
        else
            around = afxuser::CurrentPresenter().WorkArea();
        origin = POINT{around.left + (around.right - around.left - cx) / 2,
                       around.top + (around.bottom - around.top - cy) / 2};
    }
    // The outer value is kept and put back, so a dialog created from inside another's creation on
    // this thread leaves the outer one's pending record as it was.
    DlgInfo* outer = t_creating;
    t_creating = &info;
    // Created without WS_VISIBLE so the controls and WM_INITDIALOG come before anything is shown.
    HWND dlg = CreateWindowExA(t.exStyle, t.className.empty() ? "#32770" : t.className.c_str(),
                               t.caption.c_str(), t.style & ~WS_VISIBLE, origin.x, origin.y, cx, cy,
                               hWndParent, nullptr, nullptr, nullptr);
    t_creating = outer;
    if (!dlg) {
        if (info.ownsFont)
            DeleteObject(info.font);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(g_dlgMx);
        Dialogs().try_emplace(dlg, info); // a window of another class did not file it itself
    }
    HWND firstTab = nullptr;
    for (const ItemTemplate& it : t.items) {
        // Items whose class could not be named are skipped.
        if (it.className.empty())
            continue;
        // A control of a class that is not registered (an ActiveX control) is left out.
        HWND c = CreateWindowExA(it.exStyle, it.className.c_str(), it.text.c_str(), it.style | WS_CHILD,
                                 Scale(it.x, info.baseX, 4), Scale(it.y, info.baseY, 8) + info.caption,
                                 Scale(it.cx, info.baseX, 4), Scale(it.cy, info.baseY, 8), dlg,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(it.id)), nullptr, nullptr);
        if (!c)
            continue;
        // Every control gets the dialog's font, without a redraw since nothing is shown yet.
        SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(info.font), FALSE);
        // Template order picks the first tab stop, handed to WM_INITDIALOG as wParam.
        if (!firstTab && (it.style & WS_TABSTOP))
            firstTab = c;
        // With several default push buttons, the last in the template sets the default id.
        if ((it.style & 0xF) == BS_DEFPUSHBUTTON && it.className == "Button")
            EditInfo(dlg, [&](DlgInfo& d) { d.defId = it.id; });
    }
    // Creating a control may have destroyed the dialog; its record went with it at WM_NCDESTROY.
    if (!IsWindow(dlg))
        return nullptr;
    LRESULT focus = SendMessageA(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTab), param);
    if (!IsWindow(dlg))
        return nullptr;
    if (t.style & WS_VISIBLE) {
        ShowWindow(dlg, SW_SHOWNORMAL);
        // A nonzero WM_INITDIALOG result asks for focus on the first tab stop; a dialog left
        // hidden gets no focus here.
        if (focus && firstTab)
            SetFocus(firstTab);
    }
    return dlg;
}

// Hands back the locked template and its size; false when the resource is missing or does not
// lock.
bool FindTemplate(void* hInstance, LPCSTR name, const void*& data, size_t& size) {
    HMODULE mod = static_cast<HMODULE>(hInstance);
    HRSRC r = FindResourceA(mod, name, RT_DIALOG);
    if (!r)
        return false;
    HGLOBAL g = LoadResource(mod, r);
    data = LockResource(g);
    size = SizeofResource(mod, r);
    return data != nullptr;
}

} // namespace

namespace afxuser {

HWND CreateDialogFromTemplate(const void* data, size_t size, HWND hOwner, DLGPROC proc, LPARAM param) {
    return CreateFromTemplate(data, size, hOwner, proc, param);
}

// True also when hDlg has no record, never a dialog or already destroyed, so a loop polling it
// stops; pResult is then left as it was.
bool DialogEnded(HWND hDlg, INT_PTR* pResult) {
    DlgInfo info;
    if (!GetInfo(hDlg, info))
        return true;
    if (pResult)
        *pResult = info.result;
    return info.ended;
}

// Null for a window without a record.
HFONT DialogFont(HWND hDlg) {
    DlgInfo info;
    return GetInfo(hDlg, info) ? info.font : nullptr;
}

} // namespace afxuser

HWND CreateDialogIndirectParamA(void*, const void* lpTemplate, HWND hWndParent, DLGPROC lpDialogFunc,
                                LPARAM dwInitParam) {
    // An in-memory template without a size: the caller vouches for it.
    return CreateFromTemplate(lpTemplate, 1 << 20, hWndParent, lpDialogFunc, dwInitParam);
}

// Looks the template up by name in hInstance's resources; null when it is missing.
HWND CreateDialogParamA(void* hInstance, LPCSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam) {
    const void* data = nullptr;
    size_t size = 0;
    if (!FindTemplate(hInstance, lpTemplateName, data, size))
        return nullptr;
    return CreateFromTemplate(data, size, hWndParent, lpDialogFunc, dwInitParam);
}

namespace {

// The owner is disabled while the loop runs and enabled again afterwards; the dialog is destroyed
// here if it is still alive.
INT_PTR RunModal(HWND dlg, HWND owner) {
    if (!dlg)
        return -1;
    if (owner)
        EnableWindow(owner, FALSE);
    if (!IsWindowVisible(dlg))
        ShowWindow(dlg, SW_SHOWNORMAL);
    MSG m;
    INT_PTR result = 0;
    {
        afxuser::CModalLoop loop(dlg);
        // IsDialogMessageA dispatches every message for the dialog and its controls; only messages
        // for other windows come back to be dispatched here.
        while (IsWindow(dlg) && !afxuser::DialogEnded(dlg, &result)) {
            if (!GetMessageA(&m, nullptr, 0, 0)) {
                PostQuitMessage(static_cast<int>(m.wParam)); // the outer loop must see it too
                break;
            }
            if (!IsDialogMessageA(dlg, &m)) {
                TranslateMessage(&m);
                DispatchMessageA(&m);
            }
        }
    }
    // The result is read again after the loop; a dialog left without EndDialog reports its
    // record's result, 0, and a destroyed one leaves the last value read.
    afxuser::DialogEnded(dlg, &result);
    if (owner) {
        EnableWindow(owner, TRUE);
        // Activation returns to the owner only when the dialog still holds it.
        if (IsWindow(dlg) && GetActiveWindow() == dlg)
            SetActiveWindow(owner);
    }
    if (IsWindow(dlg))
        DestroyWindow(dlg);
    return result;
}

} // namespace

INT_PTR DialogBoxIndirectParamA(void* hInstance, const void* lpTemplate, HWND hWndParent,
                                DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    // The dialog is owned by the root of the given window, and that root is what is disabled while
    // it runs.
    HWND owner = hWndParent ? GetAncestor(hWndParent, GA_ROOT) : nullptr;
    return RunModal(CreateDialogIndirectParamA(hInstance, lpTemplate, owner, lpDialogFunc, dwInitParam),
                    owner);
}

INT_PTR DialogBoxParamA(void* hInstance, LPCSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam) {
    HWND owner = hWndParent ? GetAncestor(hWndParent, GA_ROOT) : nullptr;
    return RunModal(CreateDialogParamA(hInstance, lpTemplateName, owner, lpDialogFunc, dwInitParam), owner);
}

BOOL EndDialog(HWND hDlg, INT_PTR nResult) {
    // FALSE for a window that has no dialog record.
    bool found = false;
    EditInfo(hDlg, [&](DlgInfo& d) {
        d.ended = true;
        d.result = nResult;
        found = true;
    });
    if (!found)
        return FALSE;
    // Nothing that runs inside the dialog's loop outlives it.
    afxuser::EndModalLoopsInside(hDlg);
    HWND owner = GetWindow(hDlg, GW_OWNER);
    if (owner)
        EnableWindow(owner, TRUE);
    // Hidden at once; destroying it is left to the loop that runs it, RunModal or
    // CDialog::DoModal.
    ShowWindow(hDlg, SW_HIDE);
    // The modal loop may be waiting in GetMessage (EndDialog came from a sent message).
    PostMessageA(hDlg, WM_NULL, 0, 0);
    return TRUE;
}

LRESULT DefDlgProcA(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
    // The first message a new dialog gets files the record CreateFromTemplate prepared; t_creating
    // is cleared so no later message files it again.
    if (t_creating) {
        std::lock_guard<std::mutex> lock(g_dlgMx);
        if (!Dialogs().count(hDlg)) {
            Dialogs()[hDlg] = *t_creating;
            t_creating = nullptr;
        }
    }
    DlgInfo info;
    bool known = GetInfo(hDlg, info);
    // info is a copy taken before the procedure runs, so the defaults below see the state from
    // before the call.
    if (known && info.proc) {
        // Cleared so a handled message returns 0 unless the procedure stores a result.
        EditInfo(hDlg, [](DlgInfo& d) { d.msgResult = 0; });
        INT_PTR r = info.proc(hDlg, Msg, wParam, lParam);
        if (r) {
            // These two return the procedure's own value; any other handled message returns the
            // stored msgResult, or the procedure's value once the record is gone.
            if (Msg == WM_INITDIALOG || Msg == WM_QUERYDRAGICON)
                return r;
            DlgInfo now;
            return GetInfo(hDlg, now) ? now.msgResult : r;
        }
    }
    switch (Msg) {
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(known ? info.font : nullptr);
    case WM_INITDIALOG:
        return TRUE;
    case WM_CLOSE:
        // Closing acts as Cancel: IDCANCEL is posted as a click, with the Cancel button's handle
        // when the dialog has one.
        PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDCANCEL)));
        return 0;
    case WM_ERASEBKGND:
        if (known && info.caption)
            return TRUE; // the painting covers it all
        return DefWindowProcA(hDlg, Msg, wParam, lParam);
    case WM_PAINT:
        if (known && info.caption) {
            PaintFramedDialog(hDlg, info);
            return 0;
        }
        return DefWindowProcA(hDlg, Msg, wParam, lParam);
    case WM_NCHITTEST:
        if (known && info.caption)
            return FramedHitTest(hDlg, info, lParam);
        return DefWindowProcA(hDlg, Msg, wParam, lParam);
    case WM_NCLBUTTONUP:
        // A release over the drawn close box becomes SC_CLOSE.
        if (known && info.caption && wParam == HTCLOSE)
            SendMessageA(hDlg, WM_SYSCOMMAND, SC_CLOSE, lParam);
        return DefWindowProcA(hDlg, Msg, wParam, lParam);
    case DM_GETDEFID:
        // A known dialog always reports a default id, IDOK unless DM_SETDEFID changed it.
        return known ? MAKELONG(info.defId, DC_HASDEFID) : 0;
    case DM_SETDEFID:
        EditInfo(hDlg, [&](DlgInfo& d) { d.defId = static_cast<UINT>(wParam); });
        return TRUE;
    case WM_DESTROY:
        // A dialog destroyed while loops run inside its own: those end, and then its own.
        afxuser::EndModalLoopsInside(hDlg);
        return DefWindowProcA(hDlg, Msg, wParam, lParam);
    case WM_NCDESTROY: {
        // The record is taken out under the lock, and its owned font is deleted only after the
        // lock is released.
        DlgInfo gone;
        bool had = false;
        {
            std::lock_guard<std::mutex> lock(g_dlgMx);
            auto it = Dialogs().find(hDlg);
            if (it != Dialogs().end()) {
                gone = it->second;
                had = true;
                Dialogs().erase(it);
            }
        }
        if (had && gone.ownsFont)
            DeleteObject(gone.font);
        return DefWindowProcA(hDlg, Msg, wParam, lParam);
    }
    default:
        return DefWindowProcA(hDlg, Msg, wParam, lParam);
    }
}

BOOL IsDialogMessageA(HWND hDlg, LPMSG m) {
    // Messages for other windows are left to the caller with FALSE; IsChild also covers controls
    // nested deeper than one level.
    if (!m || !hDlg || (m->hwnd != hDlg && !IsChild(hDlg, m->hwnd)))
        return FALSE;
    if (m->message == WM_KEYDOWN) {
        // The window receiving the keystroke is asked whether it wants every key; one that does
        // gets Enter, Escape and Tab as ordinary keys.
        LRESULT code = SendMessageA(m->hwnd, WM_GETDLGCODE, m->wParam, reinterpret_cast<LPARAM>(m));
        if (!(code & DLGC_WANTALLKEYS) || m->hwnd == hDlg) {
            if (m->wParam == VK_RETURN) {
                LRESULT def = SendMessageA(hDlg, DM_GETDEFID, 0, 0);
                // A dialog that does not answer DM_GETDEFID with DC_HASDEFID gets IDOK, as does
                // one that never set a default.
                UINT id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
                SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(hDlg, static_cast<int>(id))));
                return TRUE;
            }
            if (m->wParam == VK_ESCAPE) {
                SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDCANCEL)));
                return TRUE;
            }
            if (m->wParam == VK_TAB) {
                // Shift held reverses the order; with no tab stop at all the focus stays where it
                // is.
                HWND next = GetNextDlgTabItem(hDlg, GetFocus(), GetKeyState(VK_SHIFT) < 0);
                if (next)
                    SetFocus(next);
                return TRUE;
            }
        }
    }
    // Every other message for the dialog is translated and dispatched here and TRUE returned, so
    // the caller must not dispatch it again.
    TranslateMessage(m);
    DispatchMessageA(m);
    return TRUE;
}

// Dialog units to pixels with this dialog's base units. Example with base units 6 and 13: the
// rectangle 0,0,50,14 becomes 0,0,75,23.
BOOL MapDialogRect(HWND hDlg, LPRECT r) {
    DlgInfo info;
    if (!r || !GetInfo(hDlg, info))
        return FALSE;
    r->left = Scale(r->left, info.baseX, 4);
    r->right = Scale(r->right, info.baseX, 4);
    r->top = Scale(r->top, info.baseY, 8);
    r->bottom = Scale(r->bottom, info.baseY, 8);
    return TRUE;
}

LONG GetDialogBaseUnits() {
    // Measured once from the stock GUI font, as for a template without DS_SETFONT; that font is
    // not owned, so nothing is deleted.
    static LONG units = [] {
        DialogTemplate none;
        DlgInfo info;
        MakeFont(none, info);
        return MAKELONG(info.baseX, info.baseY);
    }();
    return units;
}

HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
    std::vector<HWND> tabs;
    // Candidates are children whose style has WS_TABSTOP and WS_VISIBLE and lacks WS_DISABLED.
    for (HWND c = GetWindow(hDlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        DWORD s = static_cast<DWORD>(GetWindowLongPtrA(c, GWL_STYLE));
        if ((s & WS_TABSTOP) && (s & WS_VISIBLE) && !(s & WS_DISABLED))
            tabs.push_back(c);
    }
    // Children are kept topmost first, the template's last control on top: tab order is the
    // template's, so the list runs backwards.
    std::vector<HWND> order(tabs.rbegin(), tabs.rend());
    if (order.empty())
        return nullptr;
    auto it = std::find(order.begin(), order.end(), hCtl);
    // A control that is not a candidate, or null, starts from the first item, or from the last
    // when going back.
    if (it == order.end())
        return bPrevious ? order.back() : order.front();
    size_t i = static_cast<size_t>(it - order.begin());
    size_t n = order.size();
    // Wraps both ways: with 3 items, back from the first gives (0 + 3 - 1) % 3 = 2, the last.
    return order[bPrevious ? (i + n - 1) % n : (i + 1) % n];
}

BOOL SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString) {
    return SetWindowTextA(GetDlgItem(hDlg, nIDDlgItem), lpString);
}

UINT GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax) {
    // Returns the length GetWindowTextA reports for the control.
    return static_cast<UINT>(GetWindowTextA(GetDlgItem(hDlg, nIDDlgItem), lpString, cchMax));
}

int GetDlgCtrlID(HWND hWnd) {
    return static_cast<int>(GetWindowLongPtrA(hWnd, GWLP_ID));
}

int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    // Null text shows as empty and a null caption as Error; the presenter shows the box and
    // returns the answer.
    return afxuser::CurrentPresenter().AskMessageBox(hWnd, lpText ? lpText : "",
                                                     lpCaption ? lpCaption : "Error", uType);
}
