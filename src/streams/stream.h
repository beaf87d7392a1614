#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace dsig {

enum class StreamKind { text, byte };
enum class Access { closed, reading, writing };

constexpr std::size_t streamBufferSize = 16384;

struct Stream {
  Stream(std::string_view name, StreamKind streamKind, int standardHandle = -1);
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream();

  std::string internalName;
  StreamKind kind;
  int standardHandle;  // 0, 1 or 2 for the standard streams, else -1
  bool bound = false;
  std::string binding;
  bool bindingChanged = false;
  bool isDirectory = false;
  int handle = -1;
  bool ownsHandle = false;
  Access access = Access::closed;
  bool isTerminal = false;
  uint8_t current = 0;
  bool pending = true;
  bool atEndFlag = false;
  bool endOfLine = false;
  bool afterLineEnd = false;
  std::unique_ptr<uint8_t[]> readBuffer;
  std::size_t readPos = 0;
  std::size_t readLen = 0;
  std::size_t readSize = streamBufferSize;  // the most one platform read asks for
};

extern Stream standardInput;
extern Stream standardOutput;
extern Stream standardError;

struct StreamFailure {
  int number = 0;
  std::string message;  // template filled in, platform reason appended
};

extern StreamFailure streamFailure;

// Ends the run with the pending failure's report, if there is one.
void checkStreamFailure(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());

inline constexpr int noReason = -2147483647 - 1;

// Records a failure unless one is pending: the template's "%" becomes the
// subject, and unless reason is noReason the platform's text for that error
// number is appended in parentheses.
void setStreamFailure(int number, std::string_view templ, std::string_view subject, int reason);
// The same, with the failing stream's description as the subject.
void failStream(const Stream& stream, int number, std::string_view templ, int reason);
void clearStreamFailure();

// "Input", "Output", "StdErr", or "file `name'".
std::string describeStream(const Stream& stream);

// The descriptors that stand for the process's standard handles; tests and
// fuzzers point them elsewhere. Resets the three standard streams.
void setStandardHandles(int in, int out, int err);
// The descriptor that stands for the process's handle 0, 1 or 2.
int processHandle(int which);
void resetStandardStreams();

// Bookkeeping shared with the named-stream operations: every open stream is
// listed so that the common end can close it.
void registerOpen(Stream& stream);
// Opens the stream on the handle, ready to read its first element or to write.
void attachHandle(Stream& stream, int handle, bool owns, Access access);
void markClosed(Stream& stream);

// Closes every open stream, reporting nothing (the common end).
void closeAllStreams();

struct LineEnd {};
inline constexpr LineEnd lineEnd{};

// Collects one call's items and hands them to the platform before returning.
class TextWriter {
 public:
  explicit TextWriter(Stream& stream) : stream_(stream) {}
  ~TextWriter() { flush(); }
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  void add(std::string_view text);
  void add(char c);
  void add(long long value);
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, char> &&
           !std::is_same_v<T, bool>) void add(T value) {
    add(static_cast<long long>(value));
  }
  void add(LineEnd);
  void flush();

 private:
  Stream& stream_;
  std::size_t length_ = 0;
  char buffer_[streamBufferSize];
};

template <class... Items>
void writeText(Stream& stream, const Items&... items) {
  TextWriter writer(stream);
  (writer.add(items), ...);
}

inline void TextWriter::add(LineEnd) { add('\n'); }

// Hands bytes to the platform, repeating partial and interrupted writes;
// records 466 or 467 on failure. Used by writeText and putByte.
void writeBytes(Stream& stream, const char* bytes, std::size_t length);

}  // namespace dsig
