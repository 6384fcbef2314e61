// Reading entries of a ZIP package (an xlsx workbook) that is whole in memory.
//
// The central directory is read once; an entry is found by its part name without regard to
// ASCII case, with '\' taken as '/' and a leading '/' ignored (writers differ in all three).
// Only the entries asked for are inflated. Every inflated entry is checked: its local header
// must agree with the central directory, its data must lie inside the file, the inflated size
// must be the declared one and the CRC-32 must match; otherwise the read fails with a reason
// naming the entry. Sizes are bounded by ReadLimits before anything is allocated. ZIP64
// directories and entries are read; stored and deflated entries are supported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "table/block_pool.h"
#include "table/source_file.h"

namespace vantorel {

// Room for the bytes of inflated entries: never zero-filled first, and reused from entry to
// entry while it is large enough. An entry larger than spill_from() bytes is inflated into a
// temporary file that is mapped (SourceBytes::temporary), so that a worksheet part larger than
// the memory budget is not the program's own memory; without room on the disk it is held in
// memory as any other.
class ZipBuffer {
public:
    ZipBuffer() = default;
    ZipBuffer(const ZipBuffer&) = delete;
    ZipBuffer& operator=(const ZipBuffer&) = delete;
    ~ZipBuffer() { release(); }

    void set_spill_from(std::size_t n) { spill_from_ = n; }

    // Room for `n` bytes, their contents undefined.
    char* take(std::size_t n) {
        spilled_ = SourceBytes();
        if (n > spill_from_) {
            std::string why;
            spilled_ = SourceBytes::temporary(n, why);
            if (spilled_.size() == n) return spilled_.data();
        }
        if (n > cap_ || !p_) {
            release();
            p_ = static_cast<char*>(block_pool::take(n));
            cap_ = n;
        }
        return p_;
    }
    // The room last taken (null when none).
    char* data() const { return p_; }
    void release() noexcept {
        spilled_ = SourceBytes();
        block_pool::give(p_, cap_);
        p_ = nullptr;
        cap_ = 0;
    }

private:
    char* p_ = nullptr;
    std::size_t cap_ = 0;
    std::size_t spill_from_ = static_cast<std::size_t>(-1);
    SourceBytes spilled_;
};

class ZipPackage {
public:
    // Reads the directory of `bytes` (which must outlive the package). False with reason()
    // set when the directory cannot be read.
    bool open(std::string_view bytes);

    // True when the package holds an entry of this part name.
    bool has(std::string_view part) const { return find(part) != nullptr; }

    // The plain bytes of an entry. A stored entry is given in place (no copy); a deflated one
    // is inflated into `store` (what it held before is lost). False with reason() set when
    // the entry is missing (`missing` then true), damaged or too large.
    bool read(std::string_view part, ZipBuffer& store, std::string_view& out, bool& missing);

    const std::string& reason() const { return reason_; }

private:
    struct Entry {
        std::string key;  // normalised name
        std::string name;  // as stored
        std::uint16_t flags = 0, method = 0;
        std::uint32_t crc = 0;
        std::uint64_t packed = 0, plain = 0, local = 0;
    };
    const Entry* find(std::string_view part) const;
    bool fail(std::string why);

    std::string_view zip_;
    std::vector<Entry> entries_;  // sorted by key
    std::uint64_t inflated_total_ = 0;
    std::string reason_;
};

// Part name as entries are matched: '\' as '/', no leading '/', ASCII letters in lower case.
std::string zip_part_key(std::string_view name);

// CRC-32 (ZIP's polynomial) of `data`.
std::uint32_t zip_crc32(std::string_view data);

// Inflates a raw deflate stream that must give exactly `size` bytes into `out` (which holds
// `size` bytes). False when the stream is damaged, gives more or fewer bytes, or runs past `in`.
bool inflate_exact(std::string_view in, char* out, std::size_t size);

}  // namespace vantorel
