// The check of a downloaded program copy over arbitrary bytes: an ELF executable of this machine
// whose program headers lie inside the file, or a script whose "#!" line names an interpreter.
// It must never read outside what it read of the file, and a file it takes is one of the two:
// for an ELF file, its program header table lies inside the file whatever offsets the header
// claims.
#include "platform/kernel/FileSys.h"
#include "platform/kernel/ProgramImage.h"

#include <elf.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

#if UINTPTR_MAX > 0xFFFFFFFFu
using Ehdr = Elf64_Ehdr;
#else
using Ehdr = Elf32_Ehdr;
#endif

const std::string& ProgramPath() {
    static const std::string path = [] {
        char tmpl[] = "/tmp/programimage_fuzz_XXXXXX";
        if (!mkdtemp(tmpl))
            std::abort();
        static std::string dir = tmpl;
        std::atexit([] { std::system(("rm -rf '" + dir + "'").c_str()); });
        return dir + "/kestrin.exe";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = ProgramPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
    const std::string win = AfxUnmapPath(path);
    chmod(path.c_str(), 0600);
    const bool image = AfxIsProgramImage(win.c_str()) != FALSE;
    // Without its execute bits no copy can be started; with them, exactly an image can.
    if (AfxCanRunProgram(win.c_str()))
        std::abort();
    if (!AfxMakeExecutable(win.c_str()) || (AfxCanRunProgram(win.c_str()) != FALSE) != image)
        std::abort();
    if (!image)
        return 0;
    if (size >= 2 && data[0] == '#' && data[1] == '!')
        return 0;
    if (size < sizeof(Ehdr) || std::memcmp(data, ELFMAG, SELFMAG) != 0)
        std::abort();
    Ehdr e;
    std::memcpy(&e, data, sizeof e);
    // Counted without overflow: the table of e_phnum entries at e_phoff is inside the file.
    if (e.e_phnum == 0 || e.e_phoff > size ||
        static_cast<uint64_t>(e.e_phnum) * e.e_phentsize > size - e.e_phoff)
        std::abort();
    return 0;
}
