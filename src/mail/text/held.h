#pragma once

// A reference to a GMime object (a stream, a parser, a filter, a part, a
// message), released when its handle goes: on every path out, an early
// return or an exception as much as the end.

#include <gmime/gmime.h>

#include <memory>
#include <string_view>

namespace dsig::mail {

struct ReleaseReference {
  void operator()(void* object) const { g_object_unref(object); }
};

template <class Object>
using Held = std::unique_ptr<Object, ReleaseReference>;

// A parser over the bytes of text: the one way the mail program sets up
// GMime's parser.
inline Held<GMimeParser> parserOver(std::string_view text) {
  Held<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
  return Held<GMimeParser>(g_mime_parser_new_with_stream(stream.get()));
}

}  // namespace dsig::mail
