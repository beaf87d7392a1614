#pragma once

// The worker processes are started by a small process of their own, itself
// started before the program has any thread: a process with threads may
// fork only to exec, since a lock that another thread held stays locked in
// the child, and the workers run GMime and GLib. The spawner runs no thread
// and touches no lock of theirs; it starts a worker on request, hands back
// one end of a socket to it, ends a worker on request and tells how it
// ended. Only the spawner, which forked the workers and waits for them,
// signals them: it alone knows that a pid is still its child's.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>

namespace dsig::mail {

class Spawner {
 public:
  // work runs in each worker with its end of the socket; the worker ends
  // when it returns. Null when the spawner could not be started (errno).
  static std::unique_ptr<Spawner> start(std::function<void(int socket)> work);
  // Waits for every worker to end, and for the spawner.
  ~Spawner();
  Spawner(const Spawner&) = delete;
  Spawner& operator=(const Spawner&) = delete;

  struct Started {
    pid_t pid = -1;
    int socket = -1;  // owned by the caller
    int error = 0;    // errno's value where no worker was started
  };
  Started spawn();
  // Ends the worker if it still runs and tells how it ended, as waitpid
  // tells it; -1 where that cannot be known, and for a pid that is not one
  // of the workers the spawner started and has not yet been asked about,
  // which it leaves alone.
  int end(pid_t pid);

 private:
  Spawner(pid_t pid, int socket) : pid_(pid), socket_(socket) {}

  pid_t pid_;
  int socket_;
  std::mutex mutex_;  // one request at a time
};

}  // namespace dsig::mail
