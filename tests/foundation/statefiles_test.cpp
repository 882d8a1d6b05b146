// State files that do not read back, and saves that fail: which files count as damaged, how one is
// set aside beside itself, and how failures of each kind are handed out once.
#include "foundation/AppPathInfo.h"
#include "foundation/CommonFunc.h"
#include "foundation/StateFiles.h"
#include "tests/foundation/FoundationTestUtil.h"

#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <random>
#include <regex>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

const char kBooklist[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<api>\r\n"
                         "<booklist><id>1</id>\r\n<pid>m1</pid>\r\n</booklist>"
                         "<booklist><id>2</id>\r\n<pid>m2</pid>\r\n</booklist></api>\r\n";

class StateFilesTest : public ::testing::Test {
protected:
    void SetUp() override { g_StateFiles.Reset(); }
    void TearDown() override {
        g_StateFiles.SetReportHook(nullptr);
        g_StateFiles.Reset();
    }
    // Every name in the folder, sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(m_dir.path()))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // The one name in the folder that is not the file's own; "" when there is none or more.
    std::string AsideName(const std::string& file) const {
        std::string found;
        int n = 0;
        for (const std::string& name : Names())
            if (name != file) {
                found = name;
                ++n;
            }
        return n == 1 ? found : "";
    }

    TempDir m_dir{"statefiles_"};
};

struct JudgeCase {
    const char* what;
    std::string bytes;
    const char* root;
    StateFileRead expected;
    std::string text; // what the loader gets
};

// A file that its loader takes whole and that holds its root element reads back; a file cut short
// after its root's start tag too, as its reader keeps every record that stands whole in it. A
// file that stops the loader early (a zero byte), or holds no root element, does not: it is set
// aside, byte for byte, and the loader still gets what it can.
TEST_F(StateFilesTest, OnlyAFileThatDoesNotReadBackIsSetAside) {
    std::mt19937 rng(30);
    const std::string random = ftest::RandomBytes(rng, 4096);
    std::string noZero = random;
    for (char& ch : noZero)
        ch = ch == 0 ? 1 : ch;
    const std::string whole = kBooklist;
    const std::string cut = whole.substr(0, whole.find("<pid>m2") + 5);
    const std::string zeroed = whole.substr(0, whole.find("<booklist><id>2")) + std::string(1, '\0') + "tail";
    const std::vector<JudgeCase> cases = {
        {"empty", "", "api", STATE_READ_ABSENT, ""},
        {"whole", whole, "api", STATE_READ_WHOLE, whole},
        {"cut inside its second record", cut, "api", STATE_READ_WHOLE, cut},
        {"cut right after the root's start tag", whole.substr(0, whole.find("<api>") + 5), "api",
         STATE_READ_WHOLE, whole.substr(0, whole.find("<api>") + 5)},
        {"cut inside the declaration", whole.substr(0, 10), "api", STATE_READ_DAMAGED, whole.substr(0, 10)},
        {"a zero byte after a whole record", zeroed, "api", STATE_READ_DAMAGED,
         zeroed.substr(0, zeroed.find('\0'))},
        {"another root", "<userInfo><userid>7</userid></userInfo>", "api", STATE_READ_DAMAGED,
         "<userInfo><userid>7</userid></userInfo>"},
        {"blanks only", "\r\n  \r\n", "api", STATE_READ_DAMAGED, "\r\n  \r\n"},
        {"random bytes", random, "api", STATE_READ_DAMAGED, random.substr(0, random.find('\0'))},
        {"random bytes without a zero byte", noZero, "userInfo", STATE_READ_DAMAGED, noZero},
    };
    for (const JudgeCase& c : cases) {
        SCOPED_TRACE(c.what);
        g_StateFiles.Reset();
        fs::remove_all(m_dir.path());
        fs::create_directories(m_dir.path());
        WriteFileBytes(m_dir.sub("MagShelf.xml"), c.bytes);
        fs::permissions(m_dir.sub("MagShelf.xml"), fs::perms::owner_read | fs::perms::owner_write |
                                                       fs::perms::group_read | fs::perms::others_read);
        const CString path = ftest::Win(m_dir.sub("MagShelf.xml"));
        CString text = "stale";
        EXPECT_EQ(g_StateFiles.ReadStateText(path, c.root, text), c.expected);
        EXPECT_EQ(text.str(), c.text);
        const std::vector<StateFileAside> aside = g_StateFiles.TakeSetAside();
        if (c.expected != STATE_READ_DAMAGED) {
            EXPECT_EQ(Names(), std::vector<std::string>{"MagShelf.xml"});
            EXPECT_TRUE(aside.empty());
            continue;
        }
        // Gone from its place, kept beside it under its new name: the same bytes, the user's alone.
        EXPECT_FALSE(fs::exists(m_dir.sub("MagShelf.xml")));
        const std::string name = AsideName("MagShelf.xml");
        EXPECT_TRUE(std::regex_match(name, std::regex(R"(MagShelf\.xml\.damaged-\d{8}-\d{6})"))) << name;
        EXPECT_EQ(ReadFileBytes(m_dir.sub(name)), c.bytes);
        EXPECT_EQ(fs::status(m_dir.sub(name)).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(aside[0].strPath, path);
        EXPECT_EQ(aside[0].strAside, ftest::Win(m_dir.sub(name)));
        EXPECT_TRUE(g_StateFiles.TakeSetAside().empty()) << "handed out twice";
    }
}

TEST_F(StateFilesTest, AMissingFileIsAbsentAndNothingIsMade) {
    CString text = "stale";
    EXPECT_EQ(g_StateFiles.ReadStateText(ftest::Win(m_dir.sub("user.xml")), "userInfo", text),
              STATE_READ_ABSENT);
    EXPECT_EQ(text, "");
    EXPECT_EQ(g_StateFiles.CheckXmlFile(ftest::Win(m_dir.sub("config.xml")), "Config"), STATE_READ_ABSENT);
    EXPECT_TRUE(Names().empty());
    EXPECT_TRUE(g_StateFiles.TakeSetAside().empty());
}

// A file set aside in the same second as earlier ones takes a name of its own: none is replaced.
TEST_F(StateFilesTest, ASetAsideNeverReplacesAnEarlierOne) {
    // The names of this second and the next few are taken already.
    std::vector<std::string> taken;
    const std::time_t now = std::time(nullptr);
    for (int s = 0; s < 3; ++s) {
        const std::time_t t = now + s;
        std::tm local{};
        localtime_r(&t, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        for (const std::string& tail : {std::string(), std::string("-2")}) {
            taken.push_back(std::string("user.xml.damaged-") + stamp + tail);
            WriteFileBytes(m_dir.sub(taken.back()), "earlier " + taken.back());
        }
    }
    WriteFileBytes(m_dir.sub("user.xml"), "now");
    const CString aside = g_StateFiles.SetAside(ftest::Win(m_dir.sub("user.xml")));
    ASSERT_FALSE(aside.IsEmpty());
    std::string mapped;
    ASSERT_TRUE(AfxMapPath(aside, mapped));
    const std::string name = fs::path(mapped).filename().string();
    EXPECT_EQ(ReadFileBytes(mapped), "now");
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(user\.xml\.damaged-\d{8}-\d{6}(-\d+)?)"))) << name;
    for (const std::string& t : taken)
        EXPECT_EQ(ReadFileBytes(m_dir.sub(t)), "earlier " + t);
    EXPECT_FALSE(fs::exists(m_dir.sub("user.xml")));
}

// A folder standing where the file should be is not moved; it is noted as not set aside, and the
// configuration is not written over it.
TEST_F(StateFilesTest, AFolderInAStateFilesPlaceIsLeftWhereItIs) {
    fs::create_directories(m_dir.sub("config.xml/inner"));
    EXPECT_EQ(g_StateFiles.CheckXmlFile(ftest::Win(m_dir.sub("config.xml")), "Config"), STATE_READ_DAMAGED);
    EXPECT_TRUE(fs::is_directory(m_dir.sub("config.xml/inner")));
    EXPECT_EQ(Names(), std::vector<std::string>{"config.xml"});
    const std::vector<StateFileAside> aside = g_StateFiles.TakeSetAside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].strAside, "");
}

// config.xml is read through the XML engine, which converts its encoding: a file in UTF-16 reads
// back; one without its Config element does not.
TEST_F(StateFilesTest, TheConfigurationIsJudgedAsTheEngineReadsIt) {
    const CString path = ftest::Win(m_dir.sub("config.xml"));
    std::string utf16 = "\xFF\xFE";
    for (char ch : std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?><Config down_save=\"x\"/>")) {
        utf16 += ch;
        utf16 += '\0';
    }
    WriteFileBytes(m_dir.sub("config.xml"), utf16);
    EXPECT_EQ(g_StateFiles.CheckXmlFile(path, "Config"), STATE_READ_WHOLE);
    EXPECT_EQ(ReadFileBytes(m_dir.sub("config.xml")), utf16);

    WriteFileBytes(m_dir.sub("config.xml"),
                   "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<Konfig a=\"1\"/>");
    EXPECT_EQ(g_StateFiles.CheckXmlFile(path, "Config"), STATE_READ_DAMAGED);
    EXPECT_FALSE(fs::exists(m_dir.sub("config.xml")));
    EXPECT_EQ(ReadFileBytes(m_dir.sub(AsideName("config.xml"))),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<Konfig a=\"1\"/>");
}

