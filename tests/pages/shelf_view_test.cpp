// The shelf page's view on the headless browser control: the category list, the record text and
// its filters, the page user id, the shelf selection, the notifications' gate, and the item
// actions with their checks (types and ids, download states, which file a delete may remove).
#include "net/DownLoadManager.h"
#include "pages/MyBooksHtmlView.h"
#include "platform/kernel/Process.h"
#include "tests/pages/ViewsFixture.h"
#include "tests/support/WaitFor.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

using viewtest::ViewsTest;
namespace fs = std::filesystem;

// The functions the fake shelf page offers; a view call to any other name finds no function on the
// page, which is how the notification tests show the calls a page cannot take.
const std::vector<std::string> kShelfFunctions = {"AddCategoryItem", "AddCategoryItems", "ClearCategoryItem",
                                                  "ClearBookShelf",  "InitBooksData",    "InitUID",
                                                  "SelBook",         "SelMag",           "CategoryItemClick",
                                                  "ShowProgress",    "js_StopDownload",  "js_DownloadFailed",
                                                  "js_ShelfShown"};

// Fixture that opens a shelf view over Bookshelf2.html on the fake browser control; the view's
// calls into the page are recorded in calls, and the events it raises in events.
class ShelfView : public ViewsTest {
protected:
    // The page is defined before the view opens, so the view loads a page that offers
    // kShelfFunctions; calls is emptied last so each test sees only the page calls it caused
    // itself.
    void SetUp() override {
        ViewsTest::SetUp();
        DefinePage(PageUrl("Bookshelf2.html"), kShelfFunctions);
        view = Open<CMyBooksHtmlView>("Bookshelf2.html");
        calls.clear();
    }
    // GetPageUrl is asked of a separate view that is never shown, so building an address leaves
    // the fixture's view untouched.
    CString PageUrl(const char* name) {
        CMyBooksHtmlView v;
        return v.GetPageUrl(name);
    }
    // Runs a page-to-view call on the newest fake control, as the page's script would, and returns
    // the view's answer; a call that cannot be dispatched fails the test with the method's name.
    CString Call(const char* method, std::vector<CString> args) {
        CString r;
        EXPECT_TRUE(fakes.back()->CallExternal(method, args, &r)) << method;
        return r;
    }
    // Writes the bytes as given, in binary mode, into the data folder where the view reads its
    // category files, so encodings and oversized texts reach the view unchanged.
    void WriteClasses(const char* file, const std::string& utf8) {
        std::ofstream(dir.sub("Data/") + file, std::ios::binary) << utf8;
    }
    CMyBooksHtmlView* view = nullptr;
};

// Converts a UTF-8 literal to the program's code page, the form in which the view hands category
// and record names to the page.
std::string Gbk(const char* utf8) {
    return AfxUtf8ToAnsi(utf8);
}

// The dispatch names in the exact order the view offers them; a store page function added to the
// view breaks this list.
TEST_F(ShelfView, OffersItsMethodsInOrderAndLacksTheStorePagesFunctions) {
    EXPECT_EQ(view->GetDispatchNames(),
              (std::vector<CString>{"C_InitClassList", "C_Load", "C_Go_Shelf", "C_GoShelf", "C_LoadBookShelf",
                                    "C_LocalRead", "C_ReadFile", "C_UserLogin", "C_ShowLogin", "C_OpenFolder",
                                    "C_DeleteFile", "C_StartDownLoad", "C_StopDownLoad", "C_DownLoadFile",
                                    "ReErrorHtml", "MyClose"}));
}

