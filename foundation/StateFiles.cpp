/*
 * Judges state files as their loaders read them, moves damaged ones aside, and keeps per-kind
 * notes of failed saves until they are handed out. ReadStateText and CheckXmlFile read a file,
 * judge it and call SetAside on damage; SetAside and NoteSave record their notes under m_lock;
 * TakeSetAside and TakeNewFailures empty those notes. The hook pointer is copied under the lock
 * and called only after it is released.
 */
#include "foundation/StateFiles.h"

#include "foundation/CommonFunc.h"
#include "xml/XmlDocument.h"

#include <sys/stat.h>

#include <ctime>
#include <string>

CStateFiles g_StateFiles;

namespace {

// ResetLevel puts the search back at the document's top level, so only a root element counts and
// not one found by an earlier search.
bool HasRoot(CXmlDocument& doc, const char* pszRoot) {
    doc.ResetLevel();
    return doc.FindElement(pszRoot);
}

} // namespace

StateFileRead CStateFiles::JudgeText(bool bRead, ULONGLONG nFileBytes, const CString& strText,
                                     const char* pszRoot) {
    if (!bRead)
        return STATE_READ_DAMAGED;
    // Checked before the root, since an empty file's text has no root element and would otherwise
    // be judged damaged and set aside. Example: a 100-byte file with a zero byte at offset 40
    // gives a 40-character text, 40 < 100, so it is damaged.
    if (nFileBytes == 0)
        return STATE_READ_ABSENT;
    // The loader's text ends at the first zero byte: whatever follows it would be lost.
    if (static_cast<ULONGLONG>(strText.GetLength()) < nFileBytes)
        return STATE_READ_DAMAGED;
    CXmlDocument doc;
    doc.SetDocText(strText);
    return HasRoot(doc, pszRoot) ? STATE_READ_WHOLE : STATE_READ_DAMAGED;
}

StateFileRead CStateFiles::ReadStateText(const CString& strPath, const char* pszRoot, CString& strText) {
    // Cleared first so that an absent file leaves the caller with "".
    strText = "";
    if (!g_CommonFunc.FileExists(strPath))
        return STATE_READ_ABSENT;
    ULONGLONG nFileBytes = 0;
    const bool bRead = g_CommonFunc.ReadWholeFile(strPath, strText, &nFileBytes);
    const StateFileRead nRead = JudgeText(bRead, nFileBytes, strText, pszRoot);
    // The text is already in strText, so the caller keeps what was read even though the file is
    // moved away.
    if (nRead == STATE_READ_DAMAGED)
        SetAside(strPath);
    return nRead;
}

StateFileRead CStateFiles::CheckXmlFile(const CString& strPath, const char* pszRoot) {
    if (!g_CommonFunc.FileExists(strPath))
        return STATE_READ_ABSENT;
    CString strRaw;
    ULONGLONG nFileBytes = 0;
    StateFileRead nRead = STATE_READ_DAMAGED;
    // This read only tells whether the file can be read and how long it is; the raw text is never
    // judged, because Load reads the file again.
    if (g_CommonFunc.ReadWholeFile(strPath, strRaw, &nFileBytes)) {
        if (nFileBytes == 0) {
            nRead = STATE_READ_ABSENT;
        } else {
            // The engine converts the file's encoding and takes out zero characters, as the
            // configuration's reader gets it: only the root element decides.
            CXmlDocument doc;
            doc.Load(strPath);
            nRead = HasRoot(doc, pszRoot) ? STATE_READ_WHOLE : STATE_READ_DAMAGED;
        }
    }
    if (nRead == STATE_READ_DAMAGED)
        SetAside(strPath);
    return nRead;
}

CString CStateFiles::SetAside(const CString& strPath) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char szStamp[32];
    std::strftime(szStamp, sizeof szStamp, "%Y%m%d-%H%M%S", &local);
    const CString strBase = strPath + ".damaged-" + szStamp;

    CString strAside;
    // Only a file is moved: a folder in a state file's place is left where it is, and nothing
    // can be written over it.
    const DWORD dwAttributes = GetFileAttributesA(strPath);
    const bool bFile =
        dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    // Tries the stamped name, then "-2" up to "-99", stopping at the first move that succeeds or
    // at any error other than the name being taken; when bFile is false the loop never runs and
    // strAside stays "".
    for (int n = 1; bFile && n < 100 && strAside.IsEmpty(); ++n) {
        CString strTry = strBase;
        if (n > 1)
            strTry.AppendFormat("-%d", n);
        // Without MOVEFILE_REPLACE_EXISTING the move never replaces a file set aside before.
        if (MoveFileExA(strPath, strTry, 0))
            strAside = strTry;
        else if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    if (!strAside.IsEmpty()) {
        std::string strLinux;
        if (AfxMapPath(strAside, strLinux))
            chmod(strLinux.c_str(), S_IRUSR | S_IWUSR);
    }
    // The note is kept even when strAside is "", so an unmoved file is still reported.
    void (*pfnHook)() = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_aside.push_back({strPath, strAside});
        pfnHook = m_pfnHook;
    }
    if (pfnHook != nullptr)
        pfnHook();
    return strAside;
}

std::vector<StateFileAside> CStateFiles::TakeSetAside() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<StateFileAside> out;
    // Swapping leaves m_aside empty, so each file set aside is handed out once.
    out.swap(m_aside);
    return out;
}

void CStateFiles::NoteSave(StateFileKind nKind, const CString& strPath, bool bSaved) {
    // A kind out of range is ignored without a note.
    if (nKind < 0 || nKind >= STATE_FILE_KINDS)
        return;
    void (*pfnHook)() = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        KindState& kind = m_kinds[nKind];
        if (bSaved) {
            kind.failing.erase(strPath.str());
            // Saved again before anyone was told: nothing is lost, so there is nothing to tell.
            if (kind.failing.empty())
                kind.bNew = false;
            return;
        }
        // Only the step from no failing file to one raises bNew and calls the hook. Example: the
        // book shelf fails (strFirst is it, hook called), then the mag shelf fails (it only joins
        // the set); the book shelf saved again leaves bNew set, and both saved clear it if nobody
        // took it yet.
        const bool bQuiet = kind.failing.empty();
        kind.failing.insert(strPath.str());
        if (!bQuiet)
            return;
        kind.strFirst = strPath;
        kind.bNew = true;
        pfnHook = m_pfnHook;
    }
    if (pfnHook != nullptr)
        pfnHook();
}

void CStateFiles::SetReportHook(void (*pfnHook)()) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_pfnHook = pfnHook;
}

std::vector<std::pair<StateFileKind, CString>> CStateFiles::TakeNewFailures() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::pair<StateFileKind, CString>> out;
    for (int i = 0; i < STATE_FILE_KINDS; ++i) {
        if (!m_kinds[i].bNew)
            continue;
        // The failing set is left as it is, so the kind is not handed out again until every file
        // of it saves and one fails anew.
        m_kinds[i].bNew = false;
        out.emplace_back(static_cast<StateFileKind>(i), m_kinds[i].strFirst);
    }
    return out;
}

void CStateFiles::Reset() {
    // The report hook stays set.
    std::lock_guard<std::mutex> guard(m_lock);
    m_aside.clear();
    for (KindState& kind : m_kinds)
        kind = KindState();
}
