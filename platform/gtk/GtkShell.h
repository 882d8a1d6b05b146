// The desktop's side of the shell calls: the notification area and the folder question.
//
// CGtkTrayHost shows the program's tray icons as StatusNotifierItems (SniTray.h) where the
// desktop runs a StatusNotifierWatcher with a host, and else in the XEmbed system tray
// (GtkStatusIcon) when a tray manager owns the screen's tray selection. It reports clicks on an
// icon to the program as the icon's callback messages (WM_LBUTTONDOWN, WM_LBUTTONUP,
// WM_LBUTTONDBLCLK by the same double-click rule as windows, WM_RBUTTONDOWN, WM_RBUTTONUP).
// With neither it is not available and adding an icon fails. For the whole run it watches both:
// the XEmbed tray's MANAGER announcement on the root window and the watcher's name on the session
// bus. An icon follows the areas as they come and go (to the XEmbed tray, where it waits for a
// tray, while no watcher runs; back to a watcher that starts again), and an area that comes is
// announced to the program (AnnounceTaskbarCreated). CGtkFolderPicker asks with a modal folder
// chooser. Both run on the user-interface thread; the GTK presenter installs them.
#pragma once

#include "platform/gtk/ClickRule.h"
#include "platform/gtk/SniTray.h"
#include "platform/shell/FolderPicker.h"
#include "platform/shell/TrayHost.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

typedef struct _GtkStatusIcon GtkStatusIcon;
typedef struct _GdkEventButton GdkEventButton;
typedef struct _GdkPixbuf GdkPixbuf;

namespace afxgtk {

class CGtkTrayHost : public afxshell::ITrayHost {
public:
    CGtkTrayHost();
    // Whether the icon is shown as a StatusNotifierItem, and the bus name it has there.
    bool IsItem(HWND hWnd, UINT uID, std::string* busName = nullptr) const;
    ~CGtkTrayHost() override;
    CGtkTrayHost(const CGtkTrayHost&) = delete;
    CGtkTrayHost& operator=(const CGtkTrayHost&) = delete;

    // Where the tray shows the icon now (screen coordinates), for tests that click it; false
    // while the icon is not embedded in a tray.
    bool IconArea(HWND hWnd, UINT uID, RECT* area) const;

    bool IsAvailable() override;
    bool AddIcon(const afxshell::TrayIconInfo& icon) override;
    bool ModifyIcon(const afxshell::TrayIconInfo& icon) override;
    bool DeleteIcon(HWND hWnd, UINT uID) override;
    // Shown when the watcher that runs now took its item, or while an XEmbed tray is there.
    bool IconShown(HWND hWnd, UINT uID, RECT* area) override;

    // The icon's pixels with their transparency, as GTK takes them (null for no icon).
    static GdkPixbuf* IconPixbuf(HICON hIcon, int size);

private:
    struct Shown {
        std::unique_ptr<CSniItem> sni; // or, in the XEmbed tray:
        GtkStatusIcon* icon = nullptr;
        unsigned long window = 0; // the X window the tray holds the status icon by
        HWND hWnd = nullptr;
        UINT uID = 0;
        afxshell::TrayIconInfo info; // what it shows, to show it again elsewhere
        CClickRule clicks;
    };
    void Show(Shown& s, const afxshell::TrayIconInfo& icon);
    // Puts the icon in the XEmbed tray, or takes it out of it.
    void MakeStatusIcon(Shown& s);
    void DropStatusIcon(Shown& s);
    // A tray that ended as it took the icon in destroyed the icon's window with its own; GTK
    // never makes that window again, so the status icon is made anew for the next tray.
    void RemakeIfLost(Shown& s);
    // Each icon to where it is best shown now: the watcher when it has a host, else the XEmbed
    // tray; an item is registered again with a watcher that started again.
    void Rehome();
    bool XEmbedAvailable();
    GDBusConnection* Bus();
    void DropBus();
    static int OnButton(GtkStatusIcon* icon, GdkEventButton* e, void* self);
    static int Retire(void* self);
    static int OnRootEvent(void* xevent, void* event, void* self);
    static void OnWatcherSignal(GDBusConnection*, const char*, const char*, const char*, const char*,
                                GVariant*, void* self);
    static void OnBusClosed(GDBusConnection*, int remotePeerVanished, GError*, void* self);
    // The areas changed (came is true when one came): from an idle, each icon goes where it is
    // best shown, and the program hears of an area that came.
    void AreasChanged(bool came);
    static int OnAreasChanged(void* self);

    std::map<std::pair<HWND, UINT>, Shown> m_icons;
    GDBusConnection* m_bus = nullptr;
    unsigned m_ownerWatch = 0, m_hostWatch = 0;
    unsigned long m_closedHandler = 0;
    bool m_rootFilter = false;
    unsigned m_changeSource = 0;
    bool m_areaCame = false;
    std::vector<GtkStatusIcon*> m_retiring; // deleted, still on the screen until the idle
    unsigned m_retireSource = 0;
};

class CGtkFolderPicker : public afxshell::IFolderPicker {
public:
    std::optional<std::string> ChooseFolder(const afxshell::FolderQuestion& question) override;
};

} // namespace afxgtk
