// The memory budget of a run: how much the tables read for one merge may hold at once.
//
// While the tables fit, a run keeps every file's table and writes from memory. When they
// would not, the summary keeps what the run needs to know of each file (its column names,
// row count and the kinds its columns vote for), drops the cells, and the writers read the
// files a second time, one at a time (merge/stack.h, table/write/write.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantorel {

// Physical memory of this machine in bytes, or 0 when the system does not say.
std::uint64_t physical_memory_bytes();

// The default budget: a quarter of physical memory (1 GiB when the system does not say).
std::uint64_t default_memory_budget();

// A budget as typed: a whole number of bytes, or with K, M, G or T (powers of 1024, any
// case, an optional "B" or "iB" after it), as "256M" or "2G". Nothing for a text that is
// not such a size, or for 0.
std::optional<std::uint64_t> parse_memory_budget(std::string_view text);

}  // namespace vantorel
