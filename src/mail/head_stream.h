#pragma once

// A stream that gives some bytes already read from another stream and then
// the rest of that stream: how a pipe can be looked at before it is parsed.
// It reads forward only.

#include <gmime/gmime.h>

#include <string_view>

namespace dsig::mail {

// Takes the reference to source.
GMimeStream* headStreamNew(std::string_view head, GMimeStream* source);

}  // namespace dsig::mail
