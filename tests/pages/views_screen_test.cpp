// The program's own pages in their views on the engine under Xvfb, from an installed page
// folder (a copy of the page sources): the shelf page listing a shelf, and the login and
// settings dialogs on their template. Screenshots go to the build folder.
#include "foundation/AppPathInfo.h"
#include "library/MagShelf.h"
#include "library/UserInfo.h"
#include "net/AppMessages.h"
#include "pages/LoginDlg.h"
#include "net/StoreRequests.h"
#include "net/MyHttp.h"
#include "pages/MainHtmlView.h"
#include "pages/MyBooksHtmlView.h"
#include "pages/SetDlg.h"
#include "platform/kernel/Registry.h"
#include "platform/web/WebKitBrowser.h"
#include "foundation/CommonFunc.h"
#include "tests/gtk/GtkScreen.h"
#include "tests/net/StorePeer.h"
#include "tests/support/DataRoot.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestFiles.h"

#include <filesystem>
#include <functional>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Fixture on the Xvfb screen: views get a real WebKit control, the data root is a temporary
// folder, and the page sources are copied into it as the installed page folder.
class ViewsOnScreen : public gtkscreen::ScreenTest {
protected:
    void SetUp() override {
        gtkscreen::ScreenTest::SetUp();
        // Every CVorHtmlView created from here on gets a WebKit control for its window.
        CVorHtmlView::SetBrowserFactory([](HWND h) -> std::unique_ptr<afxweb::IBrowserControl> {
            return afxweb::CreateWebKitBrowser(h);
        });
        UseTestDataRoot(dir);
        // Filled from the source pages for each test; the views load their local pages from this
        // copy.
        fs::copy(fs::path(PROJECT_SOURCE_DIR) / "res" / "pages", dir.sub("ExeFiles/data_0"),
                 fs::copy_options::recursive);
    }
    void TearDown() override {
        // A factory that makes no control is put back, so views in later tests get none unless a
        // test sets one.
        CVorHtmlView::SetBrowserFactory([](HWND) { return std::unique_ptr<afxweb::IBrowserControl>(); });
        gtkscreen::ScreenTest::TearDown();
    }
    // Runs a script expression in the view's page and returns its text; "(no answer)" when there
    // is no control or the script cannot be run, so a failed comparison prints that instead of an
    // empty text.
    static CString Eval(CVorHtmlView& v, const char* expr) {
        CString r;
        if (!v.GetBrowser() || !v.GetBrowser()->InvokeScript("eval", {CString(expr)}, &r))
            return CString("(no answer)");
        return r;
    }
    void ShotOf(HWND h, const char* name) {
        // A failed PaintedShot names the file where the picture was to be.
        EXPECT_TRUE(PaintedShot(h, name)) << "see " << XvfbDisplay::ShotPath(name);
    }
    // Shows the shelf page in view, at rect over host, and waits until it lists `tiles` items:
    // the count of tiles it shows then, or once the wait is over.
    static CString ShowShelfPage(CMyBooksHtmlView& view, CWnd& host, const CRect& rect, int tiles) {
        // Each way of failing returns its own text, so the caller's comparison with a count shows
        // which step stopped.
        if (!view.Create(rect, &host, IDC_PAGE_VIEW))
            return CString("(no view)");
        view.Navigate2((g_AppPathInfo.GetPageDir() + "Bookshelf2.html").GetString());
        // Loaded means the page has run C_InitClassList (m_bLoaded) and its document is attached.
        if (!gtkscreen::Until([&] { return view.m_bLoaded && view.m_spDoc; }, 20s))
            return CString("(no page)");
        const CString want(std::to_string(tiles).c_str());
        CString count;
        // The wait's result is ignored: the count seen last is returned either way and the caller
        // checks it.
        gtkscreen::Until(
            [&] {
                count = Eval(view, "String(document.querySelectorAll('#grid .item').length)");
                return count == want;
            },
            20s);
        return count;
    }

    TempDir dir{"kestrin_views_screen_"};
    testwin::Recorder rec;
};

