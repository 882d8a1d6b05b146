// The local server's host object: the document root, the host name written into URLs, the
// listing flags that every connection consults, and the listening socket. It also keeps the
// connections it serves, so that no local client can hold the server's descriptors: at most
// m_nMaxConnections at once, and none idle for longer than m_dwIdleTimeout. Used on the server
// thread only; the connections register themselves from that thread.
#pragma once

#include "platform/afx.h"

#include <vector>

class CListenSocket;
class CMyMemFile;
class CRequestSocket;

// The server's TCP port: the one it asks for first (8024), and once it listens the one it holds,
// which is also written into redirect URLs. Another process may hold 8024 already (any local user
// can listen there first); the server then takes a port the system gives it, and its server
// thread writes that port here under g_csServerState before it reports that it listens, so a
// thread that has seen the report reads the port the server holds (LocalOrigin.h).
extern int g_nServerPort;
// The limits a host starts with; a host reads them when it is made, so a test sets them first.
// Milliseconds a connection may take to send its whole request, and then to take each piece of
// the answer, before it is dropped.
extern DWORD g_dwServerIdleTimeout;
// Connections held at once; one accepted beyond them is closed at once.
extern int g_nServerMaxConnections;

class CServerHost {
public:
    CServerHost();
    ~CServerHost();
    CServerHost(const CServerHost&) = delete;
    CServerHost& operator=(const CServerHost&) = delete;

    // Listens on 127.0.0.1 at g_nServerPort, or, when that port cannot be had, at a port the
    // system gives; m_nPort is then the port held. FALSE when neither can be had.
    BOOL Start();
    // Closes the listener; connections already accepted finish by themselves.
    void Stop();

    // The text that says why listening on the port failed, for the error code of the failure.
    static CString ListenErrorText(int nError, int nPort);

    CString m_strHostName;
    CString m_strRoot;
    BOOL m_bListAllowed = TRUE;
    BOOL m_bListIcons = TRUE;
    CListenSocket* m_pListenSocket = nullptr;
    int m_nPort = 0; // the port listened on; 0 while not listening
    // The store whose server this is, which hears of its self-test; null for a host of its own.
    CMyMemFile* m_pStore = nullptr;
    DWORD m_dwIdleTimeout;
    int m_nMaxConnections;

    // Connection bookkeeping, called by the connections themselves.
    void AddConnection(CRequestSocket* pSocket);
    void RemoveConnection(CRequestSocket* pSocket);
    int GetConnectionCount() const { return static_cast<int>(m_connections.size()); }
    // Drops the connections that were idle for the time-out by now (a tick count).
    void DropIdleConnections(DWORD dwNow);

private:
    // Makes m_pListenSocket listen at nPort (0: any free port); FALSE, with no socket and the
    // socket layer's error set, when it cannot.
    BOOL ListenOn(int nPort);

    std::vector<CRequestSocket*> m_connections; // each knows its own place, for a quick removal
    UINT_PTR m_nSweepTimer = 0;
};
