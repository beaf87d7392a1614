// The reader cuts every kind of input into the mails it holds, numbered in
// order, each standing for its share of the input's bytes: a regular mbox by
// the byte ranges of its mails, gzip and a FIFO by their bytes. With no
// worker to be had, each mail comes back as an error that names it, which
// shows what the reader handed on.

#include <fcntl.h>
#include <gmime/gmime.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "mail/run/reader.h"
#include "mail/run/settings.h"
#include "mail/run/spawner.h"
#include "mail/run/worker_serve.h"

namespace {

using namespace dsig::mail;

struct Read {
  Outcomes outcomes;
  int64_t bytes = 0;
  std::vector<std::size_t> jobs;  // the mails of each job
};

Read readAll(const std::vector<std::string>& inputs) {
  const WorkerSettings settings = settingsFor(Options{}).workers;
  Read read;
  Pool pool(
      0, 8, [&] { return std::make_unique<WorkerState>(settings, nullptr, ECHILD); },
      [&](Outcomes& outcomes) {
        read.jobs.push_back(outcomes.size());
        for (Outcome& outcome : outcomes) {
          read.bytes += outcome.bytes;
          read.outcomes.push_back(std::move(outcome));
        }
        return true;
      });
  Reader reader(pool, settings.read);
  for (const std::string& input : inputs) visitInput(input, WalkRules{}, reader);
  reader.finish();
  pool.finish();
  return read;
}

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_mime_init();
    dir_ = ::testing::TempDir() + "reader-test-" + std::to_string(::getpid());
    ::mkdir(dir_.c_str(), 0700);
  }
  void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string write(const std::string& name, const std::string& data) const {
    std::ofstream(path(name), std::ios::binary) << data;
    return path(name);
  }

  // An mbox of more mails than one job holds, of growing sizes.
  static std::string mbox(int mails) {
    std::string text;
    for (int n = 1; n <= mails; ++n) {
      text += "From a@example.org Mon Jan  1 00:00:00 2024\nSubject: " + std::to_string(n) +
              "\n\n" + std::string(static_cast<std::size_t>(n % 97) * 40, 'x') + "\n\n";
    }
    return text;
  }

  static void expectMails(const Read& read, const std::string& name, int mails, int64_t bytes) {
    ASSERT_EQ(read.outcomes.size(), static_cast<std::size_t>(mails));
    for (int n = 1; n <= mails; ++n) {
      const Outcome& outcome = read.outcomes[static_cast<std::size_t>(n - 1)];
      EXPECT_EQ(outcome.file, name);
      EXPECT_EQ(outcome.fileIndex, 1);
      EXPECT_EQ(outcome.mails, 1);
      EXPECT_EQ(
          outcome.err.rfind("drimblesig-mail: " + name + ": mail " + std::to_string(n) + ": ", 0),
          0u)
          << outcome.err;
    }
    EXPECT_EQ(read.bytes, bytes);
  }

  std::string dir_;
};

TEST_F(ReaderTest, CutsAnMboxIntoItsMailsWhateverItComesIn) {
  std::string text = mbox(700);
  std::string plain = write("box.mbox", text);
  expectMails(readAll({plain}), plain, 700, static_cast<int64_t>(text.size()));

  std::string gz = path("box.mbox.gz");
  ASSERT_EQ(std::system(("gzip -c '" + plain + "' > '" + gz + "'").c_str()), 0);
  struct stat status;
  ASSERT_EQ(::stat(gz.c_str(), &status), 0);
  // Progress counts gzip by the compressed bytes read, the share that the
  // time left is reckoned from.
  expectMails(readAll({gz}), gz, 700, status.st_size);

  std::string fifo = path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << text; });
  Read piped = readAll({fifo});
  writer.join();
  expectMails(piped, fifo, 700, static_cast<int64_t>(text.size()));
}

TEST_F(ReaderTest, NumbersTheFilesAsTheyAreVisited) {
  std::string one = write("one.eml", "Subject: one\n\nx\n");
  std::string box = write("two.mbox", mbox(2));
  Read read = readAll({one, box, one, path("missing")});
  ASSERT_EQ(read.outcomes.size(), 5u);
  std::vector<int64_t> indexes;
  for (const Outcome& outcome : read.outcomes) indexes.push_back(outcome.fileIndex);
  EXPECT_EQ(indexes, (std::vector<int64_t>{1, 2, 2, 3, 4}));
  EXPECT_EQ(read.outcomes[4].err,
            "drimblesig-mail: " + path("missing") + ": No such file or directory\n");
}

// Files of one message go many to a job, which one worker reads in turn:
// one a job would cost a round trip each.
TEST_F(ReaderTest, HandsOnFilesOfOneMessageManyToAJob) {
  std::string one = write("one.eml", "Subject: one\n\nx\n");
  Read read = readAll(std::vector<std::string>(2 * Reader::filesPerJob + 6, one));
  EXPECT_EQ(read.jobs, (std::vector<std::size_t>{Reader::filesPerJob, Reader::filesPerJob, 6}));
}

int openDescriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

// A spawner whose workers answer each mail with its bytes.
std::unique_ptr<Spawner> echoingWorkers(const WorkerSettings& settings) {
  return Spawner::start([&settings](int socket) {
    serveWorker(socket, settings.read,
                [](const MailPlace&, std::string_view raw, int64_t, const std::function<void()>&) {
                  MailAnswer reply;
                  reply.out = std::string(raw);
                  return reply;
                });
  });
}

// Reads the mbox by one worker, which starts on its mails only once the
// reader has split it and meanwhile has run: what meanwhile does to the
// file is what the worker meets. Each outcome goes to take.
void readWithAChangeMeanwhile(const WorkerSettings& settings, Spawner* spawner,
                              const std::string& box, const std::function<void()>& meanwhile,
                              const std::function<void(Outcome&)>& take) {
  Pool pool(
      1, 64, [&] { return std::make_unique<WorkerState>(settings, spawner, 0); },
      [&](Outcomes& outcomes) {
        for (Outcome& outcome : outcomes) take(outcome);
        return true;
      });
  std::promise<void> gate;
  std::shared_future<void> split = gate.get_future().share();
  pool.submit([split](WorkerState&) {
    split.wait();
    return Outcomes{};
  });
  Reader reader(pool, settings.read);
  visitInput(box, WalkRules{}, reader);
  reader.finish();
  meanwhile();
  gate.set_value();
  pool.finish();
}

// An mbox is read through the descriptor the reader opened, whatever
// becomes of its name before the workers read its mails: a mail client
// that rewrites it by rename, or a file deleted meanwhile. The workers
// answer each mail with its bytes; they start on the mbox's jobs only once
// the name has changed.
TEST_F(ReaderTest, ReadsAnMboxThroughItsDescriptorWhateverBecomesOfItsName) {
  const std::string text = mbox(600);
  const struct {
    const char* name;
    std::function<void(const std::string& box, const std::string& other)> change;
  } cases[] = {
      {"rewritten by rename",
       [](const std::string& box, const std::string& other) {
         ASSERT_EQ(std::rename(other.c_str(), box.c_str()), 0);
       }},
      {"deleted", [](const std::string& box, const std::string&) { ::unlink(box.c_str()); }},
  };
  const WorkerSettings settings = settingsFor(Options{}).workers;
  auto spawner = echoingWorkers(settings);
  ASSERT_TRUE(spawner);
  int before = openDescriptors();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string box = write("box.mbox", text);
    std::string other = write("other.mbox", mbox(3));
    std::string read;
    std::size_t mails = 0;
    readWithAChangeMeanwhile(
        settings, spawner.get(), box, [&] { c.change(box, other); },
        [&](Outcome& outcome) {
          read += outcome.out;
          mails += static_cast<std::size_t>(outcome.mails);
          EXPECT_EQ(outcome.err, "");
        });
    EXPECT_EQ(mails, 600u);
    EXPECT_TRUE(read == text) << "the mails read are not the mbox's";
    ::unlink(other.c_str());
  }
  // Closed with the last job.
  EXPECT_EQ(openDescriptors(), before);
}

// An mbox cut short after it was split: the mails past its new end are
// errors that say so, not mails read as far as they go with warnings that
// they were larger than the cap; those before it are read whole.
TEST_F(ReaderTest, AnMboxCutShortMeanwhileEndsTheMailsPastItsEnd) {
  const std::string text = mbox(600);
  std::string box = write("box.mbox", text);
  const WorkerSettings settings = settingsFor(Options{}).workers;
  auto spawner = echoingWorkers(settings);
  ASSERT_TRUE(spawner);
  Outcomes outcomes;
  readWithAChangeMeanwhile(
      settings, spawner.get(), box,
      [&] { ASSERT_EQ(::truncate(box.c_str(), static_cast<off_t>(text.size() / 2)), 0); },
      [&](Outcome& outcome) { outcomes.push_back(std::move(outcome)); });
  ASSERT_EQ(outcomes.size(), 600u);
  std::string whole;
  std::size_t cut = 0;
  for (const Outcome& outcome : outcomes) {
    if (!outcome.endedEarly) {
      EXPECT_EQ(cut, 0u) << "a mail read whole after one cut short";
      EXPECT_EQ(outcome.err, "");
      whole += outcome.out;
      continue;
    }
    ++cut;
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find(": the file was cut short while it was read\n"), std::string::npos)
        << outcome.err;
  }
  EXPECT_GT(cut, 0u);
  EXPECT_EQ(whole, text.substr(0, whole.size()));
  EXPECT_LE(whole.size(), text.size() / 2);
}

}  // namespace
