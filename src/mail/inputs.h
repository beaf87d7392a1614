#pragma once

// The inputs named on the command line, as the files to read, in order: a
// Maildir gives the messages in its cur/ and new/ by name, any other
// directory every regular file below it by name (a Maildir met there gives
// its messages), without following symbolic links below a name given.

#include <string>
#include <string_view>

namespace dsig::mail {

enum class FileKind {
  message,  // a file of a Maildir: one message
  any,      // an mbox or one message, by its first line
};

class InputVisitor {
 public:
  virtual ~InputVisitor() = default;
  virtual void standardInput() = 0;
  virtual void file(const std::string& path, FileKind kind) = 0;
  // A name that could not be read: errno's value.
  virtual void failed(const std::string& path, int error) = 0;
  // Whether to go on with the next file.
  virtual bool going() const { return true; }
};

void visitInput(const std::string& name, InputVisitor& visitor);

bool isMaildir(const std::string& directory);

}  // namespace dsig::mail