TEST_F(ViewsOnScreen, TheShelfPageListsTheShelf) {
    WriteFileBytes(
        dir.sub("Data/MagClass.xml"),
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><api><sort id=\"7\" sort_name=\"时尚\"/></api>");
    // Empties all four lists, shelves and recent reads, so only the two records below are listed.
    for (const char* kind : {"mag", "book", "mag_read", "book_read"}) {
        CMagInfoList list;
        g_MagShelf.GetList(kind, list);
        for (INT_PTR i = 0; i < list.GetSize(); ++i)
            g_MagShelf.Remove(kind, list[i]->pid);
    }
    // The first name holds a comma, the record's field separator.
    const char* names[] = {"春季刊, 特别版", "Other"};
    for (int i = 0; i < 2; ++i) {
        auto* item = new CMagInfo;
        item->pid = i ? "12" : "11";
        item->sort_id = "7";
        item->type = "mag";
        item->name = CString(AfxUtf8ToAnsi(names[i]));
        item->date = "2012-11";
        // One done at 100 of 100 and one stopped at 40, so the two tiles differ in state.
        item->down = i ? DOWN_STATE_STOPPED : DOWN_STATE_DONE;
        item->filelen = 100;
        item->downlen = i ? 40 : 100;
        item->savepath = CString(dir.win() + "Down\\") + item->pid + ".zip";
        g_MagShelf.Add(item, "mag", FALSE);
    }
    // A visible 900 x 620 popup hosts the view; the CWnd is attached to it and detached again
    // before the popup is destroyed.
    HWND top = rec.Make(WS_POPUP | WS_VISIBLE, RECT{0, 0, 900, 620});
    CWnd host;
    host.Attach(top);
    {
        CMyBooksHtmlView view;
        // "2" once both records show as tiles.
        EXPECT_EQ(ShowShelfPage(view, host, CRect(0, 0, 900, 620), 2), "2");
        // The name with a comma survives the record text whole.
        EXPECT_EQ(Eval(view, "document.querySelector('#grid .item .title').textContent"),
                  CString(AfxUtf8ToAnsi(names[0])));
        // The page's load took magazines as the shelf type.
        EXPECT_EQ(view.m_strType, "mag");
        ShotOf(top, "views_shelf_page.png");
        view.DestroyWindow();
    }
    host.Detach();
    DestroyWindow(top);
}

// Text in the program's code page, from the UTF-8 of this file.
CString Gbk(const char* utf8) {
    return CString(AfxUtf8ToAnsi(utf8));
}

