// A small scanner over the XML parts of a workbook: tags, attributes and text, no tree.
//
// The parts we read are machine-written, so the scanner keeps to what those writers produce:
// start, end and empty tags with quoted attributes, character and entity references, CDATA
// sections, comments and processing instructions (skipped). The cursor keeps the namespace
// declarations in scope, so a reader matches a name by its local part and then asks which
// namespace it is in: any prefix (`x:c`, `s3:t`, or none under a default namespace) and both
// the transitional and the strict namespaces read alike, while an extension's element of the
// same local name (`x15:workbookPr`) is not taken for ours. It never reads outside the
// document and never throws.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

// The namespaces the readers tell apart. `None` is an element or attribute in no namespace, or
// one whose prefix nothing declares: writers that leave the declarations out mean ours.
enum class XmlNs : unsigned char {
    None,
    Main,          // SpreadsheetML, transitional or strict
    OfficeRels,    // relationship ids (r:id), transitional or strict
    PackageRels,   // the package's relationship parts
    ContentTypes,  // [Content_Types].xml
    Markup,        // markup compatibility (mc:AlternateContent)
    Ss2003,        // Excel 2003 XML spreadsheets
    Other,
};
XmlNs xml_ns_of(std::string_view uri);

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


// Replaces the XML entities and character references of `s` (UTF-8 output).
std::string xml_unescape(std::string_view s);
void append_unescaped(std::string& out, std::string_view s);
// Decodes the `_xHHHH_` escapes of spreadsheet strings in place (`_x005F_` is an underscore).
void decode_x_escapes(std::string& s);

// Line ends as an XML processor reads them: CR LF and a lone CR become LF. A part is read in
// one piece today, but a large one may be given in pieces: the state carries a CR that ends
// one piece over to the next piece's first byte, so the same object must see the pieces in
// order. A CR written as a reference (&#13;) or as `_x000D_` is no line end and stays.
class XmlLineEnds {
public:
    // Copies `n` bytes from `in` to `out` with their line ends made LF, and gives how many
    // bytes were written (never more than `n`). `out` may be `in`: the text only shrinks.
    std::size_t apply(const char* in, std::size_t n, char* out);

private:
    bool after_cr_ = false;
};

// The text of one XML part as the scanner reads it: UTF-8 with LF line ends.
// - UTF-16 (a byte-order mark, or none and the document's first bytes in UTF-16) is converted;
//   an unpaired surrogate becomes U+FFFD.
// - UTF-8, with or without its mark, is given in place when no CR follows the prolog (the
//   common case, found with one memchr), else with its line ends made LF: in place when
//   `writable` is the part's own buffer (raw.data()), otherwise into `owned`.
// - A declaration that names another encoding is read when every byte is ASCII, which such
//   an encoding writes alike; otherwise it is refused. A declaration naming UTF-16 over bytes
//   that are not is taken as a writer's slip: the bytes decide.
// False with `why` set (Chinese, naming the encoding) when the part cannot be read.
bool xml_part_text(std::string_view raw, std::string& owned, std::string_view& out, std::string& why,
                   char* writable = nullptr);

// Walks the tags of one part. Inside `mc:AlternateContent` only the first `Choice` whose
// required namespaces we understand, else the `Fallback`, is walked; the AlternateContent,
// Choice and Fallback tags themselves are not given.
class XmlCursor {
public:
    explicit XmlCursor(std::string_view doc) : x_(doc) {}

    bool next(XmlTag& t);

    // The namespace of a tag's name (or of a prefix) as the declarations in scope of the tag
    // last given by next() say; a closing tag is still in its element's scope.
    XmlNs ns(const XmlTag& t) const {
        const std::size_t local = t.name().size();
        if (local == t.qname.size()) return default_ns_;
        return prefix_ns(t.qname.substr(0, t.qname.size() - local - 1));
    }
    XmlNs prefix_ns(std::string_view prefix) const;
    // Takes the namespace of `root` (the part's root element, just given, whose local name the
    // reader knows) as `as` when it is none we know: early and unusual writers put our elements
    // in namespaces of their own, and they stay readable.
    void adopt(const XmlTag& root, XmlNs as);
    // True when the tag is in namespace `want` (or in none: see XmlNs).
    bool in(const XmlTag& t, XmlNs want) const {
        const XmlNs n = ns(t);
        return n == want || n == XmlNs::None;
    }
    // The raw value of the tag's attribute `local`: with `want` None, an attribute without a
    // prefix (as attributes of our elements are written), failing that one whose prefix is the
    // element's own namespace; otherwise an attribute whose prefix is in `want` (as r:id).
    // Namespace declarations never match. Empty when absent.
    std::string_view attr(const XmlTag& t, std::string_view local, XmlNs want = XmlNs::None) const;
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
        left();
        return true;
    }

private:
    struct Alternate {
        std::string_view branch;      // qname of the branch being walked, when in one
        bool chosen = false;
    };
    bool understood(std::string_view requires_) const;

    // Namespace declarations in scope: each with the depth of the element that made it.
    struct Binding {
        std::string_view prefix;  // empty for the default namespace
        std::string_view uri;
        XmlNs ns;
        std::size_t depth;
    };
    // Before each step: the declarations of elements that have ended go out of scope.
    void drop_ended() {
        if (!bindings_.empty() && bindings_.back().depth > depth_) drop_ended_slow();
    }
    void drop_ended_slow();
    void declare(std::string_view attrs, std::size_t depth);
    // The element whose start tag was given last has ended.
    void left() {
        if (depth_ > 0) --depth_;
    }

    std::string_view x_;
    std::size_t pos_ = 0;
    bool malformed_ = false;
    std::vector<Alternate> alt_;
    std::vector<Binding> bindings_;
    std::size_t depth_ = 0;  // elements open at the position
    XmlNs default_ns_ = XmlNs::None;
    std::string_view adopted_uri_;
    XmlNs adopted_ = XmlNs::None;
};

}  // namespace vantorel
