// Records that a report picks out of a register, numbered from 1 in register
// order: how many, and the numbers of the first few, for lines such as
//
//   records left out, with a date that Add would refuse: 7 (records 1, 2, 3, 4, 5, ...)
//
// Only the first few numbers are kept, so that a register of any size takes
// the same memory however many of its records a report counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace desk {

inline constexpr std::size_t kRecordsListedAtMost = 5;

// Counts the record numbered `number` into `count`, keeping its number in
// `first` while `first` holds fewer than kRecordsListedAtMost.
inline void countListedRecord(std::uint64_t& count, std::vector<std::uint64_t>& first, std::uint64_t number) {
  if (++count <= kRecordsListedAtMost) first.push_back(number);
}

struct ListedRecords {
  std::uint64_t count = 0;
  std::vector<std::uint64_t> first;

  void add(std::uint64_t number) { countListedRecord(count, first, number); }
};

}  // namespace desk
