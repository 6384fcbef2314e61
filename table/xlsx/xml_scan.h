// A small scanner over the XML parts of a workbook: tags, attributes and text, no tree.
//
// The parts we read are machine-written, so the scanner keeps to what those writers produce:
// start, end and empty tags with quoted attributes, character and entity references, CDATA
// sections, comments and processing instructions (skipped). Names are matched by their local
// part, so any namespace prefix (`x:c`, `s3:t`) and both the transitional and the strict
// namespaces read alike. It never reads outside the document and never throws.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

// The part of a qualified name after its last colon.
inline std::string_view local_name(std::string_view qname) {
    std::size_t i = qname.size();
    while (i > 0 && qname[i - 1] != ':') --i;
    return qname.substr(i);
}

// True when `a` is the name `lit`: sizes first, then bytes of a known count (no library call).
template <std::size_t N>
inline bool name_is(std::string_view a, const char (&lit)[N]) {
    return a.size() == N - 1 && std::memcmp(a.data(), lit, N - 1) == 0;
}
// True when two names are equal; most differ in size or first byte.
inline bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || (a[0] == b[0] && a == b));
}

struct XmlTag {
    std::string_view qname;
    std::string_view attrs;  // raw attribute text
    bool closing = false;
    bool self_closing = false;
    std::size_t begin = 0, end = 0;
    std::string_view name() const { return local_name(qname); }
};

// The next start or end tag of `x` from `pos`, skipping comments, CDATA sections, declarations
// and instructions. False at the end of the document; `malformed` is then set when a tag,
// comment or section never ends.
bool next_tag(std::string_view x, std::size_t pos, XmlTag& tag, bool& malformed);

// The next name="value" pair of raw attribute text from `i` (moved past it); false at the end,
// or on text that is no attribute.
bool next_attr(std::string_view attrs, std::size_t& i, std::string_view& name, std::string_view& value);

// The raw value of the attribute whose local name is `local` (with `prefixed`, only one whose
// name has a prefix, as r:id; namespace declarations never match); a `local` holding a colon
// ("xmlns:x") is matched whole. Empty when absent.
std::string_view find_attr(std::string_view attrs, std::string_view local, bool prefixed = false);
// The same, entities replaced.
std::string attr_text(std::string_view attrs, std::string_view local, bool prefixed = false);


// Replaces the XML entities and character references of `s` (UTF-8 output).
std::string xml_unescape(std::string_view s);
void append_unescaped(std::string& out, std::string_view s);
// Decodes the `_xHHHH_` escapes of spreadsheet strings in place (`_x005F_` is an underscore).
void decode_x_escapes(std::string& s);

// Walks the tags of one part. Inside `mc:AlternateContent` only the first `Choice` whose
// required namespaces we understand, else the `Fallback`, is walked; the AlternateContent,
// Choice and Fallback tags themselves are not given.
class XmlCursor {
public:
    explicit XmlCursor(std::string_view doc) : x_(doc) {}

    bool next(XmlTag& t);
    // Appends the text of the element `open` (just given by next()) up to its end tag, with
    // entities and CDATA sections decoded; leaves the cursor after the end tag. False when
    // the end tag never comes.
    bool text(const XmlTag& open, std::string& out);
    // The same text as `out`: in place when it holds no reference, section or tag, else
    // decoded into `scratch`.
    bool text_view(const XmlTag& open, std::string& scratch, std::string_view& out);
    // Leaves the cursor after the end tag of `open`. False when it never comes.
    bool skip(const XmlTag& open);
    // True when the walk stopped on a tag, comment or section that never ends.
    bool malformed() const { return malformed_; }

    // The fast way through the commonest content: when the walk stands at exactly `open`,
    // then bytes without markup or reference, then exactly `close` (such as "<v>" and
    // "</v></c>"), gives those bytes and moves past `close`; otherwise moves nothing. `close`
    // must end the element whose start tag was given last.
    template <std::size_t NO, std::size_t NC>
    bool plain_content(const char (&open)[NO], const char (&close)[NC], std::string_view& out) {
        const char* const b = x_.data();
        const std::size_t n = x_.size();
        if (n - pos_ <= NO - 1 || std::memcmp(b + pos_, open, NO - 1) != 0) return false;
        std::size_t e = pos_ + NO - 1;
        while (e < n && b[e] != '<' && b[e] != '&') ++e;
        if (n - e < NC - 1 || std::memcmp(b + e, close, NC - 1) != 0) return false;
        out = x_.substr(pos_ + NO - 1, e - pos_ - (NO - 1));
        pos_ = e + NC - 1;
        return true;
    }

private:
    struct Alternate {
        std::string_view attrs;       // of the AlternateContent tag
        std::string_view branch;      // qname of the branch being walked, when in one
        bool chosen = false;
    };
    bool understood(std::string_view requires_, std::string_view choice_attrs, const Alternate& a) const;

    std::string_view x_;
    std::size_t pos_ = 0;
    bool malformed_ = false;
    std::string_view root_attrs_;
    bool seen_root_ = false;
    std::vector<Alternate> alt_;
};

}  // namespace vantorel