TEST_F(ShelfView, CategoryListOffersRecentReadsAndOnlyCategoriesOnTheShelf) {
    WriteClasses("MagClass.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><api>"
                                 "<sort id=\"3\" sort_name=\"旅游\"/>"
                                 "<sort id=\"13\" sort_name=\"财经\"/>"
                                 "<sort id=\"7\" sort_name=\"时尚\"/></api>");
    AddItem("mag", "a1", "13", DOWN_STATE_DONE);
    AddItem("mag", "a2", "7", DOWN_STATE_DONE);
    // "1" means the categories were read; the recent-reads entry comes first in its own call, with
    // a | between id and name, and the categories follow in one call in the file's order, 13
    // before 7.
    EXPECT_EQ(Call("C_InitClassList", {"mag"}), "1");
    EXPECT_TRUE(view->m_bLoaded);
    EXPECT_EQ(view->m_strType, "mag");
    EXPECT_EQ(calls, (std::vector<std::string>{"AddCategoryItem(new_read|" + Gbk("最近阅读") + ")",
                                               "AddCategoryItems(id_13," + Gbk("财经") + ";id_7," +
                                                   Gbk("时尚") + ")"}))
        << "category 3 has no item: 13 on the shelf must not offer it";
}

TEST_F(ShelfView, CategoriesComeInOneCallWithTheirTextsEscaped) {
    WriteClasses("MagClass.xml", "<api><sort id=\"1;2\" sort_name=\"a,b; c&amp;d 50%\"/>"
                                 "<sort id=\"9\" sort_name=\"x\"/></api>");
    AddItem("mag", "a1", "1;2", DOWN_STATE_DONE);
    AddItem("mag", "a2", "9", DOWN_STATE_DONE);
    EXPECT_EQ(Call("C_InitClassList", {"mag"}), "1");
    ASSERT_EQ(calls.size(), 2u);
    // The category text puts , between id and name and ; between entries, so both are escaped
    // inside ids and names: id 1;2 becomes id_1%3B2, and the name, after the XML parser turned
    // &amp; into &, becomes a%2Cb%3B%20c&d%2050%25 with & left as it is.
    EXPECT_EQ(calls[1], "AddCategoryItems(id_1%3B2,a%2Cb%3B%20c&d%2050%25;id_9,x)");
}

TEST_F(ShelfView, ACategoryFileBeyondWhatAStoreSendsListsNoCategory) {
    // Both far beyond the bounds, and both well-formed lists that name the shelf's category.
    std::string many = "<api><sort id=\"7\" sort_name=\"a\"/>";
    // 500000 entries follow the one for category 7, so the list still names the shelf's category.
    for (int i = 0; i < 500000; ++i)
        many += "<sort id=\"" + std::to_string(i + 100) + "\"/>";
    many += "</api>";
    // A single entry whose name is 50 MiB long.
    std::string large =
        "<api><sort id=\"7\" sort_name=\"" + std::string(50 * 1024 * 1024, 'x') + "\"/></api>";
    AddItem("mag", "a1", "7", DOWN_STATE_DONE);
    // calls is cleared on each pass so each file is judged on its own.
    for (const std::string* text : {&many, &large}) {
        WriteClasses("MagClass.xml", *text);
        calls.clear();
        // Each file is rejected as a whole: "0" and no categories, yet the recent-reads entry is
        // still offered and the page still counts as loaded, as with a missing file.
        EXPECT_EQ(Call("C_InitClassList", {"mag"}), "0") << text->size();
        EXPECT_EQ(calls, (std::vector<std::string>{"AddCategoryItem(new_read|" + Gbk("最近阅读") + ")"}));
        EXPECT_TRUE(view->m_bLoaded);
    }
}

TEST_F(ShelfView, AMissingCategoryFileGivesOnlyRecentReadsAndStillLoadsThePage) {
    // Without a category file the answer is "0", but the type is still taken and the page marked
    // loaded, so notifications for this type can still reach it.
    EXPECT_EQ(Call("C_InitClassList", {"book"}), "0");
    EXPECT_TRUE(view->m_bLoaded);
    EXPECT_EQ(view->m_strType, "book");
    EXPECT_EQ(calls, (std::vector<std::string>{"AddCategoryItem(new_read|" + Gbk("最近阅读") + ")"}));
}

