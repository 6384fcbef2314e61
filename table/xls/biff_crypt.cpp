// Decrypting the records of a password-encrypted BIFF8 workbook stream.
#include "table/xls/biff_crypt.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "table/crypt/crypt.h"
#include "table/crypt/encrypted_package.h"
#include "table/workbook/le.h"

namespace vantorel {

namespace {

constexpr std::uint16_t kBof = 0x0809, kEof = 0x000A, kFilepass = 0x002F, kBoundsheet = 0x0085;

// RC4 (the stream cipher of both kinds).
class Rc4 {
public:
    void key(const unsigned char* k, std::size_t n) {
        for (int i = 0; i < 256; ++i) s_[i] = static_cast<unsigned char>(i);
        for (int i = 0, j = 0; i < 256; ++i) {
            j = (j + s_[i] + k[static_cast<std::size_t>(i) % n]) & 0xFF;
            std::swap(s_[i], s_[j]);
        }
        i_ = j_ = 0;
    }
    unsigned char next() {
        i_ = (i_ + 1) & 0xFF;
        j_ = (j_ + s_[i_]) & 0xFF;
        std::swap(s_[i_], s_[j_]);
        return s_[(s_[i_] + s_[j_]) & 0xFF];
    }

private:
    unsigned char s_[256];
    int i_ = 0, j_ = 0;
};

void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The key stream at any position of the stream, read forwards: each 1024-byte block has a key
// of its own, made from the password hash and the block's number.
class KeyStream {
public:
    // The key of a block is the hash of `base` and the block's number, cut to `key_bytes`
    // (40-bit keys are padded with zeros to 128 bits): MD5 of the password hash's first 5
    // bytes for RC4, SHA-1 of the password hash for CryptoAPI.
    KeyStream(crypt::Hash hash, std::vector<unsigned char> base, std::size_t key_bytes)
        : digest_(hash), base_(std::move(base)), key_bytes_(key_bytes) {}

    // XORs `n` bytes at stream position `pos` with the key stream there.
    void apply(std::size_t pos, unsigned char* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i, ++pos) {
            const std::size_t block = pos / kBlock, at = pos % kBlock;
            if (block != block_ || at < at_) start(block);
            while (at_ < at) {
                rc4_.next();
                ++at_;
            }
            p[i] ^= rc4_.next();
            ++at_;
        }
    }

    // The key stream of block 0 from its start, for the password verifier.
    void verifier(unsigned char* p, std::size_t n) {
        start(0);
        for (std::size_t i = 0; i < n; ++i) p[i] ^= rc4_.next();
        block_ = SIZE_MAX;
    }

private:
    static constexpr std::size_t kBlock = 1024;

    void start(std::size_t block) {
        unsigned char number[4], h[crypt::kMaxDigest], key[16] = {};
        put32(number, static_cast<std::uint32_t>(block));
        digest_.add(base_.data(), base_.size()).add(number, 4).finish(h);
        std::size_t n = key_bytes_;
        std::memcpy(key, h, n);
        if (n == 5) n = 16;  // 40-bit keys: 128 bits with zeros
        rc4_.key(key, n);
        block_ = block;
        at_ = 0;
    }

    crypt::Digest digest_;
    std::vector<unsigned char> base_;
    std::size_t key_bytes_;
    Rc4 rc4_;
    std::size_t block_ = SIZE_MAX, at_ = 0;
};

BiffDecrypted damaged(std::string why) {
    return {BiffDecrypted::Kind::Damaged, "xls 文件的加密信息已损坏（" + why + "），无法读取"};
}

// RC4 with MD5 keys: salt, verifier and its MD5, 16 bytes each. Returns the key stream, or
// nothing when the password is wrong.
std::unique_ptr<KeyStream> rc4_md5(std::string_view rec, const std::string& password) {
    crypt::Digest md5(crypt::Hash::Md5);
    unsigned char h0[16], h1[16];
    md5.add(password).finish(h0);
    // The first 5 bytes of the password's hash and the salt, 16 times over.
    for (int i = 0; i < 16; ++i) md5.add(h0, 5).add(rec.substr(6, 16));
    md5.finish(h1);
    auto ks = std::make_unique<KeyStream>(crypt::Hash::Md5, std::vector<unsigned char>(h1, h1 + 5), 16);
    unsigned char v[32];
    std::memcpy(v, rec.data() + 22, 32);
    ks->verifier(v, 32);
    unsigned char check[16];
    md5.add(v, 16).finish(check);
    if (std::memcmp(check, v + 16, 16) != 0) return nullptr;
    return ks;
}

}  // namespace

