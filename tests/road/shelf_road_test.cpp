// The shelf page as the store's texts and the user's login reach it, in the real main window on
// the engine under Xvfb: items whose names, dates, ids and categories hold every character a
// record or a page could take for its own, downloaded from the store, each shown as given on one
// tile whose buttons act on its own record; and the header after a logoff on a store page (with
// the window resized, or the shelf page loaded again, in between).
#include "library/UserInfo.h"
#include "net/StoreRequests.h"
#include "platform/kernel/CodePage.h"
#include "platform/kernel/Process.h"
#include "tests/road/RoadFixture.h"

#include <sys/stat.h>

#include <cctype>

namespace {

using namespace roadtest;

// A query value: every byte but letters and digits as "%XX".
std::string Q(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// A JavaScript string literal of UTF-8 text (the page is asked in the program's code page, so
// the test gives texts as escapes that mean the same there).
std::string Js(const std::string& utf8) {
    std::string out = "\"";
    const std::wstring wide = [&] {
        std::wstring w;
        for (size_t i = 0; i < utf8.size();) {
            unsigned char c = static_cast<unsigned char>(utf8[i]);
            int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            unsigned cp = n == 1 ? c : c & (0xFF >> (n + 1));
            for (int k = 1; k < n; ++k)
                cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
            w += static_cast<wchar_t>(cp);
            i += n;
        }
        return w;
    }();
    char buf[8];
    for (wchar_t c : wide) {
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
        out += buf;
    }
    return out + "\"";
}

struct OddItem {
    const char* pid;       // what the store page asks for
    const char* recordPid; // the record's own id, as the store answers
    const char* sortId;
    const char* name;
    const char* date;
};

// Each name starts with its own mark, by which the test finds its tile.
const OddItem kOdd[] = {
    {"odd1", "odd1", "7;1", "#1 a;x,phantom,2,100,幽灵 2026,phantom", "2026 春;1"},
    {"odd2", "x;y,z \"q\" <b>&amp;", "8,2", "#2 Tom & Jerry &amp; \"q\" 'q' <b>x</b>", "<i>d</i>"},
    {"odd3", "odd3", "7;1", "#3 <img src=x onerror=\"window.pwned=1\"> 50% %41 back\\slash", "50%"},
    {"odd4", "odd4", "<9>", "#4 two\nlines\r\nend 数据表", "a\nb"},
    {"odd5", "odd5", "8,2", "#5 春季刊;特别版,第2期", "2026,02"},
};
const char* const kOddCategories = "<?xml version=\"1.0\" encoding=\"utf-8\"?><api>"
                                   "<sort id=\"7;1\" sort_name=\"时尚;潮流\"/><sort id=\"8,2\" "
                                   "sort_name=\"a,b &quot;c&quot; &lt;d&gt;&amp;amp;\"/>"
                                   "<sort id=\"&lt;9&gt;\" sort_name=\"50% off\"/></api>";

// The shelf header's user part as the user sees it: its two texts when shown, and whether the
// part lies inside the page's window, which spans its view.
const char* const kHeaderState =
    "(function () {"
    " var u = document.querySelector('.user'), s = document.getElementById('user-state'),"
    "     l = document.getElementById('login'), r = u.getBoundingClientRect();"
    " var shown = function (e) { return !e.classList.contains('hidden') && e.getClientRects().length > 0; };"
    " return (shown(s) ? s.textContent : '-') + ' ' + (shown(l) ? l.textContent : '-') +"
    "  (r.right <= window.innerWidth && r.width > 0 ? ' inside' : ' outside ' + Math.round(r.right)) +"
    "  ' ' + window.innerWidth + 'x' + window.innerHeight;"
    "})()";

TEST_F(Road, OddTextsFromTheStoreShowOnTheShelfOneTileEachWithEveryButtonWorking) {
    for (const OddItem& o : kOdd)
        Control("/_control/item?pid=" + std::string(o.pid) + "&type=mag&sort_id=" + Q(o.sortId) +
                "&name=" + Q(o.name) + "&date=" + Q(o.date) + "&record_pid=" + Q(o.recordPid));
    {
        CMyHttp http;
        CString body;
        const std::string answer = kOddCategories;
        http.GetUrl(CString((Base() + "/_control/categories?class=mag").c_str()), answer.data(),
                    static_cast<int>(answer.size()), "", body);
    }
    auto record = [&](const OddItem& o) { return Find("mag", AfxUtf8ToAnsi(o.recordPid).c_str()); };
    auto state = [&](const OddItem& o) { return DownState("mag", AfxUtf8ToAnsi(o.recordPid).c_str()); };

    ASSERT_TRUE(dlg.Create(IDD_HTMLVELKORS_DIALOG));
    dlg.ShowWindow(SW_SHOW);
    // The category list as the window fetches it at its start.
    ASSERT_TRUE(g_DownLoadManager.StartCategoryList(const_cast<char*>("MAG"), BuildSortClassUrl("mag"),
                                                    g_AppPathInfo.m_strMagClassXml));
    // All but the last come whole; the last is held after its first kilobyte.
    for (const OddItem& o : kOdd) {
        if (&o == &kOdd[std::size(kOdd) - 1])
            Control("/_control/fault?path=/packages/&count=1&piece=1000&gate=odd");
        g_DownLoadManager.AddDownLoad("mag", o.pid);
        const int want = &o == &kOdd[std::size(kOdd) - 1] ? DOWN_STATE_LOADING : DOWN_STATE_DONE;
        ASSERT_TRUE(gtkscreen::Until([&] { return state(o) == want; }, 30s)) << o.pid << ": " << state(o);
    }
    ASSERT_TRUE(gtkscreen::Until([] { return g_DownLoadManager.GetWorkerCount() <= 1; }, 20s));

    dlg.SendMessage(WM_TOOLBAR_CLICK, ID_TB_MY_BOOK);
    dlg.m_toolBar.SelectMyBook();
    CMyBooksHtmlView& shelf = dlg.m_shelfView;
    const CString all(std::to_string(std::size(kOdd)).c_str());
    // Gives the tile of item n (counted from 1) the id "odd-n", found by the mark its name starts
    // with; the page lists its tiles anew now and then, so this is asked again before each use.
    auto mark = [&](size_t n) {
        return WaitFor(shelf,
                       "(function () { var found = Array.prototype.filter.call("
                       "document.querySelectorAll('#grid .item'), function (e) {"
                       " return e.querySelector('.title').textContent.indexOf('#" +
                           std::to_string(n) +
                           " ') == 0; });"
                           " if (found.length != 1) return String(found.length);"
                           " found[0].id = 'odd-" +
                           std::to_string(n) + "'; return 'one'; })()",
                       "one");
    };
    // The state of item n's tile, "none" without one.
    auto tileState = [&](size_t n) {
        return "(function () { var e = Array.prototype.filter.call(document.querySelectorAll('#grid .item'),"
               " function (e) { return e.querySelector('.title').textContent.indexOf('#" +
               std::to_string(n) + " ') == 0; })[0]; return e ? e.getAttribute('data-state') : 'none'; })()";
    };
    auto clickOn = [&](size_t n, const char* button) {
        return mark(n) == "one" && Click(shelf, "#odd-" + std::to_string(n) + " " + button);
    };
    ASSERT_EQ(WaitFor(shelf, "String(document.querySelectorAll('#grid .item').length)", all), all)
        << "one tile each, no more";
    // Each tile gets an id of the test's own, found by the mark its name starts with.
    for (size_t i = 0; i < std::size(kOdd); ++i) {
        const OddItem& o = kOdd[i];
        SCOPED_TRACE(o.name);
        const std::string tile = "#odd-" + std::to_string(i + 1);
        ASSERT_EQ(mark(i + 1), "one");
        EXPECT_EQ(Eval(shelf, "document.querySelector('" + tile + " .title').textContent"), Gbk(o.name));
        EXPECT_EQ(Eval(shelf, "document.querySelector('" + tile + " .cover-name').textContent"), Gbk(o.name));
        EXPECT_EQ(Eval(shelf, "document.querySelector('" + tile + " .date').textContent"), Gbk(o.date));
        EXPECT_EQ(Eval(shelf, "document.querySelector('" + tile +
                                  "').getAttribute('data-pid') == " + Js(o.recordPid)),
                  "true");
    }
    EXPECT_EQ(Eval(shelf, "String(window.pwned) + document.querySelectorAll('#grid img:not(.cover img), "
                          "#grid script, #tabs img').length"),
              "undefined0")
        << "markup in a store text was taken as markup";
    // The categories: their names as the store gave them, and each tab lists its own items.
    EXPECT_EQ(Eval(shelf, "Array.prototype.map.call(document.querySelectorAll('#tabs .tab'),"
                          " function (t) { return t.textContent; }).join('|')"),
              Gbk("最近阅读|全部|时尚;潮流|a,b \"c\" <d>&amp;|50% off"));
    EXPECT_EQ(
        Eval(shelf, "document.querySelector('#tabs .tab:nth-child(4)').getAttribute('data-category') == " +
                        Js("id_8,2")),
        "true");
    ShotWhenPainted(shelf, "road_shelf_odd_names.png");
    ASSERT_TRUE(Click(shelf, "#tabs .tab:nth-child(4)"));
    EXPECT_EQ(WaitFor(shelf,
                      "Array.prototype.map.call(document.querySelectorAll('#grid .item .title'),"
                      " function (t) { return t.textContent.substring(0, 2); }).sort().join('|')",
                      "#2|#5"),
              "#2|#5")
        << "the category of id \"8,2\" lists its two items";
    ASSERT_TRUE(Click(shelf, "#tabs .tab:nth-child(2)"));
    ASSERT_EQ(WaitFor(shelf, "String(document.querySelectorAll('#grid .item').length)", all), all);

    // Pause and start the held one.
    const OddItem& held = kOdd[4];
    ASSERT_TRUE(clickOn(5, ".act-stop"));
    ASSERT_TRUE(gtkscreen::Until([&] { return state(held) == DOWN_STATE_STOPPED; }, 20s));
    EXPECT_EQ(WaitFor(shelf, tileState(5), "0"), "0");
    ASSERT_TRUE(clickOn(5, ".act-start"));
    ASSERT_TRUE(gtkscreen::Until([&] { return state(held) == DOWN_STATE_DONE; }, 30s)) << state(held);
    EXPECT_EQ(WaitFor(shelf, tileState(5), "2"), "2");

    // The folder of the first: the file manager gets its record's own package.
    const std::string opener = dir.sub("opener.sh");
    WriteFileBytes(opener, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$0.out.tmp\"\n"
                           "mv \"$0.out.tmp\" \"$0.out\"\n");
    chmod(opener.c_str(), 0755);
    AfxSetDesktopOpener(opener.c_str());
    ASSERT_TRUE(clickOn(1, ".act-folder"));
    const bool opened = gtkscreen::Until([&] { return fs::exists(opener + ".out"); }, 20s);
    AfxSetDesktopOpener(nullptr);
    ASSERT_TRUE(opened);
    std::string package;
    {
        CMagShelfLock lock;
        AfxMapPath(record(kOdd[0])->savepath.GetString(), package);
    }
    EXPECT_EQ(ReadFileBytes(opener + ".out"), "[" + fs::path(package).parent_path().string() + "]");

    // Reading the one whose id is the store's odd text opens its own package.
    ASSERT_TRUE(clickOn(2, ".act-open"));
    ASSERT_TRUE(gtkscreen::Until([&] { return dlg.m_pHtmlDlg->IsWindowVisible() != FALSE; }, 20s))
        << "no reader";
    EXPECT_EQ(dlg.m_strLastPath, record(kOdd[1])->savepath);
    CVorHtmlView& reader = dlg.m_pHtmlDlg->m_view;
    ASSERT_TRUE(
        gtkscreen::Until([&] { return reader.GetBrowser() && reader.GetBrowser()->HasDocument(); }, 20s));
    // Back on the shelf, the page lists its items anew: its tiles of before go.
    Eval(shelf, "Array.prototype.forEach.call(document.querySelectorAll('#grid .item'),"
                " function (e) { e.setAttribute('data-before', '1'); }); 1");
    ASSERT_TRUE(ScriptClick(reader, "#head button:last-child"));
    ASSERT_TRUE(gtkscreen::Until([&] { return dlg.m_shelfView.IsWindowVisible() != FALSE; }, 20s));
    ASSERT_EQ(WaitFor(shelf,
                      "document.querySelectorAll('#grid .item[data-before]').length + ' ' +"
                      " document.querySelectorAll('#grid .item').length",
                      CString(("0 " + std::string(all)).c_str())),
              CString(("0 " + std::string(all)).c_str()));

    // Deleting it asks about it by its name, and takes its record, its package and its tile, and
    // nothing else.
    std::string package2;
    {
        CMagShelfLock lock;
        AfxMapPath(record(kOdd[1])->savepath.GetString(), package2);
    }
    ASSERT_TRUE(fs::exists(package2));
    std::string asked;
    AnswerTheBox(IDOK, &asked);
    ASSERT_TRUE(clickOn(2, ".act-delete"));
    ASSERT_TRUE(gtkscreen::Until([&] { return state(kOdd[1]) == -1; }, 20s));
    EXPECT_NE(asked.find(kOdd[1].name), std::string::npos) << asked;
    EXPECT_EQ(WaitFor(shelf, "String(document.querySelectorAll('#grid .item').length)", "4"), "4");
    EXPECT_EQ(Eval(shelf, tileState(2)), "none");
    EXPECT_FALSE(fs::exists(package2));
    for (const OddItem* o : {&kOdd[0], &kOdd[2], &kOdd[3], &kOdd[4]})
        EXPECT_EQ(state(*o), DOWN_STATE_DONE) << o->pid;
    ShotWhenPainted(shelf, "road_shelf_odd_names_after.png");
}

TEST_F(Road, AfterALogoffOnAStorePageTheShelfHeaderSaysLoggedOut) {
    ASSERT_TRUE(dlg.Create(IDD_HTMLVELKORS_DIALOG));
    dlg.ShowWindow(SW_SHOW);
    CMainHtmlView& store = dlg.m_magView;
    CMyBooksHtmlView& shelf = dlg.m_shelfView;
    // The store page shows the user ("" for nobody): the one asked for since the login.
    auto storeShows = [&](const char* user) {
        return gtkscreen::Until(
            [&] {
                return store.GetBrowser()->HasDocument() &&
                       Eval(store, "document.getElementById('user-name').textContent") == user;
            },
            20s);
    };
    auto viewSize = [&] {
        RECT r{};
        ::GetClientRect(shelf.GetSafeHwnd(), &r);
        return std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
    };
    auto loggedIn = [&](const char* name) { return Gbk(name) + " - inside " + CString(viewSize().c_str()); };
    auto loggedOut = [&] { return Gbk("未登录 登录 inside ") + CString(viewSize().c_str()); };

    // What may come between the login and the logoff.
    struct Between {
        const char* what;
        const char* shot;
    };
    const Between meanwhile[] = {{"nothing", "road_shelf_logged_off.png"},
                                 {"a resize", "road_shelf_logged_off_after_resize.png"},
                                 {"a reload", "road_shelf_logged_off_after_reload.png"}};
    for (const auto& [between, shot] : meanwhile) {
        SCOPED_TRACE(between);
        ASSERT_TRUE(storeShows(""));
        // Logged in with the store page's form; the client keeps the user and reloads its store.
        Eval(store, "document.getElementById('login-name').value = 'reader';"
                    "document.getElementById('login-pass').value = 'pa ss&#1';"
                    "document.getElementById('user-out').requestSubmit(); 1");
        ASSERT_TRUE(gtkscreen::Until([] { return g_UserInfo.userid == "1001"; }, 20s)) << "no login";
        ShowShelfTab();
        ASSERT_TRUE(
            gtkscreen::Until([&] { return shelf.m_bLoaded && shelf.GetBrowser()->HasDocument(); }, 20s));
        EXPECT_EQ(WaitFor(shelf, kHeaderState, loggedIn("已登录")), loggedIn("已登录"));
        if (std::string(between) == "a reload") {
            // The page comes anew (as after its engine's process ended) while the user is logged in.
            Eval(shelf, "window.oldPage = 1");
            shelf.Navigate2(dlg.ShelfUrl().GetString());
            ASSERT_EQ(WaitFor(shelf, "typeof window.oldPage", "undefined"), "undefined");
            EXPECT_EQ(WaitFor(shelf, kHeaderState, loggedIn("已登录")), loggedIn("已登录"));
        }

        // Back on the store page, where the user logs off.
        ShowStoreTab();
        ASSERT_TRUE(storeShows("reader"));
        if (std::string(between) == "a resize") {
            // The window made smaller while the shelf is hidden: by the manager, as a person at
            // the window's edge does, when there is one.
            CRect rc;
            dlg.GetWindowRect(&rc);
            const std::string before = viewSize();
            if (XvfbDisplay::WindowManagerWanted())
                ASSERT_TRUE(gtkscreen::Command(
                    "xdotool windowsize " +
                    std::to_string(gtkscreen::XidOf(*m_presenter, dlg.GetSafeHwnd())) + " " +
                    std::to_string(rc.Width() - 160) + " " + std::to_string(rc.Height() - 80)));
            else
                dlg.SetWindowPos(nullptr, 0, 0, rc.Width() - 160, rc.Height() - 80,
                                 SWP_NOZORDER | SWP_NOMOVE);
            ASSERT_TRUE(gtkscreen::Until([&] { return viewSize() != before; }, 20s))
                << "the views were not laid out again: " << viewSize();
            Settle();
            ASSERT_TRUE(storeShows("reader"));
        }
        ASSERT_TRUE(ScriptClick(store, "#logoff"));
        EXPECT_TRUE(g_UserInfo.userid.IsEmpty());

        ShowShelfTab();
        CString header;
        EXPECT_TRUE(gtkscreen::Until(
            [&] {
                header = Eval(shelf, kHeaderState);
                return header == loggedOut();
            },
            20s))
            << header.str() << " with a view " << viewSize() << " wide";
        ShotWhenPainted(shelf, shot);
        ShowStoreTab();
    }
}

// The shelf page loaded anew while a store page covers it, by the store page's mode button (the
// shelf page of the other mode) and as after its engine's process ended (the same page), then
// shown, once its load has ended or while it still loads: the page of the mode is drawn, and
// what its script changes from then on reaches the screen. Each way is taken several times in
// turn, since whatever went wrong would go wrong in some rounds only.
TEST_F(Road, AShelfPageLoadedWhileHiddenIsDrawnAndShowsEveryChangeOnceShown) {
    ASSERT_TRUE(dlg.Create(IDD_HTMLVELKORS_DIALOG));
    dlg.ShowWindow(SW_SHOW);
    CMainHtmlView& store = dlg.m_magView;
    CMyBooksHtmlView& shelf = dlg.m_shelfView;
    // The page the shelf shows now is a new one, of the mode the program is in (the shelf of the
    // simple mode has a body of class "enter").
    auto newPageOfTheMode = [&] {
        const std::string want = g_nUserMode == 1 ? "enter" : "";
        return CString(("undefined " + want).c_str());
    };
    const char* const kNewPage = "typeof window.oldPage + ' ' + document.body.className";
    // The top row of the page view on the screen has the shelf head's colour of the mode: brown,
    // or blue in the simple mode, where the store page's head is another blue.
    auto headShown = [&](const std::string& shot) {
        RECT window{}, view{};
        ::GetWindowRect(dlg.GetSafeHwnd(), &window);
        ::GetWindowRect(shelf.GetSafeHwnd(), &view);
        cairo_surface_t* s = gtkscreen::Shot(window, XvfbDisplay::ShotPath(shot));
        if (!s)
            return false;
        cairo_surface_flush(s);
        const int x = view.left - window.left + 4, y = view.top - window.top + 1;
        const uint32_t seen = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                                y * cairo_image_surface_get_stride(s))[x];
        cairo_surface_destroy(s);
        const uint32_t want = g_nUserMode == 1 ? 0x365a6d : 0x6d5239;
        for (int shift : {0, 8, 16})
            if (std::abs(static_cast<int>(seen >> shift & 0xFF) - static_cast<int>(want >> shift & 0xFF)) > 4)
                return false;
        return true;
    };

    ASSERT_TRUE(gtkscreen::Until([&] { return store.GetBrowser()->HasDocument(); }, 20s));
    ShowShelfTab();
    ASSERT_TRUE(gtkscreen::Until([&] { return shelf.m_bLoaded && shelf.GetBrowser()->HasDocument(); }, 20s));
    enum How { ModeButton, Reload };
    const struct {
        How how;
        bool showWhileLoading;
    } ways[] = {{ModeButton, false}, {Reload, false}, {ModeButton, true}, {Reload, true}};
    for (int round = 0; round < 3; ++round) {
        for (const auto& [how, showWhileLoading] : ways) {
            const std::string name = std::string(how == ModeButton ? "mode" : "reload") +
                                     (showWhileLoading ? "_shown_loading_" : "_loaded_hidden_") +
                                     std::to_string(round);
            SCOPED_TRACE(name);
            ShowStoreTab();
            ASSERT_TRUE(gtkscreen::Until([&] { return store.GetBrowser()->HasDocument(); }, 20s));
            ASSERT_EQ(Eval(shelf, "window.oldPage = 1; String(window.oldPage)"), "1");
            if (how == ModeButton)
                ASSERT_TRUE(ScriptClick(store, "#mode"));
            else
                shelf.Navigate2(dlg.ShelfUrl().GetString());
            if (!showWhileLoading) {
                ASSERT_EQ(WaitFor(shelf, kNewPage, newPageOfTheMode()), newPageOfTheMode());
                ASSERT_FALSE(shelf.IsWindowVisible());
            }
            ShowShelfTab();
            // A change asked of the page before its new document is there goes with the old one.
            ASSERT_EQ(WaitFor(shelf, kNewPage, newPageOfTheMode()), newPageOfTheMode());
            EXPECT_TRUE(gtkscreen::Until([&] { return headShown("road_hidden_" + name + "_head.png"); }, 20s))
                << "the shelf head of mode " << g_nUserMode << " is not on the screen";
            ShotWhenPainted(shelf, ("road_hidden_" + name + ".png").c_str());
        }
    }
}

} // namespace
