// Which web origin is the program's own: the one answer, for every reader address and every
// decision to let a page call the program, to "does this come from our local server". Our server
// listens on 127.0.0.1 at g_nServerPort: 8024, unless another process held that port when the
// server started, when it is a port the system gave our server instead (ServerHost.h). While our
// server does not listen, nothing on the loopback is ours, whatever answers there.
//
// Any thread: both read the server state of the store, the program's g_MyMemFile, and the port
// with it, under g_csServerState.
#pragma once

#include "contentserver/MyMemFile.h"
#include "platform/afx.h"

// "http://127.0.0.1:<port>", without a trailing "/", while the store's server listens; ""
// otherwise.
CString LocalServerOrigin(CMyMemFile& store = g_MyMemFile);

// Whether url is an address of that origin: exactly its scheme, host and port, in the strict
// reading of AfxUrlIsHttpOrigin (platform/base/AfxUrl.h). FALSE while the server does not listen.
BOOL IsLocalServerUrl(const CString& url, CMyMemFile& store = g_MyMemFile);
