#pragma once
// Fixed tables brought to a count in tests.

namespace kota::test {

// Makes the table hold its first n entries, as they are (blank in a table never filled).
template <typename Table>
void FillTo(Table& table, int n) {
  if (table.Count() > n) table.Clear();
  while (table.Count() < n) table.Add();
}

}  // namespace kota::test
