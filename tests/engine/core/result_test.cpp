#include "engine/core/result.h"

#include <gtest/gtest.h>

#include <memory>

namespace vornell {
namespace {

Result<int> half(int v) {
  if (v % 2 != 0) return fail("'" + std::to_string(v) + "' is odd");
  return v / 2;
}

TEST(Result, CarriesValueOrSentence) {
  auto good = half(8);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 4);
  auto bad = half(3);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "'3' is odd");
  EXPECT_EQ(bad.value_or(-1), -1);
}

TEST(Result, MovesOnlyValuesAndVoid) {
  Result<std::unique_ptr<int>> r(std::make_unique<int>(7));
  std::unique_ptr<int> p = std::move(r).value();
  EXPECT_EQ(*p, 7);
  Status s;
  EXPECT_TRUE(s.ok());
  Status f = fail("nope");
  EXPECT_EQ(f.error(), "nope");
}

}  // namespace
}  // namespace vornell
