#include "library/UserInfo.h"

#include "library/CompleteChars.h"
#include "library/RootContent.h"

#include "foundation/CommonFunc.h"
#include "foundation/StateFiles.h"
#include "xml/XmlDocument.h"

int g_nUserMode = 0;
CUserInfo g_UserInfo;

namespace {

struct UserField {
    const char* pszTag;
    CString CUserInfo::*pMember;
};

// The members in their file order; each element is named after its member.
const UserField s_fields[] = {
    {"userid", &CUserInfo::userid},
    {"username", &CUserInfo::username},
    {"password", &CUserInfo::password},
    {"email", &CUserInfo::email},
    {"photo", &CUserInfo::photo},
    {"attention_count", &CUserInfo::attention_count},
    {"fans_count", &CUserInfo::fans_count},
    {"comment_count", &CUserInfo::comment_count},
    {"vip", &CUserInfo::vip},
    {"usertype", &CUserInfo::usertype},
    {"ip", &CUserInfo::ip},
    {"district", &CUserInfo::district},
    {"lastlogintime", &CUserInfo::lastlogintime},
    {"online", &CUserInfo::online},
    {"rememberpassword", &CUserInfo::rememberpassword},
    {"autologin", &CUserInfo::autologin},
    {"money", &CUserInfo::money},
};

} // namespace

void CUserInfo::Load(CString strPath) {
    CString strXml;
    // A file that does not read back has been set aside; what it still gives is kept, and written
    // back whole under its name.
    const StateFileRead nRead = g_StateFiles.ReadStateText(strPath, "userInfo", strXml);
    if (!strXml.IsEmpty() && ParseXml(strXml) && nRead == STATE_READ_DAMAGED &&
        !g_CommonFunc.FileExists(strPath))
        Save(strPath);
}

BOOL CUserInfo::ParseXml(CString strXml) {
    CXmlDocument doc;
    doc.SetDocText(strXml);
    doc.ResetLevel();
    if (!doc.FindElement("userInfo"))
        return FALSE;
    // A file cut short still gives every element that stands whole in it.
    EnterRootContent(doc);
    // The two flags are read back in their place too, so that the login page's remember-password
    // and auto-login choices survive a restart. Each search goes on after the last element found.
    for (const UserField& f : s_fields)
        if (doc.FindElement(f.pszTag))
            this->*f.pMember = doc.GetElementText();
    if (doc.FindElement("client_mode"))
        g_nUserMode = doc.GetElementText() == "1" ? 1 : 0;
    return TRUE;
}

BOOL CUserInfo::Save(CString strPath) {
    const bool bSaved = g_CommonFunc.WriteWholeFile(strPath, ToXml());
    g_StateFiles.NoteSave(STATE_FILE_USER, strPath, bSaved);
    return bSaved ? TRUE : FALSE;
}

CString CUserInfo::ToXml() {
    CXmlDocument doc;
    doc.AddElement("userInfo");
    doc.IntoElement();
    for (const UserField& f : s_fields) {
        const std::string& value = (this->*f.pMember).str();
        CString strValue(value.data(), static_cast<int>(CompleteCharsLength(value)));
        if (!strValue.IsEmpty())
            doc.AddElement(f.pszTag, strValue);
    }
    doc.AddElement("client_mode", g_nUserMode != 0 ? "1" : "0");
    doc.OutOfElement();
    return doc.GetDocText();
}

void CUserInfo::Clear() {
    for (const UserField& f : s_fields)
        (this->*f.pMember).Empty();
}
