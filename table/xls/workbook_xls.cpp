// Legacy xls: BIFF8 (Excel 97-2003) and BIFF5 (Excel 5/95) records of the workbook stream.
// Reads the first worksheet's cells with their kinds: shared and inline strings, numbers,
// RK numbers, booleans, date-times (by the cell's number format), and the cached results
// of formulas; error values are missing. Charts and other objects embedded in the sheet come
// as substreams of their own (BOF ... EOF) and are passed over. The formats of Excel 2.x-4.0
// are refused with the reason. A workbook encrypted with Excel's default password is read
// (biff_crypt.h; an encrypted xlsx package in an OLE2 file, table/crypt/encrypted_package.h);
// any other password is refused.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "table/crypt/encrypted_package.h"
#include "table/heartbeat.h"
#include "table/text/charset.h"
#include "table/text/decode.h"
#include "table/xls/biff_crypt.h"
#include "table/xls/ole2.h"
#include "table/workbook/workbook_cells.h"
#include "table/workbook/workbook_readers.h"

namespace vantorel {

namespace {

constexpr std::uint16_t kBof = 0x0809, kBof2 = 0x0009, kBof3 = 0x0209, kBof4 = 0x0409;
constexpr std::uint16_t kEof = 0x000A, kContinue = 0x003C;

const char* const kEncrypted = "工作簿设有打开密码（已加密），无法读取；请在 Excel 中去掉密码另存后再试";

std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t u32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
double f64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}
double rk_value(std::uint32_t rk) {
    double v;
    if (rk & 2) {
        v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        const std::uint64_t bits = std::uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, 8);
    }
    return rk & 1 ? v / 100.0 : v;
}

std::string hex4(unsigned v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%04X", v & 0xFFFFu);
    return b;
}

std::string place(std::size_t row, std::size_t col) {
    return "第 " + std::to_string(row + 1) + " 行第 " + std::to_string(col + 1) + " 列";
}

std::string damaged(const std::string& what) { return "xls 文件已损坏（" + what + "），无法读取"; }

