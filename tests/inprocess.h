#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include <memory>

#include "cli/driver.h"
#include "cli/messages.h"
#include "cli/settings.h"
#include "codec/number.h"
#include "streams/stream.h"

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
    char buffer[4096];
    off_t offset = 0;
    for (ssize_t n; (n = ::pread(fileno(file), buffer, sizeof buffer, offset)) > 0; offset += n) {
      text.append(buffer, static_cast<std::size_t>(n));
    }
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

// The same for the codec: the settings hold their defaults, the invocation
// name is the program's, and no allocation limit outlives the case.
class CodecInProcess : public InProcess {
 protected:
  CodecInProcess() : InProcess(false, "drimblesig") {}
  void SetUp() override {
    InProcess::SetUp();
    dsig::initSettings();
  }
  void TearDown() override {
    dsig::setAllocationLimit(-1);
    InProcess::TearDown();
  }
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
