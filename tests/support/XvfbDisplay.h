// A private X server for tests that need a screen: Xvfb on a display number it picks itself
// (-displayfd), so tests in parallel each have their own. Start returns once the server answers
// (it writes its number only when it accepts clients); the destructor stops it. Used from the
// test's main thread.
//
// A user's desktop always runs a window manager, so every on-screen test can also run under
// one: with KESTRIN_TEST_WM naming one in the environment (openbox, which the ".openbox" copies of
// the on-screen tests set, metacity for the ".metacity" copies, or the tiling manager i3), Start
// also starts that manager on the new screen and returns once it manages windows, and the
// destructor ends it with the server.
#pragma once

#include "tests/support/WaitFor.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

class XvfbDisplay {
public:
    XvfbDisplay() = default;
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;
    ~XvfbDisplay() { Stop(); }

    // screen is Xvfb's WxHxD. On success the display name is ":N" and DISPLAY is set to it.
    bool Start(const std::string& screen = "1024x768x24", int waitMs = 20000) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        m_pid = fork();
        if (m_pid == 0) {
            // The server goes with the test process, even one that crashes or never runs its
            // destructors.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            int w = dup(fds[1]); // without close-on-exec, for Xvfb to write to
            std::string fd = std::to_string(w);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
                   "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        for (;;) {
            if (!testwait::WaitReadable(fds[0], std::chrono::milliseconds(waitMs)))
                break;
            char buf[32];
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            number.append(buf, static_cast<size_t>(n));
            if (number.find('\n') != std::string::npos)
                break;
        }
        close(fds[0]);
        if (number.empty() || number.find('\n') == std::string::npos) {
            Stop();
            return false;
        }
        m_name = ":" + number.substr(0, number.find('\n'));
        setenv("DISPLAY", m_name.c_str(), 1);
        if (WindowManagerWanted() && !StartWindowManager(waitMs)) {
            Stop();
            return false;
        }
        return true;
    }

    const std::string& Name() const { return m_name; }
    // Where a test keeps a screenshot in the build folder: under the name given on a bare screen,
    // with the manager's name before the extension under a window manager (".openbox"), so that
    // a test's runs, which may run at the same time, never write one file.
    static std::string ShotPath(const std::string& name) {
        std::string file = name;
        const size_t dot = file.rfind('.');
        if (WindowManagerWanted())
            file.insert(dot == std::string::npos ? file.size() : dot, "." + WindowManagerName());
        return std::string(PROJECT_BINARY_DIR) + "/" + file;
    }
    // True when this screen runs a window manager of its own.
    bool HasWindowManager() const { return m_wmPid > 0; }
    // The window manager the tests of this process were asked to run under, "" for none (and for
    // a name this fixture cannot start).
    static std::string WindowManagerName() {
        const char* wm = std::getenv("KESTRIN_TEST_WM");
        const std::string name = wm ? wm : "";
        return name == "openbox" || name == "metacity" || name == "i3" ? name : "";
    }
    // Whether the tests of this process were asked to run under a window manager.
    static bool WindowManagerWanted() { return !WindowManagerName().empty(); }

    void Stop() {
        testwait::EndChild(m_wmPid);
        m_wmPid = -1;
        testwait::EndChild(m_pid);
        m_pid = -1;
    }

private:
    // What xprop prints of a property of a window ("-root" or "-id <id>"), without the name.
    std::string Property(const std::string& window, const char* atom) const {
        std::string cmd = "DISPLAY=" + m_name + " xprop -notype " + window + " " + atom + " 2>/dev/null";
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[4096];
            for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
                out.append(buf, n);
            pclose(p);
        }
        size_t at = out.find_first_of(":=");
        return at == std::string::npos ? "" : out.substr(at + 1);
    }
    // The window a supporting-check property names, "" for none.
    std::string CheckWindow(const std::string& window) const {
        std::string v = Property(window, "_NET_SUPPORTING_WM_CHECK");
        size_t at = v.find("0x");
        return at == std::string::npos ? "" : v.substr(at, v.find_first_not_of("0123456789abcdefx", at) - at);
    }
    // i3 with nothing of its own on the screen (no bar, no start-up programs): every window is
    // tiled, floating only what asks to float.
    static std::string I3Config() {
        std::string path = std::string(PROJECT_BINARY_DIR) + "/i3-test.conf";
        if (FILE* f = std::fopen((path + ".new").c_str(), "w")) {
            // The first line tells i3 the file is of its present format; without it i3 takes
            // it for an old one and converts it, adding a bar of its own.
            std::fputs("# i3 config file (v4)\n"
                       "# written by the tests' XvfbDisplay\n"
                       "font pango:monospace 8\n"
                       "focus_follows_mouse no\n"
                       "default_border none\n",
                       f);
            std::fclose(f);
            std::rename((path + ".new").c_str(), path.c_str());
        }
        return path;
    }
    // Openbox names itself early in its start; then, taking the windows already there, it reads
    // the events pending into a queue of its own, which its loop looks at only when the next X
    // event wakes it. A window mapped in between waits there, unmanaged and unmapped, until
    // something else happens on the screen (on a busy machine, for good). So openbox is asked to
    // set a root property once it has started: the command runs as its loop begins, and the
    // property's change is the event that wakes the loop for what waits in that queue.
    static constexpr const char* kStartedAtom = "_KESTRIN_TEST_WM_STARTED";
    static constexpr const char* kOpenboxStarted =
        "xprop -root -f _KESTRIN_TEST_WM_STARTED 32c -set _KESTRIN_TEST_WM_STARTED 1";
    // A manager manages windows once the root names its check window, that window names itself,
    // and the list of what it supports (written last) holds the move request; openbox once its
    // start has ended, as above.
    bool StartWindowManager(int waitMs) {
        const std::string wm = WindowManagerName();
        const std::string i3Config = wm == "i3" ? I3Config() : "";
        m_wmPid = fork();
        if (m_wmPid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            if (wm == "i3")
                execlp("i3", "i3", "-c", i3Config.c_str(), static_cast<char*>(nullptr));
            else if (wm == "openbox")
                execlp("openbox", "openbox", "--sm-disable", "--startup", kOpenboxStarted,
                       static_cast<char*>(nullptr));
            else
                execlp(wm.c_str(), wm.c_str(), "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (m_wmPid < 0)
            return false;
        bool gone = false;
        // Each look runs xprop: at most every 100 ms.
        const bool managing = testwait::WaitFor(
            [&] {
                int st;
                if (waitpid(m_wmPid, &st, WNOHANG) == m_wmPid) {
                    m_wmPid = -1;
                    gone = true;
                }
                if (gone)
                    return true;
                std::string check = CheckWindow("-root");
                return !check.empty() && CheckWindow("-id " + check) == check &&
                       Property("-root", "_NET_SUPPORTED").find("_NET_WM_MOVERESIZE") != std::string::npos &&
                       (wm != "openbox" || Property("-root", kStartedAtom).find(" 1") != std::string::npos);
            },
            std::chrono::milliseconds(waitMs), std::chrono::milliseconds(100));
        return managing && !gone;
    }

    pid_t m_pid = -1;
    pid_t m_wmPid = -1;
    std::string m_name;
};
