// The road tests' window and fixture: the real main window on the engine under Xvfb, with the
// replacement store as its peer and a data root of the test's own, and what the tests do to it as
// a person would (clicks where a page shows its controls, a page's own clicks, screenshots once
// the page is painted) or read from it (a page's state through the script bridge).
#pragma once

#include "app/HtmlDlg.h"
#include "app/HtmlVelkorsDlg.h"
#include "contentserver/ServerHost.h"
#include "foundation/AppPathInfo.h"
#include "library/MagShelf.h"
#include "net/DownLoadManager.h"
#include "net/MyHttp.h"
#include "net/UpdateCheck.h"
#include "platform/kernel/FileSys.h"
#include "platform/web/WebKitBrowser.h"
#include "res/resource.h"
#include "tests/gtk/GtkScreen.h"
#include "tests/net/StorePeer.h"
#include "tests/support/DataRoot.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestFiles.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace roadtest {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The window without what reaches beyond the road: no category lists or update check. Its local
// server listens on a free port.
class RoadDlg : public CHtmlVelkorsDlg {
protected:
    void StartCategoryLists() override {}
    void StartUpdates() override {}
};

class Road : public WithStore<gtkscreen::ScreenTest> {
protected:
    void SetUp() override {
        gtkscreen::ScreenTest::SetUp();
        env.Set("KESTRIN_STORE", Base());
        CVorHtmlView::SetBrowserFactory([](HWND h) -> std::unique_ptr<afxweb::IBrowserControl> {
            return afxweb::CreateWebKitBrowser(h);
        });
        UseTestDataRoot(dir);
        g_nServerPort = PeerProcess::FreePort();
        // The skin and the pages as the installer puts them: out of the program's own resources.
        dlg.m_packInfo.DeployComponents();
        dlg.LoadSkin("WinSkin3.xml");
        Control("/_control/reset");
    }
    void TearDown() override {
        Control("/_control/release?all=1");
        if (::IsWindow(dlg.GetSafeHwnd()))
            dlg.DestroyWindow();
        g_pMainDlg.Clear();
        gtkscreen::Until([] { return g_DownLoadManager.GetWorkerCount() == 0; }, 20s);
        CVorHtmlView::SetBrowserFactory([](HWND) { return std::unique_ptr<afxweb::IBrowserControl>(); });
        gtkscreen::ScreenTest::TearDown();
    }

    // The shelf's and the magazine store's tabs, switched as the tool bar's own buttons do.
    void ShowShelfTab() {
        dlg.SendMessage(WM_TOOLBAR_CLICK, ID_TB_MY_BOOK);
        dlg.m_toolBar.SelectMyBook();
    }
    void ShowStoreTab() {
        dlg.SendMessage(WM_TOOLBAR_CLICK, ID_TB_HOME);
        dlg.m_toolBar.SelectHome();
    }

