// The notification area as StatusNotifierItems: a private session bus (dbus-daemon) and, on a
// thread of its own, a watcher with a host as a desktop runs them; the test calls the item as a
// host does and reads its properties.
#include "platform/gdi/WinGdi.h"
#include "platform/gtk/GtkShell.h"
#include "platform/shell/ShellApi.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/RecordingWindow.h"
#include "tests/gtk/GtkScreen.h"

#include <gio/gio.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using gtkscreen::Until;
using Lines = std::vector<std::string>;

// Tests the notification area when it is served as a StatusNotifierItem on a private D-Bus
// session. SetUp starts a dbus-daemon and points DBUS_SESSION_BUS_ADDRESS at it, then makes an
// owner window whose tray callbacks are logged in notes. FakeWatcher serves
// org.kde.StatusNotifierWatcher from its own thread and GMainContext. The test adds an icon with
// Shell_NotifyIconA, reads its ToolTip from another thread, and calls ContextMenu and Activate as
// a host would. It checks that each call reaches the owner window as the expected mouse messages,
// and that NIM_DELETE removes the item.
const UINT kTrayMessage = 0x7E9;

// The desktop's side: org.kde.StatusNotifierWatcher with a host registered, served by its own
// thread and main context, so the program's thread may wait on it.
class FakeWatcher {
public:
    // m_address is set in the initializer list before the thread starts, because Run reads it. The
    // wait ends once Run has set m_loop and m_ok.
    explicit FakeWatcher(const std::string& address) : m_address(address) {
        m_thread = std::thread([this] { Run(); });
        EXPECT_TRUE(m_ready.Wait()) << "the watcher never came up";
    }
    // The quit is sent from the test thread. Run then unregisters the object and closes its
    // connection before join returns.
    ~FakeWatcher() {
        g_main_loop_quit(m_loop);
        m_thread.join();
    }
    bool Ok() const { return m_ok; }
    // Returns a copy taken under the lock, because the method handler appends to m_items on the
    // watcher thread.
    std::vector<std::string> Items() {
        std::lock_guard<std::mutex> lock(m_mx);
        return m_items;
    }

private:
    void Run() {
        GMainContext* ctx = g_main_context_new();
        // Pushing a fresh context as this thread's default makes the connection dispatch, and the
        // registered object answer, on this thread's loop rather than the test thread's.
        g_main_context_push_thread_default(ctx);
        m_loop = g_main_loop_new(ctx, FALSE);
        // The message-bus flag performs the bus handshake, which the RequestName call below needs.
        GDBusConnection* c = g_dbus_connection_new_for_address_sync(
            m_address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        static const char xml[] =
            "<node><interface name='org.kde.StatusNotifierWatcher'>"
            "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
            "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
            "</interface></node>";
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
        // Every RegisterStatusNotifierItem call is logged as "<argument> from a sender" or "from
        // nobody", so the test can match it without knowing the caller's unique name. The call is
        // answered with an empty reply.
        static const GDBusInterfaceVTable vt = {
            [](GDBusConnection*, const char* sender, const char*, const char*, const char*, GVariant* args,
               GDBusMethodInvocation* call, gpointer p) {
                const char* item = nullptr;
                g_variant_get(args, "(&s)", &item);
                auto* self = static_cast<FakeWatcher*>(p);
                {
                    std::lock_guard<std::mutex> lock(self->m_mx);
                    self->m_items.push_back(std::string(item) + " from " + (sender ? "a sender" : "nobody"));
                }
                g_dbus_method_invocation_return_value(call, nullptr);
            },
            [](GDBusConnection*, const char*, const char*, const char*, const char*, GError**, gpointer) {
                return g_variant_new_boolean(TRUE);
            },
            nullptr,
            {nullptr}};
        unsigned obj = c ? g_dbus_connection_register_object(c, "/StatusNotifierWatcher", node->interfaces[0],
                                                             &vt, this, nullptr, nullptr)
                         : 0;
        // Under the D-Bus specification, flag 4 refuses to queue for the name, and a reply of 1
        // means this connection became its primary owner.
        GVariant* r = c ? g_dbus_connection_call_sync(
                              c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
                              G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr)
                        : nullptr;
        guint got = 0;
        if (r) {
            g_variant_get(r, "(u)", &got);
            g_variant_unref(r);
        }
        // m_ok is set before m_ready, so Ok() is never read before Run has decided it.
        m_ok = obj && got == 1;
        m_ready.Set();
        g_main_loop_run(m_loop);
        // The object is unregistered before the connection closes. The context is popped only
        // after the loop is freed.
        if (obj)
            g_dbus_connection_unregister_object(c, obj);
        g_dbus_node_info_unref(node);
        if (c) {
            g_dbus_connection_close_sync(c, nullptr, nullptr);
            g_object_unref(c);
        }
        g_main_loop_unref(m_loop);
        g_main_context_pop_thread_default(ctx);
        g_main_context_unref(ctx);
    }

    std::string m_address;
    std::thread m_thread;
    GMainLoop* m_loop = nullptr;
    std::mutex m_mx;          // guards m_items
    testwait::Signal m_ready; // m_loop and m_ok are set
    bool m_ok = false;
    std::vector<std::string> m_items;
};

class SniTest : public gtkscreen::ScreenTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(gtkscreen::OpenDisplay());
        // --print-address=1 writes the bus address to stdout, and FirstLine reads it from there.
        ASSERT_TRUE(bus.Start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}))
            << "no dbus-daemon";
        address = bus.FirstLine();
        // This is set before ScreenTest::SetUp and before any SniOpenBus call, so those connect to
        // the private daemon.
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        ScreenTest::SetUp();
        owner = rec.Make(WS_POPUP, RECT{0, 0, 10, 10});
        rec.Name(owner, "w");
        // Each callback for the owner is logged as "<wParam> <LOWORD(lParam)>". For example, icon
        // 1 reporting WM_RBUTTONUP (517) is logged as "1 517".
        rec.SetAnswer([this](HWND h, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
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
        // The variable is removed only after the base TearDown.
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    // The icon has no image, only a callback message and a tip. uID 1 is the "1" that starts every
    // line in notes.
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
        GDBusConnection* c = afxgtk::SniOpenBus();
        ASSERT_NE(c, nullptr);
        g_dbus_connection_call(c, name.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", method,
                               g_variant_new("(ii)", 10, 10), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                               nullptr, nullptr);
        g_dbus_connection_flush_sync(c, nullptr, nullptr);
        g_object_unref(c);
    }

    PeerProcess bus;
    std::string address;
    testwin::Recorder rec;
    HWND owner = nullptr;
    Lines notes;
};

