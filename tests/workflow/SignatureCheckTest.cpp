// What a signer gives back is checked before it is stored or put into a request, for the personal
// and the organisation signature alike: a token that answers "done" without the user's signature
// of the document's text stops with a message naming the document, and a store certificate that
// only looks like the user's with a message naming the certificate; nothing is stored. The
// batches read a store key once.

#include "core/LoginState.h"
#include "exchange/AutoSendRun.h"
#include "exchange/SendToVESK.h"
#include "signature/Crypt.h"
#include "tests/common/LoggedSendView.h"
#include "tests/workflow/WorkflowFixture.h"
#include "workspace/SendCommands.h"
#include "workspace/SignCommands.h"

#include <QFile>

using namespace wf;

namespace {

const QString Refused = QStringLiteral("Подпись документа № ЭМД-42 не прошла проверку: ");

class SignatureCheckTest : public WorkflowTest {
public:
    ~SignatureCheckTest() override { qunsetenv("VESK_SOFTTOKEN_SIGNATURE"); }

    void signDocument(const QString& id) {
        list().locate("ID", id);
        loadSigns();
        SignCurrentDocument(*qEmd, *qSigns);
    }
    QString send(const QString& id) {
        list().locate("ID", id);
        return SendToVESK(vesk::CurrentDocument(*qEmd));
    }
    void insertSigned(const QString& id, const QString& number = {}) {
        insertDocument(id, {"DOC1"}, "DOC1", number);
        login(Who::Doctor);
        signDocument(id);
    }
    // A certificate in store "MY", found before the one of `of`, with its issuer and serial number
    // but a key of its own.
    void putLookalike(const testcerts::Issued& of, const char* commonName, const char* ogrn = "") {
        testcerts::Options o;
        o.subject.commonName = commonName;
        o.subject.ogrn = ogrn;
        o.serialHex = keyNumber(of).replace(":", "").toStdString();
        testcerts::writeToStore(dir.filePath("MY").toStdString(), std::string("a-lookalike-") + ogrn,
                                testcerts::issue(testcerts::makeCa(), o));
    }
    void putLookalikeOfTheDoctor() { putLookalike(Pki::get().doctor, "Иванов Иван"); }
    // The organisation's certificate in store "MY" too, for an organisation signer who signs there.
    void putOrganisationInTheStore() {
        testcerts::writeToStore(dir.filePath("MY").toStdString(), "organisation", Pki::get().organisation);
    }

