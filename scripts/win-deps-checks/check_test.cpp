// googletest and gmock link and run, with the header-only check beside them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

int HeaderOnlyLibrariesWork();

TEST(Check, LibrariesWork) {
  EXPECT_EQ(HeaderOnlyLibrariesWork(), 5);
  EXPECT_THAT(std::string("linkloom"), ::testing::HasSubstr("loom"));
}
