/*
 * Stands in for a notification area in memory. AddIcon, ModifyIcon and DeleteIcon update the list
 * of shown icons under one mutex and append each successful change to a call log, which Calls
 * returns as a copy. SetAvailable switches whether an area exists, and turning it on from off
 * announces TaskbarCreated. Click forwards a mouse message only for an icon in the list.
 */
#include "platform/shell/ShellApi.h"
#include "platform/shell/TrayHost.h"

#include <algorithm>

namespace afxshell {

void HeadlessTrayHost::SetAvailable(bool available) {
    bool came = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        came = available && !m_available;
        m_available = available;
    }
    // The announcement runs after the lock is released, so anything it reaches can call AddIcon or
    // IsAvailable, which lock the same std::mutex, without deadlocking.
    if (came)
        AnnounceTaskbarCreated();
}

std::vector<HeadlessTrayHost::Call> HeadlessTrayHost::Calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::optional<TrayIconInfo> HeadlessTrayHost::Icon(HWND hWnd, UINT uID) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& i : m_shown)
        if (i.hWnd == hWnd && i.uID == uID)
            return i;
    return std::nullopt;
}

bool HeadlessTrayHost::Click(HWND hWnd, UINT uID, UINT mouseMessage) {
    // Icon takes the lock and releases it again, so TrayIconNotify runs unlocked.
    if (!Icon(hWnd, uID))
        return false;
    return TrayIconNotify(hWnd, uID, mouseMessage);
}

bool HeadlessTrayHost::IsAvailable() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_available;
}

bool HeadlessTrayHost::AddIcon(const TrayIconInfo& icon) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only adding depends on availability. Modify and delete work on the recorded icons whether or
    // not an area is there.
    if (!m_available)
        return false;
    m_calls.push_back({NIM_ADD, icon});
    m_shown.push_back(icon);
    return true;
}

bool HeadlessTrayHost::ModifyIcon(const TrayIconInfo& icon) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& i : m_shown)
        if (i.hWnd == icon.hWnd && i.uID == icon.uID) {
            m_calls.push_back({NIM_MODIFY, icon});
            i = icon;
            return true;
        }
    return false;
}

bool HeadlessTrayHost::DeleteIcon(HWND hWnd, UINT uID) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = std::find_if(m_shown.begin(), m_shown.end(),
                           [&](const TrayIconInfo& i) { return i.hWnd == hWnd && i.uID == uID; });
    if (it == m_shown.end())
        return false;
    TrayIconInfo gone = *it;
    m_shown.erase(it);
    m_calls.push_back({NIM_DELETE, gone});
    return true;
}

bool HeadlessTrayHost::IconShown(HWND hWnd, UINT uID, RECT* area) {
    // The area is always zeroed, because this host has no screen position to report.
    if (area)
        *area = RECT{};
    return IsAvailable() && Icon(hWnd, uID).has_value();
}

} // namespace afxshell