// Every text the store gives a record (picture, id, name, date, and its category's name) goes
// through the view's record and category texts into the page and shows there as it was given,
// one tile each and nothing run: the view's format and the page's parse in the real engine.
TEST_F(ViewsOnScreen, EveryStoreTextReachesTheShelfPageAsGivenOneTileEach) {
    // One record per row: its pid, name, date and its category's name, each full of separators,
    // escapes, markup, line breaks and spacing the view must carry through unchanged.
    struct Text {
        const char* pid;
        const char* name;
        const char* date;
        const char* category;
    };
    // __proto__ and constructor are keys every JavaScript object already has; as pids they must
    // still come back as plain text.
    const Text texts[] = {
        {"phantom", "a;x,phantom,2,100,幽灵 2026,phantom", "2026 春", "时尚;财经"},
        {"x;y", "Tom & Jerry &amp; 50% off", "2026;01", "a,b"},
        {"a,b c", "\"quoted\" 'single'", "1,2", "\"q\" 'q'"},
        {"<i>&amp;", "<img src=x onerror=\"window.pwned=1\"><script>window.pwned=2</script>", "<b>d</b>",
         "<img src=y onerror=\"window.pwned=3\">"},
        {"%41%2C", "back\\slash %41%2C %zz %", "%", "50%"},
        {"\\", "two\nlines\r\nthree", "line\nbreak", "tab\there"},
        {"__proto__", " 前后空格 ", " ", "春季刊；特别版，第2期"},
        {"constructor", "春季刊;特别版,第2期 数据表", "第2版", "\\"},
    };
    const int n = static_cast<int>(std::size(texts));
    std::string classes = "<api>";
    // Quotes a text for an XML attribute: &, < and " as entities, and CR, LF and TAB as character
    // references, since an XML parser turns raw ones in an attribute into spaces; every other byte
    // is copied as it is.
    auto attr = [](std::string t) {
        std::string out;
        for (char c : t)
            out += c == '&'    ? "&amp;"
                   : c == '<'  ? "&lt;"
                   : c == '"'  ? "&quot;"
                   : c == '\n' ? "&#10;"
                   : c == '\r' ? "&#13;"
                   : c == '\t' ? "&#9;"
                               : std::string(1, c);
        return out;
    };
    // Category i+1 carries row i's category name, and record i gets sort id i+1, so each tab has
    // exactly one record.
    for (int i = 0; i < n; ++i)
        classes +=
            "<sort id=\"" + std::to_string(i + 1) + "\" sort_name=\"" + attr(texts[i].category) + "\"/>";
    WriteFileBytes(dir.sub("Data/MagClass.xml"), classes + "</api>");
    for (const char* kind : {"mag", "book", "mag_read", "book_read"}) {
        CMagInfoList list;
        g_MagShelf.GetList(kind, list);
        for (INT_PTR i = 0; i < list.GetSize(); ++i)
            g_MagShelf.Remove(kind, list[i]->pid);
    }
    for (int i = 0; i < n; ++i) {
        auto* item = new CMagInfo;
        item->pid = Gbk(texts[i].pid);
        item->sort_id = CString(std::to_string(i + 1).c_str());
        item->type = "mag";
        item->name = Gbk(texts[i].name);
        item->date = Gbk(texts[i].date);
        item->pic1 = Gbk(texts[i].name); // no address: no picture, and nothing else either
        // Odd rows stopped at 40, even rows done at 100, so the page states alternate between 0
        // and 2.
        item->down = i % 2 ? DOWN_STATE_STOPPED : DOWN_STATE_DONE;
        item->filelen = 100;
        item->downlen = i % 2 ? 40 : 100;
        // One file per row, named by its index rather than its pid.
        item->savepath = CString(dir.win() + "Down\\") + std::to_string(i).c_str() + ".zip";
        g_MagShelf.Add(item, "mag", FALSE);
    }
    HWND top = rec.Make(WS_POPUP | WS_VISIBLE, RECT{0, 0, 1000, 700});
    CWnd host;
    host.Attach(top);
    {
        CMyBooksHtmlView view;
        // Exactly n tiles: a record split apart by its own text would add tiles.
        ASSERT_EQ(ShowShelfPage(view, host, CRect(0, 0, 1000, 700), n), CString(std::to_string(n).c_str()))
            << "one tile each, no more";
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(texts[i].name);
            // Each tile in shelf order: its data-pid attribute, title, cover name, date and state,
            // compared with the texts in the program's code page.
            const std::string tile = "document.querySelectorAll('#grid .item')[" + std::to_string(i) + "]";
            EXPECT_EQ(Eval(view, (tile + ".getAttribute('data-pid')").c_str()), Gbk(texts[i].pid));
            EXPECT_EQ(Eval(view, (tile + ".querySelector('.title').textContent").c_str()),
                      Gbk(texts[i].name));
            EXPECT_EQ(Eval(view, (tile + ".querySelector('.cover-name').textContent").c_str()),
                      Gbk(texts[i].name));
            EXPECT_EQ(Eval(view, (tile + ".querySelector('.date').textContent").c_str()), Gbk(texts[i].date));
            EXPECT_EQ(Eval(view, (tile + ".getAttribute('data-state')").c_str()), i % 2 ? "0" : "2");
            // The tab is found by its data-category id_<n>; (tab || {}) gives undefined when there
            // is none, so the comparison fails instead of the script.
            const std::string tab =
                "document.querySelector('#tabs .tab[data-category=\"id_" + std::to_string(i + 1) + "\"]')";
            EXPECT_EQ(Eval(view, ("(" + tab + " || {}).textContent").c_str()), Gbk(texts[i].category));
        }
        // window.pwned stays undefined and no img or script element exists in the grid or tabs, so
        // none of the store's markup was built or run.
        EXPECT_EQ(Eval(view, "String(window.pwned) + document.querySelectorAll('#grid img, #tabs img, "
                             "#grid script, #tabs script').length"),
                  "undefined0")
            << "markup in a store text was taken as markup";
        // Each tile in its own place, none over another.
        EXPECT_EQ(Eval(view,
                       "(function () {"
                       " var r = Array.prototype.map.call(document.querySelectorAll('#grid .item'),"
                       "   function (e) { return e.getBoundingClientRect(); });"
                       " for (var i = 0; i < r.length; i++) for (var j = i + 1; j < r.length; j++)"
                       "   if (r[i].left < r[j].right && r[j].left < r[i].right &&"
                       "       r[i].top < r[j].bottom && r[j].top < r[i].bottom) return i + ' over ' + j;"
                       " return 'apart'; })()"),
                  "apart");
        ShotOf(top, "views_shelf_odd_names.png");
        view.DestroyWindow();
    }
    host.Detach();
    DestroyWindow(top);
}

// Shows a dialog modeless on its template, waits for its page and takes its picture.
template <class Dlg> void ShowDialog(ViewsOnScreen* self, Dlg& dlg, const char* shot, const char* readyExpr) {
    // Every dialog here is created on IDD_LOGIN_DIALOG, whatever its class, shown, waited on until
    // it has a document, and then polled with readyExpr until that yields "yes".
    ASSERT_TRUE(dlg.Create(IDD_LOGIN_DIALOG, nullptr));
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(gtkscreen::Until([&] { return dlg.m_wndView.GetBrowser()->HasDocument(); }, 20s));
    CString ready;
    gtkscreen::Until(
        [&] {
            CString r;
            dlg.m_wndView.GetBrowser()->InvokeScript("eval", {CString(readyExpr)}, &r);
            ready = r;
            return ready == "yes";
        },
        20s);
    // On failure the message gives the page's current address, which shows whether it ended on
    // another page.
    EXPECT_EQ(ready, "yes") << shot << " at " << dlg.m_wndView.GetBrowser()->LocationUrl().str();
    (void)self;
}

