// What the user is told about the program's own files: at start, a Data folder that cannot be
// written (and where downloads can go); then every state file that did not read back and was set
// aside, and every kind of state (the shelf, the user record, the configuration) whose saves begin
// to fail. Each is told once, in the program's "提示" message box over the main window, and also
// written to standard error.
//
// The boxes are shown on the user-interface thread only. News that arises elsewhere (a download
// worker's failed save of the shelf) is brought there by WM_STATE_REPORT, which the report hook
// posts to the main window; the worker never waits for it.
#pragma once

#include "platform/afx.h"
#include "platform/user/WinUser.h"

// Posted to the main window: wParam 1 at the end of its start-up, 0 for news since.
inline constexpr UINT WM_STATE_REPORT = WM_USER + 0x118;

// Puts the hook that posts WM_STATE_REPORT to the main window (g_pMainDlg) in place, or takes it
// away.
void InstallStateReportHook();
void RemoveStateReportHook();

// The handler of WM_STATE_REPORT: at start the Data folder's state, then whatever is new. A report
// that arrives while a box of this kind is up is shown once that box is closed.
void ReportStateNews(HWND hOwner, BOOL bStart);

// Before a download is asked for: when no download folder can be written, says so and gives TRUE
// (the download is not to be made).
BOOL RefuseDownloadWithoutFolder(HWND hOwner);
