// A stream of an OLE2 compound file (the container of legacy xls workbooks).
#pragma once

#include <string>
#include <string_view>

namespace vantorel {

struct Ole2Stream {
    bool ok = false;
    std::string bytes;
    std::string reason;
};

// The bytes of the first stream whose name is one of `names` (compared without case).
// Every sector chain is checked: a chain that leaves the file, loops or runs longer than
// the file has sectors fails with a reason.
Ole2Stream ole2_stream(std::string_view file, std::initializer_list<std::u16string_view> names);

}  // namespace vantorel
