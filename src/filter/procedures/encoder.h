#pragma once

namespace dsig {

struct Codec;

// Reads the message into the number and pads it up to maxMessageBytes.
void readMessage(Codec& codec);
// Writes the separator, the comment and the digits to the output.
void writeBlock(Codec& codec);

}  // namespace dsig