TEST_F(ShelfView, RecordFormatIsSixFieldsWithAPercentOf64Bits) {
    CMagInfo item;
    item.pic1 = "p";
    item.pid = "9";
    item.down = 1;
    item.name = "Name";
    item.date = "2012-11";
    item.filelen = 4LL * 1024 * 1024 * 1024;
    item.downlen = item.filelen / 4;
    // Fields: picture, pid, state, percent, name and date joined by one space, and pid again; with
    // filelen 4 GiB and downlen 1 GiB the percent is 1 GiB * 100 / 4 GiB = 25, which needs 64-bit
    // arithmetic since 4 GiB does not fit in 32 bits.
    EXPECT_EQ(CMyBooksHtmlView::FormatRecord(item), "p,9,1,25,Name 2012-11,9");
    item.filelen = 0;
    // A zero file length gives 0 percent rather than a division by zero.
    EXPECT_EQ(CMyBooksHtmlView::FormatRecord(item), "p,9,1,0,Name 2012-11,9");
}

TEST_F(ShelfView, EveryStoreTextOfARecordIsEscapedSoItStaysOneField) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    // Only separators and what could break a field are escaped: ; as %3B, , as %2C, space as %20,
    // % as %25 (so %2C becomes %252C and decodes back to itself), and CR, LF, TAB and DEL as %XX;
    // quotes, <, & and backslash pass unchanged.
    const Case cases[] = {
        {"plain", "plain"},
        {"a;x,phantom,2,100,x 2026,phantom", "a%3Bx%2Cphantom%2C2%2C100%2Cx%202026%2Cphantom"},
        {"&amp; 50%", "&amp%3B%2050%25"},
        {"%2C", "%252C"},
        {"\"q\" 'a' <b>&\\", "\"q\"%20'a'%20<b>&\\"},
        {"line\r\nbreak\ttab\x7F", "line%0D%0Abreak%09tab%7F"},
        // Double-byte characters stay whole, trail bytes such as "\" and "|" among them.
        {Gbk("春季刊") + "\x95\\\x81|", Gbk("春季刊") + "\x95\\\x81|"},
    };
    // EscapeField is checked alone on every case before the whole record is built below.
    for (const auto& c : cases)
        EXPECT_EQ(CMyBooksHtmlView::EscapeField(CString(c.text)), CString(c.escaped.c_str())) << c.text;

    // Each text in its field: the record keeps its six fields, whatever the store's texts hold.
    CMagInfo item;
    // The picture path keeps its backslashes; only its space and comma are escaped.
    item.pic1 = "C:\\a b\\c,d.jpg";
    item.pid = "x;y";
    item.down = 2;
    item.name = "a;x,phantom";
    item.date = CString(Gbk("2026 春"));
    item.filelen = item.downlen = 10;
    // Each part is escaped on its own: the space joining name and date stays literal while the
    // space inside the date becomes %20, and pid x;y shows escaped in both of its fields.
    EXPECT_EQ(
        CMyBooksHtmlView::FormatRecord(item),
        CString(("C:\\a%20b\\c%2Cd.jpg,x%3By,2,100,a%3Bx%2Cphantom 2026%20" + Gbk("春") + ",x%3By").c_str()));
}

