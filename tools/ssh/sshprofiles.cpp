#include "sshprofiles.h"

#include "sshcrypto.h"
#include "uistate.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QMutexLocker>
#include <QSysInfo>

#include <algorithm>
#include <cmath>

namespace SshProfiles {

namespace {

const QString kGroup = QStringLiteral("ssh");
const QString kField = QStringLiteral("profiles");
const QString kSecretPrefix = QStringLiteral("v1:");
constexpr int kIvBytes = 16;
constexpr int kTagBytes = 16;
constexpr int kKeyBytes = 32;
constexpr int kKeyRounds = 20000;

// Domain-separation constants of the key derivation. They are not secrets (the key's strength is
// the identity of the machine and the account); changing them makes every stored password unreadable.
const QByteArray kLabel = QByteArrayLiteral("CorvaleSshKey1|");
const QByteArray kFiller = QByteArrayLiteral("|corvale-ssh-fill");

// The account's name and profile folder: Windows names them USERNAME and USERPROFILE; elsewhere
// those are usually unset, and the same facts live in USER and HOME.
QByteArray accountValue(const char *windowsName, const char *otherName)
{
    QByteArray v = qgetenv(windowsName);
#ifndef Q_OS_WIN
    if (v.isEmpty())
        v = qgetenv(otherName);
#else
    Q_UNUSED(otherName)
#endif
    return v;
}

QByteArray tagOf(const QByteArray &key, const QByteArray &ivAndCipher)
{
    return SshCrypto::hmacSha256(key, ivAndCipher).left(kTagBytes);
}

QMutex g_keyMutex;
QByteArray g_key; // released with the process

} // namespace

QString profileId(const SshProfile &p)
{
    return QStringLiteral("%1@%2:%3")
        .arg(p.user.isEmpty() ? QStringLiteral("?") : p.user, p.host.isEmpty() ? QStringLiteral("?") : p.host)
        .arg(p.port);
}

int indexOf(const QVector<SshProfile> &list, const QString &id)
{
    if (id.isEmpty())
        return -1;
    for (int i = 0; i < list.size(); ++i) {
        if (profileId(list.at(i)) == id)
            return i;
    }
    return -1;
}

int upsert(QVector<SshProfile> &list, const SshProfile &profile)
{
    const int k = indexOf(list, profileId(profile));
    if (k < 0) {
        list.insert(0, profile);
        return 0;
    }
    SshProfile &stored = list[k];
    const QString keptSecret = stored.secret;
    stored = profile;
    if (profile.secret.isEmpty())
        stored.secret = keptSecret;
    return k;
}

bool remove(QVector<SshProfile> &list, const QString &id)
{
    const int k = indexOf(list, id);
    if (k < 0)
        return false;
    list.removeAt(k);
    return true;
}

QVector<SshProfile> load()
{
    QVector<SshProfile> out;
    const QString text = UiState::readString(kGroup, kField, QString());
    if (text.isEmpty())
        return out;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return out;
    const QJsonArray array = doc.array();
    for (const QJsonValue &v : array) {
        const QJsonObject o = v.toObject();
        SshProfile p;
        p.host = o.value(QStringLiteral("host")).toString();
        p.user = o.value(QStringLiteral("user")).toString();
        if (p.host.isEmpty() || p.user.isEmpty())
            continue;
        const QJsonValue port = o.value(QStringLiteral("port"));
        const double portNumber = port.toDouble(-1);
        p.port = (port.isDouble() && std::floor(portNumber) == portNumber && portNumber >= 1 && portNumber <= 65535)
                     ? int(portNumber)
                     : 22;
        const QJsonValue term = o.value(QStringLiteral("terminalType"));
        if (term.isString())
            p.terminalType = term.toString();
        const QJsonValue kbd = o.value(QStringLiteral("keyboardInteractive"));
        p.keyboardInteractive = kbd.isBool() ? kbd.toBool() : true;
        p.secret = o.value(QStringLiteral("secret")).toString();
        const double last = o.value(QStringLiteral("lastUsed")).toDouble(0);
        // Out-of-range numbers would be undefined to convert; clamp them.
        p.lastUsed = std::isfinite(last) && std::fabs(last) < 9.0e18 ? qint64(last) : 0;
        out.append(p);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const SshProfile &a, const SshProfile &b) { return a.lastUsed > b.lastUsed; });
    return out;
}

