#include "app/StateReport.h"

#include "foundation/AppPathInfo.h"
#include "foundation/StateFiles.h"
#include "net/AppMessages.h"
#include "platform/kernel/CodePage.h"
#include "platform/kernel/FileSys.h"

#include <cstdio>
#include <string>

namespace {

CString Ansi(const char* pszUtf8) {
    return CString(AfxUtf8ToAnsi(pszUtf8).c_str());
}

// A path as the user finds it on this system, in the ANSI code page.
CString ShownPath(const CString& strPath) {
    std::string strLinux, strAnsi;
    if (AfxMapPath(strPath, strLinux) && AfxUtf8ToAnsi(strLinux, strAnsi))
        return CString(strAnsi.c_str());
    return strPath;
}

CString FileNameOf(const CString& strPath) {
    return strPath.Mid(strPath.ReverseFind('\\') + 1);
}

// What a state file keeps, in the user's words.
CString WhatItKeeps(const CString& strPath) {
    const struct {
        const CString& strFile;
        const char* pszWhat;
    } files[] = {
        {g_AppPathInfo.m_strMagShelfXml, "杂志书架"},
        {g_AppPathInfo.m_strBookShelfXml, "图书书架"},
        {g_AppPathInfo.m_strMagNewReadXml, "最近阅读的杂志"},
        {g_AppPathInfo.m_strBookNewReadXml, "最近阅读的图书"},
        {g_AppPathInfo.m_strUserXml, "登录信息"},
        {g_AppPathInfo.m_strConfigXml, "设置"},
    };
    for (const auto& f : files)
        if (f.strFile == strPath)
            return Ansi(f.pszWhat);
    return Ansi("数据");
}

// One box, and the same words on standard error for whoever started the program from a terminal.
void Tell(HWND hOwner, const CString& strText) {
    std::string line = AfxAnsiToUtf8(strText.str());
    for (char& ch : line)
        if (ch == '\n')
            ch = ' ';
    std::fprintf(stderr, "kestrin: %s\n", line.c_str());
    ::MessageBoxA(hOwner, strText, Ansi("提示"), MB_OK | MB_ICONWARNING);
}

void PostStateReport() {
    if (HWND hWnd = g_pMainDlg.GetSafeHwnd())
        ::PostMessageA(hWnd, WM_STATE_REPORT, 0, 0);
}

// At start, when the Data folder takes no file: nothing the user does will be kept, and where the
// downloads go (or that they cannot).
void TellDataFolder(HWND hOwner) {
    if (g_AppPathInfo.CanWriteDataDir())
        return;
    CString strText;
    strText.Format(Ansi("亲爱的用户，数据文件夹“%s”无法写入：书架、登录信息和设置都不会被保存，"
                        "程序退出后就会丢失。"),
                   ShownPath(g_AppPathInfo.m_strDataDir).GetString());
    const CString strFolder = g_AppPathInfo.GetDownloadFolder();
    CString strDownloads;
    if (strFolder.IsEmpty())
        strDownloads =
            Ansi("\n现在也没有可以写入的下载文件夹，无法下载。请在设置中选择一个可以写入的文件夹。");
    else
        strDownloads.Format(Ansi("\n下载的文件仍保存在“%s”中。"), ShownPath(strFolder).GetString());
    Tell(hOwner, strText + strDownloads);
    // Saves that failed before this (the download folder's choice, say) are what it just said.
    g_StateFiles.TakeNewFailures();
}

void TellSetAside(HWND hOwner) {
    const std::vector<StateFileAside> aside = g_StateFiles.TakeSetAside();
    if (aside.empty())
        return;
    CString strText = Ansi("亲爱的用户，下列数据文件已损坏，无法读取：");
    for (const StateFileAside& a : aside) {
        CString strLine;
        if (!a.strAside.IsEmpty())
            strLine.Format(Ansi("\n保存%s的文件“%s”已改名为“%s”。"), WhatItKeeps(a.strPath).GetString(),
                           FileNameOf(a.strPath).GetString(), FileNameOf(a.strAside).GetString());
        else
            strLine.Format(Ansi("\n保存%s的文件“%s”无法改名保留，仍在原处。"),
                           WhatItKeeps(a.strPath).GetString(), FileNameOf(a.strPath).GetString());
        strText += strLine;
    }
    // Every state file lies in the Data folder.
    CString strFolder;
    strFolder.Format(
        Ansi("\n原来的文件都原样留在文件夹“%s”中；其中能读出的内容已保留，其余的需要重新下载或设置。"),
        ShownPath(aside[0].strPath.Left(aside[0].strPath.ReverseFind('\\'))).GetString());
    Tell(hOwner, strText + strFolder);
}

void TellFailedSaves(HWND hOwner) {
    for (const auto& [nKind, strPath] : g_StateFiles.TakeNewFailures()) {
        const char* pszText = nullptr;
        switch (nKind) {
        case STATE_FILE_SHELF:
            pszText = "亲爱的用户，书架无法保存到“%s”：新下载的和最近阅读的记录在程序退出后就会丢失。";
            break;
        case STATE_FILE_USER:
            pszText = "亲爱的用户，登录信息无法保存到“%s”：下次启动时需要重新登录。";
            break;
        case STATE_FILE_CONFIG:
            pszText = "亲爱的用户，设置无法保存到“%s”：下次启动时将不再是现在的设置。";
            break;
        default:
            continue;
        }
        CString strText;
        strText.Format(Ansi(pszText), ShownPath(strPath).GetString());
        Tell(hOwner, strText);
    }
}

} // namespace

void InstallStateReportHook() {
    g_StateFiles.SetReportHook(PostStateReport);
}

void RemoveStateReportHook() {
    g_StateFiles.SetReportHook(nullptr);
}

void ReportStateNews(HWND hOwner, BOOL bStart) {
    // A box runs its own loop, in which the next report may arrive: it waits for this one.
    static bool s_bShowing = false;
    static bool s_bAgain = false;
    if (s_bShowing) {
        s_bAgain = true;
        return;
    }
    s_bShowing = true;
    if (bStart)
        TellDataFolder(hOwner);
    do {
        s_bAgain = false;
        TellSetAside(hOwner);
        TellFailedSaves(hOwner);
    } while (s_bAgain);
    s_bShowing = false;
}

BOOL RefuseDownloadWithoutFolder(HWND hOwner) {
    if (!g_AppPathInfo.GetDownloadFolder().IsEmpty())
        return FALSE;
    Tell(hOwner,
         Ansi("亲爱的用户，没有可以写入的下载文件夹，无法下载。请在设置中选择一个可以写入的文件夹。"));
    return TRUE;
}
