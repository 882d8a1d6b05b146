// Fonts and text over pango. Text arrives in the ANSI code page and is laid out as UTF-8; a
// line's top is its cell top, and its baseline sits tmAscent below, so measuring and drawing
// agree with the metrics the dialogs are laid out by.
#include "platform/base/AfxAscii.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/kernel/CodePage.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using namespace afxgdi::detail;

namespace {

// Fonts are shared between threads (the stock ones always are): their lazy parts are made
// under this lock.
std::mutex g_fontMutex;

// Installed in Debian by fonts-wqy-zenhei (see tools/install-deps.sh); the others are tried
// on machines that carry them instead.
const char* const kCjkFamilies[] = {"WenQuanYi Zen Hei", "Noto Sans CJK SC", "Noto Sans SC",
                                    "Droid Sans Fallback"};

// One pango context per thread: pango's font maps are per thread.
struct ThreadText {
    // Builds this thread's context on the default cairo font map, with grey antialiasing and
    // hinted metrics. It then records the folded name of every installed family, so a face can be
    // looked up later without asking pango again.
    ThreadText() {
        PangoFontMap* map = pango_cairo_font_map_get_default();
        ctx = pango_font_map_create_context(map);
        cairo_font_options_t* o = cairo_font_options_create();
        // Grey antialiasing: sub-pixel colour fringes would make text colours depend on the
        // surface's channel order.
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        // Hinted metrics keep advances and ascents at whole pixels, so a width measured here is
        // the width later drawn.
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
        pango_cairo_context_set_font_options(ctx, o);
        cairo_font_options_destroy(o);
        PangoFontFamily** families = nullptr;
        int n = 0;
        // The array is the caller's to free; the family objects in it belong to the map, so only
        // the array is freed below.
        pango_font_map_list_families(map, &families, &n);
        for (int i = 0; i < n; ++i)
            installed.push_back(Fold(pango_font_family_get_name(families[i])));
        g_free(families);
    }
    ~ThreadText() { g_object_unref(ctx); }
    ThreadText(const ThreadText&) = delete;
    ThreadText& operator=(const ThreadText&) = delete;

    // A null name reads as "", and only ASCII letters fold, so "sans" and "Sans" name the same
    // family.
    static std::string Fold(const char* s) { return AfxAsciiLower(s ? s : ""); }
    // An empty family is never installed, so a font with no face name falls through to the CJK
    // list.
    bool Installed(const std::string& family) const {
        return !family.empty() &&
               std::find(installed.begin(), installed.end(), Fold(family.c_str())) != installed.end();
    }

    PangoContext* ctx = nullptr;
    std::vector<std::string> installed;
};

// Made on a thread's first text call and destroyed when that thread ends, which releases its
// context.
ThreadText& Text() {
    thread_local ThreadText t;
    return t;
}

// lfFaceName need not end in a zero, so it is copied into a zeroed buffer one byte longer, then
// converted to UTF-8, the form pango's family names take. The requested face wins when installed,
// then the first installed CJK family, then "Sans".
std::string ResolveFamily(const LOGFONTA& lf) {
    ThreadText& t = Text();
    char face[LF_FACESIZE + 1] = {};
    std::memcpy(face, lf.lfFaceName, LF_FACESIZE);
    std::string family = AfxAnsiToUtf8(std::string(face));
    if (t.Installed(family))
        return family;
    for (const char* f : kCjkFamilies)
        if (t.Installed(f))
            return f;
    return "Sans";
}

// The size is absolute, in pixels scaled by PANGO_SCALE. A weight of 0 or below means FW_NORMAL,
// and any other is held to 100..1000, the range PangoWeight's numbers share with LOGFONT weights:
// 700 stays bold, and 50 becomes 100.
PangoFontDescription* NewDescription(const std::string& family, const LOGFONTA& lf, int em) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, family.c_str());
    pango_font_description_set_absolute_size(d, static_cast<double>(em) * PANGO_SCALE);
    int weight = lf.lfWeight <= 0 ? FW_NORMAL : std::clamp<int>(lf.lfWeight, 100, 1000);
    pango_font_description_set_weight(d, static_cast<PangoWeight>(weight));
    pango_font_description_set_style(d, lf.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
}