// C_LoadBookShelf(type, category) lists new_read as the type's recent reads, id_<n> as the items
// of sort id n, and an empty category as every item of the type.
TEST_F(ShelfView, ListingTable) {
    // The shelf used by every row: two magazines (7 and 12) and one recent read.
    auto fill = [&] {
        AddItem("mag", "11", "7", DOWN_STATE_DONE, 100, 100);
        AddItem("mag", "12", "12", DOWN_STATE_WAITING, 0, 0);
        AddItem("mag_read", "11", "7", DOWN_STATE_DONE, 100, 100);
    };
    struct Case {
        const char* type;
        const char* category;
        bool filled;
        const char* result;
        std::vector<std::string> calls;
    };
    // "1" whenever the type has items, even when the filter leaves none (id_99 clears the shelf
    // and sends no InitBooksData); "0" with ClearBookShelf for an empty list; "0" and no call at
    // all for a malformed category or a type that names no list.
    const Case cases[] = {
        {"mag", "new_read", true, "1", {"ClearBookShelf()", "InitBooksData(p11,11,2,100,Name 2012-11,11)"}},
        {"mag", "id_7", true, "1", {"ClearBookShelf()", "InitBooksData(p11,11,2,100,Name 2012-11,11)"}},
        {"mag", "id_12", true, "1", {"ClearBookShelf()", "InitBooksData(p12,12,0,0,Name 2012-11,12)"}},
        {"mag",
         "",
         true,
         "1",
         {"ClearBookShelf()", "InitBooksData(p11,11,2,100,Name 2012-11,11;p12,12,0,0,Name 2012-11,12)"}},
        {"mag", "7", true, "0", {}},                       // not "id_<n>": nothing listed, nothing cleared
        {"mag", "id_7_x", true, "0", {}},                  //
        {"mag", "id_99", true, "1", {"ClearBookShelf()"}}, // all filtered
        {"book", "", true, "0", {"ClearBookShelf()"}},     // an empty list
        {"book", "new_read", true, "0", {"ClearBookShelf()"}},
        {"other", "", true, "0", {}}, // names no list
    };
    // Filled once: listing leaves the records in place, so every row sees the same three, except
    // that the waiting one turns stopped after the first listing.
    fill();
    for (const auto& c : cases) {
        calls.clear();
        EXPECT_EQ(Call("C_LoadBookShelf", {c.type, c.category}), c.result) << c.type << "/" << c.category;
        EXPECT_EQ(calls, c.calls) << c.type << "/" << c.category;
    }
    // The waiting record was listed as stopped and stays stopped in memory.
    EXPECT_EQ(g_MagShelf.Find("mag", "12")->down, DOWN_STATE_STOPPED);
}

TEST_F(ShelfView, TwoRecordsGiveTheExactText) {
    CMagInfo* a = AddItem("book", "11", "5", DOWN_STATE_DONE, 100, 100);
    CMagInfo* b = AddItem("book", "12", "5", DOWN_STATE_STOPPED, 40, 100);
    a->pic1 = "p1";
    b->pic1 = "p2";
    b->name = "Other";
    b->date = "2012-10";
    EXPECT_EQ(Call("C_LoadBookShelf", {"book", ""}), "1");
    ASSERT_EQ(calls.size(), 2u);
    // Records are joined by ; in shelf order: done at 100 of 100 gives state 2 and 100, stopped at
    // 40 of 100 gives state 0 and 40.
    EXPECT_EQ(calls[1], "InitBooksData(p1,11,2,100,Name 2012-11,11;p2,12,0,40,Other 2012-10,12)");
}

TEST_F(ShelfView, PageUserId) {
    struct Case {
        int mode;
        const char* id;
        const char* want;
    };
    // Only mode 0 passes an id through; mode 1, the id 3068152 and "-1" itself all give "-1".
    const Case cases[] = {{0, "42", "42"}, {0, "3068152", "-1"}, {1, "42", "-1"}, {0, "-1", "-1"}};
    for (const auto& c : cases) {
        g_nUserMode = c.mode;
        EXPECT_EQ(CMyBooksHtmlView::PageUserId(c.id), c.want) << c.mode << "/" << c.id;
    }
}

TEST_F(ShelfView, LoadPassesTheStoredUserAndAsksForAPendingSelection) {
    // The page calls C_Load once it has loaded; the view answers "1" with nothing pending and "0"
    // when a selection made before loading is waiting, which the page then asks for with
    // C_Go_Shelf.
    EXPECT_EQ(Call("C_Load", {""}), "1");
    EXPECT_TRUE(calls.empty()) << "no user: no InitUID";
    // A stored id that PageUserId turns into -1 still reaches the page, as InitUID(-1).
    g_UserInfo.userid = "3068152";
    EXPECT_EQ(Call("C_Load", {""}), "1");
    EXPECT_EQ(calls, (std::vector<std::string>{"InitUID(-1)"}));
    calls.clear();
    g_UserInfo.userid = "42";
    view->SelectShelf("book", "5"); // before the page has loaded: nothing clicked, kept
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(Call("C_Load", {""}), "0");
    EXPECT_EQ(Call("C_Go_Shelf", {""}), "1");
    // InitUID(42) comes from the C_Load above; C_Go_Shelf then switches to books and clicks the
    // kept category.
    EXPECT_EQ(calls, (std::vector<std::string>{"InitUID(42)", "SelBook()", "CategoryItemClick(id_5)"}));
    calls.clear();
    EXPECT_EQ(Call("C_Go_Shelf", {""}), "1");
    EXPECT_EQ(calls, (std::vector<std::string>{"SelBook()"}))
        << "the category was clicked once; the type stays";
}

