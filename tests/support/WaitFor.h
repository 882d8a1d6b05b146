// Waiting in tests: for a condition with a bound, for a signal from another thread, for state
// other threads change under a lock, for a condition while the calling thread's message queue or
// another loop of its own is served, for the next arrival in that queue without serving it, and
// for another thread to be blocked in a system call. A test waits on the event it means through
// these, never on a fixed sleep, so that it tests the same path on a loaded machine. Every wait
// returns false when its bound passes, and the test asserts on that.
//
// Proving that nothing more comes is no wait: the test sends a marker after the event through the
// same path (another key, another request, a look at the same sockets) and waits for the marker;
// once it has arrived, whatever was sent before it would have arrived too.
#pragma once

#include "platform/user/MsgQueue.h"
#include "platform/user/WinUser.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testwait {

using namespace std::chrono_literals;
inline constexpr std::chrono::milliseconds kBound = 10s;

// Checks cond until it holds or the bound passes. For state that another thread or process
// changes without telling anyone; the checks back off from 0.1 ms to longestPause (5 ms unless
// told: a check that runs a program or takes a screenshot asks for a longer one, so as not to
// load the machine it waits on).
template <class Cond>
bool WaitFor(Cond&& cond, std::chrono::milliseconds bound = kBound,
             std::chrono::milliseconds longestPause = 5ms) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    auto pause = std::chrono::microseconds(100);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return cond();
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, longestPause);
    }
    return true;
}

// Ends a child process of the test: SIGTERM, then, should it not end within the grace (a server
// that missed the signal, busy or stuck), SIGKILL; it is reaped either way, so no test hangs on
// a peer that does not go.
inline void EndChild(pid_t pid, std::chrono::milliseconds grace = kBound) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    if (!WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, grace)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
}

// Waits until the descriptor can be read (data, or the end of a stream) or the bound passes.
inline bool WaitReadable(int fd, std::chrono::milliseconds bound = kBound) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(bound.count())) == 1;
}

// Runs turn, one turn of a loop the calling thread must keep serving while it waits (the GLib
// main context, a modal message loop), until cond holds or the bound passes. A turn may block,
// but must come back now and then by itself (a timer of that loop's own) for the bound to hold.
template <class Cond, class Turn>
bool Serve(Cond&& cond, Turn&& turn, std::chrono::milliseconds bound = kBound) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (!turn())
            return cond();
    }
    return true;
}

// Serves the calling thread's queue (posted and sent messages, timers, sockets) until cond
// holds or the bound passes. Wakes on the queue's own descriptor, so it reacts at once.
template <class Cond> bool PumpUntil(Cond&& cond, std::chrono::milliseconds bound = kBound) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    int fd = AfxGetThreadQueueFd();
    for (;;) {
        AfxPumpPendingMessages();
        if (cond())
            return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
    }
}

// The next arrival in the calling thread's queue (a message posted or sent by another thread, a
// timer, a ready socket), left unhandled: for a test that must act while another thread waits in
// SendMessage. Make it before letting the other thread go: it looks at the queue then (a message
// sent to the thread that waits already is handled), so only what comes later ends Wait. Wait
// handles nothing: it only watches the queue's descriptor.
class QueueArrival {
public:
    QueueArrival() : m_fd(AfxGetThreadQueueFd()) {
        // A look for a message nobody posts collects what woke the queue before.
        MSG msg;
        PeekMessage(&msg, nullptr, kNoMessage, kNoMessage, PM_NOREMOVE);
    }
    bool Wait(std::chrono::milliseconds bound = kBound) const {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(bound.count())) == 1;
    }

private:
    static constexpr UINT kNoMessage = 0xFFFF;
    int m_fd;
};

// State that other threads change and a test waits on: Change runs its function under the lock
// and wakes the waiters; Until waits until cond, run under the lock, holds or the bound passes.
// Read the state under Lock() as well.
class Condition {
public:
    template <class Fn> void Change(Fn&& fn) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            fn();
        }
        m_cv.notify_all();
    }
    template <class Cond> bool Until(Cond&& cond, std::chrono::milliseconds bound = kBound) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, bound, cond);
    }
    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(m_mutex); }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
};

// A one-shot signal between threads: Set() once, Wait() returns true once it is set.
class Signal {
public:
    void Set() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_set = true;
        }
        m_cv.notify_all();
    }
    bool IsSet() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_set;
    }
    bool Wait(std::chrono::milliseconds bound = kBound) const {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, bound, [&] { return m_set; });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    bool m_set = false;
};

// The kernel's id of the calling thread, for InSystemCall.
inline long ThisThreadId() {
    return static_cast<long>(::syscall(SYS_gettid));
}

// The kernel's ids of this process's threads now.
inline std::vector<long> ThreadIds() {
    std::vector<long> ids;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task", ec))
        ids.push_back(std::strtol(e.path().filename().c_str(), nullptr, 10));
    return ids;
}

// Whether thread tid of this process is blocked now in system call nr (SYS_recvfrom, SYS_futex,
// ...): the kernel names the call a sleeping thread waits in, and says "running" of a thread that
// runs. For a test that must act only once another thread waits in a call (a receive a shutdown
// must wake), or must know that a thread which may not go on has come as far as its wait.
inline bool InSystemCall(long tid, long nr) {
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long got = -1;
    return static_cast<bool>(f >> got) && got == nr;
}

} // namespace testwait