TEST_F(ViewsOnScreen, TheLoginAndSettingsDialogsShowTheirPages) {
    {
        CLoginDlg dlg;
        ShowDialog(this, dlg, "login", "document.getElementById('username') ? 'yes' : 'no'");
        RECT r{};
        ::GetWindowRect(dlg.GetSafeHwnd(), &r);
        // The login dialog takes its page's size, 492 by 433.
        EXPECT_EQ(r.right - r.left, 492);
        EXPECT_EQ(r.bottom - r.top, 433);
        ShotOf(dlg.GetSafeHwnd(), "views_login_dialog.png");
        dlg.DestroyWindow();
    }
    {
        CStringArray adapters;
        // One adapter, so the settings page has an entry for its widi list.
        adapters.Add("Living room TV");
        CSetDlg dlg;
        dlg.SetWidiList(&adapters);
        // Filled by the page's own C_SetConfig when it loaded.
        ShowDialog(this, dlg, "settings",
                   "document.getElementById('widi').options.length > 0 ? 'yes' : 'no'");
        // In the form a Linux user writes, not the program's own.
        EXPECT_EQ(Eval(dlg.m_wndView, "document.getElementById('down_save').value"),
                  CString(dir.sub("Down/")));
        ShotOf(dlg.GetSafeHwnd(), "views_settings_dialog.png");
        dlg.DestroyWindow();
    }
}

// The login dialog as its owner runs it: the owner taken off input, the dialog centred over it at
// its page's size, kept above it and given the keyboard.
TEST_F(ViewsOnScreen, TheLoginDialogOpensCentredOverItsOwnerAndAboveIt) {
    // An owner popup at 60,40, 900 wide and 660 high.
    HWND top = rec.Make(WS_POPUP | WS_VISIBLE, RECT{60, 40, 960, 700});
    CWnd owner;
    owner.Attach(top);
    owner.EnableWindow(FALSE); // as DoModal takes it off input before the dialog exists
    CLoginDlg dlg(&owner);
    ASSERT_TRUE(dlg.Create(IDD_LOGIN_DIALOG, &owner));
    dlg.ShowWindow(SW_SHOW);
    RECT r{};
    ::GetWindowRect(dlg.GetSafeHwnd(), &r);
    EXPECT_EQ(r.right - r.left, 492);
    EXPECT_EQ(r.bottom - r.top, 433);
    // Centred over the owner with integer division: left 60 + (900 - 492) / 2 = 264 and top 40 +
    // (660 - 433) / 2 = 153.
    EXPECT_EQ(r.left, 60 + (900 - 492) / 2);
    EXPECT_EQ(r.top, 40 + (660 - 433) / 2);
    // The X window ids of owner and dialog, for asking the X server how the two stand.
    const unsigned long ownerXid = gtkscreen::XidOf(*m_presenter, top);
    const unsigned long dlgXid = gtkscreen::XidOf(*m_presenter, dlg.GetSafeHwnd());
    // The X server's geometry is polled until it matches the kernel's rect above.
    EXPECT_TRUE(gtkscreen::Until([&] {
        RECT x = gtkscreen::XGeometry(*m_presenter, dlg.GetSafeHwnd());
        return x.left == r.left && x.top == r.top;
    })) << "the screen has the dialog elsewhere than the kernel";
    // The dialog is transient for its owner and for no other window.
    EXPECT_EQ(gtkscreen::XItems(dlgXid, "WM_TRANSIENT_FOR"), std::vector<unsigned long>{ownerXid});
    EXPECT_TRUE(gtkscreen::Until([&] { return gtkscreen::XAbove(dlgXid, ownerXid); }));
    EXPECT_TRUE(gtkscreen::Until([&] { return gtkscreen::XActive(dlgXid); }))
        << "the dialog has not the keyboard";
    ASSERT_TRUE(gtkscreen::Until([&] { return dlg.m_wndView.GetBrowser()->HasDocument(); }, 20s));
    EXPECT_TRUE(PaintedShot(dlg.GetSafeHwnd(), "views_login_over_owner.png"));
    // The screen around the dialog, owner and all, for the eye.
    if (cairo_surface_t* screen = gtkscreen::Shot(RECT{0, 0, 1024, 768},
                                                  XvfbDisplay::ShotPath("views_login_over_owner_screen.png")))
        cairo_surface_destroy(screen);
    dlg.DestroyWindow();
    // The owner goes back onto input before it is detached and destroyed.
    owner.EnableWindow(TRUE);
    owner.Detach();
    DestroyWindow(top);
}

