// Encrypted workbooks: the cryptography seam against published test vectors (run on Linux with
// OpenSSL and under Wine with CNG), workbooks of other programs encrypted with Excel's default
// password or a real one, and damaged or hostile encryption descriptions.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "table/crypt/crypt.h"
#include "table/crypt/encrypted_package.h"
#include "table/readers.h"
#include "table/workbook/le.h"
#include "table/xls/biff_crypt.h"
#include "table/xls/ole2.h"
#include "tests/support/realworld.h"
#include "tests/table/dump.h"

using namespace vantorel;
using vantorel::testing::dump;

namespace {

const std::string kDir = VANTOREL_FIXTURES "/reader/crypt/";
const std::string kPasswordMessage = "工作簿设有打开密码（已加密），无法读取；请在 Excel 中去掉密码另存后再试";

std::string unhex(std::string_view h) {
    std::string out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
    return out;
}

std::string hex(const unsigned char* p, std::size_t n) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += d[p[i] >> 4];
        out += d[p[i] & 15];
    }
    return out;
}

std::string file_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A stream of an OLE2 file.
std::string stream_of(const std::string& file, std::u16string_view name) {
    Ole2File ole;
    std::string why = ole.open(file), out;
    if (why.empty()) why = ole.read(name, out);
    if (!why.empty()) ADD_FAILURE() << why;
    return out;
}

std::string replaced(std::string s, std::string_view from, std::string_view to) {
    const auto at = s.find(from);
    if (at == std::string::npos) {
        ADD_FAILURE() << "not found: " << from;
        return s;
    }
    return s.replace(at, from.size(), to);
}

std::string read(const std::string& path) {
    ReadResult r = read_workbook(utf8_path(path), 0, HeaderMode::Infer);
    return r.table ? dump(*r.table) : "FAIL: " + r.reason;
}

}  // namespace