TEST_F(ShelfView, SelectionOnALoadedPage) {
    Call("C_InitClassList", {"mag"});
    calls.clear();
    view->SelectShelf("book", "5");
    // On a loaded page the selection applies at once: a change of type sends SelBook before the
    // click, and both requests are cleared.
    EXPECT_EQ(calls, (std::vector<std::string>{"SelBook()", "CategoryItemClick(id_5)"}));
    EXPECT_EQ(view->m_strRequestedType, "");
    EXPECT_EQ(view->m_strPendingCategory, "");
    calls.clear();
    view->SelectShelf("mag", "9");
    EXPECT_EQ(calls, (std::vector<std::string>{"CategoryItemClick(id_9)"})) << "same type: only the click";
    EXPECT_EQ(view->m_strRequestedType, "mag") << "kept: only the immediate switch clears it";
}

TEST_F(ShelfView, NotificationsReachOnlyALoadedPageOfTheirType) {
    view->NotifyProgress("11", "mag", "40");
    view->NotifyUserId("42");
    view->ChangeShelfType("mag");
    // No C_InitClassList has run, so the page is not loaded and none of the three reaches it.
    EXPECT_TRUE(calls.empty()) << "not loaded yet";
    // Loads the page as the magazine shelf.
    Call("C_InitClassList", {"mag"});
    calls.clear();
    view->NotifyProgress("11", "book", "40");
    view->NotifyDownloadStopped("book", "11");
    view->ChangeShelfType("book");
    EXPECT_TRUE(calls.empty()) << "the page shows magazines";
    view->NotifyProgress("11", "mag", "40");
    view->NotifyDownloadStopped("mag", "11");
    view->NotifyDownloadStarted("mag", "11"); // the page has no such function
    view->NotifyReDownLoad("2", "7", "11");   // nor this one
    view->NotifyUserId("3068152");
    view->ChangeShelfType("mag");
    // ChangeShelfType to the shown type still rebuilds the category list: clear, then only recent
    // reads, since no category file exists here.
    EXPECT_EQ(calls, (std::vector<std::string>{"ShowProgress(11|mag|40)", "js_StopDownload(mag|11)",
                                               "InitUID(-1)", "ClearCategoryItem()",
                                               "AddCategoryItem(new_read|" + Gbk("最近阅读") + ")"}));
}

TEST_F(ShelfView, AFailedDownloadIsToldAndListedAsFailedAndAStopAsAStop) {
    Call("C_InitClassList", {"mag"});
    // Two loading magazines that end with a connection error: the first with FALSE as a failure,
    // the second with TRUE as a stop.
    CMagInfo* failed = AddItem("mag", "21", "7", DOWN_STATE_LOADING, 40, 100);
    CMagInfo* stopped = AddItem("mag", "22", "7", DOWN_STATE_LOADING, 10, 100);
    {
        CSingleLock lock(&g_csDownLoadState, TRUE);
        // The running count is set to the two transfers under the state lock, so their two endings
        // leave it at zero.
        g_nDownLoadCount = 2;
    }
    // The two transfers end as the download workers end them.
    CDownLoadManager::OnDownLoadDone(failed, failed->savepath, MYHTTP_ERR_CONNECT, FALSE);
    CDownLoadManager::OnDownLoadDone(stopped, stopped->savepath, MYHTTP_ERR_CONNECT, TRUE);
    EXPECT_EQ(g_DownLoadManager.GetRunningCount(), 0);
    calls.clear();
    view->NotifyDownloadFailed("mag", "21");
    view->NotifyDownloadFailed("book", "21"); // the page shows magazines
    EXPECT_EQ(Call("C_LoadBookShelf", {"mag", ""}), "1");
    // Listing tells the page once more of the recorded failure, after InitBooksData; both records
    // list with state 0 and their own percents, while the stopped one gets no failure call.
    EXPECT_EQ(calls, (std::vector<std::string>{"js_DownloadFailed(mag|21)", "ClearBookShelf()",
                                               "InitBooksData(p21,21,0,40,Name 2012-11,21;p22,22,0,10,Name "
                                               "2012-11,22)",
                                               "js_DownloadFailed(mag|21)"}));
    // A page without a word for failures hears of a stop.
    fakes.back()->AddPage(PageUrl("Bookshelf.html"), PageOf({"js_StopDownload"}));
    view->Navigate2(PageUrl("Bookshelf.html").GetString());
    calls.clear();
    view->NotifyDownloadFailed("mag", "21");
    EXPECT_EQ(calls, (std::vector<std::string>{"js_StopDownload(mag|21)"}));
}

