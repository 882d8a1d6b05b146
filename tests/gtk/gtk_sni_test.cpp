// The notification area as StatusNotifierItems: a private session bus (dbus-daemon) and, on a
// thread of its own, a watcher with a host as a desktop runs them (tests/support/SniWatcher.h);
// the test calls the item as a host does and reads its properties. A watcher that comes later,
// goes away or starts again is followed: the icon joins it, waits in the XEmbed tray meanwhile,
// and the program hears of each watcher that comes.
#include "platform/gdi/WinGdi.h"
#include "platform/gtk/GtkShell.h"
#include "platform/shell/ShellApi.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/SniWatcher.h"
#include "tests/support/TrayerPeer.h"
#include "tests/gtk/GtkScreen.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace {

using gtkscreen::Until;
using Lines = std::vector<std::string>;

const UINT kTrayMessage = 0x7E9;

class SniTest : public gtkscreen::ScreenTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(gtkscreen::OpenDisplay());
        ASSERT_TRUE(bus.Start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}))
            << "no dbus-daemon";
        address = bus.FirstLine();
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        ScreenTest::SetUp();
        owner = rec.Make(WS_POPUP, RECT{0, 0, 10, 10});
        rec.Name(owner, "w");
        rec.SetAnswer([this](HWND h, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
            if (h == owner && m == RegisterWindowMessageA("TaskbarCreated"))
                ++announced;
            if (h != owner || m != kTrayMessage)
                return std::nullopt;
            notes.push_back(std::to_string(w) + " " + std::to_string(LOWORD(l)));
            if (LOWORD(l) == WM_RBUTTONUP) {
                HMENU menu = CreatePopupMenu();
                AppendMenuA(menu, MF_STRING, 101, "&Open");
                AppendMenuA(menu, MF_STRING, 103, "E&xit");
                // The person picks the last item once the menu is up.
                g_timeout_add(
                    10,
                    [](gpointer) -> gboolean {
                        GList* all = gtk_window_list_toplevels();
                        bool done = false;
                        for (GList* l = all; l && !done; l = l->next) {
                            GtkWidget* child =
                                GTK_IS_WINDOW(l->data) ? gtk_bin_get_child(GTK_BIN(l->data)) : nullptr;
                            if (!child || !GTK_IS_MENU(child) || !gtk_widget_get_mapped(child))
                                continue;
                            GList* items = gtk_container_get_children(GTK_CONTAINER(child));
                            gtk_menu_shell_activate_item(GTK_MENU_SHELL(child),
                                                         GTK_WIDGET(g_list_last(items)->data), TRUE);
                            g_list_free(items);
                            done = true;
                        }
                        g_list_free(all);
                        return done ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
                    },
                    nullptr);
                POINT at{};
                GetCursorPos(&at);
                TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, owner, nullptr);
                DestroyMenu(menu);
            }
            return 0;
        });
    }
    void TearDown() override {
        if (IsWindow(owner))
            DestroyWindow(owner);
        ScreenTest::TearDown();
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    BOOL Add(DWORD message = NIM_ADD, const char* tip = "Kiosk") {
        NOTIFYICONDATAA d;
        std::memset(&d, 0, sizeof d);
        d.cbSize = sizeof d;
        d.hWnd = owner;
        d.uID = 1;
        d.uFlags = NIF_MESSAGE | NIF_TIP;
        d.uCallbackMessage = kTrayMessage;
        std::strcpy(d.szTip, tip);
        return Shell_NotifyIconA(message, &d);
    }
    // A host's call to the item, from a connection of the host's own.
    void CallItem(const std::string& name, const char* method) {
        ASSERT_TRUE(SniCallItem(address, name, method));
    }
    // Whether an area shows the icon now, as the program asks it; where, in *area.
    HRESULT Shown(RECT* area = nullptr) { return gtkscreen::IconShown(owner, 1, area); }

    PeerProcess bus;
    std::string address;
    testwin::Recorder rec;
    HWND owner = nullptr;
    Lines notes;
    int announced = 0; // TaskbarCreated messages the window got
};

