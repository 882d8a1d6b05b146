// The shelf page as the store's texts and the user's login reach it, in the real main window on
// the engine under Xvfb: the header after a logoff on a store page (with the window resized, or
// the shelf page loaded again, in between).
#include "library/UserInfo.h"
#include "tests/road/RoadFixture.h"

namespace {

using namespace roadtest;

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
    // Tabs switched as the tool bar's own buttons do.
    auto showShelf = [&] {
        dlg.SendMessage(WM_TOOLBAR_CLICK, ID_TB_MY_BOOK);
        dlg.m_toolBar.SelectMyBook();
    };
    auto showStore = [&] {
        dlg.SendMessage(WM_TOOLBAR_CLICK, ID_TB_HOME);
        dlg.m_toolBar.SelectHome();
    };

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
        showShelf();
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
        showStore();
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
        }
        ASSERT_TRUE(ScriptClick(store, "#logoff"));
        EXPECT_TRUE(g_UserInfo.userid.IsEmpty());

        showShelf();
        CString header;
        EXPECT_TRUE(gtkscreen::Until(
            [&] {
                header = Eval(shelf, kHeaderState);
                return header == loggedOut();
            },
            20s))
            << header.str() << " with a view " << viewSize() << " wide";
        ShotWhenPainted(shelf, shot);
        showStore();
    }
}

} // namespace
