#include <isa-l/igzip_lib.h>

#include "mail/run/inflater.h"

namespace dsig::mail {

namespace {

class IsalInflater : public Inflater {
 public:
  IsalInflater() { restart(); }

  void restart() override {
    // Its init leaves some of the state as it was, which spoilt data may
    // then read: what a spoilt gzip gives would hang on what came before.
    stream_ = inflate_state{};
    isal_inflate_init(&stream_);
    // The header is read here, in a record that lasts from one call to the
    // next: isal_inflate reads it into one of its own, which loses its
    // place where the header comes in more than one piece, as from a pipe.
    isal_gzip_header_init(&header_);
    headerRead_ = false;
    // The trailer checked, as zlib does.
    stream_.crc_flag = ISAL_GZIP_NO_HDR_VER;
  }

  Step inflate(std::string_view& in, char*& out, std::size_t& room) override {
    int result = inflateStep(stream_, in, out, room, [&] {
      if (!headerRead_) {
        int read = isal_read_gzip_header(&stream_, &header_);
        if (read == ISAL_END_INPUT) return ISAL_DECOMP_OK;  // more of it to come
        if (read != ISAL_DECOMP_OK) return read;
        headerRead_ = true;
      }
      return isal_inflate(&stream_);
    });
    // Where a member ends, ISA-L gives back the bytes it had read ahead,
    // which may stand before in: up to inflateLookBehind of them, which the
    // caller keeps. On spoilt data it may give back more: that input is
    // given up.
    const char* next = reinterpret_cast<const char*>(stream_.next_in);
    if (result != ISAL_DECOMP_OK || next + inflateLookBehind < in.data()) {
      in = in.substr(in.size());
      return Step::corrupt;
    }
    in = std::string_view(next, static_cast<std::size_t>(in.data() + in.size() - next));
    // Finished once the trailer is read and all it stood for written out.
    return stream_.block_state == ISAL_BLOCK_FINISH ? Step::memberEnded : Step::going;
  }

 private:
  inflate_state stream_{};
  isal_gzip_header header_{};
  bool headerRead_ = false;
};

}  // namespace

std::unique_ptr<Inflater> isalInflater() { return std::make_unique<IsalInflater>(); }

}  // namespace dsig::mail
