#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include <memory>

#include "codec/block_size.h"
#include "codec/codec.h"
#include "codec/scan.h"
#include "filter/cli/driver.h"
#include "filter/procedures/run_settings.h"
#include "filter/procedures/storage_check.h"
#include "filter/streams/run_end.h"
#include "filter/streams/seams.h"
#include "filter/streams/stream.h"
#include "support.h"

// Points the program's standard handles at temporary files for a case that
// runs in the test process, and reads back what went to them. With
// sharedOutput, standard output and standard error go to one file, so that
// the order of their bytes shows.
class CapturedHandles {
 public:
  explicit CapturedHandles(bool sharedOutput = false)
      : in_(std::tmpfile()), out_(std::tmpfile()), err_(sharedOutput ? nullptr : std::tmpfile()) {
    dsig::setStandardHandles(fileno(in_), fileno(out_), fileno(err_ != nullptr ? err_ : out_));
  }
  ~CapturedHandles() {
    dsig::setStandardHandles(0, 1, 2);
    std::fclose(in_);
    std::fclose(out_);
    if (err_ != nullptr) std::fclose(err_);
  }
  CapturedHandles(const CapturedHandles&) = delete;
  CapturedHandles& operator=(const CapturedHandles&) = delete;

  int inHandle() const { return fileno(in_); }
  int outHandle() const { return fileno(out_); }
  int errHandle() const { return fileno(err_ != nullptr ? err_ : out_); }
  std::string out() const { return contents(out_); }
  std::string err() const { return contents(err_ != nullptr ? err_ : out_); }

 private:
  static std::string contents(std::FILE* file) {
    std::string text;
    EXPECT_TRUE(support::readWhole(fileno(file), text));
    return text;
  }
  std::FILE* in_;
  std::FILE* out_;
  std::FILE* err_;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void spit(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A block's lines, columns and length of comment: the default block unless
// told.
struct BlockLayout {
  int32_t lines = 4;
  int32_t cols = 72;
  std::size_t commentLength = dsig::defaultComment.size();
};

// A case that runs part of the program in the test process, with its
// standard handles captured and the invocation name "prog" unless told. restart() puts
// the program back as before a run; the capture files go on collecting.
class InProcess : public testing::Test {
 protected:
  explicit InProcess(bool sharedOutput = false, std::string name = "prog")
      : sharedOutput_(sharedOutput), name_(std::move(name)) {}
  void SetUp() override {
    handles_ = std::make_unique<CapturedHandles>(sharedOutput_);
    restart();
  }
  void TearDown() override {
    handles_.reset();
    dsig::resetProgramState();
  }
  void restart() {
    dsig::resetProgramState();
    dsig::invocationName = name_;
  }
  std::string written() const { return handles_->out(); }
  std::string errors() const { return handles_->err(); }
  const CapturedHandles& captured() const { return *handles_; }

 private:
  bool sharedOutput_;
  std::string name_;
  std::unique_ptr<CapturedHandles> handles_;
};

// The same for the codec: a codec of the case's own, the settings at their
// defaults, the invocation name the program's, and no allocation limit that
// outlives the case.
class CodecInProcess : public InProcess {
 protected:
  CodecInProcess() : InProcess(false, "drimblesig") {}
  void SetUp() override {
    InProcess::SetUp();
    dsig::initSettings();
    codec = dsig::Codec{};
  }
  void TearDown() override {
    dsig::setAllocationLimit(-1);
    InProcess::TearDown();
  }
  // As the program does after each step: a refused request ends the run with
  // failure 853 and its size.
  void endIfRefused() const { dsig::checkStorage(codec); }

  // Sizes the codec for a block of this layout and creates its buffers, as
  // the program does before it reads.
  void sizeCodec(const BlockLayout& layout = {}) {
    dsig::sizeBlock(codec, layout.lines, layout.cols, layout.commentLength);
    ASSERT_TRUE(dsig::createBuffers(codec));
  }

  dsig::Codec codec;
};

// The status that call ends the run with, or -1 when it returns.
template <class Call>
int endStatus(Call&& call) {
  try {
    call();
  } catch (const dsig::RunEnd& end) {
    return end.status;
  }
  return -1;
}

// The same in a fresh temporary directory that is the working directory for
// the case and is removed after it. SIGPIPE is ignored meanwhile, so that a
// write to a pipe without a reader fails instead of ending the test process.
class InScratchDirectory : public InProcess {
 protected:
  void SetUp() override {
    oldPipeHandler_ = std::signal(SIGPIPE, SIG_IGN);
    oldCwd_ = std::filesystem::current_path();
    char pattern[] = "/tmp/dsig-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::filesystem::current_path(dir_);
    InProcess::SetUp();
  }
  void TearDown() override {
    InProcess::TearDown();
    std::filesystem::current_path(oldCwd_);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    std::signal(SIGPIPE, oldPipeHandler_);
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::filesystem::path oldCwd_;
  void (*oldPipeHandler_)(int) = SIG_DFL;
};

// A failure report line with its code location cut out, e.g.
// "prog: ... (error #466)". A location that is not lower-case hex without
// leading zeros stays in, and a report without any location is marked, so
// that neither can match an expected line.
inline std::string withoutLocation(const std::string& err) {
  static const std::regex missing(" \\(error #([0-9]+)\\)\n$");
  static const std::regex location(" \\(error #([0-9]+) at [1-9a-f][0-9a-f]*\\)\n$");
  std::string marked = std::regex_replace(err, missing, " (error #$1, no location)\n");
  return std::regex_replace(marked, location, " (error #$1)\n");
}
