// Checks a ZIP container's directory before anything is inflated.
#pragma once

#include <string>
#include <string_view>

namespace vantorel {

// Empty when every entry declares a sane inflated size (central directory and local header
// alike, each at most ReadLimits::max_zip_entry_bytes, all together at most
// ReadLimits::max_zip_total_bytes); otherwise a reason.
std::string check_zip(std::string_view zip);

}  // namespace vantorel
