/*
 * Wraps one zlib stream as an Inflater: each call lends it the caller's buffers through
 * inflateStep, then turns zlib's result into a Step.
 */
#include <zlib.h>

#include <new>

#include "mail/run/inflater.h"

namespace dsig::mail {

namespace {

class ZlibInflater : public Inflater {
 public:
  ZlibInflater() {
    // 16 more than the window's bits: a gzip header and trailer, no other.
    if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~ZlibInflater() override { inflateEnd(&stream_); }
  // The stream owns memory that the destructor frees, so a copy would free it twice.
  ZlibInflater(const ZlibInflater&) = delete;
  ZlibInflater& operator=(const ZlibInflater&) = delete;

  // Keeps the memory and the gzip setting from the constructor, so one object serves many members
  // in turn.
  void restart() override { inflateReset(&stream_); }

  Step inflate(std::string_view& in, char*& out, std::size_t& room) override {
    int result =
        inflateStep(stream_, in, out, room, [&] { return ::inflate(&stream_, Z_NO_FLUSH); });
    // next_in has moved past what zlib consumed; the rest stays in the caller's view.
    in.remove_prefix(
        static_cast<std::size_t>(reinterpret_cast<const char*>(stream_.next_in) - in.data()));
    switch (result) {
      case Z_STREAM_END:
        return Step::memberEnded;
      case Z_OK:
      case Z_BUF_ERROR:  // no progress was possible: it wants more
        return Step::going;
      case Z_MEM_ERROR:
        throw std::bad_alloc();
      default:
        return Step::corrupt;
    }
  }

 private:
  z_stream stream_{};
};

}  // namespace

std::unique_ptr<Inflater> zlibInflater() { return std::make_unique<ZlibInflater>(); }

}  // namespace dsig::mail
