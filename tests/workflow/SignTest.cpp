// Personal signatures: "Подписать", "Подписать все" and the completion of the request, with a
// store certificate and a software-token key, checked by openssl; the guards, the silent abort
// on a cancelled PIN, and what another workstation or the sending service does meanwhile.

#include "core/Config.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "exchange/SendToVESK.h"
#include "signature/pkcs11.h"
#include "tests/workflow/WorkflowFixture.h"
#include "workspace/SignCommands.h"

#include <QDir>
#include <QFile>

using namespace wf;

namespace {

class SignTest : public WorkflowTest {
public:
    // "Подписать" on the document with that ID, as the main window would run it.
    void signDocument(const QString& id) {
        list().locate("ID", id);
        loadSigns();
        SignCurrentDocument(*qEmd, *qSigns);
    }
    void signAll() {
        SignAllDocuments(*qEmd, *qSignsOrNew(), [this] { loadSigns(); });
    }
    fb::Query* qSignsOrNew() {
        if (!qSigns)
            qSigns = std::make_unique<fb::Query>(dm->Database, dm->Transaction);
        return qSigns.get();
    }
    bool signedBy(const QString& id, const QString& signer) {
        return t
            .scalar("select TS_SIGN from SIGNS where EMDID=:ID and SIGNER_ID=:S", {{"ID", id}, {"S", signer}})
            .isValid();
    }
};

TEST_F(SignTest, SecondOfTwoSignaturesCompletesTheRequest) {
    insertDocument("D1");
    const QByteArray original = storedXml("D1");

    login(Who::Doctor);
    signDocument("D1");
    EXPECT_TRUE(signedBy("D1", "DOC1"));
    EXPECT_FALSE(signedBy("D1", "DOC2"));
    EXPECT_TRUE(verifies(signatureOf("D1", "DOC1")));
    EXPECT_EQ(storedXml("D1"), original);
    EXPECT_TRUE(isNull("TS_PERS_SIGN", "D1"));

    login(Who::Nurse);
    signDocument("D1");
    EXPECT_TRUE(verifies(signatureOf("D1", "DOC2")));
    EXPECT_FALSE(isNull("TS_PERS_SIGN", "D1"));
    EXPECT_NE(storedXml("D1"), original);
    EXPECT_EQ(expectSignaturesVerify("D1"), 2);
    const vesk::XmlDocument stored = vesk::XmlDocument::parse(storedXml("D1"));
    xmlNodePtr rdr = SelectNode(CheckFaultAndGetBody(stored.documentElement()), "registerDocumentRequest");
    EXPECT_EQ(vesk::nodeText(SelectNode(rdr, "messageId")), "D1");
    EXPECT_TRUE(dialogs.shown().isEmpty());
    EXPECT_EQ(dialogs.busyDepth(), 0);
}

// A producing system may declare SIGNS.SIGNER_SS wider than this client's schema and fill it: a
// SNILS of 50 characters is read, signed, completes the request and is sent like any other.
TEST_F(SignTest, ASnilsOfFiftyCharactersIsSignedAndSent) {
    t.exec("alter table SIGNS alter SIGNER_SS type varchar(50)");
    const QString wide = "22222222256" + QString(39, QChar(u'Ж'));
    ASSERT_EQ(wide.size(), 50);
    insertDocument("W1");
    t.exec("update SIGNS set SIGNER_SS = :SS where SIGNER_ID = 'DOC2'", {{"SS", wide}});
    t.exec("update EMD set XML = :XML where ID = 'W1'",
           {{"XML", storedXml("W1").replace("22222222256", wide.toUtf8())}});

    login(Who::Doctor);
    signDocument("W1");
    // The nurse's own record has no SNILS: any row of her code is hers. Her token key is then told
    // from a copy by the chain to the organisation's authority alone.
    t.exec("update S_USER set SS = null where LOCALID = 'DOC2'");
    vesk::setProgramPath(dir.filePath("vesk"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("trust")));
    ASSERT_TRUE(QFile::copy(dir.filePath("ca.pem"), dir.filePath("trust/ca.pem")));
    WriteRegIni("MAIN", "TrustFolder", dir.filePath("trust"));
    login(Who::Nurse);
    vesk::login().pSIGNER_SS.clear();
    signDocument("W1");
    EXPECT_FALSE(isNull("TS_PERS_SIGN", "W1"));
    EXPECT_EQ(expectSignaturesVerify("W1"), 2);
    EXPECT_TRUE(storedXml("W1").contains(wide.toUtf8()));

    login(Who::Chief);
    list().locate("ID", "W1");
    EXPECT_EQ(SendToVESK(vesk::CurrentDocument(list())), "");
    EXPECT_FALSE(isNull("TS_MO_SIGN", "W1"));
    EXPECT_EQ(expectSignaturesVerify("W1"), 3);
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.lastText().toStdString();
    vesk::setProgramPath({});
}

TEST_F(SignTest, GuardsRefuseBeforeAnythingIsStored) {
    insertDocument("D1", {"DOC1", "DOC2"});
    struct Case {
        const char* name;
        std::function<void(SignTest&)> prepare;
        QString message;
    };
    const QList<Case> cases{
        {"blank in code", [](SignTest&) { vesk::login().pSIGNER_ID = "DOC 1"; },
         "Найден пробел в \"Коде пользователя в отправляющей ИС\" (DOC 1)!"},
        {"not a signer", [](SignTest&) { vesk::login().pSIGNER_ID = "DOC3"; },
         "Вы не должны подписывать этот документ!"},
        {"code differs in case", [](SignTest&) { vesk::login().pSIGNER_ID = "doc1"; },
         "Вы не должны подписывать этот документ!"},
        {"already signed",
         [](SignTest& s) { s.t.exec("update SIGNS set TS_SIGN=current_timestamp where SIGNER_ID='DOC1'"); },
         "Вы уже подписали этот документ!"},
        {"clock before May 2022", [](SignTest& s) { s.fixToday(QDate(2022, 4, 30)); },
         "Неправильная системная дата на этом компьютере!"},
    };
    for (const Case& c : cases) {
        t.exec("update SIGNS set TS_SIGN=null, TEXT=null");
        login(Who::Doctor);
        fixToday({});
        c.prepare(*this);
        EXPECT_EQ(messageOf([&] { signDocument("D1"); }), c.message) << c.name;
        EXPECT_TRUE(signatureOf("D1", "DOC1").isEmpty()) << c.name;
        EXPECT_EQ(dialogs.busyDepth(), 0) << c.name;
    }
    // The first day the date check accepts; the certificates are checked by the same clock, so
    // the signature itself is made today.
    fixToday(QDate(2022, 5, 1));
    EXPECT_NO_THROW(vesk::CheckSystemDate());
    fixToday({});
    t.exec("update SIGNS set TS_SIGN=null, TEXT=null");
    login(Who::Doctor);
    signDocument("D1");
    EXPECT_TRUE(signedBy("D1", "DOC1"));
}

TEST_F(SignTest, SnilsDecidesWhichRowsOfTheCodeAreSigned) {
    insertDocument("D1", {});
    for (const char* ss : {"11111111145", "33333333333"})
        t.exec("insert into SIGNS (EMDID, SIGNER_ID, SIGNER_SS) values ('D1', 'DOC1', :SS)", {{"SS", ss}});
    t.exec("insert into SIGNS (EMDID, SIGNER_ID) values ('D1', 'DOC1')");
    auto signedRows = [&] {
        return t.scalar("select count(*) from SIGNS where TS_SIGN is not null").toInt();
    };

    login(Who::Doctor);
    list();
    loadSigns();
    qSigns->locate("SIGNER_ID", "DOC1");
    SignRecord(*qEmd, *qSigns);
    EXPECT_EQ(signedRows(), 2); // his SNILS and the row without one
    EXPECT_TRUE(isNull("TS_PERS_SIGN", "D1"));

    t.exec("update SIGNS set TS_SIGN=null, TEXT=null");
    vesk::login().pSIGNER_SS.clear();
    SignRecord(*qEmd, *qSigns);
    EXPECT_EQ(signedRows(), 3);
}

TEST_F(SignTest, SignAllSignsOnlyWhatWaitsForTheEmployeeAndKeepsTheCurrentDocument) {
    insertDocument("A1", {"DOC2"});
    insertDocument("A2", {"DOC1", "DOC2"});
    insertDocument("A3", {"DOC2"});
    insertDocument("A4", {"DOC1"});
    insertDocument("A5", {"DOC1"});
    t.exec("update SIGNS set TS_SIGN=current_timestamp, TEXT='x' where EMDID='A5'");
    login(Who::Doctor);
    list().locate("ID", "A3");
    qSignsOrNew();
    SignAllDocuments(*qEmd, *qSigns, [this] { loadSigns(); });
    EXPECT_TRUE(signedBy("A2", "DOC1"));
    EXPECT_TRUE(signedBy("A4", "DOC1"));
    EXPECT_EQ(signatureOf("A5", "DOC1"), "x");
    EXPECT_EQ(t.scalar("select count(*) from SIGNS where TS_SIGN is not null").toInt(), 3);
    EXPECT_FALSE(isNull("TS_PERS_SIGN", "A4")); // the only signer completes
    EXPECT_TRUE(isNull("TS_PERS_SIGN", "A2"));
    EXPECT_EQ(qEmd->field("ID").asString(), "A3");
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(SignTest, CancelledPinStopsSignAllSilently) {
    insertDocument("B1", {"DOC2"});
    insertDocument("B2", {"DOC2"});
    login(Who::Nurse);
    vesk::login().pSERT_Password.clear();
    dialogs.answerInput(std::nullopt);
    list().locate("ID", "B2");
    EXPECT_EQ(messageOf([&] { signAll(); }), "abort");
    EXPECT_FALSE(signedBy("B1", "DOC2"));
    EXPECT_FALSE(signedBy("B2", "DOC2"));
    EXPECT_TRUE(dialogs.shown().isEmpty());
    EXPECT_EQ(dialogs.inputPrompts().size(), 1);
    EXPECT_EQ(qEmd->field("ID").asString(), "B2");
}

TEST_F(SignTest, TokenLostMidRunKeepsEarlierSignaturesAndReportsTheTokensMessage) {
    insertDocument("C1", {"DOC2"});
    insertDocument("C2", {"DOC2"});
    login(Who::Nurse);
    int loads = 0;
    list();
    qSignsOrNew();
    const QString message = messageOf([&] {
        SignAllDocuments(*qEmd, *qSigns, [&] {
            if (++loads == 2)
                qputenv("VESK_SOFTTOKEN_FAIL", "C_OpenSession=0xE0,C_GetSlotList=0xE0");
            loadSigns();
        });
    });
    EXPECT_TRUE(message.contains("C_GetSlotList")) << message.toStdString();
    EXPECT_TRUE(message.contains("CKR_TOKEN_NOT_PRESENT")) << message.toStdString();
    EXPECT_TRUE(signedBy("C1", "DOC2"));
    EXPECT_FALSE(isNull("TS_PERS_SIGN", "C1"));
    EXPECT_FALSE(signedBy("C2", "DOC2"));
    EXPECT_TRUE(isNull("TS_PERS_SIGN", "C2"));
}

TEST_F(SignTest, CredentialOfSeventyBytesIsATokenKeyNumber) {
    insertDocument("D1", {"DOC1"});
    login(Who::Doctor);
    vesk::login().pSERT = QByteArray(70, '7');
    const QString token = messageOf([&] { signDocument("D1"); });
    EXPECT_EQ(token, "Сертификат \"" + QString(70, '7') + "\" не найден!");
    vesk::login().pSERT = QByteArray(71, '7');
    const QString store = messageOf([&] { signDocument("D1"); });
    EXPECT_NE(store, token);
    EXPECT_NE(store, "no exception");
    EXPECT_FALSE(signedBy("D1", "DOC1"));
}

TEST_F(SignTest, RequestThatCannotBeCompletedRollsTheSignatureBack) {
    insertDocument("D1", {"DOC1"});
    t.exec("update EMD set XML=:XML",
           {{"XML", vesk::test::readSource("tests/exchange/broken-no-header.xml")}});
    login(Who::Doctor);
    EXPECT_EQ(messageOf([&] { signDocument("D1"); }), "В запросе не найден вложенный раздел Header!");
    EXPECT_FALSE(signedBy("D1", "DOC1"));
    EXPECT_TRUE(isNull("TS_PERS_SIGN", "D1"));
}

TEST_F(SignTest, SentDocumentKeepsItsRequestWhenTheLastSignatureArrives) {
    insertDocument("D1", {"DOC1"});
    t.exec("update EMD set TS_SEND=current_timestamp");
    const QByteArray original = storedXml("D1");
    login(Who::Doctor);
    signDocument("D1");
    EXPECT_TRUE(signedBy("D1", "DOC1"));
    EXPECT_EQ(storedXml("D1"), original);
    EXPECT_TRUE(isNull("TS_PERS_SIGN", "D1"));
}

// The sending service posts the document while the employee types the PIN: the signature is
// stored, the posted request stays as it was.
TEST_F(SignTest, DocumentPostedDuringSigningStaysUnchanged) {
    insertDocument("D1", {"DOC2"});
    const QByteArray original = storedXml("D1");
    login(Who::Nurse);
    vesk::login().pSERT_Password.clear();
    dialogs.answerInput(Pin);
    dialogs.onInput = [&] { t.exec("update EMD set TS_SEND=current_timestamp, TRY_COUNT=0 where ID='D1'"); };
    signDocument("D1");
    EXPECT_TRUE(signedBy("D1", "DOC2"));
    EXPECT_EQ(storedXml("D1"), original);
    EXPECT_TRUE(isNull("TS_PERS_SIGN", "D1"));
}

// Two workstations sign the same document at the same moment: each sees the other's row
// unsigned, neither completes the request, and the organisation signature completes it later.
TEST_F(SignTest, TwoWorkstationsSigningAtOnceLeaveTheCompletionToSending) {
    insertDocument("D1");
    fb::Statement nurse(t.db(), t.tra());
    nurse.setSql("update SIGNS set TEXT=:T, TS_SIGN=current_timestamp where EMDID='D1' and SIGNER_ID='DOC2'");
    QString pin = Pin;
    nurse.setParam("T", PKCS11SignPKCS7(Text, QString::fromLatin1(keyNumber(Pki::get().nurse)), pin));
    nurse.execute(); // not yet committed by the other workstation

    login(Who::Doctor);
    signDocument("D1");
    t.tra().commitRetaining();
    EXPECT_TRUE(signedBy("D1", "DOC1"));
    EXPECT_TRUE(signedBy("D1", "DOC2"));
    EXPECT_TRUE(isNull("TS_PERS_SIGN", "D1"));

    login(Who::Chief);
    EXPECT_EQ(SendToVESK(vesk::CurrentDocument(list())), "");
    EXPECT_FALSE(isNull("TS_MO_SIGN", "D1"));
    EXPECT_EQ(expectSignaturesVerify("D1"), 3);
}

// Another transaction holds the document row: the last signature fails at once with the lock
// conflict and its own SIGNS row is rolled back with it.
TEST_F(SignTest, LockedDocumentFailsAtOnceWithNothingHalfWritten) {
    insertDocument("D1", {"DOC1"});
    fb::Statement lock(t.db(), t.tra());
    lock.setSql("update EMD set TRY_COUNT=5 where ID='D1'");
    lock.execute();

    login(Who::Doctor);
    list().locate("ID", "D1");
    loadSigns();
    expectLockConflict([&] { SignCurrentDocument(*qEmd, *qSigns); });
    t.tra().rollbackRetaining();
    EXPECT_FALSE(signedBy("D1", "DOC1"));
    EXPECT_TRUE(signatureOf("D1", "DOC1").isEmpty());
    EXPECT_TRUE(isNull("TS_PERS_SIGN", "D1"));
    EXPECT_EQ(dialogs.busyDepth(), 0);
}

// The list went stale while another workstation signed for the same employee: the earlier
// signature stays, and the failure is reported instead of being taken for success.
TEST_F(SignTest, SigningFromAStaleListKeepsTheEarlierSignature) {
    insertDocument("D1", {"DOC1", "DOC2"});
    login(Who::Doctor);
    list().locate("ID", "D1");
    loadSigns();
    other("update SIGNS set TEXT='earlier', TS_SIGN=current_timestamp where EMDID='D1' and SIGNER_ID='DOC1'");
    ASSERT_TRUE(qSigns->locate("SIGNER_ID", "DOC1"));
    EXPECT_EQ(messageOf([&] { SignRecord(*qEmd, *qSigns); }),
              "Подпись не сохранена: ваша строка подписи этого документа уже подписана или удалена на "
              "другом рабочем месте. Обновите список.");
    EXPECT_EQ(signatureOf("D1", "DOC1"), "earlier");
    // A row of another SNILS is no row of his either.
    t.exec("update SIGNS set TEXT=null, TS_SIGN=null, SIGNER_SS='33333333333' where SIGNER_ID='DOC1'");
    EXPECT_NE(messageOf([&] { SignRecord(*qEmd, *qSigns); }), "no exception");
    EXPECT_TRUE(signatureOf("D1", "DOC1").isEmpty());
    EXPECT_EQ(dialogs.busyDepth(), 0);
}

} // namespace