// UTF-16 code units to UTF-8; an unpaired surrogate becomes U+FFFD.
void utf16_units(std::string& out, const std::vector<std::uint16_t>& u) {
    for (std::size_t i = 0; i < u.size(); ++i) {
        std::uint32_t c = u[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        append_utf8(out, c);
    }
}

// Byte strings (BIFF5) in the workbook's code page, as its CODEPAGE record names it.
class CodePage {
public:
    void set(unsigned cp) { cp_ = cp; }

    // False when the bytes are not text of the code page, or this system cannot convert it;
    // `why` then says so. A wrong character is never given in place of the right one.
    bool decode(std::string_view in, std::string& out, std::string& why) const {
        out.clear();
        if (cp_ == 1200 || cp_ == 21010) {  // UTF-16 LE
            if (in.size() % 2) {
                why = "不是代码页 " + std::to_string(cp_) + "（UTF-16）的有效文字：字节数为奇数";
                return false;
            }
            std::vector<std::uint16_t> units(in.size() / 2);
            for (std::size_t i = 0; i < units.size(); ++i)
                units[i] = u16(reinterpret_cast<const unsigned char*>(in.data()) + 2 * i);
            utf16_units(out, units);
            return true;
        }
        std::size_t i = 0;
        while (i < in.size() && static_cast<unsigned char>(in[i]) < 0x80) ++i;
        if (i == in.size()) {  // ASCII is the same in every code page a workbook names
            out.assign(in);
            return true;
        }
        unsigned cp = cp_;
        if (cp == 0x8000) cp = 10000;  // Mac Roman
        if (cp == 0x8001) cp = 1252;   // Windows ANSI, as Excel 2.x-4.0 named it
        if (cp == 367) {               // US-ASCII
            why = "不是代码页 367（ASCII）的有效文字：第 " + std::to_string(i + 1) + " 个字节超出 ASCII";
            return false;
        }
        const charset::Converted c = charset::to_utf8(cp, in, out);
        if (c.ok) return true;
        out.clear();
        if (c.unavailable)
            why = "使用代码页 " + std::to_string(cp_) + "，本机无法转换这种代码页";
        else if (c.bad_at < in.size())
            why = "不是代码页 " + std::to_string(cp_) + " 的有效文字（第 " + std::to_string(c.bad_at + 1) + " 个字节）";
        else  // a sequence the end of the text cuts short
            why = "不是代码页 " + std::to_string(cp_) + " 的有效文字（末尾的字节不完整）";
        return false;
    }

private:
    unsigned cp_ = 1252;  // Excel's own default when a file names none
};

struct Record {
    std::uint16_t type;
    const unsigned char* data;
    std::size_t size;
    std::size_t at;  // offset of the record in the stream
};

// Walks the records of the stream from a position.
class Records {
public:
    Records(std::string_view s, std::size_t pos) : s_(s), pos_(pos) {}
    bool next(Record& r) {
        if (pos_ + 4 > s_.size()) return false;
        const auto* p = reinterpret_cast<const unsigned char*>(s_.data()) + pos_;
        r.type = u16(p);
        r.size = u16(p + 2);
        if (pos_ + 4 + r.size > s_.size()) return false;
        r.data = p + 4;
        r.at = pos_;
        pos_ += 4 + r.size;
        return true;
    }
    bool peek(Record& r) {
        const std::size_t keep = pos_;
        const bool ok = next(r);
        pos_ = keep;
        return ok;
    }
    // True when the stream stops inside a record (its header promises more than is left).
    bool cut_off() const { return pos_ + 4 <= s_.size(); }
    std::size_t pos() const { return pos_; }

private:
    std::string_view s_;
    std::size_t pos_;
};

// The bytes of a record from `at` on and of the CONTINUE records after it, read as one run.
// A BIFF8 string whose characters cross into a CONTINUE record has a new flags byte at the
// start of that record: the characters after it may be stored in the other width.
class Segments {
public:
    Segments() = default;
    Segments(Records& rec, const Record& r, std::size_t at) {
        if (at < r.size) add(r.data + at, r.size - at);
        Record c;
        while (rec.peek(c) && c.type == kContinue) {
            rec.next(c);
            add(c.data, c.size);
        }
    }
    void add(const unsigned char* p, std::size_t n) { segs_.push_back({p, n}); }

    bool byte(unsigned char& b) {
        while (seg_ < segs_.size() && off_ >= segs_[seg_].second) next_seg();
        if (seg_ >= segs_.size()) return false;
        b = segs_[seg_].first[off_++];
        return true;
    }
    bool bytes(unsigned char* out, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            if (!byte(out[i])) return false;
        return true;
    }
    bool skip(std::size_t n) {
        unsigned char b;
        for (std::size_t i = 0; i < n; ++i)
            if (!byte(b)) return false;
        return true;
    }
    // A BIFF8 string (XLUnicodeString, or XLUnicodeRichExtendedString with its runs and
    // phonetic block, which are passed over), appended to `out`.
    bool unicode(std::string& out) {
        unsigned char h[3];
        if (!bytes(h, 3)) return false;
        const std::size_t cch = u16(h);
        unsigned char flags = h[2];
        std::size_t runs = 0, ext = 0;
        if (flags & 8) {
            unsigned char b[2];
            if (!bytes(b, 2)) return false;
            runs = u16(b);
        }
        if (flags & 4) {
            unsigned char b[4];
            if (!bytes(b, 4)) return false;
            ext = u32(b);
        }
        units_.clear();
        units_.reserve(cch);
        while (units_.size() < cch) {
            if (seg_ < segs_.size() && off_ >= segs_[seg_].second) {
                next_seg();
                unsigned char f;
                if (!byte(f)) return false;
                flags = static_cast<unsigned char>((flags & ~1) | (f & 1));
            }
            unsigned char c[2] = {0, 0};
            if (!bytes(c, flags & 1 ? 2 : 1)) return false;
            units_.push_back(u16(c));
        }
        utf16_units(out, units_);
        return skip(runs * 4) && skip(ext);
    }
    // A BIFF5 byte string: its count (one or two bytes) and the bytes, undecoded.
    bool bytes_string(std::string& raw, bool count8) {
        unsigned char h[2] = {0, 0};
        if (!bytes(h, count8 ? 1 : 2)) return false;
        raw.resize(count8 ? h[0] : u16(h));
        return bytes(reinterpret_cast<unsigned char*>(raw.data()), raw.size());
    }

private:
    void next_seg() {
        ++seg_;
        off_ = 0;
    }
    std::vector<std::pair<const unsigned char*, std::size_t>> segs_;
    std::size_t seg_ = 0, off_ = 0;
    std::vector<std::uint16_t> units_;
};

// The BIFF version of a BOF record: 2, 3, 4, 5 (Excel 5/95) or 8 (Excel 97 and later);
// 0 when it is no BOF record or of no version known.
int biff_version(std::uint16_t type, const unsigned char* data, std::size_t size) {
    switch (type) {
        case kBof2: return 2;
        case kBof3: return 3;
        case kBof4: return 4;
        case kBof:
            if (size < 2) return 0;
            switch (u16(data)) {
                case 0x0600: return 8;
                case 0x0500: return 5;
                default: return 0;
            }
        default: return 0;
    }
}

class BiffReader {
public:
    // `decrypted`: the stream's records were decrypted (decrypt_biff), so FILEPASS is passed over.
    explicit BiffReader(std::string_view s, bool decrypted = false) : s_(s), decrypted_(decrypted) {}

    ReadResult read(std::size_t skiprows, HeaderMode header) {
        Records rec(s_, 0);
        Record r;
        if (!rec.next(r)) return ReadResult::fail(damaged("工作簿数据流开头没有 BOF 记录"));
        const int version = biff_version(r.type, r.data, r.size);
        if (version >= 2 && version <= 4) {
            static const char* const names[] = {"Excel 2.x", "Excel 3.0", "Excel 4.0"};
            return ReadResult::fail(std::string("该 xls 文件是 ") + names[version - 2] +
                                    " 的旧格式，本程序不支持这种版本；请在 Excel 中另存为 xlsx 后再试");
        }
        if (r.type != kBof) return ReadResult::fail(damaged("工作簿数据流开头没有 BOF 记录"));
        if (version == 0)
            return ReadResult::fail("xls 文件的版本无法识别（BOF 记录中的版本号为 " +
                                    hex4(r.size >= 2 ? u16(r.data) : 0) + "），无法读取");
        biff8_ = version == 8;

        std::string why = globals(rec);
        if (!why.empty()) return ReadResult::fail(why);
        if (first_sheet_ == std::string::npos) return ReadResult::fail("工作簿中没有工作表");
        if (first_sheet_ >= s_.size())
            return ReadResult::fail(damaged("第一个工作表的位置 " + std::to_string(first_sheet_) + " 在数据流之外"));

        cells_.date_formats = date_formats_of(xf_format_, formats_);
        cells_.date_shift = date1904_ ? 1462.0 : 0.0;
        why = sheet();
        if (!why.empty()) return ReadResult::fail(why);
        return cells_.build(skiprows, header);
    }

private:
    // The text of the cell at (row, col) in the record `r` from `at` on, with its CONTINUE
    // records: BIFF8 unicode or a BIFF5 byte string in the code page. Returns an empty text,
    // or the reason.
    std::string text(Records& rec, const Record& r, std::size_t at, std::size_t row, std::size_t col,
                     std::string& out) {
        Segments seg(rec, r, at);
        out.clear();
        std::string raw, why;
        if (!(biff8_ ? seg.unicode(out) : seg.bytes_string(raw, false)))
            return damaged(place(row, col) + "的文字记录不完整（偏移 " + std::to_string(r.at) + "）");
        if (!biff8_ && !cp_.decode(raw, out, why)) return place(row, col) + "的文字" + why + "，无法读取";
        return {};
    }

    // The workbook globals: code page, date system, formats, sheets, shared strings.
    std::string globals(Records& rec) {
        Record r;
        while (rec.next(r)) {
            switch (r.type) {
                case 0x002F:  // FILEPASS
                    if (!decrypted_) return kEncrypted;
                    break;
                case 0x0042:                     // CODEPAGE
                    if (r.size >= 2) cp_.set(u16(r.data));
                    break;
                case 0x0022:  // DATEMODE
                    if (r.size >= 2) date1904_ = u16(r.data) == 1;
                    break;
                case 0x041E: {  // FORMAT: only read to tell dates from numbers
                    if (r.size < 2) break;
                    std::string code;
                    Segments seg(rec, r, 2);
                    if (biff8_) {
                        if (seg.unicode(code)) formats_[u16(r.data)] = code;
                    } else if (seg.bytes_string(code, true)) {
                        std::string decoded, why;
                        // An undecodable code still shows its date letters, which are ASCII.
                        formats_[u16(r.data)] = cp_.decode(code, decoded, why) ? decoded : code;
                    }
                    break;
                }
                case 0x00E0:  // XF
                    if (r.size >= 4 && xf_format_.size() < 65536) xf_format_.push_back(u16(r.data + 2));
                    break;
                case 0x0085:  // BOUNDSHEET: the first worksheet in workbook order
                    if (r.size >= 6 && first_sheet_ == std::string::npos && r.data[5] == 0) first_sheet_ = u32(r.data);
                    break;
                case 0x00FC: {  // SST and its CONTINUE records
                    if (r.size < 8) return damaged("共享字符串表的记录太短");
                    Segments seg(rec, r, 8);
                    // The strings one after another in one pool, as many as the records hold
                    // (some writers count them wrong in the header). Strings past a damaged one
                    // are left out; a cell that asks for one is refused.
                    for (;;) {
                        const std::size_t begin = sst_pool_.size();
                        if (!seg.unicode(sst_pool_)) {
                            sst_pool_.resize(begin);
                            break;
                        }
                        sst_.push_back({begin, sst_pool_.size() - begin});
                    }
                    break;
                }
                case kBof:  // the globals ended without EOF: a sheet begins
                case kEof: return {};
                default: break;
            }
        }
        if (rec.cut_off()) return damaged("偏移 " + std::to_string(rec.pos()) + " 处的记录被截断");
        return {};
    }

    std::string sheet() {
        Records rec(s_, first_sheet_);
        Record r;
        if (!rec.next(r) || r.type != kBof)
            return damaged("偏移 " + std::to_string(first_sheet_) + " 处没有第一个工作表的 BOF 记录");
        // A formula whose result is a text: the text follows in the next STRING record.
        bool want_string = false;
        std::size_t str_row = 0, str_col = 0;
        std::size_t depth = 0;  // substreams (charts, objects) inside the sheet
        std::string s, why;
        bool good = true;
        while (good && rec.next(r)) {
            heartbeat();
            const unsigned char* d = r.data;
            if (r.type == kBof) {
                ++depth;
                continue;
            }
            if (r.type == kEof) {
                if (depth == 0) return {};
                --depth;
                continue;
            }
            if (depth > 0) continue;
            // Between a formula and its STRING record may stand its shared-formula, array or
            // table record; anything else means the text is not coming.
            if (want_string && r.type != 0x0207 && r.type != 0x04BC && r.type != 0x0221 && r.type != 0x0236)
                want_string = false;
            switch (r.type) {
                case 0x002F:
                    if (!decrypted_) return kEncrypted;
                    break;
                case 0x00FD:  // LABELSST
                    if (r.size >= 10) {
                        const std::size_t i = u32(d + 6);
                        if (i >= sst_.size())
                            return damaged(place(u16(d), u16(d + 2)) + "引用的共享字符串 " + std::to_string(i) +
                                           " 不存在");
                        const std::string_view str = std::string_view(sst_pool_).substr(sst_[i].first, sst_[i].second);
                        good = cells_.text(u16(d), u16(d + 2), str);
                    }
                    break;
                case 0x0204:  // LABEL
                case 0x00D6:  // RSTRING
                    if (r.size >= 6) {
                        why = text(rec, r, 6, u16(d), u16(d + 2), s);
                        if (!why.empty()) return why;
                        good = cells_.text(u16(d), u16(d + 2), s);
                    }
                    break;
                case 0x0203:  // NUMBER
                    if (r.size >= 14) {
                        good = cells_.number(u16(d), u16(d + 2), f64(d + 6));
                        cells_.format(u16(d), u16(d + 2), u16(d + 4));
                    }
                    break;
                case 0x027E:  // RK
                    if (r.size >= 10) {
                        good = cells_.number(u16(d), u16(d + 2), rk_value(u32(d + 6)));
                        cells_.format(u16(d), u16(d + 2), u16(d + 4));
                    }
                    break;
                case 0x00BD:  // MULRK
                    if (r.size >= 6) {
                        const std::size_t row = u16(d), first = u16(d + 2);
                        const std::size_t n = (r.size - 6) / 6;
                        for (std::size_t i = 0; i < n && good; ++i) {
                            good = cells_.number(row, first + i, rk_value(u32(d + 4 + 6 * i + 2)));
                            cells_.format(row, first + i, u16(d + 4 + 6 * i));
                        }
                    }
                    break;
                case 0x0205:  // BOOLERR
                    if (r.size >= 8)
                        good = d[7] ? cells_.missing(u16(d), u16(d + 2)) : cells_.boolean(u16(d), u16(d + 2), d[6] != 0);
                    break;
                case 0x0006:  // FORMULA: the cached result
                case 0x0206:  // FORMULA under the ids of Excel 3 and 4, which some writers still
                case 0x0406:  // use in later files: the same cell, result and format
                    if (r.size >= 14) {
                        const std::size_t row = u16(d), col = u16(d + 2);
                        const unsigned char* v = d + 6;
                        if (v[6] == 0xFF && v[7] == 0xFF) {
                            switch (v[0]) {
                                case 1: good = cells_.boolean(row, col, v[2] != 0); break;
                                case 2:                                         // an error
                                case 3: good = cells_.missing(row, col); break;  // an empty text
                                default:  // a text (0), or a type of no known meaning: a STRING
                                    // record that follows gives the cached text
                                    want_string = true;
                                    str_row = row;
                                    str_col = col;
                                    break;
                            }
                        } else {
                            good = cells_.number(row, col, f64(v));
                            cells_.format(row, col, u16(d + 4));
                        }
                    }
                    break;
                case 0x0207:  // STRING: the text result of the formula before it
                    if (want_string) {
                        why = text(rec, r, 0, str_row, str_col, s);
                        if (!why.empty()) return why;
                        good = cells_.text(str_row, str_col, s);
                    }
                    want_string = false;
                    break;
                default: break;  // BLANK, MULBLANK and the rest hold no value
            }
        }
        if (!good) return cells_.error();
        if (rec.cut_off()) return damaged("偏移 " + std::to_string(rec.pos()) + " 处的记录被截断");
        return {};
    }

    std::string_view s_;
    bool decrypted_;
    bool biff8_ = true;
    CodePage cp_;
    bool date1904_ = false;
    std::map<std::size_t, std::string> formats_;
    std::vector<std::size_t> xf_format_;
    std::size_t first_sheet_ = std::string::npos;
    std::string sst_pool_;
    std::vector<std::pair<std::size_t, std::size_t>> sst_;  // offset and length in the pool
    SheetCells cells_;
};

}  // namespace

