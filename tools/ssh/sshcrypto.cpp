#include "sshcrypto.h"

#include <QMessageLogger>
#include <QStringList>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <memory>

namespace SshCrypto {

namespace {

// OpenSSL's queued error texts, oldest first; the queue is left empty. A signature that simply
// does not match queues nothing.
QString openSslErrors(const char *nothingQueued = "no OpenSSL error queued")
{
    QStringList texts;
    char buf[256];
    while (const unsigned long code = ERR_get_error()) {
        ERR_error_string_n(code, buf, sizeof buf);
        texts << QString::fromLatin1(buf);
    }
    return texts.isEmpty() ? QString::fromLatin1(nothingQueued) : texts.join(QStringLiteral("; "));
}

// Diagnostics go to the warning channel without file, line or function.
void warn(const QString &text)
{
    QMessageLogger().warning("SshCrypto: %s", qPrintable(text));
}

struct PkeyFree { void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); } };
struct PkeyCtxFree { void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); } };
struct MacCtxFree { void operator()(EVP_MAC_CTX *p) const { EVP_MAC_CTX_free(p); } };
struct BldFree { void operator()(OSSL_PARAM_BLD *p) const { OSSL_PARAM_BLD_free(p); } };
struct ParamFree { void operator()(OSSL_PARAM *p) const { OSSL_PARAM_free(p); } };
struct BnFree { void operator()(BIGNUM *p) const { BN_free(p); } };
struct SigFree { void operator()(ECDSA_SIG *p) const { ECDSA_SIG_free(p); } };
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

const EVP_MD *digestFor(const QString &algorithm)
{
    if (algorithm == QLatin1String("SHA256"))
        return EVP_sha256();
    if (algorithm == QLatin1String("SHA512"))
        return EVP_sha512();
    return nullptr;
}

const unsigned char *bytes(const QByteArray &a)
{
    return reinterpret_cast<const unsigned char *>(a.constData());
}

// A P-256 public key from an uncompressed point; null when OpenSSL refuses it (not on the curve).
PkeyPtr p256PublicKey(const QByteArray &point)
{
    std::unique_ptr<OSSL_PARAM_BLD, BldFree> bld(OSSL_PARAM_BLD_new());
    if (!bld
        || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0)
        || !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.constData(),
                                             static_cast<size_t>(point.size())))
        return nullptr;
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY *key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0
        || EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        return nullptr;
    PkeyPtr result(key);
    // fromdata does not prove the point lies on the curve; the public-key check does.
    PkeyCtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) <= 0)
        return nullptr;
    return result;
}

// Verifies a signature over an already computed digest with the given padding set-up.
bool verifyDigest(EVP_PKEY *key, const EVP_MD *md, bool rsaPkcs1, const QByteArray &digest,
                  const QByteArray &signature)
{
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!ctx || EVP_PKEY_verify_init(ctx.get()) <= 0)
        return false;
    if (rsaPkcs1 && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
        return false;
    if (EVP_PKEY_CTX_set_signature_md(ctx.get(), md) <= 0)
        return false;
    return EVP_PKEY_verify(ctx.get(), bytes(signature), static_cast<size_t>(signature.size()),
                           bytes(digest), static_cast<size_t>(digest.size())) == 1;
}

QByteArray withoutLeadingZeros(const QByteArray &v)
{
    int i = 0;
    while (i < v.size() && v.at(i) == 0)
        ++i;
    return v.mid(i);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// AesCtr

AesCtr::AesCtr() = default;

AesCtr::~AesCtr()
{
    clear();
}

AesCtr::AesCtr(const AesCtr &other)
{
    assign(other);
}

AesCtr &AesCtr::operator=(const AesCtr &other)
{
    if (this != &other)
        assign(other);
    return *this;
}

void AesCtr::clear()
{
    EVP_CIPHER_CTX_free(m_ctx);
    m_ctx = nullptr;
    m_key.fill(0);
    m_key.clear();
}

bool AesCtr::setKey(const QByteArray &key, const QByteArray &counter)
{
    if ((key.size() != 16 && key.size() != 32) || counter.size() != 16)
        return false;
    const EVP_CIPHER *cipher = key.size() == 16 ? EVP_aes_128_ctr() : EVP_aes_256_ctr();
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!ctx || EVP_EncryptInit_ex(ctx, cipher, nullptr, bytes(key), bytes(counter)) != 1) {
        EVP_CIPHER_CTX_free(ctx);
        ERR_clear_error();
        clear();
        return false;
    }
    clear();
    m_ctx = ctx;
    m_key = key;
    return true;
}

void AesCtr::process(QByteArray &data)
{
    if (!m_ctx || data.isEmpty())
        return;
    process(data.data(), data.size());
}

