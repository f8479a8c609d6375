#include "support/fresh_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_env.h"

namespace qmtest {
namespace {

// The test the child is for, and the file it creates once the test's body
// starts, so that a filter that matched nothing cannot pass for a run.
constexpr const char* kTestVariable = "QM_TEST_FRESH_PROCESS";
constexpr const char* kRanVariable = "QM_TEST_FRESH_PROCESS_RAN";

std::string RunningTest() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name();
}

}  // namespace

bool InFreshProcess() {
  const std::string test = RunningTest();
  const char* wanted = std::getenv(kTestVariable);
  if (wanted && test == wanted) {
    if (const char* ran = std::getenv(kRanVariable)) {
      std::FILE* marker = std::fopen(ran, "w");
      if (marker) std::fclose(marker);
    }
    return true;
  }

  TempDir dir;
  const std::string ran = dir.File("ran");
  // The child's environment is made before the fork: a program with threads
  // may do little more than exec in its child. It reports through its exit
  // status and its output only; a shard or report file meant for the parent
  // is not its to touch.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view variable(*entry);
    const std::string_view name = variable.substr(0, variable.find('='));
    if (name.starts_with("GTEST_") || name == kTestVariable || name == kRanVariable) continue;
    environment.emplace_back(variable);
  }
  environment.push_back(std::string(kTestVariable) + "=" + test);
  environment.push_back(std::string(kRanVariable) + "=" + ran);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe", filter = "--gtest_filter=" + test, brief = "--gtest_brief=1";
  char* argv[] = {self.data(), filter.data(), brief.data(), nullptr};

  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  if (child < 0) {
    ADD_FAILURE() << "could not start a process for " << test;
    return false;
  }
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  if (waited != child) {
    ADD_FAILURE() << "could not wait for the process of " << test;
    return false;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << test << " failed in a process of its own (status " << status << "); its output is above";
  EXPECT_TRUE(std::filesystem::exists(ran)) << test << " did not run in the process started for it";
  return false;
}

}  // namespace qmtest
