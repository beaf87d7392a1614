#pragma once

// The worker processes that the spawner forked and has not yet waited
// for: the only processes this program ever signals. Run as root, a
// signal to 0, to a negative pid or to a pid already waited for (which the
// system may have given to another process) would end processes that are
// not this program's, so every signal goes through here.

#include <sys/types.h>

#include <map>
#include <set>

namespace dsig::mail {

class Children {
 public:
  using Kill = int (*)(pid_t pid, int signal);
  // kill: how a signal is sent; tests hand in their own.
  explicit Children(Kill kill);
  Children();

  void forked(pid_t pid);
  // Sends the signal where pid is a child forked and not yet waited for;
  // false, with nothing sent, for any other pid.
  bool signal(pid_t pid, int number);
  // Sends the signal to every child forked and not yet waited for.
  void signalAll(int number);
  // The child has been waited for, with that status: it is signalled no
  // more, and its status is kept until it is taken.
  void waited(pid_t pid, int status);
  // The status of a child waited for, once; false where none is kept.
  bool takeStatus(pid_t pid, int& status);

 private:
  bool running(pid_t pid) const { return running_.count(pid) != 0; }

  Kill kill_;
  std::set<pid_t> running_;
  std::map<pid_t, int> ended_;
};

}  // namespace dsig::mail
