// The desktop's side of the StatusNotifierItem tray for tests: org.kde.StatusNotifierWatcher with
// a host registered, on a session bus the test started (dbus-daemon), served by a thread and main
// context of its own so that the program's thread may wait on it. Destroying it takes the
// watcher off the bus, as a desktop shell that ends does; making another one on the same bus
// starts the watcher again. SniCallItem is a host's call to an item (Activate, ContextMenu).
// Made and destroyed on the test's main thread; Items may be asked from any thread.
#pragma once

#include "tests/support/WaitFor.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeWatcher {
public:
    explicit FakeWatcher(const std::string& address) : m_address(address) {
        m_thread = std::thread([this] { Run(); });
        EXPECT_TRUE(m_ready.Wait()) << "the watcher never came up";
    }
    ~FakeWatcher() {
        g_main_loop_quit(m_loop);
        m_thread.join();
    }
    FakeWatcher(const FakeWatcher&) = delete;
    FakeWatcher& operator=(const FakeWatcher&) = delete;

    // Whether it took the watcher's name.
    bool Ok() const { return m_ok; }
    // The bus names of the items registered with it, in order, each from the connection that
    // registered it.
    std::vector<std::string> Items() {
        std::lock_guard<std::mutex> lock(m_mx);
        return m_items;
    }

private:
    void Run() {
        GMainContext* ctx = g_main_context_new();
        g_main_context_push_thread_default(ctx);
        m_loop = g_main_loop_new(ctx, FALSE);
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
        static const GDBusInterfaceVTable vt = {
            [](GDBusConnection*, const char* sender, const char*, const char*, const char*, GVariant* args,
               GDBusMethodInvocation* call, gpointer p) {
                const char* item = nullptr;
                g_variant_get(args, "(&s)", &item);
                auto* self = static_cast<FakeWatcher*>(p);
                {
                    std::lock_guard<std::mutex> lock(self->m_mx);
                    if (sender)
                        self->m_items.push_back(item);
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
        m_ok = obj && got == 1;
        m_ready.Set();
        g_main_loop_run(m_loop);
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

// A host's call to the item of that bus name, from a connection of the host's own, without
// waiting for the answer (the item may answer from the thread that calls this).
inline bool SniCallItem(const std::string& address, const std::string& item, const char* method) {
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!c)
        return false;
    g_dbus_connection_call(c, item.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", method,
                           g_variant_new("(ii)", 10, 10), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           nullptr, nullptr);
    const bool sent = g_dbus_connection_flush_sync(c, nullptr, nullptr) != FALSE;
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    g_object_unref(c);
    return sent;
}
