/*
 * Reads, writes and deletes generic credentials through the Windows credential API. Each operation
 * turns its key into a UTF-16 target name, makes one Cred call and converts the outcome into a
 * status or a reason text. ERROR_NOT_FOUND is kept apart from other errors: reading reports it as
 * missing, deleting counts it as success. The factory returns the store as a plain SecretStore, an
 * interface that has no remove.
 */
#include "kit/secrets/credential_store.h"

#include <windows.h>
#include <wincred.h>

#include <vector>

#include "kit/secrets/system_store.h"

namespace kestrix {
namespace {

std::wstring widen(const std::string& utf8) {
    // MultiByteToWideChar treats a length of 0 as an error, so empty text returns before the call.
    if (utf8.empty()) return {};
    // Without an output buffer the call only returns the number of UTF-16 units needed; the second
    // call fills them in.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// Our sentence, then the system's own text for the error code.
std::string failure(const char* what, DWORD code) {
    std::string text = what;
    wchar_t* sys = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and writes its address into sys, hence
    // the cast and the LocalFree below. IGNORE_INSERTS leaves placeholders alone, since no
    // arguments are passed.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&sys), 0, nullptr);
    std::string detail;
    if (n > 0 && sys) {
        const int len = WideCharToMultiByte(CP_UTF8, 0, sys, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        detail.resize(static_cast<std::size_t>(len));
        WideCharToMultiByte(CP_UTF8, 0, sys, static_cast<int>(n), detail.data(), len, nullptr, nullptr);
        // System texts usually end in a line break, which would otherwise stand before the closing
        // bracket.
        while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r' || detail.back() == ' '))
            detail.pop_back();
    }
    if (sys) LocalFree(sys);
    text += "（错误 " + std::to_string(code) + (detail.empty() ? "" : "：" + detail) + "）";
    return text;
}

}  // namespace

CredentialSecretStore::CredentialSecretStore(std::string service) : service_(std::move(service)) {}

std::wstring CredentialSecretStore::target(const std::string& key) const { return widen(service_ + "/" + key); }

SecretRead CredentialSecretStore::get(const std::string& key) {
    SecretRead r;
    PCREDENTIALW cred = nullptr;
    if (!CredReadW(target(key).c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
        const DWORD code = GetLastError();
        if (code == ERROR_NOT_FOUND) {
            r.status = SecretRead::Status::missing;
        } else {
            r.status = SecretRead::Status::failed;
            r.reason = failure("无法读取系统凭据库", code);
        }
        return r;
    }
    r.status = SecretRead::Status::found;
    // The blob is counted bytes without a terminating zero, so its size must be passed along.
    r.value.assign(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize);
    // The wipe has to come before CredFree, after which the buffer no longer belongs to this code.
    SecureZeroMemory(cred->CredentialBlob, cred->CredentialBlobSize);
    CredFree(cred);
    return r;
}

std::optional<std::string> CredentialSecretStore::set(const std::string& key, const std::string& value) {
    // CREDENTIALW holds only non-const pointers, so name, user and blob are local copies that must
    // live until CredWriteW returns.
    std::wstring name = target(key);
    std::wstring user = widen(key);
    std::vector<BYTE> blob(value.begin(), value.end());
    CREDENTIALW cred{};
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = name.data();
    cred.UserName = user.data();
    cred.CredentialBlobSize = static_cast<DWORD>(blob.size());
    cred.CredentialBlob = blob.data();
    cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const BOOL ok = CredWriteW(&cred, 0);
    // The error code is fetched right after the write, before another call can replace it.
    const DWORD code = ok ? 0 : GetLastError();
    SecureZeroMemory(blob.data(), blob.size());
    if (ok) return std::nullopt;
    return failure("无法写入系统凭据库", code);
}

std::optional<std::string> CredentialSecretStore::remove(const std::string& key) {
    if (CredDeleteW(target(key).c_str(), CRED_TYPE_GENERIC, 0)) return std::nullopt;
    const DWORD code = GetLastError();
    if (code == ERROR_NOT_FOUND) return std::nullopt;
    return failure("无法删除系统凭据库中的条目", code);
}

std::shared_ptr<SecretStore> make_system_secret_store(const std::string& service) {
    return std::make_shared<CredentialSecretStore>(service);
}

}  // namespace kestrix
