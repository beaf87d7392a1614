#pragma once

// UTF-7 to UTF-8 that goes on after an ill-formed sequence (a lone
// surrogate, a shift cut short, a byte UTF-7 has not): the rest of that
// shifted run becomes U+FFFD and the text after it is read as before.
// iconv, and GMime's charset filter on it, would stop there.

#include <iconv.h>

#include <string>
#include <string_view>

namespace dsig::mail {

class Utf7Reader {
 public:
  Utf7Reader();
  ~Utf7Reader();
  Utf7Reader(const Utf7Reader&) = delete;
  Utf7Reader& operator=(const Utf7Reader&) = delete;

  // False where no converter could be had.
  bool usable() const;
  // Appends the UTF-8 of the next bytes to out; last: they end the text.
  void take(std::string_view bytes, bool last, std::string& out);
  bool illFormed() const { return illFormed_; }

 private:
  void convert(bool last, std::string& out);
  void skipIllFormed(std::size_t& at);

  iconv_t cd_;
  std::string pending_;
  bool illFormed_ = false;
};

}  // namespace dsig::mail
