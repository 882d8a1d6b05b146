#include "tests/net/StoreFixture.h"

#include "contentserver/MyMemFile.h"
#include "net/StoreRequests.h"
#include "platform/kernel/CodePage.h"

#include <algorithm>
#include <random>
#include <set>

using namespace storetest;

namespace {

// The events of one item, in arrival order.
std::vector<WPARAM> CodesFor(const std::vector<Event>& ev, const CString& pid) {
    std::vector<WPARAM> out;
    for (auto& e : ev)
        if ((e.item != nullptr && e.itemPid == pid) || (e.code == EVT_DOWNLOAD_PROGRESS && e.p1 == pid))
            out.push_back(e.code);
    return out;
}

// Index of the first event of that code for the pid, or -1.
int IndexOf(const std::vector<Event>& ev, WPARAM code, const CString& pid, const char* percent = nullptr) {
    for (size_t i = 0; i < ev.size(); ++i) {
        const Event& e = ev[i];
        if (e.code != code || (e.itemPid != pid && e.p1 != pid))
            continue;
        if (percent == nullptr || e.p3 == percent)
            return static_cast<int>(i);
    }
    return -1;
}

bool Has(const std::vector<Event>& ev, WPARAM code, const CString& pid) {
    return IndexOf(ev, code, pid) >= 0;
}

bool Finished(const std::vector<Event>& ev, const CString& pid) {
    return IndexOf(ev, EVT_DOWNLOAD_PROGRESS, pid, "100") >= 0 || Has(ev, EVT_DOWNLOAD_FAILED, pid);
}

size_t Completions(const std::vector<Event>& ev) {
    size_t n = 0;
    for (auto& e : ev)
        n += e.code == EVT_DOWNLOAD_PROGRESS && e.p3 == "100";
    return n;
}

// The gate key in a package address ("...&gate=KEY&...").
std::string GateOf(const CString& url) {
    std::string u(url);
    size_t p = u.find("gate=");
    if (p == std::string::npos)
        return std::string();
    p += 5;
    return u.substr(p, u.find('&', p) - p);
}

size_t CountLines(const std::string& log, const std::string& what) {
    size_t n = 0;
    for (size_t p = log.find(what); p != std::string::npos; p = log.find(what, p + 1))
        ++n;
    return n;
}

// The blob the store makes for a size and seed, through curl.
std::string BlobSha(const std::string& base, size_t size, int seed = 0) {
    return RunCommand("curl -s '" + base + "/blob?size=" + std::to_string(size) +
                      "&seed=" + std::to_string(seed) + "' | sha256sum")
        .substr(0, 64);
}

} // namespace

using Downloads = StoreTest;

TEST_F(Downloads, StoreItemBecomesARecordAndAPackage) {
    g_DownLoadManager.AddDownLoad("mag", "m3");
    ASSERT_TRUE(m_win->WaitFor([](auto& ev) { return Finished(ev, "m3"); }));
    ASSERT_TRUE(WaitIdle());
    auto ev = m_win->Events();
    // Listed at 0 with its place on disk, then (a quick download makes no report) the
    // completion's progress of 100, sent once the record is done.
    std::vector<WPARAM> want = {EVT_DOWNLOAD_ADDED, EVT_DOWNLOAD_PROGRESS};
    ASSERT_EQ(want, CodesFor(ev, "m3"));
    EXPECT_EQ(DOWN_STATE_STOPPED, ev[0].itemDown);
    EXPECT_EQ(CString("mag"), ev[0].itemType);
    EXPECT_EQ(0, ev[0].itemSavepath.Find(g_AppPathInfo.GetDownloadFolder()));
    EXPECT_NE(-1, ev[0].itemSavepath.Find("[m3].exe"));
    EXPECT_EQ(CString("m3"), ev[1].p1);
    EXPECT_EQ(CString("mag"), ev[1].p2);
    EXPECT_EQ(CString("100"), ev[1].p3);
    EXPECT_EQ(DOWN_STATE_DONE, ev[1].itemDown);

    CMagInfo* item = g_MagShelf.Find("mag", "m3");
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(DOWN_STATE_DONE, item->down);
    EXPECT_EQ(0, g_DownLoadManager.GetRunningCount());
    fs::path pkg = LinuxPath(item->savepath);
    ASSERT_TRUE(fs::exists(pkg));
    RunCommand("curl -s -o '" + (m_dir / "ref.exe").string() + "' '" + Base() + "/packages/m3.exe'");
    EXPECT_EQ(Sha256(m_dir / "ref.exe"), Sha256(pkg));
    EXPECT_EQ(static_cast<LONGLONG>(fs::file_size(pkg)), item->filelen);
    EXPECT_EQ(item->filelen, item->downlen);
    EXPECT_FALSE(fs::exists(pkg.string() + ".temp"));
    // What arrived is an item package the reader opens.
    CMyMemFile pages;
    ASSERT_TRUE(pages.LoadPackage(item->savepath, MemFileWiden(MEMFILE_ROOT)));
    EXPECT_NE(nullptr, pages.FindFile(MemFileWiden(MEMFILE_ROOT "view1.html")));
    // The cover came too, byte for byte.
    RunCommand("curl -s -o '" + (m_dir / "ref.jpg").string() + "' '" + Base() + "/covers/m3.jpg'");
    EXPECT_EQ(Sha256(m_dir / "ref.jpg"), Sha256(m_dir / "Images" / "mag" / "m3.jpg"));
    // The shelf file holds the finished record.
    EXPECT_NE(std::string::npos, ReadFile(m_dir / "Data" / "MagShelf.xml").find("<down>2</down>"));

    // Asked again: the record already listed comes back, and no request is made.
    m_win->Clear();
    g_DownLoadManager.AddDownLoad("mag", "m3");
    ev = m_win->Events();
    ASSERT_EQ(1u, ev.size());
    EXPECT_EQ(static_cast<WPARAM>(EVT_DOWNLOAD_EXISTS), ev[0].code);
    EXPECT_EQ(item, ev[0].item);
    EXPECT_EQ(1u, CountLines(Control("/_control/log"), "&pid=m3&"));
}

struct RequestFailure {
    const char* name;
    const char* pid;
    const char* fault; // a store fault on the item request, or ""
    bool storeDown;
    bool wantRequestFailed; // 10003 before the 10005 with 0
};
STORETEST_PRINT_BY_NAME(RequestFailure)

class RequestFailures : public StoreTest, public ::testing::WithParamInterface<RequestFailure> {};

