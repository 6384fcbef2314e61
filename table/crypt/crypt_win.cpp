// The cryptography seam served by Windows' own CNG (bcrypt).
#include "table/crypt/crypt.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <string>

namespace vantorel::crypt {

namespace {

[[noreturn]] void fail(const char* what, NTSTATUS status) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    throw std::runtime_error(std::string("本机的加密库无法完成") + what + "（CNG 状态 " + code + "）");
}

void check(NTSTATUS status, const char* what) {
    if (!BCRYPT_SUCCESS(status)) fail(what, status);
}

const wchar_t* alg_of(Hash h) {
    switch (h) {
        case Hash::Md5: return BCRYPT_MD5_ALGORITHM;
        case Hash::Sha1: return BCRYPT_SHA1_ALGORITHM;
        case Hash::Sha256: return BCRYPT_SHA256_ALGORITHM;
        case Hash::Sha384: return BCRYPT_SHA384_ALGORITHM;
        case Hash::Sha512: return BCRYPT_SHA512_ALGORITHM;
    }
    return BCRYPT_SHA1_ALGORITHM;
}

struct Provider {
    BCRYPT_ALG_HANDLE h = nullptr;
    Provider(const wchar_t* alg, ULONG flags) {
        check(BCryptOpenAlgorithmProvider(&h, alg, nullptr, flags), "算法初始化");
    }
    ~Provider() {
        if (h) BCryptCloseAlgorithmProvider(h, 0);
    }
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;
};

struct HashObject {
    BCRYPT_HASH_HANDLE h = nullptr;
    HashObject(BCRYPT_ALG_HANDLE alg, std::string_view secret) {
        check(BCryptCreateHash(alg, &h, nullptr, 0,
                               reinterpret_cast<PUCHAR>(const_cast<char*>(secret.data())),
                               static_cast<ULONG>(secret.size()), 0),
              "摘要计算");
    }
    ~HashObject() {
        if (h) BCryptDestroyHash(h);
    }
    HashObject(const HashObject&) = delete;
    HashObject& operator=(const HashObject&) = delete;
    void add(std::string_view bytes) {
        constexpr std::size_t kPiece = std::size_t{1} << 30;  // the API counts in ULONG
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t piece = std::min(kPiece, bytes.size() - at);
            check(BCryptHashData(h, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + at)),
                                 static_cast<ULONG>(piece), 0),
                  "摘要计算");
            at += piece;
        }
    }
    void finish(unsigned char* out, std::size_t n) {
        check(BCryptFinishHash(h, out, static_cast<ULONG>(n), 0), "摘要计算");
    }
};

}  // namespace

// A finished CNG hash cannot take more data: each finish() makes the next hash object.
struct Digest::Impl {
    explicit Impl(Hash h) : alg(alg_of(h), 0), hash(std::make_unique<HashObject>(alg.h, std::string_view())) {}
    Provider alg;
    std::unique_ptr<HashObject> hash;
};

Digest::Digest(Hash h) : impl_(std::make_unique<Impl>(h)), size_(digest_size(h)) {}

Digest::~Digest() = default;

Digest& Digest::add(std::string_view bytes) {
    impl_->hash->add(bytes);
    return *this;
}

void Digest::finish(unsigned char* out) {
    impl_->hash->finish(out, size_);
    impl_->hash.reset();
    impl_->hash = std::make_unique<HashObject>(impl_->alg.h, std::string_view());
}

void hmac(Hash h, std::string_view key, std::string_view data, unsigned char* out) {
    Provider alg(alg_of(h), BCRYPT_ALG_HANDLE_HMAC_FLAG);
    // CNG takes no empty secret for HMAC; an empty key is the same as one zero byte's block.
    static const char zero = 0;
    HashObject mac(alg.h, key.empty() ? std::string_view(&zero, 1) : key);
    mac.add(data);
    mac.finish(out, digest_size(h));
}

struct SymmetricKey {
    BCRYPT_KEY_HANDLE h = nullptr;
    SymmetricKey(BCRYPT_ALG_HANDLE alg, const std::string& secret) {
        check(BCryptGenerateSymmetricKey(alg, &h, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(secret.data())),
                                         static_cast<ULONG>(secret.size()), 0),
              "AES 解密");
    }
    ~SymmetricKey() {
        if (h) BCryptDestroyKey(h);
    }
    SymmetricKey(const SymmetricKey&) = delete;
    SymmetricKey& operator=(const SymmetricKey&) = delete;
};

// CBC takes a fresh key object for each run: Wine's bcrypt keeps a key's chain going from one
// call to the next when it is handed the IV it saw before, where Windows starts the chain from
// the IV given. ECB has no chain: one key object serves every run.
struct AesDecrypt::Impl {
    Impl(std::string_view key, Chaining chaining)
        : alg(BCRYPT_AES_ALGORITHM, 0), cbc(chaining == Chaining::Cbc), secret(key) {
        const wchar_t* mode = cbc ? BCRYPT_CHAIN_MODE_CBC : BCRYPT_CHAIN_MODE_ECB;
        check(BCryptSetProperty(alg.h, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(mode)),
                                static_cast<ULONG>((std::wcslen(mode) + 1) * sizeof(wchar_t)), 0),
              "AES 解密");
        if (!cbc) ecb = std::make_unique<SymmetricKey>(alg.h, secret);
    }
    Provider alg;
    bool cbc;
    std::string secret;
    std::unique_ptr<SymmetricKey> ecb;
};

AesDecrypt::AesDecrypt(std::string_view key, Chaining chaining) {
    if (key.size() != 16 && key.size() != 24 && key.size() != 32)
        throw std::runtime_error("AES 密钥长度 " + std::to_string(key.size()) + " 字节无效");
    impl_ = std::make_unique<Impl>(key, chaining);
}

AesDecrypt::~AesDecrypt() = default;

void AesDecrypt::run(const unsigned char* iv, const unsigned char* in, unsigned char* out, std::size_t n) {
    if (n % 16) throw std::runtime_error("AES 解密的数据长度不是 16 的倍数");
    unsigned char chain[16] = {};  // CNG moves the chain on in this copy, piece after piece
    if (impl_->cbc) std::memcpy(chain, iv, 16);
    std::unique_ptr<SymmetricKey> fresh;
    if (impl_->cbc) fresh = std::make_unique<SymmetricKey>(impl_->alg.h, impl_->secret);
    const BCRYPT_KEY_HANDLE key = impl_->cbc ? fresh->h : impl_->ecb->h;
    constexpr std::size_t kPiece = std::size_t{1} << 30;  // the API counts in ULONG
    for (std::size_t at = 0; at < n;) {
        const std::size_t piece = std::min(kPiece, n - at);
        ULONG got = 0;
        check(BCryptDecrypt(key, const_cast<PUCHAR>(in + at), static_cast<ULONG>(piece), nullptr,
                            impl_->cbc ? chain : nullptr, impl_->cbc ? 16 : 0, out + at, static_cast<ULONG>(piece),
                            &got, 0),
              "AES 解密");
        if (got != piece) fail("AES 解密", 0);
        at += piece;
    }
}

}  // namespace vantorel::crypt
