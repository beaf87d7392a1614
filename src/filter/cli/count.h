#pragma once

#include <cstdint>
#include <string_view>

namespace dsig {

// The number syntax of --cols and --lines; ends the run with
// "invalid number" when the value is not one number.
int32_t parseCount(std::string_view value);

}  // namespace dsig
