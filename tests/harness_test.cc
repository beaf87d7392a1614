/*
 * Checks the child runner with small shell scripts and system commands whose output, exit status,
 * signal and files are known beforehand. A test takes a ChildRun, often from shell(), changes the
 * fields it is about and passes it to runChild; the last one goes through runProgram to the built
 * program. A run without a given directory gets a fresh one, so scripts can reuse file names
 * without meeting.
 */
#include "harness.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

ChildRun shell(const std::string& script) {
  ChildRun run;
  run.program = "/bin/sh";
  run.argv = {"sh", "-c", script};
  run.env = {"PATH=/usr/bin:/bin"};
  return run;
}

TEST(Harness, PassesTheExactArgumentVector) {
  // After -c and the script the next argument becomes $0, so "zero" goes there. printf repeats its
  // format per argument, which shows the empty one as two bars in a row.
  ChildRun run = shell("printf '%s|' \"$0\" \"$@\"");
  run.argv.insert(run.argv.end(), {"zero", "a b", "", "-x"});
  EXPECT_EQ(runChild(run).out, "zero|a b||-x|");
}

TEST(Harness, EmptyArgumentVectorLeavesNoInvocationName) {
  // Without arguments the shell reads its script from standard input.
  ChildRun run;
  run.program = "/bin/sh";
  run.argv = {};
  run.stdinBytes = "echo \"[$0]\"\n";
  EXPECT_EQ(runChild(run).out, "[]\n");
}

TEST(Harness, PassesTheExactEnvironment) {
  ChildRun run;
  run.program = "/usr/bin/env";
  run.argv = {"env"};
  run.env = {"A=1", "posixly_correct=", "B=x y"};
  EXPECT_EQ(runChild(run).out, "A=1\nposixly_correct=\nB=x y\n");
  run.env = {};
  EXPECT_EQ(runChild(run).out, "");
}

TEST(Harness, FeedsLargeInputWhileDrainingOutput) {
  std::string input;
  // Three million bytes far exceed a pipe's usual 64 KiB, so a runner that wrote it all before
  // reading would hang. Counting makes the lines differ, so a lost or repeated piece shows.
  for (int i = 0; input.size() < 3'000'000; ++i) input += std::to_string(i) + '\n';
  ChildRun run = shell("cat; cat /dev/null >&2; echo done >&2");
  run.stdinBytes = input;
  ChildResult result = runChild(run);
  EXPECT_EQ(result.out, input);
  EXPECT_EQ(result.err, "done\n");
  EXPECT_EQ(result.status, 0);
}

TEST(Harness, EmptyInputIsEndOfFileAndClosedInputIsNoDescriptor) {
  // $$ is the shell, not the readlink process, whose own redirections change its descriptors. The
  // probe prints only when the shell has no descriptor 0.
  const char* probe = "readlink /proc/$$/fd/0 >/dev/null 2>&1 || echo closed";
  EXPECT_EQ(runChild(shell(std::string("wc -c; ") + probe)).out, "0\n");
  ChildRun run = shell(probe);
  run.closeStdin = true;
  EXPECT_EQ(runChild(run).out, "closed\n");
}

TEST(Harness, ReportsExitStatusAndSignal) {
  ChildResult exited = runChild(shell("echo out; echo err >&2; exit 7"));
  EXPECT_EQ(exited.out, "out\n");
  EXPECT_EQ(exited.err, "err\n");
  EXPECT_EQ(exited.status, 7);
  EXPECT_EQ(exited.signal, 0);
  ChildResult killed = runChild(shell("kill -TERM $$"));
  EXPECT_EQ(killed.status, -1);
  EXPECT_EQ(killed.signal, SIGTERM);
}

TEST(Harness, CreatesAndCollectsTopLevelRegularFiles) {
  // The script removes gone, and sub/inner lies a level down, so neither is in the result.
  ChildRun run = shell("cat in.txt in.txt >out.txt; rm gone; mkdir sub; echo x >sub/inner");
  run.files = {{"in.txt", "abc"}, {"gone", ""}};
  ChildResult result = runChild(run);
  std::map<std::string, std::string> expected{{"in.txt", "abc"}, {"out.txt", "abcabc"}};
  EXPECT_EQ(result.files, expected);
}

