// The shelf files and user.xml when they do not read back, and when they cannot be written: a
// damaged file is kept beside itself before anything is saved over it, whatever it still gives is
// kept, and a failed save is a result and a note, never silence.
#include "tests/library/LibraryFixture.h"
#include "foundation/StateFiles.h"
#include "library/MagShelf.h"
#include "library/UserInfo.h"

#include "tests/foundation/FoundationTestUtil.h"

#include <cstring>
#include <random>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace {

using Failures = std::vector<std::pair<StateFileKind, CString>>;

class DamagedFilesTest : public DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        g_StateFiles.Reset();
        g_nUserMode = 0;
    }
    void TearDown() override { g_StateFiles.Reset(); }

    // The name a file was set aside under, "" when none: exactly one name of that form.
    std::string AsideOf(const std::string& name) const {
        const std::regex form(std::regex_replace(name, std::regex(R"(\.)"), R"(\.)") +
                              R"(\.damaged-\d{8}-\d{6}(-\d+)?)");
        std::string found;
        int n = 0;
        for (const auto& e : fs::directory_iterator(m_dir))
            if (std::regex_match(e.path().filename().string(), form)) {
                found = e.path().filename().string();
                ++n;
            }
        return n == 1 ? found : "";
    }
    // Four whole shelf files, each with its records.
    void WriteShelves() {
        CMagShelf shelf;
        shelf.Add(Make("m1", "mag"), "mag", FALSE);
        shelf.Add(Make("m2", "mag"), "mag", FALSE);
        shelf.Add(Make("b1", "book"), "book", FALSE);
        shelf.Add(Make("r1", "mag"), "mag_read", FALSE);
        shelf.Add(Make("r2", "book"), "book_read", FALSE);
    }
};

// Each shelf file in turn holds 4 KB of random bytes: it is kept beside itself, byte for byte,
// the user is to be told of it, and the other three load as ever. The next save of its list
// writes a whole new file, and the bytes set aside stay as they were.
TEST_F(DamagedFilesTest, ARandomShelfFileIsSetAsideAndTheOthersLoad) {
    const struct {
        const char* file;
        const char* kind;
        const char* pids;
    } files[] = {
        {"MagShelf.xml", "mag", "m1 m2 "},
        {"BookShelf.xml", "book", "b1 "},
        {"MagNewRead.xml", "mag_read", "r1 "},
        {"BookNewRead.xml", "book_read", "r2 "},
    };
    std::mt19937 rng(4);
    for (const auto& damaged : files) {
        SCOPED_TRACE(damaged.file);
        for (const auto& e : std::vector<fs::directory_entry>(fs::directory_iterator(m_dir), {}))
            fs::remove(e.path());
        g_StateFiles.Reset();
        WriteShelves();
        const std::string random = ftest::RandomBytes(rng, 4096);
        WriteFile(damaged.file, random);

        CMagShelf shelf;
        shelf.LoadAll();
        for (const auto& f : files)
            EXPECT_EQ(Pids(shelf, f.kind), &f == &damaged ? "" : f.pids) << f.kind;
        const std::string aside = AsideOf(damaged.file);
        ASSERT_FALSE(aside.empty());
        EXPECT_EQ(ReadFile(aside), random);
        EXPECT_FALSE(Exists(damaged.file)) << "nothing was read, so nothing is written back";
        const std::vector<StateFileAside> told = g_StateFiles.TakeSetAside();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].strPath, WinPath(PathOf(damaged.file)));

        EXPECT_TRUE(shelf.Add(Make("new", std::string(damaged.kind).find("book") == 0 ? "book" : "mag"),
                              damaged.kind, TRUE));
        EXPECT_NE(ReadFile(damaged.file).find("<pid>new</pid>"), std::string::npos);
        EXPECT_EQ(ReadFile(aside), random);
        EXPECT_TRUE(g_StateFiles.TakeNewFailures().empty());
    }
}

// The boundary: a booklist cut short anywhere after its root's start tag is no damaged file and
// gives exactly the records that stand whole in it; cut before that, it holds no root and is set
// aside. One whose bytes stop the reader early (a zero byte) is set aside, and the records before
// the zero byte are loaded and written back whole under its name.
TEST_F(DamagedFilesTest, ACutShelfKeepsItsWholeRecordsAndAZeroByteSetsItAside) {
    {
        CMagShelf writer;
        for (const char* pid : {"m1", "m2", "m3"})
            writer.Add(Make(pid, "mag"), "mag", FALSE);
    }
    const std::string whole = ReadFile("MagShelf.xml");
    std::vector<size_t> ends; // where each record's end tag ends
    for (size_t at = whole.find("</booklist>"); at != std::string::npos;
         at = whole.find("</booklist>", at + 1))
        ends.push_back(at + std::strlen("</booklist>"));
    ASSERT_EQ(ends.size(), 3u);
    const size_t rootEnd = whole.find("<api>") + std::strlen("<api>");

    for (size_t cut = 1; cut < whole.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::string text = whole.substr(0, cut);
        WriteFile("MagShelf.xml", text);
        CMagShelf shelf;
        shelf.LoadAll();
        const std::vector<StateFileAside> aside = g_StateFiles.TakeSetAside();
        if (cut < rootEnd) {
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(ReadFile(AsideOf("MagShelf.xml")), text);
            EXPECT_EQ(Pids(shelf, "mag"), "");
            fs::remove(PathOf(AsideOf("MagShelf.xml")));
            continue;
        }
        EXPECT_TRUE(aside.empty());
        EXPECT_EQ(ReadFile("MagShelf.xml"), text) << "a cut file is left as it is";
        std::string expected;
        for (size_t i = 0; i < ends.size(); ++i)
            if (ends[i] <= cut)
                expected += "m" + std::to_string(i + 1) + " ";
        ASSERT_EQ(Pids(shelf, "mag"), expected);
    }

    const size_t third = whole.find("<booklist><id>m3");
    std::string zeroed = whole;
    zeroed[third] = '\0';
    WriteFile("MagShelf.xml", zeroed);
    {
        CMagShelf shelf;
        shelf.LoadAll();
        EXPECT_EQ(Pids(shelf, "mag"), "m1 m2 ");
        const std::string aside = AsideOf("MagShelf.xml");
        ASSERT_FALSE(aside.empty());
        EXPECT_EQ(ReadFile(aside), zeroed);
        EXPECT_EQ(g_StateFiles.TakeSetAside().size(), 1u);
    }
    // The next start finds the two records in a whole file, and nothing more to set aside.
    CMagShelf next;
    next.LoadAll();
    EXPECT_EQ(Pids(next, "mag"), "m1 m2 ");
    EXPECT_EQ(ReadFile("MagShelf.xml"), whole.substr(0, third) + "</api>\r\n");
    EXPECT_TRUE(g_StateFiles.TakeSetAside().empty());
}

