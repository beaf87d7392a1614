/*
 * Turns the content of one MIME part into text: the transfer encoding is undone, the charset
 * converted where needed, and the result cut at a byte limit. readPartText reads the source twice
 * from its start, first raw through EncodingCheck to warn of malformed input, then through GMime
 * filters into readCapped. Where UTF-8 is not asked for, asciiCompatible decides whether the bytes
 * can stay in their own charset; it tries less common ones out with iconv and remembers the
 * answers for each thread.
 */
#include "mail/part_text.h"

#include <array>
#include <cstring>
#include <map>
#include <string_view>

namespace dsig::mail {

namespace {

// The printable ASCII characters, blank, tab and line feed.
std::string asciiProbe() {
  std::string probe = "\t\n";
  for (char c = ' '; c <= '~'; ++c) probe += c;
  return probe;
}

// For a charset that iconv knows, tells whether the 97 probe bytes come through a conversion to
// UTF-8 unchanged. UTF-16 fails, for instance: it takes bytes in pairs, so the last of the 97 has
// no partner.
bool probeKeepsAscii(const char* charset) {
  iconv_t cd = g_mime_iconv_open("UTF-8", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return true;  // unknown: read as it stands
  std::string probe = asciiProbe();
  std::array<char, 512> out{};
  char* in = probe.data();
  std::size_t inLeft = probe.size();
  char* into = out.data();
  std::size_t outLeft = out.size();
  std::size_t done = iconv(cd, &in, &inLeft, &into, &outLeft);
  g_mime_iconv_close(cd);
  return done != static_cast<std::size_t>(-1) && inLeft == 0 &&
         std::string_view(out.data(), out.size() - outLeft) == probe;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Stateful and 7-bit encodings shift ASCII bytes to other characters.
bool shiftsAscii(std::string_view name) {
  return name.find("2022") != std::string_view::npos || startsWith(name, "utf-7") ||
         startsWith(name, "hz");
}

bool isUtf8OrAscii(std::string_view name) {
  return name == "utf-8" || name == "us-ascii" || name == "ascii" || name == "utf8";
}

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
  // May be fed piece by piece: the state lives in the members, so an escape can be split between
  // two buffers.
  void take(std::string_view raw) {
    for (char ch : raw) {
      auto c = static_cast<unsigned char>(ch);
      if (encoding_ == GMIME_CONTENT_ENCODING_BASE64) takeBase64(c);
      if (encoding_ == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE) takeQuotedPrintable(c);
    }
  }
  const char* fault() const {
    if (encoding_ == GMIME_CONTENT_ENCODING_BASE64) {
      // Four characters carry three bytes: "QUI=" counts 3 + 1 and passes, while "QUI" with 3 and
      // "QQ=" with 2 + 1 are refused.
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
      // The fault sticks, but the scan goes on. In "==41" the second "=" is the fault and also
      // opens the escape that "41" completes.
      bad_ = true;
      escape_ = c == '=' ? 1 : 0;
    }
  }

  GMimeContentEncoding encoding_;
  int64_t count_ = 0;
  int padding_ = 0;
  // 0 outside an escape, 1 right after "=", 2 after the first hex digit, 3 in the blanks before a
  // line end. "=3D" goes 1, 2, 0 and a "=" before CR LF goes 1, 3, 0.
  int escape_ = 0;
  bool bad_ = false;
};

void checkStream(GMimeStream* stream, EncodingCheck& check) {
  std::array<char, 65536> buffer;
  ssize_t n;
  while ((n = g_mime_stream_read(stream, buffer.data(), buffer.size())) > 0) {
    check.take({buffer.data(), static_cast<std::size_t>(n)});
  }
}

// Reads the stream to text, at most cap bytes; true if it held more.
bool readCapped(GMimeStream* stream, int64_t cap, std::string& text) {
  std::array<char, 65536> buffer;
  for (;;) {
    ssize_t n = g_mime_stream_read(stream, buffer.data(), buffer.size());
    if (n <= 0) return false;
    std::string_view piece(buffer.data(), static_cast<std::size_t>(n));
    // text must start empty and cap must not be negative; then text never exceeds cap and room
    // cannot wrap. With cap 10, a text of 10 bytes ends with false at the next read, while one of
    // 11 is cut to 10 and gives true.
    std::size_t room = static_cast<std::size_t>(cap) - text.size();
    text.append(piece.substr(0, room));
    if (piece.size() > room) return true;
  }
}

void addFilter(GMimeStream* filtered, GMimeFilter* filter) {
  g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered), filter);
  // The stream holds its own reference, so the one from creation is given up here.
  g_object_unref(filter);
}

bool decodes(GMimeContentEncoding encoding) {
  return encoding == GMIME_CONTENT_ENCODING_BASE64 ||
         encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE ||
         encoding == GMIME_CONTENT_ENCODING_UUENCODE;
}

}  // namespace

bool asciiCompatible(const char* charset) {
  const char* canonical = g_mime_charset_canon_name(charset);
  std::string_view name = canonical != nullptr ? canonical : charset;
  if (isUtf8OrAscii(name) || startsWith(name, "iso-8859-") || startsWith(name, "windows-125")) {
    return true;
  }
  // Asked before the probe, which could not tell: ISO-2022 charsets shift by escape sequences, and
  // the probe holds no ESC byte.
  if (shiftsAscii(name)) return false;
  // One map for each thread needs no lock, and std::less<> lets find take the string_view without
  // building a string.
  thread_local std::map<std::string, bool, std::less<>> known;
  auto found = known.find(name);
  if (found != known.end()) return found->second;
  bool compatible = probeKeepsAscii(charset);
  known.emplace(std::string(name), compatible);
  return compatible;
}

PartText readPartText(GMimePart* part, int64_t cap, bool toUtf8) {
  PartText result;
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (content == nullptr) return result;
  GMimeStream* source = g_mime_data_wrapper_get_stream(content);
  if (source == nullptr) return result;
  GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);

  // The raw content once, for the check of its encoding.
  EncodingCheck check(encoding);
  if (encoding == GMIME_CONTENT_ENCODING_BASE64 ||
      encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE) {
    g_mime_stream_reset(source);
    checkStream(source, check);
    if (const char* fault = check.fault()) result.warnings.emplace_back(fault);
  }

  // The check may have read the source to its end, so it is wound back, or the filters would get
  // nothing.
  g_mime_stream_reset(source);
  GMimeStream* filtered = g_mime_stream_filter_new(source);
  // Decoding is added first, since filters run in the order they are added and the charset applies
  // to the decoded bytes.
  if (decodes(encoding)) addFilter(filtered, g_mime_filter_basic_new(encoding, FALSE));
  const char* charset = charsetOf(part);
  if (charset != nullptr) {
    const char* canonical = g_mime_charset_canon_name(charset);
    // With toUtf8, ISO-8859-1 is converted; without it the bytes stay, since their ASCII range
    // already reads as ASCII. UTF-16 is converted either way.
    bool convert = toUtf8 ? !isUtf8OrAscii(canonical != nullptr ? canonical : charset)
                          : !asciiCompatible(charset);
    if (convert) {
      GMimeFilter* filter = g_mime_filter_charset_new(charset, "UTF-8");
      if (filter != nullptr) {
        addFilter(filtered, filter);
        result.converted = true;
      } else {
        result.warnings.push_back("unknown charset " + std::string(charset) +
                                  ", searched as it stands");
      }
    }
  }
  result.cut = readCapped(filtered, cap, result.text);
  g_object_unref(filtered);
  return result;
}

}  // namespace dsig::mail
