#include <gtest/gtest.h>
#include "store/section_store.h"
TEST(Smoke, Builds) { quillet::SectionStore s; EXPECT_EQ(s.nextHandle(), 1); }
