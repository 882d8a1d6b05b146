// Starting programs and handing files and addresses to the desktop's handler.
#include "platform/kernel/Process.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Waits (bounded) for a file the started program writes when it is done; "<timeout>" when it
// never was.
std::string WaitForFile(const std::string& path) {
    // The recorder writes "END\n" last and appears under its final name only through the rename,
    // so a text ending in "END\n" is complete; each try rereads the whole file, and a file not yet
    // there reads as empty and counts as not done.
    std::string s;
    const bool done = testwait::WaitFor([&] {
        std::ifstream f(path);
        std::stringstream ss;
        ss << f.rdbuf();
        s = ss.str();
        return s.size() >= 4 && s.compare(s.size() - 4, 4, "END\n") == 0;
    });
    // Strips the marker, so "/tmp/x\nEND\n" gives "/tmp/x\n".
    return done ? s.substr(0, s.size() - 4) : "<timeout>";
}

class ShellExecuteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills the X's in place, so the template must be a writable array, not a literal.
        char tmpl[] = "/tmp/process_shell_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        // Writes its working folder and each argument on a line of its own.
        m_recorder = m_dir + "/recorder";
        // Writing to out.tmp and then renaming keeps WaitForFile from reading a half-written file.
        std::ofstream(m_recorder)
            << "#!/bin/sh\nout=\"" << m_dir << "/out.txt\"\n"
            << "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo END; } >\"$out.tmp\"\n"
            << "mv \"$out.tmp\" \"$out\"\n";
        chmod(m_recorder.c_str(), 0755);
        // The recorder stands in as the desktop handler for every test; TearDown resets the opener
        // before removing the folder.
        AfxSetDesktopOpener(m_recorder.c_str());
    }
    void TearDown() override {
        AfxSetDesktopOpener(nullptr);
        std::system(("rm -rf " + m_dir).c_str());
    }
    // A returned handle above 32 means success; 32 or below is the error code itself, which Code
    // gives as a number for messages.
    static bool Ok(HINSTANCE h) { return reinterpret_cast<intptr_t>(h) > 32; }
    static intptr_t Code(HINSTANCE h) { return reinterpret_cast<intptr_t>(h); }

    std::string m_dir, m_recorder;
};

TEST_F(ShellExecuteTest, ExecutableStartsWithItsParametersSplitAsOnWindows) {
    // Windows splitting: quotes group "two words", backslashes not before a quote stay as they
    // are, and x\"y becomes x"y.
    HINSTANCE h = ShellExecuteA(nullptr, "open", WinPath(m_recorder),
                                "-p \\home\\u\\a.exe \"two words\" x\\\"y", WinPath(m_dir), SW_SHOWNORMAL);
    ASSERT_TRUE(Ok(h)) << Code(h);
    // The first line is pwd, so it shows that the working folder passed here was used.
    EXPECT_EQ(WaitForFile(m_dir + "/out.txt"), m_dir + "\n-p\n\\home\\u\\a.exe\ntwo words\nx\"y\n");
}

TEST_F(ShellExecuteTest, NoParametersAndANullVerbStillStart) {
    ASSERT_TRUE(Ok(ShellExecuteA(nullptr, nullptr, WinPath(m_recorder), nullptr, nullptr, SW_SHOWNORMAL)));
    std::string out = WaitForFile(m_dir + "/out.txt");
    // The first newline being the last character means exactly one line was written.
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out; // the working folder alone
}

TEST_F(ShellExecuteTest, AddressesAndDocumentsGoToTheDesktopHandler) {
    ASSERT_TRUE(Ok(ShellExecuteA(nullptr, "open", "http://127.0.0.1:9/magazine/digi_subscription.php?a=1&b=2",
                                 nullptr, nullptr, SW_SHOWNORMAL)));
    std::string out = WaitForFile(m_dir + "/out.txt");
    EXPECT_NE(out.find("\nhttp://127.0.0.1:9/magazine/digi_subscription.php?a=1&b=2\n"), std::string::npos)
        << out;
    // Removed so that the next wait cannot find the address run's output.
    unlink((m_dir + "/out.txt").c_str());

    std::string doc = m_dir + "/Read Me.txt";
    std::ofstream(doc) << "x";
    // Asked for with other letter case, the handler still gets the file's real name.
    ASSERT_TRUE(
        Ok(ShellExecuteA(nullptr, "open", WinPath(m_dir + "/read me.TXT"), nullptr, nullptr, SW_SHOWNORMAL)));
    out = WaitForFile(m_dir + "/out.txt");
    EXPECT_NE(out.find("\n" + doc + "\n"), std::string::npos) << out;
}

TEST_F(ShellExecuteTest, FileManagerSelectOpensTheFolderThatHoldsTheFile) {
    std::string file = m_dir + "/item.exe.temp";
    std::ofstream(file) << "x";
    // A GBK name whose character D5 5C ends in the byte of "\\": it is no separator.
    std::ofstream(m_dir + "/\xE8\xAA\xA0.temp") << "x";
    // Bare, quoted and the GBK name: each must hand the handler the folder that holds the file.
    for (CString params : {"/select," + WinPath(file), "/select,\"" + WinPath(file) + "\"",
                           "/select," + WinPath(m_dir) + "\\\xD5\x5C.temp"}) {
        ASSERT_TRUE(Ok(ShellExecuteA(nullptr, "open", "explorer.exe", params, nullptr, SW_SHOWNORMAL)));
        std::string out = WaitForFile(m_dir + "/out.txt");
        EXPECT_NE(out.find("\n" + m_dir + "\n"), std::string::npos) << params << ": " << out;
        unlink((m_dir + "/out.txt").c_str());
    }
}

TEST_F(ShellExecuteTest, FailuresReportCodesAtOrBelow32) {
    struct Case {
        const char* verb;
        std::string file;
        intptr_t code;
    } cases[] = {
        {"open", WinPath(m_dir + "/missing.exe").str(), SE_ERR_FNF},
        {"open", "c:\\windows\\notepad.exe", SE_ERR_FNF},
        {"open", "", SE_ERR_FNF},
        {"TaskbarPin", WinPath(m_recorder).str(), SE_ERR_NOASSOC},
        {"open", "explorer.exe", SE_ERR_FNF}, // no parameters: nothing to show
    };
    // Each case must give exactly its code, not just any failure.
    for (const Case& c : cases)
        EXPECT_EQ(Code(ShellExecuteA(nullptr, c.verb, c.file.c_str(), nullptr, nullptr, SW_SHOWNORMAL)),
                  c.code)
            << c.verb << " " << c.file;
    // An opener that does not exist makes addresses fail with no association.
    AfxSetDesktopOpener((m_dir + "/no-such-opener").c_str());
    EXPECT_EQ(Code(ShellExecuteA(nullptr, "open", "http://127.0.0.1/", nullptr, nullptr, SW_SHOWNORMAL)),
              SE_ERR_NOASSOC);
    // A working folder that does not exist fails with the path code, even though the program
    // exists.
    EXPECT_EQ(Code(ShellExecuteA(nullptr, "open", WinPath(m_recorder), nullptr, WinPath(m_dir + "/no-folder"),
                                 SW_SHOWNORMAL)),
              SE_ERR_PNF);
}

} // namespace