TEST_F(ShelfView, PageCallsBecomeEvents) {
    CMagInfo* item = AddItem("mag", "11", "7", DOWN_STATE_DONE);
    // C_GoShelf(type, category) raises EVT_GO_SHELF with the category in p2 and the type in p3.
    EXPECT_EQ(Call("C_GoShelf", {"book", "5"}), "1");
    EXPECT_EQ(Call("C_LocalRead", {"mag", "11"}), "1");
    EXPECT_EQ(Call("C_LocalRead", {"mag", "99"}), "1");
    EXPECT_EQ(Call("C_ReadFile", {"mag", "11", "x"}), "1");
    EXPECT_EQ(Call("C_ReadFile", {"mag", "99", "x"}), "1");
    EXPECT_EQ(Call("C_DownLoadFile", {"book", "77", "t"}), "1");
    // Five events for six calls: C_LocalRead of an unknown pid raises none, C_ReadFile of a shelf
    // record reads it locally (events[2]), and C_ReadFile of an unknown pid reads online with the
    // third argument, pid and type in p1, p2 and p3.
    ASSERT_EQ(Codes(), (std::vector<WPARAM>{EVT_GO_SHELF, EVT_READ_LOCAL, EVT_READ_LOCAL, EVT_READ_ONLINE,
                                            EVT_DOWNLOAD_FILE}));
    EXPECT_EQ(events[0].p2, "5");
    EXPECT_EQ(events[0].p3, "book");
    EXPECT_EQ(events[1].lParam, reinterpret_cast<LPARAM>(item));
    EXPECT_EQ(events[3].p1 + events[3].p2 + events[3].p3, "x99mag");
    EXPECT_EQ(events[4].p1 + events[4].p2 + events[4].p3, "t77book");
}

TEST_F(ShelfView, TypesAndIdsThatCouldNameAFileAreRefusedAndAStoresOddIdStillFindsItsRecord) {
    AddItem("mag", "11", "7", DOWN_STATE_DONE);
    // The type names files and folders: only the program's tokens pass.
    for (const char* type : {"m.g", "../mag", "", "a/b"}) {
        // Every method that takes a type refuses each of these with "0".
        for (const char* m : {"C_LocalRead", "C_OpenFolder", "C_StartDownLoad", "C_StopDownLoad"})
            EXPECT_EQ(Call(m, {type, "11"}), "0") << m << " " << type;
        EXPECT_EQ(Call("C_ReadFile", {type, "11", ""}), "0");
        EXPECT_EQ(Call("C_DownLoadFile", {type, "11", ""}), "0");
        EXPECT_EQ(Call("C_DeleteFile", {type, "", "11"}), "0");
    }
    // A pid only looks a record up; one that names none reads nothing, and never goes to the
    // store as an address.
    for (const char* pid : {"../11", "a/b", "a\\b"}) {
        EXPECT_EQ(Call("C_LocalRead", {"mag", pid}), "1");
        EXPECT_EQ(Call("C_ReadFile", {"mag", pid, ""}), "0") << "no online read of " << pid;
        EXPECT_EQ(Call("C_DownLoadFile", {"mag", pid, ""}), "0");
    }
    // An empty pid is refused, unlike a pid that merely names no record.
    EXPECT_EQ(Call("C_LocalRead", {"mag", ""}), "0");
    // None of the calls above raised an event, and record 11 survived the refused deletes.
    EXPECT_TRUE(events.empty());
    EXPECT_NE(g_MagShelf.Find("mag", "11"), nullptr);

    // The store's own id, whatever it holds, comes back from the page and finds its record.
    CMagInfo* odd = AddItem("mag", "x;y,z \"q\" <b>&amp;", "7", DOWN_STATE_DONE);
    EXPECT_EQ(Call("C_LocalRead", {"mag", odd->pid}), "1");
    EXPECT_EQ(Call("C_ReadFile", {"mag", odd->pid, ""}), "1");
    ASSERT_EQ(Codes(), (std::vector<WPARAM>{EVT_READ_LOCAL, EVT_READ_LOCAL}));
    EXPECT_EQ(events[0].lParam, reinterpret_cast<LPARAM>(odd));
    EXPECT_EQ(events[1].lParam, reinterpret_cast<LPARAM>(odd));
    EXPECT_EQ(Call("C_DeleteFile", {"mag", "", odd->pid}), "1");
    EXPECT_EQ(g_MagShelf.Find("mag", odd->pid), nullptr);
}

