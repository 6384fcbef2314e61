/*
 * Finds and checks the entries of a ZIP archive held in memory. open() locates the end record from
 * the back of the bytes, follows it to the central directory and fills entries_, sorted by
 * normalised key, which find() then searches by bisection. read() takes the directory's values as
 * the reference, compares the local header with them, bounds the sizes, and only then inflates and
 * computes the CRC. A successful open() must come first; inflated_total_ adds up over the reads
 * until the next open().
 */
#include "table/xlsx/zip_reader.h"

#include <algorithm>

#include "table/workbook/le.h"
#include "table/readers.h"

namespace vantorel {

namespace {

constexpr std::uint32_t kLocalSig = 0x04034b50, kCentralSig = 0x02014b50, kEndSig = 0x06054b50,
                        kEnd64Sig = 0x06064b50, kLocator64Sig = 0x07064b50, kDescriptorSig = 0x08074b50;
// In a 32-bit size or offset field this value means that the real one is in a ZIP64 record.
constexpr std::uint32_t kFull32 = 0xFFFFFFFFu;

const char* kBadDirectory = "工作簿已损坏或不完整：ZIP 目录无法读取";

// Replaces the fields of a ZIP64 extra block (id 1) that the fixed fields mark as 0xFFFFFFFF.
// False when the block is needed and absent or too short.
bool zip64_fields(std::string_view extra, std::uint64_t* plain, std::uint64_t* packed, std::uint64_t* local) {
    std::uint64_t* wanted[3] = {plain, packed, local};
    bool need = false;
    for (auto* p : wanted) need = need || (p && *p == kFull32);
    // With no field marked, the extra data is not looked at, so a malformed block there does no
    // harm.
    if (!need) return true;
    for (std::size_t i = 0; i + 4 <= extra.size();) {
        const std::uint32_t id = rd16(extra, i), len = rd16(extra, i + 2);
        if (i + 4 + len > extra.size()) return false;
        if (id == 1) {
            std::size_t at = i + 4;
            // The block holds only the marked values, in this fixed order. If just `packed` is
            // marked, the first 8 bytes are `packed`, not `plain`. A null pointer means that the
            // header has no such field.
            for (auto* p : wanted) {
                if (!p || *p != kFull32) continue;
                if (at + 8 > i + 4 + len) return false;
                *p = rd64(extra, at);
                at += 8;
            }
            return true;
        }
        i += 4 + len;
    }
    return false;
}

}  // namespace

std::string zip_part_key(std::string_view name) {
    std::string key;
    key.reserve(name.size());
    // "\XL\Workbook.xml" becomes "xl/workbook.xml". The backslash is converted first so that a
    // leading one is dropped like a leading '/'. Bytes outside ASCII pass unchanged.
    for (char c : name) {
        if (c == '\\') c = '/';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '/' && key.empty()) continue;
        key += c;
    }
    return key;
}

// Returns false so that callers can write `return fail(...)`. Success does not clear the text, so
// reason() tells something only after a call that failed.
bool ZipPackage::fail(std::string why) {
    reason_ = std::move(why);
    return false;
}