// Ascent and descent are each rounded up to whole pixels, so their sum, the cell, is never shorter
// than the font's own.
void CellMetrics(PangoFontDescription* d, int& ascent, int& descent) {
    PangoFontMetrics* m = pango_context_get_metrics(Text().ctx, d, nullptr);
    ascent = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(m));
    descent = PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(m));
    pango_font_metrics_unref(m);
}

// The logical width includes the advance after the last glyph, not just the inked part.
int PixelWidth(PangoFontDescription* d, const char* utf8) {
    PangoLayout* l = pango_layout_new(Text().ctx);
    pango_layout_set_font_description(l, d);
    pango_layout_set_text(l, utf8, -1);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(l, nullptr, &logical);
    g_object_unref(l);
    return logical.width;
}

// Makes the font's description and metrics when they are not made yet.
void Prepare(HFONT__* f) {
    // The lock is held through every pango call below and haveMetrics is tested under it, so a
    // font shared by two threads is prepared once.
    std::lock_guard<std::mutex> lock(g_fontMutex);
    if (f->haveMetrics)
        return;
    std::string family = ResolveFamily(f->lf);
    // A negative height is the em height; a positive one the whole cell, found by measuring the
    // cell at that em height and scaling.
    // Heights beyond any screen are held to kMaxEm, so no size arithmetic can overflow.
    constexpr int64_t kMaxEm = 4096;
    const int64_t height = std::clamp<int64_t>(f->lf.lfHeight, -kMaxEm, kMaxEm);
    // For example, lfHeight -16 gives em 16, 0 gives the default em 12, and a positive 20 is first
    // tried as em 20.
    int em = static_cast<int>(height < 0 ? -height : height == 0 ? 12 : height);
    PangoFontDescription* d = NewDescription(family, f->lf, em);
    int ascent = 0, descent = 0;
    CellMetrics(d, ascent, descent);
    // Worked case: lfHeight 20 measured at em 20 gives ascent 19 and descent 5, a cell of 24, so
    // em becomes round(20 * 20 / 24) = 17 and the font is measured again; the clamp keeps em at
    // least 1.
    if (height > 0 && ascent + descent > 0 && ascent + descent != height) {
        em = static_cast<int>(
            std::clamp<int64_t>(std::llround(double(em) * double(height) / (ascent + descent)), 1, kMaxEm));
        pango_font_description_free(d);
        d = NewDescription(family, f->lf, em);
        CellMetrics(d, ascent, descent);
    }
    f->desc = d;
    f->emHeight = em;
    f->ascent = ascent;
    f->descent = descent;
    // The average width is taken from "x" and the maximum from the widest of three sample strings.
    f->aveCharWidth = PixelWidth(d, "x");
    f->maxCharWidth = std::max({PixelWidth(d, "W"), PixelWidth(d, "M"), PixelWidth(d, "\xE4\xB8\xAD")});
    f->haveMetrics = true;
}

// A layout of one font, underlined from byte `ulStart` for `ulLen` bytes when ulLen > 0.
PangoLayout* NewLayout(HFONT__* f, const std::string& utf8, size_t ulStart = 0, size_t ulLen = 0) {
    // The attributes made by pango_attr_*_new cover the whole text by default, so the font's own
    // underline and strike-out run end to end; only the mnemonic underline gets a byte range. The
    // layout keeps its own reference to the list, so unreferencing it here leaves it alive.
    PangoLayout* l = pango_layout_new(Text().ctx);
    pango_layout_set_font_description(l, f->desc);
    pango_layout_set_text(l, utf8.data(), static_cast<int>(utf8.size()));
    PangoAttrList* attrs = pango_attr_list_new();
    if (f->lf.lfUnderline)
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (f->lf.lfStrikeOut)
        pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    if (ulLen > 0) {
        PangoAttribute* a = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
        a->start_index = static_cast<guint>(ulStart);
        a->end_index = static_cast<guint>(ulStart + ulLen);
        pango_attr_list_insert(attrs, a);
    }
    pango_layout_set_attributes(l, attrs);
    pango_attr_list_unref(attrs);
    return l;
}

