/*
 * Installs the taskbar verbs, the foreign-window provider and the file manager.
 */
#include "platform/shell/ShellInternal.h"

#include "platform/shell/ShellApi.h"

void AfxShellInit() {
    afxshell::InstallTaskbarVerbs();
    afxshell::InstallForeignWindows();
    afxshell::InstallFileManager();
}
