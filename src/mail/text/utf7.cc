#include "mail/text/utf7.h"

#include <gmime/gmime.h>

#include <array>
#include <cerrno>

namespace dsig::mail {

namespace {

constexpr std::string_view replacement = "\xef\xbf\xbd";

bool isBase64Character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

}  // namespace

Utf7Reader::Utf7Reader() : cd_(g_mime_iconv_open("UTF-8", "UTF-7")) {}

Utf7Reader::~Utf7Reader() {
  if (usable()) g_mime_iconv_close(cd_);
}

bool Utf7Reader::usable() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

void Utf7Reader::take(std::string_view bytes, bool last, std::string& out) {
  pending_.append(bytes);
  convert(last, out);
}

// A run shifted by "+" goes on while base64 digits come, and a "-" ends it:
// from the sequence that failed to that end is one U+FFFD.
void Utf7Reader::skipIllFormed(std::size_t& at) {
  std::size_t start = at;
  if (at < pending_.size() && pending_[at] == '+') ++at;
  while (at < pending_.size() && isBase64Character(pending_[at])) ++at;
  if (at < pending_.size() && pending_[at] == '-') ++at;
  if (at == start) ++at;  // a byte that UTF-7 has not
}

void Utf7Reader::convert(bool last, std::string& out) {
  std::array<char, 4096> buffer;
  std::size_t at = 0;
  while (at < pending_.size() || last) {
    char* into = buffer.data();
    std::size_t outLeft = buffer.size();
    if (at == pending_.size()) {  // the end: what the state holds
      iconv(cd_, nullptr, nullptr, &into, &outLeft);
      out.append(buffer.data(), buffer.size() - outLeft);
      break;
    }
    char* in = pending_.data() + at;
    std::size_t inLeft = pending_.size() - at;
    std::size_t done = iconv(cd_, &in, &inLeft, &into, &outLeft);
    int error = errno;
    out.append(buffer.data(), buffer.size() - outLeft);
    at = static_cast<std::size_t>(in - pending_.data());
    if (done != static_cast<std::size_t>(-1) || error == E2BIG) continue;
    if (error == EINVAL && !last) break;  // a sequence that the next bytes may complete
    // Ill-formed, or cut short by the end of the text.
    illFormed_ = true;
    out.append(replacement);
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    skipIllFormed(at);
  }
  pending_.erase(0, at);
}

}  // namespace dsig::mail
