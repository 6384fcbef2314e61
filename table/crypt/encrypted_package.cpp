// The encrypted package of an xlsx workbook: EncryptionInfo + EncryptedPackage to ZIP bytes.
#include "table/crypt/encrypted_package.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "table/crypt/crypt.h"
#include "table/workbook/le.h"

namespace vantorel::crypt {

namespace {

using Bytes = std::vector<unsigned char>;

// Outcomes that depend on the file or the password are returned through these helpers, the last
// two with a reason text; failures of the cryptography calls arrive as exceptions instead.
Opened opened() { return {Outcome::Opened, {}}; }
Opened wrong_password() { return {Outcome::WrongPassword, {}}; }
Opened unsupported(std::string why) { return {Outcome::Unsupported, std::move(why)}; }
Opened damaged(std::string why) { return {Outcome::Damaged, std::move(why)}; }

// Shares the vector's bytes. A view of a temporary, as in view(key_for(...)), is good only until
// the end of the full expression it stands in.
std::string_view view(const Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// Writes the low byte first whatever the machine's byte order: 258 becomes 02 01 00 00.
void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The first `n` bytes of `b`, or `b` followed by `pad` bytes up to `n`.
Bytes fit(Bytes b, std::size_t n, unsigned char pad) {
    b.resize(n, pad);
    return b;
}

// The password hash of both formats: H(salt + password), then `spin` rounds of
// H(round number + hash). Each value it protects then ends it with a block key of its own.
Bytes spun_hash(Hash h, std::string_view salt, std::string_view password, unsigned long spin) {
    Digest d(h);
    const std::size_t n = d.size();
    // The round number sits in the first 4 bytes and the running hash right behind it, so each
    // round hashes one contiguous piece.
    unsigned char buf[4 + kMaxDigest];
    d.add(salt).add(password).finish(buf + 4);
    for (unsigned long i = 0; i < spin; ++i) {
        put32(buf, static_cast<std::uint32_t>(i));
        // add() has taken in the old hash before finish() writes the new one over it. finish()
        // also restarts the digest, so one object serves all rounds; with `spin` 0 the result is
        // plain H(salt + password).
        d.add(buf, 4 + n).finish(buf + 4);
    }
    return Bytes(buf + 4, buf + 4 + n);
}

// Hashes `a` and `b` as one run of bytes, with nothing marking where one ends; an empty `b` adds
// nothing.
Bytes digest_of(Hash h, std::string_view a, std::string_view b = {}) {
    Digest d(h);
    Bytes out(d.size());
    d.add(a).add(b).finish(out.data());
    return out;
}

// `data` must be a multiple of 16 bytes, or run() throws, and `iv` must hold 16 bytes for CBC. The
// result is as long as `data`, filling included, so callers cut it to the real length.
Bytes aes_decrypt(std::string_view key, Chaining chaining, const Bytes& iv, const Bytes& data) {
    Bytes out(data.size());
    AesDecrypt(key, chaining).run(iv.data(), data.data(), out.data(), data.size());
    return out;
}

// The package's own size at the head of the EncryptedPackage stream, checked against the data
// that follows it. Empty with `why` set when the stream cannot hold it.
std::optional<std::uint64_t> package_size(const std::string& package, std::string& why) {
    if (package.size() < 8) {
        why = "加密数据流只有 " + std::to_string(package.size()) + " 字节";
        return std::nullopt;
    }
    const std::uint64_t size = rd64(package, 0);
    // A stream of 45 bytes has 37 after the size field, of which 32 are whole blocks: a stated
    // size of 30 passes, 33 is refused. Since the size never exceeds the data at hand, the
    // callers' resize() only shortens.
    const std::size_t whole = (package.size() - 8) / 16 * 16;  // whole AES blocks
    if (size > whole) {
        why = "加密数据被截断：应有 " + std::to_string(size) + " 字节，只有 " + std::to_string(package.size() - 8) + " 字节";
        return std::nullopt;
    }
    return size;
}

// ---- standard encryption: a binary header, AES-ECB, the key from SHA-1 ----

Opened standard(std::string_view info, std::string& package, std::string_view password) {
    // Version (4), flags (4), header size (4), header, verifier.
    if (info.size() < 12) return damaged("加密信息太短");
    const std::uint32_t flags = rd32(info, 4);
    // Held in 64 bits so that the sum in the length check below cannot wrap for a header size near
    // 2^32.
    const std::uint64_t header_size = rd32(info, 8);
    constexpr std::uint32_t kCryptoApi = 0x04, kExternal = 0x10, kAes = 0x20;
    if (flags & kExternal) return unsupported("由外部程序提供的加密");
    if (!(flags & kCryptoApi) || !(flags & kAes)) return unsupported("非 AES 的标准加密");
    // 32 bytes cover the header fields read below. The 40 are salt size (4), salt (16), verifier
    // (16) and hash size (4), and the 32 are the encrypted hash. This check bounds every read of
    // `info` that follows; the shortest `info` accepted is 116 bytes.
    if (header_size < 32 || 12 + header_size + 40 + 32 > info.size()) return damaged("加密信息的长度不符");
    const std::size_t h = 12, v = 12 + static_cast<std::size_t>(header_size);
    const std::uint32_t alg = rd32(info, h + 8), alg_hash = rd32(info, h + 12), key_bits = rd32(info, h + 16);
    std::uint32_t want_bits = 0;
    switch (alg) {
        // With no algorithm named, the comparison below passes trivially and the list of 128, 192
        // and 256 alone decides. With 0x660E, a key size of 256 is reported as damage.
        case 0: want_bits = key_bits; break;  // AES, its size from the key size
        case 0x660E: want_bits = 128; break;
        case 0x660F: want_bits = 192; break;
        case 0x6610: want_bits = 256; break;
        default: return unsupported("算法编号 " + std::to_string(alg));
    }
    if (alg_hash != 0 && alg_hash != 0x8004) return unsupported("摘要算法编号 " + std::to_string(alg_hash));
    if (key_bits != want_bits || (key_bits != 128 && key_bits != 192 && key_bits != 256))
        return damaged("密钥长度 " + std::to_string(key_bits) + " 位不符");
    if (rd32(info, v) != 16) return damaged("盐值长度 " + std::to_string(rd32(info, v)) + " 不是 16");
    if (rd32(info, v + 36) != 20) return damaged("校验摘要长度 " + std::to_string(rd32(info, v + 36)) + " 不是 20");
    const std::string_view salt = info.substr(v + 4, 16);

    // The key: the password hash (50000 rounds, block 0), stretched through two more hashes.
    const Bytes hfinal = digest_of(Hash::Sha1, view(spun_hash(Hash::Sha1, salt, password, 50000)),
                                   std::string_view("\0\0\0\0", 4));
    // The hash is XORed into the first 20 of 64 bytes; the other 44 keep the fill value.
    Bytes x1(64, 0x36), x2(64, 0x5C);
    for (std::size_t i = 0; i < hfinal.size(); ++i) {
        x1[i] ^= hfinal[i];
        x2[i] ^= hfinal[i];
    }
    Bytes key = digest_of(Hash::Sha1, view(x1));
    const Bytes second = digest_of(Hash::Sha1, view(x2));
    // Two SHA-1 digests give 40 bytes, enough for the longest key: 128 bits take 16 bytes of the
    // first digest, 256 bits take all 20 of it and 12 of the second.
    key.insert(key.end(), second.begin(), second.end());
    key.resize(key_bits / 8);

    // The verifier: a random block and its SHA-1, both encrypted with the key.
    AesDecrypt aes(view(key), Chaining::Ecb);
    // A SHA-1 digest of 20 bytes fills two AES blocks once encrypted, hence 32 bytes here and only
    // 20 compared below.
    unsigned char verifier[16], verifier_hash[32];
    aes.run(nullptr, reinterpret_cast<const unsigned char*>(info.data() + v + 20), verifier, 16);
    aes.run(nullptr, reinterpret_cast<const unsigned char*>(info.data() + v + 40), verifier_hash, 32);
    Bytes check(20);
    Digest(Hash::Sha1).add(verifier, 16).finish(check.data());
    if (std::memcmp(check.data(), verifier_hash, 20) != 0) return wrong_password();

    // From here on the password is known to fit, so a stream of the wrong length is reported as
    // damage, not as a wrong password.
    std::string why;
    const auto size = package_size(package, why);
    if (!size) return damaged(why);
    auto* data = reinterpret_cast<unsigned char*>(package.data()) + 8;
    // Decrypts in place, behind the 8-byte size field, which is not encrypted. Bytes after the
    // last whole block are left as they are; the resize below removes them, as the size is at most
    // the whole blocks.
    aes.run(nullptr, data, data, (package.size() - 8) / 16 * 16);
    package.erase(0, 8);
    package.resize(static_cast<std::size_t>(*size));
    return opened();
}

// ---- agile encryption: an XML description, AES-CBC, any of several hashes ----

// Just enough XML for the description: start tags and their name="value" attributes.
struct XmlElement {
    std::string_view local;  // name after the prefix
    std::string_view attrs;
    bool closing = false;
};

// Moves `pos` past the tag it returns, so repeated calls walk the text in order. An opening tag
// and a self-closing one look the same to the caller. False means no further complete tag. The
// views in `e` point into `x`.
bool next_element(std::string_view x, std::size_t& pos, XmlElement& e) {
    for (;;) {
        const std::size_t lt = x.find('<', pos);
        if (lt == std::string_view::npos) return false;
        const std::size_t gt = x.find('>', lt);
        if (gt == std::string_view::npos) return false;
        pos = gt + 1;
        std::string_view tag = x.substr(lt + 1, gt - lt - 1);
        // Skips the XML declaration, comments and the like, which have no element name.
        if (tag.empty() || tag[0] == '?' || tag[0] == '!') continue;
        e.closing = tag[0] == '/';
        if (e.closing) tag.remove_prefix(1);
        if (!tag.empty() && tag.back() == '/') tag.remove_suffix(1);
        std::size_t end = 0;
        while (end < tag.size() && tag[end] != ' ' && tag[end] != '\t' && tag[end] != '\r' && tag[end] != '\n') ++end;
        std::string_view qname = tag.substr(0, end);
        // Prefixes are dropped, so p:encryptedKey is found as encryptedKey whichever prefix the
        // file binds.
        const std::size_t colon = qname.rfind(':');
        e.local = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
        e.attrs = tag.substr(end);
        return true;
    }
}

// The value of the attribute named `name` (no prefix), or nothing.
std::optional<std::string_view> attr(std::string_view attrs, std::string_view name) {
    std::size_t i = 0;
    while (i < attrs.size()) {
        while (i < attrs.size() && (attrs[i] == ' ' || attrs[i] == '\t' || attrs[i] == '\r' || attrs[i] == '\n')) ++i;
        const std::size_t eq = attrs.find('=', i);
        if (eq == std::string_view::npos || eq + 1 >= attrs.size()) return std::nullopt;
        std::string_view key = attrs.substr(i, eq - i);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
        std::size_t q = eq + 1;
        while (q < attrs.size() && (attrs[q] == ' ' || attrs[q] == '\t')) ++q;
        if (q >= attrs.size() || (attrs[q] != '"' && attrs[q] != '\'')) return std::nullopt;
        // The value ends at the same kind of quote that opened it, so the other kind may stand
        // inside.
        const std::size_t close = attrs.find(attrs[q], q + 1);
        if (close == std::string_view::npos) return std::nullopt;
        if (key == name) return attrs.substr(q + 1, close - q - 1);
        i = close + 1;
    }
    return std::nullopt;
}

// Gathers 6 bits per character and emits a byte whenever 8 are there. QUI= gives 18 bits: the
// bytes 41 and 42, with 2 bits left over and dropped. White space is skipped, data after a = is
// refused, and empty text gives an empty result, which callers reject by its length.
std::optional<Bytes> base64(std::string_view s) {
    Bytes out;
    out.reserve(s.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    bool ended = false;
    for (const char c : s) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else if (c == '=') { ended = true; continue; }
        else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        else return std::nullopt;
        if (ended) return std::nullopt;
        // At most 6 bits wait for the next character, so 24 bits keep all that is still needed,
        // and the shift cannot pile up old ones.
        acc = (acc << 6 | static_cast<std::uint32_t>(v)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>(acc >> bits));
        }
    }
    return out;
}

std::optional<unsigned long> number(std::string_view s) {
    // Nine digits fit an unsigned long of 32 bits, so the loop cannot overflow. Refusing empty
    // text lets callers pass "" for a missing attribute and get nothing back.
    if (s.empty() || s.size() > 9) return std::nullopt;  // up to 999,999,999
    unsigned long v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned long>(c - '0');
    }
    return v;
}

// The cipher and hash settings an element of the description gives (keyData, encryptedKey).
struct Params {
    Hash hash = Hash::Sha1;
    std::size_t hash_size = 0, key_bytes = 0, salt_size = 0;
    Bytes salt;
};

// Reads the settings of one element; an empty text, or what is wrong (`unsupported` set when
// the element names a cipher or hash this reader does not have).
std::string read_params(std::string_view attrs, const char* element, Params& p, bool& unsupported_kind) {
    const std::string where = std::string("加密描述的 ") + element + " 元素";
    const auto cipher = attr(attrs, "cipherAlgorithm");
    const auto chaining = attr(attrs, "cipherChaining");
    const auto hash = attr(attrs, "hashAlgorithm");
    if (!cipher || !chaining || !hash) return where + "缺少算法";
    // Set while names are compared, so a return in between means an algorithm this reader lacks;
    // cleared afterwards, so a bad number or salt counts as damage.
    unsupported_kind = true;
    if (*cipher != "AES") return "加密算法 " + std::string(*cipher);
    if (*chaining != "ChainingModeCBC") return "分组链接方式 " + std::string(*chaining);
    if (*hash == "SHA1" || *hash == "SHA-1") p.hash = Hash::Sha1;
    else if (*hash == "SHA256" || *hash == "SHA-256") p.hash = Hash::Sha256;
    else if (*hash == "SHA384" || *hash == "SHA-384") p.hash = Hash::Sha384;
    else if (*hash == "SHA512" || *hash == "SHA-512") p.hash = Hash::Sha512;
    else if (*hash == "MD5") p.hash = Hash::Md5;
    else return "摘要算法 " + std::string(*hash);
    unsupported_kind = false;
    const auto block = number(attr(attrs, "blockSize").value_or(""));
    const auto bits = number(attr(attrs, "keyBits").value_or(""));
    const auto hsize = number(attr(attrs, "hashSize").value_or(""));
    const auto ssize = number(attr(attrs, "saltSize").value_or(""));
    const auto salt = base64(attr(attrs, "saltValue").value_or(""));
    if (!block || *block != 16) return where + "的分组长度不是 16";
    if (!bits || (*bits != 128 && *bits != 192 && *bits != 256)) return where + "的密钥长度无效";
    // Tying the stated size to the algorithm keeps later cuts to hash_size within a real digest
    // and within buffers of kMaxDigest bytes.
    if (!hsize || *hsize != digest_size(p.hash)) return where + "的摘要长度与算法不符";
    if (!ssize || *ssize < 1 || *ssize > 65536) return where + "的盐值长度无效";
    if (!salt || salt->empty() || salt->size() > 65536) return where + "的盐值无效";
    p.hash_size = *hsize;
    p.key_bytes = *bits / 8;
    p.salt_size = *ssize;
    p.salt = *salt;
    return {};
}

// Takes an array of exactly 8 bytes, so a key of another length does not compile.
std::string_view block_key(const unsigned char (&k)[8]) { return {reinterpret_cast<const char*>(k), 8}; }

// Block keys of the formats: what the password hash ends with for each value it protects, and
// what the integrity values' IVs are made from.
constexpr unsigned char kVerifierInputKey[8] = {0xFE, 0xA7, 0xD2, 0x76, 0x3B, 0x4B, 0x9E, 0x79};
constexpr unsigned char kVerifierValueKey[8] = {0xD7, 0xAA, 0x0F, 0x6D, 0x30, 0x61, 0x34, 0x4E};
// Leads to the key that decrypts encryptedKeyValue, whose content is the package's own key.
constexpr unsigned char kSecretKeyKey[8] = {0x14, 0x6E, 0x0B, 0xE7, 0xAB, 0xAC, 0xD0, 0xD6};
// This key and the next are hashed with the keyData salt to make IVs; the three above are hashed
// with the spun password to make AES keys.
constexpr unsigned char kHmacKeyKey[8] = {0x5F, 0xB2, 0xAD, 0x01, 0x0C, 0xB9, 0xE1, 0xF6};
constexpr unsigned char kHmacValueKey[8] = {0xA0, 0x67, 0x7F, 0x02, 0xB2, 0x2C, 0x84, 0x33};

Opened agile(std::string_view info, std::string& package, std::string_view password) {
    // The XML follows 8 bytes of version and flags; decrypt_package has checked that they are
    // there, as substr would throw otherwise.
    std::string_view xml = info.substr(8);
    if (xml.substr(0, 3) == "\xEF\xBB\xBF") xml.remove_prefix(3);

    // Attribute texts of the first element of each kind, as views into `info`; later duplicates
    // are ignored.
    std::optional<std::string_view> key_data, integrity, password_key;
    bool in_password_encryptor = false, any_encryptor = false, ended = false;
    std::size_t pos = 0;
    XmlElement e;
    while (next_element(xml, pos, e)) {
        // Seeing the closing tag of the root proves that the XML was not cut off.
        if (e.local == "encryption" && e.closing) {
            ended = true;
        } else if (e.local == "keyEncryptor") {
            // This branch stands before the general skip of closing tags because the closing
            // keyEncryptor must clear the flag. An encryptedKey under an encryptor with another
            // uri is thus not taken for the password's.
            in_password_encryptor =
                !e.closing && attr(e.attrs, "uri") == "http://schemas.microsoft.com/office/2006/keyEncryptor/password";
            any_encryptor = true;
        } else if (e.closing) {
            continue;
        } else if (e.local == "keyData" && !key_data) {
            key_data = e.attrs;
        } else if (e.local == "dataIntegrity" && !integrity) {
            integrity = e.attrs;
        } else if (e.local == "encryptedKey" && in_password_encryptor && !password_key) {
            password_key = e.attrs;
        }
    }
    if (!ended) return damaged("加密描述的 XML 不完整");
    if (!key_data) return damaged("加密描述中没有 keyData 元素");
    if (!password_key) {
        // Some encryptor is present but none gave a password key: the file may be sound and just
        // needs another means of opening, so it is not called damaged.
        if (any_encryptor) return unsupported("只能用证书打开的加密");
        return damaged("加密描述中没有密码的密钥元素");
    }

    // `data` describes the package's encryption and `pw` the protection of its key by the
    // password. Hash, key size and salt may differ between them, so the two must not be mixed up.
    Params data, pw;
    bool kind = false;
    std::string why = read_params(*key_data, "keyData", data, kind);
    if (!why.empty()) return kind ? unsupported(why) : damaged(why);
    why = read_params(*password_key, "encryptedKey", pw, kind);
    if (!why.empty()) return kind ? unsupported(why) : damaged(why);
    const auto spin = number(attr(*password_key, "spinCount").value_or(""));
    if (!spin) return damaged("加密描述中的迭代次数无效");
    // The count comes from the file and sets how many hashes spun_hash computes, so it is bounded
    // before that work starts.
    if (*spin > kMaxSpinCount)
        return damaged("加密描述中的迭代次数 " + std::to_string(*spin) + " 过大（上限 " +
                       std::to_string(kMaxSpinCount) + "）");
    const auto enc_input = base64(attr(*password_key, "encryptedVerifierHashInput").value_or(""));
    const auto enc_value = base64(attr(*password_key, "encryptedVerifierHashValue").value_or(""));
    const auto enc_key = base64(attr(*password_key, "encryptedKeyValue").value_or(""));
    // The value must be whole AES blocks and hold at least the bytes wanted, so that the cuts
    // after decryption shorten and never pad with zeros. A 20-byte SHA-1 value needs 32 bytes
    // here.
    auto blocks = [](const std::optional<Bytes>& b, std::size_t at_least) {
        return b && b->size() % 16 == 0 && b->size() >= at_least && b->size() <= 4096;
    };
    if (!blocks(enc_input, pw.salt_size) || !blocks(enc_value, pw.hash_size) || !blocks(enc_key, data.key_bytes))
        return damaged("加密描述中的密码校验值长度无效");

    // The password: one hash of it (the slow part), ended three ways, keys the verifier's two
    // halves and the package's key.
    const Bytes iv = fit(pw.salt, 16, 0x36);
    const Bytes spun = spun_hash(pw.hash, view(pw.salt), password, *spin);
    // Cuts or fills the digest to the key length: SHA-512 gives 64 bytes, cut to 32 for a 256-bit
    // key, while SHA-1 gives 20 and gets 12 bytes of 0x36.
    auto key_for = [&](const unsigned char (&k)[8]) {
        return fit(digest_of(pw.hash, view(spun), block_key(k)), pw.key_bytes, 0x36);
    };
    Bytes input = aes_decrypt(view(key_for(kVerifierInputKey)), Chaining::Cbc, iv, *enc_input);
    input.resize(pw.salt_size);
    Bytes value = aes_decrypt(view(key_for(kVerifierValueKey)), Chaining::Cbc, iv, *enc_value);
    value.resize(pw.hash_size);
    // A wrong password leads to other keys, and the decrypted input then does not hash to the
    // decrypted value. This stands before the package's key is used, so a wrong password does not
    // show up as damaged data.
    if (digest_of(pw.hash, view(input)) != value) return wrong_password();
    Bytes secret = aes_decrypt(view(key_for(kSecretKeyKey)), Chaining::Cbc, iv, *enc_key);
    // Cut to the key size of keyData, not of encryptedKey, because this key opens the package.
    secret.resize(data.key_bytes);

    // The integrity check: an HMAC over the whole encrypted stream, its key and value stored
    // encrypted with the package's key. Files written before Office 2010 have none.
    if (integrity) {
        const auto enc_hmac_key = base64(attr(*integrity, "encryptedHmacKey").value_or(""));
        const auto enc_hmac_value = base64(attr(*integrity, "encryptedHmacValue").value_or(""));
        if (!blocks(enc_hmac_key, data.hash_size) || !blocks(enc_hmac_value, data.hash_size))
            return damaged("加密描述中的完整性校验值长度无效");
        // The digest's first 16 bytes make the IV, a different one for the HMAC's key and for its
        // value.
        auto integrity_iv = [&](const unsigned char (&k)[8]) {
            return fit(digest_of(data.hash, view(data.salt), block_key(k)), 16, 0x36);
        };
        Bytes mac_key = aes_decrypt(view(secret), Chaining::Cbc, integrity_iv(kHmacKeyKey), *enc_hmac_key);
        mac_key.resize(data.hash_size);
        Bytes mac_want = aes_decrypt(view(secret), Chaining::Cbc, integrity_iv(kHmacValueKey), *enc_hmac_value);
        mac_want.resize(data.hash_size);
        Bytes mac(data.hash_size);
        // Covers the stream as stored, the 8-byte size field included, so it has to run before the
        // loop below decrypts in place.
        hmac(data.hash, view(mac_key), package, mac.data());
        if (mac != mac_want) return damaged("加密数据未通过完整性校验，已损坏或被改动");
    }

    const auto size = package_size(package, why);
    if (!size) return damaged(why);
    // 4096-byte segments, each chained from its own IV: the hash of the salt and its number.
    AesDecrypt aes(view(secret), Chaining::Cbc);
    // Points into the string's own buffer, so `package` must keep its length until the loop is
    // done.
    auto* base = reinterpret_cast<unsigned char*>(package.data()) + 8;
    const std::size_t whole = (package.size() - 8) / 16 * 16;
    constexpr std::size_t kSegment = 4096;
    Digest d(data.hash);
    unsigned char index[4], hash[kMaxDigest];
    // With 10000 bytes the segments start at 0, 4096 and 8192 and the last has 1808. Both 4096 and
    // `whole` are multiples of 16, so run() accepts every segment. Each call starts a new chain
    // from seg_iv while the key stays.
    for (std::size_t at = 0, seg = 0; at < whole; at += kSegment, ++seg) {
        put32(index, static_cast<std::uint32_t>(seg));
        d.add(view(data.salt)).add(index, 4).finish(hash);
        unsigned char seg_iv[16];
        std::memset(seg_iv, 0x36, 16);
        // Each hash offered here gives at least 16 bytes, so the copy replaces the whole filling.
        std::memcpy(seg_iv, hash, std::min<std::size_t>(16, d.size()));
        aes.run(seg_iv, base + at, base + at, std::min(kSegment, whole - at));
    }
    package.erase(0, 8);
    package.resize(static_cast<std::size_t>(*size));
    // `package` now holds just the stated number of decrypted bytes: the size field is gone, and
    // so is the filling of the last block.
    return opened();
}

}  // namespace

// The formats hash the password as UTF-16 with the low byte first, so the bytes are written out by
// hand instead of copied from memory. U+0041 becomes 41 00; a surrogate pair stays two units, and
// no terminator is added.
std::string utf16le(std::u16string_view password) {
    std::string out;
    out.reserve(password.size() * 2);
    for (const char16_t c : password) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// Picks the format from the two version numbers at the head of `info`: 4.4 is agile, 2.2, 3.2 and
// 4.2 are standard. On Opened, `package` has been replaced by its decrypted bytes; with any other
// returned outcome it is unchanged, so a caller can try another password on the same string.
Opened decrypt_package(std::string_view info, std::string& package, std::u16string_view password) {
    if (info.size() < 8) return damaged("加密信息太短");
    const unsigned major = rd16(info, 0), minor = rd16(info, 2);
    const std::string pw = utf16le(password);
    if (major == 4 && minor == 4) return agile(info, package, pw);
    if ((major == 2 || major == 3 || major == 4) && minor == 2) return standard(info, package, pw);
    if ((major == 3 || major == 4) && minor == 3) return unsupported("可扩展加密");
    return unsupported("加密信息版本 " + std::to_string(major) + "." + std::to_string(minor));
}

}  // namespace vantorel::crypt
