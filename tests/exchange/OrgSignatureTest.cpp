// The organisation signature with the real signers: a certificate in store "MY" and a key on a
// software token, every signature of the stored request checked by openssl.

#include "core/DM1.h"
#include "core/LoginState.h"
#include "exchange/SendToVESK.h"
#include "signature/Crypt.h"
#include "signature/pkcs11.h"
#include "tests/common/ScriptedDialogs.h"
#include "tests/common/TestPki.h"
#include "tests/exchange/ExchangeFixture.h"
#include "tools/certs/TestCerts.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// The content every signature covers; it is also stored as EMD.TEXT and handed to openssl as the
// detached content.
const QByteArray Text = "<ClinicalDocument>Заключение врача</ClinicalDocument>";
// The token's PIN, used for the nurse's key and, where set as the password, for the organisation's
// key.
const std::string Pin = "12345678";

// The request carries each signature's checksum as this value in decimal text.
uint32_t zlibCrc(const QByteArray& bytes) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

class OrgSignatureTest : public ExchangeTest {
public:
    OrgSignatureTest() {
        const Pki& pki = Pki::get();
        const std::string store = dir.filePath("MY").toStdString();
        const std::string tokens = dir.filePath("tokens").toStdString();
        QDir().mkpath(dir.filePath("MY"));
        QDir().mkpath(dir.filePath("tokens"));
        // The signing code finds the store, the tokens and the PKCS#11 module through these
        // variables, so they are set before any signing.
        qputenv("VESK_STORE_DIR", QByteArray::fromStdString(store));
        qputenv("VESK_SOFTTOKEN_DIR", QByteArray::fromStdString(tokens));
        qputenv("VESK_PKCS11_MODULE", SOFTTOKEN_MODULE);
        testcerts::writeToStore(store, "doctor", pki.doctor);
        testcerts::writeToStore(store, "organisation", pki.organisation);
        testcerts::TokenSetup setup;
        setup.pin = Pin;
        // The doctor's certificate lives only in store "MY", the nurse's key only on the token;
        // the organisation is in both, so either path can sign for it.
        const std::string token = testcerts::createToken(tokens, "token1", setup);
        testcerts::addToToken(token, "nurse", pki.nurse);
        testcerts::addToToken(token, "organisation", pki.organisation);
        // The CA certificate that openssl verifies the signer chains against.
        write("ca.pem", QByteArray::fromStdString(pki.ca.pem()));
    }
    ~OrgSignatureTest() override {
        // Unset so the next test does not see this test's directories, which the temporary dir
        // removes.
        for (const char* name : {"VESK_STORE_DIR", "VESK_SOFTTOKEN_DIR", "VESK_PKCS11_MODULE"})
            qunsetenv(name);
    }

    // A document signed by a doctor with a store certificate and a nurse with a token key.
    void addSignedDocument(const QString& id) {
        const Pki& pki = Pki::get();
        insertEmd(id, fixture("request.xml"), Text);
        QString pin = QString::fromStdString(Pin);
        insertSign(id, "DOC1", "11111111145", SignPKCS7(Text, der(pki.doctor)));
        insertSign(id, "DOC2", "22222222256",
                   PKCS11SignPKCS7(Text, QString::fromLatin1(keyNumber(pki.nurse)), pin));
    }

    // Every signature of the stored request: checksum and openssl's verdict against EMD.TEXT.
    void expectVerifiedSignatures(const QString& id) {
        const XmlDocument stored = XmlDocument::parse(storedXml(id));
        xmlNodePtr rdr = requestOf(stored);
        // One orgSignature plus one signature under each personalSignature gives three for the two
        // signers.
        QList<xmlNodePtr> signatures{SelectNode(rdr, "orgSignature")};
        for (xmlNodePtr c = rdr ? rdr->children : nullptr; c; c = c->next)
            if (hasLocalName(c, "personalSignature"))
                signatures << SelectNode(c, "signature");
        ASSERT_EQ(signatures.size(), 3);
        for (xmlNodePtr signature : signatures) {
            const QByteArray data = DecodeBase64_UTF8(nodeText(SelectNode(signature, "data")));
            ASSERT_FALSE(data.isEmpty());
            EXPECT_EQ(nodeText(SelectNode(signature, "checksum")), QString::number(zlibCrc(data)));
            // Signing Text with one space added must fail, which shows the signature covers
            // exactly the bytes of Text.
            EXPECT_TRUE(opensslVerifies(data, Text));
            EXPECT_FALSE(opensslVerifies(data, Text + " "));
        }
    }