// user.xml cut short gives every member whose element stands whole in it.
TEST_F(DamagedFilesTest, ACutUserFileKeepsItsWholeElements) {
    CUserInfo user;
    user.userid = "7";
    user.password = "secret";
    user.money = "12";
    g_nUserMode = 1;
    ASSERT_TRUE(user.Save(g_AppPathInfo.m_strUserXml));
    const std::string whole = ReadFile("user.xml");
    const size_t rootEnd = whole.find("<userInfo>") + std::strlen("<userInfo>");
    for (size_t cut = rootEnd; cut < whole.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::string text = whole.substr(0, cut);
        WriteFile("user.xml", text);
        g_nUserMode = 0;
        CUserInfo loaded;
        loaded.Load(g_AppPathInfo.m_strUserXml);
        EXPECT_TRUE(g_StateFiles.TakeSetAside().empty());
        EXPECT_EQ(ReadFile("user.xml"), text);
        auto whole_in = [&](const char* tag) {
            return text.find(std::string("</") + tag + ">") != std::string::npos;
        };
        EXPECT_EQ(loaded.userid, whole_in("userid") ? "7" : "");
        EXPECT_EQ(loaded.password, whole_in("password") ? "secret" : "");
        EXPECT_EQ(loaded.money, whole_in("money") ? "12" : "");
        EXPECT_EQ(g_nUserMode, whole_in("client_mode") ? 1 : 0);
    }
}

// A save that cannot reach the disk is FALSE and is noted for the user, once for the kind.
TEST_F(DamagedFilesTest, AFailedShelfSaveIsReportedNotDropped) {
    CMagShelf shelf;
    EXPECT_TRUE(shelf.Add(Make("m1", "mag"), "mag", FALSE));
    EXPECT_TRUE(g_StateFiles.TakeNewFailures().empty());
    // The folder is gone: no file can be made in it.
    fs::remove_all(m_dir);
    EXPECT_FALSE(shelf.Save("mag"));
    EXPECT_FALSE(shelf.Save("all"));
    shelf.Add(Make("m2", "mag"), "mag", FALSE);
    EXPECT_EQ(g_StateFiles.TakeNewFailures(), (Failures{{STATE_FILE_SHELF, g_AppPathInfo.m_strMagShelfXml}}));
    // Back again: the saves succeed, and a later failure is news once more.
    fs::create_directories(m_dir);
    EXPECT_TRUE(shelf.Save("all"));
    fs::remove_all(m_dir);
    EXPECT_FALSE(shelf.Save("book"));
    EXPECT_EQ(g_StateFiles.TakeNewFailures(),
              (Failures{{STATE_FILE_SHELF, g_AppPathInfo.m_strBookShelfXml}}));
}

// user.xml of random bytes: set aside, the record stays empty. One whose bytes stop the reader
// after the user id keeps the id, written back whole. A failed save is FALSE and noted.
TEST_F(DamagedFilesTest, ADamagedUserFileIsSetAsideAndAFailedSaveNoted) {
    std::mt19937 rng(5);
    const std::string random = ftest::RandomBytes(rng, 4096);
    WriteFile("user.xml", random);
    CUserInfo user;
    user.Load(g_AppPathInfo.m_strUserXml);
    EXPECT_EQ(user.userid, "");
    ASSERT_FALSE(AsideOf("user.xml").empty());
    EXPECT_EQ(ReadFile(AsideOf("user.xml")), random);
    EXPECT_FALSE(Exists("user.xml"));
    EXPECT_EQ(g_StateFiles.TakeSetAside().size(), 1u);
    fs::remove(PathOf(AsideOf("user.xml")));

    const std::string zeroed =
        std::string("<userInfo>\r\n<userid>7</userid>\r\n") + '\0' +
        "<password>secret</password>\r\n<client_mode>1</client_mode>\r\n</userInfo>\r\n";
    WriteFile("user.xml", zeroed);
    CUserInfo partly;
    partly.Load(g_AppPathInfo.m_strUserXml);
    EXPECT_EQ(partly.userid, "7");
    EXPECT_EQ(partly.password, "");
    EXPECT_EQ(ReadFile(AsideOf("user.xml")), zeroed);
    EXPECT_EQ(ReadFile("user.xml"),
              "<userInfo>\r\n<userid>7</userid>\r\n<client_mode>0</client_mode>\r\n</userInfo>\r\n");

    fs::remove_all(m_dir);
    EXPECT_FALSE(partly.Save(g_AppPathInfo.m_strUserXml));
    EXPECT_EQ(g_StateFiles.TakeNewFailures(), (Failures{{STATE_FILE_USER, g_AppPathInfo.m_strUserXml}}));
}

} // namespace
