// What a run writes of its outcomes in the modes that write a line a file
// (-l, -L, --count): each file once, in input order, when its last outcome
// is in; a file named twice is two files; a file that could not be read,
// or not read whole, is never said to hold no block.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/run/file_summary.h"
#include "mail/run/outcome.h"
#include "mail/run/settings.h"

namespace {

using namespace dsig::mail;

Outcome read(const std::string& file, int64_t index, int64_t blocks) {
  Outcome outcome;
  outcome.file = file;
  outcome.fileIndex = index;
  outcome.blocks = blocks;
  outcome.found = blocks > 0;
  return outcome;
}

// Mail number mail of the mbox file, the index-th input, not read, for the
// reason given.
Outcome unread(const std::string& file, int64_t index, int64_t mail, const std::string& reason) {
  MailRef ref;
  ref.place = {file, mail, true, index};
  return mailFailure(ref, reason);
}

// a: two mails, the second with blocks; b: no such file; a link left out;
// a again: none; c: one mail read, one that was not.
std::vector<Outcome> run() {
  return {read("a", 1, 0),
          read("a", 1, 2),
          failure("b", 2, ENOENT),
          notice("tree/up", "a link, not followed"),
          read("a", 3, 0),
          read("c", 5, 0),
          unread("c", 5, 2, "the process that read it ended by signal 9")};
}

struct Written {
  std::string out, err;
};

Written summarize(Options options) {
  FileSummary summary(settingsFor(options).summary, false);
  Written all;
  for (const Outcome& outcome : run()) {
    FileSummary::Written written = summary.take(outcome);
    all.out += written.out;
    all.err += written.err;
  }
  FileSummary::Written last = summary.finish();
  all.out += last.out;
  all.err += last.err;
  return all;
}

Options inMode(OutputMode mode, bool nul = false) {
  Options options;
  options.mode = mode;
  options.nullAfterName = nul;
  return options;
}

TEST(FileSummary, WritesEachFileOnceInItsMode) {
  struct Row {
    const char* name;
    Options options;
    std::string out;
  } rows[] = {
      {"-l", inMode(OutputMode::names), "a\n"},
      {"-lZ", inMode(OutputMode::names, true), std::string("a\0", 2)},
      {"-L", inMode(OutputMode::namesWithout), "a\n"},
      {"--count", inMode(OutputMode::count), "a:2\na:0\nc:0\n"},
      {"--count -Z", inMode(OutputMode::count, true),
       std::string("a\0"
                   "2\na\0"
                   "0\nc\0"
                   "0\n",
                   12)},
  };
  for (const Row& row : rows) {
    Written written = summarize(row.options);
    EXPECT_EQ(written.out, row.out) << row.name;
    EXPECT_EQ(written.err,
              "drimblesig-mail: b: No such file or directory\n"
              "drimblesig-mail: tree/up: a link, not followed\n"
              "drimblesig-mail: c: mail 2: the process that read it ended by signal 9\n")
        << row.name;
  }
}

TEST(FileSummary, NoMessagesAndQuietKeepTheirStreams) {
  Options silent = inMode(OutputMode::count);
  silent.noMessages = true;
  Written written = summarize(silent);
  EXPECT_EQ(written.out, "a:2\na:0\nc:0\n");
  EXPECT_EQ(written.err, "");

  Options quiet = inMode(OutputMode::names);
  quiet.quiet = true;
  FileSummary summary(settingsFor(quiet).summary, false);
  std::vector<Outcome> outcomes = run();
  EXPECT_EQ(summary.take(outcomes[0]).out, "");
  EXPECT_FALSE(summary.done());
  EXPECT_EQ(summary.take(outcomes[1]).out, "");
  EXPECT_TRUE(summary.done());
  EXPECT_EQ(summary.finish().out, "");
}

// An mbox cut short while it was read: every mail past its new end fails
// alike, and that is said once a file, at the first; each still fails.
TEST(FileSummary, SaysOnceAFileThatWasCutShort) {
  auto cut = [](const std::string& file, int64_t index, int64_t mail) {
    Outcome outcome = unread(file, index, mail, "the file was cut short while it was read");
    outcome.endedEarly = true;
    return outcome;
  };
  Options options = inMode(OutputMode::lines);
  FileSummary summary(settingsFor(options).summary, false);
  std::string err;
  for (int64_t mail = 3; mail <= 5000; ++mail) err += summary.take(cut("box", 1, mail)).err;
  err += summary.take(read("box", 1, 0)).err;
  err += summary.take(cut("box", 1, 5001)).err;
  err += summary.take(cut("other", 2, 7)).err;
  err += summary.take(cut("box", 3, 1)).err;  // named again: another file
  EXPECT_EQ(err,
            "drimblesig-mail: box: mail 3: the file was cut short while it was read\n"
            "drimblesig-mail: other: mail 7: the file was cut short while it was read\n"
            "drimblesig-mail: box: mail 1: the file was cut short while it was read\n");
}

// An mbox of bare "From " lines: the first few are told, the rest counted
// in one line once the file's outcomes are in, before the next file's.
TEST(FileSummary, CountsTheMailsOfNothingButAFromLinePastAFew) {
  auto empty = [](const std::string& file, int64_t index, int64_t mail) {
    Outcome outcome = unread(file, index, mail, "no mail could be read");
    outcome.failed = false;
    outcome.emptyMail = true;
    return outcome;
  };
  const std::string told = ": no mail could be read\n";
  for (int64_t count : {2, 3, 4, 100000}) {
    SCOPED_TRACE(count);
    Options options = inMode(OutputMode::lines);
    FileSummary summary(settingsFor(options).summary, false);
    std::string err;
    for (int64_t mail = 1; mail <= count; ++mail) err += summary.take(empty("box", 1, mail)).err;
    err += summary.take(empty("next", 2, 1)).err;
    err += summary.finish().err;
    std::string expected;
    for (int64_t mail = 1; mail <= std::min<int64_t>(count, 3); ++mail) {
      expected += "drimblesig-mail: box: mail " + std::to_string(mail) + told;
    }
    if (count > 3) {
      expected += "drimblesig-mail: box: " + std::to_string(count - 3) +
                  " more mails could not be read, each nothing but its From line\n";
    }
    expected += "drimblesig-mail: next: mail 1" + told;
    EXPECT_EQ(err, expected);
  }
}

// On a terminal a name is made safe for it; elsewhere it is written as it
// is, so that it can be opened.
TEST(FileSummary, NamesAreSafeOnATerminalOnly) {
  Options options = inMode(OutputMode::names);
  std::string odd = "we\tird\x1b[2J";
  for (bool terminal : {false, true}) {
    FileSummary summary(settingsFor(options).summary, terminal);
    EXPECT_EQ(summary.take(read(odd, 1, 1)).out, terminal ? "we\\tird\\x1b[2J\n" : odd + "\n");
  }
}

// Each mail's outcome counts its bytes and itself for the progress line,
// whatever became of it.
TEST(Outcomes, AMailCountsOnceForTheProgressLineWhateverBecameOfIt) {
  MailRef mail;
  mail.place = {"box", 3, true, 7};
  mail.inputBytes = 1234;
  for (const Outcome& outcome : {mailOutcome(mail), mailFailure(mail, "out of memory")}) {
    EXPECT_EQ(outcome.bytes, 1234);
    EXPECT_EQ(outcome.mails, 1);
    EXPECT_EQ(outcome.file, "box");
    EXPECT_EQ(outcome.fileIndex, 7);
  }
  EXPECT_TRUE(mailFailure(mail, "out of memory").failed);
  EXPECT_EQ(mailFailure(mail, "out of memory").err,
            "drimblesig-mail: box: mail 3: out of memory\n");
  EXPECT_FALSE(mailOutcome(mail).failed);
  // An input that cannot be read counts no mail; a notice belongs to no file.
  EXPECT_EQ(failure("gone", 2, ENOENT).mails, 0);
  EXPECT_EQ(notice("up", "a link").fileIndex, 0);
}

}  // namespace