int g_nHookCalls = 0;
std::vector<std::pair<StateFileKind, CString>> g_fromHook;

// A kind's failures are handed out once, with the file of the first; the kind is quiet again only
// when every failing file of it has been saved. The hook is called for the first failure of a quiet
// kind only, outside the lock (it may look at the notes itself).
TEST_F(StateFilesTest, EachKindOfFailedSaveIsHandedOutOnceUntilItsSavesSucceedAgain) {
    g_nHookCalls = 0;
    g_fromHook.clear();
    g_StateFiles.SetReportHook([] {
        ++g_nHookCalls;
        for (auto& f : g_StateFiles.TakeNewFailures())
            g_fromHook.push_back(f);
    });
    using Failures = std::vector<std::pair<StateFileKind, CString>>;

    g_StateFiles.NoteSave(STATE_FILE_SHELF, "\\d\\MagShelf.xml", true);
    EXPECT_EQ(g_nHookCalls, 0);
    g_StateFiles.NoteSave(STATE_FILE_SHELF, "\\d\\MagShelf.xml", false);
    EXPECT_EQ(g_nHookCalls, 1);
    EXPECT_EQ(g_fromHook, (Failures{{STATE_FILE_SHELF, "\\d\\MagShelf.xml"}}));
    // The same file again, another file of the kind, one of them saved: nothing new.
    g_StateFiles.NoteSave(STATE_FILE_SHELF, "\\d\\MagShelf.xml", false);
    g_StateFiles.NoteSave(STATE_FILE_SHELF, "\\d\\BookShelf.xml", false);
    g_StateFiles.NoteSave(STATE_FILE_SHELF, "\\d\\MagShelf.xml", true);
    g_StateFiles.NoteSave(STATE_FILE_SHELF, "\\d\\MagShelf.xml", false);
    EXPECT_EQ(g_nHookCalls, 1);
    // Another kind is told on its own.
    g_StateFiles.NoteSave(STATE_FILE_USER, "\\d\\user.xml", false);
    EXPECT_EQ(g_nHookCalls, 2);
    // Every file of the shelf saved: its next failure is news again.
    g_StateFiles.NoteSave(STATE_FILE_SHELF, "\\d\\MagShelf.xml", true);
    g_StateFiles.NoteSave(STATE_FILE_SHELF, "\\d\\BookShelf.xml", true);
    g_StateFiles.NoteSave(STATE_FILE_SHELF, "\\d\\BookShelf.xml", false);
    EXPECT_EQ(g_nHookCalls, 3);
    EXPECT_EQ(g_fromHook, (Failures{{STATE_FILE_SHELF, "\\d\\MagShelf.xml"},
                                    {STATE_FILE_USER, "\\d\\user.xml"},
                                    {STATE_FILE_SHELF, "\\d\\BookShelf.xml"}}));

    // Without a hook the news waits to be taken; a failure saved again before it is taken is none.
    g_StateFiles.SetReportHook(nullptr);
    g_StateFiles.NoteSave(STATE_FILE_CONFIG, "\\d\\config.xml", false);
    g_StateFiles.NoteSave(STATE_FILE_USER, "\\d\\user.xml", true);
    g_StateFiles.NoteSave(STATE_FILE_USER, "\\d\\user.xml", false);
    g_StateFiles.NoteSave(STATE_FILE_USER, "\\d\\user.xml", true);
    EXPECT_EQ(g_StateFiles.TakeNewFailures(), (Failures{{STATE_FILE_CONFIG, "\\d\\config.xml"}}));
    EXPECT_TRUE(g_StateFiles.TakeNewFailures().empty());
}

