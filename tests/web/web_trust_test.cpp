// Which frames reach the program, on the real engine: two sites on the loopback, one the view
// trusts ("ours") and one it does not ("theirs", as another local user's server would be). A page
// of theirs gets no `window.external` however it comes into a view (loaded, redirected to, framed
// in a page of ours), a page of ours framed by theirs gets none either, and every call is judged
// by what its frame shows when the call is made.
#include "tests/web/WebScreen.h"

namespace {

using namespace std::chrono_literals;
using webscreen::Args;
using webscreen::PageServer;
using webscreen::TestView;
using webscreen::WebTest;

std::string Script(const std::string& js) {
    return "<!DOCTYPE html><html><head><meta charset='utf-8'></head><body><script>\n" + js +
           "\n</script></body></html>";
}

// A page that tries every method the program has, and what else it can reach of the program,
// as soon as it runs: what it found stays in result(), and a framed one tells its parent.
const char kProbe[] = R"js(
var found = [typeof window.external];
['Buy', 'Name', 'FlashCall', 'C_UserPriceBuy'].forEach(function (name) {
    try { found.push(name + '=' + window.external[name]('x')); } catch (e) { found.push(name + ' refused'); }
});
function result() { return found.join(' '); }
if (parent !== window)
    parent.postMessage(location.origin + ' ' + result(), '*');
)js";

// A page that frames src and keeps what the framed page says.
std::string Framing(const std::string& src) {
    return Script("var said = [];\n"
                  "addEventListener('message', function (e) { said.push(e.data); });\n"
                  "function mine() { return typeof window.external; }\n"
                  "function framed() { return said.join('|'); }\n"
                  "var f = document.createElement('iframe'); f.src = '" +
                  src + "'; document.body.appendChild(f);");
}

const char kRefused[] = "undefined Buy refused Name refused FlashCall refused C_UserPriceBuy refused";

class Trust : public WebTest {
protected:
    void SetUp() override {
        WebTest::SetUp();
        view.trustedPrefixes = {ours.Origin()};
        for (const char* name : {"Buy", "Name", "FlashCall", "C_UserPriceBuy"})
            view.methods[name] = [this, name](const Args&) {
                called.push_back(name);
                return CString("reached");
            };
        b = MakeBrowser(view);
        ASSERT_NE(b, nullptr);
        for (PageServer* site : {&ours, &theirs})
            site->pages["/probe.html"] = Script(kProbe);
    }
    // What the page's framed pages said, once they have.
    std::string Framed() {
        std::string said;
        EXPECT_TRUE(
            gtkscreen::Until([&] { return !(said = Call(b, "framed")).empty() && said != "<FALSE>"; }, 20s))
            << "no framed page spoke";
        return said;
    }

    PageServer ours, theirs;
    TestView view;
    afxweb::CWebKitBrowser* b = nullptr;
    std::vector<std::string> called;
};

TEST_F(Trust, APageOfTheirsReachesNothingHoweverItComes) {
    // Our own page, for contrast: the probe reaches every method.
    ASSERT_TRUE(Load(b, view, ours.Url("/probe.html")));
    EXPECT_EQ(Call(b, "result"), "object Buy=reached Name=reached FlashCall=reached C_UserPriceBuy=reached");
    ASSERT_EQ(called.size(), 4u);
    called.clear();

    // Loaded in the view.
    ASSERT_TRUE(Load(b, view, theirs.Url("/probe.html")));
    EXPECT_EQ(Call(b, "result"), kRefused);

    // Redirected to, from an address of ours.
    ours.redirects["/to-theirs"] = theirs.Url("/probe.html");
    ASSERT_TRUE(Load(b, view, ours.Url("/to-theirs")));
    EXPECT_EQ(b->LocationUrl().str(), theirs.Url("/probe.html"));
    EXPECT_EQ(Call(b, "result"), kRefused);

    // Framed in a page of ours, directly and through a redirect of ours.
    const std::string theirOrigin = theirs.Origin().substr(0, theirs.Origin().size() - 1);
    for (const std::string& src : {theirs.Url("/probe.html"), ours.Url("/to-theirs")}) {
        SCOPED_TRACE(src);
        ours.pages["/frames.html"] = Framing(src);
        ASSERT_TRUE(Load(b, view, ours.Url("/frames.html")));
        EXPECT_EQ(Call(b, "mine"), "object");
        EXPECT_EQ(Framed(), theirOrigin + " " + kRefused);
    }
    EXPECT_TRUE(called.empty()) << called.front();
}