bool looks_like_biff(std::string_view head) {
    if (head.size() < 8) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(head.data());
    const std::uint16_t type = u16(p), size = u16(p + 2);
    // The BOF of a worksheet, chart, macro sheet or workbook, with the length its version has.
    const std::uint16_t dt = u16(p + 6);
    const bool kind = dt == 0x0005 || dt == 0x0010 || dt == 0x0020 || dt == 0x0040 || dt == 0x0100;
    switch (type) {
        case kBof2: return size == 4 && kind;
        case kBof3:
        case kBof4: return size == 6 && kind;
        case kBof: return size >= 8 && size <= 20 && kind;
        default: return false;
    }
}

namespace {

// An xlsx package encrypted into an OLE2 file: opened when Excel's default password opens it.
ReadResult read_encrypted_package(const Ole2File& ole, std::size_t skiprows, HeaderMode header) {
    if (!ole.has(u"EncryptionInfo") || !ole.has(u"EncryptedPackage"))
        return ReadResult::fail("工作簿的加密信息已损坏（缺少 EncryptionInfo 或 EncryptedPackage 数据流），无法读取");
    std::string info, package;
    std::string why = ole.read(u"EncryptionInfo", info);
    if (why.empty()) why = ole.read(u"EncryptedPackage", package);
    if (!why.empty()) return ReadResult::fail(why);
    const crypt::Opened o = crypt::decrypt_package(info, package, crypt::kExcelDefaultPassword);
    switch (o.outcome) {
        case crypt::Outcome::Opened: break;
        case crypt::Outcome::WrongPassword: return ReadResult::fail(kEncrypted);
        case crypt::Outcome::Unsupported:
            return ReadResult::fail("工作簿设有打开密码（已加密，加密方式本程序不支持：" + o.reason +
                                    "），无法读取；请在 Excel 中去掉密码另存后再试");
        case crypt::Outcome::Damaged: return ReadResult::fail("工作簿的加密信息已损坏（" + o.reason + "），无法读取");
    }
    if (package.substr(0, 2) != "PK")
        return ReadResult::fail("工作簿以 Excel 的默认密码解密后，内容不是 xlsx 工作簿，无法读取");
    return read_xlsx(package, skiprows, header);
}

// The workbook stream, decrypted first when it is encrypted with Excel's default password.
ReadResult read_biff_stream(std::string& stream, std::size_t skiprows, HeaderMode header) {
    const BiffDecrypted d = decrypt_biff(stream, crypt::kExcelDefaultPassword);
    switch (d.kind) {
        case BiffDecrypted::Kind::Plain: return BiffReader(stream).read(skiprows, header);
        case BiffDecrypted::Kind::Opened: return BiffReader(stream, true).read(skiprows, header);
        case BiffDecrypted::Kind::WrongPassword:
        case BiffDecrypted::Kind::Unsupported: return ReadResult::fail(kEncrypted);
        case BiffDecrypted::Kind::Damaged: break;
    }
    return ReadResult::fail(d.reason);
}

}  // namespace

