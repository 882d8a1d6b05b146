// The state files of the Data folder (the shelves and recent reads, user.xml, config.xml) when they
// do not read back or cannot be written. Nothing here shows anything: it keeps what the user must
// be told, and the main window tells it.
//
// - A file that does not read back is set aside, renamed beside itself with the time in its name,
//   before its loader hands over what it read, so no save can write over its bytes. The files set
//   aside are kept until they are handed out to be reported.
// - Every save of a state file is noted. A kind of state (the shelf, the user record, the
//   configuration) whose saves begin to fail is handed out once, with the file that failed, and
//   again only after a save of every failing file of that kind has succeeded and one fails anew.
// - A file set aside, and the first failure of a quiet kind, call the report hook, which brings the
//   news to the user-interface thread.
//
// Threads: the loads run on the user-interface thread at start-up; saves are noted from it and
// from the download workers. One lock guards the notes. It is a leaf: nothing is called under it,
// the hook included, so a caller may hold its own lock (the shelf store's) while it notes a save.
// The hook must not wait for another thread; posting a message is what it is for.
#pragma once

#include "platform/afx.h"

#include <mutex>
#include <set>
#include <vector>

enum StateFileKind { STATE_FILE_SHELF = 0, STATE_FILE_USER = 1, STATE_FILE_CONFIG = 2, STATE_FILE_KINDS = 3 };

// What a state file holds, as its loader reads it.
enum StateFileRead {
    STATE_READ_ABSENT,  // no file, or an empty one: the state starts empty, as on a first start
    STATE_READ_WHOLE,   // the loader takes the whole file and finds its root element in it
    STATE_READ_DAMAGED, // the file cannot be read, the loader's text stops short of the file's
                        // end (a zero byte), or the text holds no root element at its top level
};

// A state file that was set aside.
struct StateFileAside {
    CString strPath;  // where it was
    CString strAside; // its new name beside itself; "" when it could not be moved
};

class CStateFiles {
public:
    CStateFiles() = default;
    CStateFiles(const CStateFiles&) = delete;
    CStateFiles& operator=(const CStateFiles&) = delete;

    // Reads a booklist or user.xml as its loader does (the file's bytes up to the first zero byte,
    // through CCommonFunc::ReadWholeFile) and judges it by its root element. A damaged file is set
    // aside; strText holds what the loader would have read either way, so the caller keeps every
    // whole record the file still gives. A file cut short after its root element's start tag is
    // whole in this sense: its reader keeps the records that stand complete in it.
    StateFileRead ReadStateText(const CString& strPath, const char* pszRoot, CString& strText);
    // config.xml, read through the XML engine's file input as the configuration is; a damaged file
    // is set aside.
    StateFileRead CheckXmlFile(const CString& strPath, const char* pszRoot);

    // The judgement alone, of a text its loader read (bRead false: the file is there but could
    // not be opened or read) from a file of nFileBytes bytes.
    static StateFileRead JudgeText(bool bRead, ULONGLONG nFileBytes, const CString& strText,
                                   const char* pszRoot);

    // Renames the file beside itself as "<name>.damaged-YYYYMMDD-HHMMSS" in local time ("-2",
    // "-3"... after it when that name is taken), never over another file, and makes it the user's
    // alone (0600). The new path, or "" when the file could not be moved (a folder in its place is
    // never moved); the file is noted for TakeSetAside either way.
    CString SetAside(const CString& strPath);
    // The files set aside since the last call, in the order they were met.
    std::vector<StateFileAside> TakeSetAside();

    // A save of a state file of that kind, and whether it reached the disk.
    void NoteSave(StateFileKind nKind, const CString& strPath, bool bSaved);
    // Called, on the thread that set a file aside or saved, outside the lock, when there is news
    // to report; NULL removes it.
    void SetReportHook(void (*pfnHook)());
    // The kinds whose saves began to fail since they were last handed out, each with the first
    // file that failed, in kind order.
    std::vector<std::pair<StateFileKind, CString>> TakeNewFailures();

    // Forgets every note (for a test's fresh start).
    void Reset();

private:
    struct KindState {
        std::set<std::string> failing; // the files of the kind whose last save failed
        CString strFirst;              // the file whose failure is to be handed out
        bool bNew = false;             // a failure not handed out yet
    };
    std::mutex m_lock;
    std::vector<StateFileAside> m_aside;
    KindState m_kinds[STATE_FILE_KINDS];
    void (*m_pfnHook)() = nullptr;
};

extern CStateFiles g_StateFiles;
