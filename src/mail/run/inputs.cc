/*
 * Turns the names a run was given, or read from a list, into calls on a visitor. inputNames makes
 * the list of names, and visitInput takes one of them and walks it where it is a directory.
 * InputWalk treats a directory as a Maildir or as a plain tree, and comes back to the same choice
 * for the directories below it. Names are visited in sorted order, and the visitor's going() is
 * asked before each one, so a walk can stop early.
 */
#include "mail/run/inputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

namespace dsig::mail {

namespace {

// "box" and "box/" both give "box/cur".
std::string joined(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  return path.append(name);
}

// What a name below a directory is: the link itself, unless links are
// followed. False with errno set when it cannot be told.
bool statBelow(const std::string& path, const WalkRules& rules, struct stat& status) {
  return (rules.followLinks ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status)) == 0;
}

// A path whose status cannot be told counts as no directory, without a report.
bool isDirectoryBelow(const std::string& path, const WalkRules& rules) {
  struct stat status;
  return statBelow(path, rules, status) && S_ISDIR(status.st_mode);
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
    // readdir returns null both at the end and on an error; only errno tells them apart.
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      // Offsets, not pointers, since text_ may move as it grows. Names "b" and "ab" get offsets 0
      // and 2, which sorting turns into 2 and 0.
      offsets_.push_back(static_cast<uint32_t>(text_.size()));
      text_.append(name).push_back('\0');
    }
    // Taken before closedir, which may change errno.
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

class InputWalk {
 public:
  InputWalk(const WalkRules& rules, InputVisitor& visitor) : rules_(rules), visitor_(visitor) {}

  void directory(const std::string& path, const struct stat& status) {
    // Only a followed link can lead back into a directory being walked.
    std::pair<dev_t, ino_t> id{status.st_dev, status.st_ino};
    // walking_ holds just the directories from the start down to here, so a directory reached by
    // two links side by side is walked twice; only a loop is refused.
    if (std::find(walking_.begin(), walking_.end(), id) != walking_.end()) {
      return visitor_.warned(path, "a link back into a directory above it, not followed");
    }
    walking_.push_back(id);
    if (isMaildir(path, rules_)) {
      maildir(path);
    } else {
      tree(path);
    }
    walking_.pop_back();
  }

 private:
  // Each name read, or the failure to read the directory.
  template <class Each>
  void forEachName(const std::string& directory, Each&& each) {
    Names names;
    int error = 0;
    // A directory that fails partway is reported, and the names read before the failure are still
    // visited.
    if (!names.read(directory, error)) visitor_.failed(directory, error);
    for (std::size_t i = 0; i < names.size() && visitor_.going(); ++i) each(names[i]);
  }

  // Anything neither a directory nor a regular file is passed over in silence; that includes links
  // where they are not followed, as lstat shows the link itself.
  void tree(const std::string& directory) {
    forEachName(directory, [&](std::string_view name) {
      std::string path = joined(directory, name);
      struct stat status;
      if (!statBelow(path, rules_, status)) {
        visitor_.failed(path, errno);
      } else if (S_ISDIR(status.st_mode)) {
        this->directory(path, status);
      } else if (S_ISREG(status.st_mode)) {
        visitor_.file(path, FileKind::any);
      }
    });
  }

  // Visits the mails in cur, then those in new, and after them the subfolders, whose names begin
  // with a dot. Other entries of the Maildir are not looked at.
  void maildir(const std::string& directory) {
    for (std::string_view sub : {"cur", "new"}) {
      std::string folder = joined(directory, sub);
      if (isDirectoryBelow(folder, rules_)) messages(folder);
    }
    if (!rules_.folders) return;
    forEachName(directory, [&](std::string_view name) {
      if (name.front() != '.') return;
      std::string path = joined(directory, name);
      struct stat status;
      if (statBelow(path, rules_, status) && S_ISDIR(status.st_mode) && isMaildir(path, rules_)) {
        // Goes through directory again, so that the check for loops covers subfolders too.
        this->directory(path, status);
      }
    });
  }

  void messages(const std::string& folder) {
    forEachName(folder, [&](std::string_view name) {
      if (name.front() == '.') return;  // no message: a client's own file
      std::string path = joined(folder, name);
      struct stat status;
      if (!statBelow(path, rules_, status)) {
        visitor_.failed(path, errno);
      } else if (S_ISREG(status.st_mode)) {
        visitor_.file(path, FileKind::message);
      }
    });
  }

  const WalkRules& rules_;
  InputVisitor& visitor_;
  // Device and inode of each directory now open in the walk, outermost first.
  std::vector<std::pair<dev_t, ino_t>> walking_;
};

// Reads the whole list: the names are few beside the mail they name.
bool readList(int fd, std::string& text, int& error) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      return false;
    }
    if (n == 0) return true;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

// Either folder is enough; a directory with only "new" counts as well.
bool isMaildir(const std::string& directory, const WalkRules& rules) {
  return isDirectoryBelow(joined(directory, "cur"), rules) ||
         isDirectoryBelow(joined(directory, "new"), rules);
}

void visitInput(const std::string& name, const WalkRules& rules, InputVisitor& visitor) {
  if (name == "-") return visitor.standardInput();
  struct stat status;
  // stat, not statBelow: a link named outright is followed whatever the rules say about links
  // below a directory.
  if (::stat(name.c_str(), &status) != 0) return visitor.failed(name, errno);
  if (!S_ISDIR(status.st_mode)) return visitor.file(name, FileKind::any);
  InputWalk(rules, visitor).directory(name, status);
}

bool inputNames(const InputList& list, std::vector<std::string>& names, int& error) {
  names = list.named;
  if (list.file.empty()) {
    // Standard input stands in only where no list was given; an empty list adds no names.
    if (names.empty()) names.emplace_back("-");
    return true;
  }
  bool fromStandardInput = list.file == "-";
  int fd = fromStandardInput ? 0 : ::open(list.file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return false;
  }
  std::string text;
  bool read = readList(fd, text, error);
  // The error of a failed read is already copied out, so this close cannot disturb it.
  if (!fromStandardInput) ::close(fd);
  if (!read) return false;
  for (std::size_t start = 0; start < text.size();) {
    // The last name needs no separator after it, and empty names are dropped. With a newline as
    // separator, "a\n\nb" gives "a" from 0 to 1, nothing at 2, and "b" from 3 to 4.
    std::size_t end = std::min(text.find(list.separator, start), text.size());
    if (end > start) names.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

}  // namespace dsig::mail