TEST_F(ShelfView, StartActsOnlyOnAStoppedOrWaitingItem) {
    // No store: a started download fails at once and leaves the item stopped; what matters is
    // whether the manager was asked, which shows as the item leaving its state.
    for (int state : {DOWN_STATE_LOADING, DOWN_STATE_DONE}) {
        // A pid of its own per state, so each pass adds a separate record.
        CMagInfo* item = AddItem("mag", state == 1 ? "L" : "D", "7", state);
        EXPECT_EQ(Call("C_StartDownLoad", {"mag", item->pid}), "1");
        // Only the state is checked: a start that is refused leaves LOADING and DONE as they were.
        EXPECT_EQ(item->down, state) << "state " << state << " must not get a second transfer";
        EXPECT_EQ(g_DownLoadManager.GetRunningCount(), 0);
    }
}

TEST_F(ShelfView, DeleteRemovesOnlyTheRecordsOwnFileInTheDownloadFolder) {
    // A package with its partial file inside Down, a file outside it, and a directory and a
    // symlink inside Down named like packages.
    WriteFileBytes(dir.sub("Down/a.zip"), "pkg");
    WriteFileBytes(dir.sub("Down/a.zip.temp"), "part");
    WriteFileBytes(dir.sub("outside.zip"), "keep");
    fs::create_directories(dir.sub("Down/folder.zip"));
    fs::create_symlink(dir.sub("outside.zip"), dir.sub("Down/link.zip"));

    struct Case {
        const char* pid;
        std::string savepath;
        const char* survivor; // the file that must still exist afterwards, or ""
    };
    // For a, survivor "" makes the check below name the test folder itself, which exists; its
    // removals are checked after the loop.
    const Case cases[] = {
        {"a", dir.win() + "Down\\a.zip", ""},
        {"b", dir.win() + "outside.zip", "outside.zip"},
        {"c", dir.win() + "Down\\..\\outside.zip", "outside.zip"},
        {"d", dir.win() + "Down\\folder.zip", "Down/folder.zip"},
        {"e", dir.win() + "Down\\link.zip", "Down/link.zip"},
    };
    for (const auto& c : cases)
        AddItem("mag", c.pid, "7", DOWN_STATE_DONE)->savepath = CString(c.savepath);
    for (const auto& c : cases) {
        // C_DeleteFile(type, category, pid) answers "1" and drops the record whether or not its
        // file was removed.
        EXPECT_EQ(Call("C_DeleteFile", {"mag", "id_7", c.pid}), "1");
        EXPECT_EQ(g_MagShelf.Find("mag", c.pid), nullptr) << "the record goes in any case";
        // symlink_status checks the link itself, not its target, so a removed link whose target
        // remains still fails.
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir.sub(c.survivor)))) << c.pid;
    }
    // The partial file goes with its package: nothing could resume it once the record is gone.
    EXPECT_FALSE(fs::exists(dir.sub("Down/a.zip")));
    EXPECT_FALSE(fs::exists(dir.sub("Down/a.zip.temp")));
    // The symlink's target keeps its content, so nothing was written through the link.
    EXPECT_EQ(ReadFileBytes(dir.sub("outside.zip")), "keep");
}

