#pragma once

// The inputs named on the command line, as the files to read, in order: a
// Maildir gives the messages in its cur/ and new/ by name, then those of its
// Maildir++ folders (its directories whose names begin with ".") by name;
// any other directory every regular file below it by name (a Maildir met
// there gives its messages). A symbolic link named as an input is followed;
// one met below it is left out unless the rules say to follow links.

#include <string>
#include <string_view>
#include <vector>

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
  // A name left out for a reason that is no error.
  virtual void warned(const std::string&, const std::string&) {}
  // Whether to go on with the next file.
  virtual bool going() const { return true; }
};

struct WalkRules {
  bool followLinks = false;  // inside directories too
  bool folders = true;       // a Maildir's Maildir++ folders
};

void visitInput(const std::string& name, const WalkRules& rules, InputVisitor& visitor);

// A directory whose cur/ or new/ is a directory, not a link to one unless
// links are followed.
bool isMaildir(const std::string& directory, const WalkRules& rules);

// Where the names of the inputs come from.
struct InputList {
  std::vector<std::string> named;  // on the command line
  std::string file;                // a list of more, "-" for standard input; empty: none
  char separator = '\n';           // between the list's names
};

// The names to visit: those of the command line, then those of the list,
// each read as the command line's are; standard input alone where there
// are none and no list. False, with errno's value in error, when the list
// cannot be read.
bool inputNames(const InputList& list, std::vector<std::string>& names, int& error);

}  // namespace dsig::mail