// entries_ is sorted only at the very end, so find() and read() may be used only after this has
// returned true.
bool ZipPackage::open(std::string_view z) {
    zip_ = z;
    entries_.clear();
    inflated_total_ = 0;
    if (z.size() < 22) return fail(kBadDirectory);
    // End of central directory: within the last 22 + 65535 bytes (its comment may be that long).
    std::size_t eocd = std::string_view::npos;
    const std::size_t lowest = z.size() > 22 + 65535 ? z.size() - 22 - 65535 : 0;
    // Runs backwards from the last place where a 22-byte record fits, so the signature nearest the
    // end wins. For 100000 bytes, i goes from 99978 down to 34443.
    for (std::size_t i = z.size() - 22 + 1; i-- > lowest;)
        if (rd32(z, i) == kEndSig) {
            eocd = i;
            break;
        }
    if (eocd == std::string_view::npos) return fail(kBadDirectory);
    std::uint64_t count = rd16(z, eocd + 10), cd_size = rd32(z, eocd + 12), cd_offset = rd32(z, eocd + 16);
    if (count == 0xFFFF || cd_size == kFull32 || cd_offset == kFull32) {
        // ZIP64: the locator just before the end record points to the ZIP64 end record.
        if (eocd < 20 || rd32(z, eocd - 20) != kLocator64Sig) return fail(kBadDirectory);
        const std::uint64_t end64 = rd64(z, eocd - 20 + 8);
        // The ZIP64 end record takes at least 56 bytes. Comparing by subtraction keeps a huge
        // end64 from wrapping round.
        if (end64 > z.size() || z.size() - end64 < 56 || rd32(z, static_cast<std::size_t>(end64)) != kEnd64Sig)
            return fail(kBadDirectory);
        const std::size_t e = static_cast<std::size_t>(end64);
        count = rd64(z, e + 32);
        cd_size = rd64(z, e + 40);
        cd_offset = rd64(z, e + 48);
    }
    // A directory header takes at least 46 bytes, so 460 bytes can hold 10 entries at most. This
    // bounds the reserve() below, whatever count the file declares.
    if (cd_offset > z.size() || cd_size > z.size() - cd_offset || count > cd_size / 46) return fail(kBadDirectory);
    entries_.reserve(static_cast<std::size_t>(count));
    std::size_t at = static_cast<std::size_t>(cd_offset);
    const std::size_t cd_end = static_cast<std::size_t>(cd_offset + cd_size);
    for (std::uint64_t n = 0; n < count; ++n) {
        if (at + 46 > cd_end || rd32(z, at) != kCentralSig) return fail(kBadDirectory);
        const std::size_t name_len = rd16(z, at + 28), extra_len = rd16(z, at + 30), comment_len = rd16(z, at + 32);
        if (at + 46 + name_len + extra_len + comment_len > cd_end) return fail(kBadDirectory);
        Entry e;
        e.flags = static_cast<std::uint16_t>(rd16(z, at + 8));
        e.method = static_cast<std::uint16_t>(rd16(z, at + 10));
        e.crc = rd32(z, at + 16);
        e.packed = rd32(z, at + 20);
        e.plain = rd32(z, at + 24);
        e.local = rd32(z, at + 42);
        e.name = std::string(z.substr(at + 46, name_len));
        if (!zip64_fields(z.substr(at + 46 + name_len, extra_len), &e.plain, &e.packed, &e.local))
            return fail(kBadDirectory);
        e.key = zip_part_key(e.name);
        entries_.push_back(std::move(e));
        at += 46 + name_len + extra_len + comment_len;
    }
    // The first of equal names stays first: a lookup takes the earliest entry of a name.
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    return true;
}

const ZipPackage::Entry* ZipPackage::find(std::string_view part) const {
    const std::string key = zip_part_key(part);
    // lower_bound gives the first entry whose key is not less, hence the earliest among equal
    // keys.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const Entry& e, const std::string& k) { return e.key < k; });
    return it != entries_.end() && it->key == key ? &*it : nullptr;
}

