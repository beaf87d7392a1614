#include "mail/run/source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "mail/run/mbox_split.h"

namespace dsig::mail {

namespace {

constexpr std::string_view gzipMagic = "\x1f\x8b";

constexpr std::size_t readSize = 1 << 16;
// What one step inflates at most, so that a piece stays small however
// much a byte of gzip stands for.
constexpr std::size_t inflateSize = 1 << 17;

}  // namespace

Content contentOf(std::string_view head) {
  if (head.substr(0, gzipMagic.size()) == gzipMagic) return Content::gzip;
  return head.substr(0, fromLine.size()) == fromLine ? Content::mbox : Content::message;
}

StreamInput::StreamInput(int fd, InflaterMaker make) : fd_(fd), make_(make) {}

StreamInput::~StreamInput() = default;

// Reads more after what is left of the last read, which is kept.
bool StreamInput::readSome() {
  std::size_t kept = in_.size();
  std::size_t at = in_.data() == nullptr ? 0 : static_cast<std::size_t>(in_.data() - raw_.data());
  // The bytes before what is kept too, which an inflater may give back.
  std::size_t behind = std::min(at, inflateLookBehind);
  if (raw_.size() < behind + kept + readSize) raw_.resize(behind + kept + readSize);
  std::memmove(raw_.data(), raw_.data() + at - behind, behind + kept);
  for (;;) {
    ssize_t n = ::read(fd_, raw_.data() + behind + kept, readSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = errno;
      return false;
    }
    in_ = std::string_view(raw_.data() + behind, kept + static_cast<std::size_t>(n));
    consumed_ += n;
    drained_ = static_cast<std::size_t>(n) < readSize;
    ended_ = n == 0;
    return true;
  }
}

// The first bytes tell whether the stream is gzip; a terminal or a pipe
// may give them one at a time.
bool StreamInput::decide(std::string_view& piece) {
  do {
    if (!readSome()) return false;
  } while (!ended_ && in_.size() < gzipMagic.size() && in_ == gzipMagic.substr(0, in_.size()));
  decided_ = true;
  if (contentOf(in_) == Content::gzip) {
    inflater_ = make_();
    out_.resize(inflateSize);
  } else {
    piece = in_;
    in_ = {};
  }
  return true;
}

// Whether the stage needs more bytes than have been read to go on.
bool StreamInput::hungry() const {
  switch (stage_) {
    case Stage::member:
      return in_.empty() && !filled_;
    case Stage::between:
      return in_.size() < gzipMagic.size();
    default:
      return in_.empty();
  }
}

void StreamInput::step(std::string_view& piece) {
  switch (stage_) {
    case Stage::member: {
      char* out = out_.data();
      std::size_t room = out_.size();
      Inflater::Step result = inflater_->inflate(in_, out, room);
      filled_ = room == 0;
      piece = std::string_view(out_.data(), out_.size() - room);
      if (result == Inflater::Step::memberEnded) stage_ = Stage::between;
      if (result == Inflater::Step::corrupt) {
        fault_ = "invalid compressed data";
        stage_ = Stage::done;
      }
      return;
    }
    case Stage::between:
      // Another member follows, as in gzip files joined by cat; anything
      // else is what gzip calls trailing garbage, ignored where all zero.
      if (in_.substr(0, gzipMagic.size()) == gzipMagic) {
        inflater_->restart();
        stage_ = Stage::member;
      } else {
        stage_ = Stage::trailing;
      }
      return;
    case Stage::trailing:
      garbage_ = garbage_ || in_.find_first_not_of('\0') != std::string_view::npos;
      in_ = {};
      return;
    case Stage::done:
      return;
  }
}

// The input ended: a member not finished is a file cut short.
void StreamInput::end() {
  if (stage_ == Stage::member || (stage_ == Stage::between && in_ == gzipMagic.substr(0, 1))) {
    fault_ = "unexpected end of file";
  } else if (stage_ == Stage::between) {
    garbage_ = garbage_ || in_.find_first_not_of('\0') != std::string_view::npos;
  }
  if (garbage_) fault_ = "decompression OK, trailing garbage ignored";
  stage_ = Stage::done;
}

bool StreamInput::next(std::string_view& piece) {
  piece = {};
  if (!decided_ && !decide(piece)) return false;
  if (!compressed()) {
    while (piece.empty() && !ended_) {
      if (!readSome()) return false;
      piece = in_;
      in_ = {};
    }
    return true;
  }
  while (piece.empty() && stage_ != Stage::done) {
    if (!hungry()) {
      step(piece);
    } else if (!ended_) {
      if (!readSome()) return false;
    } else {
      end();
    }
  }
  return true;
}

}  // namespace dsig::mail