TEST_F(SniTest, ItemRegistersAndAHostsCallsBecomeNotifications) {
    EXPECT_FALSE(Add()) << "a bus without a watcher is no notification area";
    FakeWatcher watcher(address);
    ASSERT_TRUE(watcher.Ok());
    ASSERT_TRUE(Add());
    std::string name;
    ASSERT_TRUE(m_presenter->Tray().IsItem(owner, 1, &name)) << "preferred over the XEmbed tray";
    EXPECT_TRUE(Until([&] { return !watcher.Items().empty(); }));
    EXPECT_EQ(watcher.Items(), (std::vector<std::string>{name}));
    EXPECT_EQ(Shown(), S_OK);

    // The tip as a host reads it; the item answers from this thread's loop, so a thread asks.
    std::atomic<bool> asked{false};
    std::string tip;
    std::thread host([&] {
        GDBusConnection* c = afxgtk::SniOpenBus();
        GVariant* r = c ? g_dbus_connection_call_sync(
                              c, name.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                              "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", "ToolTip"),
                              G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr)
                        : nullptr;
        if (r) {
            GVariant* v = nullptr;
            g_variant_get(r, "(v)", &v);
            const char* title = nullptr;
            g_variant_get(v, "(&sa(iiay)&s&s)", nullptr, nullptr, &title, nullptr);
            tip = title ? title : "";
            g_variant_unref(v);
            g_variant_unref(r);
        }
        if (c)
            g_object_unref(c);
        asked = true;
    });
    EXPECT_TRUE(Until([&] { return asked.load(); }));
    host.join();
    EXPECT_EQ(tip, "Kiosk");

    // A right click: the program's menu opens and its choice arrives.
    CallItem(name, "ContextMenu");
    EXPECT_TRUE(
        Until([&] { return std::count(rec.Log().begin(), rec.Log().end(), "w WM_COMMAND 103") == 1; }));
    EXPECT_EQ(Lines(notes.begin(), notes.begin() + std::min<size_t>(2, notes.size())),
              (Lines{"1 " + std::to_string(WM_RBUTTONDOWN), "1 " + std::to_string(WM_RBUTTONUP)}));

    // Two quick activations: the second is the double click.
    notes.clear();
    CallItem(name, "Activate");
    CallItem(name, "Activate");
    EXPECT_TRUE(Until([&] { return notes.size() >= 4; }));
    EXPECT_EQ(notes, (Lines{"1 " + std::to_string(WM_LBUTTONDOWN), "1 " + std::to_string(WM_LBUTTONUP),
                            "1 " + std::to_string(WM_LBUTTONDBLCLK), "1 " + std::to_string(WM_LBUTTONUP)}));

    // Deleted: the name leaves the bus.
    NOTIFYICONDATAA d;
    std::memset(&d, 0, sizeof d);
    d.cbSize = sizeof d;
    d.hWnd = owner;
    d.uID = 1;
    EXPECT_TRUE(Shell_NotifyIconA(NIM_DELETE, &d));
    EXPECT_FALSE(m_presenter->Tray().IsItem(owner, 1));
}

// A desktop whose shell starts after the program, and restarts while it runs: the watcher that
// comes is announced and takes the icon then; while none runs the icon waits in the XEmbed tray
// (here, trayer takes it), and a watcher that starts again gets the item registered again.
TEST_F(SniTest, AWatcherThatComesLaterOrStartsAgainGetsTheItemAndTheXEmbedTrayHasItMeanwhile) {
    EXPECT_FALSE(Add()) << "no watcher and no tray yet";
    auto watcher = std::make_unique<FakeWatcher>(address);
    ASSERT_TRUE(watcher->Ok());
    ASSERT_TRUE(Until([&] { return announced > 0; })) << "the watcher that came was not announced";
    ASSERT_TRUE(Add());
    std::string name;
    ASSERT_TRUE(m_presenter->Tray().IsItem(owner, 1, &name));
    ASSERT_TRUE(Until([&] { return watcher->Items() == std::vector<std::string>{name}; }));
    EXPECT_EQ(Shown(), S_OK);

    // The shell ends: nothing shows the icon until a tray comes, which then has it.
    watcher.reset();
    EXPECT_TRUE(Until([&] { return Shown() == E_FAIL; })) << "shown by a watcher that is gone";
    EXPECT_TRUE(Until([&] { return !m_presenter->Tray().IsItem(owner, 1); }));
    PeerProcess tray;
    ASSERT_TRUE(StartTrayer(tray));
    RECT area{};
    // Placed in trayer's panel at the screen's top left corner, which the panel may reach only
    // after it is mapped.
    ASSERT_TRUE(Until([&] {
        return Shown(&area) == S_OK && area.right > area.left && area.left >= 0 && area.top >= 0 &&
               area.right <= 120 && area.bottom <= 32;
    })) << "the XEmbed tray never took the icon";
    // Its clicks come from there now.
    notes.clear();
    const POINT c{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
    ASSERT_TRUE(gtkscreen::Command("xdotool mousemove " + std::to_string(c.x) + " " + std::to_string(c.y) +
                                   " click 1"));
    EXPECT_TRUE(Until([&] { return notes.size() >= 2; })) << testing::PrintToString(notes);

    // The shell starts again: the item registers with it, and the tray's icon goes.
    const int before = announced;
    watcher = std::make_unique<FakeWatcher>(address);
    ASSERT_TRUE(watcher->Ok());
    std::string again;
    EXPECT_TRUE(Until([&] { return m_presenter->Tray().IsItem(owner, 1, &again); }));
    EXPECT_TRUE(Until([&] { return !watcher->Items().empty(); })) << "never registered with the new watcher";
    EXPECT_EQ(watcher->Items(), std::vector<std::string>{again});
    EXPECT_TRUE(Until([&] { return announced > before; }));
    RECT where{};
    EXPECT_EQ(Shown(&where), S_OK);
    EXPECT_FALSE(m_presenter->Tray().IconArea(owner, 1, &where)) << "still in the XEmbed tray as well";
    // A host's Activate reaches the program from the new watcher's item.
    notes.clear();
    CallItem(again, "Activate");
    EXPECT_TRUE(Until([&] { return notes.size() >= 2; }));
    EXPECT_EQ(notes, (Lines{"1 " + std::to_string(WM_LBUTTONDOWN), "1 " + std::to_string(WM_LBUTTONUP)}));

    // Replaced before the program hears the old one end (a shell that restarts at once): the same
    // item registers with the new one.
    watcher.reset();
    watcher = std::make_unique<FakeWatcher>(address);
    ASSERT_TRUE(watcher->Ok());
    EXPECT_TRUE(Until([&] { return watcher->Items() == std::vector<std::string>{again}; }))
        << testing::PrintToString(watcher->Items());
    EXPECT_EQ(Shown(), S_OK);

    // Without either, nothing shows it.
    tray.Stop();
    watcher.reset();
    EXPECT_TRUE(Until([&] { return Shown() == E_FAIL; }));
}

} // namespace