TEST_F(SniTest, ItemRegistersAndAHostsCallsBecomeNotifications) {
    // With no watcher on the bus, NIM_ADD is refused.
    EXPECT_FALSE(Add()) << "a bus without a watcher is no notification area";
    FakeWatcher watcher(address);
    ASSERT_TRUE(watcher.Ok());
    ASSERT_TRUE(Add());
    std::string name;
    // IsItem also returns the item's bus name, which every later call addresses.
    ASSERT_TRUE(m_presenter->Tray().IsItem(owner, 1, &name)) << "preferred over the XEmbed tray";
    EXPECT_TRUE(Until([&] { return !watcher.Items().empty(); }));
    // Exactly one registration is expected, with a sender.
    EXPECT_EQ(watcher.Items(), (std::vector<std::string>{name + " from a sender"}));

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
            // The ToolTip value is (icon name, pixmaps, title, text). Only the title is kept,
            // which should be "Kiosk" from Add.
            g_variant_get(v, "(&sa(iiay)&s&s)", nullptr, nullptr, &title, nullptr);
            tip = title ? title : "";
            g_variant_unref(v);
            g_variant_unref(r);
        }
        if (c)
            g_object_unref(c);
        // asked is set even when the call fails, so the wait ends and tip stays empty.
        asked = true;
    });
    EXPECT_TRUE(Until([&] { return asked.load(); }));
    host.join();
    EXPECT_EQ(tip, "Kiosk");

    // A right click: the program's menu opens and its choice arrives.
    CallItem(name, "ContextMenu");
    EXPECT_TRUE(
        Until([&] { return std::count(rec.Log().begin(), rec.Log().end(), "w WM_COMMAND 103") == 1; }));
    // Only the first two notes are compared, and std::min keeps the range valid when fewer
    // arrived.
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
    // Deletion needs only hWnd and uID to find the icon.
    EXPECT_TRUE(Shell_NotifyIconA(NIM_DELETE, &d));
    EXPECT_FALSE(m_presenter->Tray().IsItem(owner, 1));
}

} // namespace
