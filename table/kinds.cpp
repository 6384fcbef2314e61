/*
 * Decides whether texts read as numbers or booleans, and writes typed cells as text. One grammar
 * check serves both the shape test and the number parser, so a text voted a number also parses as
 * one. Votes only collect flags, which makes their order irrelevant and lets a column drop out of
 * the scan once it is bound to be text. The writers fill a caller's buffer without a terminating
 * zero and hand back the length; dates and durations without a usable value fall back to the
 * number form.
 */
#include "table/kinds.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "table/heartbeat.h"

namespace vantorel {

namespace {

// A decimal of up to 15 significant digits survives the trip through a double and back; with more
// digits that no longer holds for every value.
constexpr int kMaxDigits = 15;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the grammar of a plain decimal number and the "held exactly" rules. On success
// `body` is the text without a leading '+', ready for std::from_chars.
bool plain_number_body(std::string_view s, std::string_view& body) {
    std::size_t i = 0, n = s.size();
    if (n == 0) return false;
    if (s[0] == '+' || s[0] == '-') ++i;
    const std::size_t int_begin = i;
    while (i < n && is_digit(s[i])) ++i;
    const std::size_t int_len = i - int_begin;
    std::size_t frac_len = 0;
    if (i < n && s[i] == '.') {
        ++i;
        const std::size_t frac_begin = i;
        while (i < n && is_digit(s[i])) ++i;
        frac_len = i - frac_begin;
    }
    // Turns away a lone sign or point, and a bare exponent such as "e5".
    if (int_len + frac_len == 0) return false;
    // A single zero passes, so "0" and "0.5" are still numbers.
    if (int_len > 1 && s[int_begin] == '0') return false;  // "007", "00.5"
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        const std::size_t exp_begin = i;
        while (i < n && is_digit(s[i])) ++i;
        if (i == exp_begin) return false;
    }
    if (i != n) return false;

