// Legacy xls workbooks encrypted with a password: the FILEPASS record at the head of the
// workbook stream says how, and every record after it is encrypted with RC4, keyed afresh for
// each 1024 bytes of the stream. Two kinds are opened: RC4 with MD5 keys (Excel 97-2000) and
// RC4 through CryptoAPI with SHA-1 keys (Excel 2002-2003). The hashes come from the
// cryptography seam (table/crypt/crypt.h); RC4 itself is small and lives here.
#pragma once

#include <string>
#include <string_view>

namespace vantorel {

struct BiffDecrypted {
    enum class Kind {
        Plain,          // no FILEPASS record: nothing to do
        Opened,         // decrypted in place
        WrongPassword,  // the verifier refuses the password
        Unsupported,    // an encryption not opened here (the XOR obfuscation of Excel 95 and older)
        Damaged,        // the FILEPASS record does not hold together; `reason` says how
    } kind = Kind::Plain;
    std::string reason;  // Chinese, for Damaged
};

// Looks for FILEPASS among the workbook globals of the BIFF stream `stream` and, when there is
// one, decrypts every record after it in place with `password`. The record headers, and the
// records that are never encrypted, stay as they are.
BiffDecrypted decrypt_biff(std::string& stream, std::u16string_view password);

}  // namespace vantorel
