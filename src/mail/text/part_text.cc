#include "mail/text/part_text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "codec/mail_rules.h"
#include "mail/text/held.h"
#include "mail/text/utf7.h"

namespace dsig::mail {

namespace {

// The printable ASCII characters, blank, tab and line feed.
std::string asciiProbe() {
  std::string probe = "\t\n";
  // The loop ends because '~' is 126: c reaches 127, which a signed char still holds. With tab and
  // line feed the probe has 97 characters.
  for (char c = ' '; c <= '~'; ++c) probe += c;
  return probe;
}

// What the charset makes of the bytes of probe, as UTF-8: nothing where
// GMime knows no such charset, an empty text where the bytes do not
// convert.
std::optional<std::string> converted(const char* charset, std::string probe) {
  iconv_t cd = g_mime_iconv_open("UTF-8", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::array<char, 512> out{};
  char* in = probe.data();
  std::size_t inLeft = probe.size();
  char* into = out.data();
  std::size_t outLeft = out.size();
  std::size_t done = iconv(cd, &in, &inLeft, &into, &outLeft);
  g_mime_iconv_close(cd);
  if (done == static_cast<std::size_t>(-1) || inLeft != 0) return std::string();
  return std::string(out.data(), out.size() - outLeft);
}

CharsetKind probe(const char* charset) {
  std::string ascii = asciiProbe();
  std::optional<std::string> text = converted(charset, ascii);
  if (!text) return CharsetKind::unknown;
  return *text == ascii ? CharsetKind::asciiCompatible : CharsetKind::other;
}

// Shift_JIS and its kin read the bytes of "\\" and "~" as the yen sign and
// the overline.
bool readsYen(const char* charset) { return converted(charset, "\\~") == "\xc2\xa5\xe2\x80\xbe"; }

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Stateful and 7-bit encodings shift ASCII bytes to other characters.
bool shiftsAscii(std::string_view name) {
  return name.find("2022") != std::string_view::npos || startsWith(name, "utf-7") ||
         startsWith(name, "hz");
}

bool isUtf8OrAscii(std::string_view name) {
  const auto& names = rules::utf8OrAsciiCharsets;
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string lowerCase(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = g_ascii_tolower(c);
  return lower;
}

// GMime's canonical name, in lower case.
std::string canonicalName(const char* charset) {
  const char* canonical = g_mime_charset_canon_name(charset);
  return lowerCase(canonical != nullptr ? canonical : charset);
}

// Tests a name by opening a converter and closing it again; knownCharset caches the answer, so
// this is done once for a name while the cache keeps it.
bool opens(const char* charset) {
  iconv_t cd = g_mime_iconv_open("UTF-8", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  g_mime_iconv_close(cd);
  return true;
}

// Names that real mail carries and that neither GMime nor iconv knows: the
// registered UNICODE-1-1-UTF-7 and Microsoft's names for UTF-7, a common
// spelling of ISO-8859-1, and the registered Windows-31J, which GMime's
// charset handling takes for a Windows code page numbered "31j".
constexpr std::pair<std::string_view, const char*> aliases[] = {
    {"unicode-1-1-utf-7", "UTF-7"},   {"csunicode11utf7", "UTF-7"}, {"unicode-2-0-utf-7", "UTF-7"},
    {"x-unicode-2-0-utf-7", "UTF-7"}, {"latin-1", "ISO-8859-1"},    {"windows-31j", "CP932"},
};

// What a thread has learnt of the charsets it met, by name. Mail may name
// any number of charsets: the most kept is bounded.
template <class Value>
class CharsetCache {
 public:
  // The pointer holds only until the next keep, which may clear the map. std::less<> lets a
  // string_view be looked up without building a string.
  const Value* find(std::string_view name) const {
    auto found = known_.find(name);
    return found != known_.end() ? &found->second : nullptr;
  }
  void keep(std::string name, Value value) {
    // The whole cache goes when the 257th name arrives; what is dropped is simply learnt again.
    if (known_.size() == most) known_.clear();
    known_.emplace(std::move(name), std::move(value));
  }

 private:
  static constexpr std::size_t most = 256;
  std::map<std::string, Value, std::less<>> known_;
};

// Null when the part names no charset; readPartText then treats the text as ASCII-compatible.
const char* charsetOf(GMimePart* part) {
  return g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
}

bool isBase64Character(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

bool isHex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// What GMime's decoders pass over without a word: characters outside the
// alphabet, data after the padding, a length that is not whole.
class EncodingCheck {
 public:
  explicit EncodingCheck(GMimeContentEncoding encoding) : encoding_(encoding) {}
  // Pieces must come in order and without gaps: the counts and the escape state carry over, so an
  // escape split between two reads is judged as one.
  void take(std::string_view raw) {
    if (encoding_ == GMIME_CONTENT_ENCODING_BASE64) {
      for (char c : raw) takeBase64(static_cast<unsigned char>(c));
    } else if (encoding_ == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE) {
      // Between escapes only the next "=" matters.
      for (std::size_t i = 0; i < raw.size(); ++i) {
        // An escape may still be open from the piece before, so the search for "=" is used only
        // outside one.
        if (escape_ == 0) {
          i = raw.find('=', i);
          if (i == std::string_view::npos) break;
        }
        takeQuotedPrintable(static_cast<unsigned char>(raw[i]));
      }
    }
  }
  const char* fault() const {
    if (encoding_ == GMIME_CONTENT_ENCODING_BASE64) {
      // Base64 comes in groups of four: "QUI=" counts 3 characters and 1 padding and passes, while
      // "QUI" leaves a remainder of 3.
      if (bad_ || (count_ + padding_) % 4 != 0) return "invalid base64";
    }
    if (encoding_ == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE && bad_) {
      return "invalid quoted-printable";
    }
    return nullptr;
  }

 private:
  void takeBase64(unsigned char c) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return;
    if (c == '=') {
      if (++padding_ > 2) bad_ = true;
    } else if (!isBase64Character(c) || padding_ > 0) {
      bad_ = true;
    } else {
      ++count_;
    }
  }
  // After "=": two hex digits, or blanks and the line end of a soft break.
  void takeQuotedPrintable(unsigned char c) {
    // "=41" goes through states 1 and 2 back to 0, and "=" with CR LF through 1 and 3 back to 0.
    if (escape_ == 0) {
      if (c == '=') escape_ = 1;
      return;
    }
    if (escape_ == 1 && isHex(c)) {
      escape_ = 2;
    } else if (escape_ == 2 && isHex(c)) {
      escape_ = 0;
    } else if (escape_ == 1 && (c == ' ' || c == '\t' || c == '\r')) {
      escape_ = 3;
    } else if ((escape_ == 1 || escape_ == 3) && c == '\n') {
      escape_ = 0;
    } else if (!(escape_ == 3 && (c == ' ' || c == '\t' || c == '\r'))) {
      bad_ = true;
      // An "=" that breaks one escape may begin the next: in "==41" the second is the fault, yet
      // "=41" is then followed as usual.
      escape_ = c == '=' ? 1 : 0;
    }
  }

  GMimeContentEncoding encoding_;
  int64_t count_ = 0;
  int padding_ = 0;
  // 0 outside an escape, 1 just after "=", 2 after the first hex digit, 3 in the blanks before a
  // soft line end.
  int escape_ = 0;
  bool bad_ = false;
};

// The text that a part's raw content gives: undone by GMime's decoder for
// its transfer encoding, then through GMime's charset filter where there is
// one, up to cap bytes.
class Decoded {
 public:
  // utf7: the converter in place of GMime's, for UTF-7; asciiYen: the
  // converted text's yen signs and overlines are the bytes "\" and "~".
  Decoded(GMimeContentEncoding encoding, GMimeFilter* converter, Utf7Reader* utf7, bool asciiYen,
          int64_t cap, std::string& text)
      : decodes_(decodes(encoding)),
        converter_(converter),
        utf7_(utf7),
        asciiYen_(asciiYen),
        cap_(cap),
        text_(text) {
    if (decodes_) g_mime_encoding_init_decode(&state_, encoding);
  }
  // False once the text is full: it is then cut.
  bool take(std::string_view raw, bool last) {
    if (!decodes_) return convert(raw, last);
    std::size_t start = scratch_.size();
    scratch_.resize(start + g_mime_encoding_outlen(&state_, raw.size()));
    std::size_t n = last ? g_mime_encoding_flush(&state_, raw.data(), raw.size(), &scratch_[start])
                         : g_mime_encoding_step(&state_, raw.data(), raw.size(), &scratch_[start]);
    scratch_.resize(start + n);
    bool more = convert(scratch_, last);
    scratch_.clear();
    return more;
  }

 private:
  static bool decodes(GMimeContentEncoding encoding) {
    return encoding == GMIME_CONTENT_ENCODING_BASE64 ||
           encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE ||
           encoding == GMIME_CONTENT_ENCODING_UUENCODE;
  }
  bool convert(std::string_view bytes, bool last) {
    if (utf7_ != nullptr) {
      converted_.clear();
      utf7_->take(bytes, last, converted_);
      return append(converted_);
    }
    if (converter_ == nullptr) return append(bytes);
    char* out = nullptr;
    std::size_t outLength = 0, outPrespace = 0;
    auto* in = const_cast<char*>(bytes.data());
    if (last) {
      g_mime_filter_complete(converter_, in, bytes.size(), 0, &out, &outLength, &outPrespace);
    } else {
      g_mime_filter_filter(converter_, in, bytes.size(), 0, &out, &outLength, &outPrespace);
    }
    if (!asciiYen_) return append({out, outLength});
    converted_.assign(out, outLength);
    replaceAll(converted_, "\xc2\xa5", '\\');
    replaceAll(converted_, "\xe2\x80\xbe", '~');
    return append(converted_);
  }
  // The converter gives whole characters: none is cut between two calls.
  static void replaceAll(std::string& text, std::string_view what, char by) {
    std::size_t to = 0;
    for (std::size_t from = 0; from < text.size();) {
      if (text.compare(from, what.size(), what) == 0) {
        text[to++] = by;
        from += what.size();
      } else {
        text[to++] = text[from++];
      }
    }
    text.resize(to);
  }
  bool append(std::string_view bytes) {
    std::size_t room = static_cast<std::size_t>(cap_) - text_.size();
    text_.append(bytes.substr(0, room));
    return bytes.size() <= room;
  }

  bool decodes_;
  GMimeEncoding state_{};
  GMimeFilter* converter_;
  Utf7Reader* utf7_;
  bool asciiYen_;
  int64_t cap_;
  std::string& text_;
  std::string scratch_;
  std::string converted_;
};

// Reads the raw content once: checks its encoding and decodes it. True if
// the text was cut at the cap.
bool readContent(GMimeStream* stream, EncodingCheck& check, Decoded& decoded) {
  std::array<char, 65536> buffer;
  for (;;) {
    ssize_t n = g_mime_stream_read(stream, buffer.data(), buffer.size());
    std::string_view raw(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
    check.take(raw);
    // The end of the stream, or a read error, still passes an empty last piece, so that decoder
    // and converter are flushed. This comes before the return below because the flushed bytes may
    // themselves pass the cap.
    if (!decoded.take(raw, n <= 0)) return true;
    if (n <= 0) return false;
  }
}

}  // namespace

std::string knownCharset(const char* charset) {
  thread_local CharsetCache<std::string> known;
  std::string lower = lowerCase(charset);
  if (const std::string* name = known.find(lower)) return *name;
  std::string name = charset;
  // Aliases are tried only for names that do not open, so a system that knows the name itself has
  // precedence. "Latin-1" is looked up as "latin-1" and, if it does not open, becomes
  // "ISO-8859-1".
  if (!opens(charset)) {
    for (const auto& [alias, target] : aliases) {
      if (lower == alias) name = target;
    }
  }
  known.keep(std::move(lower), name);
  return name;
}

CharsetKind charsetKind(const char* charset) {
  std::string name = canonicalName(charset);
  // These common families are answered by name alone, without opening a converter or filling the
  // cache.
  if (isUtf8OrAscii(name) || startsWith(name, "iso-8859-") || startsWith(name, "windows-125")) {
    return CharsetKind::asciiCompatible;
  }
  thread_local CharsetCache<CharsetKind> known;
  if (const CharsetKind* kind = known.find(name)) return *kind;
  CharsetKind kind = probe(charset);
  // The probe holds no escape character, so an ISO-2022 encoding, which starts out in ASCII, can
  // pass it; the name has to overrule the result.
  if (kind == CharsetKind::asciiCompatible && shiftsAscii(name)) kind = CharsetKind::other;
  known.keep(std::move(name), kind);
  return kind;
}

PartText readPartText(GMimePart* part, int64_t cap, bool toUtf8) {
  PartText result;
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  GMimeStream* source = content != nullptr ? g_mime_data_wrapper_get_stream(content) : nullptr;
  if (source == nullptr) return result;
  GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
  const char* declared = g_mime_object_get_header(GMIME_OBJECT(part), "Content-Transfer-Encoding");
  if (declared != nullptr && encoding == GMIME_CONTENT_ENCODING_DEFAULT) {
    result.warnings.push_back("unknown transfer encoding " + std::string(declared) +
                              ", read as it stands");
  }

  const char* declaredCharset = charsetOf(part);
  std::string known = declaredCharset != nullptr ? knownCharset(declaredCharset) : "";
  const char* charset = declaredCharset != nullptr ? known.c_str() : nullptr;
  CharsetKind kind = charset != nullptr ? charsetKind(charset) : CharsetKind::asciiCompatible;
  bool convert =
      kind == CharsetKind::other || (toUtf8 && kind == CharsetKind::asciiCompatible &&
                                     charset != nullptr && !isUtf8OrAscii(canonicalName(charset)));
  std::optional<Utf7Reader> utf7;
  if (convert && startsWith(canonicalName(charset), "utf-7")) utf7.emplace();
  if (utf7 && !utf7->usable()) utf7.reset();
  Held<GMimeFilter> converter(convert && !utf7 ? g_mime_filter_charset_new(charset, "UTF-8")
                                               : nullptr);
  result.converted = converter != nullptr || utf7;
  if (!result.converted && (kind == CharsetKind::unknown || convert)) {
    result.warnings.push_back("unknown charset " + std::string(declaredCharset) +
                              ", read as it stands");
  }

  EncodingCheck check(encoding);
  bool asciiYen = converter != nullptr && readsYen(charset);
  Decoded decoded(encoding, converter.get(), utf7 ? &*utf7 : nullptr, asciiYen, cap, result.text);
  g_mime_stream_reset(source);
  result.cut = readContent(source, check, decoded);
  if (const char* fault = check.fault()) result.warnings.emplace_back(fault);
  if (utf7 && utf7->illFormed()) result.warnings.emplace_back("invalid UTF-7, read on with U+FFFD");
  return result;
}

}  // namespace dsig::mail
