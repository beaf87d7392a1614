#include "mail/source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "mail/mbox_split.h"

namespace dsig::mail {

namespace {

constexpr std::string_view gzipMagic = "\x1f\x8b";

constexpr std::size_t gzipPiece = 4096;
constexpr std::size_t plainPiece = 1 << 16;

}  // namespace

Content contentOf(std::string_view head) {
  if (head.substr(0, gzipMagic.size()) == gzipMagic) return Content::gzip;
  return head.substr(0, fromLine.size()) == fromLine ? Content::mbox : Content::message;
}

StreamInput::~StreamInput() {
  if (gunzip_ != nullptr) g_object_unref(gunzip_);
}

bool StreamInput::readSome() {
  std::size_t want = compressed() ? gzipPiece : plainPiece;
  raw_.resize(std::max(raw_.size(), want));
  for (;;) {
    ssize_t n = ::read(fd_, raw_.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = errno;
      return false;
    }
    rawLength_ = static_cast<std::size_t>(n);
    consumed_ += n;
    drained_ = rawLength_ < want;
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
    g_mime_filter_complete(gunzip_, in, raw.size(), 0, &out, &length, &prespace);
  } else {
    g_mime_filter_filter(gunzip_, in, raw.size(), 0, &out, &length, &prespace);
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
  if (contentOf(raw_) != Content::gzip) {
    piece = std::string_view(raw_.data(), rawLength_);
    return true;
  }
  gunzip_ = g_mime_filter_gzip_new(GMIME_FILTER_GZIP_MODE_UNZIP, 0);
  inflate({raw_.data(), rawLength_}, ended_, piece);
  return true;
}

bool StreamInput::next(std::string_view& piece) {
  piece = {};
  if (!decided_ && !decide(piece)) return false;
  while (piece.empty()) {
    // GMime's gunzip takes only some of what it is given when it inflates
    // much, and keeps the rest; that is inflated first, a step at a time,
    // so that what one step makes stays small however much a byte of gzip
    // stands for.
    if (compressed() && gunzip_->backlen > 0) {
      inflate({}, false, piece);
      if (!piece.empty()) return true;
    }
    if (ended_) break;
    if (!readSome()) return false;
    if (compressed()) {
      inflate({raw_.data(), rawLength_}, ended_, piece);
    } else {
      piece = std::string_view(raw_.data(), rawLength_);
    }
  }
  return true;
}

}  // namespace dsig::mail
