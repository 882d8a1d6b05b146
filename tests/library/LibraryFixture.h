// A fresh data root for each test, laid out by g_AppPathInfo as the program's own, and small
// helpers to read and write the files of its Data folder directly and to make and list records.
#pragma once

#include "foundation/AppPathInfo.h"
#include "library/MagShelf.h"

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_tmp.path().empty());
        g_AppPathInfo.LayOut(WinPath(m_tmp.path()));
    }

    std::string PathOf(const std::string& name) const { return m_dir + "/" + name; }
    bool Exists(const std::string& name) const { return std::filesystem::exists(PathOf(name)); }
    std::string ReadFile(const std::string& name) const { return ReadFileBytes(PathOf(name)); }
    void WriteFile(const std::string& name, const std::string& bytes) const {
        WriteFileBytes(PathOf(name), bytes);
    }
    // Names of the files in the folder, so a test can tell that nothing was written.
    int FileCount() const {
        int n = 0;
        for (auto& e : std::filesystem::directory_iterator(m_dir)) {
            (void)e;
            ++n;
        }
        return n;
    }

    TempDir m_tmp{"libtest-"}; // the data root, removed whole with the fixture
    std::string m_dir = m_tmp.sub("Data");
};

// A record with the fields the shelf keys on, as new gives it to the shelf.
inline CMagInfo* Make(const char* pid, const char* type, const char* sort_id = "",
                      int down = DOWN_STATE_DONE) {
    auto* p = new CMagInfo;
    p->id = pid;
    p->pid = pid;
    p->type = type;
    p->sort_id = sort_id;
    p->down = down;
    return p;
}

// The pids of a list of the shelf in its order, each followed by a blank.
inline std::string Pids(CMagShelf& shelf, const char* kind) {
    CMagInfoList list;
    shelf.GetList(kind, list);
    std::string s;
    for (CMagInfo* p : list)
        s += std::string(p->pid) + " ";
    return s;
}