int LayoutWidth(PangoLayout* l) {
    PangoRectangle logical;
    pango_layout_get_pixel_extents(l, nullptr, &logical);
    return logical.width;
}

// As in Win32, a negative count means the text runs to its terminating zero; a null text gives "".
std::string ToUtf8(LPCSTR s, int c) {
    if (!s)
        return std::string();
    size_t n = c < 0 ? std::strlen(s) : static_cast<size_t>(c);
    return AfxAnsiToUtf8(std::string(s, n));
}

// The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx 2, 1110xxxx 3 and 11110xxx 4, and a
// stray continuation byte counts as 1. The result is capped at the bytes left, so a cut-off
// character never runs past the end.
size_t Utf8CharLen(const std::string& s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    return std::min(n, s.size() - i);
}

// "&x" underlines x and "&&" is one "&", as in menu and button texts.
std::string StripPrefix(const std::string& s, size_t& ulStart, size_t& ulLen) {
    std::string out;
    ulLen = 0;
    // Only the first "&x" is underlined, and later ones just lose their "&". A final lone "&"
    // stays, and ulStart is left as it was when nothing is underlined. Example: "&&Save &As"
    // becomes "&Save As" with ulStart 6 and ulLen 1.
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        ++i;
        if (s[i] != '&' && ulLen == 0) {
            ulStart = out.size();
            ulLen = Utf8CharLen(s, i);
        }
        out += s[i];
    }
    return out;
}

// The longest start of the line `s` (whole characters) that fits `width` with "..." after it.
std::string Ellipsize(HFONT__* f, const std::string& s, int width) {
    // cuts holds the byte offset where each character starts, and keeping k characters keeps s up
    // to cuts[k]. A binary search finds the largest k that fits, and the whole text (k = size) is
    // never tried. Example: "abcdef" tries "abc..." (fits, lo 3) then "abcd..." (too wide, hi 4),
    // giving "abc...". An empty or hopeless line gives "..." alone.
    std::vector<size_t> cuts;
    for (size_t i = 0; i < s.size(); i += Utf8CharLen(s, i))
        cuts.push_back(i);
    auto fits = [&](size_t k) {
        PangoLayout* l = NewLayout(f, s.substr(0, cuts[k]) + "...");
        pango_layout_set_single_paragraph_mode(l, TRUE);
        bool ok = LayoutWidth(l) <= width;
        g_object_unref(l);
        return ok;
    };
    size_t lo = 0, hi = cuts.size(); // cuts[lo] always taken; answer in [0, hi)
    while (hi - lo > 1) {
        size_t mid = (lo + hi) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid;
    }
    return s.substr(0, cuts.empty() ? 0 : cuts[lo]) + "...";
}

// COLORREF channels run 0..255 and cairo's 0..1.
void SetSource(cairo_t* cr, COLORREF c) {
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

} // namespace

// desc exists only once Prepare has run for this font.
HFONT__::~HFONT__() {
    if (desc)
        pango_font_description_free(desc);
}

// Nothing is measured here; Prepare makes the description and metrics on the font's first use. The
// last face byte is zeroed so the name always ends within the array.
HFONT CreateFontIndirectA(const LOGFONTA* lplf) {
    if (!lplf)
        return nullptr;
    auto* f = new HFONT__();
    f->lf = *lplf;
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    return Register(f);
}

