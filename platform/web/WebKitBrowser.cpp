/*
 * Puts a WebKit view into a child window of the program and joins it to the script bridge. Every
 * view shares one web context, whose web processes get the bridge's socket path and token, and
 * each view's Impl registers with the bridge as the endpoint of the view's current page id.
 * Requests from the page (frame trust, `window.external` calls, dialogs, request limits, script
 * errors) reach Impl through the bridge and go on to the program's IBrowserEvents, converted from
 * UTF-8 to the code page and back. WebKit signals drive the state: load-changed rebinds the page
 * id at commit and marks the document complete only after a finish with no failure, and policy
 * decisions send navigations and HTTP errors to the events. Until SetEvents is called, no frame is
 * trusted and dialogs answer false.
 */
#include "platform/web/WebKitBrowser.h"

#include "platform/gtk/GtkPresenter.h"
#include "platform/kernel/CodePage.h"
#include "platform/kernel/Module.h"
#include "platform/user/WinUser.h"
#include "platform/web/GpuCheck.h"
#include "platform/web/NavigationPolicy.h"
#include "platform/web/WebBridge.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>

namespace afxweb {

namespace {

// Read by SharedContext on its first run only, so a folder set after the first view is made is not
// used by that context.
std::string g_extensionFolder = AfxProgramCompanionFolder(kWebExtensionFolderName);

// The static's initialiser runs once, on the first view made, and also starts the bridge through
// Instance() before its socket path and token are read for the web processes.
WebKitWebContext* SharedContext() {
    static WebKitWebContext* context = [] {
        CWebBridge& bridge = CWebBridge::Instance();
        // Without the extension no page reaches the program (no window.external): said once,
        // where the user sees it, since the pages themselves only fail quietly.
        std::error_code ec;
        // The error_code form makes a folder that cannot be read count as missing instead of
        // throwing.
        if (!std::filesystem::is_directory(g_extensionFolder, ec))
            std::fprintf(stderr, "kestrin: no browser extension in %s: the pages cannot call the program\n",
                         g_extensionFolder.c_str());
        WebKitWebContext* c = webkit_web_context_new();
        webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        webkit_web_context_set_web_extensions_directory(c, g_extensionFolder.c_str());
        // The extension in each web process receives a tuple of two strings: the socket path
        // first, then the token it must present.
        webkit_web_context_set_web_extensions_initialization_user_data(
            c, g_variant_new("(ss)", bridge.SocketPath().c_str(), bridge.Token().c_str()));
        return c;
    }();
    return context;
}

// A null pointer becomes an empty string, so a view with no address yet still converts.
CString Ansi(const char* utf8) {
    return CString(AfxUtf8ToAnsi(utf8 ? utf8 : ""));
}
std::string Utf8(const CString& ansi) {
    return AfxAnsiToUtf8(ansi.str());
}

} // namespace

// Takes effect only before SharedContext has run.
void SetWebExtensionFolder(const std::string& folder) {
    g_extensionFolder = folder;
}

std::string WebExtensionFolder() {
    return g_extensionFolder;
}

// Holds the state of one view and answers the bridge for its page. page is zero until the first
// Bind. hasDocument holds only between a clean LOAD_FINISHED and the next LOAD_STARTED or process
// end. failed marks a load whose navigation or main response failed.
struct CWebKitBrowser::Impl : IPageEndpoint {
    HWND hChild = nullptr;
    WebKitWebView* view = nullptr;
    IBrowserEvents* events = nullptr;
    uint64_t page = 0;
    bool hasDocument = false;
    bool failed = false;
    std::vector<std::string> scriptErrors;
    guint endEngine = 0; // the idle source of an EndEngine still to come

    // Re-reads the view's page id and moves the bridge registration when it has changed. Calling
    // it with an unchanged id does nothing, so calling it at each commit and before each Invoke is
    // cheap. The first time there is no old id to detach.
    void Bind() {
        uint64_t id = webkit_web_view_get_page_id(view);
        if (id == page)
            return;
        if (page)
            CWebBridge::Instance().Detach(page);
        page = id;
        CWebBridge::Instance().Attach(page, this);
    }

