#include "mail/source.h"

#include "mail/head_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace dsig::mail {

namespace {

constexpr std::string_view fromLine = "From ";

// Reads up to count bytes at the stream's start and gives a stream that
// still begins with them: the same one, set back, where it can seek, else
// those bytes and then the rest of it.
GMimeStream* peek(GMimeStream* stream, char* into, std::size_t count, std::size_t& got) {
  bool seekable =
      g_mime_stream_tell(stream) == 0 && g_mime_stream_seek(stream, 0, GMIME_STREAM_SEEK_SET) == 0;
  got = 0;
  // A filter may give nothing for a while: gunzip while it reads gzip's header.
  while (got < count) {
    ssize_t n = g_mime_stream_read(stream, into + got, count - got);
    if (n < 0 || (n == 0 && g_mime_stream_eos(stream))) break;
    got += static_cast<std::size_t>(n);
  }
  if (seekable && g_mime_stream_reset(stream) == 0) return stream;
  return headStreamNew({into, got}, stream);
}

// Small files are read whole at once: fewer calls than a stream that seeks
// for every part.
constexpr int64_t wholeReadLimit = 4 << 20;

GMimeStream* wholeFile(int fd, off_t start, std::size_t size, int& error) {
  GByteArray* bytes = g_byte_array_sized_new(static_cast<guint>(size));
  g_byte_array_set_size(bytes, static_cast<guint>(size));
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd, bytes->data + got, size - got, start + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (fd != 0) ::close(fd);
  if (error != 0) {
    g_byte_array_unref(bytes);
    return nullptr;
  }
  g_byte_array_set_size(bytes, static_cast<guint>(got));  // a file that shrank meanwhile
  return g_mime_stream_mem_new_with_byte_array(bytes);
}

GMimeStream* gunzipped(GMimeStream* stream) {
  GMimeStream* filtered = g_mime_stream_filter_new(stream);
  GMimeFilter* gunzip = g_mime_filter_gzip_new(GMIME_FILTER_GZIP_MODE_UNZIP, 0);
  g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered), gunzip);
  g_object_unref(gunzip);
  g_object_unref(stream);
  return filtered;
}

const char* warningText(GMimeParserWarning code) {
  switch (code) {
    case GMIME_WARN_MALFORMED_MULTIPART:
      return "a multipart without parts (a broken boundary?)";
    case GMIME_WARN_TRUNCATED_MESSAGE:
      return "the mail ends early";
    case GMIME_WARN_MALFORMED_MESSAGE:
      return "malformed mail";
    case GMIME_CRIT_INVALID_HEADER_NAME:
      return "invalid header name";
    case GMIME_CRIT_CONFLICTING_HEADER:
      return "conflicting headers";
    case GMIME_CRIT_CONFLICTING_PARAMETER:
      return "conflicting header parameters";
    case GMIME_CRIT_MULTIPART_WITHOUT_BOUNDARY:
      return "a multipart without a boundary";
    case GMIME_CRIT_NESTING_OVERFLOW:
      return "parts nested too deep for the parser";
    case GMIME_WARN_PART_WITHOUT_CONTENT:
      return "a part whose headers end at a boundary";
    case GMIME_CRIT_PART_WITHOUT_HEADERS_OR_CONTENT:
      return "a part without headers or content";
    default:
      return nullptr;  // common and harmless: duplicated headers, 8-bit headers, ...
  }
}

void onWarning(gint64, GMimeParserWarning code, const gchar* item, gpointer data) {
  const char* text = warningText(code);
  if (text == nullptr) return;
  std::string warning = text;
  if (item != nullptr && *item != '\0') warning.append(": ").append(item);
  auto& warnings = *static_cast<std::vector<std::string>*>(data);
  if (std::find(warnings.begin(), warnings.end(), warning) == warnings.end()) {
    warnings.push_back(std::move(warning));
  }
}

}  // namespace

OpenedSource openSource(int fd, int& error) {
  OpenedSource source;
  struct stat status;
  if (::fstat(fd, &status) != 0) {
    error = errno;
    if (fd != 0) ::close(fd);
    return source;
  }
  // Standard input may stand anywhere in its file: the rest is read.
  off_t start = S_ISREG(status.st_mode) ? ::lseek(fd, 0, SEEK_CUR) : -1;
  if (start >= 0) source.size = std::max<int64_t>(status.st_size - start, 0);
  if (S_ISDIR(status.st_mode)) {
    error = EISDIR;
    if (fd != 0) ::close(fd);
    return source;
  }
  GMimeStream* stream = source.size >= 0 && source.size <= wholeReadLimit
                            ? wholeFile(fd, start, static_cast<std::size_t>(source.size), error)
                        : S_ISREG(status.st_mode) ? g_mime_stream_fs_new(fd)
                                                  : g_mime_stream_pipe_new(fd);
  if (stream == nullptr) return source;
  // The stream on standard input leaves the descriptor open.
  if (GMIME_IS_STREAM_FS(stream)) g_mime_stream_fs_set_owner(GMIME_STREAM_FS(stream), fd != 0);
  if (GMIME_IS_STREAM_PIPE(stream)) {
    g_mime_stream_pipe_set_owner(GMIME_STREAM_PIPE(stream), fd != 0);
  }
  source.file = stream;
  std::array<char, 5> head{};
  std::size_t got = 0;
  stream = peek(stream, head.data(), 2, got);
  if (got == 2 && head[0] == '\x1f' && head[1] == '\x8b') {
    source.compressed = true;
    stream = gunzipped(stream);
  }
  stream = peek(stream, head.data(), fromLine.size(), got);
  source.mbox = std::string_view(head.data(), got) == fromLine;
  source.stream = stream;
  return source;
}

GMimeParserOptions* newParserOptions() { return g_mime_parser_options_new(); }

GMimeMessage* parseMessage(GMimeParser* parser, GMimeParserOptions* options,
                           std::vector<std::string>& warnings) {
  g_mime_parser_options_set_warning_callback(options, onWarning, &warnings);
  GMimeMessage* message = g_mime_parser_construct_message(parser, options);
  g_mime_parser_options_set_warning_callback(options, nullptr, nullptr);
  return message;
}

}  // namespace dsig::mail