TEST_P(RequestFailures, ReportedAsThePartsSay) {
    const RequestFailure& c = GetParam();
    std::string saved = getenv("KESTRIN_STORE");
    if (*c.fault)
        Control(std::string("/_control/fault?path=/touch/api/&count=1&") + c.fault);
    if (c.storeDown)
        setenv("KESTRIN_STORE", ("http://127.0.0.1:" + std::to_string(PeerProcess::FreePort())).c_str(), 1);
    g_DownLoadManager.AddDownLoad("mag", c.pid);
    bool ok = m_win->WaitFor([](auto& ev) { return Count(ev, EVT_DOWNLOAD_EXISTS) > 0; });
    setenv("KESTRIN_STORE", saved.c_str(), 1);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(WaitIdle());
    auto ev = m_win->Events();
    std::vector<WPARAM> codes;
    for (auto& e : ev)
        codes.push_back(e.code);
    std::vector<WPARAM> want;
    if (c.wantRequestFailed)
        want.push_back(EVT_ITEM_REQUEST_FAILED);
    want.push_back(EVT_DOWNLOAD_EXISTS);
    EXPECT_EQ(want, codes);
    if (c.wantRequestFailed) {
        EXPECT_EQ(CString(c.pid), ev[0].p1);
        EXPECT_EQ(CString("mag"), ev[0].p2);
        EXPECT_EQ(CString(""), ev[0].p3);
    }
    EXPECT_EQ(nullptr, ev.back().item);
    CMagInfoList list;
    g_MagShelf.GetList("mag", list);
    EXPECT_EQ(0, list.GetSize());
    EXPECT_EQ(0, g_DownLoadManager.GetRunningCount());
    EXPECT_EQ(std::string::npos, Control("/_control/log").find("/packages/"));
}

INSTANTIATE_TEST_SUITE_P(Paths, RequestFailures,
                         ::testing::Values(RequestFailure{"EmptyReply", "empty1", "", false, true},
                                           RequestFailure{"UnknownItem", "nosuchitem", "", false, true},
                                           RequestFailure{"ReplyWithoutPid", "nopid1", "", false, false},
                                           RequestFailure{"StoreDown", "m1", "", true, true},
                                           RequestFailure{"StoreAnswersAnError", "m1", "status=500", false,
                                                          true}));

TEST_F(Downloads, ReplyWithSeveralRecordsPreparesTheOneAsked) {
    g_DownLoadManager.AddDownLoad("mag", "multi1");
    ASSERT_TRUE(m_win->WaitFor([](auto& ev) { return Finished(ev, "multi1"); }));
    ASSERT_TRUE(WaitIdle());
    auto ev = m_win->Events();
    ASSERT_EQ(static_cast<WPARAM>(EVT_DOWNLOAD_ADDED), ev[0].code);
    EXPECT_EQ(CString("multi1"), ev[0].itemPid);
    CMagInfo* item = g_MagShelf.Find("mag", "multi1");
    ASSERT_NE(nullptr, item);
    EXPECT_NE(-1, item->savepath.Find("[multi1].exe"));
    // Its package does not exist on the store: a failure, not a completion.
    EXPECT_EQ(DOWN_STATE_STOPPED, item->down);
    EXPECT_TRUE(Has(ev, EVT_DOWNLOAD_FAILED, "multi1"));
    // The other records are listed, not queued and not fetched.
    for (const char* other : {"multi1-other1", "multi1-other2"}) {
        CMagInfo* p = g_MagShelf.Find("mag", other);
        ASSERT_NE(nullptr, p) << other;
        EXPECT_EQ(DOWN_STATE_STOPPED, p->down) << other;
        EXPECT_NE(-1, p->savepath.Find("[" + CString(other) + "].exe")) << other;
        EXPECT_TRUE(CodesFor(ev, other).empty()) << other;
    }
    EXPECT_EQ(0, g_DownLoadManager.GetRunningCount());
}

TEST_F(Downloads, ReplyWithoutTheAskedRecordPreparesItsFirst) {
    g_DownLoadManager.AddDownLoad("mag", "multinot1");
    ASSERT_TRUE(m_win->WaitFor([](auto& ev) { return Finished(ev, "multinot1-other1"); }));
    ASSERT_TRUE(WaitIdle());
    auto ev = m_win->Events();
    std::vector<WPARAM> want = {EVT_DOWNLOAD_ADDED, EVT_DOWNLOAD_PROGRESS};
    EXPECT_EQ(want, CodesFor(ev, "multinot1-other1"));
    CMagInfo* first = g_MagShelf.Find("mag", "multinot1-other1");
    CMagInfo* second = g_MagShelf.Find("mag", "multinot1-other2");
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(DOWN_STATE_DONE, first->down);
    EXPECT_EQ(BlobSha(Base(), 20001, 1), Sha256(LinuxPath(first->savepath)));
    EXPECT_EQ(DOWN_STATE_STOPPED, second->down);
    EXPECT_EQ(std::string::npos, Control("/_control/log").find("size=20002"));
}

// A download cut at a random byte, then started again by hand, ends with the original's bytes.
struct ResumeCase {
    const char* name;
    const char* query; // "~" stands for "&" in the pid
};
STORETEST_PRINT_BY_NAME(ResumeCase)

class Resume : public StoreTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(Resume, CutAndRestartedGivesTheOriginal) {
    const size_t size = 700000;
    std::mt19937 rng(static_cast<unsigned>(std::random_device{}()));
    size_t cut = 1 + rng() % (size - 2);
    std::string pid = "blob" + std::to_string(size) + std::string(GetParam().query);
    Control("/_control/fault?cut=" + std::to_string(cut) + "&count=1");
    g_DownLoadManager.AddDownLoad("mag", pid.c_str());
    ASSERT_TRUE(m_win->WaitFor([&](auto& ev) { return Finished(ev, pid.c_str()); })) << cut;
    ASSERT_TRUE(WaitIdle());
    CMagInfo* item = g_MagShelf.Find("mag", pid.c_str());
    ASSERT_NE(nullptr, item);
    EXPECT_TRUE(Has(m_win->Events(), EVT_DOWNLOAD_FAILED, pid.c_str())) << cut;
    EXPECT_EQ(DOWN_STATE_STOPPED, item->down) << cut;
    fs::path pkg = LinuxPath(item->savepath);
    EXPECT_FALSE(fs::exists(pkg));
    EXPECT_EQ(cut, fs::file_size(pkg.string() + ".temp"));