// Each failure leaves `out` empty. On success `out` points into the package bytes for a stored
// entry, or into `store` for a deflated one, and then it lasts only until `store` is used again or
// released.
bool ZipPackage::read(std::string_view part, ZipBuffer& store, std::string_view& out, bool& missing) {
    missing = false;
    out = {};
    const Entry* e = find(part);
    if (!e) {
        missing = true;
        return fail("工作簿不完整：缺少部件 " + std::string(part));
    }
    const std::string damaged = "工作簿已损坏或不完整：" + e->name;
    const std::string_view z = zip_;
    if (e->flags & 1) return fail("工作簿的部件 " + e->name + " 已加密，无法读取");
    if (e->method != 0 && e->method != 8)
        return fail("工作簿的部件 " + e->name + " 使用了不支持的压缩方式（" + std::to_string(e->method) + "）");

    // Local header: signature, then the same method, CRC and sizes as the directory, unless a
    // data descriptor after the data carries them.
    if (e->local > z.size() || z.size() - e->local < 30 || rd32(z, static_cast<std::size_t>(e->local)) != kLocalSig)
        return fail(damaged + " 的本地文件头缺失或错误");
    const std::size_t lh = static_cast<std::size_t>(e->local);
    // The local header has name and extra lengths of its own, which may differ from the
    // directory's, so the start of the data must be worked out from these.
    const std::size_t name_len = rd16(z, lh + 26), extra_len = rd16(z, lh + 28);
    if (rd16(z, lh + 8) != e->method || 30 + name_len + extra_len > z.size() - lh)
        return fail(damaged + " 的本地文件头与目录不符");
    const std::size_t data = lh + 30 + name_len + extra_len;
    std::uint64_t l_crc = rd32(z, lh + 14), l_packed = rd32(z, lh + 18), l_plain = rd32(z, lh + 22);
    // The result counts only without a descriptor; with one, a size left at 0xFFFFFFFF is accepted
    // below.
    const bool zip64_ok = zip64_fields(z.substr(lh + 30 + name_len, extra_len), &l_plain, &l_packed, nullptr);
    const bool descriptor = (rd16(z, lh + 6) & 8) != 0;
    if (descriptor) {
        // The data descriptor carries the values: writers leave some or all of them zero here.
        auto agrees = [](std::uint64_t local, std::uint64_t central) {
            return local == 0 || local == kFull32 || local == central;
        };
        if (!agrees(l_crc, e->crc) || !agrees(l_packed, e->packed) || !agrees(l_plain, e->plain))
            return fail(damaged + " 的大小或校验值在本地文件头与目录中不一致");
    } else {
        if (!zip64_ok) return fail(damaged + " 的本地文件头与目录不符");
        if (l_crc != e->crc || l_packed != e->packed || l_plain != e->plain)
            return fail(damaged + " 的大小或校验值在本地文件头与目录中不一致");
    }

    if (e->packed > z.size() - data) return fail(damaged + " 的数据超出文件末尾（文件被截断）");
    if (descriptor && data + e->packed + 4 <= z.size()) {
        // The descriptor's CRC (after an optional signature) must be the directory's.
        std::size_t d = static_cast<std::size_t>(data + e->packed);
        if (rd32(z, d) == kDescriptorSig && d + 8 <= z.size()) d += 4;
        if (rd32(z, d) != e->crc) return fail(damaged + " 的数据描述符与目录不符");
    }

    // Bounds before any allocation. Deflate cannot expand more than 1032 to 1, and stored
    // data not at all: a larger declared size is a lie.
    if (e->method == 0 ? e->plain != e->packed : e->plain > e->packed * 1032 + 64)
        return fail(damaged + " 声明的大小超出其数据所能容纳的");
    if (e->plain > ReadLimits::max_zip_entry_bytes)
        return fail("工作簿中的部件 " + e->name + " 解压后有 " + std::to_string(e->plain) + " 字节，超过一个部件最多 " +
                    std::to_string(ReadLimits::max_zip_entry_bytes >> 20) + " MiB 的上限：文件已损坏或不是真正的工作簿");
    // inflated_total_ never exceeds the limit, so the subtraction cannot wrap.
    if (e->plain > ReadLimits::max_zip_total_bytes - inflated_total_)
        return fail("工作簿解压后超过 " + std::to_string(ReadLimits::max_zip_total_bytes >> 20) +
                    " MiB：文件已损坏或不是真正的工作簿（" + e->name + "）");
    // Counted before inflating and not given back: stored entries, repeated reads and reads that
    // fail later all use up the total.
    inflated_total_ += e->plain;

    const std::string_view packed = z.substr(data, static_cast<std::size_t>(e->packed));
    if (e->method == 0) {
        out = packed;
    } else {
        const std::size_t size = static_cast<std::size_t>(e->plain);
        char* room = store.take(size);
        if (!inflate_exact(packed, room, size)) {
            store.release();
            return fail(damaged + " 的压缩数据损坏或大小与记录不符");
        }
        out = std::string_view(room, size);
    }
    if (zip_crc32(out) != e->crc) {
        out = {};
        return fail(damaged + " 的 CRC 校验不符");
    }
    return true;
}

}  // namespace vantorel
