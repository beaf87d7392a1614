#pragma once

// How an input is read. A regular file is read where it lies, by the
// worker processes, once its first bytes have told what it holds; anything
// else (a pipe, a FIFO, a terminal, a device) and every gzip file is read
// here once, from the descriptor already open, and handed on in pieces.

#include <gmime/gmime.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "mail/text/held.h"

namespace dsig::mail {

enum class Content { message, mbox, gzip };

// What the bytes that a file starts with say it holds.
Content contentOf(std::string_view head);

// Reads a descriptor in pieces, gunzipped where it starts with gzip's
// magic bytes. Does not close it.
class StreamInput {
 public:
  explicit StreamInput(int fd) : fd_(fd) {}
  ~StreamInput();
  StreamInput(const StreamInput&) = delete;
  StreamInput& operator=(const StreamInput&) = delete;

  // The next piece of what the stream holds, empty at its end; false on a
  // read error (errno's value in error()).
  bool next(std::string_view& piece);
  bool compressed() const { return gunzip_ != nullptr; }
  // Bytes read of the descriptor so far.
  int64_t consumed() const { return consumed_; }
  // The last read took what there was: more would have to wait.
  bool drained() const { return drained_; }
  int error() const { return error_; }

 private:
  bool decide(std::string_view& piece);
  bool readSome();
  bool inflateSome(std::string_view& piece);
  void inflate(std::string_view raw, bool last, std::string_view& piece);

  int fd_;
  Held<GMimeFilter> gunzip_;
  bool decided_ = false;
  bool ended_ = false;
  bool completed_ = false;
  bool drained_ = false;
  int error_ = 0;
  int64_t consumed_ = 0;
  std::string raw_;
  std::size_t rawLength_ = 0;
  std::size_t fed_ = 0;  // of raw_, to gunzip
};

}  // namespace dsig::mail
