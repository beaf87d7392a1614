#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <source_location>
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
  bool registered = false;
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
void checkStreamFailure(std::source_location where = std::source_location::current());

// Records a failure unless one is pending. reasonErrno > 0 appends the
// platform's text for it; 0 appends nothing.
void setStreamFailure(int number, std::string_view templ, std::string_view subject,
                      int reasonErrno);
void clearStreamFailure();

// "Input", "Output", "StdErr", or "file `name'".
std::string describeStream(const Stream& stream);

// The descriptors that stand for the process's standard handles; tests and
// fuzzers point them elsewhere. Resets the three standard streams.
void setStandardHandles(int in, int out, int err);
void resetStandardStreams();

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
