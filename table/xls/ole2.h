// table/xls/: reading legacy xls workbooks. Open workbook_xls.cpp first: read_xls_bytes finds
// the workbook stream in the OLE2 container (this file) or takes a bare BIFF stream, and reads
// the BIFF records of the first worksheet into table/workbook/workbook_cells.h. Excel 5/95
// text goes through the code-page seam (table/text/charset.h).
//
// The OLE2 compound file (the container of legacy xls workbooks, and of encrypted xlsx
// packages, Word and PowerPoint documents).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

class Ole2File {
public:
    // Reads the header, the FAT and the directory of `file` (which must outlive this object).
    // Returns an empty text, or the reason (Chinese) why the container is damaged.
    // Every sector chain is checked: a chain that leaves the file, loops or runs longer than
    // the file has sectors fails. A last sector cut short by the end of the file reads as
    // zeros where it is missing.
    std::string open(std::string_view file);

    // True when a stream of this name (compared without case) lies directly under the root:
    // streams inside nested storages (embedded objects) do not count.
    bool has(std::u16string_view name) const;

    // The bytes of the stream of this name directly under the root. Returns an empty text,
    // or the reason (Chinese) when the stream is missing or its chain is damaged.
    std::string read(std::u16string_view name, std::string& out) const;

private:
    struct Entry {
        std::u16string name;  // lower case (ASCII letters)
        std::uint8_t type;    // 1 storage, 2 stream, 5 root
        std::uint32_t start;
        std::uint64_t size;
    };
    const Entry* find(std::u16string_view name) const;
    bool chain(std::uint32_t start, std::uint64_t size, std::string& out, std::string& why) const;
    void append_sector(std::string& out, std::uint32_t s) const;

    std::string_view f_;
    std::size_t ssz_ = 512, sectors_ = 0, cutoff_ = 4096;
    std::uint32_t dir_start_ = 0, minifat_start_ = 0;
    std::vector<std::uint32_t> fat_;
    std::vector<Entry> top_;  // streams and storages directly under the root
    Entry root_{};
};

}  // namespace vantorel
