/*
 * Pulls one named stream out of an OLE2 compound file held in memory. The header leads to the FAT,
 * a table giving for each sector the next one in its chain; following chains yields the directory
 * and then the stream. Small streams sit in 64-byte pieces inside the root entry's stream and have
 * a table of their own. Offsets and links come from the file, so they are checked before use, and
 * a failure is reported as a reason text.
 */
#include "table/ole2.h"

#include <cstdint>
#include <vector>

namespace vantorel {

namespace {

// Links that name no sector: the end of a chain, and an unused entry.
constexpr std::uint32_t kEnd = 0xFFFFFFFE;
constexpr std::uint32_t kFree = 0xFFFFFFFF;

// Reads little-endian whatever the machine's byte order. The caller must make sure that four bytes
// exist at this position, since the index is not checked.
std::uint32_t rd32(std::string_view s, std::size_t at) {
    return std::uint32_t(static_cast<unsigned char>(s[at])) | std::uint32_t(static_cast<unsigned char>(s[at + 1])) << 8 |
           std::uint32_t(static_cast<unsigned char>(s[at + 2])) << 16 |
           std::uint32_t(static_cast<unsigned char>(s[at + 3])) << 24;
}
std::uint16_t rd16(std::string_view s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

// Holds only a view, so the file's bytes must outlive it. open() has to succeed before find(),
// which relies on the FAT and sector size it loads.
class Compound {
public:
    explicit Compound(std::string_view f) : f_(f) {}

    std::string open() {
        if (f_.size() < 512 || f_.substr(0, 8) != std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
            return "the xls file is damaged (no OLE2 header)";
        const unsigned shift = rd16(f_, 0x1E);
        if (shift != 9 && shift != 12) return "the xls file is damaged (bad sector size)";
        ssz_ = std::size_t{1} << shift;
        if (rd16(f_, 0x20) != 6) return "the xls file is damaged (bad mini sector size)";
        // A chain that visits each sector once cannot have more steps than this, so a counter that
        // passes it reveals a loop.
        sectors_ = (f_.size() + ssz_ - 1) / ssz_;  // an upper bound for every chain and table
        const std::size_t nfat = rd32(f_, 0x2C);
        dir_start_ = rd32(f_, 0x30);
        cutoff_ = rd32(f_, 0x38);
        minifat_start_ = rd32(f_, 0x3C);
        // Checked before the tables are filled, which ties their memory to the size of the file.
        if (nfat > sectors_) return "the xls file is damaged (too many FAT sectors)";

        // The sectors of the FAT: 109 in the header, the rest in the DIFAT chain.
        std::vector<std::uint32_t> fat_sectors;
        for (std::size_t i = 0; i < 109 && fat_sectors.size() < nfat; ++i) fat_sectors.push_back(rd32(f_, 0x4C + 4 * i));
        std::uint32_t difat = rd32(f_, 0x44);
        std::size_t guard = 0;
        while (fat_sectors.size() < nfat && difat != kEnd && difat != kFree) {
            if (++guard > sectors_ || !valid(difat)) return "the xls file is damaged (broken DIFAT chain)";
            const std::size_t base = offset(difat);
            // The last entry of a DIFAT sector links to the next one, so a 512-byte sector lists
            // 127 FAT sectors, not 128.
            for (std::size_t i = 0; i + 1 < ssz_ / 4 && fat_sectors.size() < nfat; ++i)
                fat_sectors.push_back(rd32(f_, base + 4 * i));
            difat = rd32(f_, base + ssz_ - 4);
        }
        if (fat_sectors.size() < nfat) return "the xls file is damaged (FAT incomplete)";
        fat_.reserve(nfat * (ssz_ / 4));
        for (std::uint32_t s : fat_sectors) {
            if (!valid(s)) return "the xls file is damaged (FAT sector outside the file)";
            const std::size_t base = offset(s);
            // Sectors are appended in list order, which makes the index in fat_ the sector number.
            // One 512-byte FAT sector describes 128 sectors.
            for (std::size_t i = 0; i < ssz_ / 4; ++i) fat_.push_back(rd32(f_, base + 4 * i));
        }
        return {};
    }

    // The bytes of a chain of big sectors, `size` long (all of the chain when size is npos).
    std::string chain(std::uint32_t start, std::size_t size, std::string& why) const {
        std::string out;
        std::size_t steps = 0;
        for (std::uint32_t s = start; s != kEnd; s = fat_[s]) {
            // These checks must come before the sector is read and before the loop looks up
            // fat_[s] for the next step.
            if (++steps > sectors_ || !valid(s) || s >= fat_.size()) {
                why = "the xls file is damaged (broken sector chain)";
                return {};
            }
            out.append(f_.substr(offset(s), ssz_));
            // Stops once enough bytes are there, so the rest of the chain is not followed or
            // checked.
            if (size != std::string::npos && out.size() >= size) break;
        }
        if (size != std::string::npos) {
            if (out.size() < size) {
                why = "the xls file is damaged (a stream is shorter than its size)";
                return {};
            }
            out.resize(size);
        }
        return out;
    }

    // Takes the first directory entry that matches one of the names; the order of the names gives
    // no preference.
    Ole2Stream find(std::initializer_list<std::u16string_view> names) const {
        Ole2Stream r;
        std::string dir = chain(dir_start_, std::string::npos, r.reason);
        if (!r.reason.empty()) return r;
        const std::size_t n = dir.size() / 128;
        if (n == 0) {
            r.reason = "the xls file is damaged (no directory)";
            return r;
        }
        // Entry 0 is the root: its chain is the mini stream.
        const std::uint32_t root_start = rd32(dir, 0x74);
        const std::size_t root_size = rd32(dir, 0x78);
        for (std::size_t e = 0; e < n; ++e) {
            const std::string_view ent = std::string_view(dir).substr(e * 128, 128);
            const std::size_t name_bytes = rd16(ent, 0x40);
            // The name length is in bytes and includes the two of the closing zero, with room for
            // 64 at most.
            if (ent[0x42] != 2 || name_bytes < 2 || name_bytes > 64) continue;  // streams only
            std::u16string name;
            for (std::size_t i = 0; i + 2 < name_bytes + 1 && i + 1 < 64; i += 2) {
                char16_t c = rd16(ent, i);
                if (c == 0) break;
                // Folds ASCII letters only, here and in the wanted names, so the comparison
                // ignores their case.
                if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c + 32);
                name += c;
            }
            bool match = false;
            for (auto want : names) {
                std::u16string low(want);
                for (auto& c : low)
                    if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c + 32);
                match = match || low == name;
            }
            if (!match) continue;
            const std::uint32_t start = rd32(ent, 0x74);
            const std::size_t size = rd32(ent, 0x78);
            if (size > f_.size()) {
                r.reason = "the xls file is damaged (a stream is larger than the file)";
                return r;
            }
            // Streams below the cutoff are stored in mini sectors. Mini sector 3 starts at byte
            // 192 of the mini stream, and its link is at byte 12 of the mini FAT.
            if (size < cutoff_) {
                std::string mini = chain(root_start, root_size > f_.size() ? f_.size() : root_size, r.reason);
                if (!r.reason.empty()) return r;
                std::string minifat = chain(minifat_start_, std::string::npos, r.reason);
                if (!r.reason.empty()) return r;
                std::size_t steps = 0;
                for (std::uint32_t s = start; s != kEnd && r.bytes.size() < size;) {
                    // Bounds the steps against a loop, then checks that both the 64 data bytes and
                    // the 4-byte link exist.
                    if (++steps > mini.size() / 64 + 1 || std::size_t{s} * 64 + 64 > mini.size() ||
                        std::size_t{s} * 4 + 4 > minifat.size()) {
                        r.reason = "the xls file is damaged (broken mini sector chain)";
                        r.bytes.clear();
                        return r;
                    }
                    r.bytes.append(mini, std::size_t{s} * 64, 64);
                    s = rd32(minifat, std::size_t{s} * 4);
                }
                if (r.bytes.size() < size) {
                    r.reason = "the xls file is damaged (a stream is shorter than its size)";
                    r.bytes.clear();
                    return r;
                }
                // Drops the padding of the last piece: a 100-byte stream is read as 128 bytes and
                // cut.
                r.bytes.resize(size);
            } else {
                r.bytes = chain(start, size, r.reason);
                if (!r.reason.empty()) return r;
            }
            r.ok = true;
            return r;
        }
        r.reason = "the xls file holds no workbook stream (it may be another kind of Office file)";
        return r;
    }

private:
    // The number is tested first to exclude the reserved values at the top; then the whole sector
    // must lie within the file.
    bool valid(std::uint32_t s) const { return s < kEnd - 4 && offset(s) + ssz_ <= f_.size(); }
    // The header takes the place of one sector, so sector 0 starts at 512 or 4096, depending on
    // the sector size.
    std::size_t offset(std::uint32_t s) const { return (std::size_t{s} + 1) * ssz_; }

    std::string_view f_;
    std::size_t ssz_ = 512, sectors_ = 0, cutoff_ = 4096;
    std::uint32_t dir_start_ = 0, minifat_start_ = kEnd;
    std::vector<std::uint32_t> fat_;
};

}  // namespace

// The directory is searched only if the header and FAT were read without a reason being set.
Ole2Stream ole2_stream(std::string_view file, std::initializer_list<std::u16string_view> names) {
    Compound c(file);
    Ole2Stream r;
    r.reason = c.open();
    if (!r.reason.empty()) return r;
    return c.find(names);
}

}  // namespace vantorel
