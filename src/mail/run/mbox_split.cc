/*
 * Cuts a stream that comes in arbitrary pieces into mails, holding no more of each than the cap.
 * take first gathers enough bytes to tell an mbox from a single message, then FromLines supplies
 * the offsets at which add and end divide each piece. A "From " split between pieces is first
 * counted to the old mail and moved once it is whole. Call finish once after the last piece.
 */
#include "mail/run/mbox_split.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace dsig::mail {

void FromLines::scan(std::string_view piece, int64_t at, std::vector<int64_t>& starts) {
  if (pending_ >= 0) {
    // Resumes a line start left open: if "a\nFr" came at offset 10, pending_ is 12 and matched_ 2,
    // and a piece beginning "om " completes it, so 12 is appended.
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

void MailSplitter::take(std::string_view piece) {
  if (!decided_) {
    head_.append(piece);
    if (head_.size() < fromLine.size()) return;
    decided_ = true;
    mbox_ = std::string_view(head_).substr(0, fromLine.size()) == fromLine;
    std::string head = std::move(head_);
    return take(head);
  }
  if (cutOff_) return;  // nothing past the cut is wanted
  starts_.clear();
  if (mbox_) lines_.scan(piece, offset_, starts_);
  std::size_t from = 0;
  for (int64_t start : starts_) {
    if (start < offset_) {
      // A "From " line begun in the piece before: its first bytes go from
      // the mail they were taken into to the next.
      auto begun = static_cast<std::size_t>(offset_ - start);
      // In that example offset_ is 14, so 2 bytes leave the old mail. Its kept text shrinks only
      // if it holds them, since the cap may have left them out.
      length_ -= static_cast<int64_t>(begun);
      if (static_cast<int64_t>(mail_.size()) > length_) {
        mail_.resize(static_cast<std::size_t>(length_));
      }
      end(start);
      add(std::string_view(last_).substr(last_.size() - begun), offset_);
      continue;
    }
    auto at = static_cast<std::size_t>(start - offset_);
    add(piece.substr(from, at - from), start);
    // The "From " line at offset 0 opens the first mail; there is none before it to end.
    if (start > 0) end(start);
    from = at;
  }
  int64_t next = offset_ + static_cast<int64_t>(piece.size());
  add(piece.substr(from), next, lines_.begun());
  offset_ = next;
  // Keeping the last five bytes across pieces lets even one-byte pieces give back a split "From ".
  last_.append(piece.substr(piece.size() - std::min(piece.size(), fromLine.size())));
  last_.erase(0, last_.size() - std::min(last_.size(), fromLine.size()));
}

void MailSplitter::finish() {
  if (!decided_) {
    decided_ = true;
    mbox_ = false;
    std::string head = std::move(head_);
    // A text too short to decide is one message; an empty one is still reported, with length 0.
    take(head);
  }
  end(offset_);
}

void MailSplitter::add(std::string_view bytes, int64_t endsAt, std::size_t unsure) {
  if (cutOff_) return;
  auto room =
      static_cast<std::size_t>(std::max<int64_t>(cap_ - static_cast<int64_t>(mail_.size()), 0));
  mail_.append(bytes.substr(0, room));
  length_ += static_cast<int64_t>(bytes.size());
  // Only bytes sure to be the mail's count, so that where the pieces are
  // cut changes nothing.
  if (length_ - static_cast<int64_t>(unsure) > (mbox_ ? bound_ : cap_)) {
    length_ -= static_cast<int64_t>(unsure);
    end(endsAt - static_cast<int64_t>(unsure));
    // Set only after end, which does nothing once it is true; finish therefore cannot report this
    // mail again.
    cutOff_ = true;
  }
}

void MailSplitter::end(int64_t at) {
  if (cutOff_) return;
  // The callback gets a view of mail_, valid only until the clear below.
  ended_(Mail{mail_, length_, at, ++number_, mbox_});
  mail_.clear();
  length_ = 0;
}

}  // namespace dsig::mail