// Nonzero flags become 1. The face is copied to at most LF_FACESIZE - 1 bytes into a zeroed
// LOGFONT, so it stays terminated; a null face stays empty and resolves to a fallback family.
HFONT CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                  DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision,
                  DWORD iClipPrecision, DWORD iQuality, DWORD iPitchAndFamily, LPCSTR pszFaceName) {
    LOGFONTA lf{};
    lf.lfHeight = cHeight;
    lf.lfWidth = cWidth;
    lf.lfEscapement = cEscapement;
    lf.lfOrientation = cOrientation;
    lf.lfWeight = cWeight;
    lf.lfItalic = static_cast<BYTE>(bItalic != 0);
    lf.lfUnderline = static_cast<BYTE>(bUnderline != 0);
    lf.lfStrikeOut = static_cast<BYTE>(bStrikeOut != 0);
    lf.lfCharSet = static_cast<BYTE>(iCharSet);
    lf.lfOutPrecision = static_cast<BYTE>(iOutPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(iClipPrecision);
    lf.lfQuality = static_cast<BYTE>(iQuality);
    lf.lfPitchAndFamily = static_cast<BYTE>(iPitchAndFamily);
    if (pszFaceName)
        std::strncpy(lf.lfFaceName, pszFaceName, LF_FACESIZE - 1);
    return CreateFontIndirectA(&lf);
}

// The height is the cell, ascent plus descent, and internal leading is what the cell has beyond
// the em, never below 0: ascent 14, descent 4 and em 16 give height 18 and leading 2.
BOOL GetTextMetricsA(HDC hdc, LPTEXTMETRICA lptm) {
    HDC__* dc = AsDc(hdc);
    if (!dc || !lptm)
        return FALSE;
    HFONT__* f = CurrentFont(dc);
    Prepare(f);
    TEXTMETRICA tm{};
    tm.tmAscent = f->ascent;
    tm.tmDescent = f->descent;
    tm.tmHeight = f->ascent + f->descent;
    tm.tmInternalLeading = std::max(0, tm.tmHeight - f->emHeight);
    tm.tmAveCharWidth = f->aveCharWidth;
    tm.tmMaxCharWidth = f->maxCharWidth;
    tm.tmWeight = f->lf.lfWeight <= 0 ? FW_NORMAL : f->lf.lfWeight;
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFF;
    tm.tmDefaultChar = '?';
    tm.tmBreakChar = ' ';
    tm.tmItalic = f->lf.lfItalic;
    tm.tmUnderlined = f->lf.lfUnderline;
    tm.tmStruckOut = f->lf.lfStrikeOut;
    // In TEXTMETRIC the low bit set means a variable pitch (the opposite of LOGFONT's names).
    tm.tmPitchAndFamily = static_cast<BYTE>(((f->lf.lfPitchAndFamily & 3) == FIXED_PITCH ? 0 : 1) |
                                            (f->lf.lfPitchAndFamily & 0xF0));
    tm.tmCharSet = f->lf.lfCharSet;
    *lptm = tm;
    return TRUE;
}

// A null text is accepted only with a count of 0, giving width 0. The height is always the
// one-line cell, and "&" prefixes are measured as they stand.
BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, SIZE* psizl) {
    HDC__* dc = AsDc(hdc);
    if (!dc || !psizl || (!lpString && c != 0))
        return FALSE;
    HFONT__* f = CurrentFont(dc);
    Prepare(f);
    PangoLayout* l = NewLayout(f, ToUtf8(lpString, c));
    psizl->cx = LayoutWidth(l);
    psizl->cy = f->ascent + f->descent;
    g_object_unref(l);
    return TRUE;
}

