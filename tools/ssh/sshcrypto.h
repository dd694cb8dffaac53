#pragma once

#include <QByteArray>
#include <QString>

// Cryptographic primitives of the SSH client and of the profile store, on OpenSSL 3 libcrypto (EVP).
// Every failure is an empty result or false, never an exception; a few failures also write a line
// prefixed "SshCrypto: " to Qt's warning channel with OpenSSL's error text.
typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_pkey_st EVP_PKEY;

namespace SshCrypto {

// AES in counter mode (RFC 4344): the 16-byte counter block is a big-endian 128-bit integer that
// wraps as a whole. Encryption and decryption are the same operation, and a stream cut into pieces of
// any size gives the same result as one call over all of it.
class AesCtr
{
public:
    AesCtr();
    ~AesCtr();
    // An independent context at the same keystream position.
    AesCtr(const AesCtr &other);
    AesCtr &operator=(const AesCtr &other);

    // Key of 16 (AES-128) or 32 (AES-256) bytes and a 16-byte initial counter. Anything else is
    // refused and leaves the context unchanged.
    bool setKey(const QByteArray &key, const QByteArray &counter);
    // XORs data with the keystream in place; without a key the data is left unchanged.
    void process(QByteArray &data);
    void process(char *data, int length);
    void assign(const AesCtr &other);
    bool hasKey() const { return m_ctx != nullptr; }

private:
    void clear();

    EVP_CIPHER_CTX *m_ctx = nullptr; // holds key, counter and the unused rest of the last block
    QByteArray m_key;
};

// An ECDH key pair on NIST P-256, alive for one key exchange.
class EcdhP256
{
public:
    EcdhP256() = default;
    ~EcdhP256();
    EcdhP256(const EcdhP256 &) = delete;
    EcdhP256 &operator=(const EcdhP256 &) = delete;

    // False when a key pair is already held or generation fails.
    bool generate();
    // The 65-byte uncompressed point 0x04 | X | Y, or empty.
    QByteArray publicPoint() const;
    // The shared X coordinate, 32 bytes big-endian as SSH uses it for K, or empty. The peer point
    // must be 65 bytes and uncompressed (compressed points are refused without a warning).
    QByteArray sharedSecret(const QByteArray &peerPoint) const;

private:
    EVP_PKEY *m_key = nullptr;
};

// Whether a point is a 65-byte uncompressed P-256 point encoding (0x04 | X | Y); on-curve checks
// follow when OpenSSL imports it.
bool isUncompressedPoint(const QByteArray &point);

// One-shot digests; algorithm "SHA256" or "SHA512". Empty data gives the digest of the empty message.
QByteArray hash(const QString &algorithm, const QByteArray &data);
QByteArray sha256(const QByteArray &data);
QByteArray hmac(const QString &algorithm, const QByteArray &key, const QByteArray &data);
QByteArray hmacSha256(const QByteArray &key, const QByteArray &data);
// Constant-time comparison of two MACs; false when their lengths differ or either is empty.
bool macEquals(const QByteArray &a, const QByteArray &b);
// n bytes from the system's random generator; empty for n <= 0 or on failure.
QByteArray randomBytes(int n);

// Significant bits of an unsigned big-endian RSA modulus (leading zero bytes ignored).
int rsaModulusBits(const QByteArray &n);
// RSA PKCS#1 v1.5 over SHA-512 (useSha512) or SHA-256 of data. e and n are unsigned big-endian.
// A signature shorter than the modulus is left-padded with zeros, as RFC 8332 allows.
bool verifyRsa(const QByteArray &e, const QByteArray &n, const QByteArray &data,
               const QByteArray &signature, bool useSha512);
// ECDSA P-256 over a 32-byte digest; signature is r | s, 32 bytes each, big-endian.
bool verifyEcdsaP256(const QByteArray &point, const QByteArray &digest, const QByteArray &signature);
bool verifyEcdsaP256Sha256(const QByteArray &point, const QByteArray &data, const QByteArray &signature);

// "SHA256:" and the unpadded standard Base64 of the SHA-256 of the key blob; empty on failure.
QString fingerprintSha256(const QByteArray &blob);

} // namespace SshCrypto
