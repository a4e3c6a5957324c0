// Networking for the rig: loopback ports that behave in set ways, and network namespaces of
// their own. The program refuses a second instance within one network namespace (its guard is an
// abstract socket), so runs side by side each need one, with the loopback up.
#pragma once

#include <vector>

namespace vendilox::rig {

// A TCP socket bound to a port of 127.0.0.1 that the system picks, which it sets port to; it
// listens with the backlog given, unless that is negative. Throws std::system_error.
int BindLoopback(int backlog, int& port);

// A TCP port on 127.0.0.1 that nothing listens on: the system picks a free one, and it is given
// back unused.
int UnusedLoopbackPort();

// A TCP port on 127.0.0.1 where a connection attempt never completes: its listener's accept
// queue is kept full and nothing is ever accepted, so the system drops every further SYN, as a
// terminal address that drops packets does.
class UnansweredLoopbackPort {
  public:
    UnansweredLoopbackPort();
    ~UnansweredLoopbackPort();
    UnansweredLoopbackPort(const UnansweredLoopbackPort&) = delete;
    UnansweredLoopbackPort& operator=(const UnansweredLoopbackPort&) = delete;
    int Port() const { return port_; }

  private:
    int listener_ = -1;
    std::vector<int> fillers_;
    int port_ = 0;
};

// Brings the loopback interface up; a new network namespace starts with it down.
bool LoopbackUp();

// Moves the calling thread into a new network namespace with the loopback up: directly with the
// privilege for it, otherwise inside a user namespace of its own where this user is root (only a
// single-threaded process may make one). False when neither is permitted; errno says why.
bool EnterNewNetworkNamespace();

// A network namespace of its own with the loopback up, made without moving the caller. While
// Enter()ed, processes this thread starts are born in it; Leave() returns the thread to where it
// was.
class NetworkNamespace {
  public:
    NetworkNamespace();
    ~NetworkNamespace();
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;
    bool Valid() const { return mine_ >= 0; }
    void Enter() const;
    void Leave() const;

  private:
    int original_ = -1, mine_ = -1;
};

}  // namespace vendilox::rig
