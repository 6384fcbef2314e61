// Fuzzes the decryption of encrypted workbooks with Excel's default password. The low bit of
// the first byte chooses what the rest is:
//  0: an encrypted xlsx package: two bytes giving the length of the EncryptionInfo stream, that
//     stream, then the EncryptedPackage stream; a package that opens is read as a workbook;
//  1: a BIFF workbook stream whose FILEPASS record (when it has one) is decrypted in place.
// Seeds: the streams of tests/fixtures/reader/crypt/ and the real-world samples in that shape.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "table/crypt/encrypted_package.h"
#include "table/readers.h"
#include "table/xls/biff_crypt.h"

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((data[0] & 1) == 0) {
        if (rest.size() < 2) return 0;
        const std::size_t n = static_cast<unsigned char>(rest[0]) | static_cast<unsigned char>(rest[1]) << 8;
        const std::string info = rest.substr(2, n);
        std::string package = rest.size() > 2 + n ? rest.substr(2 + n) : std::string();
        const crypt::Opened o = crypt::decrypt_package(info, package, crypt::kExcelDefaultPassword);
        if (o.outcome == crypt::Outcome::Opened) {
            ReadResult r = read_workbook_bytes(package, 0, HeaderMode::Infer);
            if (!r.table && r.reason.empty()) std::abort();
        } else if (o.outcome != crypt::Outcome::WrongPassword && o.reason.empty()) {
            std::abort();  // a damaged or unsupported encryption always says why
        }
        return 0;
    }
    const BiffDecrypted d = decrypt_biff(rest, crypt::kExcelDefaultPassword);
    if (d.kind == BiffDecrypted::Kind::Damaged && d.reason.empty()) std::abort();
    return 0;
}