// The configuration's own saves: a damaged config.xml goes aside before the start stores the
// download folder in a new one, and a failed save is noted.
class ConfigStateTest : public StateFilesTest {
protected:
    void SetUp() override {
        StateFilesTest::SetUp();
        m_env.Set("HOME", m_dir.sub("home"));
        m_env.Set("XDG_DATA_HOME", m_dir.sub("data"));
        m_env.Set("KESTRIN_REGISTRY_DIR", m_dir.sub("registry"));
    }
    void TearDown() override {
        m_env.Restore();
        StateFilesTest::TearDown();
    }
    std::string DataDir() const { return m_dir.sub("data/Tavonel/kestrin4.0/Data"); }
    ScopedEnv m_env;
    CAppPathInfo m_info;
};

TEST_F(ConfigStateTest, ADamagedConfigurationIsKeptBesideTheNewOne) {
    fs::create_directories(DataDir());
    std::mt19937 rng(7);
    const std::string random = ftest::RandomBytes(rng, 4096);
    WriteFileBytes(DataDir() + "/config.xml", random);
    ASSERT_TRUE(m_info.Init());
    EXPECT_TRUE(m_info.CanWriteDataDir());
    // The start chose the download folder and stored it in a config.xml of its own.
    EXPECT_NE(ReadFileBytes(DataDir() + "/config.xml").find("<Config down_save="), std::string::npos);
    const std::vector<StateFileAside> aside = g_StateFiles.TakeSetAside();
    ASSERT_EQ(aside.size(), 1u);
    std::string kept;
    ASSERT_TRUE(AfxMapPath(aside[0].strAside, kept));
    EXPECT_EQ(ReadFileBytes(kept), random);

    // Damaged while the program runs: the next setting sets it aside too before replacing it.
    WriteFileBytes(DataDir() + "/config.xml", "not xml");
    EXPECT_TRUE(m_info.SetConfig("taskbar", "1"));
    EXPECT_EQ(g_StateFiles.TakeSetAside().size(), 1u);
    EXPECT_NE(ReadFileBytes(DataDir() + "/config.xml").find("taskbar=\"1\""), std::string::npos);
    EXPECT_TRUE(g_StateFiles.TakeNewFailures().empty());

    // A save that cannot be made is noted.
    fs::remove_all(DataDir());
    EXPECT_FALSE(m_info.SetConfig("taskbar", "0"));
    using Failures = std::vector<std::pair<StateFileKind, CString>>;
    EXPECT_EQ(g_StateFiles.TakeNewFailures(), (Failures{{STATE_FILE_CONFIG, m_info.m_strConfigXml}}));
}

} // namespace