    static std::string Control(const std::string& pathAndQuery) {
        CMyHttp http;
        CString body;
        http.GetUrl(CString((Base() + pathAndQuery).c_str()), nullptr, 0, "", body);
        return body.str();
    }
    static CString Eval(CVorHtmlView& v, const std::string& expr) {
        CString r;
        if (!v.GetBrowser() || !v.GetBrowser()->InvokeScript("eval", {CString(expr)}, &r))
            return CString("(no answer)");
        return r;
    }
    // Waits until the page's expression has the value; the last value seen otherwise.
    CString WaitFor(CVorHtmlView& v, const std::string& expr, const CString& want,
                    std::chrono::seconds bound = 20s) {
        CString got;
        gtkscreen::Until(
            [&] {
                got = Eval(v, expr);
                return got == want;
            },
            bound);
        return got;
    }
    // A person's click on the element the selector finds: the pointer goes to its middle on the
    // screen and presses the first button.
    bool Click(CVorHtmlView& v, const std::string& selector) {
        Settle();
        CString at =
            Eval(v, "(function () { var e = document.querySelector(\"" + selector +
                        "\"); if (!e) return ''; e.scrollIntoView({block: 'center'});"
                        " var r = e.getBoundingClientRect();"
                        " return Math.round(r.left + r.width / 2) + ' ' + Math.round(r.top + r.height / 2);"
                        " })()");
        int x = 0, y = 0;
        if (std::sscanf(at.GetString(), "%d %d", &x, &y) != 2)
            return false;
        RECT r{};
        ::GetWindowRect(v.GetSafeHwnd(), &r);
        return gtkscreen::Command("xdotool mousemove --sync " + std::to_string(r.left + x) + " " +
                                  std::to_string(r.top + y) + " click 1");
    }
    // The same click given by the page's own script, inside the program's call: the page handles
    // it while the program waits for it, so no other call of ours can reach the page meanwhile.
    bool ScriptClick(CVorHtmlView& v, const std::string& selector) {
        return Eval(v, "(function () { var e = document.querySelector(\"" + selector +
                           "\"); if (!e) return 'none'; e.click(); return 'clicked'; })()") == "clicked";
    }
    // The main window's picture, into the build folder as name, once it shows the page as its
    // document is now. The engine hands its frames to the window on its own time, so the page
    // first shows a mark in its corner and then takes it away again: a picture with the mark
    // gone was painted after everything before it.
    void ShotWhenPainted(CVorHtmlView& v, const char* name) {
        RECT window{}, view{};
        ::GetWindowRect(dlg.GetSafeHwnd(), &window);
        ::GetWindowRect(v.GetSafeHwnd(), &view);
        // The mark goes in the bottom corner: the reading window's tool strip covers the top.
        const int x = view.left - window.left + 2, y = view.bottom - window.top - 3;
        const std::string path = XvfbDisplay::ShotPath(name);
        auto marked = [&](bool& mark) {
            Settle();
            cairo_surface_t* shot = gtkscreen::Shot(window, path);
            if (!shot)
                return false;
            cairo_surface_flush(shot);
            auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(shot) +
                                                          y * cairo_image_surface_get_stride(shot));
            mark = (row[x] & 0xFFFFFF) == 0xFF00FF;
            cairo_surface_destroy(shot);
            return true;
        };
        EXPECT_EQ(Eval(v, "var m = document.createElement('div'); m.id = 'road-mark';"
                          "m.style.cssText = 'position:fixed;left:0;bottom:0;width:6px;height:6px;"
                          "background:#ff00ff;z-index:2147483647'; document.body.appendChild(m); 1"),
                  "1")
            << name << ": the page took no mark";
        bool mark = false;
        EXPECT_TRUE(gtkscreen::Until([&] { return marked(mark) && mark; }, 20s))
            << name << ": no mark shown at " << x << "," << y << " of the window at " << window.left << ","
            << window.top << "," << window.right << "," << window.bottom << "; the page's window is "
            << Eval(v, "window.innerWidth + 'x' + window.innerHeight").str() << " in a view at " << view.left
            << "," << view.top << "," << view.right << "," << view.bottom;
        Eval(v, "document.getElementById('road-mark').remove(); 1");
        EXPECT_TRUE(gtkscreen::Until([&] { return marked(mark) && !mark; }, 20s))
            << name << ": the mark stays";
    }
    // The next message box the program shows (the page's confirm among them) is answered with
    // answer from inside its own loop, its text noted in *text.
    void AnswerTheBox(int answer, std::string* text) {
        gtkscreen::WhenShown(GTK_TYPE_MESSAGE_DIALOG, [answer, text](GtkWidget* d) {
            gchar* t = nullptr;
            g_object_get(d, "text", &t, nullptr);
            *text = t ? t : "";
            g_free(t);
            gtk_dialog_response(GTK_DIALOG(d), answer);
        });
    }
    CMagInfo* Find(const char* type, const char* pid) {
        CMagShelfLock lock;
        return g_MagShelf.Find(type, pid);
    }
    // The record's down state, -1 without a record; waited for after a click before the page is
    // asked anything, so that no call reaches the page while it still handles the click.
    int DownState(const char* type, const char* pid) {
        CMagShelfLock lock;
        CMagInfo* m = g_MagShelf.Find(type, pid);
        return m ? m->down : -1;
    }

    ScopedEnv env;
    TempDir dir{"kestrin_road_"};
    RoadDlg dlg;
};

// Text in the program's code page, as the page's answers come.
inline CString Gbk(const char* utf8) {
    return CString(AfxUtf8ToAnsi(utf8).c_str());
}

// The state of one item's tile as the shelf page shows it: its state, a "failed" mark, the width
// of its progress and its badge's text; "none" without a tile.
inline std::string TileState(const std::string& pid) {
    return "(function () { var e = document.querySelector('.item[data-pid=" + pid +
           "]'); return e ? e.getAttribute('data-state') + (e.classList.contains('failed') ? ' failed ' : ' "
           "') +"
           " e.querySelector('.fill').style.width + ' ' + e.querySelector('.badge').textContent : 'none'; "
           "})()";
}

} // namespace roadtest