// Each hash, HMAC and AES mode against its published vectors (FIPS 180-4 and RFC 1321 "abc",
// RFC 2202 and RFC 4231 test case 2, FIPS-197 appendix C, SP 800-38A F.2.2).
TEST(CryptSeam, PublishedVectors) {
    const struct {
        crypt::Hash h;
        const char* abc;
        const char* hmac;  // key "Jefe", "what do ya want for nothing?"
    } hashes[] = {
        {crypt::Hash::Md5, "900150983cd24fb0d6963f7d28e17f72", "750c783e6ab0b503eaa86e310a5db738"},
        {crypt::Hash::Sha1, "a9993e364706816aba3e25717850c26c9cd0d89d", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {crypt::Hash::Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {crypt::Hash::Sha384,
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7",
         "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
        {crypt::Hash::Sha512,
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
         "454d4423643ce80e2a9ac94fa54ca49f",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fd"
         "caeab1a34d4a6b4b636e070a38bce737"},
    };
    for (const auto& c : hashes) {
        unsigned char out[crypt::kMaxDigest];
        crypt::Digest d(c.h);
        ASSERT_EQ(d.size(), crypt::digest_size(c.h));
        // Added in pieces, and the object used again after a finish.
        d.add("xyz").finish(out);
        d.add("a").add("bc").finish(out);
        EXPECT_EQ(hex(out, d.size()), c.abc);
        crypt::hmac(c.h, "Jefe", "what do ya want for nothing?", out);
        EXPECT_EQ(hex(out, d.size()), c.hmac);
    }

    const std::string plain = unhex("00112233445566778899aabbccddeeff");
    const struct {
        const char* key;
        const char* cipher;
    } ecb[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const auto& c : ecb) {
        std::string block = unhex(c.cipher) + unhex(c.cipher);
        auto* p = reinterpret_cast<unsigned char*>(block.data());
        crypt::AesDecrypt(unhex(c.key), crypt::Chaining::Ecb).run(nullptr, p, p, block.size());  // in place
        EXPECT_EQ(block, plain + plain) << c.key;
    }

    const std::string iv = unhex("000102030405060708090a0b0c0d0e0f");
    const std::string cipher = unhex(
        "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
        "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
    crypt::AesDecrypt cbc(unhex("2b7e151628aed2a6abf7158809cf4f3c"), crypt::Chaining::Cbc);
    for (int round = 0; round < 2; ++round) {  // each run starts a fresh chain from its IV
        std::string out(cipher.size(), '\0');
        cbc.run(reinterpret_cast<const unsigned char*>(iv.data()), reinterpret_cast<const unsigned char*>(cipher.data()),
                reinterpret_cast<unsigned char*>(out.data()), out.size());
        EXPECT_EQ(hex(reinterpret_cast<const unsigned char*>(out.data()), out.size()),
                  "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                  "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    }
    EXPECT_THROW(crypt::AesDecrypt(std::string(20, 'k'), crypt::Chaining::Ecb), std::runtime_error);
}

// Workbooks of other programs: LibreOffice (xls RC4 for a protected structure, xlsx standard
// encryption), officecrypto-tool (xlsx agile encryption) and xls RC4 CryptoAPI written by
// make_cryptoapi.py; with Excel's default password they are read, with any other refused.
TEST(EncryptedWorkbooks, DefaultPasswordReadOtherRefused) {
    const std::string people =
        "编号 | 姓名 | 金额\n"
        "T:00123 | T:张三 | N:12.5\n"
        "T:440305198802150034 | T:李四 | N:-3\n";
    const std::string refused = "FAIL: " + kPasswordMessage;
    const struct {
        const char* file;
        std::string want;
    } cases[] = {
        {"lo_structure.xls", people},
        {"lo_default_password.xlsx", people},
        {"oc_default_password.xlsx", people},
        {"lo_password.xls", refused},
        {"lo_password.xlsx", refused},
        {"oc_password.xlsx", refused},
        {"cryptoapi_password.xls", refused},
    };
    for (const auto& c : cases) EXPECT_EQ(read(kDir + c.file), c.want) << c.file;

    // RC4 CryptoAPI with 128-bit and 40-bit keys: 150 rows over several 1024-byte key blocks.
    for (const char* file : {"cryptoapi_default_password.xls", "cryptoapi40_default_password.xls"}) {
        ReadResult r = read_workbook(utf8_path(kDir + file), 0, HeaderMode::Infer);
        ASSERT_TRUE(r.table) << file << ": " << r.reason;
        ASSERT_EQ(r.table->rows(), 150u) << file;
        EXPECT_EQ(r.table->names()[0], "编号");
        EXPECT_EQ(r.table->cell(0, 0).text, "00001");
        EXPECT_EQ(r.table->cell(148, 1).number, 223.5);
        EXPECT_EQ(r.table->cell(149, 0).text, "张三");
    }
}

TEST(EncryptedWorkbooks, RealWorldSamples) {
    const auto dir = vantorel::testing::realworld_root();
    const auto expected = vantorel::testing::realworld_expected();
    if (!expected) GTEST_SKIP() << "no real-world samples at " << dir.string();
    for (const char* name : {"sheets/default-password.xls", "sheets/default-password.xlsx", "sheets/encrypted.xlsx"}) {
        SCOPED_TRACE(name);
        const auto& want = expected->object().at(name).object();
        ReadResult r = read_workbook(dir / name, 0, HeaderMode::None);
        if (want.count("refuse")) {
            ASSERT_FALSE(r.table);
            EXPECT_EQ(r.reason, kPasswordMessage);
            continue;
        }
        ASSERT_TRUE(r.table) << r.reason;
        EXPECT_EQ(vantorel::testing::compare_rows(*r.table, want.at("rows").list()), "");
    }
}

// Damaged and hostile descriptions of an encrypted xlsx package: a reason, never a crash, a
// hang or a table of garbage.
TEST(EncryptedWorkbooks, DamagedPackagesHaveReasons) {
    using crypt::Outcome;
    const std::string agile_file = file_bytes(kDir + "oc_default_password.xlsx");
    const std::string agile = stream_of(agile_file, u"EncryptionInfo");
    const std::string agile_package = stream_of(agile_file, u"EncryptedPackage");
    const std::string standard_file = file_bytes(kDir + "lo_default_password.xlsx");
    const std::string standard = stream_of(standard_file, u"EncryptionInfo");
    const std::string standard_package = stream_of(standard_file, u"EncryptedPackage");
    ASSERT_EQ(agile.substr(0, 4), std::string("\x04\0\x04\0", 4));
    ASSERT_EQ(standard.substr(2, 2), std::string("\x02\0", 2));

    auto set32 = [](std::string s, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
        return s;
    };
    std::string flipped = agile_package;
    flipped[100] ^= 1;
    std::string cut = standard_package;
    cut.resize(cut.size() - 64);

    const struct {
        const char* what;
        std::string info, package;
        Outcome outcome;
        const char* reason;  // a part of it
    } cases[] = {
        {"agile spin count over the bound", replaced(agile, "spinCount=\"100000\"", "spinCount=\"10000001\""),
         agile_package, Outcome::Damaged, "迭代次数 10000001 过大"},
        {"agile spin count not a number", replaced(agile, "spinCount=\"100000\"", "spinCount=\"99999999999\""),
         agile_package, Outcome::Damaged, "迭代次数无效"},
        {"agile hash size that is not the hash's", replaced(agile, "hashSize=\"64\"", "hashSize=\"20\""), agile_package,
         Outcome::Damaged, "摘要长度与算法不符"},
        {"agile key size", replaced(agile, "keyBits=\"256\"", "keyBits=\"4096\""), agile_package, Outcome::Damaged,
         "密钥长度无效"},
        {"agile other cipher", replaced(agile, "cipherAlgorithm=\"AES\"", "cipherAlgorithm=\"DES\""), agile_package,
         Outcome::Unsupported, "DES"},
        {"agile other chaining", replaced(agile, "ChainingModeCBC", "ChainingModeCFB"), agile_package,
         Outcome::Unsupported, "ChainingModeCFB"},
        {"agile verifier not base64", replaced(agile, "encryptedKeyValue=\"", "encryptedKeyValue=\"!"), agile_package,
         Outcome::Damaged, "密码校验值长度无效"},
        {"agile no password key", replaced(agile, "uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\"",
                                            "uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/certificate\""), agile_package,
         Outcome::Unsupported, "证书"},
        {"agile description cut", agile.substr(0, agile.size() / 2), agile_package, Outcome::Damaged, "不完整"},
        {"agile data changed", agile, flipped, Outcome::Damaged, "完整性校验"},
        {"agile stream of 3 bytes", agile, agile_package.substr(0, 3), Outcome::Damaged, "完整性校验"},
        {"standard header size", set32(standard, 8, 0xFFFFFFF0u), standard_package, Outcome::Damaged, "长度不符"},
        {"standard key size", set32(standard, 12 + 16, 64), standard_package, Outcome::Damaged, "密钥长度 64 位"},
        {"standard RC4", set32(standard, 12 + 8, 0x6801), standard_package, Outcome::Unsupported, "算法编号"},
        {"standard salt size", set32(standard, 12 + rd32(standard, 8), 99), standard_package, Outcome::Damaged,
         "盐值长度 99"},
        {"standard data cut", standard, cut, Outcome::Damaged, "加密数据被截断"},
        {"standard no data", standard, "", Outcome::Damaged, "只有 0 字节"},
        {"extensible", set32(standard, 0, 0x00030003), standard_package, Outcome::Unsupported, "可扩展加密"},
        {"unknown version", set32(standard, 0, 0x00090009), standard_package, Outcome::Unsupported, "版本 9.9"},
        {"description of 5 bytes", standard.substr(0, 5), standard_package, Outcome::Damaged, "太短"},
    };
    for (const auto& c : cases) {
        std::string package = c.package;
        const crypt::Opened o = crypt::decrypt_package(c.info, package, crypt::kExcelDefaultPassword);
        EXPECT_EQ(o.outcome, c.outcome) << c.what << ": " << o.reason;
        EXPECT_NE(o.reason.find(c.reason), std::string::npos) << c.what << ": " << o.reason;
    }
}

// The same for the FILEPASS record of an encrypted xls.
TEST(EncryptedWorkbooks, DamagedFilepassHasReasons) {
    using Kind = BiffDecrypted::Kind;
    const std::string rc4 = stream_of(file_bytes(kDir + "lo_structure.xls"), u"Workbook");
    const std::string api = stream_of(file_bytes(kDir + "cryptoapi_default_password.xls"), u"Workbook");
    const std::size_t rc4_at = rc4.find(std::string("\x2F\0", 2)), api_at = api.find(std::string("\x2F\0", 2));
    ASSERT_EQ(rc4_at, 20u);  // right after the BOF record
    ASSERT_EQ(api_at, 20u);
    auto set = [](std::string s, std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
        return s;
    };
    const std::size_t rd = rc4_at + 4, ad = api_at + 4;  // the records' data
    const std::size_t api_verifier = ad + 14 + rd32(api, ad + 10) + 20;  // after the header, salt size and salt
    const struct {
        const char* what;
        std::string stream;
        Kind kind;
        const char* reason;
    } cases[] = {
        {"record size past the stream", set(rc4, rc4_at + 2, 0xFFFF, 2), Kind::Damaged, "FILEPASS 记录被截断"},
        {"RC4 record too short", set(rc4, rc4_at + 2, 20, 2), Kind::Damaged, "FILEPASS 记录太短"},
        {"XOR obfuscation", set(rc4, rd, 0, 2), Kind::Unsupported, ""},
        {"Excel 5/95 (its FILEPASS is XOR obfuscation)", set(rc4, 4, 0x0500, 2), Kind::Unsupported, ""},
        {"unknown version", set(rc4, rd + 2, 0x00070007, 4), Kind::Unsupported, ""},
        {"verifier changed", set(rc4, rd + 22, 0x55, 1), Kind::WrongPassword, ""},
        {"CryptoAPI header size", set(api, ad + 10, 0xFFFFFFF0u, 4), Kind::Damaged, "长度不符"},
        {"CryptoAPI key size", set(api, ad + 14 + 16, 0x1000, 4), Kind::Damaged, "密钥长度 4096 位"},
        {"CryptoAPI other algorithm", set(api, ad + 14 + 8, 0x6610, 4), Kind::Unsupported, ""},
        {"CryptoAPI verifier changed", set(api, api_verifier, api[api_verifier] ^ 1, 1), Kind::WrongPassword, ""},
        {"no FILEPASS", set(rc4, rc4_at, 0x0042, 2), Kind::Plain, ""},
    };
    for (const auto& c : cases) {
        std::string stream = c.stream;
        const BiffDecrypted d = decrypt_biff(stream, crypt::kExcelDefaultPassword);
        EXPECT_EQ(d.kind, c.kind) << c.what << ": " << d.reason;
        EXPECT_NE(d.reason.find(c.reason), std::string::npos) << c.what << ": " << d.reason;
    }
}
