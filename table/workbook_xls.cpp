// Legacy xls: BIFF8 (Excel 97-2003) and BIFF5 (Excel 5/95) records of the workbook stream.
// Reads the first worksheet's cells with their kinds: shared and inline strings, numbers,
// RK numbers, booleans, date-times (by the cell's number format), and the cached results
// of formulas; error values are missing.
#include <unicode/ucnv.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

#include "table/decode.h"
#include "table/ole2.h"
#include "table/workbook_cells.h"
#include "table/workbook_readers.h"

namespace vantorel {

namespace {

// Builds the value byte by byte, low byte first, so it works at an unaligned position in the
// stream and whatever the byte order of the machine.
std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t u32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
double f64(const unsigned char* p) {
    // The bytes are gathered from the highest down into an integer, and memcpy then moves the bit
    // pattern into the double without an aliasing or alignment problem.
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}
// An RK number packs a value into 32 bits: bit 1 chooses between a 30-bit signed integer and the
// top 30 bits of a double, and bit 0 asks for a division by 100. For example 0x4D3 has both bits
// set; 0x4D3 >> 2 is 308, so the result is 3.08.
double rk_value(std::uint32_t rk) {
    double v;
    if (rk & 2) {
        // The cast to a signed type comes before the shift so that the sign is kept: 0xFFFFFFFE is
        // -2, and shifting it right by 2 gives -1.
        v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        // The two flag bits are masked off and the rest becomes the high half of the double, with
        // the low half zero: 0x3FF00000 gives 1.0, and 0x3FF00001 gives 0.01 after the division.
        const std::uint64_t bits = std::uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, 8);
    }
    return rk & 1 ? v / 100.0 : v;
}


// UTF-16 code units to UTF-8; an unpaired surrogate becomes U+FFFD.
void utf16_units(std::string& out, const std::vector<std::uint16_t>& u) {
    for (std::size_t i = 0; i < u.size(); ++i) {
        std::uint32_t c = u[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            // Joins a high and a low surrogate: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The extra step of i then passes over the low half, which would otherwise be
            // taken for an unpaired one.
            c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        append_utf8(out, c);
    }
}

// Byte strings of BIFF5 in the workbook's code page.
class CodePage {
public:
    // The open converter belongs to the old code page, so it is dropped here and the next decode
    // that needs one opens it anew.
    void set(unsigned cp) { cp_ = cp; conv_.reset(); }
    std::string decode(const unsigned char* p, std::size_t n) {
        std::string out;
        bool ascii = true;
        // Text of bytes below 0x80 alone is returned as it stands, without opening a converter.
        for (std::size_t i = 0; i < n; ++i) ascii = ascii && p[i] < 0x80;
        if (ascii) return std::string(reinterpret_cast<const char*>(p), n);
        if (!conv_) {
            UErrorCode err = U_ZERO_ERROR;
            // Names are tried in order: "macintosh" for 0x8000 or "windows-" with the number, then
            // "cp" with the number, and at last windows-1252, so an unknown code page still yields
            // text. For 1251 the first name tried is windows-1251.
            const std::string name = cp_ == 0x8000 ? "macintosh" : "windows-" + std::to_string(cp_);
            UConverter* c = ucnv_open(name.c_str(), &err);
            if (U_FAILURE(err) || !c) {
                err = U_ZERO_ERROR;
                c = ucnv_open(("cp" + std::to_string(cp_)).c_str(), &err);
            }
            if (U_FAILURE(err) || !c) {
                err = U_ZERO_ERROR;
                c = ucnv_open("windows-1252", &err);
            }
            conv_.reset(c);
        }
        if (!conv_) return std::string(reinterpret_cast<const char*>(p), n);
        // Three UTF-8 bytes hold any character of the Basic Multilingual Plane, so three per
        // source byte leave room for the converted text. The string is cut to the real length
        // below, or to nothing when the conversion fails.
        out.resize(n * 3 + 4);
        UErrorCode err = U_ZERO_ERROR;
        UErrorCode err2 = U_ZERO_ERROR;
        UConverter* utf8 = ucnv_open("UTF-8", &err2);
        char* target = out.data();
        const char* source = reinterpret_cast<const char*>(p);
        ucnv_convertEx(utf8, conv_.get(), &target, out.data() + out.size(), &source, source + n, nullptr, nullptr,
                       nullptr, nullptr, true, true, &err);
        if (utf8) ucnv_close(utf8);
        out.resize(U_FAILURE(err) ? 0 : static_cast<std::size_t>(target - out.data()));
        return out;
    }

private:
    struct Close {
        void operator()(UConverter* c) const { ucnv_close(c); }
    };
    unsigned cp_ = 1252;
    std::unique_ptr<UConverter, Close> conv_;
};

// One record of the stream. The data pointer looks into the stream's own bytes and owns nothing,
// so the stream must outlive it.
struct Record {
    std::uint16_t type;
    const unsigned char* data;
    std::size_t size;
};

// Walks the records of the stream from a position.
class Records {
public:
    Records(std::string_view s, std::size_t pos) : s_(s), pos_(pos) {}
    // Reads the four-byte header (type, then size) and steps past the body. It returns false both
    // at the end of the stream and for a record that runs beyond it; the position then stays put,
    // but type and size of r may already be overwritten.
    bool next(Record& r) {
        if (pos_ + 4 > s_.size()) return false;
        const auto* p = reinterpret_cast<const unsigned char*>(s_.data()) + pos_;
        r.type = u16(p);
        r.size = u16(p + 2);
        if (pos_ + 4 + r.size > s_.size()) return false;
        r.data = p + 4;
        pos_ += 4 + r.size;
        return true;
    }
    // The next record without moving on.
    bool peek(Record& r) {
        const std::size_t keep = pos_;
        const bool ok = next(r);
        pos_ = keep;
        return ok;
    }

private:
    std::string_view s_;
    std::size_t pos_;
};

// A BIFF8 unicode string that may run on over CONTINUE records: each record after the first
// starts its run of characters with a new flags byte.
class Segments {
public:
    // Stores the pointer without copying, so the record data must stay in place while strings are
    // read.
    void add(const unsigned char* p, std::size_t n) { segs_.push_back({p, n}); }
    bool done() const { return seg_ >= segs_.size(); }

    // Gives the next byte, crossing into later segments and over empty ones. It knows nothing of
    // the flags byte that follows a break within characters; string() handles that itself before
    // it reads a character.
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
    // An XLUnicodeRichExtendedString.
    bool string(std::string& out) {
        unsigned char h[3];
        if (!bytes(h, 3)) return false;
        std::size_t cch = u16(h);
        unsigned char flags = h[2];
        // Counts of formatting runs (four bytes each) and of extension bytes. Both blocks stand
        // after the characters, while their counts stand before them and in this order.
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
        std::vector<std::uint16_t> units;
        units.reserve(cch < 65536 ? cch : 0);
        while (units.size() < cch) {
            // A record boundary within the characters: the next record begins with flags.
            if (seg_ < segs_.size() && off_ >= segs_[seg_].second) {
                next_seg();
                unsigned char f;
                if (!byte(f)) return false;
                // Bit 0, the character width, is the one bit taken from the new flags. A string of
                // 10 characters may thus have 4 stored as single bytes in one record and the other
                // 6 as two bytes each in the next.
                flags = static_cast<unsigned char>((flags & ~1) | (f & 1));
            }
            // The second byte starts as zero so that a one-byte character reads as a 16-bit unit
            // with an empty high byte.
            unsigned char c[2] = {0, 0};
            if (!bytes(c, flags & 1 ? 2 : 1)) return false;
            units.push_back(u16(c));
        }
        out.clear();
        utf16_units(out, units);
        // The trailing blocks must be passed over so that the next call starts at the next string.
        // False means the string was cut short, even though out is already filled.
        return skip(runs * 4) && skip(ext);
    }

private:
    void next_seg() {
        ++seg_;
        off_ = 0;
    }
    std::vector<std::pair<const unsigned char*, std::size_t>> segs_;
    std::size_t seg_ = 0, off_ = 0;
};

// A string inside one record: BIFF8 XLUnicodeString (16-bit count) or a BIFF5 byte string.
bool record_string(const Record& r, std::size_t at, bool biff8, bool count8, CodePage& cp, std::string& out) {
    const std::size_t nlen = count8 ? 1 : 2;
    if (at + nlen > r.size) return false;
    const std::size_t cch = count8 ? r.data[at] : u16(r.data + at);
    at += nlen;
    if (!biff8) {
        if (at + cch > r.size) return false;
        out = cp.decode(r.data + at, cch);
        return true;
    }
    if (at + 1 > r.size) return false;
    const unsigned char flags = r.data[at++];
    // Steps over the counts of runs and extension bytes. The blocks they describe follow the
    // characters and are not read.
    if (flags & 8) at += 2;
    if (flags & 4) at += 4;
    const std::size_t width = flags & 1 ? 2 : 1;
    // The position is checked first because r.size - at would wrap around if at were larger.
    if (at > r.size || cch * width > r.size - at) return false;
    std::vector<std::uint16_t> units(cch);
    for (std::size_t i = 0; i < cch; ++i)
        units[i] = width == 2 ? u16(r.data + at + 2 * i) : r.data[at + i];
    out.clear();
    utf16_units(out, units);
    return true;
}

}  // namespace

ReadResult read_xls_bytes(std::string_view file, std::size_t skiprows, HeaderMode header) {
    Ole2Stream wb = ole2_stream(file, {u"Workbook", u"Book"});
    if (!wb.ok) return ReadResult::fail(wb.reason);
    const std::string_view s = wb.bytes;

    // The workbook globals: version, code page, date system, formats, sheets, shared strings.
    Records rec(s, 0);
    Record r;
    if (!rec.next(r) || (r.type != 0x0809 && r.type != 0x0409 && r.type != 0x0209 && r.type != 0x0009) || r.size < 4)
        return ReadResult::fail("the xls file is damaged (no workbook start)");
    if (r.type != 0x0809) return ReadResult::fail("the xls file is from Excel 4 or older, which cannot be read");
    const std::uint16_t version = u16(r.data);
    // This flag decides how strings are read from here on: 16-bit or compressed unicode for BIFF8,
    // bytes in the code page for BIFF5.
    const bool biff8 = version == 0x0600;
    if (!biff8 && version != 0x0500)
        return ReadResult::fail("the xls file is of an Excel version that cannot be read");

    CodePage cp;
    bool date1904 = false;
    std::map<std::size_t, std::string> formats;
    // Format ids in the order of the XF records. A cell names its XF by position in this list, so
    // no record may be left out or reordered.
    std::vector<std::size_t> xf_format;
    std::size_t first_sheet = std::string::npos;
    std::vector<std::string> sst;
    bool ended = false;
    while (rec.next(r)) {
        switch (r.type) {
            case 0x002F: return ReadResult::fail("the xls file is protected by a password");
            case 0x0042:
                // 1200 stands for UTF-16, which cannot be the encoding of a byte string, so 1252
                // takes its place.
                if (r.size >= 2) cp.set(u16(r.data) == 1200 ? 1252 : u16(r.data));
                break;
            case 0x0022:
                if (r.size >= 2) date1904 = u16(r.data) == 1;
                break;
            case 0x041E: {  // FORMAT
                std::string code;
                // The format id comes first and its text after it; the text has an 8-bit count in
                // BIFF5 and a 16-bit count in BIFF8. A repeated id keeps the last text.
                if (r.size >= 2 && record_string(r, 2, biff8, !biff8, cp, code)) formats[u16(r.data)] = code;
                break;
            }
            case 0x00E0:  // XF
                if (r.size >= 4 && xf_format.size() < 65536) xf_format.push_back(u16(r.data + 2));
                break;
            case 0x0085:  // BOUNDSHEET: the first worksheet in workbook order
                // Byte 5 is the sheet type, with 0 for a worksheet, so charts and macro sheets are
                // passed over. The first four bytes give the position in the stream where the
                // sheet's own records begin.
                if (r.size >= 6 && first_sheet == std::string::npos && r.data[5] == 0) first_sheet = u32(r.data);
                break;
            case 0x00FC: {  // SST and its CONTINUE records
                if (r.size < 8) break;
                Segments seg;
                seg.add(r.data + 8, r.size - 8);
                const std::size_t unique = u32(r.data + 4);
                Record c;
                // Peeking leaves the first record that is not a CONTINUE in place for the outer
                // loop, which would otherwise miss it.
                while (rec.peek(c) && c.type == 0x003C) {
                    rec.next(c);
                    seg.add(c.data, c.size);
                }
                std::string str;
                // The count comes from the file, so the loop also ends when the data runs out;
                // strings read until then are kept, and a cell that points past them becomes
                // missing.
                for (std::size_t i = 0; i < unique && seg.string(str); ++i) sst.push_back(str);
                break;
            }
            case 0x000A: ended = true; break;
            default: break;
        }
        // A break inside the switch leaves just the switch, hence the flag to end the loop at the
        // end of the globals.
        if (ended) break;
    }
    if (first_sheet == std::string::npos) return ReadResult::fail("the workbook has no worksheet");
    if (first_sheet >= s.size()) return ReadResult::fail("the xls file is damaged (worksheet outside the stream)");

    SheetCells cells;
    // The 1904 date system counts from a day 1462 days later than the 1900 system, so its serial
    // numbers need that shift.
    cells.date_shift = date1904 ? 1462.0 : 0.0;
    for (std::size_t id : xf_format) {
        auto it = formats.find(id);
        // A format code stored in the file wins over the built-in meaning of its id. The result
        // has one entry per XF, in the same order.
        cells.date_formats.push_back(it != formats.end() ? is_date_format_code(it->second) : is_builtin_date_format(id));
    }

    Records sheet(s, first_sheet);
    if (!sheet.next(r) || r.type != 0x0809) return ReadResult::fail("the xls file is damaged (no worksheet start)");
    bool good = true;
    // A formula whose result is a string: the text follows in the next STRING record.
    bool want_string = false;
    std::size_t str_row = 0, str_col = 0;
    std::string text;
    while (good && sheet.next(r)) {
        if (r.type == 0x000A) break;
        const unsigned char* d = r.data;
        // Between a formula and its STRING record may stand its shared-formula, array or
        // table record; anything else means the text is not coming.
        if (want_string && r.type != 0x0207 && r.type != 0x04BC && r.type != 0x0221 && r.type != 0x0236)
            want_string = false;
        switch (r.type) {
            case 0x00FD:  // LABELSST
                if (r.size >= 10) {
                    const std::size_t i = u32(d + 6);
                    // The cell holds an index into the shared strings; one beyond the list makes
                    // the cell missing rather than failing the file.
                    good = i < sst.size() ? cells.text(u16(d), u16(d + 2), sst[i]) : cells.missing(u16(d), u16(d + 2));
                }
                break;
            case 0x0204:  // LABEL
            case 0x00D6:  // RSTRING
                if (r.size >= 8 && record_string(r, 6, biff8, false, cp, text)) good = cells.text(u16(d), u16(d + 2), text);
                break;
            case 0x0203:  // NUMBER
                if (r.size >= 14) {
                    good = cells.number(u16(d), u16(d + 2), f64(d + 6));
                    // The value is stored first and its XF index is passed on after it, which is
                    // how a number can turn out to be a date-time. The other numeric records
                    // follow the same order.
                    cells.format(u16(d), u16(d + 2), u16(d + 4));
                }
                break;
            case 0x027E:  // RK
                if (r.size >= 10) {
                    good = cells.number(u16(d), u16(d + 2), rk_value(u32(d + 6)));
                    cells.format(u16(d), u16(d + 2), u16(d + 4));
                }
                break;
            case 0x00BD:  // MULRK
                if (r.size >= 6) {
                    const std::size_t row = u16(d), first = u16(d + 2);
                    // Row and first column take 4 bytes, each cell takes 6 (XF index, then RK),
                    // and the last column takes 2. A record of 18 bytes therefore has (18 - 6) / 6
                    // = 2 cells, the second with its XF at offset 10 and its RK at 12.
                    const std::size_t n = (r.size - 6) / 6;
                    for (std::size_t i = 0; i < n && good; ++i) {
                        good = cells.number(row, first + i, rk_value(u32(d + 4 + 6 * i + 2)));
                        cells.format(row, first + i, u16(d + 4 + 6 * i));
                    }
                }
                break;
            case 0x0205:  // BOOLERR
                if (r.size >= 8)
                    good = d[7] ? cells.missing(u16(d), u16(d + 2)) : cells.boolean(u16(d), u16(d + 2), d[6] != 0);
                break;
            case 0x0006:  // FORMULA: the cached result
                if (r.size >= 14) {
                    const std::size_t row = u16(d), col = u16(d + 2);
                    const unsigned char* v = d + 6;
                    // Two 0xFF bytes at the top mark a result that is not a number; byte 0 then
                    // tells its kind. Otherwise the same eight bytes are a double.
                    if (v[6] == 0xFF && v[7] == 0xFF) {
                        switch (v[0]) {
                            // The text is not here yet, so the cell's place is remembered until
                            // the STRING record arrives.
                            case 0: want_string = true; str_row = row; str_col = col; break;
                            case 1: good = cells.boolean(row, col, v[2] != 0); break;
                            default: good = cells.missing(row, col); break;  // error or empty
                        }
                    } else {
                        good = cells.number(row, col, f64(v));
                        cells.format(row, col, u16(d + 4));
                    }
                }
                break;
            case 0x0207:  // STRING: the text result of the formula before it
                if (want_string && record_string(r, 0, biff8, false, cp, text)) good = cells.text(str_row, str_col, text);
                want_string = false;
                break;
            default: break;
        }
    }
    if (!good) return ReadResult::fail(cells.error());
    return cells.build(skiprows, header);
}

}  // namespace vantorel