ReadResult read_xls_bytes(std::string_view file, std::size_t skiprows, HeaderMode header) {
    if (file.substr(0, 8) != std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return BiffReader(file).read(skiprows, header);  // a bare BIFF stream, as Excel 2.x-4.0 saved
    Ole2File ole;
    std::string why = ole.open(file);
    if (!why.empty()) return ReadResult::fail(why);
    if (ole.has(u"EncryptionInfo") || ole.has(u"EncryptedPackage")) return read_encrypted_package(ole, skiprows, header);
    // Excel 97 and later write "Workbook"; Excel 5/95 wrote "Book". A file saved for both keeps
    // both, and the "Book" one may be stale: "Workbook" wins wherever it stands.
    const char16_t* name = ole.has(u"Workbook") ? u"Workbook" : ole.has(u"Book") ? u"Book" : nullptr;
    if (!name) {
        if (ole.has(u"WordDocument")) return ReadResult::fail("该文件是 Word 文档，其中没有 Excel 工作簿");
        if (ole.has(u"PowerPoint Document"))
            return ReadResult::fail("该文件是 PowerPoint 演示文稿，其中没有 Excel 工作簿");
        return ReadResult::fail("该文件是 OLE2 复合文档，但其中没有 Excel 工作簿（可能是其他 Office 文档）");
    }
    std::string stream;
    why = ole.read(name, stream);
    if (!why.empty()) return ReadResult::fail(why);
    return read_biff_stream(stream, skiprows, header);
}

}  // namespace vantorel
