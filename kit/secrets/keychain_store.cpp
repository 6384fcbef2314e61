/*
 * Reads and writes secrets through QtKeychain jobs, made to look synchronous. Both operations
 * build a job on the stack, let run_job wait for its end in a local event loop, and then translate
 * the job's error into a status or a reason text.
 */
#include "kit/secrets/keychain_store.h"

#include <QEventLoop>
#include <QString>
#include <qt6keychain/keychain.h>

#include "kit/secrets/system_store.h"

namespace kestrix {
namespace {

// Runs a QtKeychain job to its end without handling user input meanwhile.
void run_job(QKeychain::Job& job) {
    // The jobs are stack objects and are still read after they finish, so they must not delete
    // themselves.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    // Connected before the start, so that the end of the job cannot be missed and leave the loop
    // waiting.
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

std::string job_error(const QKeychain::Job& job) {
    std::string what;
    // Callers come here only after ruling out NoError. A code without its own case gets the
    // general sentence, and QtKeychain's own text, if there is one, follows in brackets.
    switch (job.error()) {
    case QKeychain::NoBackendAvailable: what = "系统凭据库不可用"; break;
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied: what = "系统凭据库拒绝访问"; break;
    case QKeychain::NotImplemented: what = "本系统不支持凭据库"; break;
    default: what = "系统凭据库出错"; break;
    }
    const std::string text = job.errorString().toStdString();
    return text.empty() ? what : what + "（" + text + "）";
}

}  // namespace

KeychainSecretStore::KeychainSecretStore(std::string service) : service_(std::move(service)) {}

SecretRead KeychainSecretStore::get(const std::string& key) {
    QKeychain::ReadPasswordJob job(QString::fromStdString(service_));
    job.setKey(QString::fromStdString(key));
    run_job(job);
    SecretRead r;
    if (job.error() == QKeychain::NoError) {
        r.status = SecretRead::Status::found;
        r.value = job.textData().toStdString();
    } else if (job.error() == QKeychain::EntryNotFound) {
        r.status = SecretRead::Status::missing;
    } else {
        r.status = SecretRead::Status::failed;
        r.reason = job_error(job);
    }
    return r;
}

std::optional<std::string> KeychainSecretStore::set(const std::string& key, const std::string& value) {
    QKeychain::WritePasswordJob job(QString::fromStdString(service_));
    job.setKey(QString::fromStdString(key));
    job.setTextData(QString::fromStdString(value));
    run_job(job);
    if (job.error() == QKeychain::NoError) return std::nullopt;
    return job_error(job);
}

std::shared_ptr<SecretStore> make_system_secret_store(const std::string& service) {
    return std::make_shared<KeychainSecretStore>(service);
}

}  // namespace kestrix
