#include "table/xls/ole2.h"

#include <algorithm>

#include "table/workbook/le.h"

namespace vantorel {

namespace {

constexpr std::uint32_t kMaxRegular = 0xFFFFFFFA;  // sector numbers from here on are markers
constexpr std::uint32_t kEnd = 0xFFFFFFFE;
constexpr std::uint32_t kFree = 0xFFFFFFFF;
constexpr std::uint64_t kWhole = ~std::uint64_t{0};

std::u16string lower(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return out;
}

std::string damaged(const std::string& what) { return "工作簿文件已损坏（" + what + "），无法读取"; }

}  // namespace

// Appends a sector of the file; the part of a last sector beyond the end of the file reads as zeros.
void Ole2File::append_sector(std::string& out, std::uint32_t s) const {
    const std::size_t at = (std::size_t{s} + 1) * ssz_;
    const std::string_view bytes = f_.substr(at, ssz_);
    out.append(bytes);
    out.append(ssz_ - bytes.size(), '\0');
}

std::string Ole2File::open(std::string_view file) {
    f_ = file;
    if (f_.size() < 512 || f_.substr(0, 8) != std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return damaged("OLE2 文件头不完整");
    const unsigned shift = rd16(f_, 0x1E);
    if (shift != 9 && shift != 12) return damaged("扇区大小无效：2^" + std::to_string(shift));
    ssz_ = std::size_t{1} << shift;
    if (rd16(f_, 0x20) != 6) return damaged("小扇区大小无效");
    // Every chain and table is bounded by the sectors that start inside the file.
    sectors_ = f_.size() > ssz_ ? (f_.size() - ssz_ + ssz_ - 1) / ssz_ : 0;
    const std::size_t nfat = rd32(f_, 0x2C);
    dir_start_ = rd32(f_, 0x30);
    cutoff_ = rd32(f_, 0x38);
    minifat_start_ = rd32(f_, 0x3C);
    if (nfat > sectors_) return damaged("FAT 扇区数 " + std::to_string(nfat) + " 超出文件");

    // The sectors of the FAT: 109 in the header, the rest in the DIFAT chain.
    std::vector<std::uint32_t> fat_sectors;
    for (std::size_t i = 0; i < 109 && fat_sectors.size() < nfat; ++i) fat_sectors.push_back(rd32(f_, 0x4C + 4 * i));
    std::uint32_t difat = rd32(f_, 0x44);
    std::size_t guard = 0;
    std::string sec;
    while (fat_sectors.size() < nfat && difat != kEnd && difat != kFree) {
        if (++guard > sectors_ || difat >= sectors_) return damaged("DIFAT 扇区链断裂");
        sec.clear();
        append_sector(sec, difat);
        for (std::size_t i = 0; i + 1 < ssz_ / 4 && fat_sectors.size() < nfat; ++i) fat_sectors.push_back(rd32(sec, 4 * i));
        difat = rd32(sec, ssz_ - 4);
    }
    if (fat_sectors.size() < nfat) return damaged("FAT 不完整");
    fat_.clear();
    fat_.reserve(nfat * (ssz_ / 4));
    for (std::uint32_t s : fat_sectors) {
        if (s >= sectors_) return damaged("FAT 扇区 " + std::to_string(s) + " 在文件之外");
        sec.clear();
        append_sector(sec, s);
        for (std::size_t i = 0; i < ssz_ / 4; ++i) fat_.push_back(rd32(sec, 4 * i));
    }

    // The directory: 128 bytes an entry, entry 0 the root.
    std::string dir, why;
    if (!chain(dir_start_, kWhole, dir, why)) return why;
    const std::size_t n = dir.size() / 128;
    if (n == 0 || dir[0x42] != 5) return damaged("没有根目录");
    std::vector<Entry> all(n);
    std::vector<std::uint32_t> child(n), left(n), right(n);
    for (std::size_t e = 0; e < n; ++e) {
        const std::string_view ent = std::string_view(dir).substr(e * 128, 128);
        Entry& x = all[e];
        x.type = static_cast<std::uint8_t>(ent[0x42]);
        const std::size_t units = std::min<std::size_t>(rd16(ent, 0x40) / 2, 32);
        for (std::size_t i = 0; i < units; ++i) {
            const char16_t c = rd16(ent, 2 * i);
            if (c == 0) break;
            x.name += c;
        }
        x.name = lower(x.name);
        left[e] = rd32(ent, 0x44);
        right[e] = rd32(ent, 0x48);
        child[e] = rd32(ent, 0x4C);
        x.start = rd32(ent, 0x74);
        // Version 3 files keep only 32 bits of size; writers leave garbage in the high half.
        x.size = rd32(ent, 0x78);
        if (ssz_ == 4096) x.size |= std::uint64_t{rd32(ent, 0x7C)} << 32;
    }
    root_ = all[0];
    // What lies inside a storage other than the root (an embedded object's streams) is not
    // the file's own: a Word document holding a worksheet object is not a workbook.
    std::vector<bool> nested(n, false), seen(n, false);
    for (std::size_t e = 1; e < n; ++e) {
        if (all[e].type != 1 || child[e] >= n) continue;
        std::vector<std::uint32_t> stack{child[e]};
        while (!stack.empty()) {
            const std::uint32_t k = stack.back();
            stack.pop_back();
            if (k >= n || seen[k]) continue;
            seen[k] = nested[k] = true;
            stack.push_back(left[k]);
            stack.push_back(right[k]);
            stack.push_back(child[k]);
        }
    }
    top_.clear();
    for (std::size_t e = 1; e < n; ++e)
        if ((all[e].type == 1 || all[e].type == 2) && !nested[e]) top_.push_back(std::move(all[e]));
    return {};
}

// The bytes of a chain of big sectors, `size` long (all of the chain for kWhole).
bool Ole2File::chain(std::uint32_t start, std::uint64_t size, std::string& out, std::string& why) const {
    out.clear();
    if (size != kWhole) out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, f_.size())));
    std::size_t steps = 0;
    for (std::uint32_t s = start; s != kEnd; s = fat_[s]) {
        if (size != kWhole && out.size() >= size) break;
        if (++steps > sectors_ || s >= kMaxRegular || s >= sectors_ || s >= fat_.size()) {
            why = damaged("扇区链断裂，扇区 " + std::to_string(s));
            return false;
        }
        append_sector(out, s);
    }
    if (size != kWhole) {
        if (out.size() < size) {
            why = damaged("数据流比其登记的大小短");
            return false;
        }
        out.resize(static_cast<std::size_t>(size));
    }
    return true;
}

