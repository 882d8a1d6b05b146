// Points the program's path object at a data root inside a test folder, laid out as the program
// lays out its own, with the download folder "Down" beside its folders, and starts the shelf and
// the user record empty, so that tests of the views and of the main window never read or write the
// real user's files.
#pragma once

#include "foundation/AppPathInfo.h"
#include "library/MagShelf.h"
#include "library/UserInfo.h"
#include "tests/support/TestFiles.h"

#include <filesystem>

inline void UseTestDataRoot(const TempDir& dir) {
    std::filesystem::create_directories(dir.sub("Down"));
    g_AppPathInfo.LayOut(WinPath(dir.path()));
    g_AppPathInfo.SetDownloadFolder(WinPath(dir.sub("Down")));
    for (const char* kind : {"mag", "book", "mag_read", "book_read"}) {
        CMagInfoList list;
        g_MagShelf.GetList(kind, list);
        for (INT_PTR i = 0; i < list.GetSize(); ++i)
            g_MagShelf.Remove(kind, list[i]->pid);
    }
    g_UserInfo.Clear();
    g_nUserMode = 0;
}
