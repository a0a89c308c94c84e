// The main function of every test program: runs the GoogleTest cases and tells ctest
// apart a program whose cases were all skipped (for example fetch cases started without
// their loopback peers) from one that passed, by exiting with the code CMake registers as
// the test's SKIP_RETURN_CODE.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  const bool allSkipped =
      unit.test_to_run_count() > 0 && unit.skipped_test_count() == unit.test_to_run_count();
  return rc == 0 && allSkipped ? LINKLOOM_ALL_SKIPPED_EXIT_CODE : rc;
}
