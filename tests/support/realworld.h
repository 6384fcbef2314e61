// The real-world samples beside the project (../shared/realworld seen from its root) and the
// cells each must give (expected.json). Absent on machines without them: callers skip.
#pragma once

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "table/text/decode.h"
#include "table/table.h"

namespace vantorel::testing {

inline std::filesystem::path realworld_root() {
    return std::filesystem::path(VANTOREL_SOURCE_DIR) / ".." / "shared" / "realworld";
}

// Just enough JSON for expected.json: objects, arrays, strings, numbers, true/false/null.
struct Json {
    std::variant<std::nullptr_t, bool, double, std::string, std::vector<Json>, std::map<std::string, Json>> v;
    bool null() const { return std::holds_alternative<std::nullptr_t>(v); }
    const std::vector<Json>& list() const { return std::get<std::vector<Json>>(v); }
    const std::map<std::string, Json>& object() const { return std::get<std::map<std::string, Json>>(v); }
};

class JsonParser {
public:
    explicit JsonParser(std::string_view s) : s_(s) {}
    // Throws std::runtime_error on text that is not such JSON.
    Json value() {
        ws();
        const char c = at();
        if (c == '{') {
            ++i_;
            std::map<std::string, Json> m;
            while (ws(), at() != '}') {
                std::string k = string();
                expect(':');
                m.emplace(std::move(k), value());
                ws();
                if (at() == ',') ++i_;
            }
            ++i_;
            return Json{std::move(m)};
        }
        if (c == '[') {
            ++i_;
            std::vector<Json> a;
            while (ws(), at() != ']') {
                a.push_back(value());
                ws();
                if (at() == ',') ++i_;
            }
            ++i_;
            return Json{std::move(a)};
        }
        if (c == '"') return Json{string()};
        for (const char* word : {"true", "false", "null"})
            if (s_.compare(i_, std::strlen(word), word) == 0) {
                i_ += std::strlen(word);
                if (word[0] == 'n') return Json{nullptr};
                return Json{word[0] == 't'};
            }
        std::size_t used = 0;
        const double d = std::stod(std::string(s_.substr(i_, 40)), &used);
        i_ += used;
        return Json{d};
    }

private:
    char at() const {
        if (i_ >= s_.size()) throw std::runtime_error("JSON ends early");
        return s_[i_];
    }
    void ws() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
    }
    void expect(char c) {
        ws();
        if (at() != c) throw std::runtime_error(std::string("JSON: expected ") + c);
        ++i_;
    }
    char32_t hex4() {
        const char32_t cp = static_cast<char32_t>(std::stoul(std::string(s_.substr(i_, 4)), nullptr, 16));
        i_ += 4;
        return cp;
    }
    std::string string() {
        expect('"');
        std::string out;
        while (at() != '"') {
            char c = s_[i_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            c = at();
            ++i_;
            switch (c) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    char32_t cp = hex4();
                    if (cp >= 0xD800 && cp <= 0xDBFF && s_.compare(i_, 2, "\\u") == 0) {
                        i_ += 2;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4() - 0xDC00);
                    }
                    append_utf8(out, cp);
                    break;
                }
                default: out += c;
            }
        }
        ++i_;
        return out;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// expected.json of the samples, or nothing when the samples are not here.
inline std::optional<Json> realworld_expected() {
    std::ifstream in(realworld_root() / "expected.json", std::ios::binary);
    if (!in) return std::nullopt;
    return JsonParser(std::string(std::istreambuf_iterator<char>(in), {})).value();
}

// Where a table read without a header row differs from the expected rows (rows whose cells
// are all empty and trailing empty cells are not compared), or empty when it does not.
// A cell is ["s", text], ["n", number], ["b", bool], ["d", seconds since the spreadsheet
// epoch], or null for an empty cell.
inline std::string compare_rows(const Table& t, const std::vector<Json>& rows) {
    std::vector<const std::vector<Json>*> want;
    for (const Json& r : rows) {
        bool any = false;
        for (const Json& c : r.list()) any = any || !c.null();
        if (any) want.push_back(&r.list());
    }
    if (t.rows() != want.size()) return std::to_string(t.rows()) + " rows, " + std::to_string(want.size()) + " expected";
    for (std::size_t r = 0; r < want.size(); ++r) {
        const auto& row = *want[r];
        for (std::size_t c = 0; c < std::max(t.cols(), row.size()); ++c) {
            const std::string at = "row " + std::to_string(r + 1) + ", column " + std::to_string(c + 1) + ": ";
            const CellView got = c < t.cols() ? t.cell(r, c) : CellView{};
            if (c >= row.size() || row[c].null()) {
                if (got.kind != CellKind::Missing) return at + "a value where none is expected";
                continue;
            }
            const auto& pair = row[c].list();
            const std::string kind = std::get<std::string>(pair[0].v);
            bool same = false;
            if (kind == "s") same = got.kind == CellKind::Text && got.text == std::get<std::string>(pair[1].v);
            if (kind == "n") same = got.kind == CellKind::Number && got.number == std::get<double>(pair[1].v);
            if (kind == "b") same = got.kind == CellKind::Boolean && got.boolean == std::get<bool>(pair[1].v);
            if (kind == "d")
                same = got.kind == CellKind::DateTime &&
                       std::llround(got.number * 86400.0) == std::llround(std::get<double>(pair[1].v));
            if (!same) return at + "not the expected " + kind + " cell";
        }
    }
    return {};
}

}  // namespace vantorel::testing
