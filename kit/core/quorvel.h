// quorvel, plain part: cleaning column names and de-duplicating lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrix::quorvel {

// `text` with white space removed. `strip`: "all" removes every white-space character,
// inside as well as at the ends (Unicode White_Space: ideographic space U+3000, no-break
// space and the other wide blanks included); "left", "right" and "both" remove it only at
// the start, the end, or both ends. Everything else of the text is kept as it is.
std::string string_strip_ulc(std::string_view text, std::string_view strip = "all");
// The same on `text` itself, without a copy.
void strip_ulc_in_place(std::string& text, std::string_view strip = "all");

// A new list holding each item once, at the place of its first occurrence.
std::vector<std::string> dup_list(const std::vector<std::string>& ls);
// The same over views (of names that outlive the list).
std::vector<std::string_view> dup_views(const std::vector<std::string_view>& ls);

}  // namespace kestrix::quorvel
