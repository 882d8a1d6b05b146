// The update's check of a downloaded movie over arbitrary bytes: the signature, the length its
// header gives, and for a zlib-compressed movie the whole inflate. It must never read outside the
// file nor hold more than its own buffer whatever length the header claims, and a movie it takes
// is one whose header says how long it is.
#include "net/UpdateCheck.h"
#include "platform/kernel/FileSys.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string& MoviePath() {
    static const std::string path = [] {
        char tmpl[] = "/tmp/movie_fuzz_XXXXXX";
        if (!mkdtemp(tmpl))
            std::abort();
        static std::string dir = tmpl;
        std::atexit([] { std::system(("rm -rf '" + dir + "'").c_str()); });
        return dir + "/read.swf";
    }();
    return path;
}

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// How many bytes the zlib stream after the header inflates to, reading it whole in one go into
// a buffer one byte longer than the header allows; -1 when it is not one stream that ends
// exactly at the end of the file.
long long InflatedLength(const uint8_t* data, size_t size, uint32_t allowed) {
    std::vector<uint8_t> out(static_cast<size_t>(allowed) + 1);
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        std::abort();
    z.next_in = const_cast<Bytef*>(data + 8);
    z.avail_in = static_cast<uInt>(size - 8);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int r = inflate(&z, Z_FINISH);
    const long long n = static_cast<long long>(out.size() - z.avail_out);
    const bool ended = r == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return ended ? n : -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(MoviePath().c_str(), "wb");
    if (!f)
        std::abort();
    if (size && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
    const bool whole = IsComponentWhole("read.swf", CString(AfxUnmapPath(MoviePath()))) != FALSE;
    if (!whole)
        return 0;
    // Taken: a signature, a version, and the length the header gives is the movie's.
    if (size < 8 || data[1] != 'W' || data[2] != 'S' || data[3] == 0)
        std::abort();
    const uint32_t length = Le32(data + 4);
    switch (data[0]) {
    case 'F':
        if (length != size)
            std::abort();
        break;
    case 'C':
        // Small enough to inflate here again at once (libFuzzer's inputs are short; a claim of
        // more is only checked by the check itself).
        if (length < 8 || (length <= (64u << 20) && InflatedLength(data, size, length - 8) != length - 8))
            std::abort();
        break;
    case 'Z':
        if (size < 17 || static_cast<uint64_t>(Le32(data + 8)) + 17 != size)
            std::abort();
        break;
    default:
        std::abort();
    }
    return 0;
}
