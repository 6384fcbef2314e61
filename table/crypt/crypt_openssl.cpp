// The cryptography seam served by OpenSSL's libcrypto.
#include "table/crypt/crypt.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>

namespace vantorel::crypt {

namespace {

// Computes digests, HMACs and AES decryption through OpenSSL's EVP and HMAC calls. A Digest or
// AesDecrypt owns one OpenSSL context through its Impl; the constructor sets the algorithm and
// key, and later calls only feed data, add() then finish() for a digest, run() for AES. That
// context changes with each call, so an object must not be used by two threads at once. A refused
// call ends in fail(), which throws std::runtime_error.
[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("本机的加密库无法完成") + what);
}

// The returned descriptions belong to OpenSSL and are not freed here. A value outside the enum
// gives nullptr, which the Digest constructor turns into a failure.
const EVP_MD* md_of(Hash h) {
    switch (h) {
        case Hash::Md5: return EVP_md5();
        case Hash::Sha1: return EVP_sha1();
        case Hash::Sha256: return EVP_sha256();
        case Hash::Sha384: return EVP_sha384();
        case Hash::Sha512: return EVP_sha512();
    }
    return nullptr;
}

}  // namespace

struct Digest::Impl {
    const EVP_MD* md = nullptr;
    EVP_MD_CTX* ctx = nullptr;
    // Freeing a null context does nothing, so a constructor that throws halfway still cleans up
    // through impl_.
    ~Impl() { EVP_MD_CTX_free(ctx); }
};

Digest::Digest(Hash h) : impl_(std::make_unique<Impl>()), size_(digest_size(h)) {
    impl_->md = md_of(h);
    impl_->ctx = EVP_MD_CTX_new();
    if (!impl_->md || !impl_->ctx || EVP_DigestInit_ex(impl_->ctx, impl_->md, nullptr) != 1) fail("摘要计算");
}

Digest::~Digest() = default;

Digest& Digest::add(std::string_view bytes) {
    if (EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size()) != 1) fail("摘要计算");
    return *this;
}

void Digest::finish(unsigned char* out) {
    unsigned int n = 0;
    // Finalizing ends the context's digest, so it is initialized again at once for the next add().
    if (EVP_DigestFinal_ex(impl_->ctx, out, &n) != 1 || n != size_ ||
        EVP_DigestInit_ex(impl_->ctx, impl_->md, nullptr) != 1)
        fail("摘要计算");
}

void hmac(Hash h, std::string_view key, std::string_view data, unsigned char* out) {
    unsigned int n = 0;
    // HMAC() takes the key length as int, so a longer key is refused before the cast could change
    // it.
    if (key.size() > INT_MAX ||
        !HMAC(md_of(h), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
              data.size(), out, &n) ||
        n != digest_size(h))
        fail("HMAC 计算");
}

struct AesDecrypt::Impl {
    EVP_CIPHER_CTX* ctx = nullptr;
    ~Impl() { EVP_CIPHER_CTX_free(ctx); }
};

AesDecrypt::AesDecrypt(std::string_view key, Chaining chaining) : impl_(std::make_unique<Impl>()) {
    const bool cbc = chaining == Chaining::Cbc;
    const EVP_CIPHER* cipher = nullptr;
    switch (key.size()) {
        case 16: cipher = cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb(); break;
        case 24: cipher = cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb(); break;
        case 32: cipher = cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb(); break;
        default: throw std::runtime_error("AES 密钥长度 " + std::to_string(key.size()) + " 字节无效");
    }
    impl_->ctx = EVP_CIPHER_CTX_new();
    // Padding must be off: with it on, OpenSSL holds back the last block and `got` in run() would
    // fall short.
    if (!impl_->ctx ||
        EVP_DecryptInit_ex(impl_->ctx, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(impl_->ctx, 0) != 1)
        fail("AES 解密");
}

AesDecrypt::~AesDecrypt() = default;

void AesDecrypt::run(const unsigned char* iv, const unsigned char* in, unsigned char* out, std::size_t n) {
    if (n % 16) throw std::runtime_error("AES 解密的数据长度不是 16 的倍数");
    // A fresh chain from `iv` (the key stays).
    if (EVP_DecryptInit_ex(impl_->ctx, nullptr, nullptr, nullptr, iv) != 1) fail("AES 解密");
    // 2^30 fits an int and is a multiple of 16, so no block is split. The context carries the CBC
    // chain from one piece to the next: 2.5 GiB runs as 1, 1 and 0.5 GiB.
    constexpr std::size_t kPiece = std::size_t{1} << 30;  // the API counts in int
    for (std::size_t at = 0; at < n;) {
        const std::size_t piece = std::min(kPiece, n - at);
        int got = 0;
        if (EVP_DecryptUpdate(impl_->ctx, out + at, &got, in + at, static_cast<int>(piece)) != 1 ||
            got != static_cast<int>(piece))
            fail("AES 解密");
        at += piece;
    }
}

}  // namespace vantorel::crypt