// The login page against the replacement store: the page posts the name and password to the
// store named in its address and hands the answer to the view.
class LoginOnScreen : public WithStore<ViewsOnScreen> {};

TEST_F(LoginOnScreen, ALoginThroughThePageReachesTheUserRecord) {
    // KESTRIN_STORE points the login page's store address at the replacement store.
    setenv("KESTRIN_STORE", Base().c_str(), 1);
    CLoginDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_LOGIN_DIALOG, nullptr));
    afxweb::IBrowserControl* page = dlg.m_wndView.GetBrowser();
    ASSERT_TRUE(gtkscreen::Until([&] { return page->HasDocument(); }, 20s));
    CString r;
    // The password holds a space, & and #, which the post must carry as they are.
    EXPECT_TRUE(page->InvokeScript("eval",
                                   {"document.getElementById('username').value = 'reader';"
                                    "document.getElementById('password').value = 'pa ss&#1';"
                                    "document.getElementById('submit').click(); 'sent'"},
                                   &r));
    EXPECT_EQ(r, "sent");
    // The login has gone through once the stored user id becomes the store's 1001; on failure the
    // page's message is shown.
    EXPECT_TRUE(gtkscreen::Until([] { return g_UserInfo.userid == "1001"; }, 20s))
        << "the page said: " << Eval(dlg.m_wndView, "document.getElementById('message').textContent").str();
    CString name;
    // The name is stored in the alternative Base64 form and decoded before comparing, while the
    // password is compared as typed.
    g_CommonFunc.DecodeBase64Alt(g_UserInfo.username.GetString(), name);
    EXPECT_EQ(name, "reader");
    EXPECT_EQ(g_UserInfo.password, "pa ss&#1");
    EXPECT_EQ(g_UserInfo.vip, "1");
    if (::IsWindow(dlg.GetSafeHwnd()))
        dlg.DestroyWindow();
    unsetenv("KESTRIN_STORE");
}

// What the store has been asked so far, one request line a line.
std::string StoreLog(const std::string& base) {
    // A GET of the store's /_control/log, returned as text.
    CMyHttp http;
    CString body;
    http.GetUrl(CString((base + "/_control/log").c_str()), nullptr, 0, "", body);
    return body.str();
}

TEST_F(LoginOnScreen, TheLoginPageReachesTheStoreOnlyWithItsLoginPost) {
    ScopedEnv env;
    env.Set("KESTRIN_STORE", Base());
    CLoginDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_LOGIN_DIALOG, nullptr));
    afxweb::IBrowserControl* page = dlg.m_wndView.GetBrowser();
    ASSERT_TRUE(gtkscreen::Until([&] { return page->HasDocument(); }, 20s));
    // Another address of the store, the login address with another method or query, the store
    // under another host name, a picture: each ends "refused" when it never left the page.
    std::string port = std::to_string(s_store->Port());
    // Each probe records answered or refused once its request settles; every query is marked
    // probe, so the log check below finds any that arrived.
    std::string probes =
        "var store = '" + Base() +
        "'; window.probes = {};"
        "function probe(name, p) { p.then(function () { probes[name] = 'answered'; },"
        "                                 function () { probes[name] = 'refused'; }); }"
        "probe('page', fetch(store + '/touch/book/?probe=page'));"
        "probe('host', fetch('http://localhost:" +
        port +
        "/touch/book/?probe=host'));"
        "probe('get', fetch(store + '/touch/login/?vs=1&source='));"
        "probe('query', fetch(store + '/touch/login/?vs=1&source=&probe=query',"
        "                     {method: 'POST', body: 'username=reader'}));"
        "var img = new Image(); img.onload = function () { probes.img = 'answered'; };"
        "img.onerror = function () { probes.img = 'refused'; }; img.src = store + '/covers/m1.jpg?probe=img';"
        "'sent'";
    CString r;
    ASSERT_TRUE(page->InvokeScript("eval", {CString(probes)}, &r));
    EXPECT_EQ(r, "sent");
    CString settled;
    // Polls until no probe is still waiting; the ignored result leaves the last snapshot for the
    // comparison.
    gtkscreen::Until(
        [&] {
            settled = Eval(dlg.m_wndView, "['page', 'host', 'get', 'query', 'img'].map(function (k) {"
                                          " return k + '=' + (probes[k] || 'waiting'); }).join(' ')");
            return settled.Find("waiting") < 0;
        },
        20s);
    // All five were refused inside the page.
    EXPECT_EQ(settled, "page=refused host=refused get=refused query=refused img=refused");
    EXPECT_TRUE(page->InvokeScript("eval",
                                   {"document.getElementById('username').value = 'reader';"
                                    "document.getElementById('password').value = 'pa ss&#1';"
                                    "document.getElementById('submit').click(); 'sent'"},
                                   &r));
    EXPECT_TRUE(gtkscreen::Until([] { return g_UserInfo.userid == "1001"; }, 20s))
        << "the page said: " << Eval(dlg.m_wndView, "document.getElementById('message').textContent").str();
    std::string log = StoreLog(Base());
    // The trailing space is where the request line's path ends, so the post carried nothing after
    // source=.
    EXPECT_NE(log.find("POST /touch/login/?vs=1&source= "), std::string::npos) << log;
    // No probe request reached the store at all.
    EXPECT_EQ(log.find("probe"), std::string::npos) << log;
    if (::IsWindow(dlg.GetSafeHwnd()))
        dlg.DestroyWindow();
}