void save(const QVector<SshProfile> &list)
{
    QJsonArray array;
    for (const SshProfile &p : list) {
        QJsonObject o;
        o.insert(QStringLiteral("host"), p.host);
        o.insert(QStringLiteral("keyboardInteractive"), p.keyboardInteractive);
        o.insert(QStringLiteral("lastUsed"), double(p.lastUsed));
        o.insert(QStringLiteral("port"), p.port);
        o.insert(QStringLiteral("secret"), p.secret);
        o.insert(QStringLiteral("terminalType"), p.terminalType);
        o.insert(QStringLiteral("user"), p.user);
        array.append(o);
    }
    UiState::writeValue(kGroup, kField, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
    UiState::sync();
}

QByteArray keyMaterial()
{
    QByteArray m = kLabel;
    m += QSysInfo::machineUniqueId();
    m += '|';
    m += QSysInfo::prettyProductName().toUtf8();
    m += '|';
    m += accountValue("USERNAME", "USER");
    m += '|';
    m += accountValue("USERPROFILE", "HOME");
    if (m.size() < 24)
        m += kFiller;
    return m;
}

QByteArray deriveKey(const QByteArray &material)
{
    QByteArray k = SshCrypto::sha256(material);
    for (int i = 0; i < kKeyRounds && k.size() == kKeyBytes; ++i)
        k = SshCrypto::sha256(k + material);
    return k.size() == kKeyBytes ? k : QByteArray();
}

QByteArray machineKey()
{
    QMutexLocker lock(&g_keyMutex);
    if (g_key.isEmpty())
        g_key = deriveKey(keyMaterial());
    return g_key;
}

QString encryptSecretWithKey(const QString &password, const QByteArray &key)
{
    if (password.isEmpty())
        return {};
    const QByteArray iv = SshCrypto::randomBytes(kIvBytes);
    if (key.size() != kKeyBytes || iv.size() != kIvBytes)
        return {};
    SshCrypto::AesCtr cipher;
    if (!cipher.setKey(key, iv))
        return {};
    QByteArray data = password.toUtf8();
    cipher.process(data);
    QByteArray payload = iv + data;
    payload += tagOf(key, payload);
    return kSecretPrefix + QString::fromLatin1(payload.toBase64());
}

bool decryptSecretWithKey(const QString &secret, const QByteArray &key, QString *password)
{
    if (!secret.startsWith(kSecretPrefix))
        return false;
    const QByteArray payload = QByteArray::fromBase64(secret.mid(kSecretPrefix.size()).toLatin1());
    if (payload.size() < kIvBytes + kTagBytes || key.size() != kKeyBytes)
        return false;
    const QByteArray ivAndCipher = payload.left(payload.size() - kTagBytes);
    const QByteArray tag = payload.right(kTagBytes);
    // Constant-time: every byte is compared before the answer is known.
    if (!SshCrypto::macEquals(tagOf(key, ivAndCipher), tag))
        return false;
    SshCrypto::AesCtr cipher;
    if (!cipher.setKey(key, ivAndCipher.left(kIvBytes)))
        return false;
    QByteArray data = ivAndCipher.mid(kIvBytes);
    cipher.process(data);
    if (password)
        *password = QString::fromUtf8(data);
    return true;
}

QString encryptSecret(const QString &password)
{
    if (password.isEmpty())
        return {};
    return encryptSecretWithKey(password, machineKey());
}

bool decryptSecret(const QString &secret, QString *password)
{
    if (!secret.startsWith(kSecretPrefix))
        return false;
    return decryptSecretWithKey(secret, machineKey(), password);
}

} // namespace SshProfiles