    // A frame may call the program while its own document is trusted and, for a frame inside a
    // page, the page's main document too: a page of ours framed by a stranger's page is the
    // stranger's to drive. Asked again at every call, with the frame's address as it is then, so
    // a frame that has since gone elsewhere (a redirect, a navigation of the frame) calls nothing.
    bool Trusted(const PageFrame& frame) {
        // With no events nothing is trusted. A main frame needs only its own address trusted. A
        // trusted subframe inside an untrusted page fails the second test.
        return events && events->IsTrustedUrl(Ansi(frame.url.c_str()), frame.main) &&
               (frame.main || events->IsTrustedUrl(Ansi(frame.pageUrl.c_str()), true));
    }
    // On refusal methods is left as passed; when trusted, the event's method names are appended in
    // UTF-8.
    bool TrustFrame(const PageFrame& frame, std::vector<std::string>& methods) override {
        if (!Trusted(frame))
            return false;
        for (const auto& m : events->ExternalMethods())
            methods.push_back(Utf8(m));
        return true;
    }
    // The result kind maps to the type letter: Boolean 'b', Number 'n', and any other kind 's'.
    bool OnCall(const PageFrame& frame, const std::string& method, const std::vector<std::string>& args,
                std::string* result, char* type) override {
        if (!Trusted(frame))
            return false;
        std::vector<CString> a;
        for (const auto& s : args)
            a.push_back(Ansi(s.c_str()));
        ExternalResult r = events->OnExternalCall(Ansi(method.c_str()), a);
        *type = r.kind == ExternalResult::Boolean ? 'b' : r.kind == ExternalResult::Number ? 'n' : 's';
        *result = Utf8(r.text);
        return true;
    }
    // alert uses MB_OK and confirm MB_OKCANCEL. The answer is true only when the user chose OK,
    // and false when there are no events.
    bool OnDialog(bool confirm, const std::string& text) override {
        if (!events)
            return false;
        return events->OnShowMessage(Ansi(text.c_str()), confirm ? MB_OKCANCEL : MB_OK) == IDOK;
    }

    // allowed is filled only when the events report a limit; otherwise the page is unlimited.
    bool RequestLimit(const std::string& url, std::vector<std::string>& allowed) override {
        std::vector<CString> a;
        if (!events || !events->RequestLimit(Ansi(url.c_str()), a))
            return false;
        for (const auto& s : a)
            allowed.push_back(Utf8(s));
        return true;
    }

    // Kept in arrival order and not cleared here; ScriptErrors returns a copy.
    void OnScriptError(const std::string& text) override { scriptErrors.push_back(text); }

    // Setting failed stops the LOAD_FINISHED that follows from marking the document complete or
    // reporting it.
    void Failed(const char* uri) {
        failed = true;
        if (events)
            events->OnNavigateError(Ansi(uri));
    }

    // Returning TRUE handles the signal, so no context menu appears.
    static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                  gpointer) {
        return TRUE;
    }
    // Returning null refuses the new view, so a page cannot open a window.
    static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
    static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer) {
        // alert and confirm come over the bridge; whatever else a page asks (prompt, leaving the
        // page) is answered with its default and shown nowhere.
        return TRUE;
    }
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type,
                                   gpointer self) {
        auto* m = static_cast<Impl*>(self);
        switch (type) {
        // A null or empty frame name is taken as the main frame. Only those navigations are put to
        // OnBeforeNavigate, and a false answer ignores the navigation. Any other navigation goes
        // ahead.
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(d);
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
            WebKitURIRequest* req = webkit_navigation_action_get_request(action);
            const char* frame = webkit_navigation_action_get_frame_name(action);
            bool main = frame == nullptr || *frame == '\0';
            if (main && m->events && !m->events->OnBeforeNavigate(Ansi(webkit_uri_request_get_uri(req)))) {
                webkit_policy_decision_ignore(d);
                return TRUE;
            }
            return FALSE;
        }
        // Requests for a new window are always refused.
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(d);
            return TRUE;
        // Only the main frame's main resource is checked. Its HTTP status goes to
        // IsNavigationError as an HttpStatus failure, and a status counted as an error is ignored
        // and reported through Failed with the response's address.
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* r = WEBKIT_RESPONSE_POLICY_DECISION(d);
            if (!webkit_response_policy_decision_is_main_frame_main_resource(r))
                return FALSE;
            WebKitURIResponse* resp = webkit_response_policy_decision_get_response(r);
            FailedLoad f{LoadFailure::HttpStatus, true,
                         static_cast<int>(webkit_uri_response_get_status_code(resp))};
            if (IsNavigationError(f)) {
                std::string uri = webkit_uri_response_get_uri(resp);
                webkit_policy_decision_ignore(d);
                m->Failed(uri.c_str());
                return TRUE;
            }
            // A type the engine cannot show is ignored instead of being left to the engine's
            // default handling.
            if (!webkit_response_policy_decision_is_mime_type_supported(r)) {
                webkit_policy_decision_ignore(d);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
        }
    }
    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
        FailedLoad f;
        // Cancellation and a policy change get their own kinds, and every other error keeps the
        // default kind. IsNavigationError decides which of them reach the events.
        if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
            f.kind = LoadFailure::Cancelled;
        else if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                                 WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
            f.kind = LoadFailure::PolicyChange;
        if (IsNavigationError(f))
            static_cast<Impl*>(self)->Failed(uri);
        // WebKit's own error page never shows.
        return TRUE;
    }
    static void OnLoadChanged(WebKitWebView* v, WebKitLoadEvent event, gpointer self) {
        auto* m = static_cast<Impl*>(self);
        // LOAD_STARTED clears both flags for the new load. The rebind at commit keeps the bridge's
        // endpoint under the id the view has for the committed document.
        if (event == WEBKIT_LOAD_STARTED) {
            m->hasDocument = false;
            m->failed = false;
        } else if (event == WEBKIT_LOAD_COMMITTED) {
            m->Bind();
        } else if (event == WEBKIT_LOAD_FINISHED && !m->failed) {
            m->hasDocument = true;
            if (m->events)
                m->events->OnDocumentComplete(Ansi(webkit_web_view_get_uri(v)));
        }
    }
    static void OnTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
        auto* m = static_cast<Impl*>(self);
        // Said where the user can see it: the page goes blank, and this is why.
        const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                          : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                                                                               : "was ended by the program";
        const char* uri = webkit_web_view_get_uri(view);
        std::fprintf(stderr, "kestrin: the engine showing %s %s\n", uri ? uri : "a page", why);
        // Clearing hasDocument makes HasDocument and PressKey treat the view as empty until a
        // later load finishes.
        m->hasDocument = false;
        if (m->events)
            m->events->OnProcessGone();
    }
};

