// Primitives against the standards' known answers and against signatures made by the openssl command.
#include "sshcrypto.h"
#include "sshwire.h"
#include "testsupport.h"

#include <QFile>
#include <QMap>
#include <QtTest>

using namespace SshCrypto;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

QStringList g_warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type == QtWarningMsg)
        g_warnings << msg;
}

// Captures what goes to the warning channel while it lives.
struct WarningCapture
{
    WarningCapture() { g_warnings.clear(); m_old = qInstallMessageHandler(collectWarnings); }
    ~WarningCapture() { qInstallMessageHandler(m_old); }
    QStringList warnings() const { return g_warnings; }
    QtMessageHandler m_old;
};

QMap<QString, QString> loadFixture()
{
    QMap<QString, QString> out;
    QFile f(TestSupport::sourceDir() + QStringLiteral("/tests/ssh/fixtures/signatures.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const int eq = line.indexOf(QLatin1Char('='));
        if (line.startsWith(QLatin1Char('#')) || eq < 0)
            continue;
        out.insert(line.left(eq), line.mid(eq + 1));
    }
    return out;
}

QByteArray fx(const QMap<QString, QString> &m, const char *key)
{
    return QByteArray::fromHex(m.value(QLatin1String(key)).toLatin1());
}

const char *const kCtrCounter = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
const char *const kCtrPlain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                              "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

} // namespace

class TstSshCrypto : public QObject
{
    Q_OBJECT

private slots:
    void aesCtrKnownAnswer_data();
    void aesCtrKnownAnswer();
    void aesCtrPiecesEqualWhole();
    void aesCtrCounterWrapsAsOneNumber();
    void aesCtrRefusesOtherKeyLengths();
    void aesCtrCopyContinuesIndependently();
    void digests_data();
    void digests();
    void hmacs_data();
    void hmacs();
    void macEqualsComparesWholeValues();
    void randomBytes();
    void ecdhAgreesAndChecksPoints();
    void ecdsaFixture();
    void rsaFixture();
    void fingerprint();
};

void TstSshCrypto::aesCtrKnownAnswer_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("cipher");
    // NIST SP 800-38A, F.5.1 and F.5.5.
    QTest::newRow("CTR-AES128") << hex("2b7e151628aed2a6abf7158809cf4f3c")
        << hex("874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
               "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee");
    QTest::newRow("CTR-AES256") << hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4")
        << hex("601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
               "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6");
}

void TstSshCrypto::aesCtrKnownAnswer()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, cipher);
    AesCtr enc;
    QVERIFY(enc.setKey(key, hex(kCtrCounter)));
    QByteArray data = hex(kCtrPlain);
    enc.process(data);
    QCOMPARE(data.toHex(), cipher.toHex());
    AesCtr dec;
    QVERIFY(dec.setKey(key, hex(kCtrCounter)));
    dec.process(data);
    QCOMPARE(data.toHex(), hex(kCtrPlain).toHex());
}

void TstSshCrypto::aesCtrPiecesEqualWhole()
{
    const QByteArray key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    AesCtr whole, pieces;
    QVERIFY(whole.setKey(key, hex(kCtrCounter)));
    QVERIFY(pieces.setKey(key, hex(kCtrCounter)));
    QByteArray all = QByteArray(32, 'x');
    whole.process(all);
    QByteArray joined;
    for (int len : {5, 20, 7}) {
        QByteArray part(len, 'x');
        pieces.process(part);
        joined += part;
    }
    QCOMPARE(joined.toHex(), all.toHex());
}

void TstSshCrypto::aesCtrCounterWrapsAsOneNumber()
{
    const QByteArray key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    AesCtr wrapping, fromZero;
    QVERIFY(wrapping.setKey(key, QByteArray(16, '\xff')));
    QVERIFY(fromZero.setKey(key, QByteArray(16, '\0')));
    QByteArray two(32, '\0');
    wrapping.process(two);
    QByteArray one(16, '\0');
    fromZero.process(one);
    // The block after all-0xFF is the all-zero counter, carried through all sixteen bytes.
    QCOMPARE(two.mid(16).toHex(), one.toHex());
}

void TstSshCrypto::aesCtrRefusesOtherKeyLengths()
{
    AesCtr ctx;
    QByteArray data("unchanged");
    ctx.process(data);
    QCOMPARE(data, QByteArray("unchanged"));
    QVERIFY(!ctx.setKey(QByteArray(24, 'k'), QByteArray(16, '\0')));
    QVERIFY(!ctx.setKey(QByteArray(16, 'k'), QByteArray(15, '\0')));
    QVERIFY(!ctx.hasKey());
    QVERIFY(ctx.setKey(QByteArray(16, 'k'), QByteArray(16, '\0')));
    QVERIFY(!ctx.setKey(QByteArray(24, 'k'), QByteArray(16, '\0')));
    QVERIFY(ctx.hasKey()); // a refused key leaves the previous one in place
}

