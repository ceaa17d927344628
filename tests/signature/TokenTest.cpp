/*
 * Tests PKCS#11 signing, listing and certificate information against a software token module
 * chosen through the environment. Tokens and their certificates are built per test by the Fixture.
 * The software token's call trace is read back to check that sessions close, logout follows
 * signing and C_Finalize ends each operation. A remembered PIN lives in
 * vesk::login().pSERT_Password, which the tests set, prompt for or expect cleared. Failures are
 * injected by variables naming a call and a return value, and the exact message each one yields is
 * compared.
 */
#include "signature/pkcs11.h"

#include "core/Clock.h"
#include "core/Config.h"
#include "core/DM1.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "signature/Crypt.h"
#include "signature/pkcs11_api.h"
#include "tests/signature/Support.h"

#include <QFile>

namespace {

using sigtest::Pki;

// The file name the error messages name for the default software token module.
const QString module = QStringLiteral("libvesk-softtoken.so");

class TokenTest : public sigtest::Fixture {
protected:
    // The same line ten times gives the signature some body.
    QByteArray text = QByteArray("Документ для подписи на ключе\n").repeated(10);

    // One token holding the employee's and the organisation's certificates with their keys.
    QString standardToken(const testcerts::TokenSetup& setup = {}) {
        QString token = makeToken(QStringLiteral("token1"), setup);
        toToken(token, QStringLiteral("ivanov"), Pki::get().ivanov);
        toToken(token, QStringLiteral("organisation"), Pki::get().organisation);
        return token;
    }
    // The PIN is stored in the login state, and that same object is passed by reference, so the
    // signer can clear it on refusal or keep it.
    QByteArray sign(const QString& keyNumber, const QString& pin = QStringLiteral("12345678")) {
        vesk::login().pSERT_Password = pin;
        return PKCS11SignPKCS7(text, keyNumber, vesk::login().pSERT_Password);
    }
    QString ivanov() const { return QString::fromLatin1(sigtest::serialOf(Pki::get().ivanov)); }
    qsizetype count(const QString& call) const { return trace().count(call); }
};

TEST_F(TokenTest, SignatureVerifiesWithOpenSslAndOurVerifier) {
    standardToken();
    const QByteArray signature = sign(ivanov());
    EXPECT_TRUE(sigtest::opensslVerifies(signature, text));
    EXPECT_TRUE(sigtest::opensslVerifies(signature, text, true));
    EXPECT_TRUE(VerifyPKCS7(text, signature));
    EXPECT_FALSE(VerifyPKCS7(text + "!", signature));
    // Every session closed, logged out after signing, the library finalised.
    EXPECT_EQ(count(QStringLiteral("C_OpenSession")), count(QStringLiteral("C_CloseSession")));
    EXPECT_EQ(count(QStringLiteral("C_Logout")), 1);
    EXPECT_EQ(trace().last(), QStringLiteral("C_Finalize"));
}

// The token signs with any certificate it holds; one whose validity has not begun is refused
// before it signs, in the words store "MY" uses (local time is UTC+3 in the tests).
TEST_F(TokenTest, ACertificateNotValidYetSignsNothing) {
    toToken(makeToken(QStringLiteral("token1")), QStringLiteral("orlova"), Pki::get().validFrom);
    const QString key = QString::fromLatin1(sigtest::serialOf(Pki::get().validFrom));
    {
        // One second before validity begins. The message gives both bounds in local time: 10:00
        // UTC is shown as 13:00.
        vesk::FixedClock clock(Pki::validFromMoment().addSecs(-1));
        EXPECT_EQ(sigtest::messageOf([&] { sign(key); }),
                  QStringLiteral(
                      "Срок действия сертификата ЭП (с 01.01.2030 13:00:00 по 01.01.2031 13:00:00) еще не "
                      "наступил!"));
        // The refusal comes before C_EX_PKCS7Sign and still closes and finalises.
        EXPECT_EQ(count(QStringLiteral("C_EX_PKCS7Sign")), 0);
        EXPECT_EQ(count(QStringLiteral("C_OpenSession")), count(QStringLiteral("C_CloseSession")));
        EXPECT_EQ(trace().last(), QStringLiteral("C_Finalize"));
    }
    vesk::FixedClock clock(Pki::validFromMoment());
    EXPECT_TRUE(sigtest::opensslVerifies(sign(key), text)); // the CA's chain is not valid yet today
}

// Another token library's information text may leave the dates out: the start of validity is
// read from the certificate the token gives as its value, and still refuses too early a signature.
TEST_F(TokenTest, TheStartOfValidityIsReadFromTheCertificateNotFromTheText) {
    toToken(makeToken(QStringLiteral("token1")), QStringLiteral("orlova"), Pki::get().validFrom);
    const QString key = QString::fromLatin1(sigtest::serialOf(Pki::get().validFrom));
    // Makes the software token drop the "Not Before" line from its information text.
    qputenv("VESK_SOFTTOKEN_INFO_WITHOUT", "Not Before");
    const QString info = PKCS11GetCertificateInfo(key);
    ASSERT_TRUE(info.contains("Serial Number:") && info.contains("Not After : ") &&
                !info.contains("Not Before"))
        << info.toStdString();
    {
        vesk::FixedClock clock(Pki::validFromMoment().addSecs(-1));
        EXPECT_EQ(sigtest::messageOf([&] { sign(key); }),
                  QStringLiteral(
                      "Срок действия сертификата ЭП (с 01.01.2030 13:00:00 по 01.01.2031 13:00:00) еще не "
                      "наступил!"));
        EXPECT_EQ(count(QStringLiteral("C_EX_PKCS7Sign")), 0);
    }
    vesk::FixedClock clock(Pki::validFromMoment());
    EXPECT_TRUE(sigtest::opensslVerifies(sign(key), text));
}

TEST_F(TokenTest, KeyNumberSpellings) {
    const QString token = makeToken(QStringLiteral("token1"));
    toToken(token, QStringLiteral("short"), Pki::get().shortSerial);
    // The serial "01a2b3" is spelled "01:a2:b3" as a key number.
    ASSERT_EQ(sigtest::serialOf(Pki::get().shortSerial), QByteArray("01:a2:b3"));
    // Blanks and missing colons are accepted in the key number.
    for (const char* number : {"01:a2:b3", "01a2b3", "01 a2 b3", " 01 : a2:b3 "})
        EXPECT_TRUE(sigtest::opensslVerifies(sign(QString::fromLatin1(number)), text)) << number;
    // Upper case is not accepted here, unlike SignatureMismatch, which ignores case.
    EXPECT_EQ(sigtest::messageOf([&] { sign(QStringLiteral("01:A2:B3")); }),
              QStringLiteral("На этом ключе нет сертификата с номером 01:A2:B3!"));
}

TEST_F(TokenTest, SecondTokenSignsWhenTheFirstLacksTheCertificate) {
    toToken(makeToken(QStringLiteral("a")), QStringLiteral("other"), Pki::get().other);
    toToken(makeToken(QStringLiteral("b")), QStringLiteral("ivanov"), Pki::get().ivanov);
    EXPECT_TRUE(sigtest::opensslVerifies(sign(ivanov()), text));
    const QStringList calls = trace();
    // The first token's session is closed without logging out.
    const qsizetype firstClose = calls.indexOf(QStringLiteral("C_CloseSession"));
    ASSERT_GE(firstClose, 0);
    // The first token's session closes before any logout, and both tokens are logged into.
    EXPECT_GT(calls.indexOf(QStringLiteral("C_Logout")), firstClose);
    EXPECT_EQ(count(QStringLiteral("C_Login")), 2);
    EXPECT_EQ(count(QStringLiteral("C_CloseSession")), 2);
}

TEST_F(TokenTest, RefusedPinEndsTheOperationAndIsForgotten) {
    // Token "a" is set up so that the PIN given is refused on it.
    makeToken(QStringLiteral("a"), {"A", "11111111"});
    toToken(makeToken(QStringLiteral("b")), QStringLiteral("ivanov"), Pki::get().ivanov);
    EXPECT_EQ(sigtest::messageOf([&] { sign(ivanov()); }),
              QStringLiteral("Ошибка вызова функции C_Login из ") + module +
                  QStringLiteral("!\r\nCKR_PIN_INCORRECT"));
    // The refusal ends the search, so token "b" is never logged into.
    EXPECT_EQ(count(QStringLiteral("C_Login")), 1) << "the second token is not tried";
    EXPECT_EQ(count(QStringLiteral("C_OpenSession")), count(QStringLiteral("C_CloseSession")));
    EXPECT_EQ(trace().last(), QStringLiteral("C_Finalize"));
    EXPECT_TRUE(vesk::login().pSERT_Password.isEmpty()) << "a refused PIN is not used again";
}

TEST_F(TokenTest, TokenLocksAfterRepeatedWrongPins) {
    testcerts::TokenSetup setup;
    // With two retries, the third login is locked even with the right PIN.
    setup.retries = 2;
    standardToken(setup);
    const QString refused =
        QStringLiteral("Ошибка вызова функции C_Login из ") + module + QStringLiteral("!\r\n");
    EXPECT_EQ(sigtest::messageOf([&] { sign(ivanov(), QStringLiteral("0000")); }),
              refused + "CKR_PIN_INCORRECT");
    EXPECT_EQ(sigtest::messageOf([&] { sign(ivanov(), QStringLiteral("0000")); }),
              refused + "CKR_PIN_INCORRECT");
    EXPECT_EQ(sigtest::messageOf([&] { sign(ivanov()); }), refused + "CKR_PIN_LOCKED");
    EXPECT_EQ(vesk::login().pSERT_Password, QStringLiteral("12345678")) << "only a refused PIN is forgotten";
}

TEST_F(TokenTest, PinPromptIsMaskedRememberedAndCancellable) {
    standardToken();
    dialogs.answerInput(std::nullopt);
    // A cancelled prompt returns an empty signature before the library is loaded.
    EXPECT_TRUE(PKCS11SignPKCS7(text, ivanov(), vesk::login().pSERT_Password).isEmpty());
    EXPECT_TRUE(vesk::login().pSERT_Password.isEmpty());
    EXPECT_TRUE(trace().isEmpty()) << "the library is not loaded after a cancelled prompt";

    dialogs.answerInput(QStringLiteral("12345678"));
    EXPECT_FALSE(PKCS11SignPKCS7(text, ivanov(), vesk::login().pSERT_Password).isEmpty());
    EXPECT_EQ(vesk::login().pSERT_Password, QStringLiteral("12345678"));
    // The PIN remembered from the second call is reused, so only two prompts appear in all.
    EXPECT_FALSE(PKCS11SignPKCS7(text, ivanov(), vesk::login().pSERT_Password).isEmpty()); // no second prompt

    ASSERT_EQ(dialogs.inputPrompts().size(), 2);
    EXPECT_EQ(dialogs.inputPrompts()[0], QStringLiteral("Введите PIN код для доступа к ключу | PIN код:"));
    EXPECT_EQ(dialogs.secrets, (QList<bool>{true, true}));
    // The first prompt is prefilled with "12345678" though no PIN was remembered.
    EXPECT_EQ(dialogs.initials[0], QStringLiteral("12345678"));
}

TEST_F(TokenTest, DefaultPinComesFromTheSettings) {
    const QString saved = vesk::programPath();
    // Points the program path into the temporary folder so the setting is written there; the old
    // path is restored afterwards.
    vesk::setProgramPath(path(QStringLiteral("vesk")));
    WriteRegIni(QStringLiteral("MAIN"), QStringLiteral("DefaultUserPIN"), QStringLiteral("87654321"));
    EXPECT_EQ(DefaultUserPin(), QStringLiteral("87654321"));
    vesk::setProgramPath(saved);
}

TEST_F(TokenTest, NoTokenConnected) {
    const QString none = QStringLiteral("Не найден ключ для цифровой подписи!");
    EXPECT_EQ(sigtest::messageOf([&] { sign(ivanov()); }), none);
    EXPECT_EQ(sigtest::messageOf([&] { PKCS11GetCertificateInfo(ivanov()); }), none);
    EXPECT_EQ(sigtest::messageOf([] { PKCS11SertList(); }),
              QStringLiteral("На этом компьютере не найдено ключей Рутокен ЭЦП 2.0!"));
    // Each of the three operations finalises the library even when no token is found.
    EXPECT_EQ(count(QStringLiteral("C_Finalize")), 3);
}

TEST_F(TokenTest, TokenWithoutTheGostMechanism) {
    testcerts::TokenSetup setup;
    setup.gost2012 = false;
    standardToken(setup);
    EXPECT_EQ(
        sigtest::messageOf([&] { sign(ivanov()); }),
        QStringLiteral("Не найдено ключей с поддержкой цифровой подписи по алгоритму ГОСТ Р 34.10-2012\r\n"
                       "(возможно, используется устаревшая версия LIBVESK-SOFTTOKEN.SO)!"));
    // Listing and information return empty instead of throwing, and no session is opened.
    EXPECT_EQ(PKCS11SertList(), QString());
    EXPECT_EQ(PKCS11GetCertificateInfo(ivanov()), QString());
    EXPECT_EQ(count(QStringLiteral("C_OpenSession")), 0);
}

TEST_F(TokenTest, OnceASlotShowsTheMechanismLaterSlotsAreUsed) {
    toToken(makeToken(QStringLiteral("a")), QStringLiteral("other"), Pki::get().other);
    testcerts::TokenSetup old;
    old.gost2012 = false;
    toToken(makeToken(QStringLiteral("b"), old), QStringLiteral("ivanov"), Pki::get().ivanov);
    // Token "b" lacks the GOST mechanism, yet its certificate still signs because token "a" showed
    // the mechanism first.
    EXPECT_TRUE(sigtest::opensslVerifies(sign(ivanov()), text));
}

TEST_F(TokenTest, TokenWithoutPrivateKeys) {
    toToken(makeToken(QStringLiteral("a")), QStringLiteral("ivanov"), Pki::get().ivanov, false);
    EXPECT_EQ(sigtest::messageOf([&] { sign(ivanov()); }),
              QStringLiteral("Не найдено ключей для подписи, содержащих закрытый ключ!"));
    EXPECT_EQ(count(QStringLiteral("C_OpenSession")), count(QStringLiteral("C_CloseSession")));
}

TEST_F(TokenTest, ListingAndInformation) {
    const QString token = standardToken();
    toToken(token, QStringLiteral("short"), Pki::get().shortSerial);
    // Lines are split on "\r\n", so the trailing separator leaves a final empty line.
    const QStringList lines = PKCS11SertList().split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines, (QStringList{ivanov(), QString::fromLatin1(sigtest::serialOf(Pki::get().organisation)),
                                  QStringLiteral("01:a2:b3"), QString()}));

