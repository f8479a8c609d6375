/*
 * Checks that FormatGroupedNumber puts a comma between groups of three digits, terminates the
 * string and returns its buffer.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/number_format.h"

using namespace qm::platform;

TEST(NumberFormat, GroupsOfThree) {
  struct Case {
    uint32_t value;
    const char* text;
  } cases[] = {
      {0, "0"},          {999, "999"},         {1000, "1,000"},
      {65536, "65,536"}, {1234567, "1,234,567"}, {4294967295u, "4,294,967,295"},
  };
  for (const Case& c : cases) {
    char out[16];
    // Filling the buffer with 'x' means the string comparison passes only if the formatter wrote
    // its own terminating zero.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(FormatGroupedNumber(c.value, out), out);
    EXPECT_STREQ(out, c.text);
  }
}