TEST_F(LoginOnScreen, EveryPageLoadsInItsViewWithoutAScriptError) {
    ScopedEnv env;
    env.Set("KESTRIN_STORE", Base());
    WriteFileBytes(
        dir.sub("Data/MagClass.xml"),
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><api><sort id=\"7\" sort_name=\"时尚\"/></api>");
    CStringArray adapters;
    adapters.Add("Living room TV");
    struct Case {
        const char* name;
        std::function<CVorHtmlView*()> make;
        std::function<CString(CVorHtmlView&)> url;
    };
    // local gives an address in the page folder, store the store page that BuildStorePageUrl
    // builds for a mode and a book flag; both are computed once the view exists.
    auto local = [](const char* file) {
        return [file](CVorHtmlView&) { return g_AppPathInfo.GetPageDir() + file; };
    };
    auto store = [](int mode, BOOL book) {
        return [mode, book](CVorHtmlView&) { return BuildStorePageUrl(mode, book, "", ""); };
    };
    // Each case's name must appear in the address its view finally shows.
    const Case cases[] = {
        {"Bookshelf2.html", [] { return new CMyBooksHtmlView; }, local("Bookshelf2.html")},
        {"Bookshelf.html", [] { return new CMyBooksHtmlView; }, local("Bookshelf.html")},
        {"login.html", [] { return new CLoginHtmlView; },
         [](CVorHtmlView& v) { return static_cast<CLoginHtmlView&>(v).GetLoginUrl(); }},
        {"Setting.html",
         [&] {
             auto* v = new CSetHtmlView;
             v->SetWidiList(&adapters);
             return v;
         },
         local("Setting.html")},
        {"Error.html", [] { return new CVorHtmlView(TRUE); }, local("Error.html")},
        {"/touch/magazine/", [] { return new CMainHtmlView; }, store(0, FALSE)},
        {"/touch/book/", [] { return new CMainHtmlView; }, store(0, TRUE)},
        {"/enter/magazine/", [] { return new CMainHtmlView; }, store(1, FALSE)},
        {"/enter/velkor/", [] { return new CMainHtmlView; }, store(1, TRUE)},
    };
    HWND top = rec.Make(WS_POPUP | WS_VISIBLE, RECT{0, 0, 1000, 660});
    CWnd host;
    host.Attach(top);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The view is deleted at the end of each pass, after DestroyWindow.
        std::unique_ptr<CVorHtmlView> view(c.make());
        ASSERT_TRUE(view->Create(CRect(0, 0, 1000, 660), &host, IDC_PAGE_VIEW));
        CString url = c.url(*view);
        view->Navigate2(url.GetString());
        // Only the WebKit control keeps the page's script errors, so the view must have one.
        auto* engine = dynamic_cast<afxweb::CWebKitBrowser*>(view->GetBrowser());
        ASSERT_NE(engine, nullptr);
        EXPECT_TRUE(gtkscreen::Until([&] { return engine->HasDocument() && view->m_spDoc; }, 20s))
            << engine->LocationUrl().str();
        // An address without the case's name means the view moved to its error page.
        EXPECT_NE(engine->LocationUrl().Find(c.name), -1)
            << "not its error page: " << engine->LocationUrl().str();
        // Errors travel on the same connection ahead of this answer.
        EXPECT_EQ(Eval(*view, "'settled'"), "settled");
        std::string errors;
        for (const std::string& e : engine->ScriptErrors())
            errors += e + "\n";
        // The script errors, one per line, must be none.
        EXPECT_EQ(errors, "") << url.str();
        view->DestroyWindow();
    }
    host.Detach();
    DestroyWindow(top);
}

