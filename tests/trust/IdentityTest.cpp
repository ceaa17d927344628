// Whose certificate may sign. A certificate that only looks like the employee's (another person,
// another authority of the same name, the employee's serial number), one with another SNILS, and
// one whose chain does not reach the authorities of TrustFolder sign nothing, on a token and in
// store "MY", for the employee's own signature and the organisation's; every refusal names the
// certificate, and what does sign is checked by openssl. A command judges its certificate once,
// and again for another certificate behind the key number, past the end of what the judgment
// rests on, and after the token failed.

#include "core/Config.h"
#include "core/LoginState.h"
#include "exchange/AutoSendRun.h"
#include "exchange/SendToVESK.h"
#include "signature/CertChecks.h"
#include "signature/CertText.h"
#include "signature/Crypt.h"
#include "signature/Signer.h"
#include "tests/common/LoggedSendView.h"
#include "tests/workflow/WorkflowFixture.h"
#include "workspace/SendCommands.h"
#include "workspace/SignCommands.h"

#include <QDir>
#include <QFile>

#include <functional>
#include <map>

using namespace wf;
using vesk::SignatureKind;

namespace {

// The authority of the look-alikes: another key under the very name of the real one.
const testcerts::Issued& otherAuthority() {
    static const testcerts::Issued ca = testcerts::makeCa();
    return ca;
}

std::string bareSerial(const testcerts::Issued& of) {
    return keyNumber(of).replace(":", "").toStdString();
}

struct Person {
    std::string surname, givenName, snils, ogrn;
};

// A certificate for `who` with the serial number of `of`, from `ca`.
testcerts::Issued lookalike(const testcerts::Issued& of, const Person& who,
                            const testcerts::Issued& ca = otherAuthority()) {
    testcerts::Options o;
    const std::string cn = who.surname.empty() ? who.givenName : who.surname + " " + who.givenName;
    o.subject = {who.surname, who.givenName, cn, who.snils, who.ogrn, "Больница"};
    o.serialHex = bareSerial(of);
    return testcerts::issue(ca, o);
}

const Person Stranger{"Сидоров", "Петр", "33333333367", ""};

QString title(const testcerts::Issued& cert, const QString& owner) {
    return QStringLiteral("Сертификат \"%1\" (серийный номер %2, издатель \"Тестовый УЦ ВЕСК\")")
        .arg(owner, QString::fromLatin1(keyNumber(cert)));
}

class Identity : public WorkflowTest {
public:
    Identity() {
        vesk::setProgramPath(dir.filePath("vesk"));
        QDir().mkpath(dir.filePath("trust"));
        QFile::copy(dir.filePath("ca.pem"), dir.filePath("trust/ca.pem"));
        QDir().mkpath(dir.filePath("other-trust"));
        testcerts::writeFile(dir.filePath("other-trust/ca.pem").toStdString(), otherAuthority().pem());
        auto real = saved.tokenSign;
        vesk::signers().tokenSign = [this, real](const QByteArray& text, const vesk::SignerIdentity& who,
                                                 QString& pin) {
            if (const auto it = beforeSignature.find(++tokenSignatures); it != beforeSignature.end())
                it->second();
            return real(text, who, pin);
        };
    }
    ~Identity() override {
        vesk::signers() = saved;
        qunsetenv("VESK_SOFTTOKEN_SIGNATURE");
        qunsetenv("VESK_SOFTTOKEN_FAIL");
        vesk::setProgramPath({});
    }

    // What happens on the token before its nth signature of the test (1 for the first).
    std::map<int, std::function<void()>> beforeSignature;
    int tokenSignatures = 0;
    const vesk::Signers saved = vesk::signers();

    QString token() const { return dir.filePath("tokens/token1"); }
    QString store() const { return dir.filePath("MY"); }
    void toToken(const QString& name, const testcerts::Issued& cert) {
        testcerts::addToToken(token().toStdString(), name.toStdString(), cert);
    }
    void removeFromToken(const QString& name) {
        QFile::remove(token() + "/" + name + ".cer");
        QFile::remove(token() + "/" + name + ".key");
    }
    void trust(const QString& folder) { WriteRegIni("MAIN", "TrustFolder", folder); }
    // A document every employee has signed, ready for the organisation's signature.
    void insertReady(const QString& id) {
        insertDocument(id, {"DOC1"});
        t.exec("update SIGNS set TS_SIGN=current_timestamp, TEXT=:T where EMDID=:ID",
               {{"T", QByteArray("sig")}, {"ID", id}});
    }
    void swapOnToken(const QString& name, const testcerts::Issued& cert) {
        removeFromToken(name);
        toToken(name, cert);
    }
    QString signAll() {
        list();
        loadSigns();
        return messageOf([&] { SignAllDocuments(*qEmd, *qSigns, [this] { loadSigns(); }); });
    }

