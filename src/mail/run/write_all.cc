/*
 * Writes a whole text to a descriptor by lending write(2) to writeUntilDone's retry loop.
 */
#include "mail/run/write_all.h"

#include <unistd.h>

namespace dsig::mail {

bool writeAll(int fd, std::string_view text) {
  return writeUntilDone(text.data(), text.size(), [fd](const char* data, std::size_t size) {
    return ::write(fd, data, size);
  });
}

}  // namespace dsig::mail