void AesCtr::process(char *data, int length)
{
    if (!m_ctx || length <= 0)
        return;
    auto *p = reinterpret_cast<unsigned char *>(data);
    int out = 0;
    // CTR needs no padding and writes exactly as much as it reads, so in place is safe. Should the
    // cipher ever fail, the data is left as it is and the MAC check of the packet catches it.
    if (EVP_EncryptUpdate(m_ctx, p, &out, p, length) != 1)
        ERR_clear_error();
}

void AesCtr::assign(const AesCtr &other)
{
    if (this == &other)
        return;
    clear();
    if (!other.m_ctx)
        return;
    m_ctx = EVP_CIPHER_CTX_new();
    // The copy carries the counter and the unused keystream bytes of the current block.
    if (!m_ctx || EVP_CIPHER_CTX_copy(m_ctx, other.m_ctx) != 1) {
        ERR_clear_error();
        clear();
        return;
    }
    m_key = other.m_key;
}

// ---------------------------------------------------------------------------------------------
// EcdhP256

EcdhP256::~EcdhP256()
{
    EVP_PKEY_free(m_key);
}

bool EcdhP256::generate()
{
    if (m_key)
        return false;
    m_key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!m_key) {
        ERR_clear_error();
        return false;
    }
    return true;
}

QByteArray EcdhP256::publicPoint() const
{
    if (!m_key)
        return {};
    QByteArray point(65, Qt::Uninitialized);
    size_t len = 0;
    if (EVP_PKEY_get_octet_string_param(m_key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY,
                                        reinterpret_cast<unsigned char *>(point.data()),
                                        static_cast<size_t>(point.size()), &len) != 1) {
        ERR_clear_error();
        return {};
    }
    point.resize(static_cast<int>(len));
    return isUncompressedPoint(point) ? point : QByteArray();
}

QByteArray EcdhP256::sharedSecret(const QByteArray &peerPoint) const
{
    if (!m_key || !isUncompressedPoint(peerPoint))
        return {};
    PkeyPtr peer = p256PublicKey(peerPoint);
    if (!peer) {
        warn(QStringLiteral("ECDH peer import failed: %1").arg(openSslErrors()));
        return {};
    }
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, m_key, nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) <= 0) {
        warn(QStringLiteral("ECDH agreement failed: %1").arg(openSslErrors()));
        return {};
    }
    // OpenSSL gives the X coordinate big-endian already: no byte reversal.
    QByteArray secret(32, Qt::Uninitialized);
    size_t len = static_cast<size_t>(secret.size());
    if (EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char *>(secret.data()), &len) <= 0 || len != 32) {
        warn(QStringLiteral("ECDH derive failed: %1 produced=%2").arg(openSslErrors()).arg(len));
        return {};
    }
    return secret;
}

bool isUncompressedPoint(const QByteArray &point)
{
    return point.size() == 65 && point.at(0) == 0x04;
}

// ---------------------------------------------------------------------------------------------
// Digests, MACs, random bytes

QByteArray hash(const QString &algorithm, const QByteArray &data)
{
    const EVP_MD *md = digestFor(algorithm);
    if (!md)
        return {};
    QByteArray digest(EVP_MD_get_size(md), Qt::Uninitialized);
    unsigned int len = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()),
                   reinterpret_cast<unsigned char *>(digest.data()), &len, md, nullptr) != 1) {
        ERR_clear_error();
        return {};
    }
    digest.resize(static_cast<int>(len));
    return digest;
}

QByteArray sha256(const QByteArray &data)
{
    return hash(QStringLiteral("SHA256"), data);
}

QByteArray hmac(const QString &algorithm, const QByteArray &key, const QByteArray &data)
{
    const char *digestName = algorithm == QLatin1String("SHA256") ? "SHA256"
                           : algorithm == QLatin1String("SHA512") ? "SHA512" : nullptr;
    if (!digestName)
        return {};
    // Fetched once: a fetch per packet would cost more than the MAC of a small packet.
    static EVP_MAC *const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!mac)
        return {};
    std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(mac));
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char *>(digestName), 0),
        OSSL_PARAM_construct_end()
    };
    // HMAC allows an empty key; OpenSSL wants a valid pointer for it.
    static const unsigned char noKey = 0;
    const unsigned char *k = key.isEmpty() ? &noKey : bytes(key);
    QByteArray out(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    size_t len = 0;
    if (!ctx || EVP_MAC_init(ctx.get(), k, static_cast<size_t>(key.size()), params) != 1
        || EVP_MAC_update(ctx.get(), bytes(data), static_cast<size_t>(data.size())) != 1
        || EVP_MAC_final(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &len,
                         static_cast<size_t>(out.size())) != 1) {
        ERR_clear_error();
        return {};
    }
    out.resize(static_cast<int>(len));
    return out;
}

QByteArray hmacSha256(const QByteArray &key, const QByteArray &data)
{
    return hmac(QStringLiteral("SHA256"), key, data);
}

