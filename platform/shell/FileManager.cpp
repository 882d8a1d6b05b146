// "explorer.exe /select,<file>" on a Linux desktop: the file manager's org.freedesktop.FileManager1
// ShowItems call on the session bus, made by the gdbus tool with an argument array (no shell sees
// the path). When no file manager answers on the bus, the folder is opened with the desktop's
// opener instead. Both run in a process of their own, so a slow bus never holds the caller's
// window; that process reports back whether either of them showed the folder, and a folder that
// nothing could show is told to the program (AfxSetFolderNotShownHandler) on the thread that asked.
#include "platform/shell/ShellApi.h"
#include "platform/shell/ShellInternal.h"

#include "platform/kernel/FileSys.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/Threads.h"
#include "platform/user/MsgQueue.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A file URI with every byte but the unreserved ones and "/" percent-encoded, so that it is also
// a plain quoted string in GVariant text.
std::string FileUri(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                     c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

std::atomic<AFX_FOLDER_NOT_SHOWN> g_notShown{nullptr};

// A report that is still to come from the process that shows a folder.
struct Pending {
    int fd;
    DWORD tid;
    std::string folder; // Linux path
};

// The reports still to come, by the cookie of their watch. A report may never be read (the
// thread that asked no longer looks at its queue): it stays here to the process end.
std::mutex g_pendingLock;
std::map<uint64_t, Pending>& PendingReports() {
    static auto* m = new std::map<uint64_t, Pending>;
    return *m;
}
uint64_t g_nextReport = 1; // guarded by g_pendingLock

// Waits for the child, stepping over interruptions; its exit status, or -1.
int Reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void OnReport(uint64_t cookie, uint32_t) {
    Pending p;
    {
        std::lock_guard<std::mutex> lock(g_pendingLock);
        auto it = PendingReports().find(cookie);
        if (it == PendingReports().end())
            return;
        p = it->second;
    }
    char shown = 0;
    ssize_t n;
    while ((n = read(p.fd, &shown, 1)) < 0 && errno == EINTR) {
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return; // not yet
    AfxQueueUnwatchFd(p.tid, p.fd);
    close(p.fd);
    {
        std::lock_guard<std::mutex> lock(g_pendingLock);
        PendingReports().erase(cookie);
    }
    // A process that ended without a word (killed) showed nothing either.
    const bool failed = n != 1 || shown != '1';
    const std::string& folder = p.folder;
    AFX_FOLDER_NOT_SHOWN told = g_notShown.load();
    std::string win;
    if (failed && told && AfxUnmapPath(folder.c_str(), win))
        told(win.c_str());
}

// The file manager's call (for an item that is there) and, when it fails, the opener run in a
// process of their own that nothing waits for: the caller's fork returns at once (its first child
// ends straight away, the grandchild is adopted by init), and the program keeps no thread or child
// behind. The grandchild writes "1" into the report pipe when the folder was shown, "0" when not;
// the caller's thread reads it from its loop. Only async-signal-safe calls after the fork; the
// argument lists are built before it.
void ShowItem(const char* pszItem, const char* pszFolder, const char* pszOpener) {
    std::vector<std::string> call = {"gdbus",
                                     "call",
                                     "--session",
                                     "--timeout",
                                     "10",
                                     "--dest",
                                     "org.freedesktop.FileManager1",
                                     "--object-path",
                                     "/org/freedesktop/FileManager1",
                                     "--method",
                                     "org.freedesktop.FileManager1.ShowItems",
                                     "['" + FileUri(pszItem) + "']",
                                     ""};
    std::vector<std::string> opener = {pszOpener, pszFolder};
    auto argv = [](std::vector<std::string>& args) {
        std::vector<char*> v;
        for (std::string& a : args)
            v.push_back(a.data());
        v.push_back(nullptr);
        return v;
    };
    std::vector<char*> callArgv = argv(call), openArgv = argv(opener);
    const bool withItem = *pszItem != '\0';
    int report[2] = {-1, -1};
    if (pipe2(report, O_CLOEXEC | O_NONBLOCK) != 0)
        report[0] = report[1] = -1;
    pid_t child = fork();
    if (child < 0) {
        for (int fd : report)
            if (fd >= 0)
                close(fd);
        return;
    }
    if (child == 0) {
        setsid();
        pid_t grand = fork();
        if (grand != 0)
            _exit(grand < 0 ? 1 : 0);
        int devnull = open("/dev/null", O_RDWR);
        auto run = [&](std::vector<char*>& args, bool quiet) {
            pid_t pid = fork();
            if (pid == 0) {
                if (devnull >= 0) {
                    dup2(devnull, 0);
                    if (quiet) {
                        dup2(devnull, 1);
                        dup2(devnull, 2);
                    }
                }
                execvp(args[0], args.data());
                _exit(127);
            }
            return pid > 0 && Reap(pid) == 0;
        };
        const bool shown = (withItem && run(callArgv, true)) || run(openArgv, false);
        if (report[1] >= 0) {
            const char word = shown ? '1' : '0';
            ssize_t w = write(report[1], &word, 1);
            (void)w;
        }
        _exit(0);
    }
    Reap(child);
    if (report[1] >= 0)
        close(report[1]);
    if (report[0] < 0)
        return;
    const Pending p{report[0], GetCurrentThreadId(), pszFolder};
    uint64_t cookie;
    {
        std::lock_guard<std::mutex> lock(g_pendingLock);
        cookie = g_nextReport++;
        PendingReports()[cookie] = p;
    }
    if (!AfxQueueWatchFd(p.tid, p.fd, EPOLLIN | EPOLLRDHUP, &OnReport, cookie)) {
        close(p.fd);
        std::lock_guard<std::mutex> lock(g_pendingLock);
        PendingReports().erase(cookie);
    }
}

} // namespace

void afxshell::InstallFileManager() {
    AfxSetShowItemHandler(&ShowItem);
}

void AfxSetFolderNotShownHandler(AFX_FOLDER_NOT_SHOWN handler) {
    g_notShown = handler;
}
