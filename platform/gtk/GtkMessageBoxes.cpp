// The presenter's modal questions: message boxes, the dialogs run over the program's windows, and
// the order that keeps each of them above whatever window of ours is shown.
#include "platform/gtk/GtkNestedLoop.h"
#include "platform/gtk/GtkPresenter.h"

#include "platform/kernel/CodePage.h"
#include "platform/user/ModalLoop.h"
#include "platform/user/MsgQueue.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <vector>

namespace afxgtk {

namespace {

// Message box types and answers as the program passes and expects them.
constexpr UINT kMbTypeMask = 0x0F, kMbIconMask = 0xF0, kMbDefMask = 0xF00;
constexpr UINT kMbOk = 0, kMbOkCancel = 1, kMbAbortRetryIgnore = 2, kMbYesNoCancel = 3, kMbYesNo = 4,
               kMbRetryCancel = 5;
constexpr UINT kMbIconError = 0x10, kMbIconQuestion = 0x20, kMbIconWarning = 0x30, kMbIconInfo = 0x40;
constexpr int kIdOk = 1, kIdCancel = 2, kIdAbort = 3, kIdRetry = 4, kIdIgnore = 5, kIdYes = 6, kIdNo = 7;

std::string Utf8(LPCSTR ansi) {
    return ansi ? AfxAnsiToUtf8(std::string(ansi)) : std::string();
}

} // namespace

int CGtkPresenter::AskMessageBox(HWND hOwner, LPCSTR text, LPCSTR caption, UINT type) {
    HWND top = hOwner ? GetAncestor(hOwner, GA_ROOT) : nullptr;
    GtkMessageType mt = GTK_MESSAGE_OTHER;
    switch (type & kMbIconMask) {
    case kMbIconError:
        mt = GTK_MESSAGE_ERROR;
        break;
    case kMbIconQuestion:
        mt = GTK_MESSAGE_QUESTION;
        break;
    case kMbIconWarning:
        mt = GTK_MESSAGE_WARNING;
        break;
    case kMbIconInfo:
        mt = GTK_MESSAGE_INFO;
        break;
    default:
        break;
    }
    // The window it goes above is chosen as it is shown (RunModalDialog).
    GtkWidget* dlg =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, mt, GTK_BUTTONS_NONE, "%s", Utf8(text).c_str());
    gtk_window_set_title(GTK_WINDOW(dlg), Utf8(caption ? caption : "Error").c_str());
    struct Button {
        const char* label;
        int id;
    };
    std::vector<Button> buttons;
    switch (type & kMbTypeMask) {
    case kMbOkCancel:
        buttons = {{"OK", kIdOk}, {"Cancel", kIdCancel}};
        break;
    case kMbAbortRetryIgnore:
        buttons = {{"_Abort", kIdAbort}, {"_Retry", kIdRetry}, {"_Ignore", kIdIgnore}};
        break;
    case kMbYesNoCancel:
        buttons = {{"_Yes", kIdYes}, {"_No", kIdNo}, {"Cancel", kIdCancel}};
        break;
    case kMbYesNo:
        buttons = {{"_Yes", kIdYes}, {"_No", kIdNo}};
        break;
    case kMbRetryCancel:
        buttons = {{"_Retry", kIdRetry}, {"Cancel", kIdCancel}};
        break;
    case kMbOk:
    default:
        buttons = {{"OK", kIdOk}};
        break;
    }
    for (const Button& b : buttons)
        gtk_dialog_add_button(GTK_DIALOG(dlg), b.label, b.id);
    size_t def = (type & kMbDefMask) >> 8;
    gtk_dialog_set_default_response(GTK_DIALOG(dlg), buttons[def < buttons.size() ? def : 0].id);
    bool hasCancel =
        std::any_of(buttons.begin(), buttons.end(), [](const Button& b) { return b.id == kIdCancel; });
    // Closing the box answers as Esc does: Cancel where there is one, OK for a box with only OK;
    // the others cannot be closed without choosing.
    int onClose = hasCancel ? kIdCancel : (buttons.size() == 1 ? kIdOk : 0);
    gtk_window_set_deletable(GTK_WINDOW(dlg), onClose != 0);

    g_object_ref(dlg);
    const int r = RunModalDialog(dlg, hOwner, onClose == 0);
    gtk_widget_destroy(dlg);
    g_object_unref(dlg);
    // Ended from outside, the box answers as its close button would, or with its last button
    // (No, Cancel, Ignore: the answer that leaves things as they are).
    int answer = r > 0 ? r : (onClose ? onClose : buttons.back().id);
    // The window it was asked for has the keyboard again, as the owner of a closed box has.
    if (top && IsWindow(top) && IsWindowVisible(top) && IsWindowEnabled(top) && GetActiveWindow() != top)
        SetActiveWindow(top);
    return answer;
}