    // What the software token answers instead of the user's signature of the text, and why
    // that is refused.
    struct Bad {
        const char* mode;
        QString reason; // the whole reason, or its beginning when it ends with '*'
    };
    static QList<Bad> badAnswers(const testcerts::Issued& signer, const testcerts::Issued& other) {
        return {
            {"empty", QStringLiteral("ключ не вернул подпись")},
            {"missing", QStringLiteral("ключ не вернул подпись")},
            {"garbage", QStringLiteral("подпись не читается (*")},
            {"other-text", QStringLiteral("подпись не соответствует тексту документа")},
            {"other-certificate", QStringLiteral("она сделана сертификатом с серийным номером ") +
                                      QString::fromLatin1(keyNumber(other)) +
                                      QStringLiteral(", а не сертификатом ключа ") +
                                      QString::fromLatin1(keyNumber(signer))},
        };
    }
    static void expectRefused(const QString& message, const Bad& bad) {
        if (bad.reason.endsWith(QLatin1Char('*')))
            EXPECT_TRUE(message.startsWith(Refused + bad.reason.chopped(1)))
                << bad.mode << message.toStdString();
        else
            EXPECT_EQ(message, Refused + bad.reason + QStringLiteral(". Подпись не сохранена.")) << bad.mode;
    }
};

TEST_F(SignatureCheckTest, APersonalTokenSignatureThatIsNotTheUsersIsNeverStored) {
    insertDocument("P1", {"DOC2"}, "DOC1", "ЭМД-42");
    const QByteArray request = storedXml("P1");
    login(Who::Nurse);
    for (const Bad& bad : badAnswers(Pki::get().nurse, Pki::get().organisation)) {
        qputenv("VESK_SOFTTOKEN_SIGNATURE", bad.mode);
        expectRefused(messageOf([&] { signDocument("P1"); }), bad);
        EXPECT_TRUE(signatureOf("P1", "DOC2").isEmpty()) << bad.mode;
        EXPECT_TRUE(isNull("TS_PERS_SIGN", "P1")) << bad.mode;
        EXPECT_EQ(storedXml("P1"), request) << bad.mode;
        EXPECT_EQ(vesk::login().pSERT_Password, Pin) << bad.mode << ": no cancelled PIN prompt";
    }
    qunsetenv("VESK_SOFTTOKEN_SIGNATURE");
    signDocument("P1");
    EXPECT_TRUE(verifies(signatureOf("P1", "DOC2")));
    EXPECT_EQ(expectSignaturesVerify("P1"), 1);
}

TEST_F(SignatureCheckTest, AnOrganisationTokenSignatureThatIsNotTheUsersIsNeverSent) {
    insertSigned("O1", "ЭМД-42");
    const QByteArray request = storedXml("O1");
    login(Who::Chief);
    for (const Bad& bad : badAnswers(Pki::get().organisation, Pki::get().nurse)) {
        qputenv("VESK_SOFTTOKEN_SIGNATURE", bad.mode);
        expectRefused(send("O1"), bad);
        EXPECT_TRUE(isNull("TS_MO_SIGN", "O1")) << bad.mode;
        EXPECT_EQ(storedXml("O1"), request) << bad.mode;
    }
    // "Отправить все" stops with the same message.
    qputenv("VESK_SOFTTOKEN_SIGNATURE", "other-text");
    expectRefused(messageOf([&] { SendAll(list()); }),
                  badAnswers(Pki::get().organisation, Pki::get().nurse)[3]);
    EXPECT_TRUE(isNull("TS_MO_SIGN", "O1"));
    qunsetenv("VESK_SOFTTOKEN_SIGNATURE");
    EXPECT_EQ(send("O1"), QString());
    EXPECT_EQ(expectSignaturesVerify("O1"), 2);
}

// Beside the user's own certificate a look-alike is passed over; alone it signs nothing, for the
// personal and the organisation signature alike.
TEST_F(SignatureCheckTest, AStoreCertificateThatOnlyLooksLikeTheUsersSignsNothing) {
    insertDocument("S1", {"DOC1"}, "DOC1", "ЭМД-42");
    insertSigned("S2", "ЭМД-42");
    putLookalikeOfTheDoctor();
    insertDocument("S0", {"DOC1"}, "DOC1", "ЭМД-41");
    login(Who::Doctor);
    signDocument("S0");
    EXPECT_TRUE(verifies(signatureOf("S0", "DOC1"))) << "the doctor's own certificate signed";

    QFile::remove(dir.filePath("MY/doctor.cer"));
    const QString lookalike =
        QStringLiteral("Сертификат \"Иванов Иван\" (серийный номер ") +
        QString::fromLatin1(keyNumber(Pki::get().doctor)) +
        QStringLiteral(", издатель \"Тестовый УЦ ВЕСК\") в личном хранилище ключей не может "
                       "использоваться для подписи: это не сертификат пользователя");
    EXPECT_TRUE(messageOf([&] { signDocument("S1"); }).startsWith(lookalike));
    EXPECT_TRUE(signatureOf("S1", "DOC1").isEmpty());
    EXPECT_TRUE(isNull("TS_PERS_SIGN", "S1"));

    // An organisation signer whose credential is a store certificate.
    putLookalike(Pki::get().organisation, "Больница", "1027700132195");
    login(Who::Chief);
    vesk::login().pSERT = der(Pki::get().organisation);
    const QByteArray request = storedXml("S2");
    EXPECT_TRUE(send("S2").startsWith(QStringLiteral("Сертификат \"Больница\" (серийный номер ") +
                                      QString::fromLatin1(keyNumber(Pki::get().organisation)) +
                                      QStringLiteral(", издатель \"Тестовый УЦ ВЕСК\") в личном хранилище "
                                                     "ключей не может использоваться для подписи: это не "
                                                     "сертификат пользователя")));
    EXPECT_TRUE(isNull("TS_MO_SIGN", "S2"));
    EXPECT_EQ(storedXml("S2"), request);
}

// "Подписать все", "Отправить все" and automatic sending decode the store key once for their whole
// run, not once a document.
TEST_F(SignatureCheckTest, BatchesReadTheStoreKeyOnce) {
    for (const char* id : {"B1", "B2", "B3"})
        insertDocument(id, {"DOC1"});
    auto reads = [](const std::function<void()>& batch) {
        const int before = StoreKeyReads();
        batch();
        return StoreKeyReads() - before;
    };
    login(Who::Doctor);
    list();
    loadSigns();
    EXPECT_EQ(reads([&] { SignAllDocuments(*qEmd, *qSigns, [this] { loadSigns(); }); }), 1);

    putOrganisationInTheStore();
    login(Who::Chief);
    vesk::login().pSERT = der(Pki::get().organisation); // an organisation credential in store "MY"
    EXPECT_EQ(reads([&] { SendAll(list()); }), 1);

    vesk::test::LoggedSendView view;
    vesk::AutoSendRun run(view);
    EXPECT_EQ(reads([&] { run.StartSendVESK(); }), 1);
    EXPECT_EQ(run.sent(), 3);
    for (const char* id : {"B1", "B2", "B3"})
        EXPECT_EQ(expectSignaturesVerify(id), 2) << id;

    // A single signature reads the key for itself.
    insertDocument("B4", {"DOC1"});
    login(Who::Doctor);
    EXPECT_EQ(reads([&] { signDocument("B4"); }), 1);
}

} // namespace
