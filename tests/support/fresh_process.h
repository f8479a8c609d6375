#pragma once
// For tests that must meet the process as it starts: no Qt application made
// by an earlier test, the windows' library not yet loaded, the environment
// as it was. The test program runs itself again for that one test.
//
//   TEST(Windows, FirstLoad) {
//     if (!qmtest::InFreshProcess()) return;  // the parent has checked the child
//     ... the test's body, run in the child ...
//   }
namespace qmtest {

// In the child started for the running test: true. Anywhere else: starts
// that child, fails the test unless the child ran the test and passed, and
// returns false.
bool InFreshProcess();

}  // namespace qmtest
