#include "apitestutil.h"

#include <QProcess>
#include <QSslError>
#include <QUrl>

// HTTPS against the recording peer with a certificate from a throw-away CA. Untrusted, the request
// must fail; trusted, it must go through with verification on. Qt reads the system's CA folder and
// no environment variable, so the trusted case runs this test program again inside a private
// mount namespace where the throw-away CA folder is bind-mounted over /etc/ssl/certs.

namespace {

const char kInnerPortVar[] = "CV_API_TLS_INNER_PORT";

bool runOpenssl(const QString &dir, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(TestSupport::findProgram(QStringLiteral("openssl")), args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << "openssl" << args.join(' ') << p.readAllStandardError();
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

} // namespace

class TestApiHttps : public QObject
{
    Q_OBJECT

    ApiTest::HttpPeer m_peer;
    QString m_dir;
    QString m_caFolder;
    quint16 m_port = 0;
    bool m_inner = false;

    bool makeCertificates()
    {
        const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        QFile ext(m_dir + QStringLiteral("/server.ext"));
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        ext.close();
        QByteArray hash;
        const bool ok =
            runOpenssl(m_dir, QStringList{"req", "-x509"} + ec
                                  + QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                                                "/CN=Corvale Test CA", "-addext",
                                                "basicConstraints=critical,CA:TRUE", "-addext",
                                                "keyUsage=critical,keyCertSign,cRLSign"})
            && runOpenssl(m_dir, QStringList{"req"} + ec
                                     + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj",
                                                   "/CN=127.0.0.1"})
            && runOpenssl(m_dir, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                                  "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"})
            && runOpenssl(m_dir, {"x509", "-hash", "-noout", "-in", "ca.pem"}, &hash);
        if (!ok)
            return false;
        // The folder layout Qt and OpenSSL look up: the CA under its subject hash.
        m_caFolder = m_dir + QStringLiteral("/ca-certs");
        QDir().mkpath(m_caFolder);
        return QFile::copy(m_dir + QStringLiteral("/ca.pem"),
                           m_caFolder + QLatin1Char('/') + QString::fromLatin1(hash.trimmed()) + QStringLiteral(".0"));
    }

    // The page names what was wrong with the certificate in Qt's own words.
    static bool saysWhyTheCertificateFailed(const QString &shown)
    {
        for (int e = QSslError::UnableToGetIssuerCertificate; e <= QSslError::OcspStatusUnknown; ++e) {
            const QString why = QSslError(QSslError::SslError(e)).errorString();
            if (shown.contains(QStringLiteral("证书问题：") + why))
                return true;
        }
        return false;
    }

    QString httpsUrl(const QString &path) const
    {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path);
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Corvale"));
        QCoreApplication::setApplicationName(QStringLiteral("Corvale"));
        ApiTest::dropProxyEnvironment();
        ApiTest::resetState();
        if (qEnvironmentVariableIsSet(kInnerPortVar)) {
            // The run inside the namespace uses the outer run's peer.
            m_inner = true;
            m_port = quint16(qEnvironmentVariableIntValue(kInnerPortVar));
            return;
        }
        CV_REQUIRE_PROGRAM("openssl");
        QString why;
        CV_REQUIRE(TestSupport::pythonHasModules({QStringLiteral("http.server"), QStringLiteral("ssl")}, &why), why);
        m_dir = TestSupport::tempRoot() + QStringLiteral("/tls");
        QDir().mkpath(m_dir);
        QVERIFY(makeCertificates());
        QVERIFY2(m_peer.start({m_dir + QStringLiteral("/server.pem"), m_dir + QStringLiteral("/server.key")}),
                 m_peer.process.log().constData());
        m_port = m_peer.port;
    }

    void untrustedCertificateFails()
    {
        if (m_inner)
            QSKIP("outer run only");
        ApiTest::PageUnderTest p;
        QVERIFY(p.sendTo(httpsUrl(QStringLiteral("/echo/untrusted"))));
        QCOMPARE(p.chip->text(), QStringLiteral("请求失败"));
        QCOMPARE(p.chip->property("state").toString(), QStringLiteral("err"));
        const QString shown = p.response->toPlainText();
        QVERIFY2(shown.startsWith(QStringLiteral("网络错误：")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("\n错误码：%1").arg(int(QNetworkReply::SslHandshakeFailedError))),
                 qPrintable(shown));
        QVERIFY2(saysWhyTheCertificateFailed(shown), qPrintable(shown));
        // The request never got past the handshake.
        QVERIFY(m_peer.records().isEmpty());
    }

    // Redirected from plain HTTP to a server whose certificate fails: the failure is shown, not
    // the redirect's status.
    void tlsFailureAfterARedirect()
    {
        if (m_inner)
            QSKIP("outer run only");
        ApiTest::HttpPeer plain;
        QVERIFY2(plain.start(), plain.process.log().constData());
        ApiTest::PageUnderTest p;
        const QString target = QString::fromLatin1(QUrl::toPercentEncoding(httpsUrl(QStringLiteral("/echo/after"))));
        QVERIFY(p.sendTo(plain.url(QStringLiteral("/goto?") + target)));
        QCOMPARE(p.chip->text(), QStringLiteral("请求失败"));
        QCOMPARE(p.chip->property("state").toString(), QStringLiteral("err"));
        const QString shown = p.response->toPlainText();
        QVERIFY2(shown.contains(QStringLiteral("\n错误码：%1").arg(int(QNetworkReply::SslHandshakeFailedError))),
                 qPrintable(shown));
        QVERIFY2(saysWhyTheCertificateFailed(shown), qPrintable(shown));
        QCOMPARE(plain.records().size(), 1);
    }

    void trustedCertificateInPrivateMountNamespace()
    {
        if (m_inner) {
            ApiTest::PageUnderTest p;
            QVERIFY(p.sendTo(httpsUrl(QStringLiteral("/echo/trusted"))));
            QCOMPARE(p.chip->text(), QStringLiteral("200 OK"));
            QVERIFY2(p.response->toPlainText().contains(QStringLiteral("\"path\": \"/echo/trusted\"")),
                     qPrintable(p.response->toPlainText()));
            return;
        }
        CV_REQUIRE(TestSupport::isRoot(), QStringLiteral("needs root for a private mount namespace"));
        CV_REQUIRE_PROGRAM("unshare");
        CV_REQUIRE_PROGRAM("mount");

        QProcess inner;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kInnerPortVar), QString::number(m_port));
        inner.setProcessEnvironment(env);
        inner.setProcessChannelMode(QProcess::MergedChannels);
        inner.start(TestSupport::findProgram(QStringLiteral("unshare")),
                    {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                     QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                     QStringLiteral("mount --bind \"$0\" /etc/ssl/certs && exec \"$1\" "
                                    "trustedCertificateInPrivateMountNamespace"),
                     m_caFolder, QCoreApplication::applicationFilePath()});
        QVERIFY(inner.waitForFinished(120000));
        const QByteArray out = inner.readAll();
        QVERIFY2(inner.exitStatus() == QProcess::NormalExit && inner.exitCode() == 0, out.constData());
        QVERIFY2(out.contains("PASS   : TestApiHttps::trustedCertificateInPrivateMountNamespace()"), out.constData());
        QCOMPARE(m_peer.last().value("path").toString(), QStringLiteral("/echo/trusted"));
    }
};

CV_TEST_MAIN(TestApiHttps)
#include "tst_apihttps.moc"
