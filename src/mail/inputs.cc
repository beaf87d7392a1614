/*
 * Turns one input name into calls on an InputVisitor. visitInput tells standard input, a file and
 * a directory apart; visitTree recurses through directories and hands each Maildir to
 * visitMaildir. Both walks list a directory whole through Names before visiting its entries, and
 * ask going() before each one.
 */
#include "mail/inputs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace dsig::mail {

namespace {

bool isDirectory(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string joined(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  return path.append(name);
}

// The names of a directory, sorted, in one block of memory: a Maildir of
// many thousand mails costs its names and an offset each.
class Names {
 public:
  bool read(const std::string& directory, int& error) {
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) {
      error = errno;
      return false;
    }
    // readdir returns null at the end and on an error alike; only errno tells them apart.
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      // Offsets stay valid when text_ moves as it grows. Reading "b" and then "a" gives offsets 0
      // and 2, which the sort turns into 2 and 0.
      offsets_.push_back(static_cast<uint32_t>(text_.size()));
      text_.append(name).push_back('\0');
    }
    // Saved at once, because closedir may change errno.
    error = errno;
    ::closedir(dir);
    std::sort(offsets_.begin(), offsets_.end(),
              [this](uint32_t a, uint32_t b) { return at(a) < at(b); });
    return error == 0;
  }
  std::size_t size() const { return offsets_.size(); }
  std::string_view operator[](std::size_t i) const { return at(offsets_[i]); }

 private:
  std::string_view at(uint32_t offset) const { return text_.c_str() + offset; }
  std::string text_;
  std::vector<uint32_t> offsets_;
};

void visitMaildir(const std::string& directory, InputVisitor& visitor) {
  for (std::string_view sub : {"cur", "new"}) {
    std::string folder = joined(directory, sub);
    // One of the two folders is enough to make a Maildir, so a missing one is passed over without
    // a report.
    if (!isDirectory(folder)) continue;
    Names names;
    int error = 0;
    // The names read before an error are kept, and are still visited after the report.
    if (!names.read(folder, error)) visitor.failed(folder, error);
    for (std::size_t i = 0; i < names.size() && visitor.going(); ++i) {
      if (names[i].front() == '.') continue;  // no message: a client's own file
      std::string path = joined(folder, names[i]);
      struct stat status;
      // lstat does not follow a symbolic link, so a link is neither a regular file nor a directory
      // and is skipped silently.
      if (::lstat(path.c_str(), &status) != 0) {
        visitor.failed(path, errno);
      } else if (S_ISREG(status.st_mode)) {
        visitor.file(path, FileKind::message);
      }
    }
  }
}

void visitTree(const std::string& directory, InputVisitor& visitor) {
  // Asked at every level. Of a Maildir only cur and new are read; its other subdirectories are not
  // entered.
  if (isMaildir(directory)) return visitMaildir(directory, visitor);
  Names names;
  int error = 0;
  if (!names.read(directory, error)) visitor.failed(directory, error);
  for (std::size_t i = 0; i < names.size() && visitor.going(); ++i) {
    std::string path = joined(directory, names[i]);
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) {
      visitor.failed(path, errno);
    } else if (S_ISDIR(status.st_mode)) {
      visitTree(path, visitor);
    } else if (S_ISREG(status.st_mode)) {
      visitor.file(path, FileKind::any);
    }
  }
}

}  // namespace

bool isMaildir(const std::string& directory) {
  return isDirectory(joined(directory, "cur")) || isDirectory(joined(directory, "new"));
}

void visitInput(const std::string& name, InputVisitor& visitor) {
  if (name == "-") return visitor.standardInput();
  struct stat status;
  // stat follows a link here, so a link that is itself the input name is read, unlike one met in
  // the walk.
  if (::stat(name.c_str(), &status) != 0) return visitor.failed(name, errno);
  if (S_ISDIR(status.st_mode)) return visitTree(name, visitor);
  visitor.file(name, FileKind::any);
}

}  // namespace dsig::mail