std::unique_ptr<CWebKitBrowser> CreateWebKitBrowser(HWND hChild) {
    afxgtk::CGtkPresenter* presenter = afxgtk::CGtkPresenter::Installed();
    // Returns null when there is no GTK presenter or the bridge failed to start, since then no
    // page could reach the program.
    if (!presenter || !CWebBridge::Instance().Started())
        return nullptr;
    WebKitSettings* settings = webkit_settings_new();
    // Pages that declare no charset are read as GBK.
    webkit_settings_set_default_charset(settings, "GBK");
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    // Without a render node the engine is kept off the GPU.
    if (!MachineHasRenderNode())
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", SharedContext(), "settings", settings, nullptr));
    g_object_unref(settings);
    // Sinking the floating reference gives this code its own reference to the view. It is released
    // at once if the presenter refuses the widget, and otherwise in the destructor.
    g_object_ref_sink(view);
    if (!presenter->AttachWidget(hChild, GTK_WIDGET(view))) {
        g_object_unref(view);
        return nullptr;
    }
    std::unique_ptr<CWebKitBrowser> b(new CWebKitBrowser);
    CWebKitBrowser::Impl* m = b->m.get();
    using Impl = CWebKitBrowser::Impl;
    m->hChild = hChild;
    m->view = view;
    // All handlers take m as their data, so the destructor can disconnect them all at once by that
    // pointer.
    g_signal_connect(view, "context-menu", G_CALLBACK(Impl::OnContextMenu), m);
    g_signal_connect(view, "create", G_CALLBACK(Impl::OnCreate), m);
    g_signal_connect(view, "script-dialog", G_CALLBACK(Impl::OnScriptDialog), m);
    g_signal_connect(view, "decide-policy", G_CALLBACK(Impl::OnDecidePolicy), m);
    g_signal_connect(view, "load-failed", G_CALLBACK(Impl::OnLoadFailed), m);
    g_signal_connect(view, "load-changed", G_CALLBACK(Impl::OnLoadChanged), m);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(Impl::OnTerminated), m);
    m->Bind();
    gtk_widget_show(GTK_WIDGET(view));
    return b;
}

CWebKitBrowser::CWebKitBrowser() : m(std::make_unique<Impl>()) {}

// The order matters. The pending idle source goes first, so it cannot run on a freed Impl. The
// page is detached, so the bridge sends nothing more here. Signals are cut before the widget is
// destroyed, so its destruction calls no handler. The last unref drops the reference taken by
// ref_sink.
CWebKitBrowser::~CWebKitBrowser() {
    if (m->endEngine)
        g_source_remove(m->endEngine);
    if (m->page)
        CWebBridge::Instance().Detach(m->page);
    g_signal_handlers_disconnect_by_data(m->view, m.get());
    if (auto* p = afxgtk::CGtkPresenter::Installed())
        p->DetachWidget(m->hChild);
    gtk_widget_destroy(GTK_WIDGET(m->view));
    g_object_unref(m->view);
}

void CWebKitBrowser::SetEvents(IBrowserEvents* events) {
    m->events = events;
}

void CWebKitBrowser::Navigate2(const CString& url) {
    // An empty result from NavigationUrl means the address is refused, and nothing loads.
    std::string u = NavigationUrl(Utf8(url));
    if (u.empty())
        return;
    webkit_web_view_load_uri(m->view, u.c_str());
}

