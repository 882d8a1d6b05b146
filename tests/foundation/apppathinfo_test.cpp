// The path and configuration object on a fresh application-data folder: the folder tree,
// config.xml, the download folder and its write test, component folders, shortcut and autostart.
#include "foundation/AppPathInfo.h"
#include "foundation/CommonFunc.h"
#include "tests/foundation/FoundationTestUtil.h"

#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Points the application-data, configuration, desktop and registry folders at a scratch tree.
class FreshHome : public ::testing::Test {
protected:
    // Builds the scratch layout before any test calls Init: an existing Desktop folder, and a
    // user-dirs.dirs that names $HOME/Desktop, which NoDesktopFolderGivesNoShortcut later rewrites
    // to test other desktops.
    void SetUp() override {
        fs::create_directories(m_dir.sub("home/Desktop"));
        fs::create_directories(m_dir.sub("config"));
        WriteFileBytes(m_dir.sub("config/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
        Set("HOME", m_dir.sub("home"));
        Set("XDG_DATA_HOME", m_dir.sub("data"));
        Set("XDG_CONFIG_HOME", m_dir.sub("config"));
        Set("XDG_DESKTOP_DIR", m_dir.sub("home/Desktop"));
        Set("KESTRIN_REGISTRY_DIR", m_dir.sub("registry"));
    }
    // Puts back each variable changed through Set; variables changed directly with unsetenv are
    // not part of this.
    void TearDown() override { m_env.Restore(); }
    void Set(const std::string& name, const std::string& value) { m_env.Set(name, value); }
    // Where Init is expected to build its tree: a fixed two-level folder under XDG_DATA_HOME, so
    // moving XDG_DATA_HOME, as ConfigIsUtf8OnDiskAndAnsiInMemory does, moves the whole tree.
    std::string Root() const { return m_dir.sub("data/Tavonel/kestrin4.0"); }
    std::string ConfigFile() const { return Root() + "/Data/config.xml"; }

    TempDir m_dir;
    ScopedEnv m_env;
    // Constructed with the fixture, before SetUp changes the environment, so the tests rely on
    // Init or later calls, not the constructor, to read the scratch folders.
    CAppPathInfo m_info;
};

// Every entry under the folder, relative, sorted.
std::vector<std::string> Tree(const std::string& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        out.push_back(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

// The attributes of the Config element, as name=value pairs in file order.
std::vector<std::string> ConfigAttributes(const std::string& text) {
    std::vector<std::string> out;
    std::smatch m;
    // The greedy [^>]* also takes a closing "/", so for <Config down_save="X" /> the capture is '
    // down_save="X" /' and the result is {"down_save=X"}; a root such as <Settings .../> gives an
    // empty list.
    if (!std::regex_search(text, m, std::regex("<Config([^>]*)/?>")))
        return out;
    const std::string attrs = m[1];
    // Only names of letters and underscores with double-quoted values are picked up; anything else
    // in the tag is skipped, not reported.
    const std::regex attr("([A-Za-z_]+)=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(attrs.begin(), attrs.end(), attr); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1].str() + "=" + (*it)[2].str());
    return out;
}

TEST_F(FreshHome, FirstStartLaysOutTheWholeTree) {
    ASSERT_TRUE(m_info.Init());
    const CString root = ftest::Win(Root());
    EXPECT_EQ(m_info.m_strDataRoot, root);
    EXPECT_EQ(Tree(Root()),
              (std::vector<std::string>{"Data/", "Data/config.xml", "ExeFiles/", "Images/", "Images/book/",
                                        "Images/mag/", "TavonelDownLoad/", "Update/"}));
    // The program folder is the module's own folder, not one under the data root.
    EXPECT_EQ(m_info.m_strExeDir, g_CommonFunc.GetModuleDir());
    EXPECT_EQ(m_info.m_strImagesDir, root + "\\Images");
    EXPECT_EQ(m_info.m_strDataDir, root + "\\Data");
    EXPECT_EQ(m_info.m_strUpdateDir, root + "\\Update");
    EXPECT_EQ(m_info.m_strExeFilesDir, root + "\\ExeFiles");
    EXPECT_EQ(m_info.m_strUserXml, root + "\\Data\\user.xml");
    EXPECT_EQ(m_info.m_strConfigXml, root + "\\Data\\config.xml");
    EXPECT_EQ(m_info.m_strBookClassXml, root + "\\Data\\BookClass.xml");
    EXPECT_EQ(m_info.m_strMagClassXml, root + "\\Data\\MagClass.xml");
    EXPECT_EQ(m_info.m_strBookNewReadXml, root + "\\Data\\BookNewRead.xml");
    EXPECT_EQ(m_info.m_strMagNewReadXml, root + "\\Data\\MagNewRead.xml");
    EXPECT_EQ(m_info.m_strBookShelfXml, root + "\\Data\\BookShelf.xml");
    EXPECT_EQ(m_info.m_strMagShelfXml, root + "\\Data\\MagShelf.xml");

    // No drive letter names a disk here, so the download folder falls back to the data root's.
    const CString download = root + "\\TavonelDownLoad\\";
    // The returned folder always ends in a backslash.
    EXPECT_EQ(m_info.GetDownloadFolder(), download);
    const std::string config = ReadFileBytes(ConfigFile());
    // rfind with position 0 is a starts-with test: the declaration must be the file's first bytes.
    EXPECT_EQ(config.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" ?>", 0), 0u) << config;
    // A first start stores exactly one setting, the chosen download folder.
    EXPECT_EQ(ConfigAttributes(config), (std::vector<std::string>{"down_save=" + download.str()})) << config;
    EXPECT_EQ(m_info.GetConfig("down_save"), download);
}

fs::perms PermsOf(const std::string& path) {
    return fs::status(path).permissions();
}

// The data root holds the user's password and shelves: no other user may enter it or read its
// state files, also when an older build made it open to all. The download folder is the user's
// own business and keeps what the umask gives it.
TEST_F(FreshHome, DataRootIsTheUsersAloneAndTheDownloadFolderAsTheUmaskMakesIt) {
    // A fixed umask makes the download folder's expected mode predictable: 0777 & ~022 gives 0755.
    const mode_t old = umask(022);
    const auto owner = fs::perms::owner_all;
    const auto ownerFile = fs::perms::owner_read | fs::perms::owner_write;
    ASSERT_TRUE(m_info.Init());
    // The empty name checks the data root itself.
    for (const char* folder : {"", "Data", "ExeFiles", "Images", "Images/book", "Images/mag", "Update"})
        EXPECT_EQ(PermsOf(Root() + "/" + folder), owner) << folder;
    // The parent of the data root is closed as well.
    EXPECT_EQ(PermsOf(m_dir.sub("data/Tavonel")), owner);
    EXPECT_EQ(PermsOf(ConfigFile()), ownerFile);

    // An older build's tree, open to all: the next start closes its folders, and the settings
    // file is closed when it is written.
    fs::permissions(ConfigFile(), fs::perms::all);
    const std::string outside = m_dir.sub("Downloads");
    // The outside folder does not exist yet; the next Init has to create it.
    ASSERT_TRUE(m_info.SetConfig("down_save", ftest::Win(outside) + "\\"));
    // Any save resets the file to 0600, even though it was opened to all just before.
    EXPECT_EQ(PermsOf(ConfigFile()), ownerFile);
    fs::permissions(Root(), fs::perms::all);
    fs::permissions(Root() + "/Data", fs::perms::all);
    // A second object stands for the next start, reading what the first one stored.
    CAppPathInfo next;
    ASSERT_TRUE(next.Init());
    EXPECT_EQ(PermsOf(Root()), owner);
    EXPECT_EQ(PermsOf(Root() + "/Data"), owner);
    EXPECT_EQ(next.GetDownloadFolder(), ftest::Win(outside) + "\\");
    // Created by Init, the outside folder gets only what the umask leaves: no group or other
    // write.
    EXPECT_EQ(PermsOf(outside), fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
    umask(old);
}

TEST_F(FreshHome, ConfigIsUtf8OnDiskAndAnsiInMemory) {
    // A data folder with a Chinese name: "杂志" in UTF-8 on disk, GBK in the program.
    Set("XDG_DATA_HOME", m_dir.sub("\xE6\x9D\x82\xE5\xBF\x97"));
    ASSERT_TRUE(m_info.Init());
    // The download folder is built from the data root, so it carries the folder name in its
    // in-memory encoding.
    EXPECT_NE(m_info.GetDownloadFolder().Find("\xD4\xD3\xD6\xBE"), -1);
    const std::string config =
        ReadFileBytes(m_dir.sub("\xE6\x9D\x82\xE5\xBF\x97/Tavonel/kestrin4.0/Data/config.xml"));
    EXPECT_NE(config.find("\xE6\x9D\x82\xE5\xBF\x97"), std::string::npos) << config;
    // Reading converts back from the file's UTF-8, so the stored value equals the in-memory
    // folder.
    EXPECT_EQ(m_info.GetConfig("down_save"), m_info.GetDownloadFolder());
}

TEST_F(FreshHome, WritableStoredFolderIsUsedAndConfigLeftAlone) {
    fs::create_directories(m_dir.sub("mine"));
    ASSERT_TRUE(m_info.Init());
    const CString mine = ftest::Win(m_dir.sub("mine")) + "\\";
    // The chosen folder is writable, so the next start must keep it without saving anything.
    ASSERT_TRUE(m_info.SetConfig("down_save", mine));
    struct stat before {};
    ASSERT_EQ(stat(ConfigFile().c_str(), &before), 0);
    const std::string bytes = ReadFileBytes(ConfigFile());

    CAppPathInfo second;
    ASSERT_TRUE(second.Init());
    EXPECT_EQ(second.GetDownloadFolder(), mine);
    struct stat after {};
    ASSERT_EQ(stat(ConfigFile().c_str(), &after), 0);
    // A save would show as a new inode or a new modification time; both must stay as they were.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(ReadFileBytes(ConfigFile()), bytes);
    // The write test leaves nothing behind in the folder it probed.
    EXPECT_TRUE(fs::is_empty(m_dir.sub("mine")));
}

TEST_F(FreshHome, UnwritableStoredFolderFallsBackAndStoresTheNewChoice) {
    ASSERT_TRUE(m_info.Init());
    // A folder beneath a plain file can be neither created nor written (even by root).
    WriteFileBytes(m_dir.sub("plain"), "x");
    const CString bad = ftest::Win(m_dir.sub("plain")) + "\\sub\\";
    // Two stored values that cannot be used: a folder beneath a plain file, and a drive letter
    // that names no disk here.
    for (const CString& stored : {bad, CString("D:\\Books\\")}) {
        SCOPED_TRACE(stored.GetString());
        ASSERT_TRUE(m_info.SetConfig("down_save", stored));
        CAppPathInfo second;
        ASSERT_TRUE(second.Init());
        const CString fallback = ftest::Win(Root()) + "\\TavonelDownLoad\\";
        EXPECT_EQ(second.GetDownloadFolder(), fallback);
        // The fallback is also written back to config.xml, so the next start begins from it.
        EXPECT_EQ(second.GetConfig("down_save"), fallback);
    }
}

TEST_F(FreshHome, StoredFolderWithoutBackslashGetsOne) {
    fs::create_directories(m_dir.sub("typed"));
    ASSERT_TRUE(m_info.Init());
    // Stored without the trailing backslash, as a user might type it.
    ASSERT_TRUE(m_info.SetConfig("down_save", ftest::Win(m_dir.sub("typed"))));
    CAppPathInfo second;
    ASSERT_TRUE(second.Init());
    // Init appends the missing backslash before returning the folder.
    EXPECT_EQ(second.GetDownloadFolder(), ftest::Win(m_dir.sub("typed")) + "\\");
    // Nothing landed beside the folder.
    for (const auto& e : fs::directory_iterator(m_dir.path()))
        EXPECT_EQ(e.path().filename().string().find("kestrinTestWrite"), std::string::npos);

    // SetDownloadFolder appends the backslash too, for a folder that does not exist.
    second.SetDownloadFolder(ftest::Win(m_dir.sub("other")));
    EXPECT_EQ(second.GetDownloadFolder(), ftest::Win(m_dir.sub("other")) + "\\");
    // An empty value stays empty rather than becoming a lone backslash.
    second.SetDownloadFolder("");
    EXPECT_EQ(second.GetDownloadFolder(), "");
}

TEST_F(FreshHome, TestWrite) {
    // The leading blank is part of the file name: joined to "bare" without a backslash it would
    // name "bare kestrinTestWrite.exe" beside the folder, which the last check rules out.
    const std::string testName = " kestrinTestWrite.exe";
    fs::create_directories(m_dir.sub("ok"));
    fs::create_directories(m_dir.sub("leftover"));
    WriteFileBytes(m_dir.sub("leftover") + "/" + testName, "old");
    // The test file's name exists but is a folder, so creating the file fails and the result must
    // be FALSE.
    fs::create_directories(m_dir.sub("blocked/" + testName)); // the test file's name is a folder
    fs::create_directories(m_dir.sub("bare"));
    struct Case {
        const char* name;
        CString folder;
        BOOL expected;
    };
    // Each case gives a folder in the program's backslash form and the expected result of one
    // write test.
    const Case cases[] = {
        {"writable", ftest::Win(m_dir.sub("ok")) + "\\", TRUE},
        {"missing", ftest::Win(m_dir.sub("missing")) + "\\", FALSE},
        {"leftover test file", ftest::Win(m_dir.sub("leftover")) + "\\", TRUE},
        {"write fails although the name exists", ftest::Win(m_dir.sub("blocked")) + "\\", FALSE},
        {"no trailing backslash", ftest::Win(m_dir.sub("bare")), TRUE},
        {"drive letter", "E:\\", FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_info.TestWrite(c.folder), c.expected);
    }
    EXPECT_TRUE(fs::is_empty(m_dir.sub("ok")));
    // A stale test file is overwritten and then removed along with the new one.
    EXPECT_TRUE(fs::is_empty(m_dir.sub("leftover")));
    EXPECT_TRUE(fs::is_empty(m_dir.sub("bare")));
    // A missing folder is reported, not created.
    EXPECT_FALSE(fs::exists(m_dir.sub("missing")));
    EXPECT_FALSE(fs::exists(m_dir.sub("bare") + testName));
}

TEST_F(FreshHome, GetAndSetConfig) {
    ASSERT_TRUE(m_info.Init());
    // Without the file, reads give an empty value and the next save creates a new file.
    fs::remove(ConfigFile());
    EXPECT_EQ(m_info.GetConfig("down_save"), "");
    EXPECT_TRUE(m_info.SetConfig("auto_start", "1"));
    EXPECT_EQ(m_info.GetConfig("auto_start"), "1");
    EXPECT_EQ(m_info.GetConfig("taskbar"), "");
    EXPECT_TRUE(m_info.SetConfig("taskbar", "0"));
    EXPECT_TRUE(m_info.SetConfig("auto_start", "0"));
    // Attributes keep the order they were first set in: auto_start stays first after its second
    // save.
    EXPECT_EQ(ConfigAttributes(ReadFileBytes(ConfigFile())),
              (std::vector<std::string>{"auto_start=0", "taskbar=0"}));

    // A file that is not XML, or whose root is not Config, is replaced by one holding the setting.
    for (const char* junk : {"not xml at all", "<Settings a=\"1\"/>", ""}) {
        SCOPED_TRACE(junk);
        WriteFileBytes(ConfigFile(), junk);
        EXPECT_EQ(m_info.GetConfig("a"), "");
        EXPECT_TRUE(m_info.SetConfig("taskbar", "1"));
        const std::string text = ReadFileBytes(ConfigFile());
        EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" ?>", 0), 0u) << text;
        EXPECT_EQ(ConfigAttributes(text), (std::vector<std::string>{"taskbar=1"})) << text;
    }
}

TEST_F(FreshHome, SetConfigReportsAFailedSave) {
    ASSERT_TRUE(m_info.Init());
    // The Data folder is gone: no file, no save.
    fs::remove_all(Root() + "/Data");
    // Without the Data folder the save fails and reports FALSE rather than creating the folder.
    EXPECT_FALSE(m_info.SetConfig("taskbar", "1"));
    // The file exists but cannot be replaced: its name is a folder now.
    fs::create_directories(ConfigFile());
    // A folder where the file should be cannot be replaced, so the save must fail as well.
    EXPECT_FALSE(m_info.SetConfig("taskbar", "1"));
}

TEST_F(FreshHome, SetConfigReportsAShortSaveOfAnExistingFile) {
    ASSERT_TRUE(m_info.Init());
    const std::string before = ReadFileBytes(ConfigFile());
    // A file-size limit cuts the save short, as a full disk does.
    EXPECT_TRUE(ShortWriteIsReported([&] {
        // A 20000-byte value makes the new file larger than the size limit, so the write comes up
        // short.
        return m_info.SetConfig("down_save", CString(std::string(20000, 'd')));
    })) << "a failed save was reported as success";
    // A short save leaves the old file whole, and no temporary file stays beside it in Data.
    EXPECT_EQ(ReadFileBytes(ConfigFile()), before);
    EXPECT_EQ(Tree(Root() + "/Data"), (std::vector<std::string>{"config.xml"}));
}

TEST_F(FreshHome, SetConfigReportsAValueTheFileCannotTake) {
    ASSERT_TRUE(m_info.Init());
    // A Config tag edited by hand with a dangling "=": the value cannot be written so that it
    // reads back, and the file stays as it was.
    const std::string damaged = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Config a= />\r\n";
    WriteFileBytes(ConfigFile(), damaged);
    EXPECT_FALSE(m_info.SetConfig("taskbar", "1"));
    // Refused saves leave the damaged bytes as they are.
    EXPECT_EQ(ReadFileBytes(ConfigFile()), damaged);
}

// A kill while config.xml is being replaced leaves the old settings or the new ones, whole.
TEST_F(FreshHome, KillDuringConfigSaveNeverLeavesATruncatedFile) {
    ASSERT_TRUE(m_info.Init());
    // Values of 2 and 3 MB make each save long enough for a kill to land inside it, and give the
    // two versions different sizes.
    const CString oldValue = CString(std::string(2000000, 'o'));
    const CString newValue = CString(std::string(3000000, 'n'));
    ASSERT_TRUE(m_info.SetConfig("taskbar", oldValue));
    // A delay of 0, tried twice, kills right when the write is first seen; the longer delays land
    // the kill deeper into the write.
    for (int extraUs : {0, 0, 100, 500, 2000, 5000}) {
        SCOPED_TRACE(extraUs);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child saves in a loop until it is killed and never leaves the loop; the first pass,
        // with i equal to 0, writes the new value.
        if (pid == 0) {
            for (int i = 0;; ++i)
                m_info.SetConfig("taskbar", i % 2 ? oldValue : newValue);
        }
        ASSERT_TRUE(ftest::KillWhenWriteSeen(pid, ConfigFile(), std::chrono::microseconds(extraUs)));
        // The parent reads the file from disk, so this sees whatever the killed child left behind.
        const CString now = m_info.GetConfig("taskbar");
        EXPECT_TRUE(now == oldValue || now == newValue) << "value of " << now.GetLength() << " bytes";
        // down_save being whole shows the rest of the file also survived the kill.
        EXPECT_EQ(m_info.GetConfig("down_save"), m_info.GetDownloadFolder());
    }
}

TEST_F(FreshHome, ComponentFolders) {
    ASSERT_TRUE(m_info.Init());
    const CString exeFiles = ftest::Win(Root()) + "\\ExeFiles";
    const CString saved = g_AppPathInfo.m_strExeFilesDir;
    // The global is pointed at the scratch ExeFiles folder, and it is put back at the end of the
    // test.
    g_AppPathInfo.m_strExeFilesDir = m_info.m_strExeFilesDir; // Version.ini is read through the global
    // Without Version.ini each component's version is 0.
    EXPECT_EQ(m_info.GetPageDir(), exeFiles + "\\data_0\\");
    EXPECT_EQ(m_info.GetSkinDir(), exeFiles + "\\skin_0\\");
    EXPECT_EQ(m_info.GetReadSwfPath(), exeFiles + "\\0\\Read.Swf");
    // Each key sets one folder: data=2005 gives data_2005, skin=17 gives skin_17, and
    // read.swf=2005 gives 2005\Read.Swf.
    WriteFileBytes(Root() + "/ExeFiles/Version.ini",
                   "[Version]\r\ndata=2005\r\nskin=17\r\nread.swf=2005\r\n");
    EXPECT_EQ(m_info.GetPageDir(), exeFiles + "\\data_2005\\");
    EXPECT_EQ(m_info.GetSkinDir(), exeFiles + "\\skin_17\\");
    EXPECT_EQ(m_info.GetReadSwfPath(), exeFiles + "\\2005\\Read.Swf");
    g_AppPathInfo.m_strExeFilesDir = saved;
}

TEST(PickBestDrive, Table) {
    constexpr ULONGLONG GiB = 1ull << 30;
    constexpr ULONGLONG TiB = 1ull << 40;
    struct Drive {
        char letter;
        UINT type;
        ULONGLONG freeBytes;
    };
    struct Case {
        const char* name;
        std::vector<Drive> drives;
        const char* expected;
    };
    const Case cases[] = {
        {"no fixed drive", {{'D', DRIVE_CDROM, 100 * GiB}, {'E', DRIVE_REMOVABLE, 200 * GiB}}, "C:\\"},
        {"nothing at all", {}, "C:\\"},
        {"most free wins",
         {{'C', DRIVE_FIXED, 10 * GiB}, {'D', DRIVE_FIXED, 50 * GiB}, {'E', DRIVE_FIXED, GiB}},
         "D:\\"},
        {"tie goes to the earlier letter",
         {{'D', DRIVE_FIXED, 5 * GiB}, {'F', DRIVE_FIXED, 5 * GiB}},
         "D:\\"},
        {"no space anywhere", {{'D', DRIVE_FIXED, 0}, {'E', DRIVE_FIXED, 1023}}, "C:\\"},
        {"4 TiB and more is not wrapped",
         {{'C', DRIVE_FIXED, 500 * GiB}, {'G', DRIVE_FIXED, 4 * TiB + 1024}},
         "G:\\"},
        {"Z is looked at", {{'C', DRIVE_FIXED, GiB}, {'Z', DRIVE_FIXED, 2 * GiB}}, "Z:\\"},
        {"network drive ignored", {{'C', DRIVE_FIXED, GiB}, {'N', DRIVE_REMOTE, 9 * TiB}}, "C:\\"},
    };
    // Each case feeds PickBestDrive two callbacks: the drive type and the free bytes of a root
    // such as "D:\".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only a root of the form letter, colon, backslash matches a listed drive; any other root
        // is unknown and gives DRIVE_NO_ROOT_DIR with 0 bytes.
        auto find = [&](const char* root) -> const Drive* {
            for (const auto& d : c.drives)
                if (root[0] == d.letter && std::string(root + 1) == ":\\")
                    return &d;
            return nullptr;
        };
        const CString best = PickBestDrive(
            [&](const char* root) -> UINT {
                const Drive* d = find(root);
                return d ? d->type : DRIVE_NO_ROOT_DIR;
            },
            [&](const char* root) -> ULONGLONG {
                const Drive* d = find(root);
                return d ? d->freeBytes : 0;
            });
        EXPECT_STREQ(best, c.expected);
    }
}

TEST_F(FreshHome, DesktopShortcutIsMadeOnceAndLeftAlone) {
    const std::string link = m_dir.sub("home/Desktop/\xE4\xBA\x91\xE5\x8D\xB7\xE4\xB9\xA6\xE5\xBB\x8A-"
                                       "\xE5\xA2\xA8\xE8\x88\x9F\xE5\x8C\xA3V4.0.lnk");
    // The link's path is returned in the program's backslash form.
    const CString path = m_info.CreateDesktopShortcut(g_CommonFunc.GetModuleDir());
    EXPECT_EQ(path.str(), AfxUnmapPath(link));
    const std::string entry = ReadFileBytes(link);
    EXPECT_NE(entry.find("[Desktop Entry]"), std::string::npos) << entry;
    // Exec names the running test binary by its canonical path, in quotes.
    EXPECT_NE(entry.find("Exec=\"" + fs::canonical("/proc/self/exe").string() + "\""), std::string::npos)
        << entry;
    EXPECT_NE(entry.find("Comment=\xE4\xBA\x91\xE5\x8D\xB7"), std::string::npos) << entry;

    // A link that already exists is kept byte for byte, even when another target is asked for, and
    // its path is still returned.
    WriteFileBytes(link, "kept as it was");
    EXPECT_EQ(m_info.CreateDesktopShortcut("\\tmp").str(), AfxUnmapPath(link));
    EXPECT_EQ(ReadFileBytes(link), "kept as it was");
}

// The link is a desktop entry that a real desktop launcher starts: a target whose folder holds a
// blank and Chinese text runs, in the working folder given.
TEST_F(FreshHome, ShortcutStartsItsTargetThroughTheDesktopLauncher) {
    if (RunCommand("command -v gio").empty())
        GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
    const std::string appDir = m_dir.sub("my apps/\xE6\x9D\x82\xE5\xBF\x97"); // "杂志"
    const std::string workDir = m_dir.sub("work dir");
    fs::create_directories(appDir);
    fs::create_directories(workDir);
    const std::string target = appDir + "/run me";
    const std::string marker = m_dir.sub("marker");
    WriteFileBytes(target,
                   "#!/bin/sh\npwd > '" + marker + ".part' && mv '" + marker + ".part' '" + marker + "'\n");
    fs::permissions(target, fs::perms::owner_all);
    const std::string link = m_dir.sub("home/Desktop/kestrin.lnk");
    ASSERT_EQ(m_info.CreateShortcut(ftest::Win(target), "desc", ftest::Win(workDir), ftest::Win(link)), S_OK);
    const std::string entry = ReadFileBytes(link);
    // The blank and the non-ASCII folder name appear unescaped inside the quotes.
    EXPECT_NE(entry.find("Exec=\"" + target + "\"\n"), std::string::npos) << entry;

    // The launcher's output is not checked; only the marker shows whether the target ran.
    RunCommand("gio launch '" + link + "' 2>&1");
    ASSERT_TRUE(testwait::WaitFor([&] { return fs::exists(marker); }, std::chrono::seconds(30))) << entry;
    // The target ran in the folder given to CreateShortcut.
    EXPECT_EQ(ReadFileBytes(marker), workDir + "\n");
}

TEST_F(FreshHome, ShortcutExecQuotesReservedCharacters) {
    struct Case {
        const char* name;
        std::string folder; // under the scratch folder
        std::string exec;   // what follows the scratch folder in the Exec line
    };
    // In the Exec line "%" is written twice; each of the quote, dollar and backquote gets a
    // backslash, and that backslash is itself written doubled.
    const Case cases[] = {
        {"percent is doubled", "100%/x", "/100%%/x\""},
        {"quote, dollar and backquote escaped", "a\"$`b/x", "/a\\\\\"\\\\$\\\\`b/x\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = m_dir.sub(c.folder);
        fs::create_directories(fs::path(target).parent_path());
        WriteFileBytes(target, "");
        const std::string link = m_dir.sub("l.lnk");
        ASSERT_EQ(m_info.CreateShortcut(ftest::Win(target), "d", "", ftest::Win(link)), S_OK);
        const std::string entry = ReadFileBytes(link);
        EXPECT_NE(entry.find("Exec=\"" + m_dir.path() + c.exec + "\n"), std::string::npos) << entry;
        // With an empty working folder the entry has no Path line.
        EXPECT_EQ(entry.find("Path="), std::string::npos) << entry; // no working folder given
    }
}

TEST_F(FreshHome, NoDesktopFolderGivesNoShortcut) {
    // A desktop that is the home folder itself means the user has none.
    WriteFileBytes(m_dir.sub("config/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/\"\n");
    // With the variable gone, the user-dirs.dirs file decides the desktop.
    unsetenv("XDG_DESKTOP_DIR");
    EXPECT_EQ(m_info.CreateDesktopShortcut("\\tmp"), "");
    // A desktop folder that is named but missing: no link can be made there.
    WriteFileBytes(m_dir.sub("config/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/Gone\"\n");
    EXPECT_EQ(m_info.CreateDesktopShortcut("\\tmp"), "");
    // A missing desktop folder is not created, and no link is put in the old Desktop folder
    // instead.
    EXPECT_FALSE(fs::exists(m_dir.sub("home/Gone")));
    EXPECT_TRUE(fs::is_empty(m_dir.sub("home/Desktop")));
}

TEST_F(FreshHome, AutostartValueIsQuoted) {
    // The first argument enables the entry; the second adds the hide argument.
    m_info.SetAutoRun(TRUE, TRUE);
    auto readValue = [] {
        HKEY key = nullptr;
        std::string value;
        // The value is read back from the Run key of HKEY_LOCAL_MACHINE; an unopened key gives an
        // empty string.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                          KEY_READ, &key) != ERROR_SUCCESS)
            return value;
        char buf[1024] = {};
        DWORD size = sizeof buf, type = 0;
        if (RegQueryValueExA(key, APP_PRODUCT_TITLE, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) ==
                ERROR_SUCCESS &&
            type == REG_SZ)
            value = buf;
        RegCloseKey(key);
        return value;
    };
    const std::string module = g_CommonFunc.GetModulePath().str();
    EXPECT_EQ(readValue(), "\"" + module + "\" hide");
    // What the desktop starts at login: this program, with the one argument.
    const std::string autostart =
        ReadFileBytes(m_dir.sub("config/autostart/\xE4\xBA\x91\xE5\x8D\xB7\xE4\xB9\xA6\xE5\xBB\x8A-"
                                "\xE5\xA2\xA8\xE8\x88\x9F\xE5\x8C\xA3V4.0.desktop"));
    // The desktop autostart file gives hide as a separate, quoted argument after the program.
    EXPECT_NE(autostart.find("Exec=\"" + fs::canonical("/proc/self/exe").string() + "\" \"hide\"\n"),
              std::string::npos)
        << autostart;
    m_info.SetAutoRun(TRUE, FALSE);
    // Without hide only the quoted module path remains.
    EXPECT_EQ(readValue(), "\"" + module + "\"");
    m_info.SetAutoRun(FALSE, TRUE);
    // Disabling keeps the value but starts it with ";" instead of deleting it.
    EXPECT_EQ(readValue().substr(0, 1), ";");
}

TEST(DownloadFolder, ReadersGetWholeCopiesWhileItIsReplaced) {
    CAppPathInfo info;
    const CString a = "\\srv\\downloads\\first\\";
    // The two paths differ in length, so a torn read shows as a string equal to neither.
    const CString b = "\\srv\\downloads\\a-much-longer-second-choice-of-folder\\";
    info.SetDownloadFolder(a);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    // Three readers spin while the writer swaps the folder 20000 times, counting any copy that is
    // neither value.
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                const CString s = info.GetDownloadFolder();
                if (s != a && s != b)
                    ++torn;
            }
        });
    for (int i = 0; i < 20000; ++i)
        info.SetDownloadFolder(i % 2 ? a : b);
    // Readers stop only after the last write, and are joined before the count is checked.
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(torn.load(), 0);
}

} // namespace