BiffDecrypted decrypt_biff(std::string& stream, std::u16string_view password) {
    // The workbook globals, up to their EOF: FILEPASS stands near their head.
    std::size_t pos = 0, filepass = std::string::npos;
    bool biff8 = false;
    for (bool first = true; pos + 4 <= stream.size(); first = false) {
        const std::uint16_t type = rd16(stream, pos), size = rd16(stream, pos + 2);
        if (first && type == kBof && size >= 2 && pos + 6 <= stream.size()) biff8 = rd16(stream, pos + 4) == 0x0600;
        if (type == kFilepass) {
            filepass = pos;
            break;
        }
        if (type == kEof || (type == kBof && !first)) break;
        pos += 4 + size;
    }
    if (filepass == std::string::npos) return {};
    // Excel 5/95 knew only the XOR obfuscation, whose record has no type.
    if (!biff8) return {BiffDecrypted::Kind::Unsupported, {}};

    const std::size_t size = rd16(stream, filepass + 2);
    if (filepass + 4 + size > stream.size()) return damaged("FILEPASS 记录被截断");
    const std::string_view rec = std::string_view(stream).substr(filepass + 4, size);
    if (size < 2) return damaged("FILEPASS 记录太短");
    if (rd16(rec, 0) == 0) return {BiffDecrypted::Kind::Unsupported, {}};  // XOR obfuscation
    if (size < 6) return damaged("FILEPASS 记录太短");
    const unsigned major = rd16(rec, 2), minor = rd16(rec, 4);
    const std::string pw = crypt::utf16le(password);

    std::unique_ptr<KeyStream> ks;
    if (major == 1 && minor == 1) {
        if (size < 54) return damaged("FILEPASS 记录太短");
        ks = rc4_md5(rec, pw);
    } else if ((major == 2 || major == 3 || major == 4) && minor == 2) {
        // Flags (4), header size (4), the header, then the verifier: salt size (4), salt (16),
        // verifier (16), hash size (4), hash (20).
        if (size < 14) return damaged("FILEPASS 记录太短");
        const std::uint64_t header = rd32(rec, 10);
        if (header < 32 || 14 + header + 60 > size) return damaged("FILEPASS 记录的长度不符");
        const std::size_t h = 14, v = 14 + static_cast<std::size_t>(header);
        const std::uint32_t alg = rd32(rec, h + 8), alg_hash = rd32(rec, h + 12);
        std::uint32_t bits = rd32(rec, h + 16);
        if (bits == 0) bits = 40;
        if ((alg != 0 && alg != 0x6801) || (alg_hash != 0 && alg_hash != 0x8004))
            return {BiffDecrypted::Kind::Unsupported, {}};
        if (bits < 40 || bits > 128 || bits % 8) return damaged("密钥长度 " + std::to_string(bits) + " 位无效");
        if (rd32(rec, v) != 16 || rd32(rec, v + 36) != 20) return damaged("盐值或校验摘要的长度无效");
        crypt::Digest sha1(crypt::Hash::Sha1);
        std::vector<unsigned char> h0(20);
        sha1.add(rec.substr(v + 4, 16)).add(pw).finish(h0.data());
        ks = std::make_unique<KeyStream>(crypt::Hash::Sha1, h0, bits / 8);
        unsigned char x[36];
        std::memcpy(x, rec.data() + v + 20, 16);
        std::memcpy(x + 16, rec.data() + v + 40, 20);
        ks->verifier(x, 36);
        unsigned char check[20];
        sha1.add(x, 16).finish(check);
        if (std::memcmp(check, x + 16, 20) != 0) ks.reset();
    } else {
        return {BiffDecrypted::Kind::Unsupported, {}};
    }
    if (!ks) return {BiffDecrypted::Kind::WrongPassword, {}};

    // Every record after FILEPASS, but its header and the records that are never encrypted
    // (and the stream position of a BOUNDSHEET, which readers need before decrypting).
    pos = filepass + 4 + size;
    auto* p = reinterpret_cast<unsigned char*>(stream.data());
    while (pos + 4 <= stream.size()) {
        const std::uint16_t type = rd16(stream, pos);
        const std::size_t len = std::min<std::size_t>(rd16(stream, pos + 2), stream.size() - pos - 4);
        const std::size_t data = pos + 4;
        switch (type) {
            case kBof:
            case kFilepass:
            case 0x0194:  // USREXCL
            case 0x0195:  // FILELOCK
            case 0x00E1:  // INTERFACEHDR
            case 0x0196:  // RRDINFO
            case 0x0138:  // RRDHEAD
                break;
            case kBoundsheet:
                if (len > 4) ks->apply(data + 4, p + data + 4, len - 4);
                break;
            default: ks->apply(data, p + data, len);
        }
        pos = data + len;
    }
    return {BiffDecrypted::Kind::Opened, {}};
}

}  // namespace vantorel