    // The signature of the logged-in user, made as the commands make it; the message of the
    // refusal, or "no exception".
    QString sign(SignatureKind kind, QByteArray* made = nullptr) {
        return messageOf([&] {
            const QByteArray signature = vesk::signWithCredential(Text, vesk::LoginIdentity(kind),
                                                                  vesk::login().pSERT_Password, "ЭМД-7");
            if (made)
                *made = signature;
        });
    }
    // Signed by that very certificate, and accepted by openssl against the test CA.
    void expectSignedBy(SignatureKind kind, const testcerts::Issued& cert) {
        QByteArray signature;
        ASSERT_EQ(sign(kind, &signature), "no exception");
        EXPECT_TRUE(verifies(signature));
        const std::vector<gost::X509Ptr> signers = VerifyPKCS7Signers(Text, signature);
        ASSERT_EQ(signers.size(), 1u);
        EXPECT_TRUE(vesk::SameCertificate(signers[0].get(), cert.cert.get()));
    }
};

// On the token the key number is all the user record says. A certificate with that number for
// another person, or for nobody, from another authority of the same name, is refused before it
// signs; beside the employee's own certificate it is passed over.
TEST_F(Identity, ALookAlikeOnTheTokenIsRefused) {
    const Pki& pki = Pki::get();
    const testcerts::Issued stranger = lookalike(pki.nurse, Stranger);
    const testcerts::Issued nobody = lookalike(pki.nurse, {"", "Петрова Мария", "", ""});
    removeFromToken("nurse");
    struct Case {
        const char* name;
        const testcerts::Issued& cert;
        QString refusal;
    } cases[] = {
        {"another person", stranger,
         title(stranger, "Сидоров Петр") + " не может использоваться для подписи: СНИЛС в сертификате "
                                           "(33333333367) не совпадает со СНИЛС пользователя (22222222256)!"},
        {"no SNILS", nobody,
         title(nobody, "Петрова Мария") + " не может использоваться для подписи: в сертификате нет СНИЛС, а "
                                          "у пользователя указан СНИЛС 22222222256!"},
    };
    login(Who::Nurse);
    for (const Case& c : cases) {
        toToken("a-lookalike", c.cert);
        EXPECT_EQ(sign(SignatureKind::Personal), c.refusal) << c.name;
        EXPECT_EQ(vesk::login().pSERT_Password, Pin) << c.name << ": the PIN was right";
        toToken("nurse", pki.nurse); // after the look-alike: the employee's own signs
        expectSignedBy(SignatureKind::Personal, pki.nurse);
        removeFromToken("nurse");
    }
}

// A token that will not give the certificate behind the key number leaves nothing to judge, and
// nothing is signed.
TEST_F(Identity, ATokenThatHidesTheCertificateSignsNothing) {
    login(Who::Nurse);
    qputenv("VESK_SOFTTOKEN_FAIL", "C_GetAttributeValue=0x11"); // CKR_ATTRIBUTE_SENSITIVE
    EXPECT_EQ(sign(SignatureKind::Personal),
              "Сертификат ключа " + QString::fromLatin1(keyNumber(Pki::get().nurse)) +
                  " не может использоваться для подписи: ключ не выдает его содержимое или оно не читается!");
    qunsetenv("VESK_SOFTTOKEN_FAIL");
    expectSignedBy(SignatureKind::Personal, Pki::get().nurse);
}

// A copy that carries even the employee's name and SNILS is told apart only by its authority:
// with TrustFolder it is refused, without it the user record holds nothing else to compare.
TEST_F(Identity, ACopyWithTheEmployeesSnilsIsRefusedByTheTrustFolder) {
    const Pki& pki = Pki::get();
    const testcerts::Issued copy = lookalike(pki.nurse, {"Петрова", "Мария", "22222222256", ""});
    removeFromToken("nurse");
    toToken("nurse", copy);
    login(Who::Nurse);
    QByteArray signature;
    ASSERT_EQ(sign(SignatureKind::Personal, &signature), "no exception");
    EXPECT_FALSE(verifies(signature)) << "openssl refuses its chain to the test CA";

    trust(dir.filePath("trust"));
    const QString refused = sign(SignatureKind::Personal);
    EXPECT_TRUE(refused.startsWith(title(copy, "Петрова Мария") +
                                   " не может использоваться для подписи: цепочка сертификатов не ведет к "
                                   "удостоверяющему центру из папки доверенных сертификатов \"" +
                                   dir.filePath("trust") + "\" (настройка TrustFolder): "))
        << refused.toStdString();
    toToken("nurse", pki.nurse);
    expectSignedBy(SignatureKind::Personal, pki.nurse);
}

// Store "MY" takes only the very certificate of the user record: a look-alike with its issuer
// name and serial number is refused by name and its key is never opened.
TEST_F(Identity, ALookAlikeInTheStoreIsRefused) {
    const Pki& pki = Pki::get();
    const testcerts::Issued stranger = lookalike(pki.doctor, Stranger);
    QFile::remove(store() + "/doctor.cer");
    testcerts::writeToStore(store().toStdString(), "doctor", stranger);
    login(Who::Doctor);
    const int reads = StoreKeyReads();
    EXPECT_EQ(sign(SignatureKind::Personal),
              title(stranger, "Сидоров Петр") +
                  " в личном хранилище ключей не может использоваться для подписи: это не сертификат "
                  "пользователя, а другой сертификат с тем же издателем и серийным номером!");
    EXPECT_EQ(StoreKeyReads(), reads) << "the look-alike's key is not read";
    testcerts::writeToStore(store().toStdString(), "z-doctor", pki.doctor);
    expectSignedBy(SignatureKind::Personal, pki.doctor);
}

// The user record's SNILS against the certificate's, for the employee's own signature: the store
// certificate and the token's alike.
TEST_F(Identity, ACertificateWithAnotherSnilsIsRefused) {
    const Pki& pki = Pki::get();
    struct Case {
        Who who;
        const testcerts::Issued& cert;
        QString owner, snils;
    } cases[] = {
        {Who::Doctor, pki.doctor, "Иванов Иван Иванович", "11111111145"},
        {Who::Nurse, pki.nurse, "Петрова Мария", "22222222256"},
    };
    for (const Case& c : cases) {
        login(c.who);
        vesk::login().pSIGNER_SS = "444-555-666 77"; // as the user editor may keep it
        EXPECT_EQ(sign(SignatureKind::Personal),
                  title(c.cert, c.owner) + " не может использоваться для подписи: СНИЛС в сертификате (" +
                      c.snils + ") не совпадает со СНИЛС пользователя (44455566677)!")
            << c.owner.toStdString();
        vesk::login().pSIGNER_SS =
            c.snils.left(3) + "-" + c.snils.mid(3, 3) + "-" + c.snils.mid(6, 3) + " " + c.snils.right(2);
        expectSignedBy(SignatureKind::Personal, c.cert);
    }
}

// A user record without SNILS has nothing but the key number to tell the employee's token
// certificate from a copy made elsewhere: the token signs nothing personal until the
// administrator enters the SNILS, or TrustFolder names the authorities. The store certificate is
// the very certificate of the user record, and signs.
TEST_F(Identity, WithoutSnilsATokenSignsNothingThatALookAlikeCouldSign) {
    const Pki& pki = Pki::get();
    const testcerts::Issued stranger = lookalike(pki.nurse, Stranger);
    const QString noSnils =
        " не может использоваться для подписи: у пользователя не указан СНИЛС, и без него (или без "
        "папки доверенных сертификатов, настройка TrustFolder) сертификат ключа нельзя отличить "
        "от чужого сертификата с тем же серийным номером; администратору нужно указать СНИЛС в "
        "карточке пользователя!";
    for (const char* snils : {"", "нет", " - "}) {
        login(Who::Nurse);
        vesk::login().pSIGNER_SS = QString::fromUtf8(snils);
        EXPECT_EQ(sign(SignatureKind::Personal), title(pki.nurse, "Петрова Мария") + noSnils) << snils;
        removeFromToken("nurse");
        toToken("nurse", stranger);
        EXPECT_EQ(sign(SignatureKind::Personal), title(stranger, "Сидоров Петр") + noSnils) << snils;
        removeFromToken("nurse");
        toToken("nurse", pki.nurse);

        login(Who::Doctor);
        vesk::login().pSIGNER_SS = QString::fromUtf8(snils);
        expectSignedBy(SignatureKind::Personal, pki.doctor);
    }
    // The authorities tell the copy apart: the employee's own certificate signs, the copy does not.
    trust(dir.filePath("trust"));
    login(Who::Nurse);
    vesk::login().pSIGNER_SS.clear();
    expectSignedBy(SignatureKind::Personal, pki.nurse);
    removeFromToken("nurse");
    toToken("nurse", stranger);
    EXPECT_TRUE(sign(SignatureKind::Personal)
                    .startsWith(title(stranger, "Сидоров Петр") +
                                " не может использоваться для подписи: цепочка сертификатов не ведет"));
}

// The organisation's signature is made only with the organisation's certificate, whatever the
// credential: its subject carries the OGRN as an attribute. Whose SNILS it carries does not matter
// (it is often issued to the head, while another employee holds the right). A personal
// certificate, or one that only writes "OGRN=" into its common name, is refused, as the
// employee's own signature still needs the employee's SNILS.
TEST_F(Identity, TheOrganisationsSignatureNeedsTheOrganisationsCertificate) {
    const Pki& pki = Pki::get();
    testcerts::Options head;
    head.subject = {"Белов", "Сергей", "Больница", "55555555501", "1027700132195", "Больница"};
    const testcerts::Issued headsCertificate = testcerts::issue(pki.ca, head);
    toToken("head", headsCertificate);
    testcerts::Options inName;
    inName.subject = {"", "", "Больница OGRN=1027700132195", "", "", "Больница"};
    const testcerts::Issued ogrnInName = testcerts::issue(pki.ca, inName);
    toToken("in-name", ogrnInName);
    const QString noOgrn =
        " не может использоваться для подписи: в сертификате нет ОГРН организации (атрибут "
        "OGRN, 1.2.643.100.1, в имени владельца), а подпись организации делается только "
        "сертификатом организации!";
    struct Case {
        const char* name;
        QByteArray credential;
        const char* snils;
        SignatureKind kind;
        QString refusal; // empty: signs with `signer`
        const testcerts::Issued* signer;
    } cases[] = {
        {"the organisation's, no SNILS",
         keyNumber(pki.organisation),
         "55555555501",
         SignatureKind::Organisation,
         {},
         &pki.organisation},
        {"the head's, the head",
         keyNumber(headsCertificate),
         "55555555501",
         SignatureKind::Organisation,
         {},
         &headsCertificate},
        {"the head's, another user",
         keyNumber(headsCertificate),
         "66666666602",
         SignatureKind::Organisation,
         {},
         &headsCertificate},
        {"the head's, a user without SNILS",
         keyNumber(headsCertificate),
         "",
         SignatureKind::Organisation,
         {},
         &headsCertificate},
        {"a personal token certificate", keyNumber(pki.nurse), "22222222256", SignatureKind::Organisation,
         title(pki.nurse, "Петрова Мария") + noOgrn, nullptr},
        {"a personal store certificate", der(pki.doctor), "11111111145", SignatureKind::Organisation,
         title(pki.doctor, "Иванов Иван Иванович") + noOgrn, nullptr},
        {"OGRN only in the common name", keyNumber(ogrnInName), "", SignatureKind::Organisation,
         title(ogrnInName, "Больница OGRN=1027700132195") + noOgrn, nullptr},
        {"the organisation's for the own signature", keyNumber(pki.organisation), "55555555501",
         SignatureKind::Personal,
         title(pki.organisation, "Больница") +
             " не может использоваться для подписи: в сертификате нет СНИЛС, а у пользователя указан СНИЛС "
             "55555555501!",
         nullptr},
    };
    for (const Case& c : cases) {
        login(Who::Chief);
        vesk::login().pSERT = c.credential;
        vesk::login().pSIGNER_SS = QString::fromLatin1(c.snils);
        if (c.refusal.isEmpty())
            expectSignedBy(c.kind, *c.signer);
        else
            EXPECT_EQ(sign(c.kind), c.refusal) << c.name;
    }
}

// "Отправить все" and automatic sending refuse a personal certificate before anything is signed,
// in the store as on a token, and store nothing.
TEST_F(Identity, NoCommandSendsWithAPersonalCertificate) {
    const Pki& pki = Pki::get();
    testcerts::Options inName;
    inName.subject = {"", "", "OGRN=1027700132195", "", "", "Больница"};
    const testcerts::Issued ogrnInName = testcerts::issue(pki.ca, inName);
    toToken("in-name", ogrnInName);
    insertDocument("S1", {"DOC1"});
    login(Who::Doctor);
    list().locate("ID", "S1");
    loadSigns();
    SignCurrentDocument(*qEmd, *qSigns);
    const QByteArray request = storedXml("S1");
    const QString refused =
        "Невозможно подписать документ подписью организации, так как в вашем сертификате не "
        "найден ОГРН организации!";
    for (const QByteArray& credential : {der(pki.doctor), keyNumber(pki.nurse), keyNumber(ogrnInName)}) {
        login(Who::Chief);
        vesk::login().pSERT = credential;
        EXPECT_EQ(messageOf([&] { SendAll(openFolder(1)); }), refused);
        EXPECT_EQ(messageOf([] { CheckOrgSertificate(); }), refused);
        vesk::test::LoggedSendView view;
        vesk::AutoSendRun run(view);
        run.StartSendVESK();
        EXPECT_EQ(run.sent(), 0);
        EXPECT_TRUE(isNull("TS_MO_SIGN", "S1"));
        EXPECT_EQ(storedXml("S1"), request);
    }
    login(Who::Chief);
    EXPECT_EQ(messageOf([] { CheckOrgSertificate(); }), "no exception");
    EXPECT_EQ(messageOf([&] { SendAll(openFolder(1)); }), "no exception");
    EXPECT_FALSE(isNull("TS_MO_SIGN", "S1"));
}

// TrustFolder: the chain of every signing certificate must lead to one of its authorities. A
// folder without them, one that does not exist, or one that anybody may fill trusts nobody.
TEST_F(Identity, TheTrustFolderDecides) {
    const Pki& pki = Pki::get();
    QDir().mkpath(dir.filePath("empty"));
    QDir().mkpath(dir.filePath("open"));
    QFile::copy(dir.filePath("ca.pem"), dir.filePath("open/ca.pem"));
    QFile::setPermissions(dir.filePath("open"), QFile::Permissions(0x7777));
    struct Case {
        QString folder, reason; // reason empty: signs
    } cases[] = {
        {dir.filePath("trust"), {}},
        {"", {}},
        {dir.filePath("other-trust"), "цепочка сертификатов не ведет к удостоверяющему центру из папки "
                                      "доверенных сертификатов \"" +
                                          dir.filePath("other-trust") + "\" (настройка TrustFolder): "},
        {dir.filePath("empty"), "папка доверенных сертификатов \"" + dir.filePath("empty") +
                                    "\" (настройка TrustFolder) не содержит ни одного сертификата!"},
        {dir.filePath("none"), "папка доверенных сертификатов \"" + dir.filePath("none") +
                                   "\" (настройка TrustFolder) не найдена!"},
        {dir.filePath("open"), "папка доверенных сертификатов \"" + dir.filePath("open") +
                                   "\" (настройка TrustFolder) открыта на запись другим пользователям "
                                   "компьютера (права 0777)!"},
    };
    const struct {
        Who who;
        const testcerts::Issued& cert;
        QString owner;
    } signers[] = {{Who::Doctor, pki.doctor, "Иванов Иван Иванович"},
                   {Who::Nurse, pki.nurse, "Петрова Мария"}};
    for (const Case& c : cases)
        for (const auto& s : signers) {
            trust(c.folder);
            login(s.who);
            if (c.reason.isEmpty()) {
                expectSignedBy(SignatureKind::Personal, s.cert);
                continue;
            }
            const QString message = sign(SignatureKind::Personal);
            EXPECT_TRUE(message.startsWith(title(s.cert, s.owner) +
                                           " не может использоваться для подписи: " + c.reason))
                << message.toStdString();
        }
}

// A token that shows the employee's certificate and signs with a look-alike of the same number:
// what it gives back is judged as well, and nothing is stored.
TEST_F(Identity, ATokenThatSignsWithALookAlikeIsCaughtAfterwards) {
    const testcerts::Issued stranger = lookalike(Pki::get().nurse, Stranger, Pki::get().ca);
    removeFromToken("organisation");
    toToken("z-lookalike", stranger);
    insertDocument("T1", {"DOC2"}, "DOC1", "ЭМД-7");
    login(Who::Nurse);
    qputenv("VESK_SOFTTOKEN_SIGNATURE", "other-certificate");
    list().locate("ID", "T1");
    loadSigns();
    EXPECT_EQ(messageOf([&] { SignCurrentDocument(*qEmd, *qSigns); }),
              "Подпись документа № ЭМД-7 не прошла проверку: она сделана сертификатом " +
                  title(stranger, "Сидоров Петр").mid(11) +
                  ", который не может использоваться для подписи: СНИЛС в сертификате (33333333367) не "
                  "совпадает со СНИЛС пользователя (22222222256). Подпись не сохранена.");
    EXPECT_TRUE(signatureOf("T1", "DOC2").isEmpty());
    EXPECT_TRUE(isNull("TS_PERS_SIGN", "T1"));
}

// Every command that signs refuses with the certificate's name and stores nothing: "Подписать",
// "Подписать все", "Отправить все" and automatic sending.
TEST_F(Identity, NoCommandStoresARefusedSignature) {
    insertDocument("C1", {"DOC1"});
    insertDocument("C2", {"DOC1"});
    insertDocument("C3", {"DOC1"});
    login(Who::Doctor);
    list().locate("ID", "C3");
    loadSigns();
    SignCurrentDocument(*qEmd, *qSigns); // signed before the setting changes: ready for sending
    trust(dir.filePath("other-trust"));
    const QString doctor = title(Pki::get().doctor, "Иванов Иван Иванович") +
                           " не может использоваться для подписи: цепочка сертификатов не ведет";

    list().locate("ID", "C1");
    loadSigns();
    EXPECT_TRUE(messageOf([&] { SignCurrentDocument(*qEmd, *qSigns); }).startsWith(doctor));
    list();
    loadSigns();
    EXPECT_TRUE(
        messageOf([&] { SignAllDocuments(*qEmd, *qSigns, [this] { loadSigns(); }); }).startsWith(doctor));
    for (const char* id : {"C1", "C2"}) {
        EXPECT_TRUE(signatureOf(id, "DOC1").isEmpty()) << id;
        EXPECT_TRUE(isNull("TS_PERS_SIGN", id)) << id;
    }

    login(Who::Chief);
    const QString organisation = title(Pki::get().organisation, "Больница") +
                                 " не может использоваться для подписи: цепочка сертификатов не ведет";
    const QByteArray request = storedXml("C3");
    EXPECT_TRUE(messageOf([&] { SendAll(openFolder(1)); }).startsWith(organisation));
    vesk::test::LoggedSendView view;
    vesk::AutoSendRun run(view);
    run.StartSendVESK();
    EXPECT_EQ(run.sent(), 0);
    EXPECT_EQ(view.log.filter(organisation).size(), vesk::AutoSendRun::MaxAttempts)
        << view.log.join('\n').toStdString();
    EXPECT_TRUE(isNull("TS_MO_SIGN", "C3"));
    EXPECT_EQ(storedXml("C3"), request);

    trust(dir.filePath("trust"));
    ASSERT_TRUE(list().locate("ID", "C3"));
    EXPECT_EQ(SendToVESK(vesk::CurrentDocument(*qEmd)), QString());
    EXPECT_EQ(expectSignaturesVerify("C3"), 2);
}

// A command judges the certificate that signs once, and keeps that for the very same
// certificate: another one put behind the key number between two documents is judged anew and
// refused, and the documents before it keep their signatures. The employee's own signature in
// "Подписать все", the organisation's in "Отправить все" and in automatic sending.
TEST_F(Identity, ACertificateSwappedDuringACommandIsJudgedAgain) {
    const Pki& pki = Pki::get();
    trust(dir.filePath("trust"));
    const testcerts::Issued stranger = lookalike(pki.nurse, Stranger, pki.ca);
    insertDocument("P1", {"DOC2"});
    insertDocument("P2", {"DOC2"});
    login(Who::Nurse);
    beforeSignature[2] = [&] { swapOnToken("nurse", stranger); };
    EXPECT_EQ(signAll(), title(stranger, "Сидоров Петр") +
                             " не может использоваться для подписи: СНИЛС в сертификате (33333333367) не "
                             "совпадает со СНИЛС пользователя (22222222256)!");
    EXPECT_FALSE(signatureOf("P1", "DOC2").isEmpty());
    EXPECT_TRUE(signatureOf("P2", "DOC2").isEmpty());
    other("delete from EMD");

    // A copy of the organisation's certificate from another authority of the same name.
    const testcerts::Issued copy = lookalike(pki.organisation, {"", "Больница", "", "1027700132195"});
    const QString refused = title(copy, "Больница") +
                            " не может использоваться для подписи: цепочка сертификатов не ведет к "
                            "удостоверяющему центру из папки доверенных сертификатов";
    insertReady("O1");
    insertReady("O2");
    login(Who::Chief);
    tokenSignatures = 0;
    beforeSignature = {{2, [&] { swapOnToken("organisation", copy); }}};
    const QString message = messageOf([&] { SendAll(list()); });
    EXPECT_TRUE(message.startsWith(refused)) << message.toStdString();
    EXPECT_FALSE(isNull("TS_MO_SIGN", "O1"));
    EXPECT_TRUE(isNull("TS_MO_SIGN", "O2"));

    swapOnToken("organisation", pki.organisation);
    tokenSignatures = 0; // the run signs O1 again, then O2
    vesk::test::LoggedSendView view;
    vesk::AutoSendRun run(view);
    run.StartSendVESK();
    EXPECT_EQ(run.sent(), 1);
    EXPECT_EQ(view.log.filter(refused).size(), vesk::AutoSendRun::MaxAttempts)
        << view.log.join('\n').toStdString();
    EXPECT_TRUE(isNull("TS_MO_SIGN", "O2"));
}

// What the judgment rests on holds only within its validity: when the clock passes the end of
// the authority's certificate in the middle of a command, the next document's certificate is
// judged again, and its chain now fails.
TEST_F(Identity, AJudgmentEndsWithTheValidityItRestsOn) {
    const Pki& pki = Pki::get();
    QString owner, serial;
    QDateTime authorityFrom, authorityEnd;
    GetSertParams(der(pki.ca), owner, serial, authorityFrom, authorityEnd);
    testcerts::Options o{{"Петрова", "Мария", "Петрова Мария", "22222222256", "", "Больница"}};
    o.notAfter = authorityEnd.addYears(5).toSecsSinceEpoch(); // outlives its authority
    const testcerts::Issued outliving = testcerts::issue(pki.ca, o);
    toToken("outliving", outliving);
    trust(dir.filePath("trust"));
    insertDocument("V1", {"DOC2"});
    insertDocument("V2", {"DOC2"});
    login(Who::Nurse);
    vesk::login().pSERT = keyNumber(outliving);
    beforeSignature[2] = [&] { fixToday(authorityEnd.toLocalTime().date().addDays(1)); };
    const QString message = signAll();
    EXPECT_TRUE(message.startsWith(title(outliving, "Петрова Мария") +
                                   " не может использоваться для подписи: цепочка сертификатов не ведет"))
        << message.toStdString();
    EXPECT_FALSE(signatureOf("V1", "DOC2").isEmpty());
    EXPECT_TRUE(signatureOf("V2", "DOC2").isEmpty());
}

// Kept means not asked again: a run does not read TrustFolder for every document, so a change of
// the setting in the middle of it is seen by the next command. But a token that failed may have
// been pulled out and put back, or another put in: the next attempt judges whatever certificate
// is there then, as a new command would.
TEST_F(Identity, ARunKeepsItsJudgmentUntilTheTokenFails) {
    for (const char* id : {"K1", "K2", "K3"})
        insertReady(id);
    trust(dir.filePath("trust"));
    login(Who::Chief);
    beforeSignature[2] = [&] { trust(dir.filePath("other-trust")); };
    beforeSignature[3] = [] { qputenv("VESK_SOFTTOKEN_FAIL", "C_GetSlotList=0xE0"); };
    beforeSignature[4] = [] { qunsetenv("VESK_SOFTTOKEN_FAIL"); };
    vesk::test::LoggedSendView view;
    vesk::AutoSendRun run(view);
    run.StartSendVESK();
    EXPECT_EQ(run.sent(), 2);
    EXPECT_FALSE(isNull("TS_MO_SIGN", "K2")) << "judged at the start of the run";
    EXPECT_TRUE(isNull("TS_MO_SIGN", "K3"));
    const QString log = view.log.join('\n');
    EXPECT_EQ(view.log.filter("CKR_TOKEN_NOT_PRESENT").size(), 1) << log.toStdString();
    EXPECT_EQ(view.log.filter("цепочка сертификатов не ведет").size(), vesk::AutoSendRun::MaxAttempts - 1)
        << log.toStdString();
}

} // namespace
