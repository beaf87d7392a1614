#include "mail/run/spawner.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "mail/run/channel.h"
#include "mail/run/children.h"
#include "mail/run/ending_signals.h"

namespace dsig::mail {

namespace {

enum Request : int64_t { spawnRequest = 1, endRequest = 2 };

// Sent as raw bytes, since both ends are forks of one program and share its layout. A request's
// value is the pid to wait for, or 0.
struct Message {
  int64_t kind = 0;
  int64_t value = 0;  // the pid, or a wait status; negative: an errno value
};

class SpawnerLoop {
 public:
  SpawnerLoop(int socket, std::function<void(int)>& work) : socket_(socket), work_(work) {}

  [[noreturn]] void run() {
    Message request;
    while (receiveAll(socket_, &request, sizeof request)) {
      reapEnded();
      Message reply{request.kind, 0};
      int handed = -1;
      if (request.kind == spawnRequest) {
        reply.value = spawn(handed);
      } else if (request.kind == endRequest) {
        reply.value = end(static_cast<pid_t>(request.value));
      }
      bool sent = sendWithDescriptor(socket_, &reply, sizeof reply, handed);
      if (handed >= 0) ::close(handed);
      if (!sent) break;
    }
    // The program is done, or has ended by a signal: no worker of its
    // outlives it, not even one that is stopped or hangs.
    ::close(socket_);
    children_.signalAll(SIGKILL);
    int status;
    while (::waitpid(-1, &status, 0) > 0 || errno == EINTR) {
    }
    ::_exit(0);
  }

 private:
  int64_t spawn(int& handed) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -errno;
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(socket_);
      ::close(ends[0]);
      // Nothing of a worker may unwind into the frames it was forked in.
      try {
        work_(ends[1]);
      } catch (...) {
        ::_exit(70);
      }
      ::_exit(0);
    }
    int error = errno;
    ::close(ends[1]);
    if (pid < 0) {
      ::close(ends[0]);
      return -error;
    }
    children_.forked(pid);
    handed = ends[0];
    return pid;
  }

  // Workers that ended unasked for are reaped as they go, their statuses
  // kept until asked for.
  void reapEnded() {
    int status;
    pid_t pid;
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) children_.waited(pid, status);
  }

  // Ends a worker of ours that still runs, in case it lives on with its
  // socket broken, and waits for it; -ECHILD for any other pid.
  int64_t end(pid_t pid) {
    int status = 0;
    if (children_.takeStatus(pid, status)) return status;
    if (!children_.signal(pid, SIGKILL)) return -ECHILD;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return -errno;
    }
    children_.waited(pid, status);
    children_.takeStatus(pid, status);
    return status;
  }

  int socket_;
  std::function<void(int)>& work_;
  Children children_;
};

}  // namespace

std::unique_ptr<Spawner> Spawner::start(std::function<void(int socket)> work) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    releaseEndingSignals();
    try {
      SpawnerLoop(ends[1], work).run();
    } catch (...) {
      ::_exit(70);
    }
  }
  int error = errno;
  ::close(ends[1]);
  if (pid < 0) {
    ::close(ends[0]);
    errno = error;
    return nullptr;
  }
  return std::unique_ptr<Spawner>(new Spawner(pid, ends[0]));
}

// The socket is closed before the wait, since that is what ends the loop. The workers' own sockets
// must be closed by then too, or the spawner waits for them and this waits for it.
Spawner::~Spawner() {
  ::close(socket_);
  int status;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

Spawner::Started Spawner::spawn() {
  std::lock_guard<std::mutex> lock(mutex_);
  Message request{spawnRequest, 0}, reply;
  Started started;
  int handed = -1;
  if (!sendAll(socket_, &request, sizeof request) ||
      !receiveWithDescriptor(socket_, &reply, sizeof reply, handed)) {
    started.error = errno != 0 ? errno : EPIPE;
    if (handed >= 0) ::close(handed);
    return started;
  }
  if (reply.value <= 0 || handed < 0) {
    started.error = reply.value < 0 ? static_cast<int>(-reply.value) : EPROTO;
    if (handed >= 0) ::close(handed);
    return started;
  }
  started.pid = static_cast<pid_t>(reply.value);
  started.socket = handed;
  return started;
}

int Spawner::end(pid_t pid) {
  std::lock_guard<std::mutex> lock(mutex_);
  Message request{endRequest, pid}, reply;
  int handed = -1;
  if (!sendAll(socket_, &request, sizeof request) ||
      !receiveWithDescriptor(socket_, &reply, sizeof reply, handed)) {
    return -1;
  }
  if (handed >= 0) ::close(handed);
  return reply.value < 0 ? -1 : static_cast<int>(reply.value);
}

}  // namespace dsig::mail