TEST_F(ViewsOnScreen, SettingsChangedOnThePageReachConfigAndTheAutostartEntry) {
    // The registry lives under the test folder, so the Run entry written below stays there.
    setenv("KESTRIN_REGISTRY_DIR", dir.sub("registry").c_str(), 1);
    // Both options start off, so a 1 afterwards can only come from the page.
    g_AppPathInfo.SetConfig("auto_start", "0");
    g_AppPathInfo.SetConfig("taskbar", "0");
    CSetDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_LOGIN_DIALOG, nullptr));
    afxweb::IBrowserControl* page = dlg.m_wndView.GetBrowser();
    ASSERT_TRUE(gtkscreen::Until([&] { return page->HasDocument(); }, 20s));
    // The folder typed as a Linux user writes it, without its separator; it goes into the page
    // as Base64, so no quoting is needed. The program keeps it in its own form.
    const std::string typed = dir.sub("Chosen"), kept = dir.win() + "Chosen";
    CString r;
    EXPECT_TRUE(page->InvokeScript("eval",
                                   {CString("document.getElementById('down_save').value = atob('" +
                                            [&] {
                                                CString b64;
                                                g_CommonFunc.EncodeBase64(typed.c_str(), b64);
                                                return b64.str();
                                            }() +
                                            "');"
                                            "document.getElementById('auto_start').checked = true;"
                                            "document.getElementById('ok').click(); 'sent'")},
                                   &r));
    EXPECT_EQ(r, "sent");
    // The OK press has been handled once auto_start reads 1.
    EXPECT_TRUE(gtkscreen::Until([] { return g_AppPathInfo.GetConfig("auto_start") == "1"; }, 20s));
    // Stored and used as the download folder in the program's form with a trailing backslash, and
    // the folder has been created.
    EXPECT_EQ(g_AppPathInfo.GetConfig("down_save").str(), kept + "\\");
    EXPECT_EQ(g_AppPathInfo.GetDownloadFolder().str(), kept + "\\");
    EXPECT_TRUE(fs::is_directory(dir.sub("Chosen")));
    HKEY key = nullptr;
    // The autostart entry sits under the Run key, named APP_PRODUCT_TITLE.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    char value[1024] = {0};
    DWORD size = sizeof value;
    EXPECT_EQ(
        RegQueryValueExA(key, APP_PRODUCT_TITLE, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size),
        ERROR_SUCCESS);
    RegCloseKey(key);
    // The entry starts the program with hide.
    EXPECT_NE(std::string(value).find(" hide"), std::string::npos) << value;
    if (::IsWindow(dlg.GetSafeHwnd()))
        dlg.DestroyWindow();
    unsetenv("KESTRIN_REGISTRY_DIR");
}

TEST_F(LoginOnScreen, TheStorePageLoadsFromTheStoreAndCallsItsView) {
    setenv("KESTRIN_STORE", Base().c_str(), 1);
    HWND top = rec.Make(WS_POPUP | WS_VISIBLE, RECT{0, 0, 1000, 660});
    CWnd host;
    host.Attach(top);
    {
        CMainHtmlView view;
        ASSERT_TRUE(view.Create(CRect(0, 0, 1000, 660), &host, IDC_PAGE_VIEW));
        view.Navigate2(BuildStorePageUrl(0, FALSE, "", "").GetString());
        // Loaded means the page has called its view and its document is attached.
        EXPECT_TRUE(gtkscreen::Until([&] { return view.m_bLoaded && view.GetBrowser()->HasDocument(); }, 20s))
            << view.GetBrowser()->LocationUrl().str();
        // No login is stored, so autologin ends as "0" once the page has been told.
        EXPECT_EQ(g_UserInfo.autologin, "0") << "no stored login: the page was told so";
        // Cards appear in #grid once the page has its data from the store.
        EXPECT_TRUE(gtkscreen::Until(
            [&] {
                return Eval(view, "String(document.querySelectorAll('#grid .card').length > 0)") == "true";
            },
            20s));
        ShotOf(top, "views_store_page.png");
        view.DestroyWindow();
    }
    host.Detach();
    DestroyWindow(top);
    unsetenv("KESTRIN_STORE");
}

// The narrowest view the program gives its pages: the mode skins' smallest window (740 x 440)
// less the frame's borders and caption band (2, 54, 2, 2).
constexpr int kNarrowestViewW = 736, kNarrowestViewH = 384;

