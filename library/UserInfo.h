// CUserInfo: the logged-in user as the store's login gives it to the pages, kept in user.xml.
#pragma once

#include "platform/afx.h"

// 1 in the "enter" mode, 0 in the normal mode; carried in user.xml as client_mode. Read and
// written on the user-interface thread only (start-up, the login and store pages, the readers),
// so no lock guards it.
extern int g_nUserMode;

class CUserInfo {
public:
    CUserInfo() = default;
    virtual ~CUserInfo() = default;

    // A file that does not read back is set aside first (foundation/StateFiles.h).
    void Load(CString strPath);
    BOOL ParseXml(CString strXml);
    // FALSE when the file could not be written; every save is noted with g_StateFiles.
    BOOL Save(CString strPath);
    CString ToXml();
    void Clear();

    CString userid;
    CString username; // in the alternative Base64 form (CCommonFunc::EncodeBase64Alt)
    CString password;
    CString email;
    CString photo;
    CString attention_count;
    CString fans_count;
    CString comment_count;
    CString vip;
    CString usertype;
    CString ip;
    CString district;
    CString lastlogintime;
    CString online;
    CString rememberpassword;
    CString autologin;
    CString money;
};

// The logged-in user. Loaded at start-up, changed by the login and store pages and read by the
// pages and readers, all on the user-interface thread; no worker touches it, so no lock guards it.
extern CUserInfo g_UserInfo;