TEST(Harness, UsesAGivenWorkingDirectoryAndLeavesIt) {
  std::string pattern = (std::filesystem::temp_directory_path() / "harness-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  ChildRun run = shell("pwd; echo kept >k");
  run.cwd = pattern;
  ChildResult result = runChild(run);
  // With no PWD in its environment the shell prints the path with links resolved, hence canonical.
  EXPECT_EQ(result.out, std::filesystem::canonical(pattern).string() + "\n");
  EXPECT_EQ(result.files.at("k"), "kept\n");
  EXPECT_TRUE(std::filesystem::exists(pattern + "/k"));
  std::filesystem::remove_all(pattern);
}

TEST(Harness, RedirectsOrClosesStandardOutput) {
  ChildRun run = shell("echo hi");
  run.stdoutPath = "o.txt";
  ChildResult redirected = runChild(run);
  EXPECT_EQ(redirected.out, "");
  EXPECT_EQ(redirected.files.at("o.txt"), "hi\n");
  run = shell("echo e >&2");
  run.stderrPath = "e.txt";
  ChildResult errRedirected = runChild(run);
  EXPECT_EQ(errRedirected.err, "");
  EXPECT_EQ(errRedirected.files.at("e.txt"), "e\n");
  run = shell("readlink /proc/$$/fd/1 2>/dev/null || echo closed >&2; true");
  run.closeStdout = true;
  EXPECT_EQ(runChild(run).err, "closed\n");
}

TEST(Harness, ReaderThatHasGoneGivesTheChildSigpipe) {
  ChildRun run = shell("echo x");
  run.stdoutReaderGone = true;
  ChildResult result = runChild(run);
  EXPECT_EQ(result.status, -1);
  EXPECT_EQ(result.signal, SIGPIPE);
}

// The shell is the machine's own, under an emulator too, and gives the
// status of the machine's signal number.
TEST(Harness, FileSizeLimitWithAndWithoutSigxfsz) {
  if (underEmulator()) {
    std::string host = runChild(shell("sh -c 'kill -s XFSZ $$'; echo $?")).out;
    if (host != std::to_string(128 + SIGXFSZ) + "\n") {
      GTEST_SKIP() << "the host's shell reports SIGXFSZ as status " << host.substr(0, 3)
                   << ", this target's would be " << 128 + SIGXFSZ;
    }
  }
  // head is a child of the shell, so the shell outlives it and prints 128 plus the signal number.
  // The first write is cut short at 1000 bytes and the next raises SIGXFSZ; with the signal
  // ignored it fails instead and head exits with 1.
  ChildRun run = shell("head -c 5000 /dev/zero >f; echo $?");
  run.fileSizeLimit = 1000;
  ChildResult killed = runChild(run);
  EXPECT_EQ(killed.out, std::to_string(128 + SIGXFSZ) + "\n");
  EXPECT_EQ(killed.files.at("f").size(), 1000u);
  run.ignoreSigxfsz = true;
  ChildResult refused = runChild(run);
  EXPECT_EQ(refused.out, "1\n");
  EXPECT_EQ(refused.files.at("f").size(), 1000u);
}

TEST(Harness, AddressSpaceLimit) {
  if (underEmulator()) GTEST_SKIP() << emulatedAddressSpace;
  ChildRun run = shell("ulimit -v");
  // 256 << 20 is 268435456 bytes; ulimit counts units of 1024, hence 262144.
  run.addressSpaceLimit = 256LL << 20;
  EXPECT_EQ(runChild(run).out, "262144\n");
}

TEST(Harness, TimeoutKillsTheChild) {
  // exec turns the shell itself into sleep. Otherwise SIGKILL could end the shell and leave sleep
  // running.
  ChildRun run = shell("exec sleep 600");
  run.timeoutSeconds = 1;
  ChildResult result = runChild(run);
  EXPECT_EQ(result.status, -1);
  EXPECT_EQ(result.signal, SIGKILL);
}

TEST(Harness, RunProgramUsesTheBuiltProgramWithoutEnvironment) {
  EXPECT_EQ(programPath(), DRIMBLESIG_BINARY);
  // Were POSIXLY_CORRECT passed on, the option after "-" would be ignored.
  ::setenv("POSIXLY_CORRECT", "1", 1);
  ChildResult result = runProgram({"-d", "-", "-q"});
  ::unsetenv("POSIXLY_CORRECT");
  EXPECT_EQ(result.err, "drimblesig: invalid option -- q\n");
  EXPECT_EQ(result.status, 0);
  // The default 4 lines of 72 columns give 288 characters, and one holds less than a byte, so 300
  // bytes cannot fit.
  ChildResult fed = runProgram({"-N"}, std::string(300, 'm'));
  EXPECT_EQ(fed.err, "drimblesig: message too long\n");
  EXPECT_EQ(fed.status, 1);
}

}  // namespace
