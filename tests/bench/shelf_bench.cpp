// Load and save of a 10,000-record shelf file through the shelf store, with the record count and
// the time per record. Where pugixml is installed, its parse of the same file is printed beside.
#include "foundation/AppPathInfo.h"
#include "foundation/CommonFunc.h"
#include "library/MagShelf.h"

#ifdef HAVE_PUGIXML
#include <pugixml.hpp>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Sizes the shelf file and divides both per-record times, so the us/record figures stay honest
// only while the printed record count matches it.
const int kRecords = 10000;
// Each timing keeps the best of five rounds, so one slow round does not count.
const int kRounds = 5;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main() {
    char tmpl[] = "/tmp/shelfbench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        return 1;
    // Lays the paths out under the fresh folder, so m_strMagShelfXml, which LoadAll and Save use,
    // lies there.
    g_AppPathInfo.LayOut(CString(AfxUnmapPath(tmpl)));

    {
        CMagShelf source;
        CMagInfoList list;
        // Every third record (i = 0, 3, 6…) is waiting with 1 MB of 30 MB; the others are done
        // with full length; sort_id cycles through 40 values.
        for (int i = 0; i < kRecords; ++i) {
            auto* p = new CMagInfo;
            std::string n = std::to_string(i);
            p->id = n.c_str();
            p->pid = ("p" + n).c_str();
            p->sort_id = std::to_string(i % 40).c_str();
            p->name = ("\xD6\xD0\xCE\xC4\xD4\xD3\xD6\xBE " + n).c_str();
            p->date = "2012-11";
            p->isFullSwf = "1";
            p->price = "3.50";
            p->exe_size = "12.5M";
            p->load_url = ("http://store.example/pkg/" + n + ".exe").c_str();
            p->pic1 = ("http://store.example/cover/" + n + ".jpg").c_str();
            p->description = "A description of the issue, a few dozen bytes long & with <markup>.";
            p->add_time = "2012-11-05 10:00:00";
            p->filelen = 31457280;
            p->downlen = i % 3 ? 31457280 : 1048576;
            p->down = i % 3 ? DOWN_STATE_DONE : DOWN_STATE_WAITING;
            p->type = "mag";
            p->savepath = ("\\home\\u\\Downloads\\" + n + ".exe").c_str();
            list.Add(p);
        }
        // Written once and freed, so every first load reads a file the shelf code itself wrote.
        g_CommonFunc.WriteWholeFile(g_AppPathInfo.m_strMagShelfXml, source.WriteBooklistXml(list));
        for (CMagInfo* p : list)
            delete p;
    }
    CString strFile;
    // The text is read back for its byte length in the report and for the pugixml parse.
    g_CommonFunc.ReadWholeFile(g_AppPathInfo.m_strMagShelfXml, strFile);

    double load = 1e9, save = 1e9;
    INT_PTR loaded = 0;
    for (int r = 0; r < kRounds; ++r) {
        // A new shelf each round, so no load starts from an earlier round's records.
        CMagShelf shelf;
        auto t0 = std::chrono::steady_clock::now();
        shelf.LoadAll();
        load = std::min(load, Seconds(t0));
        CMagInfoList list;
        shelf.GetList("mag", list);
        // The last round's count of "mag" records is what gets printed, not kRecords.
        loaded = list.GetSize();
        t0 = std::chrono::steady_clock::now();
        // The next round loads the file this save wrote.
        shelf.Save("mag");
        save = std::min(save, Seconds(t0));
    }
    std::printf("shelf file: %d records, %d bytes; best of %d rounds\n", static_cast<int>(loaded),
                strFile.GetLength(), kRounds);
    std::printf("load (read file, parse, build records): %8.2f ms  %6.2f us/record\n", load * 1e3,
                load * 1e6 / kRecords);
    std::printf("save (write booklist text, replace file): %8.2f ms  %6.2f us/record\n", save * 1e3,
                save * 1e6 / kRecords);
#ifdef HAVE_PUGIXML
    double peer = 1e9;
    for (int r = 0; r < kRounds; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        pugi::xml_document doc;
        // Parsed from memory, so unlike load this leaves out the file read.
        doc.load_buffer(strFile.GetString(), static_cast<size_t>(strFile.GetLength()));
        int n = 0;
        // Counts only booklist elements under api that have a pid child.
        for (auto b : doc.child("api").children("booklist"))
            n += b.child("pid") ? 1 : 0;
        peer = std::min(peer, Seconds(t0));
        if (n != kRecords)
            std::printf("pugixml saw %d records\n", n);
    }
    // Load 40 ms against pugixml 8 ms prints 5.0.
    std::printf("pugixml parse of the same file (DOM only): %8.2f ms; load / pugixml = %.1f\n", peer * 1e3,
                load / peer);
#endif
    std::filesystem::remove_all(tmpl);
    return 0;
}