const Ole2File::Entry* Ole2File::find(std::u16string_view name) const {
    const std::u16string want = lower(name);
    for (const auto& e : top_)
        if (e.type == 2 && e.name == want) return &e;
    return nullptr;
}

bool Ole2File::has(std::u16string_view name) const { return find(name) != nullptr; }

std::string Ole2File::read(std::u16string_view name, std::string& out) const {
    out.clear();
    const Entry* e = find(name);
    if (!e) return "文件中没有所需的数据流";
    if (e->size > f_.size()) return damaged("数据流大小 " + std::to_string(e->size) + " 超过文件大小");
    std::string why;
    if (e->size >= cutoff_) {
        if (!chain(e->start, e->size, out, why)) return why;
        return {};
    }
    // A small stream lives in mini sectors of 64 bytes inside the root's stream.
    std::string mini, minifat;
    if (!chain(root_.start, kWhole, mini, why)) return why;
    if (!chain(minifat_start_, kWhole, minifat, why)) return why;
    std::size_t steps = 0;
    for (std::uint32_t s = e->start; s != kEnd && out.size() < e->size;) {
        if (++steps > mini.size() / 64 + 1 || std::size_t{s} * 64 + 64 > mini.size() ||
            std::size_t{s} * 4 + 4 > minifat.size()) {
            out.clear();
            return damaged("小扇区链断裂，小扇区 " + std::to_string(s));
        }
        out.append(mini, std::size_t{s} * 64, 64);
        s = rd32(minifat, std::size_t{s} * 4);
    }
    if (out.size() < e->size) {
        out.clear();
        return damaged("数据流比其登记的大小短");
    }
    out.resize(static_cast<std::size_t>(e->size));
    return {};
}

}  // namespace vantorel