// What of the elements a selector names sticks out of the view or is clipped by a box around
// it, and whether the page is wider than the view; "whole" when nothing does, "none" when no
// element of the selector is shown.
CString OutOfView(CVorHtmlView& v, const char* selector) {
    // A script that checks each shown element named by selector against the viewport width and
    // against every ancestor that clips its overflow, with half a pixel of leeway; elements of
    // zero size are skipped and not counted. The selector goes inside a double-quoted script
    // string, so it must hold no double quote or backslash.
    const std::string expr = std::string(R"((function (sel) {
  var w = document.documentElement.clientWidth, out = [], shown = 0;
  if (document.documentElement.scrollWidth > w)
    out.push("the page is " + document.documentElement.scrollWidth + " wide in " + w);
  document.querySelectorAll(sel).forEach(function (e) {
    var r = e.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) return;
    ++shown;
    var name = e.id || e.className || e.tagName;
    if (r.left < 0 || r.top < 0 || r.right > w + 0.5)
      out.push(name + " at " + Math.round(r.left) + ".." + Math.round(r.right));
    for (var p = e.parentElement; p; p = p.parentElement) {
      var s = getComputedStyle(p), b = p.getBoundingClientRect();
      if ((s.overflowX !== "visible" && (r.left < b.left - 0.5 || r.right > b.right + 0.5)) ||
          (s.overflowY !== "visible" && (r.top < b.top - 0.5 || r.bottom > b.bottom + 0.5)))
        out.push(name + " clipped by " + (p.id || p.className || p.tagName));
    }
  });
  return shown === 0 ? "none" : out.length ? out.join("; ") : "whole";
})(")") + selector + "\")";
    CString r;
    // "(no answer)" when there is no control or the script cannot be run, as in Eval.
    if (!v.GetBrowser() || !v.GetBrowser()->InvokeScript("eval", {CString(expr.c_str())}, &r))
        return CString("(no answer)");
    return r;
}

// Logged out, the store page's login form is whole in the narrowest view, fields and button.
TEST_F(LoginOnScreen, TheStorePagesLoginFormIsWholeInTheNarrowestView) {
    setenv("KESTRIN_STORE", Base().c_str(), 1);
    HWND top = rec.Make(WS_POPUP | WS_VISIBLE, RECT{0, 0, kNarrowestViewW, kNarrowestViewH});
    CWnd host;
    host.Attach(top);
    {
        CMainHtmlView view;
        ASSERT_TRUE(view.Create(CRect(0, 0, kNarrowestViewW, kNarrowestViewH), &host, IDC_PAGE_VIEW));
        view.Navigate2(BuildStorePageUrl(0, FALSE, "", "").GetString());
        ASSERT_TRUE(
            gtkscreen::Until([&] { return view.m_bLoaded && view.GetBrowser()->HasDocument(); }, 20s));
        CString seen;
        // "none" means the form is not shown yet and "(no answer)" that the page could not be
        // asked, so both keep the poll going.
        EXPECT_TRUE(gtkscreen::Until(
            [&] {
                seen = OutOfView(view, "#user-out, #user-out > *");
                return seen != "none" && seen != "(no answer)";
            },
            20s))
            << "the login form never showed";
        EXPECT_EQ(seen, "whole");
        // The header and everything in it must fit as well.
        EXPECT_EQ(OutOfView(view, "header, header *"), "whole");
        ShotOf(top, "views_store_page_narrowest.png");
        view.DestroyWindow();
    }
    host.Detach();
    DestroyWindow(top);
    unsetenv("KESTRIN_STORE");
}

// Both shelf pages' headers are whole in the narrowest view.
TEST_F(ViewsOnScreen, TheShelfPagesHeaderIsWholeInTheNarrowestView) {
    HWND top = rec.Make(WS_POPUP | WS_VISIBLE, RECT{0, 0, kNarrowestViewW, kNarrowestViewH});
    CWnd host;
    host.Attach(top);
    // Each page in a fresh view on the same host window.
    for (const char* page : {"Bookshelf.html", "Bookshelf2.html"}) {
        SCOPED_TRACE(page);
        CMyBooksHtmlView view;
        ASSERT_TRUE(view.Create(CRect(0, 0, kNarrowestViewW, kNarrowestViewH), &host, IDC_PAGE_VIEW));
        view.Navigate2((g_AppPathInfo.GetPageDir() + page).GetString());
        ASSERT_TRUE(gtkscreen::Until([&] { return view.m_bLoaded && view.m_spDoc; }, 20s));
        CString seen;
        // The wait's result is ignored; the last value seen is compared below.
        gtkscreen::Until(
            [&] {
                // The header, everything in it, and the tab bar.
                seen = OutOfView(view, ".shelf-head, .shelf-head *, .tabs");
                return seen != "none" && seen != "(no answer)";
            },
            20s);
        EXPECT_EQ(seen, "whole");
        ShotOf(top, (std::string("views_") + page + "_narrowest.png").c_str());
        view.DestroyWindow();
    }
    host.Detach();
    DestroyWindow(top);
}

} // namespace