    m_win->Clear();
    g_DownLoadManager.StartDownLoad("mag", pid.c_str());
    ASSERT_TRUE(m_win->WaitFor([&](auto& ev) { return Finished(ev, pid.c_str()); }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(DOWN_STATE_DONE, item->down);
    EXPECT_EQ(BlobSha(Base(), size), Sha256(pkg)) << "cut at " << cut;
    EXPECT_EQ(static_cast<LONGLONG>(size), item->filelen);
    EXPECT_EQ(0, g_DownLoadManager.GetRunningCount());
    // The restart asked for the rest.
    EXPECT_NE(std::string::npos,
              Control("/_control/log").find("\tRange: bytes=" + std::to_string(cut) + "-"));
}

INSTANTIATE_TEST_SUITE_P(Servers, Resume,
                         ::testing::Values(ResumeCase{"Ranged206", ""},
                                           ResumeCase{"IgnoresRange200", "-norange=1"},
                                           ResumeCase{"Chunked", "-chunked=1"},
                                           ResumeCase{"BehindRedirects", "-redirect=2"}));

// A resume answered with a range from another byte, or with a length that is not what it sends,
// never leaves a wrong package marked done: each attempt either ends with the original's bytes or
// fails with only the original's first bytes on disk, and a few starts by hand finish it.
class ResumeAgainstAStoreThatErrs : public StoreTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(ResumeAgainstAStoreThatErrs, NeverAWrongFileDone) {
    const size_t size = 700000;
    const std::string pid = "blob" + std::to_string(size) + std::string(GetParam().query);
    const std::string original =
        RunCommand("curl -s '" + Base() + "/blob?size=" + std::to_string(size) + "'");
    ASSERT_EQ(size, original.size());
    // Below the ranges the cases answer from, and short of the end by more than a wrong length: a
    // store that closes right at a short length it announced cannot be told from a true one.
    std::mt19937 rng(static_cast<unsigned>(std::random_device{}()));
    const size_t cut = 2000 + rng() % 588000;
    Control("/_control/fault?cut=" + std::to_string(cut) + "&count=1");
    g_DownLoadManager.AddDownLoad("mag", pid.c_str());
    ASSERT_TRUE(m_win->WaitFor([&](auto& ev) { return Finished(ev, pid.c_str()); })) << cut;
    ASSERT_TRUE(WaitIdle());
    CMagInfo* item = g_MagShelf.Find("mag", pid.c_str());
    ASSERT_NE(nullptr, item);
    ASSERT_EQ(DOWN_STATE_STOPPED, StateOf(item)) << cut;
    const fs::path pkg = LinuxPath(item->savepath);
    const fs::path temp = pkg.string() + ".temp";
    ASSERT_EQ(cut, fs::file_size(temp));

    bool done = false;
    for (int start = 1; start <= 3 && !done; ++start) {
        m_win->Clear();
        g_DownLoadManager.StartDownLoad("mag", pid.c_str());
        ASSERT_TRUE(m_win->WaitFor([&](auto& ev) { return Finished(ev, pid.c_str()); })) << cut;
        ASSERT_TRUE(WaitIdle());
        done = StateOf(item) == DOWN_STATE_DONE;
        if (done) {
            EXPECT_TRUE(ReadFile(pkg) == original) << "cut at " << cut << ", start " << start;
            EXPECT_FALSE(fs::exists(temp));
            EXPECT_EQ(static_cast<LONGLONG>(size), item->filelen);
        } else {
            EXPECT_EQ(DOWN_STATE_STOPPED, StateOf(item));
            EXPECT_FALSE(fs::exists(pkg));
            const std::string partial = ReadFile(temp);
            EXPECT_TRUE(original.compare(0, partial.size(), partial) == 0)
                << "cut at " << cut << ", start " << start << ": " << partial.size() << " bytes on disk";
        }
    }
    EXPECT_TRUE(done) << "cut at " << cut;
    EXPECT_EQ(0, g_DownLoadManager.GetRunningCount());
}

INSTANTIATE_TEST_SUITE_P(Answers, ResumeAgainstAStoreThatErrs,
                         ::testing::Values(ResumeCase{"RangeFromZero", "-rangefrom=0"},
                                           ResumeCase{"RangeFromEarlier", "-rangefrom=1000"},
                                           ResumeCase{"RangeFromLater", "-rangefrom=600000"},
                                           ResumeCase{"RangeBeyondTheEnd", "-rangefrom=800000"},
                                           ResumeCase{"LengthTooLong", "-badlength=100"},
                                           ResumeCase{"LengthTooShort", "-badlength=-100"},
                                           ResumeCase{"LengthTooShortChunk", "-badlength=-65536"}));

TEST_F(Downloads, StoppedAndResumedFromTheShelfState) {
    // The store sends the first 64 KiB and holds the rest until the gate opens.
    std::string pid = "blob1966080-gate=s1";
    g_DownLoadManager.AddDownLoad("mag", pid.c_str());
    ASSERT_TRUE(m_win->WaitFor([](auto& ev) { return Count(ev, EVT_DOWNLOAD_ADDED) > 0; }));
    CMagInfo* item = g_MagShelf.Find("mag", pid.c_str());
    ASSERT_NE(nullptr, item);
    fs::path temp = LinuxPath(item->savepath + ".temp");
    ASSERT_TRUE(WaitUntil([&] {
        std::error_code ec;
        return fs::file_size(temp, ec) == 65536;
    }));
    // The worker waits in a receive that only the stop can end.
    g_DownLoadManager.Stop(nullptr, item);
    ASSERT_TRUE(m_win->WaitFor([&](auto& ev) { return Has(ev, EVT_DOWNLOAD_FAILED, pid.c_str()); }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(DOWN_STATE_STOPPED, item->down);
    EXPECT_EQ(65536u, fs::file_size(temp));
    EXPECT_FALSE(fs::exists(LinuxPath(item->savepath)));
    EXPECT_EQ(0, g_DownLoadManager.GetRunningCount());

    // The next start reads the shelf file back: the record is waiting and resumes from its ".temp".
    std::string shelf = ReadFile(m_dir / "Data" / "MagShelf.xml");
    g_MagShelf.Remove("mag", pid.c_str());
    WriteFile(m_dir / "Data" / "MagShelf.xml", shelf);
    g_MagShelf.LoadAll();
    CMagInfo* again = g_MagShelf.Find("mag", pid.c_str());
    ASSERT_NE(nullptr, again);
    ASSERT_NE(item, again);
    EXPECT_EQ(DOWN_STATE_WAITING, again->down);
    EXPECT_EQ(item->savepath, again->savepath);
    m_win->Clear();
    Release("s1");
    g_DownLoadManager.StartWaiting();
    ASSERT_TRUE(m_win->WaitFor([&](auto& ev) { return Finished(ev, pid.c_str()); }, 30000));
    ASSERT_TRUE(WaitIdle());
    auto ev = m_win->Events();
    std::vector<WPARAM> want = {EVT_DOWNLOAD_STARTED, EVT_DOWNLOAD_PROGRESS};
    EXPECT_EQ(want, CodesFor(ev, pid.c_str()));
    EXPECT_EQ(again, ev[0].item);
    EXPECT_EQ(DOWN_STATE_LOADING, ev[0].itemDown);
    EXPECT_EQ(DOWN_STATE_DONE, again->down);
    std::string log = Control("/_control/log");
    EXPECT_NE(std::string::npos, log.find("GET /blob?size=1966080&gate=s1 HTTP/1.1\tRange: bytes=65536-"))
        << log;
    EXPECT_EQ(BlobSha(Base(), 1966080), Sha256(LinuxPath(again->savepath)));
}

TEST_F(Downloads, SevenRequestedFiveRunTwoWaitForAHand) {
    // Every package is held at a gate of its own, so nothing finishes before the test says.
    std::vector<std::string> pids;
    for (int i = 1; i <= 7; ++i)
        pids.push_back("blob300000-gate=r" + std::to_string(i) + "~seed=" + std::to_string(i));
    for (auto& p : pids)
        g_DownLoadManager.AddDownLoad("mag", p.c_str());
    auto records = [&] {
        std::vector<CMagInfo*> out;
        for (auto& p : pids)
            out.push_back(g_MagShelf.Find("mag", p.c_str()));
        return out;
    };
    auto inState = [&](int state) {
        int n = 0;
        for (CMagInfo* item : records())
            n += item != nullptr && StateOf(item) == state;
        return n;
    };
    ASSERT_TRUE(m_win->WaitFor([](auto& ev) { return Count(ev, EVT_DOWNLOAD_ADDED) == 7; }));
    ASSERT_TRUE(WaitUntil([&] { return inState(DOWN_STATE_LOADING) == 5; }));
    EXPECT_EQ(2, inState(DOWN_STATE_STOPPED));
    EXPECT_EQ(5, g_DownLoadManager.GetRunningCount());
    // Each was listed at 0 before any start, with its own place on disk.
    for (auto& e : m_win->Events()) {
        if (e.code == EVT_DOWNLOAD_ADDED) {
            EXPECT_EQ(DOWN_STATE_STOPPED, e.itemDown) << e.itemPid;
            EXPECT_NE(-1, e.itemSavepath.Find("[" + e.itemPid + "].exe"));
        }
    }
    // Request and cover workers end; five download workers stay, held at their gates.
    ASSERT_TRUE(WaitUntil([] { return g_DownLoadManager.GetWorkerCount() == 5; }));

    std::vector<CMagInfo*> waiting, running;
    for (CMagInfo* item : records())
        (StateOf(item) == DOWN_STATE_STOPPED ? waiting : running).push_back(item);
    // Started by hand while five run: a sixth runs, without a start event.
    m_win->Clear();
    g_DownLoadManager.StartDownLoad("mag", waiting[0]->pid);
    EXPECT_EQ(6, g_DownLoadManager.GetRunningCount());
    EXPECT_EQ(DOWN_STATE_LOADING, StateOf(waiting[0]));
    EXPECT_EQ(6, g_DownLoadManager.GetWorkerCount());
    // Starting one that loads changes nothing: no second worker, no second count.
    g_DownLoadManager.StartDownLoad("mag", waiting[0]->pid);
    g_DownLoadManager.StartDownLoad("mag", running[0]->pid);
    EXPECT_EQ(6, g_DownLoadManager.GetRunningCount());
    EXPECT_EQ(6, g_DownLoadManager.GetWorkerCount());
    EXPECT_EQ(0u, Count(m_win->Events(), EVT_DOWNLOAD_STARTED));

    // Each key by name: a gate opened before its request arrives lets that request through.
    for (CMagInfo* item : records())
        if (item != waiting[1])
            Release(GateOf(item->load_url));
    ASSERT_TRUE(m_win->WaitFor([](auto& ev) { return Completions(ev) == 6; }, 60000));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(0, g_DownLoadManager.GetRunningCount());
    auto ev = m_win->Events();
    for (CMagInfo* item : running) {
        auto codes = CodesFor(ev, item->pid);
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(static_cast<WPARAM>(EVT_DOWNLOAD_PROGRESS), codes.back()) << item->pid;
        EXPECT_EQ(DOWN_STATE_DONE, item->down);
    }
    // A record listed at 0 is not started by a completion: its package was never asked for.
    EXPECT_EQ(DOWN_STATE_STOPPED, StateOf(waiting[1]));
    EXPECT_TRUE(CodesFor(ev, waiting[1]->pid).empty());
    const std::string gate7 = GateOf(waiting[1]->load_url);
    EXPECT_EQ(std::string::npos, Control("/_control/log").find("gate=" + gate7 + "&"));
    for (size_t i = 0; i < pids.size(); ++i) {
        CMagInfo* item = records()[i];
        if (item == waiting[1])
            continue;
        EXPECT_EQ(BlobSha(Base(), 300000, static_cast<int>(i + 1)), Sha256(LinuxPath(item->savepath)))
            << item->pid;
    }

    // At the next start-up the shelf loader makes it waiting, and it runs.
    {
        CMagShelfLock lock;
        waiting[1]->down = DOWN_STATE_WAITING;
    }
    m_win->Clear();
    Release(gate7);
    g_DownLoadManager.StartWaiting();
    ASSERT_TRUE(m_win->WaitFor([&](auto& ev) { return Finished(ev, waiting[1]->pid); }));
    ASSERT_TRUE(WaitIdle());
    std::vector<WPARAM> want = {EVT_DOWNLOAD_STARTED, EVT_DOWNLOAD_PROGRESS};
    EXPECT_EQ(want, CodesFor(m_win->Events(), waiting[1]->pid));
    EXPECT_EQ(DOWN_STATE_DONE, StateOf(waiting[1]));
}

TEST_F(Downloads, SevenWaitingAtStartUpEachCompletionStartsTheNext) {
    std::vector<CMagInfo*> items;
    for (int i = 1; i <= 7; ++i) {
        std::string pid = "w" + std::to_string(i);
        items.push_back(ShelfRecord(pid.c_str(),
                                    Base() + "/blob?size=200000&seed=" + std::to_string(i) + "&gate=" + pid,
                                    DOWN_STATE_WAITING));
    }
    // Start-up: the first five in shelf order start, each announced before its worker runs.
    g_DownLoadManager.StartWaiting();
    EXPECT_EQ(5, g_DownLoadManager.GetRunningCount());
    std::vector<Event> ev;
    for (auto& e : m_win->Events())
        if (e.code == EVT_DOWNLOAD_STARTED)
            ev.push_back(e);
    ASSERT_EQ(5u, ev.size());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(items[i], ev[i].item);
        EXPECT_EQ(DOWN_STATE_LOADING, ev[i].itemDown);
    }
    EXPECT_EQ(DOWN_STATE_WAITING, StateOf(items[5]));
    EXPECT_EQ(DOWN_STATE_WAITING, StateOf(items[6]));

    // Each completion starts the next waiting record, after its own last report.
    const std::pair<int, int> steps[] = {{1, 5}, {3, 6}};
    for (auto [done, next] : steps) {
        Release(std::string(items[done]->pid));
        ASSERT_TRUE(m_win->WaitFor([&](auto& e) { return Has(e, EVT_DOWNLOAD_STARTED, items[next]->pid); }));
        ev = m_win->Events();
        int hundred = IndexOf(ev, EVT_DOWNLOAD_PROGRESS, items[done]->pid, "100");
        int started = IndexOf(ev, EVT_DOWNLOAD_STARTED, items[next]->pid);
        ASSERT_GE(hundred, 0);
        EXPECT_LT(hundred, started);
        EXPECT_EQ(DOWN_STATE_DONE, ev[hundred].itemDown);
        EXPECT_EQ(5, g_DownLoadManager.GetRunningCount());
    }
    for (CMagInfo* item : items)
        Release(std::string(item->pid));
    ASSERT_TRUE(m_win->WaitFor([](auto& e) { return Completions(e) == 7; }, 60000));
    ASSERT_TRUE(WaitIdle());
    ev = m_win->Events();
    EXPECT_EQ(7u, Count(ev, EVT_DOWNLOAD_STARTED));
    EXPECT_EQ(0u, Count(ev, EVT_DOWNLOAD_FAILED));
    // Never more than five at once.
    int running = 0, most = 0;
    for (auto& e : ev) {
        if (e.code == EVT_DOWNLOAD_STARTED)
            most = std::max(most, ++running);
        if (e.code == EVT_DOWNLOAD_PROGRESS && e.p3 == "100")
            --running;
    }
    EXPECT_EQ(5, most);
    for (size_t i = 0; i < items.size(); ++i) {
        CMagInfo* item = items[i];
        auto codes = CodesFor(ev, item->pid);
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(static_cast<WPARAM>(EVT_DOWNLOAD_STARTED), codes.front()) << item->pid;
        EXPECT_EQ(static_cast<WPARAM>(EVT_DOWNLOAD_PROGRESS), codes.back()) << item->pid;
        EXPECT_EQ(DOWN_STATE_DONE, item->down);
        EXPECT_EQ(BlobSha(Base(), 200000, static_cast<int>(i + 1)), Sha256(LinuxPath(item->savepath)))
            << item->pid;
    }
    EXPECT_EQ(0, g_DownLoadManager.GetRunningCount());
}

TEST_F(Downloads, AStopRightAfterTheStartIsNotLostAndOneRecordHasOneWorker) {
    CMagInfo* item = ShelfRecord("early", Base() + "/blob?size=300000&gate=early", DOWN_STATE_STOPPED);
    g_DownLoadManager.StartDownLoad("mag", "early");
    g_DownLoadManager.Stop(nullptr, item);
    ASSERT_TRUE(m_win->WaitFor([](auto& ev) { return Has(ev, EVT_DOWNLOAD_FAILED, "early"); }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(DOWN_STATE_STOPPED, item->down);
    EXPECT_EQ(0, g_DownLoadManager.GetRunningCount());

    // Two starts in a row: one worker, one count.
    m_win->Clear();
    g_DownLoadManager.StartDownLoad("mag", "early");
    g_DownLoadManager.StartDownLoad("mag", "early");
    EXPECT_EQ(1, g_DownLoadManager.GetWorkerCount());
    EXPECT_EQ(1, g_DownLoadManager.GetRunningCount());
    Release("early");
    ASSERT_TRUE(m_win->WaitFor([](auto& ev) { return Finished(ev, "early"); }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(DOWN_STATE_DONE, item->down);
    EXPECT_EQ(0, g_DownLoadManager.GetRunningCount());
    EXPECT_EQ(BlobSha(Base(), 300000), Sha256(LinuxPath(item->savepath)));
    // A record that is done does not start again.
    g_DownLoadManager.StartDownLoad("mag", "early");
    EXPECT_EQ(0, g_DownLoadManager.GetRunningCount());
    EXPECT_EQ(0, g_DownLoadManager.GetWorkerCount());
    EXPECT_EQ(DOWN_STATE_DONE, item->down);
}

TEST_F(Downloads, AWaitingRecordWithoutAPlaceOnDiskLeavesTheQueue) {
    CMagInfo* bad = ShelfRecord("nowhere", Base() + "/blob?size=1000", DOWN_STATE_WAITING);
    {
        CMagShelfLock lock;
        bad->savepath.Empty();
    }
    CMagInfo* good = ShelfRecord("somewhere", Base() + "/blob?size=1000", DOWN_STATE_WAITING);
    g_DownLoadManager.StartWaiting();
    ASSERT_TRUE(m_win->WaitFor([](auto& ev) { return Finished(ev, "somewhere"); }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(DOWN_STATE_STOPPED, bad->down);
    EXPECT_EQ(DOWN_STATE_DONE, good->down);
    EXPECT_TRUE(CodesFor(m_win->Events(), "nowhere").empty());
    g_DownLoadManager.StartDownLoad("mag", "nowhere");
    EXPECT_EQ(0, g_DownLoadManager.GetRunningCount());
}

TEST_F(Downloads, AnOldPackageDoesNotMakeAFailedTransferComplete) {
    CMagInfo* item = ShelfRecord("old", Base() + "/blob?size=5000&status=404", DOWN_STATE_STOPPED);
    WriteFile(LinuxPath(item->savepath), "an earlier package");
    g_DownLoadManager.StartDownLoad("mag", "old");
    ASSERT_TRUE(m_win->WaitFor([](auto& ev) { return Finished(ev, "old"); }));
    ASSERT_TRUE(WaitIdle());
    std::vector<WPARAM> want = {EVT_DOWNLOAD_FAILED};
    EXPECT_EQ(want, CodesFor(m_win->Events(), "old"));
    EXPECT_EQ(DOWN_STATE_STOPPED, item->down);
    EXPECT_EQ("an earlier package", ReadFile(LinuxPath(item->savepath)));
}

TEST_F(Downloads, ACompleteTempWhoseMoveWasLostCountsAsDone) {
    CMagInfo* item = ShelfRecord("whole", Base() + "/blob?size=123456", DOWN_STATE_STOPPED);
    RunCommand("curl -s -o '" + LinuxPath(item->savepath + ".temp").string() + "' '" + Base() +
               "/blob?size=123456'");
    g_DownLoadManager.StartDownLoad("mag", "whole");
    ASSERT_TRUE(m_win->WaitFor([](auto& ev) { return Finished(ev, "whole"); }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(DOWN_STATE_DONE, item->down);
    EXPECT_EQ(123456, item->filelen);
    EXPECT_EQ(BlobSha(Base(), 123456), Sha256(LinuxPath(item->savepath)));
    EXPECT_NE(std::string::npos, Control("/_control/log").find("size=123456 HTTP/1.1\tRange: bytes=123456-"));
}

TEST_F(Downloads, SlowDownloadReportsProgressWithPercent) {
    // 8 pieces of 64 KiB, 400 ms apart: about 3 s, so at least one report after 2 s.
    std::string pid = "blob524288-slow=400";
    g_DownLoadManager.AddDownLoad("book", pid.c_str());
    ASSERT_TRUE(m_win->WaitFor([&](auto& ev) { return Finished(ev, pid.c_str()); }, 30000));
    ASSERT_TRUE(WaitIdle());
    std::vector<int> percents;
    for (auto& e : m_win->Events())
        if (e.code == EVT_DOWNLOAD_PROGRESS) {
            EXPECT_EQ(CString(pid.c_str()), e.p1);
            EXPECT_EQ(CString("book"), e.p2);
            percents.push_back(atoi(e.p3));
        }
    ASSERT_GE(percents.size(), 2u);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_GT(percents.front(), 0);
    EXPECT_LT(percents.front(), 100);
    EXPECT_EQ(100, percents.back());
    // The reports were saved with the shelf as they came.
    CMagInfo* item = g_MagShelf.Find("book", pid.c_str());
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(524288, item->filelen);
}

TEST_F(Downloads, ProgressWithAnUnknownTotalIsZeroPercent) {
    auto* item = new CMagInfo;
    item->pid = "nolength";
    item->type = "mag";
    g_MagShelf.Add(item, "mag", FALSE);
    EXPECT_EQ(1, CDownLoadManager::OnDownLoadProgress(item, 5000, 0));
    auto ev = m_win->Events();
    ASSERT_EQ(1u, ev.size());
    EXPECT_EQ(CString("0"), ev[0].p3);
    EXPECT_EQ(5000, item->downlen);
}

TEST_F(Downloads, ExitReleasesABlockedSenderAndWaitsForWorkers) {
    // The main window lives on this thread and does not pump, as during its exit handling.
    g_pMainDlg.Clear();
    // The class was registered by the fixture's window.
    EventWindow* self = m_win;
    HWND h = CreateWindowExA(0, "KestrinEventRecorder", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(nullptr, h);
    SetWindowLongPtrA(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    g_pMainDlg.Set(h);
    g_DownLoadManager.AddDownLoad("mag", "blob3000000-gate=exit");
    ASSERT_TRUE(WaitUntil([] { return g_pMainDlg.GetWaitingSenders() == 1; }));
    EXPECT_TRUE(g_DownLoadManager.Shutdown(60000));
    EXPECT_EQ(0, g_DownLoadManager.GetWorkerCount());
    EXPECT_EQ(0, g_DownLoadManager.GetRunningCount());
    EXPECT_EQ(0, g_pMainDlg.GetWaitingSenders());
    // After the target is cleared a send reaches nobody, and nothing new starts.
    size_t before = m_win->Events().size();
    EXPECT_EQ(0, g_pMainDlg.SendEvent(EVT_DOWNLOAD_EXISTS, 0));
    g_DownLoadManager.AddDownLoad("mag", "m1");
    EXPECT_EQ(0, g_DownLoadManager.GetWorkerCount());
    EXPECT_EQ(before, m_win->Events().size());
    EXPECT_EQ(std::string::npos, Control("/_control/log").find("pid=m1"));
    DestroyWindow(h);
}

TEST_F(Downloads, ExitStopsAnItemRequestTheStoreHolds) {
    // The item reply comes, but the store keeps the connection open until the gate opens.
    Control("/_control/fault?path=/touch/api/&gate=api&count=1");
    g_DownLoadManager.AddDownLoad("mag", "m1");
    ASSERT_TRUE(WaitUntil([] { return Control("/_control/log").find("pid=m1") != std::string::npos; }));
    // Without the stop the request would end only at its 30 s time-out.
    EXPECT_TRUE(g_DownLoadManager.Shutdown(10000));
    EXPECT_EQ(0, g_DownLoadManager.GetWorkerCount());
    // Whether the whole reply had come before the stop or not, nothing starts on the way out.
    if (CMagInfo* item = g_MagShelf.Find("mag", "m1")) {
        EXPECT_EQ(DOWN_STATE_STOPPED, StateOf(item));
    }
    EXPECT_EQ(0, g_DownLoadManager.GetRunningCount());
    EXPECT_EQ(std::string::npos, Control("/_control/log").find("/packages/m1.exe"));
}

TEST_F(Downloads, CategoryFilesAreFetchedWholeTheUsersAloneAndKeptWhenAFetchFails) {
    for (const char* kind : {"book", "mag"}) {
        CString path =
            CString(kind) == "book" ? g_AppPathInfo.m_strBookClassXml : g_AppPathInfo.m_strMagClassXml;
        ASSERT_TRUE(g_DownLoadManager.StartCategoryList(
            const_cast<char*>(CString(kind) == "book" ? "BOOK" : "MAG"), BuildSortClassUrl(kind), path));
        ASSERT_TRUE(WaitIdle());
        std::string want = RunCommand("curl -s '" + std::string(BuildSortClassUrl(kind)) + "'");
        EXPECT_EQ(want, ReadFile(LinuxPath(path))) << kind;
        EXPECT_NE(std::string::npos, want.find("<sort id=")) << kind;
        // Like every state file: the user's alone.
        EXPECT_EQ(fs::status(LinuxPath(path)).permissions(), fs::perms::owner_read | fs::perms::owner_write)
            << kind;
    }
    // A fetch that fails, and answers beyond any store's list (the store announces the length of
    // the long one, and sends the one of many entries in chunks, or to its close without a
    // length), leave the file as it was.
    const std::string before = ReadFile(LinuxPath(g_AppPathInfo.m_strBookClassXml));
    const char* answers[] = {
        "/_control/fault?path=/touch/api/&cut=20&count=1",
        "/_control/categories?class=book&bytes=50000000",
        "/_control/categories?class=book&entries=500000",
        "/_control/fault?path=/touch/api/&chunked=1&count=1",
        "/_control/fault?path=/touch/api/&nolength=1&count=1",
    };
    for (const char* answer : answers) {
        Control(answer);
        const size_t logged = Control("/_control/log").size();
        ASSERT_TRUE(g_DownLoadManager.StartCategoryList(const_cast<char*>("BOOK"), BuildSortClassUrl("book"),
                                                        g_AppPathInfo.m_strBookClassXml));
        ASSERT_TRUE(WaitIdle());
        EXPECT_NE(Control("/_control/log").find("sortClass", logged), std::string::npos) << answer;
        EXPECT_EQ(before, ReadFile(LinuxPath(g_AppPathInfo.m_strBookClassXml))) << answer;
        EXPECT_EQ(fs::status(LinuxPath(g_AppPathInfo.m_strBookClassXml)).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
    }
    for (const auto& e : fs::directory_iterator(LinuxPath(g_AppPathInfo.m_strBookClassXml).parent_path()))
        EXPECT_EQ(e.path().string().find("BookClass.xml."), std::string::npos) << "left behind: " << e.path();
    EXPECT_TRUE(m_win->Events().empty());
}

// An exit while a long category list comes in slowly stops it at once: the worker would go on for
// half a minute before the list passed its bound.
TEST_F(Downloads, ExitStopsALongCategoryList) {
    Control("/_control/categories?class=mag&bytes=50000000");
    Control("/_control/fault?path=/touch/api/&chunked=1&slow=1000&count=1");
    ASSERT_TRUE(g_DownLoadManager.StartCategoryList(const_cast<char*>("MAG"), BuildSortClassUrl("mag"),
                                                    g_AppPathInfo.m_strMagClassXml));
    ASSERT_TRUE(WaitUntil([] { return Control("/_control/log").find("sortClass") != std::string::npos; }));
    EXPECT_TRUE(g_DownLoadManager.Shutdown(10000));
    EXPECT_EQ(0, g_DownLoadManager.GetWorkerCount());
    EXPECT_FALSE(fs::exists(LinuxPath(g_AppPathInfo.m_strMagClassXml)));
}

namespace {
testwait::Signal* s_holdDone = nullptr;
void HoldDone(void*, CString, int, BOOL) {
    EXPECT_TRUE(s_holdDone->Wait(std::chrono::minutes(2))) << "the test never let the worker go";
}
} // namespace

TEST_F(Downloads, ExitWaitsForWorkersOnlyAsLongAsItIsTold) {
    testwait::Signal hold;
    s_holdDone = &hold;
    // A worker whose completion does not return until the test lets it.
    ASSERT_TRUE(g_DownLoadManager.StartDownLoadThread(nullptr,
                                                      (Base() + "/blob?size=100000&gate=held").c_str(),
                                                      WinPath(m_dir / "held.bin"), 0, HoldDone, nullptr));
    EXPECT_FALSE(g_DownLoadManager.Shutdown(300));
    EXPECT_EQ(1, g_DownLoadManager.GetWorkerCount());
    hold.Set();
    ASSERT_TRUE(WaitIdle());
    // The transfer was stopped, not finished.
    EXPECT_FALSE(fs::exists(m_dir / "held.bin"));
}

TEST(FileNames, UnsafeStoreTextsBecomeSafeNames) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"plain name", "plain name"},
        {"a\\b/c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"..", "__"},
        {".", "_"},
        {"...", "..."},
        {"tab\there", "tab_here"},
        {"\xD5\x5C\xB0\xA1", "\xD5\x5C\xB0\xA1"}, // GBK characters whose trail byte is "\" stay whole
    };
    for (auto& c : cases)
        EXPECT_EQ(CString(c.want), CDownLoadManager::SafeFileNamePart(c.in)) << c.in;
    EXPECT_EQ(255, CDownLoadManager::SafeFileNamePart(CString(std::string(600, 'x').c_str())).GetLength());
    // A double-byte character is never cut at the cap.
    std::string longGbk = "xx" + std::string(300, '\xB0');
    CString capped = CDownLoadManager::SafeFileNamePart(longGbk.c_str());
    EXPECT_EQ(254, capped.GetLength());
    EXPECT_EQ(CString("\\d\\Down\\____[__].exe"),
              CDownLoadManager::BuildPackagePath("\\d\\Down\\", "..", "..", ".."));
    EXPECT_EQ(CString("\\d\\Images\\mag\\_.._etc.jpg"),
              CDownLoadManager::BuildCoverPath("\\d\\Images", "mag", "/../etc"));
}

TEST_F(Downloads, AStoreNameThatCouldClimbOutStaysInTheDownloadFolder) {
    CMagInfo* item = ShelfRecord("..", Base() + "/blob?size=1000", DOWN_STATE_STOPPED);
    {
        CMagShelfLock lock;
        item->savepath = CDownLoadManager::BuildPackagePath(g_AppPathInfo.GetDownloadFolder(), "..\\..\\x",
                                                            "/", item->pid);
    }
    g_DownLoadManager.StartDownLoad("mag", "..");
    ASSERT_TRUE(m_win->WaitFor([](auto& ev) { return Finished(ev, ".."); }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(DOWN_STATE_DONE, item->down);
    EXPECT_TRUE(fs::exists(m_dir / "Down" / ".._.._x_[__].exe"));
}

namespace {

// A file name's length on the disk, where it is UTF-8.
size_t DiskBytes(const fs::path& p) {
    return p.filename().string().size();
}

// n times one character, in the ANSI code page.
std::string Repeat(const char* utf8, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += utf8;
    return AfxUtf8ToAnsi(s);
}

} // namespace

struct LongNameCase {
    const char* name;
    const char* pid;
};
STORETEST_PRINT_BY_NAME(LongNameCase)

class LongNames : public StoreTest, public ::testing::WithParamInterface<LongNameCase> {};

// The file system counts a name in UTF-8, where a Chinese character takes three bytes: the name
// on disk is shortened to fit with its ".temp", and "[pid].exe" stays whole.
TEST_P(LongNames, DownloadUnderANameThatFitsTheFileSystem) {
    const char* pid = GetParam().pid;
    g_DownLoadManager.AddDownLoad("mag", pid);
    ASSERT_TRUE(m_win->WaitFor([&](auto& ev) { return Finished(ev, pid); }));
    ASSERT_TRUE(WaitIdle());
    CMagInfo* item = g_MagShelf.Find("mag", pid);
    ASSERT_NE(nullptr, item);
    EXPECT_FALSE(Has(m_win->Events(), EVT_DOWNLOAD_FAILED, pid));
    EXPECT_EQ(DOWN_STATE_DONE, item->down);
    const fs::path pkg = LinuxPath(item->savepath);
    ASSERT_TRUE(fs::exists(pkg)) << pkg;
    const std::string file = pkg.filename().string();
    EXPECT_LE(DiskBytes(pkg) + strlen(".temp"), 255u) << file;
    const std::string tail = "[" + std::string(pid) + "].exe";
    ASSERT_GT(file.size(), tail.size());
    EXPECT_EQ(tail, file.substr(file.size() - tail.size()));
    // As much of the name as fits, cut at a character: it still reads as UTF-8 and starts the
    // way the item's name does.
    const std::string name = AfxAnsiToUtf8(std::string(item->name));
    const std::string head = file.substr(0, file.size() - tail.size());
    EXPECT_GT(head.size(), 200u);
    EXPECT_EQ(0u, name.find(head.substr(0, 150)));
    RunCommand("curl -s -o '" + (m_dir / "ref.exe").string() + "' '" + Base() + "/packages/m1.exe'");
    EXPECT_EQ(Sha256(m_dir / "ref.exe"), Sha256(pkg));
}

INSTANTIATE_TEST_SUITE_P(Names, LongNames,
                         ::testing::Values(LongNameCase{"HundredChineseCharacters", "longcjk100"},
                                           LongNameCase{"TwoHundredFiftyFiveAscii", "longascii255"}));

TEST(FileNames, APackageNameFitsTheFileSystemWithItsPartialFile) {
    const std::string cjk = Repeat("书", 120);
    struct Case {
        const char* label;
        std::string name, date, pid;
        bool fits;
    } cases[] = {
        {"short", "Name", "2026-01", "m1", true},
        {"Chinese name", cjk, AfxUtf8ToAnsi("第1版"), "b7", true},
        {"ASCII name", std::string(255, 'a'), "2026-01", "a1", true},
        {"long date", "n", std::string(300, 'd'), "a2", true},
        // A pid the name cannot even hold: it is kept whole, and the file cannot be made.
        {"pid too long", "n", "d", std::string(250, 'p'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CString path =
            CDownLoadManager::BuildPackagePath("\\d\\Down\\", c.name.c_str(), c.date.c_str(), c.pid.c_str());
        ASSERT_EQ(0, path.Find("\\d\\Down\\"));
        const std::string file = AfxAnsiToUtf8(std::string(path.Mid(8)));
        const std::string tail = "[" + c.pid + "].exe";
        EXPECT_EQ(tail, file.substr(file.size() - std::min(file.size(), tail.size())));
        EXPECT_EQ(c.fits, file.size() + strlen(".temp") <= 255u) << file.size();
        if (c.fits) {
            // Nothing is cut that would have fitted (a character takes at most three bytes), and no
            // character is cut in half.
            const std::string whole = AfxAnsiToUtf8(c.name + c.date) + tail;
            EXPECT_TRUE(file.size() == whole.size() || file.size() + strlen(".temp") > 255u - 3)
                << file.size();
            std::string back;
            EXPECT_TRUE(AfxUtf8ToAnsi(file, back));
        }
    }
}

TEST_F(Downloads, ARecordWhoseStoredNameIsTooLongDownloadsUnderOneThatFits) {
    // What an earlier build stored for a long name: a place on disk no file can have.
    CMagInfo* item = ShelfRecord("oldlong", Base() + "/blob?size=5000", DOWN_STATE_WAITING);
    const std::string gbk = Repeat("长", 100);
    {
        CMagShelfLock lock;
        item->name = gbk.c_str();
        item->savepath = g_AppPathInfo.GetDownloadFolder() + gbk.c_str() + "[oldlong].exe";
    }
    g_DownLoadManager.StartWaiting();
    ASSERT_TRUE(m_win->WaitFor([](auto& ev) { return Finished(ev, "oldlong"); }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(DOWN_STATE_DONE, StateOf(item));
    const fs::path pkg = LinuxPath(item->savepath);
    EXPECT_TRUE(fs::exists(pkg));
    EXPECT_LE(DiskBytes(pkg) + strlen(".temp"), 255u);
    EXPECT_EQ(BlobSha(Base(), 5000), Sha256(pkg));
    // The shelf file keeps the place that was used.
    EXPECT_NE(std::string::npos, ReadFile(m_dir / "Data" / "MagShelf.xml").find(std::string(item->savepath)));
}

// How a transfer ended decides what the shelf shows: only one that nobody stopped and that left
// no package is a failure, and it is forgotten once the record starts again.
struct EndCase {
    const char* name;
    const char* fault; // for the first answer only, or ""
    bool stopByHand;   // the shelf's stop, once the first piece is on disk (the store holds the rest)
    bool blockTemp;    // a folder where the partial file should go
    bool failed;
};
STORETEST_PRINT_BY_NAME(EndCase)

class TransferEnds : public StoreTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(TransferEnds, AFailureIsToldFromAStop) {
    const EndCase& c = GetParam();
    CMagInfo* item = ShelfRecord("end", Base() + "/blob?size=300000&gate=end", DOWN_STATE_STOPPED);
    if (*c.fault)
        Control(std::string("/_control/fault?count=1&") + c.fault);
    if (!c.stopByHand)
        Release("end");
    const fs::path temp = LinuxPath(item->savepath + ".temp");
    if (c.blockTemp)
        fs::create_directories(temp);
    g_DownLoadManager.StartDownLoad("mag", "end");
    if (c.stopByHand) {
        ASSERT_TRUE(WaitUntil([&] {
            std::error_code ec;
            return fs::file_size(temp, ec) == 65536;
        }));
        g_DownLoadManager.Stop(nullptr, item);
    }
    ASSERT_TRUE(m_win->WaitFor([](auto& ev) { return Has(ev, EVT_DOWNLOAD_FAILED, "end"); }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(DOWN_STATE_STOPPED, StateOf(item));
    EXPECT_EQ(c.failed, g_DownLoadManager.HasFailed(item) != FALSE);
    // The shelf file keeps a failure as a stop: the next start-up queues it again.
    EXPECT_NE(std::string::npos, ReadFile(m_dir / "Data" / "MagShelf.xml").find("<down>0</down>"));

    if (c.blockTemp)
        fs::remove(temp);
    Control("/_control/release?all=1");
    m_win->Clear();
    g_DownLoadManager.StartDownLoad("mag", "end");
    EXPECT_FALSE(g_DownLoadManager.HasFailed(item));
    ASSERT_TRUE(m_win->WaitFor([](auto& ev) { return Finished(ev, "end"); }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(DOWN_STATE_DONE, StateOf(item));
    EXPECT_FALSE(g_DownLoadManager.HasFailed(item));
}

INSTANTIATE_TEST_SUITE_P(Ends, TransferEnds,
                         ::testing::Values(EndCase{"StoreClosesMidway", "cut=100000", false, false, true},
                                           EndCase{"StoreAnswersAnError", "status=503", false, false, true},
                                           EndCase{"PartialFileCannotBeMade", "", false, true, true},
                                           EndCase{"StoppedByHand", "", true, false, false}));

TEST_F(Downloads, ADiscardedTransferStopsAndTakesItsFilesAlong) {
    // The store sends the first 64 KiB and holds the rest.
    CMagInfo* item = ShelfRecord("gone", Base() + "/blob?size=600000&gate=gone", DOWN_STATE_STOPPED);
    CMagInfo* next = ShelfRecord("next", Base() + "/blob?size=1000", DOWN_STATE_WAITING);
    g_DownLoadManager.StartDownLoad("mag", "gone");
    const fs::path temp = LinuxPath(item->savepath + ".temp");
    ASSERT_TRUE(WaitUntil([&] {
        std::error_code ec;
        return fs::file_size(temp, ec) == 65536;
    }));
    g_DownLoadManager.Discard(item);
    EXPECT_FALSE(fs::exists(temp)) << "the partial file goes at once";
    g_MagShelf.Remove("mag", "gone");
    ASSERT_TRUE(WaitUntil([] { return g_DownLoadManager.GetRunningCount() == 0; }));
    ASSERT_TRUE(m_win->WaitFor([](auto& ev) { return Finished(ev, "next"); }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_FALSE(fs::exists(LinuxPath(item->savepath)));
    // Nobody lists it: no event, no failure, and nothing starts it again.
    EXPECT_TRUE(CodesFor(m_win->Events(), "gone").empty());
    EXPECT_FALSE(g_DownLoadManager.HasFailed(item));
    g_DownLoadManager.StartDownLoad("mag", "gone");
    EXPECT_EQ(0, g_DownLoadManager.GetRunningCount());
    // The completion of the stopped transfer went on to the queue as any does.
    EXPECT_EQ(DOWN_STATE_DONE, StateOf(next));
    EXPECT_EQ(1u, CountLines(Control("/_control/log"), "gate=gone"));
}
