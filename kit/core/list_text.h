// How a list of texts shows inside a message: ['a', 'b'].
#pragma once

#include <string>
#include <vector>

namespace kestrix {

// "[", the items joined by ", ", "]"; [] for an empty list. Each item stands in single quotes,
// or in double quotes when it holds a single quote and no double quote; an item holding both
// stands in single quotes with each single quote shown as \'. Inside the quotes a backslash is
// doubled; tab, line feed and carriage return show as \t, \n, \r; other unprintable characters
// (controls, format characters, separators other than the ASCII space, unassigned code points)
// as \xhh, \uhhhh or \Uhhhhhhhh; everything else, Chinese included, as it is. A byte that is
// not part of well-formed UTF-8 shows as \xhh.
std::string list_text(const std::vector<std::string>& items);

// One item of the above, quotes included.
std::string quoted_text(const std::string& item);

}  // namespace kestrix
