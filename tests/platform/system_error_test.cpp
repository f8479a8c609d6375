/*
 * Checks that ErrorText gives empty text for zero and unknown codes and the system message for a
 * known one, that the last error is held per thread, and that SaveErrno copies errno into it.
 */
#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

#include "platform/system_error.h"

using namespace qm::platform;

namespace {

TEST(SystemError, TextsAndThreadLocality) {
  EXPECT_EQ(ErrorText(0), "");
  EXPECT_EQ(ErrorText(ENOENT), "No such file or directory");
  EXPECT_EQ(ErrorText(987654), "");
  SetLastError(EACCES);
  int seenElsewhere = -1;
  // The new thread never set an error, so it reads 0 while this thread's EACCES stays put.
  std::thread([&] { seenElsewhere = LastError(); }).join();
  EXPECT_EQ(seenElsewhere, 0);
  EXPECT_EQ(LastError(), EACCES);
  errno = ENOSPC;
  EXPECT_EQ(SaveErrno(), ENOSPC);
  EXPECT_EQ(LastError(), ENOSPC);
}

}  // namespace
