#include "mail/run/source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "mail/run/mbox_split.h"

namespace dsig::mail {

namespace {

constexpr std::string_view gzipMagic = "\x1f\x8b";

constexpr std::size_t readSize = 1 << 16;
constexpr std::size_t gzipStep = 4096;

}  // namespace

Content contentOf(std::string_view head) {
  if (head.substr(0, gzipMagic.size()) == gzipMagic) return Content::gzip;
  return head.substr(0, fromLine.size()) == fromLine ? Content::mbox : Content::message;
}

StreamInput::~StreamInput() = default;

bool StreamInput::readSome() {
  raw_.resize(readSize);
  for (;;) {
    ssize_t n = ::read(fd_, raw_.data(), raw_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = errno;
      return false;
    }
    fed_ = 0;
    rawLength_ = static_cast<std::size_t>(n);
    consumed_ += n;
    drained_ = rawLength_ < raw_.size();
    ended_ = n == 0;
    return true;
  }
}

void StreamInput::inflate(std::string_view raw, bool last, std::string_view& piece) {
  char* out = nullptr;
  std::size_t length = 0, prespace = 0;
  static char nothing = 0;
  auto* in = raw.empty() ? &nothing : const_cast<char*>(raw.data());
  if (last) {
    g_mime_filter_complete(gunzip_.get(), in, raw.size(), 0, &out, &length, &prespace);
  } else {
    g_mime_filter_filter(gunzip_.get(), in, raw.size(), 0, &out, &length, &prespace);
  }
  piece = std::string_view(out, length);
}

// The first bytes tell whether the stream is gzip; a terminal or a pipe
// may give them one at a time.
bool StreamInput::decide(std::string_view& piece) {
  std::string head;
  for (;;) {
    if (!readSome()) return false;
    head.append(raw_.data(), rawLength_);
    if (ended_ || head.size() >= gzipMagic.size() || head != gzipMagic.substr(0, head.size())) {
      break;
    }
  }
  decided_ = true;
  raw_ = std::move(head);
  rawLength_ = raw_.size();
  if (contentOf(raw_) == Content::gzip) {
    gunzip_.reset(g_mime_filter_gzip_new(GMIME_FILTER_GZIP_MODE_UNZIP, 0));
  } else {
    piece = std::string_view(raw_.data(), rawLength_);
    fed_ = rawLength_;
  }
  return true;
}

// Gzip is fed to GMime's gunzip a little at a time, and what it keeps of
// the last piece is inflated before the next one: it takes only some of
// what it is given when it inflates much, and keeps the rest, so that what
// one step makes stays small however much a byte of gzip stands for.
bool StreamInput::inflateSome(std::string_view& piece) {
  if (gunzip_->backlen > 0) {
    inflate({}, false, piece);
    if (!piece.empty()) return true;
  }
  if (fed_ < rawLength_) {
    std::size_t size = std::min(gzipStep, rawLength_ - fed_);
    inflate({raw_.data() + fed_, size}, false, piece);
    fed_ += size;
    return true;
  }
  if (ended_ && !completed_) {
    completed_ = true;
    inflate({}, true, piece);
    return true;
  }
  return false;
}

bool StreamInput::next(std::string_view& piece) {
  piece = {};
  if (!decided_ && !decide(piece)) return false;
  while (piece.empty()) {
    if (compressed() && inflateSome(piece)) continue;
    if (ended_) break;
    if (!readSome()) return false;
    if (!compressed()) piece = std::string_view(raw_.data(), rawLength_);
  }
  return true;
}

}  // namespace dsig::mail
