#include "platform/web/FlashControl.h"

#include "platform/kernel/CodePage.h"
#include "platform/kernel/FileSys.h"
#include "platform/user/WinUser.h"
#include "platform/web/NavigationPolicy.h"

#include <cstdio>

namespace afxweb {

namespace {

// The player page asks its host for calls out through `window.hostFlashCall`, and says through
// `window.hostPlayerFailed` that the player itself failed; ours arrive at `window.external`, so
// the page is given the links once it is shown.
const char kHostLink[] =
    "window.hostFlashCall = function(request) { return window.external.FlashCall(request); };"
    "window.hostPlayerFailed = function(what) { window.external.PlayerFailed(what); };";

// How often one movie is started again after its player failed. A player fails by chance (its
// engine's code misbehaving under load); a movie that fails each time it plays is left showing
// the player's own error once these are spent.
constexpr int kPlayerRestarts = 3;

bool SamePage(const CString& url, const CString& page) {
    std::string u = url.str(), p = page.str();
    if (p.empty() || u.compare(0, p.size(), p) != 0)
        return false;
    return u.size() == p.size() || u[p.size()] == '?' || u[p.size()] == '#';
}

// The player fetches the movie by URL; the program names it by a path of its Windows form.
CString MovieUrl(const CString& s) {
    if (s.IsEmpty() || s.Find("://") >= 0)
        return s;
    std::string path;
    if (!AfxMapPath(s.GetString(), path))
        return s;
    return CString(AfxUtf8ToAnsi(NavigationUrl(path)));
}

} // namespace

CFlashControl::CFlashControl(std::unique_ptr<IBrowserControl> browser, CString playerPage)
    : m_browser(std::move(browser)), m_playerPage(std::move(playerPage)) {
    if (m_browser)
        m_browser->SetEvents(this);
}

CFlashControl::~CFlashControl() {
    if (m_browser)
        m_browser->SetEvents(nullptr);
}

void CFlashControl::LoadMovie(long layer, const CString& address) {
    if (layer != 0 || !m_browser)
        return;
    m_movie = MovieUrl(address);
    m_restartsLeft = kPlayerRestarts;
    if (m_pageShown)
        StartMovie();
    else
        m_browser->Navigate2(m_playerPage);
}

void CFlashControl::StartMovie() {
    if (m_movie.IsEmpty())
        return;
    m_browser->InvokeScript("eval", {CString(kHostLink)}, nullptr);
    m_browser->InvokeScript("playerLoadMovie", {m_movie}, nullptr);
}

void CFlashControl::SetProperty(const CString& name, const CString& value) {
    for (auto& p : m_properties)
        if (p.first == name) {
            p.second = value;
            return;
        }
    m_properties.emplace_back(name, value);
}

CString CFlashControl::GetProperty(const CString& name) const {
    for (const auto& p : m_properties)
        if (p.first == name)
            return p.second;
    return CString();
}

CString CFlashControl::CallFunction(const CString& request) {
    CString result;
    if (!m_browser || !m_pageShown || !m_browser->InvokeScript("playerCallFunction", {request}, &result))
        return CString();
    return result;
}

bool CFlashControl::PressKey(UINT nVirtKey) {
    return m_browser && m_pageShown && m_browser->PressKey(nVirtKey);
}

bool CFlashControl::IsTrustedUrl(const CString& url, bool mainFrame) {
    return mainFrame && SamePage(url, m_playerPage);
}

std::vector<CString> CFlashControl::ExternalMethods() {
    return {CString("FlashCall"), CString("PlayerFailed")};
}

ExternalResult CFlashControl::OnExternalCall(const CString& method, const std::vector<CString>& args) {
    if (method == "PlayerFailed") {
        PlayerFailed(args.empty() ? CString() : args[0]);
        return ExternalResult();
    }
    if (method != "FlashCall" || !m_handler)
        return ExternalResult();
    // Copied: the handler may replace this control's movie, and with it the handler itself.
    FlashCallHandler handler = m_handler;
    return ExternalResult(handler(args.empty() ? CString() : args[0]));
}

int CFlashControl::OnShowMessage(const CString& text, UINT type) {
    (void)text;
    // A movie's own dialogs are not shown; a confirm is refused.
    return (type & MB_OKCANCEL) ? IDCANCEL : IDOK;
}

bool CFlashControl::OnBeforeNavigate(const CString& url) {
    // The view shows the player page and nothing else; a movie's links go nowhere.
    return SamePage(url, m_playerPage);
}

void CFlashControl::PlayerFailed(const CString& what) {
    // Only the page playing the movie speaks for the player; a failure said again while the
    // engine is being ended counts once.
    if (!m_pageShown || m_movie.IsEmpty())
        return;
    if (m_restartsLeft <= 0) {
        std::fprintf(stderr, "kestrin: the movie player failed again (%s); it is not started again\n",
                     what.GetString());
        return;
    }
    --m_restartsLeft;
    std::fprintf(stderr, "kestrin: the movie player failed (%s); it starts again in a new engine\n",
                 what.GetString());
    // A new engine, not a reload: what failed may be the engine's own compiled code.
    m_pageShown = false;
    m_browser->EndEngine();
}

void CFlashControl::OnProcessGone() {
    // The engine that played the movie is gone (a crash, or ended as stuck): the player page
    // comes back and starts the movie again, rather than leave the reader blank.
    m_pageShown = false;
    if (m_browser && !m_movie.IsEmpty())
        m_browser->Navigate2(m_playerPage);
}

void CFlashControl::OnDocumentComplete(const CString& url) {
    m_pageShown = SamePage(url, m_playerPage);
    if (m_pageShown)
        StartMovie();
}

} // namespace afxweb
