// table/crypt/: opening encrypted workbooks. This file is the one seam between the readers and
// the platform's cryptography (hashes, HMAC, AES): OpenSSL's libcrypto on Linux, Windows' own
// CNG (bcrypt) on Windows. encrypted_package.h turns the encrypted package of an xlsx workbook
// into its ZIP bytes; the legacy xls records are decrypted beside their reader (table/xls/).
// Nothing here includes another folder of table/.
//
// Every call either does its work or throws std::runtime_error with a Chinese reason (the
// platform lacks the algorithm, or refused a call); the workbook readers turn that into the
// file's reason.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace vantorel::crypt {

enum class Hash { Md5, Sha1, Sha256, Sha384, Sha512 };

constexpr std::size_t kMaxDigest = 64;  // bytes of the longest digest (SHA-512)

// Bytes of the digest of `h`.
constexpr std::size_t digest_size(Hash h) {
    switch (h) {
        case Hash::Md5: return 16;
        case Hash::Sha1: return 20;
        case Hash::Sha256: return 32;
        case Hash::Sha384: return 48;
        case Hash::Sha512: return 64;
    }
    return 0;
}

// A running digest that starts again after each finish(): one object serves a loop of hashes.
class Digest {
public:
    explicit Digest(Hash h);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    Digest& add(std::string_view bytes);
    Digest& add(const unsigned char* p, std::size_t n) {
        return add(std::string_view(reinterpret_cast<const char*>(p), n));
    }
    // Writes the digest of everything added since the last finish() to `out` (size() bytes).
    void finish(unsigned char* out);
    std::size_t size() const { return size_; }

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::size_t size_;
};

// The HMAC of `data` under `key` with the hash `h`; writes digest_size(h) bytes to `out`.
void hmac(Hash h, std::string_view key, std::string_view data, unsigned char* out);

enum class Chaining { Ecb, Cbc };

// AES decryption without padding, with a key of 16, 24 or 32 bytes.
class AesDecrypt {
public:
    AesDecrypt(std::string_view key, Chaining chaining);
    ~AesDecrypt();
    AesDecrypt(const AesDecrypt&) = delete;
    AesDecrypt& operator=(const AesDecrypt&) = delete;

    // Decrypts `n` bytes (a multiple of 16) from `in` to `out`, which may be the same place.
    // `iv` (16 bytes) starts the chain for Cbc and is not read for Ecb.
    void run(const unsigned char* iv, const unsigned char* in, unsigned char* out, std::size_t n);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantorel::crypt