    // Significant digits: from the first non-zero digit of the mantissa to its last digit.
    int digits = 0;
    // Zeros before the first non-zero digit are skipped, later ones count: "0.00120" has three
    // digits, 1, 2 and 0. A text of zeros alone counts none and passes.
    bool started = false;
    for (std::size_t k = int_begin; k < n && s[k] != 'e' && s[k] != 'E'; ++k) {
        if (s[k] == '.') continue;
        if (!started && s[k] == '0') continue;
        started = true;
        if (++digits > kMaxDigits) return false;
    }
    // std::from_chars accepts a leading minus but not a plus, so the plus has to go.
    body = s[0] == '+' ? s.substr(1) : s;
    return true;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(std::int64_t z, int& y, unsigned& m, unsigned& d) {
    // Moves day 0 to 0000-03-01. With years starting in March the leap day falls at the end, and
    // each 400-year era has 146097 days. For 1970-01-01, z becomes 719468, era 4, doe 135080, yoe
    // 369 and doy 306; that gives mp 10, so January 1, and the year 1969 is raised to 1970.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, so 10 and 11 are January and February of the next civil year.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yy + (m <= 2));
}

// Needs v below 100; a larger value would give a first character that is not a digit.
void put2(char* p, unsigned v) {
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
}

}  // namespace

TextShape text_shape(std::string_view text) {
    if (text.empty()) return TextShape::Empty;
    std::string_view body;
    if (plain_number_body(text, body)) {
        // At most 15 digits and no exponent: always within a double's range.
        if (body.find_first_of("eE") == std::string_view::npos) return TextShape::Number;
        // With an exponent the value can leave the range of a double: "1e999" fits the grammar,
        // but from_chars reports an error and the text stays text.
        double v;
        auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
        return ec == std::errc() && p == body.data() + body.size() ? TextShape::Number : TextShape::Other;
    }
    bool b;
    return parse_boolean(text, b) ? TextShape::Boolean : TextShape::Other;
}

bool parse_plain_number(std::string_view text, double& value) {
    std::string_view body;
    if (!plain_number_body(text, body)) return false;
    double v;
    auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    if (ec != std::errc() || p != body.data() + body.size()) return false;
    value = v;
    return true;
}

bool parse_boolean(std::string_view t, bool& value) {
    if (t == "True" || t == "TRUE" || t == "true") {
        value = true;
        return true;
    }
    if (t == "False" || t == "FALSE" || t == "false") {
        value = false;
        return true;
    }
    return false;
}

void KindVote::add(std::string_view text) {
    switch (text_shape(text)) {
        case TextShape::Empty: break;
        case TextShape::Number: numbers_ = true; break;
        case TextShape::Boolean: booleans_ = true; break;
        case TextShape::Other: other_ = true; break;
    }
}

NaturalKind KindVote::result() const {
    if (other_ || (numbers_ && booleans_)) return NaturalKind::Text;
    if (numbers_) return NaturalKind::Number;
    if (booleans_) return NaturalKind::Boolean;
    // Reached when the column had no texts, or only empty ones.
    return NaturalKind::Text;
}

void vote_column(const Table& table, std::size_t col, KindVote& vote) {
    vote_columns(table, std::span<const std::size_t>(&col, 1), std::span<KindVote>(&vote, 1));
}

void vote_columns(const Table& table, std::span<const std::size_t> cols, std::span<KindVote> votes) {
    // The columns still open; a settled one leaves the list.
    std::vector<std::size_t> open;
    // The list holds positions in cols and votes, not column numbers. Votes that arrive already
    // settled are left out, so they cost no cell reads.
    for (std::size_t i = 0; i < cols.size(); ++i)
        if (!votes[i].settled()) open.push_back(i);
    RowCursor cur(table);
    const std::size_t rows = table.rows();
    for (std::size_t r = 0; r < rows && !open.empty(); ++r) {
        heartbeat();
        cur.seek(r);
        // Packs the list in place while it is being read. That works because kept is at most the
        // position being read, so no entry is overwritten before its turn.
        std::size_t kept = 0;
        for (std::size_t i : open) {
            const CellView c = cur.cell(cols[i]);
            if (c.kind == CellKind::Source) votes[i].add(c.text);
            if (!votes[i].settled()) open[kept++] = i;
        }
        open.resize(kept);
    }
}

std::vector<KindVote> vote_all_columns(const Table& table) {
    std::vector<KindVote> votes(table.cols());
    std::vector<std::size_t> cols(table.cols());
    for (std::size_t c = 0; c < cols.size(); ++c) cols[c] = c;
    vote_columns(table, cols, votes);
    return votes;
}

std::size_t number_text(double value, char* out) {
    if (!std::isfinite(value)) return 0;
    constexpr double kExact = 9007199254740992.0;  // 2^53
    // Below 2^53 the conversion to long long is exact. 123.0 gives "123", while 1e16 takes the
    // other path and gives "1e+16".
    if (value == std::floor(value) && std::fabs(value) < kExact) {
        const auto i = static_cast<long long>(value);  // -0.0 becomes "0"
        auto [p, ec] = std::to_chars(out, out + kTextFormMax, i);
        return static_cast<std::size_t>(p - out);
    }
    auto [p, ec] = std::to_chars(out, out + kTextFormMax, value);
    return ec == std::errc() ? static_cast<std::size_t>(p - out) : 0;
}

namespace {

// "H:MM:SS" with every hour of an elapsed time.
std::size_t duration_text(double days, char* out) {
    constexpr double kMaxDays = 1e12;  // far beyond any duration; keeps the seconds in range
    if (!std::isfinite(days) || std::fabs(days) >= kMaxDays) return number_text(days, out);
    // Rounds to whole seconds before splitting, so minutes and seconds stay below 60. 1.5 days are
    // 129600 seconds and give "36:00:00".
    const long long secs = std::llround(std::fabs(days) * 86400.0);
    char* p = out;
    // Tests the rounded seconds, so a tiny negative value gives "0:00:00" without a sign.
    if (secs && days < 0) *p++ = '-';
    p = std::to_chars(p, out + kTextFormMax, secs / 3600).ptr;
    *p++ = ':';
    put2(p, static_cast<unsigned>(secs / 60 % 60));
    p[2] = ':';
    put2(p + 3, static_cast<unsigned>(secs % 60));
    return static_cast<std::size_t>(p + 5 - out);
}

}  // namespace

std::size_t datetime_text(double serial, char* out, DateClass cls) {
    if (cls == DateClass::Duration) return duration_text(serial, out);
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466.0) return number_text(serial, out);
    // Rounding comes before the split into day and second so that it can carry. 1.999999 becomes
    // 172800 seconds, which is day 2 at 00:00:00, not day 1 at 23:59:60.
    const long long secs = std::llround(serial * 86400.0);
    const long long day = secs / 86400;
    const unsigned sod = static_cast<unsigned>(secs % 86400);
    // A serial less than half a second before the upper limit passes the first check but rounds up
    // to day 2958466, which would need a five-digit year.
    if (day > 2958465) return number_text(serial, out);
    char* p = out;
    if (cls != DateClass::Time) {
        int y;
        unsigned m, d;
        if (day == 0) {
            y = 1900, m = 1, d = 0;  // a time alone: spreadsheets show day zero
        } else if (day == 60) {
            y = 1900, m = 2, d = 29;  // the 1900 leap day that spreadsheets count
        } else {
            // Serial 1 is 1900-01-01; from serial 61 on, one day is taken up by the fictitious
            // 1900-02-29, so the epoch is 1899-12-30 (day -25569 from 1970-01-01) from there on.
            const long long since_epoch = day < 60 ? day - 25568 : day - 25569;
            // Serial 1 gives -25567, which is 1900-01-01; serial 61 gives -25508, which is
            // 1900-03-01.
            civil_from_days(since_epoch, y, m, d);
        }
        const unsigned yy = static_cast<unsigned>(y);
        p[0] = static_cast<char>('0' + yy / 1000);
        p[1] = static_cast<char>('0' + yy / 100 % 10);
        p[2] = static_cast<char>('0' + yy / 10 % 10);
        p[3] = static_cast<char>('0' + yy % 10);
        p[4] = '-';
        put2(p + 5, m);
        p[7] = '-';
        put2(p + 8, d);
        if (cls == DateClass::Date) return 10;
        p[10] = ' ';
        p += 11;
    }
    // The time goes where p stands: at the start for a time alone, after the date and blank
    // otherwise. The length is therefore 8 or 19 bytes.
    put2(p, sod / 3600);
    p[2] = ':';
    put2(p + 3, sod / 60 % 60);
    p[5] = ':';
    put2(p + 6, sod % 60);
    return static_cast<std::size_t>(p + 8 - out);
}

// For numbers and dates the result points into scratch, so it holds only until scratch is written
// again.
std::string_view text_form(const CellView& cell, char* scratch) {
    switch (cell.kind) {
        case CellKind::Source:
        case CellKind::Text: return cell.text;
        case CellKind::Number: return {scratch, number_text(cell.number, scratch)};
        case CellKind::DateTime: return {scratch, datetime_text(cell.number, scratch, cell.date)};
        case CellKind::Boolean: return boolean_text(cell.boolean);
        case CellKind::Missing: break;
    }
    return {};
}

std::string_view typed_text_form(const CellView& cell, char* scratch) {
    if (cell.kind == CellKind::DateTime && cell.date == DateClass::Date)
        return {scratch, datetime_text(cell.number, scratch, DateClass::DateTime)};
    return text_form(cell, scratch);
}

}  // namespace vantorel
