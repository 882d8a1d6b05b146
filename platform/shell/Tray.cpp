/*
 * Keeps the table of notification icons the program has added, keyed by window and id, and mirrors
 * each change to the installed ITrayHost. Shell_NotifyIconA checks and edits the table under
 * g_mutex but releases it before every host call, so a host may call back into TrayIconNotify or
 * CurrentTrayHost without blocking on the lock. An added or modified icon is stored only after the
 * host accepts it, while a deleted one leaves the table first. TrayIconNotify turns a click the
 * host reports into the icon's callback message, posted to its window.
 */
#include "platform/shell/ShellApi.h"
#include "platform/shell/TrayHost.h"

#include "platform/kernel/CodePage.h"
#include "platform/kernel/WinError.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace afxshell {
namespace {

// The program's record of one icon: what the host is told to show, plus the callback message,
// which the host is never given.
struct Icon {
    TrayIconInfo info;
    UINT callback = 0; // 0: the program asked for no notifications
};

// Guards g_host and g_icons; every function here holds it only around table and host-pointer
// access.
std::mutex g_mutex;
ITrayHost* g_host = nullptr;
std::vector<Icon> g_icons;

// The caller must hold g_mutex; end() means no icon has this window and id pair.
std::vector<Icon>::iterator FindLocked(HWND hWnd, UINT uID) {
    return std::find_if(g_icons.begin(), g_icons.end(),
                        [&](const Icon& i) { return i.info.hWnd == hWnd && i.info.uID == uID; });
}

// szTip may come without its terminating zero; never read past the field, and never end the tip
// on the first byte of a double-byte character.
std::string BoundedTip(const CHAR (&field)[128]) {
    // Example: a full 128-byte field without a zero gives len 128, cut to 127 to fit the tip
    // limit; if byte 126 is a lead byte its pair would need byte 127, so the loop stops with end
    // at 126.
    size_t len = strnlen(field, sizeof field);
    if (len == sizeof field)
        --len;
    size_t end = 0;
    for (size_t i = 0; i < len;) {
        size_t step = IsDBCSLeadByte(static_cast<BYTE>(field[i])) ? 2 : 1;
        if (i + step > len)
            break;
        i += step;
        end = i;
    }
    return std::string(field, end);
}

// Copies only the members whose NIF_ flag is set, so a NIM_MODIFY without NIF_TIP keeps the stored
// tip.
void Apply(Icon& icon, const NOTIFYICONDATAA& d) {
    if (d.uFlags & NIF_MESSAGE)
        icon.callback = d.uCallbackMessage;
    if (d.uFlags & NIF_ICON)
        icon.info.hIcon = d.hIcon;
    if (d.uFlags & NIF_TIP)
        icon.info.tip = BoundedTip(d.szTip);
}

} // namespace

ITrayHost* SetTrayHost(ITrayHost* host) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ITrayHost* old = g_host;
    g_host = host;
    return old;
}

ITrayHost* CurrentTrayHost() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_host;
}

// The callback is copied under the lock and posted after it is released, so the program handles
// the click from its own message loop.
bool TrayIconNotify(HWND hWnd, UINT uID, UINT mouseMessage) {
    UINT callback = 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = FindLocked(hWnd, uID);
        if (it == g_icons.end())
            return false;
        callback = it->callback;
    }
    if (!callback)
        return false;
    return PostMessageA(hWnd, callback, uID, MAKELPARAM(mouseMessage, 0)) != FALSE;
}

// The list of top-level windows is gathered in full before any message is posted.
void AnnounceTaskbarCreated() {
    const UINT message = RegisterWindowMessageA("TaskbarCreated");
    std::vector<HWND> tops;
    for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT))
        tops.push_back(h);
    for (HWND h : tops)
        PostMessageA(h, message, 0, 0);
}

} // namespace afxshell

using namespace afxshell;

// An icon the program never added gives E_INVALIDARG; a known icon with no host, or one the host
// does not show, gives E_FAIL. area starts empty, so a host that cannot say where hands back an
// empty rectangle.
HRESULT Shell_NotifyIconGetRect(const NOTIFYICONIDENTIFIER* identifier, RECT* iconLocation) {
    if (!identifier || !iconLocation)
        return E_INVALIDARG;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (FindLocked(identifier->hWnd, identifier->uID) == g_icons.end())
            return E_INVALIDARG;
    }
    ITrayHost* host = CurrentTrayHost();
    RECT area{};
    if (!host || !host->IconShown(identifier->hWnd, identifier->uID, &area))
        return E_FAIL;
    *iconLocation = area;
    return S_OK;
}

BOOL Shell_NotifyIconA(DWORD dwMessage, PNOTIFYICONDATAA lpData) {
    if (!lpData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const NOTIFYICONDATAA& d = *lpData;
    // The host is read once; every branch below uses this pointer even if another thread installs
    // a different host meanwhile.
    ITrayHost* host = CurrentTrayHost();
    switch (dwMessage) {
    case NIM_ADD: {
        Icon icon;
        icon.info.hWnd = d.hWnd;
        icon.info.uID = d.uID;
        Apply(icon, d);
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            // A second NIM_ADD for the same window and id fails without the host being called.
            if (FindLocked(d.hWnd, d.uID) != g_icons.end())
                return FALSE;
        }
        if (!host || !host->IsAvailable() || !host->AddIcon(icon.info))
            return FALSE;
        std::lock_guard<std::mutex> lock(g_mutex);
        g_icons.push_back(std::move(icon));
        return TRUE;
    }
    case NIM_MODIFY: {
        Icon icon;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            auto it = FindLocked(d.hWnd, d.uID);
            if (it == g_icons.end())
                return FALSE;
            icon = *it;
        }
        Apply(icon, d);
        if (!host || !host->ModifyIcon(icon.info))
            return FALSE;
        std::lock_guard<std::mutex> lock(g_mutex);
        // Looked up again because the lock was released during the host call; if the icon was
        // deleted meanwhile, the new state is not stored.
        auto it = FindLocked(d.hWnd, d.uID);
        if (it != g_icons.end())
            *it = std::move(icon);
        return TRUE;
    }
    case NIM_DELETE: {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            auto it = FindLocked(d.hWnd, d.uID);
            if (it == g_icons.end())
                return FALSE;
            g_icons.erase(it);
        }
        // The program's record is gone either way: an area that has lost the icon already (its
        // host went away) must not keep the program from adding it again.
        if (host)
            host->DeleteIcon(d.hWnd, d.uID);
        return TRUE;
    }
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
}