    bool opensslVerifies(const QByteArray& signature, const QByteArray& content) {
        write("sig.der", signature);
        write("text", content);
        QProcess p;
        // -binary keeps the content's bytes as they are, the gost engine supplies the GOST
        // algorithms, and -purpose any accepts the certificate whatever its purpose.
        p.start("openssl", {"cms", "-verify", "-engine", "gost", "-binary", "-inform", "DER", "-in",
                            dir.filePath("sig.der"), "-content", dir.filePath("text"), "-CAfile",
                            dir.filePath("ca.pem"), "-purpose", "any", "-out", "/dev/null"});
        p.waitForFinished(60000);
        // A crash or a non-zero exit both count as a failed check.
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    void write(const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        // A failed ASSERT only returns from this helper; the caller goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir dir;
    // Answers the program's dialogs as scripted, such as the PIN request in the cancellation test.
    ScriptedDialogs dialogs;
};

} // namespace

TEST_F(OrgSignatureTest, StoreCertificateSignsForTheOrganisation) {
    // A certificate's DER in pSERT selects the store path.
    vesk::login().pSERT = der(Pki::get().organisation);
    addSignedDocument("E1");
    ASSERT_EQ(SendToVESK(CurrentDocument(emd("E1"))), QString());
    expectVerifiedSignatures("E1");
    // A successful send records the time of the organisation's signature.
    EXPECT_FALSE(t.scalar("select TS_MO_SIGN from EMD where ID = 'E1'").isNull());
}

TEST_F(OrgSignatureTest, TokenKeySignsForTheOrganisation) {
    // A key number in pSERT selects the token; the preset password spares the PIN dialog.
    vesk::login().pSERT = keyNumber(Pki::get().organisation);
    vesk::login().pSERT_Password = QString::fromStdString(Pin);
    addSignedDocument("E1");
    ASSERT_EQ(SendToVESK(CurrentDocument(emd("E1"))), QString());
    expectVerifiedSignatures("E1");
}

TEST_F(OrgSignatureTest, CancelledPinLeavesTheDocumentUnchanged) {
    vesk::login().pSERT = keyNumber(Pki::get().organisation);
    addSignedDocument("E1");
    // With no password set, the PIN is asked for, and the scripted answer nullopt cancels it.
    vesk::login().pSERT_Password.clear();
    dialogs.answerInput(std::nullopt);
    EXPECT_EQ(SendToVESK(CurrentDocument(emd("E1"))), QString("Подпись не произведена!"));
    // Nothing is written back: the stored XML is still the fixture and TS_MO_SIGN stays null.
    EXPECT_EQ(storedXml("E1"), fixture("request.xml"));
    EXPECT_TRUE(t.scalar("select TS_MO_SIGN from EMD where ID = 'E1'").isNull());
}

TEST_F(OrgSignatureTest, SignerErrorsAreReturned) {
    testcerts::Options other;
    other.subject = {"", "", "Другая больница", "", "1027700132195", "Другая больница"};
    // An organisation's certificate that is not in store "MY".
    vesk::login().pSERT = der(testcerts::issue(Pki::get().ca, other));
    addSignedDocument("E1");
    EXPECT_EQ(SendToVESK(CurrentDocument(emd("E1"))),
              QString("Сертификат не найден в личном хранилище ключей!"));
    EXPECT_EQ(storedXml("E1"), fixture("request.xml"));
}