    const QString info = PKCS11GetCertificateInfo(QStringLiteral("01a2b3"));
    EXPECT_TRUE(info.contains(QStringLiteral("Serial Number:\n            01:a2:b3\n")))
        << info.toStdString();
    EXPECT_TRUE(
        info.contains(QStringLiteral("Subject: C=RU, O=Тестовая больница, SNILS=11223344595, SN=Сидоров")))
        << info.toStdString();
    // Information lookup matches case too, and an unknown number returns empty rather than
    // throwing.
    EXPECT_EQ(PKCS11GetCertificateInfo(QStringLiteral("01:A2:B3")), QString());

    makeToken(QStringLiteral("token0-empty"));
    // One empty token added beside the full one is enough to make listing throw.
    EXPECT_EQ(sigtest::messageOf([] { PKCS11SertList(); }),
              QStringLiteral("На ключе не найдено подходящих сертификатов для подписи!"));
}

TEST_F(TokenTest, ModulesThatAreNotUsable) {
    standardToken();
    qputenv("VESK_PKCS11_MODULE", QFile::encodeName(sigtest::fixturePath("broken-module.so")));
    EXPECT_EQ(sigtest::messageOf([&] { sign(ivanov()); }), QStringLiteral("Не удалось загрузить ") +
                                                               sigtest::fixturePath("broken-module.so") +
                                                               QStringLiteral("!"));
    qputenv("VESK_PKCS11_MODULE", "/nonexistent/librtpkcs11ecp.so");
    EXPECT_EQ(sigtest::messageOf([] { PKCS11SertList(); }),
              QStringLiteral("Не удалось загрузить /nonexistent/librtpkcs11ecp.so!"));
    // This module lacks C_GetSlotList, so loading fails on that function by name.
    qputenv("VESK_PKCS11_MODULE", PARTIAL_MODULE);
    EXPECT_EQ(sigtest::messageOf([] { PKCS11SertList(); }),
              QStringLiteral("Не удалось загрузить функцию C_GetSlotList из libbroken-module-partial.so!"));
}

