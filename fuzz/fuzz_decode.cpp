// Fuzzes the decoding of delimited text: the legacy-text guess (Chinese, Japanese, Korean,
// Big5-HKSCS), 7-bit shifted text, UTF-16 and the reasons that settle a whole file. Whatever
// the bytes, a decoding that succeeds gives valid UTF-8, a failure says why, and the guess
// names a code page exactly when it reads the text. Converted in pieces of a few bytes (as a
// mapped file is), the bytes give the very text or reason they give whole.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "table/text/decode.h"
#include "table/text/han_detect.h"

using namespace vantorel;

namespace {

struct StringSink final : TextSink {
    std::string text;
    void start(std::size_t) override { text.clear(); }
    void append(std::string_view utf8) override { text += utf8; }
};

// The same outcome as the whole decoding that left `whole` in `buf`.
void same_in_pieces(const Decoded& whole, const std::string& buf, const Decoded& pieces, const StringSink& sink) {
    if (whole.ok != pieces.ok || whole.reason != pieces.reason) std::abort();
    if (whole.ok && std::string_view(buf).substr(whole.start) != std::string_view(sink.text).substr(pieces.start))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    const HanEvidence e = guess_han_codepage(bytes, 4096);
    const bool reads = e.guess == HanGuess::Gb18030 || e.guess == HanGuess::Big5 || e.guess == HanGuess::Big5Hkscs ||
                       e.guess == HanGuess::Japanese || e.guess == HanGuess::Korean;
    if (reads != (e.codepage != 0)) std::abort();

    std::string buf = bytes;
    const Decoded d = decode_default(buf);
    if (d.ok ? d.start > buf.size() || !valid_utf8(std::string_view(buf).substr(d.start)) : d.reason.empty())
        std::abort();

    const std::size_t piece = 1 + size % 17;
    StringSink sink;
    same_in_pieces(d, buf, decode_default_into(bytes, sink, piece), sink);

    buf = bytes;
    const Decoded u = decode_utf16(buf);
    if (u.ok ? !valid_utf8(buf) : u.reason.empty()) std::abort();
    same_in_pieces(u, buf, decode_utf16_into(bytes, sink, piece), sink);
    if (utf16_signs(bytes).ok != (u.ok || !u.not_utf16)) std::abort();

    const std::string settled = settled_reason(bytes);
    if (!settled.empty() && d.ok && bytes.size() >= 16 && bytes.find('\0') == std::string::npos &&
        settled.find("文件为空") == std::string::npos)
        std::abort();  // a file of many bytes is settled only when it is empty
    return 0;
}
