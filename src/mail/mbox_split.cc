/*
 * Finds the offsets at which mails begin, in a text that arrives in pieces cut anywhere. scan
 * first settles the candidate left open by earlier pieces, then looks behind each line feed of
 * this one.
 */
#include "mail/mbox_split.h"

#include <algorithm>
#include <cstring>

namespace dsig::mail {

void FromLines::scan(std::string_view piece, int64_t at, std::vector<int64_t>& starts) {
  if (pending_ >= 0) {
    std::size_t have = std::min(fromLine.size() - matched_, piece.size());
    if (piece.substr(0, have) != fromLine.substr(matched_, have)) {
      pending_ = -1;
    } else if (matched_ + have < fromLine.size()) {
      matched_ += have;
      return;
    } else {
      starts.push_back(pending_);
      pending_ = -1;
    }
  }
  const char* data = piece.data();
  std::size_t i = 0;
  while (i < piece.size()) {
    const void* end = std::memchr(data + i, '\n', piece.size() - i);
    if (end == nullptr) return;
    std::size_t next = static_cast<std::size_t>(static_cast<const char*>(end) - data) + 1;
    // A piece ending in "\nFr" leaves matched_ at 2, and "om x" then completes the line. After a
    // final line feed have is 0, which also leaves a candidate.
    std::size_t have = std::min(fromLine.size(), piece.size() - next);
    if (piece.compare(next, have, fromLine.data(), have) == 0) {
      if (have == fromLine.size()) {
        starts.push_back(at + static_cast<int64_t>(next));
      } else {  // the piece ends inside what may be a "From "
        pending_ = at + static_cast<int64_t>(next);
        matched_ = have;
        return;
      }
    }
    i = next;
  }
}

}  // namespace dsig::mail
