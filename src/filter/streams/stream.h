#pragma once

// The filter's streams and how a run ends, from the ground up: the failures
// they report (failure.h) and the loop that writes until all is taken
// (write_all.h); the stream records, their failure and their writes (here),
// with the output collected for the platform (collected.h); the end of a
// run, which closes every stream and writes the report (run_end.h); the
// program's storage (storage.h); the named and standard streams, read and
// written (named.h); and above them the collecting calls (collect.h), the
// calls that check for a failure (checked.h) and the random source
// (random.h). Includes base alone; the seams for tests are in seams.h.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "filter/streams/failure.h"

namespace dsig {

enum class StreamKind { text, byte };
enum class Access { closed, reading, writing };
// The three standard streams are described by their internal names whatever
// they are bound to; every other stream is named.
enum class StreamRole { named, standard };

constexpr std::size_t streamBufferSize = 16384;

struct Stream {
  // A named stream starts closed and unbound, a standard one open on its
  // process handle. Streams never move.
  Stream(std::string_view name, StreamKind streamKind, StreamRole role = StreamRole::named);
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream();

  std::string internalName;
  StreamKind kind;
  bool isStandard;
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
  bool reachedEnd = false;  // a read found the end; atEnd may read to find it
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
  std::string message;  // text with its subject, platform reason appended
  // The call site the report names when it is not where the failure is
  // checked (output handed over after its call returned); 0 otherwise.
  unsigned location = 0;
};

extern StreamFailure streamFailure;

// Records a failure unless one is pending; reason is the platform's error
// number, or noReason.
void setStreamFailure(const Failure& failure, std::string_view subject, int reason);
// The same, with the failing stream's description as the subject.
void failStream(const Stream& stream, const Failure& failure, int reason);
// The same, with a reason of the program's own.
void failStream(const Stream& stream, const Failure& failure, std::string_view reason);
// Inline: every read, write and check of a run asks it.
inline bool failurePending() { return streamFailure.number != 0; }
void clearStreamFailure();

// "Input", "Output", "StdErr", or "file `name'".
std::string describeStream(const Stream& stream);

// The descriptor that stands for the process's handle 0, 1 or 2; tests
// point these elsewhere.
int processHandle(int which);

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
// records writeFailed or writeCutShort (failure.h) on failure. Used by
// writeText and putByte, which hand over anything collected before.
void writeBytes(Stream& stream, const char* bytes, std::size_t length);

}  // namespace dsig
