#pragma once

// How an input is read. A regular file is read where it lies, by the
// worker processes, once its first bytes have told what it holds; anything
// else (a pipe, a FIFO, a terminal, a device) and every gzip file is read
// here once, from the descriptor already open, and handed on in pieces.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "mail/run/inflater.h"

namespace dsig::mail {

enum class Content { message, mbox, gzip };

// What the bytes that a file starts with say it holds.
Content contentOf(std::string_view head);

// Reads a descriptor in pieces, gunzipped where it starts with gzip's
// magic bytes: every member of it, one after the other, as gzip -d does.
// Does not close it.
class StreamInput {
 public:
  // Gzip is inflated by what make makes.
  explicit StreamInput(int fd, InflaterMaker make = fastestInflater);
  ~StreamInput();
  StreamInput(const StreamInput&) = delete;
  StreamInput& operator=(const StreamInput&) = delete;

  // The next piece of what the stream holds, empty at its end; false on a
  // read error (errno's value in error()).
  bool next(std::string_view& piece);
  bool compressed() const { return inflater_ != nullptr; }
  // Bytes read of the descriptor so far.
  int64_t consumed() const { return consumed_; }
  // The last read took what there was: more would have to wait.
  bool drained() const { return drained_; }
  int error() const { return error_; }
  // At the end, what was wrong with the gzip, as gzip words it; empty when
  // nothing was.
  const std::string& fault() const { return fault_; }

 private:
  enum class Stage { member, between, trailing, done };

  bool decide(std::string_view& piece);
  bool readSome();
  bool hungry() const;
  void step(std::string_view& piece);
  void end();

  int fd_;
  InflaterMaker make_;
  std::unique_ptr<Inflater> inflater_;
  Stage stage_ = Stage::member;
  bool decided_ = false;
  bool ended_ = false;
  bool drained_ = false;
  bool filled_ = false;   // the last inflation filled out_: more may be held
  bool garbage_ = false;  // bytes after the last member, not all zero
  int error_ = 0;
  int64_t consumed_ = 0;
  std::string raw_;
  std::string_view in_;  // of raw_, not yet taken
  std::string out_;
  std::string fault_;
};

}  // namespace dsig::mail