TEST_F(ShelfView, DeletingARecentReadKeepsThePackage) {
    WriteFileBytes(dir.sub("Down/r.zip"), "pkg");
    AddItem("mag", "r", "7", DOWN_STATE_DONE);
    AddItem("mag_read", "r", "7", DOWN_STATE_DONE);
    // With category new_read only the recent-read record goes; the shelf record and its package
    // stay.
    EXPECT_EQ(Call("C_DeleteFile", {"mag", "new_read", "r"}), "1");
    EXPECT_EQ(g_MagShelf.Find("mag_read", "r"), nullptr);
    EXPECT_NE(g_MagShelf.Find("mag", "r"), nullptr);
    EXPECT_TRUE(fs::exists(dir.sub("Down/r.zip")));
    // A pid with no record is still answered "1".
    EXPECT_EQ(Call("C_DeleteFile", {"mag", "", "missing"}), "1");
}

TEST_F(ShelfView, LoginFromTheShelfUpdatesTheRecordAndReports) {
    // An empty user id is refused: "0", no event, and the stored user stays empty.
    EXPECT_EQ(Call("C_UserLogin", {"", "n", "p", "", "", "1"}), "0");
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(g_UserInfo.userid.IsEmpty());
    // A full login stores the id, keeps the name encoded, writes user.xml under Data and raises
    // EVT_USER_LOGIN.
    EXPECT_EQ(Call("C_UserLogin", {"42", "name", "pw", "1", "9", "1"}), "1");
    EXPECT_EQ(Codes(), (std::vector<WPARAM>{EVT_USER_LOGIN}));
    EXPECT_EQ(g_UserInfo.userid, "42");
    EXPECT_NE(g_UserInfo.username, "name") << "kept in the alternative Base64 form";
    EXPECT_TRUE(fs::exists(dir.sub("Data/user.xml")));
}

TEST_F(ShelfView, OpenFolderHandsTheFoldersPathToTheFileManagerAsOneArgument) {
    // A folder name a shell would take apart; the opener writes down the arguments it got.
    std::string odd = dir.sub("Down/a b;$(touch x)");
    fs::create_directories(odd);
    std::string opener = dir.sub("opener.sh");
    // The opener writes to a temporary name and renames it, so the wait below sees the output only
    // once it is complete.
    WriteFileBytes(opener, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$0.out.tmp\"\n"
                           "mv \"$0.out.tmp\" \"$0.out\"\n");
    chmod(opener.c_str(), 0755);
    AfxSetDesktopOpener(opener.c_str());
    CMagInfo* item = AddItem("mag", "11", "7", DOWN_STATE_LOADING);
    // The savepath in the program's path form; the folder to open is its directory, odd.
    item->savepath = CString(AfxUnmapPath(odd + "/pkg.zip"));
    EXPECT_EQ(Call("C_OpenFolder", {"mag", "11"}), "1");
    // The opener may run apart from the call, so its output is polled for.
    bool opened = testwait::WaitFor([&] { return fs::exists(opener + ".out"); });
    // Cleared before the assertion, so a failure leaves no opener set for later tests.
    AfxSetDesktopOpener(nullptr);
    ASSERT_TRUE(opened);
    // One bracketed argument that is exactly the folder: neither the space nor the ; split it.
    EXPECT_EQ(ReadFileBytes(opener + ".out"), "[" + odd + "]");
    // $(touch x) would have made a file named x, in Down or in the working folder, had a shell
    // expanded the name.
    EXPECT_FALSE(fs::exists(dir.sub("Down/x"))) << "no shell ran the name";
    EXPECT_FALSE(fs::exists("x"));
}

} // namespace