void CWebKitBrowser::LoadHtml(const CString& html, const CString& baseUrl) {
    // An empty base address is passed as null.
    webkit_web_view_load_html(m->view, Utf8(html).c_str(),
                              baseUrl.IsEmpty() ? nullptr : Utf8(baseUrl).c_str());
}

void CWebKitBrowser::Reload() {
    webkit_web_view_reload(m->view);
}

bool CWebKitBrowser::HasDocument() const {
    return m->hasDocument;
}

CString CWebKitBrowser::LocationUrl() const {
    return Ansi(webkit_web_view_get_uri(m->view));
}

bool CWebKitBrowser::InvokeScript(const CString& function, const std::vector<CString>& args,
                                  CString* result) {
    std::vector<std::string> a;
    for (const auto& s : args)
        a.push_back(Utf8(s));
    std::string r;
    // Rebinding first makes sure the bridge's call goes to the process serving the view's current
    // page id.
    m->Bind();
    bool timedOut = false;
    if (!CWebBridge::Instance().Invoke(m->page, Utf8(function), a, &r, &timedOut)) {
        // A page that never answers holds its web process; ending it lets the view recover the
        // way it does from a crash.
        if (timedOut) {
            const char* uri = webkit_web_view_get_uri(m->view);
            std::fprintf(stderr, "kestrin: %s did not answer %s in time\n", uri ? uri : "a page",
                         Utf8(function).c_str());
            // Terminating the process triggers web-process-terminated, so OnTerminated reports it
            // and clears the document.
            webkit_web_view_terminate_web_process(m->view);
        }
        return false;
    }
    // result is written only on success and stays untouched on failure.
    if (result)
        *result = Ansi(r.c_str());
    return true;
}

void CWebKitBrowser::EndEngine() {
    // Asked from inside the page's own call: ended now, the process would die under its caller.
    if (m->endEngine)
        return;
    // Deferred to the main loop's idle time. A second call while one is pending does nothing, and
    // the destructor removes a source still pending.
    m->endEngine = g_idle_add(
        [](gpointer self) -> gboolean {
            auto* m = static_cast<Impl*>(self);
            m->endEngine = 0;
            webkit_web_view_terminate_web_process(m->view);
            return G_SOURCE_REMOVE;
        },
        m.get());
}

bool CWebKitBrowser::PressKey(UINT nVirtKey) {
    // The keys the program presses for the user; others have no use yet.
    guint keyval = 0;
    // Only VK_RETURN is mapped; every other key returns false and nothing is sent.
    switch (nVirtKey) {
    case VK_RETURN:
        keyval = GDK_KEY_Return;
        break;
    default:
        return false;
    }
    GtkWidget* widget = GTK_WIDGET(m->view);
    GdkWindow* window = gtk_widget_get_window(widget);
    // Nothing is sent before a document is complete or before the widget has a window.
    if (!m->hasDocument || !window)
        return false;
    GdkDisplay* display = gdk_window_get_display(window);
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
    guint16 keycode = 0;
    guint8 group = 0;
    GdkKeymapKey* keys = nullptr;
    gint nKeys = 0;
    // The hardware keycode and group come from the keymap's first entry for the key value. They
    // stay zero when the keymap has none.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &nKeys) &&
        nKeys > 0) {
        keycode = static_cast<guint16>(keys[0].keycode);
        group = static_cast<guint8>(keys[0].group);
    }
    g_free(keys);
    // The engine delivers keys to the page that has the keyboard, as a click would give it.
    gtk_widget_grab_focus(widget);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* e = gdk_event_new(type);
        // The extra reference balances the one gdk_event_free drops on the event's window.
        e->key.window = GDK_WINDOW(g_object_ref(window));
        e->key.send_event = TRUE;
        e->key.time = GDK_CURRENT_TIME;
        e->key.state = 0;
        e->key.keyval = keyval;
        e->key.hardware_keycode = keycode;
        e->key.group = group;
        if (keyboard)
            gdk_event_set_device(e, keyboard);
        // Each event is delivered straight to the widget and freed after the call returns, press
        // before release.
        gtk_widget_event(widget, e);
        gdk_event_free(e);
    }
    return true;
}

GtkWidget* CWebKitBrowser::Widget() const {
    return GTK_WIDGET(m->view);
}

std::vector<std::string> CWebKitBrowser::ScriptErrors() const {
    return m->scriptErrors;
}

int CWebKitBrowser::WebProcessId() const {
    // A view that has never been bound asks for page zero.
    return CWebBridge::Instance().PagePid(m->page);
}

} // namespace afxweb
