/*
 * Tests SendToVESK, which prepares a stored request, signs the document text with the
 * organisation's credential and stores the signed request with TS_MO_SIGN set, leaving TS_SEND
 * untouched. The fixture replaces the hooks in signers() with lambdas that log each call in calls,
 * check their arguments and run the during hook, and it restores the saved hooks on destruction.
 * The login's credential decides the path: a long certificate goes through storeSign, while a
 * short key number goes through checkNotAfter and then tokenSign. Further cases cover refusals
 * that leave the row unchanged, broken requests that are never stored, a document posted while it
 * was being signed, and real GOST signatures checked by the openssl command line.
 */
#include "exchange/SendToVESK.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "signature/Signer.h"
#include "tests/exchange/ExchangeFixture.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// At 600 bytes this credential takes the storeSign path.
const QByteArray Certificate = QByteArray(600, '\x30'); // more than 70 bytes: a DER certificate
// A short credential: it selects the token path and appears in the logged calls and in the expiry
// message.
const QByteArray KeyNumber = "01:a2:b3";
// Both signing hooks compare their input with this text, showing the document text is passed on as
// stored, non-ASCII included.
const QByteArray Text = "<doc>Текст документа</doc>";

uint32_t zlibCrc(const QByteArray& bytes) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

// A GOST key and certificate of its own, and detached CMS signatures made and checked by the
// openssl command line with the GOST engine.
class OpensslGost {
public:
    // Creates a fresh GOST key and a self-signed certificate in this object's temporary directory;
    // it needs openssl with the gost engine on the path, and the exit codes are not checked here.
    OpensslGost() {
        run({"genpkey", "-engine", "gost", "-algorithm", "gost2012_256", "-pkeyopt", "paramset:A", "-out",
             path("key.pem")});
        run({"req", "-engine", "gost", "-x509", "-new", "-key", path("key.pem"), "-subj", "/CN=Org/O=Org",
             "-days", "30", "-md_gost12_256", "-out", path("cert.pem")});
    }
    // -binary keeps the bytes unaltered and -noattr adds no signed attributes; without -nodetach
    // the DER output is detached and holds no content.
    QByteArray sign(const QByteArray& text) {
        write("text", text);
        run({"cms", "-engine", "gost", "-sign", "-binary", "-noattr", "-md", "md_gost12_256", "-signer",
             path("cert.pem"), "-inkey", path("key.pem"), "-in", path("text"), "-outform", "DER", "-out",
             path("sig.der")});
        QFile f(path("sig.der"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // The self-signed certificate serves as its own CA file; exit code 0 means the signature
    // matches the text.
    bool verifies(const QByteArray& signature, const QByteArray& text) {
        write("text", text);
        write("sig.der", signature);
        return run({"cms", "-engine", "gost", "-verify", "-binary", "-inform", "DER", "-in", path("sig.der"),
                    "-content", path("text"), "-CAfile", path("cert.pem"), "-out", "/dev/null"}) == 0;
    }

private:
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    void write(const char* name, const QByteArray& bytes) {
        QFile f(path(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    // Waits up to 60 seconds; a crashed process gives -1 instead of an exit code.
    int run(const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("openssl"), args);
        p.waitForFinished(60000);
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    // Removed together with its files when the object is destroyed.
    QTemporaryDir dir;
};

class SendToVESKTest : public ExchangeTest {
public:
    // Keeps a copy of the hooks before replacing them, so the destructor can restore them for
    // other tests.
    SendToVESKTest() : saved(signers()) {
        Signers& s = signers();
        s.storeSign = [this](const QByteArray& text, const SignerIdentity& who) {
            calls << "store";
            EXPECT_EQ(text, Text);
            EXPECT_EQ(who.credential, Certificate);
            // The stored-certificate path must sign as the organisation, not as a person.
            EXPECT_EQ(who.kind, SignatureKind::Organisation);
            // Runs inside the signing step, so a case can raise there or change the database while
            // the send is in progress.
            during();
            return signature;
        };
        s.checkNotAfter = [this](const QByteArray& key) {
            calls << "check " + key;
            // Raising here ends the send before tokenSign, so the log then holds only the check.
            if (expired)
                raise(QStringLiteral("Срок действия вашего сертификата (%1) истек!")
                          .arg(QString::fromLatin1(key)));
        };
        s.tokenSign = [this](const QByteArray& text, const SignerIdentity& who,
                             QString& pin) -> std::optional<QByteArray> {
            // The logged line shows which key number and which PIN reached the token.
            calls << "token " + who.credential + " " + pin.toUtf8();
            EXPECT_EQ(text, Text);
            during();
            // Returning nullopt acts as a cancelled PIN prompt, which SendToVESK reports as a
            // refusal.
            if (cancelled)
                return std::nullopt;
            return signature;
        };
        // The signatures are stand-ins; the check of real ones is tested where they are made.
        s.checkSignature = [](const QByteArray&, const QByteArray&, const SignerIdentity&) {
            return QString();
        };
        vesk::login().pSERT = Certificate;
        vesk::login().pSIGNER_ID = "ORGSIGNER";
    }
    ~SendToVESKTest() override { signers() = saved; }

    void addSignedDocument(const QString& id, const QByteArray& xml = fixture("request.xml")) {
        // The third argument is the document text that gets signed; both signers get a signature
        // row.
        insertEmd(id, xml, Text);
        insertSign(id, "DOC1", "11111111145", QByteArray("personal-1"));
        insertSign(id, "DOC2", "22222222256", QByteArray("personal-2"));
    }
    QString send(const QString& id) { return SendToVESK(CurrentDocument(emd(id))); }
    // The document counts as organisation-signed once TS_MO_SIGN is not null.
    bool orgSigned(const QString& id) {
        return !t.scalar("select TS_MO_SIGN from EMD where ID = :ID", {{"ID", id}}).isNull();
    }
    xmlNodePtr orgSignatureOf(const XmlDocument& doc) { return SelectNode(requestOf(doc), "orgSignature"); }

    Signers saved;
    QList<QByteArray> calls;
    // 24 bytes, with a binary start, so the stored base64 and checksum are tested on non-text
    // bytes.
    QByteArray signature = QByteArray("\x30\x80organisation-signature", 24);
    bool expired = false;
    bool cancelled = false; // the token's PIN prompt
    std::function<void()> during = [] {};
};

} // namespace

TEST_F(SendToVESKTest, StoresTheRequestWithTheOrganisationSignature) {
    addSignedDocument("E1");
    ASSERT_EQ(send("E1"), QString());
    // A certificate credential calls storeSign alone, with no expiry check and no token.
    EXPECT_EQ(calls, QList<QByteArray>{"store"});
    EXPECT_TRUE(orgSigned("E1"));
    // Storing the signed request does not mark it as sent.
    EXPECT_TRUE(t.scalar("select TS_SEND from EMD where ID = 'E1'").isNull());
    const XmlDocument stored = XmlDocument::parse(storedXml("E1"));
    xmlNodePtr org = orgSignatureOf(stored);
    EXPECT_EQ(DecodeBase64_UTF8(nodeText(SelectNode(org, "data"))), signature);
    EXPECT_EQ(nodeText(SelectNode(org, "checksum")), QString::number(zlibCrc(signature)));
    // The completion ran too: personal signatures and identifiers are in the stored request.
    xmlNodePtr personal = SelectNode(SelectNode(requestOf(stored), "personalSignature"), "signature");
    EXPECT_EQ(DecodeBase64_UTF8(nodeText(SelectNode(personal, "data"))), QByteArray("personal-1"));
    EXPECT_EQ(nodeText(SelectNode(requestOf(stored), "messageId")), QString("E1"));
}

TEST_F(SendToVESKTest, ShortCredentialSignsWithTheTokenAfterTheExpiryCheck) {
    vesk::login().pSERT = KeyNumber;
    // The token receives this password as its PIN, as the logged call shows.
    vesk::login().pSERT_Password = "12345678";
    addSignedDocument("E1");
    ASSERT_EQ(send("E1"), QString());
    EXPECT_EQ(calls, (QList<QByteArray>{"check 01:a2:b3", "token 01:a2:b3 12345678"}));

    expired = true;
    calls.clear();
    addSignedDocument("E2");
    EXPECT_EQ(send("E2"), QString("Срок действия вашего сертификата (01:a2:b3) истек!"));
    EXPECT_EQ(calls, QList<QByteArray>{"check 01:a2:b3"});
    EXPECT_FALSE(orgSigned("E2"));
}

TEST_F(SendToVESKTest, SendingAgainReplacesTheOrganisationSignature) {
    addSignedDocument("E1");
    ASSERT_EQ(send("E1"), QString());
    // Setting TS_MO_SIGN to an old value makes the new timestamp from the second send visible.
    t.exec("update EMD set TS_MO_SIGN = '2000-01-01 00:00:00' where ID = 'E1'");
    signature = "second signature";
    ASSERT_EQ(send("E1"), QString());
    const XmlDocument stored = XmlDocument::parse(storedXml("E1"));
    // The second signature replaces the first rather than adding a second data element.
    EXPECT_EQ(countChildren(orgSignatureOf(stored), "data"), 1);
    EXPECT_EQ(DecodeBase64_UTF8(nodeText(SelectNode(orgSignatureOf(stored), "data"))), signature);
    EXPECT_GT(t.scalar("select TS_MO_SIGN from EMD where ID = 'E1'").toDateTime().date().year(), 2000);
}

TEST_F(SendToVESKTest, RefusalsLeaveTheDocumentUnchanged) {
    const struct {
        const char* name;
        std::function<void(SendToVESKTest&)> arrange;
        // The "*" row accepts any nonempty message, since the lock error text comes from the
        // database.
        QString message; // a leading "*" means "starts with"
    } cases[] = {
        {"already posted",
         [](SendToVESKTest& f) { f.t.exec("update EMD set TS_SEND = '2024-03-01 12:30:15' where ID = 'X'"); },
         "Этот документ уже был отправлен в ВЕСК 01.03.2024 12:30:15!"},
        {"another employee has not signed",
         [](SendToVESKTest& f) { f.insertSign("X", "NURSE", QVariant(), QVariant(), false); },
         "Этот документ завизировали не все сотрудники!"},
        {"signing cancelled",
         [](SendToVESKTest& f) {
             // The short key number selects the token path, where the cancelled prompt returns
             // nothing.
             vesk::login().pSERT = KeyNumber;
             f.cancelled = true;
         },
         "Подпись не произведена!"},
        {"signer error",
         [](SendToVESKTest& f) {
             // An error raised inside storeSign comes back as the send's message.
             f.during = [] { raise("Сертификат не найден в личном хранилище ключей!"); };
         },
         "Сертификат не найден в личном хранилище ключей!"},
        {"personal signature missing",
         [](SendToVESKTest& f) {
             f.t.exec("update SIGNS set TEXT = null where EMDID = 'X' and SIGNER_ID = 'DOC2'");
         },
         "Этот документ завизировали не все сотрудники!"},
        {"row locked by another transaction",
         [](SendToVESKTest& f) {
             // Updates row X through the test's own transaction without committing, so the row
             // update made by SendToVESK conflicts with it.
             f.during = [&f] {
                 fb::Statement lock(f.t.db(), f.t.tra());
                 lock.setSql("update EMD set ERROR = 'busy' where ID = 'X'");
                 lock.execute(); // not committed: the client's update must fail at once
             };
         },
         "*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All state is reset for each case, because the cases share one fixture and one document
        // ID.
        t.exec("delete from EMD");
        addSignedDocument("X");
        signature = "sig";
        during = [] {};
        vesk::login().pSERT = Certificate;
        cancelled = false;
        c.arrange(*this);
        const QByteArray before = storedXml("X");
        const QString result = send("X");
        if (c.message == "*")
            EXPECT_FALSE(result.isEmpty());
        else
            EXPECT_EQ(result, c.message);
        // Rolls back the test transaction's own changes, including the lock, before reading the
        // row back.
        t.tra().rollbackRetaining();
        // Whatever the refusal, the stored XML and TS_MO_SIGN stay as they were.
        EXPECT_EQ(storedXml("X"), before);
        EXPECT_FALSE(orgSigned("X"));
        // The shared transaction is still usable after the failure.
        EXPECT_NO_THROW(DM->Transaction.commitRetaining());
    }
}

TEST_F(SendToVESKTest, BrokenRequestsAreNeverStored) {
    const char* files[] = {"broken-not-xml.xml",
                           "broken-not-utf8.xml",
                           "broken-no-header.xml",
                           "broken-no-body.xml",
                           "broken-fault.xml",
                           "broken-fault-and-request.xml",
                           "broken-no-request.xml",
                           "broken-no-messageid.xml",
                           "broken-no-system.xml",
                           "broken-no-cliententityid.xml",
                           "broken-no-signer.xml",
                           "broken-empty-snils.xml",
                           "broken-no-localid.xml",
                           "broken-no-signature.xml",
                           "broken-entities.xml",
                           "broken-no-snils.xml",
                           "broken-no-transportheader.xml",
                           "broken-no-authinfo.xml"};
    int n = 0;
    for (const char* file : files) {
        const QString id = QStringLiteral("B%1").arg(++n);
        // Each broken fixture still gets full signature rows, so only the request itself can cause
        // the refusal.
        addSignedDocument(id, fixture(file));
        const QString result = send(id);
        EXPECT_FALSE(result.isEmpty()) << file;
        // The stored bytes must equal the fixture exactly, so nothing was written back.
        EXPECT_EQ(storedXml(id), fixture(file)) << file;
        EXPECT_FALSE(orgSigned(id)) << file;
    }
    // No signer hook ran for any broken request.
    EXPECT_TRUE(calls.isEmpty());
    // B5 is broken-fault.xml, the fifth entry; SendToVESK returns the fault text without raising.
    EXPECT_EQ(send("B5"), QString("Сервис вернул ошибку!\r\nДокумент отклонён"));
}

TEST_F(SendToVESKTest, OnlyTheCurrentUsersOwnMissingSignatureDoesNotStopTheCheck) {
    addSignedDocument("E1");
    // An unsigned row for the current user's own signer ID is not counted as a missing signature.
    insertSign("E1", vesk::login().pSIGNER_ID, QVariant(), QVariant(), false);
    EXPECT_EQ(send("E1"), QString());
}

TEST_F(SendToVESKTest, DocumentPostedMeanwhileStaysAsPosted) {
    addSignedDocument("E1");
    const QByteArray before = storedXml("E1");
    // Marks the row as sent while signing is under way.
    during = [this] { t.exec("update EMD set TS_SEND = current_timestamp where ID = 'E1'"); };
    // The send still reports success, but it neither overwrites the request nor sets TS_MO_SIGN.
    EXPECT_EQ(send("E1"), QString());
    EXPECT_EQ(storedXml("E1"), before);
    EXPECT_FALSE(orgSigned("E1"));
}

TEST_F(SendToVESKTest, StoredSignaturesVerifyAgainstTheDocumentText) {
    OpensslGost gost;
    insertEmd("E1", fixture("request.xml"), Text);
    insertSign("E1", "DOC1", "11111111145", gost.sign(Text));
    insertSign("E1", "DOC2", "22222222256", gost.sign(Text));
    // Replaces the fixture's storeSign after construction, so the organisation signature is a real
    // detached GOST signature of the text.
    signers().storeSign = [&gost](const QByteArray& text, const SignerIdentity&) { return gost.sign(text); };
    ASSERT_EQ(send("E1"), QString());

    const XmlDocument stored = XmlDocument::parse(storedXml("E1"));
    xmlNodePtr rdr = requestOf(stored);
    // One organisation signature plus one for each personalSignature element gives the expected
    // count of 3.
    QList<xmlNodePtr> signatures{SelectNode(rdr, "orgSignature")};
    for (xmlNodePtr c = rdr->children; c; c = c->next)
        if (hasLocalName(c, "personalSignature"))
            signatures << SelectNode(c, "signature");
    ASSERT_EQ(signatures.size(), 3);
    for (xmlNodePtr signature : signatures) {
        const QByteArray der = DecodeBase64_UTF8(nodeText(SelectNode(signature, "data")));
        EXPECT_EQ(nodeText(SelectNode(signature, "checksum")), QString::number(zlibCrc(der)));
        EXPECT_TRUE(gost.verifies(der, Text));
        // Adding one trailing space must break verification, so each signature covers exactly the
        // stored text.
        EXPECT_FALSE(gost.verifies(der, Text + " "));
    }
}