// The layout gets no width, so it breaks only at the text's own line ends. The ellipsis applies
// only to single lines, and only when the whole line is wider than the rectangle.
int DrawTextA(HDC hdc, LPCSTR lpchText, int cchText, LPRECT lprc, UINT format) {
    HDC__* dc = AsDc(hdc);
    if (!dc || !lprc || (!lpchText && cchText != 0))
        return 0;
    HFONT__* f = CurrentFont(dc);
    Prepare(f);
    std::string text = ToUtf8(lpchText, cchText);
    size_t ulStart = 0, ulLen = 0;
    if (!(format & DT_NOPREFIX))
        text = StripPrefix(text, ulStart, ulLen);
    const bool single = format & DT_SINGLELINE;
    const int rw = lprc->right - lprc->left;
    if ((format & DT_END_ELLIPSIS) && single) {
        PangoLayout* probe = NewLayout(f, text);
        pango_layout_set_single_paragraph_mode(probe, TRUE);
        bool tooWide = LayoutWidth(probe) > rw;
        g_object_unref(probe);
        if (tooWide) {
            text = Ellipsize(f, text, rw);
            // Ellipsize keeps text.size() - 3 bytes before the "...", so an underline inside the
            // cut part is dropped: "Open &File" cut to "Open..." keeps 4 bytes, and the underline
            // at 5 goes.
            if (ulStart + ulLen > text.size() - 3)
                ulLen = 0;
        }
    }
    PangoLayout* l = NewLayout(f, text, ulStart, ulLen);
    if (single)
        pango_layout_set_single_paragraph_mode(l, TRUE);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(l, nullptr, &logical);
    const int cell = f->ascent + f->descent;
    const int w = logical.width;
    const int h = single ? cell : std::max(cell, logical.height);

    // DT_CALCRECT only widens or shrinks the rectangle to the text, draws nothing and returns the
    // height.
    if (format & DT_CALCRECT) {
        lprc->right = lprc->left + w;
        lprc->bottom = lprc->top + h;
        g_object_unref(l);
        return h;
    }

    int x = lprc->left;
    // When the text is wider than the rectangle, (rw - w) / 2 is negative and the text overhangs
    // both sides equally.
    if (format & DT_CENTER)
        x = lprc->left + (rw - w) / 2;
    else if (format & DT_RIGHT)
        x = lprc->right - w;
    int y = lprc->top;
    if (single && (format & DT_VCENTER))
        y = (lprc->top + lprc->bottom - h) / 2;
    else if (single && (format & DT_BOTTOM))
        y = lprc->bottom - h;

    Target t;
    // The first clip is set before the translation, in surface pixels. After it, lprc's
    // coordinates are the DC's own, which is why the rectangle clip comes second.
    if (GetTarget(hdc, t)) {
        cairo_t* cr = cairo_create(t.surface);
        cairo_rectangle(cr, t.clip.left, t.clip.top, t.clip.right - t.clip.left, t.clip.bottom - t.clip.top);
        cairo_clip(cr);
        cairo_translate(cr, t.origin.x, t.origin.y);
        if (!(format & DT_NOCLIP)) {
            cairo_rectangle(cr, lprc->left, lprc->top, rw, lprc->bottom - lprc->top);
            cairo_clip(cr);
        }
        if (dc->bkMode == OPAQUE) {
            SetSource(cr, dc->bkColor);
            cairo_rectangle(cr, x, y, w, h);
            cairo_fill(cr);
        }
        SetSource(cr, dc->textColor);
        // The layout's own first baseline goes to the cell's baseline.
        double baseline = pango_layout_get_baseline(l) / double(PANGO_SCALE);
        // Cairo places the layout by its top, where its first baseline lies `baseline` below.
        // Moving by ascent - baseline puts that baseline at y + ascent: with ascent 14 and a
        // layout baseline of 13, the layout sits 1 pixel lower.
        cairo_move_to(cr, x, y + f->ascent - baseline);
        pango_cairo_show_layout(cr, l);
        cairo_destroy(cr);
        // Flushing completes cairo's drawing on the surface before others use it.
        cairo_surface_flush(t.surface);
    }
    g_object_unref(l);
    // A single line placed vertically returns the distance from the rectangle's top to the text's
    // bottom: top 0, bottom 30 and h 18 with DT_VCENTER give y 6 and a result of 24.
    if (single && (format & (DT_VCENTER | DT_BOTTOM)))
        return y + h - lprc->top;
    return h;
}
