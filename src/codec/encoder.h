#pragma once

namespace dsig {

// Reads the message into the number and pads it up to maxMessageBytes.
void readMessage();
// Writes the separator, the comment and the digits to the output.
void writeBlock();

}  // namespace dsig