int CGtkPresenter::RunModalDialog(GtkWidget* dlg, HWND hOwner, bool closeAgain) {
    HWND top = hOwner ? GetAncestor(hOwner, GA_ROOT) : nullptr;
    BOOL ownerWasEnabled = FALSE;
    if (top)
        ownerWasEnabled = !EnableWindow(top, FALSE);
    // Above whatever of ours is on the screen now (a reading window over the owner), so that it
    // is seen; the manager keeps a transient window above the one it belongs to, and on a bare
    // screen the raises below keep it there.
    gtk_window_set_transient_for(GTK_WINDOW(dlg), ModalParent(nullptr));
    gtk_window_set_modal(GTK_WINDOW(dlg), TRUE);
    // Mapped, it takes the keyboard: with no window manager nobody else gives it.
    g_signal_connect(dlg, "map-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                         if (GdkWindow* g = gtk_widget_get_window(w)) {
                             gdk_window_raise(g);
                             gdk_window_focus(g, gtk_get_current_event_time());
                         }
                         return FALSE;
                     }),
                     nullptr);
    g_object_ref(dlg);
    Nested n;
    n.dialog = GTK_DIALOG(dlg);
    gulong gone = g_signal_connect(
        dlg, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) { static_cast<Nested*>(p)->ended = true; }),
        &n);
    m_nested.push_back(&n);
    m_modal.push_back(Modal{nullptr, dlg});
    int r = GTK_RESPONSE_NONE;
    {
        afxuser::CModalLoop loop(nullptr, &CGtkPresenter::EndNested, &n);
        CNestedGtkLoop nested;
        gtk_window_present(GTK_WINDOW(dlg));
        for (;;) {
            r = gtk_dialog_run(GTK_DIALOG(dlg));
            if (n.ended || m_quitPending) {
                r = GTK_RESPONSE_NONE;
                break;
            }
            if (r != GTK_RESPONSE_DELETE_EVENT || !closeAgain)
                break;
        }
    }
    m_modal.erase(
        std::find_if(m_modal.begin(), m_modal.end(), [dlg](const Modal& m) { return m.window == dlg; }));
    m_nested.erase(std::find(m_nested.begin(), m_nested.end(), &n));
    if (g_signal_handler_is_connected(dlg, gone))
        g_signal_handler_disconnect(dlg, gone);
    g_object_unref(dlg);
    if (top && ownerWasEnabled && IsWindow(top))
        EnableWindow(top, TRUE);
    RepostQuit();
    return r;
}

GtkWindow* CGtkPresenter::ModalParent(HWND hModal) {
    for (auto it = m_modal.rbegin(); it != m_modal.rend(); ++it)
        if (it->hwnd != hModal && it->window && gtk_widget_get_visible(it->window))
            return GTK_WINDOW(it->window);
    const std::vector<HWND> order = afxuser::VisibleTopLevelWindows(); // bottom first
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (hModal) {
            bool mine = false;
            for (HWND o = *it; o && !mine; o = GetWindow(o, GW_OWNER))
                mine = o == hModal;
            if (mine)
                continue;
        }
        const Top* t = FindTop(*it);
        if (t && t->shown)
            return GTK_WINDOW(t->window);
    }
    return nullptr;
}

void CGtkPresenter::KeepModalOnTop(HWND hRaised) {
    if (m_modal.empty() || (hRaised && m_modal.back().hwnd == hRaised))
        return;
    for (const Modal& m : m_modal)
        if (GdkWindow* g = gtk_widget_get_visible(m.window) ? gtk_widget_get_window(m.window) : nullptr)
            gdk_window_raise(g);
    GtkWidget* inner = m_modal.back().window;
    if (gtk_widget_get_mapped(inner) && !gtk_window_is_active(GTK_WINDOW(inner)))
        gtk_window_present_with_time(GTK_WINDOW(inner), gtk_get_current_event_time());
}

void CGtkPresenter::ModalWindowEntered(HWND h) {
    Top* t = FindTop(h);
    // An ownerless dialog (the main window's own run) stands over nothing.
    if (!t || !GetWindow(h, GW_OWNER))
        return;
    gtk_window_set_transient_for(GTK_WINDOW(t->window), ModalParent(h));
    m_modal.push_back(Modal{h, t->window});
    if (t->shown) {
        if (GdkWindow* g = gtk_widget_get_window(t->window))
            gdk_window_raise(g);
        RaiseOwned(h);
        // Shown and activated before its loop began, while another question may have held the
        // keyboard: it has it now.
        if (GetActiveWindow() == h && gtk_widget_get_realized(t->window) &&
            !gtk_window_is_active(GTK_WINDOW(t->window)))
            gtk_window_present_with_time(GTK_WINDOW(t->window), gtk_get_current_event_time());
    }
}

void CGtkPresenter::ModalWindowLeft(HWND h) {
    auto it = std::find_if(m_modal.begin(), m_modal.end(), [h](const Modal& m) { return m.hwnd == h; });
    if (it != m_modal.end())
        m_modal.erase(it);
}

} // namespace afxgtk
