#pragma once

// Opening what a file holds as a GMime stream: gunzipped where it starts
// with gzip's magic bytes, and told whether it is an mbox (it starts with a
// "From " line) or one message.

#include <gmime/gmime.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dsig::mail {

struct OpenedSource {
  GMimeStream* stream = nullptr;  // owned: g_object_unref
  GMimeStream* file = nullptr;    // the stream on the descriptor, for its position; not owned
  bool mbox = false;
  bool compressed = false;
  int64_t size = -1;  // of the file, where it has one
};

// Takes the descriptor (closed with the stream unless it is 0). Sets error
// (an errno value) and returns no stream when it cannot be read.
OpenedSource openSource(int fd, int& error);

// One message of a stream; warnings gets what the parser reported. NULL
// when there is none.
GMimeMessage* parseMessage(GMimeParser* parser, GMimeParserOptions* options,
                           std::vector<std::string>& warnings);

// The parser options that report warnings through parseMessage.
GMimeParserOptions* newParserOptions();

}  // namespace dsig::mail