// A page of ours framed by a page of theirs is theirs to drive: it has no `window.external`.
TEST_F(Trust, APageOfOursFramedByTheirsReachesNothing) {
    theirs.pages["/frames.html"] = Framing(ours.Url("/probe.html"));
    ASSERT_TRUE(Load(b, view, theirs.Url("/frames.html")));
    const std::string ourOrigin = ours.Origin().substr(0, ours.Origin().size() - 1);
    EXPECT_EQ(Framed(), ourOrigin + " " + kRefused);
    EXPECT_TRUE(called.empty()) << called.front();
}

// Frames with no address of a server (about:blank, srcdoc, data:) are nobody's own: they have no
// `window.external`, whatever page holds them.
TEST_F(Trust, FramesWithoutAServersAddressHaveNoExternal) {
    ours.pages["/blank.html"] = Script(
        "var said = [];\n"
        "addEventListener('message', function (e) { said.push(e.data); });\n"
        "function framed() { return said.length == 1 ? said[0] : ''; }\n"
        "var blank = document.createElement('iframe'); document.body.appendChild(blank);\n"
        "var doc = document.createElement('iframe'); doc.srcdoc = '<p>x</p>'; "
        "document.body.appendChild(doc);\n"
        "var data = document.createElement('iframe');\n"
        "data.src = 'data:text/html,<script>parent.postMessage(typeof window.external, \"*\")<\\/script>';\n"
        "document.body.appendChild(data);\n"
        "function blankExternal() { return typeof blank.contentWindow.external; }\n"
        "function srcdocExternal() { return typeof doc.contentWindow.external; }");
    ASSERT_TRUE(Load(b, view, ours.Url("/blank.html")));
    EXPECT_EQ(Call(b, "blankExternal"), "undefined");
    ASSERT_TRUE(gtkscreen::Until([&] { return Call(b, "srcdocExternal") == "undefined"; }, 20s))
        << Call(b, "srcdocExternal");
    EXPECT_EQ(Framed(), "undefined");
}

// A frame's methods are judged at each call by what the frame shows then: a reference to them
// kept after the frame went to a page of theirs calls nothing, while the page's own still work.
TEST_F(Trust, ACallIsJudgedByWhatItsFrameShowsWhenItIsMade) {
    theirs.pages["/away.html"] = Script("parent.postMessage('away', '*');");
    ours.pages["/inner.html"] = Script("parent.postMessage('inner', '*');");
    ours.pages["/keeps.html"] = Script(
        "var said = [], kept = null;\n"
        "addEventListener('message', function (e) { said.push(e.data); });\n"
        "function framed() { return said.join('|'); }\n"
        "var f = document.createElement('iframe'); f.src = '" +
        ours.Url("/inner.html") +
        "'; document.body.appendChild(f);\n"
        "function keep() { kept = f.contentWindow.external; return typeof kept + ' ' + kept.Name(); }\n"
        "function away() { f.src = '" +
        theirs.Url("/away.html") +
        "'; return 'going'; }\n"
        "function callKept() { try { return String(kept.Buy()); } catch (e) { return 'threw'; } }\n"
        "function callOwn() { return window.external.Name(); }");
    ASSERT_TRUE(Load(b, view, ours.Url("/keeps.html")));
    EXPECT_EQ(Framed(), "inner");
    EXPECT_EQ(Call(b, "keep"), "object reached");
    EXPECT_EQ(called, (std::vector<std::string>{"Name"}));

    EXPECT_EQ(Call(b, "away"), "going");
    ASSERT_TRUE(gtkscreen::Until([&] { return Call(b, "framed") == "inner|away"; }, 20s))
        << Call(b, "framed");
    EXPECT_EQ(Call(b, "callKept"), "undefined");
    EXPECT_EQ(called, (std::vector<std::string>{"Name"})) << "the kept method reached the program";
    EXPECT_EQ(Call(b, "callOwn"), "reached");
}

} // namespace
