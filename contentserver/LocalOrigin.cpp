/*
 * Both functions read the server state and the port together, once, under g_csServerState. They
 * build or match an origin only while our server listens.
 */
#include "contentserver/LocalOrigin.h"

#include "contentserver/ServerHost.h"
#include "platform/base/AfxUrl.h"

namespace {

const char kLoopback[] = "127.0.0.1";

// The port our server holds, or 0 while it does not listen.
int ListeningPort(const CMyMemFile& store) {
    EnterCriticalSection(&g_csServerState);
    // Only state 2 (listening) yields the port. States 0 and 1 yield 0, which both callers take as
    // no local origin.
    const int nPort = store.m_nServerState == 2 ? g_nServerPort : 0;
    LeaveCriticalSection(&g_csServerState);
    return nPort;
}

} // namespace

CString LocalServerOrigin(CMyMemFile& store) {
    const int nPort = ListeningPort(store);
    CString origin;
    if (nPort > 0)
        origin.Format("http://%s:%d", kLoopback, nPort);
    return origin;
}

BOOL IsLocalServerUrl(const CString& url, CMyMemFile& store) {
    const int nPort = ListeningPort(store);
    return nPort > 0 && AfxUrlIsHttpOrigin(url.str(), kLoopback, nPort);
}
