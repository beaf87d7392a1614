#pragma once

// The mails of an mbox: each begins at a line that begins with "From ", and
// ends where the next one begins. That is the one rule of the format, and
// the one by which GMime's mbox parser ends a message too, inside a
// multipart or a header block as well; a line end of CR LF changes nothing,
// since the "From " follows its line feed.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dsig::mail {

inline constexpr std::string_view fromLine = "From ";

// Finds the "From " lines of a text given in pieces, in order.
class FromLines {
 public:
  // start: the offset of the text's first byte, which begins a line.
  explicit FromLines(int64_t start = 0) : pending_(start) {}

  // Appends to starts the offset of each "From " line that begins in this
  // piece or in one before it and is seen whole only now; at is the
  // offset of the piece's first byte in the text.
  void scan(std::string_view piece, int64_t at, std::vector<int64_t>& starts);
  // How many bytes at the end of the last piece may begin a "From " line.
  std::size_t begun() const { return pending_ >= 0 ? matched_ : 0; }

 private:
  // A line start whose first bytes, matched_ of them, are those of "From "
  // but whose piece ended before the rest: its offset, or -1.
  int64_t pending_ = 0;
  std::size_t matched_ = 0;
};

// The mails of a text that comes in pieces, as they end: an mbox's, where
// its first bytes are a "From " line, else the text as one message. Of a
// mail larger than the cap only the start is kept; one message larger than
// the cap ends there, since its end may be far off or never come, and so
// does a mail of an mbox larger than the bound, as a stream with no "From "
// line after it for that long is taken for one mail.
class MailSplitter {
 public:
  struct Mail {
    std::string_view kept;  // its bytes, up to the cap
    int64_t length = 0;     // its whole length, or as far as it was read where it ended early
    int64_t end = 0;        // the offset of its end in the text
    int64_t number = 0;     // from 1
    bool inMbox = false;
  };
  using Ended = std::function<void(const Mail&)>;

  MailSplitter(int64_t cap, Ended ended, int64_t bound = INT64_MAX)
      : cap_(cap), bound_(bound), ended_(std::move(ended)) {}
  void take(std::string_view piece);
  // The text has ended, and with it the last mail.
  void finish();
  // Whether the text is one message that has ended at the cap: nothing
  // more of it need be read, which for a device may never end.
  bool cutOff() const { return cutOff_; }
  bool inMbox() const { return mbox_; }
  // The number of the last mail ended.
  int64_t mails() const { return number_; }

 private:
  // endsAt: the offset just past bytes; unsure: how many of their last
  // bytes may yet go to the next mail.
  void add(std::string_view bytes, int64_t endsAt, std::size_t unsure = 0);
  void end(int64_t at);

  int64_t cap_, bound_;
  Ended ended_;
  std::string head_;  // the first bytes, until they tell what the text is
  bool decided_ = false, mbox_ = false, cutOff_ = false;
  FromLines lines_;
  std::vector<int64_t> starts_;
  int64_t offset_ = 0;  // of the next piece
  std::string last_;    // the last bytes of the pieces so far
  std::string mail_;    // the mail begun, up to the cap
  int64_t length_ = 0;
  int64_t number_ = 0;
};

}  // namespace dsig::mail
