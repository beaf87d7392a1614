/*
 * Prints the banner to a chosen stream, or the whole help.
 */
#pragma once

namespace dsig {

struct Stream;

void printBanner(Stream& stream);
[[noreturn]] void printHelp();

}  // namespace dsig
