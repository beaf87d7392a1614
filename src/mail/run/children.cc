/*
 * Keeps each forked pid in running_ until it is waited for, then its status in ended_ until that
 * is taken.
 */
#include "mail/run/children.h"

#include <signal.h>

namespace dsig::mail {

Children::Children(Kill kill) : kill_(kill) {}

Children::Children() : kill_(::kill) {}

void Children::forked(pid_t pid) { running_.insert(pid); }

bool Children::signal(pid_t pid, int number) {
  if (pid <= 0 || !running(pid)) return false;
  return kill_(pid, number) == 0;
}

void Children::signalAll(int number) {
  for (pid_t pid : running_) signal(pid, number);
}

void Children::waited(pid_t pid, int status) {
  // A pid not in running_ is ignored, so a second wait report cannot replace a kept status.
  if (running_.erase(pid) != 0) ended_[pid] = status;
}

bool Children::takeStatus(pid_t pid, int& status) {
  auto found = ended_.find(pid);
  if (found == ended_.end()) return false;
  status = found->second;
  ended_.erase(found);
  return true;
}

}  // namespace dsig::mail
