#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

#include "mail/run/inflater.h"

namespace dsig::mail {

namespace {

// zlib counts in uInt, which may be narrower than size_t.
constexpr std::size_t most = UINT_MAX;

class ZlibInflater : public Inflater {
 public:
  ZlibInflater() {
    // 16 more than the window's bits: a gzip header and trailer, no other.
    if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~ZlibInflater() override { inflateEnd(&stream_); }
  ZlibInflater(const ZlibInflater&) = delete;
  ZlibInflater& operator=(const ZlibInflater&) = delete;

  void restart() override { inflateReset(&stream_); }

  Step inflate(std::string_view& in, char*& out, std::size_t& room) override {
    std::size_t given = std::min(in.size(), most), space = std::min(room, most);
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream_.avail_in = static_cast<uInt>(given);
    stream_.next_out = reinterpret_cast<Bytef*>(out);
    stream_.avail_out = static_cast<uInt>(space);
    int result = ::inflate(&stream_, Z_NO_FLUSH);
    in.remove_prefix(given - stream_.avail_in);
    out += space - stream_.avail_out;
    room -= space - stream_.avail_out;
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
