#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/FixedTable.h"

namespace kota {
namespace {

TEST(FixedTable, NumbersFromOneRefusesBeyondItsCapacityAndReusesItsEntries) {
  FixedTable<std::string, 3> table;
  EXPECT_EQ(table.Count(), 0);
  EXPECT_EQ(table.begin(), table.end());
  ASSERT_TRUE(table.Add("one"));
  *table.Add() = "two";
  ASSERT_TRUE(table.Add("three"));
  EXPECT_TRUE(table.Full());

  // The fourth is refused and nothing changes.
  EXPECT_FALSE(table.Add("four"));
  EXPECT_EQ(table.Add(), nullptr);
  EXPECT_EQ(table.Count(), 3);
  EXPECT_EQ(table[1], "one");
  EXPECT_EQ(table[3], "three");
  EXPECT_EQ(std::vector<std::string>(table.begin(), table.end()),
            (std::vector<std::string>{"one", "two", "three"}));

  // Cleared, the table hands its entries out again as they were left, so their storage stays.
  const char* storage = table[1].data();
  table.Clear();
  EXPECT_EQ(table.Count(), 0);
  std::string* first = table.Add();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first, "one");
  EXPECT_EQ(first->data(), storage);
}

}  // namespace
}  // namespace kota
