// An encrypted xlsx workbook is an OLE2 compound file holding two streams: EncryptionInfo
// (how the package was encrypted, and the password verifier) and EncryptedPackage (the ZIP
// package, encrypted). This turns the two into the ZIP bytes, for the two ways Office encrypts
// a package: "standard" (AES-ECB, keys from SHA-1) and "agile" (AES-CBC in 4096-byte segments,
// hash named in the XML description, with an HMAC over the encrypted stream).
#pragma once

#include <string>
#include <string_view>

namespace vantorel::crypt {

// The password Excel encrypts with when the user gave none: a workbook saved with its structure
// protected, or as read-only recommended, is encrypted with it, and Excel and other readers try
// it first when they open an encrypted file. It is a fixed constant of the file formats, written
// by the producer of the file, and is no secret of ours. Any other password is the user's own.
inline constexpr std::u16string_view kExcelDefaultPassword = u"VelvetSweatshop";

// A password as the formats hash it: UTF-16 little-endian bytes.
std::string utf16le(std::u16string_view password);

enum class Outcome {
    Opened,         // the password is right and the data was decrypted
    WrongPassword,  // the verifier refuses the password
    Unsupported,    // an encryption this reader does not open; `reason` names it
    Damaged,        // the description or the data do not hold together; `reason` says where
};

struct Opened {
    Outcome outcome = Outcome::Damaged;
    std::string reason;  // Chinese, for Unsupported and Damaged
};

// The agile format's iteration count of the password hash is the file's to choose (Office writes
// 100000); a larger count than this is refused rather than computed.
constexpr unsigned long kMaxSpinCount = 10'000'000;

// Decrypts `package` (the EncryptedPackage stream: its 8-byte size, then the encrypted data) in
// place with `password` and the EncryptionInfo stream `info`. When Opened, `package` holds the
// package's bytes; otherwise it is left in an unspecified state.
Opened decrypt_package(std::string_view info, std::string& package, std::u16string_view password);

}  // namespace vantorel::crypt
