#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// One saved SSH connection: what the page fills in when the user picks it from the history.
struct SshProfile
{
    QString host;
    int port = 22;
    QString user;
    QString terminalType = QStringLiteral("xterm-256color");
    bool keyboardInteractive = true;
    QString secret; // remembered password as "v1:" + Base64(IV | AES-256-CTR ciphertext | HMAC tag), or empty
    qint64 lastUsed = 0; // seconds since the epoch of the last save
};

// The profile store: the list lives in the page, these functions read, change and persist it
// (settings group "ssh", value "profiles", one compact JSON array). Remembered passwords are
// encrypted under a key derived from this machine and this user account, so a copied settings file
// does not give them away on another machine or to another account.
namespace SshProfiles {

QString profileId(const SshProfile &profile);
int indexOf(const QVector<SshProfile> &list, const QString &id);
int upsert(QVector<SshProfile> &list, const SshProfile &profile);
bool remove(QVector<SshProfile> &list, const QString &id);
QVector<SshProfile> load();
void save(const QVector<SshProfile> &list);

QString encryptSecret(const QString &password);
bool decryptSecret(const QString &secret, QString *password);
// 32 bytes, derived once per process; empty when hashing failed (the next call tries again).
QByteArray machineKey();

// The pieces machineKey() is made of, for callers that must vary the identity (tests).
QByteArray keyMaterial();
QByteArray deriveKey(const QByteArray &material);
QString encryptSecretWithKey(const QString &password, const QByteArray &key);
bool decryptSecretWithKey(const QString &secret, const QByteArray &key, QString *password);

} // namespace SshProfiles
