/*
 * Answers the computer name in the Windows way from the host name, and makes random hexadecimal
 * text from the kernel's random source.
 */
#include "platform/kernel/SystemInfo.h"
#include "platform/kernel/WinError.h"

#include <sys/random.h>
#include <sys/utsname.h>

#include <cstring>
#include <string>
#include <vector>

BOOL GetComputerNameA(LPSTR lpBuffer, LPDWORD lpnSize) {
    if (!lpnSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    utsname u{};
    if (uname(&u) != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    std::string name(u.nodename, strnlen(u.nodename, sizeof u.nodename));
    // For example, "build01.example.org" becomes "build01"; a longer first label is cut to 15
    // bytes.
    name = name.substr(0, name.find('.')).substr(0, MAX_COMPUTERNAME_LENGTH);
    // A null buffer is a query: it fails with the needed size, terminator included.
    if (!lpBuffer || *lpnSize < name.size() + 1) {
        *lpnSize = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    std::memcpy(lpBuffer, name.c_str(), name.size() + 1);
    *lpnSize = static_cast<DWORD>(name.size());
    return TRUE;
}

std::string AfxRandomHex(size_t nBytes) {
    std::vector<unsigned char> raw(nBytes);
    size_t got = 0;
    // getrandom may return fewer bytes than asked, so it is called again for the rest. A zero
    // nBytes gives "".
    while (got < nBytes) {
        const ssize_t n = getrandom(raw.data() + got, nBytes - got, 0);
        if (n <= 0)
            return std::string();
        got += static_cast<size_t>(n);
    }
    static const char hex[] = "0123456789abcdef";
    std::string text;
    // Each byte becomes two digits, high nibble first: 0x0f then 0xa0 give "0fa0".
    for (unsigned char c : raw) {
        text += hex[c >> 4];
        text += hex[c & 15];
    }
    return text;
}
