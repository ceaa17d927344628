#include "signature/Signer.h"

#include "core/Errors.h"
#include "tests/signature/Support.h"

namespace {

// Records what the signers were asked, in order; the token check refuses when told to.
class SignerTest : public ::testing::Test {
public:
    SignerTest() : saved(vesk::signers()) {
        vesk::Signers& s = vesk::signers();
        s.storeSign = [this](const QByteArray& text, const QByteArray& certificate) {
            calls << "store " + QByteArray::number(certificate.size()) + " " + text;
            return QByteArray("store-signature");
        };
        s.checkNotAfter = [this](const QByteArray& keyNumber) {
            calls << "check " + QByteArray::number(keyNumber.size());
            if (expired)
                vesk::raise(QStringLiteral("истек"));
        };
        s.tokenSign = [this](const QByteArray& text, const QByteArray& keyNumber, QString& pin) {
            calls << "token " + QByteArray::number(keyNumber.size()) + " " + text + " " + pin.toUtf8();
            pin = QStringLiteral("remembered");
            return QByteArray("token-signature");
        };
    }
    ~SignerTest() override { vesk::signers() = saved; }

    vesk::Signers saved;
    QList<QByteArray> calls;
    bool expired = false;
};

TEST_F(SignerTest, TheCredentialsLengthChoosesTheSigner) {
    struct Case {
        int length;
        QList<QByteArray> calls;
        QByteArray signature;
    } cases[] = {
        {0, {"check 0", "token 0 text 1234"}, "token-signature"},
        {8, {"check 8", "token 8 text 1234"}, "token-signature"},
        {70, {"check 70", "token 70 text 1234"}, "token-signature"},
        {71, {"store 71 text"}, "store-signature"},
        {600, {"store 600 text"}, "store-signature"},
    };
    for (const Case& c : cases) {
        calls.clear();
        QString pin = QStringLiteral("1234");
        EXPECT_EQ(vesk::signWithCredential("text", QByteArray(c.length, '\x30'), pin), c.signature)
            << c.length;
        EXPECT_EQ(calls, c.calls) << c.length;
        EXPECT_EQ(pin, c.length > 70 ? QStringLiteral("1234") : QStringLiteral("remembered")) << c.length;
    }
}

TEST_F(SignerTest, AnExpiredTokenCertificateSignsNothing) {
    expired = true;
    QString pin;
    EXPECT_EQ(sigtest::messageOf([&] { vesk::signWithCredential("text", "01:a2:b3", pin); }),
              QStringLiteral("истек"));
    EXPECT_EQ(calls, QList<QByteArray>{"check 8"});
}

} // namespace
