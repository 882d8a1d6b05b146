/*
 * Serves the TaskbarPin and TaskbarunPin shell verbs. Each such call is recorded in a list under a
 * mutex, and AfxTaskbarVerbRequests returns a copy of that list. The call's result says whether
 * the file's mapped path exists.
 */
#include "platform/shell/ShellApi.h"
#include "platform/shell/ShellInternal.h"

#include "platform/base/AfxAscii.h"
#include "platform/kernel/FileSys.h"
#include "platform/kernel/Process.h"

#include <sys/stat.h>

#include <mutex>

namespace {

std::mutex g_mutex;
std::vector<TaskbarVerbRequest> g_requests;

HINSTANCE OnVerb(LPCSTR lpOperation, LPCSTR lpFile, LPCSTR, LPCSTR, INT) {
    auto result = [](intptr_t v) { return reinterpret_cast<HINSTANCE>(v); };
    // The verb match ignores case; any other verb, or none, gets SE_ERR_NOASSOC and is not
    // recorded.
    if (!lpOperation || (!AfxAsciiEqualNoCase(lpOperation, "TaskbarPin") &&
                         !AfxAsciiEqualNoCase(lpOperation, "TaskbarunPin")))
        return result(SE_ERR_NOASSOC);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The request is recorded before the file check, so a request for a missing file is still
        // listed, with "" when lpFile is null.
        g_requests.push_back({lpOperation, lpFile ? lpFile : ""});
    }
    std::string path;
    struct stat st;
    if (!lpFile || !AfxMapPath(lpFile, path) || stat(path.c_str(), &st) != 0)
        return result(SE_ERR_FNF);
    return result(42);
}

} // namespace

void afxshell::InstallTaskbarVerbs() {
    AfxSetShellVerbHandler(&OnVerb);
}

std::vector<TaskbarVerbRequest> AfxTaskbarVerbRequests() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_requests;
}
