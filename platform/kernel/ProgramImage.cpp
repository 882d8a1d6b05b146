/*
 * Decides whether a file is a program the kernel could run here: either an ELF executable or
 * shared object matching this build's class, byte order and machine, or a "#!" script whose
 * interpreter is an absolute path to an existing, executable regular file. AfxCanRunProgram adds
 * the caller's execute permission to that test, and AfxMakeExecutable sets the mode that grants
 * it.
 */
#include "platform/kernel/ProgramImage.h"

#include "platform/kernel/FileSys.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

#if defined(__x86_64__)
constexpr unsigned kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr unsigned kMachine = EM_386;
#elif defined(__arm__)
constexpr unsigned kMachine = EM_ARM;
#else
#error "the machine this program runs on has no ELF machine number here"
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kData = ELFDATA2LSB;
#else
constexpr unsigned char kData = ELFDATA2MSB;
#endif

#if UINTPTR_MAX > 0xFFFFFFFFu
using Ehdr = Elf64_Ehdr;
using Phdr = Elf64_Phdr;
constexpr unsigned char kClass = ELFCLASS64;
#else
using Ehdr = Elf32_Ehdr;
using Phdr = Elf32_Phdr;
constexpr unsigned char kClass = ELFCLASS32;
#endif

bool IsElfProgram(const unsigned char* head, size_t n, unsigned long long size) {
    if (n < sizeof(Ehdr))
        return false;
    Ehdr e;
    // The header is copied out of the byte buffer rather than cast in place, so its fields are not
    // read from a misaligned address.
    std::memcpy(&e, head, sizeof e);
    if (std::memcmp(e.e_ident, ELFMAG, SELFMAG) != 0 || e.e_ident[EI_CLASS] != kClass ||
        e.e_ident[EI_DATA] != kData || e.e_ident[EI_VERSION] != EV_CURRENT)
        return false;
    // ET_DYN is accepted as well as ET_EXEC, since position-independent executables carry that
    // type.
    if ((e.e_type != ET_EXEC && e.e_type != ET_DYN) || e.e_machine != kMachine || e.e_version != EV_CURRENT)
        return false;
    if (e.e_phnum == 0 || e.e_phentsize != sizeof(Phdr))
        return false;
    // Compared so that no offset a header claims can wrap the sum around to a small one.
    const unsigned long long table = static_cast<unsigned long long>(e.e_phnum) * sizeof(Phdr);
    // For example, a 1000-byte 64-bit file with e_phoff 64 and three 56-byte headers needs 168 <=
    // 936 and passes.
    return e.e_phoff <= size && table <= size - e.e_phoff;
}

// "#!" then the interpreter's absolute path, up to the first blank or the line's end.
bool IsScript(const unsigned char* head, size_t n) {
    // At least one byte must follow "#!".
    if (n < 3 || head[0] != '#' || head[1] != '!')
        return false;
    std::string line(reinterpret_cast<const char*>(head) + 2, n - 2);
    line = line.substr(0, line.find('\n'));
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos)
        return false;
    // For example, "#!/bin/sh -e\n" yields "/bin/sh", and "#!sh" is refused because it is not
    // absolute.
    std::string interpreter = line.substr(start, line.find_first_of(" \t\r", start) - start);
    struct stat st;
    return !interpreter.empty() && interpreter[0] == '/' && stat(interpreter.c_str(), &st) == 0 &&
           S_ISREG(st.st_mode) && access(interpreter.c_str(), X_OK) == 0;
}

} // namespace

BOOL AfxIsProgramImage(LPCSTR pszPath) {
    std::string path;
    struct stat st;
    // stat follows symbolic links, so a link to a regular file is tested by its target.
    if (pszPath == nullptr || !AfxMapPath(pszPath, path) || stat(path.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return FALSE;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return FALSE;
    // The kernel reads at most this much of a "#!" line; an ELF header is shorter.
    unsigned char head[256];
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return IsElfProgram(head, n, static_cast<unsigned long long>(st.st_size)) || IsScript(head, n) ? TRUE
                                                                                                   : FALSE;
}

BOOL AfxCanRunProgram(LPCSTR pszPath) {
    std::string path;
    // access checks the execute permission for the real user and group ids.
    return AfxIsProgramImage(pszPath) && AfxMapPath(pszPath, path) && access(path.c_str(), X_OK) == 0 ? TRUE
                                                                                                      : FALSE;
}

BOOL AfxMakeExecutable(LPCSTR pszPath) {
    std::string path;
    // 0755 replaces all permission bits with rwxr-xr-x, not just the execute bits.
    return pszPath != nullptr && AfxMapPath(pszPath, path) && chmod(path.c_str(), 0755) == 0 ? TRUE : FALSE;
}