bool macEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.isEmpty() || a.size() != b.size())
        return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

QByteArray randomBytes(int n)
{
    if (n <= 0)
        return {};
    QByteArray out(n, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), n) != 1) {
        ERR_clear_error();
        return {};
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Signatures

int rsaModulusBits(const QByteArray &n)
{
    const QByteArray modulus = withoutLeadingZeros(n);
    if (modulus.isEmpty())
        return 0;
    int bits = 8 * (modulus.size() - 1);
    for (unsigned top = static_cast<unsigned char>(modulus.at(0)); top; top >>= 1)
        ++bits;
    return bits;
}

bool verifyRsa(const QByteArray &e, const QByteArray &n, const QByteArray &data,
               const QByteArray &signature, bool useSha512)
{
    if (e.isEmpty() || n.isEmpty() || signature.isEmpty())
        return false;
    const QByteArray digest = hash(useSha512 ? QStringLiteral("SHA512") : QStringLiteral("SHA256"), data);
    if (digest.isEmpty())
        return false;
    const QByteArray modulus = withoutLeadingZeros(n);
    const int bits = rsaModulusBits(n);

    std::unique_ptr<BIGNUM, BnFree> bnE(BN_bin2bn(bytes(e), e.size(), nullptr));
    std::unique_ptr<BIGNUM, BnFree> bnN(BN_bin2bn(bytes(n), n.size(), nullptr));
    std::unique_ptr<OSSL_PARAM_BLD, BldFree> bld(OSSL_PARAM_BLD_new());
    PkeyPtr key;
    if (bnE && bnN && bld && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bnN.get())
        && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, bnE.get())) {
        std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
        PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
        EVP_PKEY *raw = nullptr;
        if (params && ctx && EVP_PKEY_fromdata_init(ctx.get()) > 0
            && EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) > 0)
            key.reset(raw);
    }
    if (!key || modulus.isEmpty()) {
        warn(QStringLiteral("RSA public import failed: %1 bits=%2 e=%3 n=%4")
                 .arg(openSslErrors()).arg(bits).arg(e.size()).arg(n.size()));
        return false;
    }
    // OpenSSL wants the signature exactly as long as the modulus; a peer may drop leading zeros.
    QByteArray sig = signature;
    if (sig.size() < modulus.size())
        sig.prepend(QByteArray(modulus.size() - sig.size(), '\0'));
    if (!verifyDigest(key.get(), useSha512 ? EVP_sha512() : EVP_sha256(), true, digest, sig)) {
        warn(QStringLiteral("RSA verify failed: %1 hashLen=%2 sigLen=%3")
                 .arg(openSslErrors("signature mismatch")).arg(digest.size()).arg(signature.size()));
        return false;
    }
    return true;
}

bool verifyEcdsaP256(const QByteArray &point, const QByteArray &digest, const QByteArray &signature)
{
    if (point.size() != 65 || signature.size() != 64 || digest.size() != 32)
        return false;
    // OpenSSL also takes compressed points; SSH sends uncompressed ones only.
    PkeyPtr key = isUncompressedPoint(point) ? p256PublicKey(point) : nullptr;
    // OpenSSL verifies DER: turn r | s into an ECDSA-Sig-Value.
    std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
    QByteArray der;
    if (key && sig) {
        BIGNUM *r = BN_bin2bn(bytes(signature), 32, nullptr);
        BIGNUM *s = BN_bin2bn(bytes(signature) + 32, 32, nullptr);
        if (r && s && ECDSA_SIG_set0(sig.get(), r, s) == 1) {
            const int len = i2d_ECDSA_SIG(sig.get(), nullptr);
            if (len > 0) {
                der.resize(len);
                auto *p = reinterpret_cast<unsigned char *>(der.data());
                i2d_ECDSA_SIG(sig.get(), &p);
            }
        } else {
            BN_free(r);
            BN_free(s);
        }
    }
    if (der.isEmpty() || !verifyDigest(key.get(), EVP_sha256(), false, digest, der)) {
        warn(QStringLiteral("ECDSA verify failed: %1 hashLen=%2 sigLen=%3")
                 .arg(openSslErrors("signature mismatch")).arg(digest.size()).arg(signature.size()));
        return false;
    }
    return true;
}

bool verifyEcdsaP256Sha256(const QByteArray &point, const QByteArray &data, const QByteArray &signature)
{
    const QByteArray digest = sha256(data);
    if (digest.isEmpty())
        return false;
    return verifyEcdsaP256(point, digest, signature);
}

QString fingerprintSha256(const QByteArray &blob)
{
    const QByteArray digest = sha256(blob);
    if (digest.isEmpty())
        return {};
    return QStringLiteral("SHA256:%1")
        .arg(QString::fromLatin1(digest.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals)));
}

} // namespace SshCrypto