void TstSshCrypto::aesCtrCopyContinuesIndependently()
{
    AesCtr source;
    QVERIFY(source.setKey(QByteArray(32, 'k'), hex(kCtrCounter)));
    QByteArray head(7, 'a');
    source.process(head);

    AesCtr peek(source);
    QByteArray peeked(16, 'b');
    peek.process(peeked);

    QByteArray real(16, 'b');
    source.process(real); // the copy's work has not moved the source
    QCOMPARE(peeked.toHex(), real.toHex());

    AesCtr empty;
    peek.assign(empty);
    QVERIFY(!peek.hasKey());
}

void TstSshCrypto::digests_data()
{
    QTest::addColumn<QString>("algorithm");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("digest");
    // FIPS 180 examples.
    QTest::newRow("sha256 abc") << "SHA256" << QByteArray("abc")
        << hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    QTest::newRow("sha256 two blocks") << "SHA256"
        << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
        << hex("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    QTest::newRow("sha256 empty") << "SHA256" << QByteArray()
        << hex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    QTest::newRow("sha512 abc") << "SHA512" << QByteArray("abc")
        << hex("ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
               "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    QTest::newRow("sha512 empty") << "SHA512" << QByteArray()
        << hex("cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
               "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e");
    QTest::newRow("unknown algorithm") << "MD5" << QByteArray("abc") << QByteArray();
}

void TstSshCrypto::digests()
{
    QFETCH(QString, algorithm);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, digest);
    QCOMPARE(hash(algorithm, message).toHex(), digest.toHex());
    if (algorithm == QLatin1String("SHA256"))
        QCOMPARE(sha256(message).toHex(), digest.toHex());
}

void TstSshCrypto::hmacs_data()
{
    QTest::addColumn<QString>("algorithm");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("mac");
    // RFC 4231 test cases 1, 2 and 6.
    QTest::newRow("4231-1 sha256") << "SHA256" << QByteArray(20, '\x0b') << QByteArray("Hi There")
        << hex("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    QTest::newRow("4231-1 sha512") << "SHA512" << QByteArray(20, '\x0b') << QByteArray("Hi There")
        << hex("87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
               "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854");
    QTest::newRow("4231-2 sha256") << "SHA256" << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
        << hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    QTest::newRow("4231-6 long key") << "SHA256" << QByteArray(131, '\xaa')
        << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
        << hex("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

void TstSshCrypto::hmacs()
{
    QFETCH(QString, algorithm);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, mac);
    QCOMPARE(hmac(algorithm, key, data).toHex(), mac.toHex());
    if (algorithm == QLatin1String("SHA256"))
        QCOMPARE(hmacSha256(key, data).toHex(), mac.toHex());
}

void TstSshCrypto::macEqualsComparesWholeValues()
{
    const QByteArray mac = hmacSha256("k", "data");
    QByteArray flipped = mac;
    flipped[31] = char(flipped.at(31) ^ 1);
    QVERIFY(macEquals(mac, mac));
    QVERIFY(!macEquals(mac, flipped));
    QVERIFY(!macEquals(mac, mac.left(31)));
    QVERIFY(!macEquals(QByteArray(), QByteArray()));
}

void TstSshCrypto::randomBytes()
{
    QVERIFY(SshCrypto::randomBytes(0).isEmpty());
    QVERIFY(SshCrypto::randomBytes(-5).isEmpty());
    const QByteArray a = SshCrypto::randomBytes(32), b = SshCrypto::randomBytes(32);
    QCOMPARE(a.size(), 32);
    QVERIFY(a != b);
}

void TstSshCrypto::ecdhAgreesAndChecksPoints()
{
    EcdhP256 alice, bob;
    QVERIFY(alice.generate());
    QVERIFY(!alice.generate()); // one key pair per object
    QVERIFY(bob.generate());
    const QByteArray qa = alice.publicPoint(), qb = bob.publicPoint();
    QCOMPARE(qa.size(), 65);
    QCOMPARE(qa.at(0), '\x04');
    const QByteArray k = alice.sharedSecret(qb);
    QCOMPARE(k.size(), 32);
    QCOMPARE(bob.sharedSecret(qa).toHex(), k.toHex());

    WarningCapture capture;
    // The same point compressed: refused before OpenSSL (which would accept it), silently.
    QByteArray compressed = char(0x02 + (qb.at(64) & 1)) + qb.mid(1, 32);
    QVERIFY(alice.sharedSecret(compressed).isEmpty());
    QVERIFY(alice.sharedSecret(qb.left(64)).isEmpty());
    QVERIFY(capture.warnings().isEmpty());
    // A well-formed encoding off the curve reaches OpenSSL and is refused there, with a warning.
    QByteArray offCurve = qb;
    offCurve[64] = char(offCurve.at(64) ^ 1);
    QVERIFY(alice.sharedSecret(offCurve).isEmpty());
    QCOMPARE(capture.warnings().size(), 1);
    QVERIFY2(capture.warnings().at(0).startsWith(QLatin1String("SshCrypto: ECDH peer import failed: ")),
             qPrintable(capture.warnings().at(0)));

    EcdhP256 none;
    QVERIFY(none.publicPoint().isEmpty());
    QVERIFY(none.sharedSecret(qb).isEmpty());
}

void TstSshCrypto::ecdsaFixture()
{
    const auto m = loadFixture();
    QVERIFY2(!m.isEmpty(), "fixture signatures.txt missing");
    const QByteArray point = fx(m, "ecdsa.point");
    const QByteArray message = m.value(QStringLiteral("ecdsa.message")).toUtf8();
    // As SSH carries them: mpints, with a sign byte when the top bit is set (both are here).
    SshPacketReader rd(sshMpint(fx(m, "ecdsa.r")) + sshMpint(fx(m, "ecdsa.s")));
    const QByteArray r = rd.readString(), s = rd.readString();
    QCOMPARE(r.size(), 33);
    const QByteArray sig = sshFixedWidth(r, 32) + sshFixedWidth(s, 32);
    QVERIFY(verifyEcdsaP256Sha256(point, message, sig));
    QVERIFY(verifyEcdsaP256(point, sha256(message), sig));

    WarningCapture capture;
    QVERIFY(!verifyEcdsaP256(point, sha256(message), sig.left(63)));
    QVERIFY(!verifyEcdsaP256(point, sha256(message).left(31), sig));
    QVERIFY(capture.warnings().isEmpty()); // size checks come before OpenSSL
    QVERIFY(!verifyEcdsaP256Sha256(point, message + '!', sig));
    QCOMPARE(capture.warnings().size(), 1);
    QVERIFY(capture.warnings().at(0).startsWith(QLatin1String("SshCrypto: ECDSA verify failed: ")));
    QVERIFY(capture.warnings().at(0).endsWith(QLatin1String(" hashLen=32 sigLen=64")));
}

void TstSshCrypto::rsaFixture()
{
    const auto m = loadFixture();
    QVERIFY2(!m.isEmpty(), "fixture signatures.txt missing");
    const QByteArray n = fx(m, "rsa.n"), e = fx(m, "rsa.e");
    const QByteArray msg256 = m.value(QStringLiteral("rsa.message256")).toUtf8();
    const QByteArray msg512 = m.value(QStringLiteral("rsa.message512")).toUtf8();
    const QByteArray sig256 = fx(m, "rsa.sig256"), sig512 = fx(m, "rsa.sig512");
    QCOMPARE(sig512.at(0), '\0');

    QVERIFY(verifyRsa(e, n, msg256, sig256, false));
    QVERIFY(verifyRsa(e, n, msg512, sig512, true));
    QVERIFY(verifyRsa(e, n, msg512, sig512.mid(1), true)); // shortened by its leading zero
    QVERIFY(verifyRsa(e, QByteArray(1, '\0') + n, msg256, sig256, false)); // n as an mpint magnitude

    WarningCapture capture;
    QVERIFY(!verifyRsa(e, n, msg256, sig256, true)); // wrong hash
    QCOMPARE(capture.warnings().size(), 1);
    QVERIFY(capture.warnings().at(0).startsWith(QLatin1String("SshCrypto: RSA verify failed: ")));
    QVERIFY(capture.warnings().at(0).endsWith(QLatin1String(" hashLen=64 sigLen=256")));
    QVERIFY(!verifyRsa(QByteArray(), n, msg256, sig256, false));
    QVERIFY(!verifyRsa(e, n, msg256, QByteArray(), false));
    QCOMPARE(capture.warnings().size(), 1);
}

void TstSshCrypto::fingerprint()
{
    // The Base64 of SHA-256("abc") without its padding.
    QCOMPARE(fingerprintSha256("abc"), QStringLiteral("SHA256:ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0"));
    const QString fp = fingerprintSha256(SshCrypto::randomBytes(100));
    QCOMPARE(fp.size(), 7 + 43);
    QVERIFY(fp.startsWith(QLatin1String("SHA256:")));
}

CV_TEST_MAIN_CORE(TstSshCrypto)
#include "tst_sshcrypto.moc"
