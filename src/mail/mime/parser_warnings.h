#pragma once

// Hands GMime's parser the function that hears its warnings. Newer GMime
// (3.2.15, in Debian 13) also takes a function that frees the data, older
// (3.2.13, in Debian 12) does not; the data here is not the parser's to
// free, so none is given.

#include <gmime/gmime.h>

namespace dsig::mail {

template <class ParserOptions>
void setParserWarnings(ParserOptions* options, GMimeParserWarningFunc warned, gpointer data) {
  if constexpr (requires {
                  g_mime_parser_options_set_warning_callback(options, warned, data, nullptr);
                }) {
    g_mime_parser_options_set_warning_callback(options, warned, data, nullptr);
  } else {
    g_mime_parser_options_set_warning_callback(options, warned, data);
  }
}

}  // namespace dsig::mail