class ModuleWithout : public TokenTest, public ::testing::WithParamInterface<const char*> {};

// A module that does not export a function the client calls is refused with the function's name
// before anything of it runs; the operations that do not use that function still work.
TEST_P(ModuleWithout, IsRefusedByTheFunctionsName) {
    standardToken();
    const QString function = QLatin1String(GetParam());
    const QString file = QStringLiteral("libbroken-module-without-") + function + QStringLiteral(".so");
    qputenv("VESK_PKCS11_MODULE", QFile::encodeName(QStringLiteral(MODULES_WITHOUT "/") + file));
    const QString refused =
        QStringLiteral("Не удалось загрузить функцию ") + function + QStringLiteral(" из ") + file + "!";

    EXPECT_EQ(sigtest::messageOf([&] { sign(ivanov()); }), refused);
    // The module is refused before any of its functions run, so the trace stays empty.
    EXPECT_TRUE(trace().isEmpty()) << trace().join(' ').toStdString();

    // Only signing calls these four functions; listing and information still work without them.
    const bool onlySigningUsesIt =
        QStringList{"C_Login", "C_Logout", "C_EX_PKCS7Sign", "C_GetAttributeValue"}.contains(function);
    if (onlySigningUsesIt) {
        EXPECT_TRUE(PKCS11SertList().startsWith(ivanov()));
        EXPECT_FALSE(PKCS11GetCertificateInfo(ivanov()).isEmpty());
    } else {
        EXPECT_EQ(sigtest::messageOf([] { PKCS11SertList(); }), refused);
        EXPECT_EQ(sigtest::messageOf([&] { PKCS11GetCertificateInfo(ivanov()); }), refused);
        EXPECT_TRUE(trace().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, ModuleWithout,
                         ::testing::Values("C_Initialize", "C_GetSlotList", "C_GetMechanismList",
                                           "C_OpenSession", "C_Login", "C_FindObjectsInit", "C_FindObjects",
                                           "C_FindObjectsFinal", "C_EX_GetCertificateInfoText",
                                           "C_EX_PKCS7Sign", "C_EX_FreeBuffer", "C_Logout", "C_CloseSession",
                                           "C_Finalize", "C_GetAttributeValue"),
                         [](const auto& info) { return std::string(info.param); });

// A call of a function the operation did not resolve is refused by name, never made through a
// null pointer; neither is the closing C_Finalize.
TEST_F(TokenTest, FunctionNotResolvedIsNotCalled) {
    standardToken();
    const TokenName initialiseOnly[] = {TOKEN_FUNCTION(C_Initialize)};
    {
        // Only C_Initialize is resolved, so calling C_GetSlotList must throw with the function's
        // name instead of going through an empty pointer.
        TPKCS11API api(initialiseOnly);
        api.Initialize();
        CK_ULONG count = 0;
        EXPECT_EQ(sigtest::messageOf(
                      [&] { api.call(TOKEN_FUNCTION(C_GetSlotList), CK_BBOOL(CK_TRUE), nullptr, &count); }),
                  QStringLiteral("Не удалось загрузить функцию C_GetSlotList из ") + module + "!");
    }
    // Only C_Initialize reached the module; the closing C_Finalize was not called because it was
    // not resolved.
    EXPECT_EQ(trace(), QStringList{QStringLiteral("C_Initialize")});
    const TokenName finaliseOnly[] = {TOKEN_FUNCTION(C_Finalize)};
    // A finalise-only API releases the module in case it stayed initialised.
    TPKCS11API(finaliseOnly).release(TOKEN_FUNCTION(C_Finalize), nullptr); // in case the module stayed loaded
}

TEST_F(TokenTest, WithoutTheOverrideTheVendorModuleIsTried) {
    qunsetenv("VESK_PKCS11_MODULE");
    // Without the variable, the vendor module's file name is used.
    EXPECT_EQ(TPKCS11API::ModulePath(), QStringLiteral("librtpkcs11ecp.so"));
}

struct FailingCall {
    const char* call;
    const char* wording;
};

// gtest prints the call's name in failure output for this parameter.
void PrintTo(const FailingCall& f, std::ostream* os) {
    *os << f.call;
}

class TokenCallFails : public TokenTest, public ::testing::WithParamInterface<FailingCall> {};

// A library call that fails ends the operation with its message; every session is closed and the
// library finalised.
TEST_P(TokenCallFails, ReportsTheCallAndReleasesEverything) {
    standardToken();
    // The named call returns 0x30, which the expected message shows as CKR_DEVICE_ERROR.
    qputenv("VESK_SOFTTOKEN_FAIL", QByteArray(GetParam().call) + "=0x30");
    EXPECT_EQ(sigtest::messageOf([&] { sign(ivanov()); }),
              QStringLiteral("Ошибка ") + QString::fromUtf8(GetParam().wording) + QStringLiteral(" из ") +
                  module + QStringLiteral("!\r\nCKR_DEVICE_ERROR"));
    const QStringList calls = trace();
    EXPECT_EQ(calls.last(), QStringLiteral("C_Finalize"));
    const QLatin1String call(GetParam().call);
    // When opening or closing fails, the counts legitimately differ, so the balance is not
    // checked.
    if (call != QLatin1String("C_CloseSession") && call != QLatin1String("C_OpenSession")) {
        EXPECT_EQ(calls.count(QStringLiteral("C_OpenSession")),
                  calls.count(QStringLiteral("C_CloseSession")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, TokenCallFails,
    ::testing::Values(FailingCall{"C_GetSlotList", "первого вызова функции C_GetSlotList"},
                      FailingCall{"C_GetMechanismList", "первого вызова функции C_GetMechanismList"},
                      FailingCall{"C_OpenSession", "вызова функции C_OpenSession"},
                      FailingCall{"C_Login", "вызова функции C_Login"},
                      FailingCall{"C_FindObjectsInit", "вызова функции C_FindObjectsInit"},
                      FailingCall{"C_FindObjects", "вызова функции C_FindObjects"},
                      FailingCall{"C_FindObjectsFinal", "вызова функции C_FindObjectsFin"},
                      FailingCall{"C_EX_GetCertificateInfoText",
                                  "вызова функции C_EX_GetCertificateInfoText"},
                      FailingCall{"C_EX_FreeBuffer", "вызова функции C_EX_FreeBuffer"},
                      FailingCall{"C_EX_PKCS7Sign", "вызова функции C_EX_PKCS7Sign"},
                      FailingCall{"C_Logout", "вызова функции C_Logout"},
                      FailingCall{"C_CloseSession", "вызова функции C_CloseSession"}),
    [](const auto& info) { return std::string(info.param.call); });

TEST_F(TokenTest, FailingInitialisationIsNotFinalised) {
    standardToken();
    // C_Initialize returns 0x6, shown as CKR_FUNCTION_FAILED.
    qputenv("VESK_SOFTTOKEN_FAIL", "C_Initialize=0x6");
    EXPECT_EQ(sigtest::messageOf([&] { sign(ivanov()); }),
              QStringLiteral("Ошибка вызова функции C_Initialize из ") + module +
                  QStringLiteral("!\r\nCKR_FUNCTION_FAILED"));
    // A failed initialisation is not followed by C_Finalize.
    EXPECT_EQ(trace(), QStringList{QStringLiteral("C_Initialize")});
}

TEST(RVToString, NamesOfTheStandardAndHexOtherwise) {
    struct Case {
        CK_ULONG rv;
        const char* name;
    } cases[] = {
        {0x0, "CKR_OK"},
        {0xA0, "CKR_PIN_INCORRECT"},
        {0xA4, "CKR_PIN_LOCKED"},
        {0x1B0, "CKR_NEW_PIN_MODE"},
        {0x1B1, "CKR_NEXT_OTP"},
        {0x200, "CKR_FUNCTION_REJECTED"},
        {0x80000000, "CKR_VENDOR_DEFINED"},
        {0x80000001, "0x80000001"},
        {0x1B, "0x0000001B"},  // a later version's value
        {0x140, "0x00000140"}, // a later version's value
        {0x4, "0x00000004"},
        {0xFFFFFFFF, "0xFFFFFFFF"},
    };
    // Known codes get their standard names, including CKR_VENDOR_DEFINED itself. Any other code is
    // printed as eight upper-case hex digits, e.g. 0x1B as "0x0000001B".
    for (const Case& c : cases)
        EXPECT_EQ(TPKCS11API::RVToString(c.rv), QString::fromLatin1(c.name)) << c.rv;
}

} // namespace
