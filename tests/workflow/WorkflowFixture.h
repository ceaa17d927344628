#pragma once

// What the workflow tests share: a fresh database with a data module attached as the program
// attaches, a second attachment standing for another workstation or the sending service, test
// certificates in store "MY" and on a software token, the employees of the test organisation,
// and the main window's two lists.

#include "core/Clock.h"
#include "core/DM1.h"
#include "core/Errors.h"
#include "exchange/Soap.h"
#include "tests/common/Raised.h"
#include "tests/common/ScriptedDialogs.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestPki.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace wf {

extern const QByteArray Text; // the document text every test signs
extern const QString Pin;     // the software token's PIN
extern const QString Org;     // the organisation of the tests

using vesk::test::der;
using vesk::test::keyNumber;
using vesk::test::Pki;

// A stored request as a producing system writes it, with one personalSignature per signer.
QByteArray requestFor(const QStringList& signers);
QString snilsOf(const QString& signer);

// Employees: DOC1 signs with a store certificate, DOC2 with a token key, CHIEF holds the
// organisation's right and its certificate on the token.
enum class Who { Doctor, Nurse, Chief, Admin };

// Dialogs that can act when a prompt appears or when a long loop lets events be processed.
class Dialogs : public vesk::test::ScriptedDialogs {
public:
    std::function<void()> onMessage, onInput, onProcessEvents;
    int processed = 0;
    bool message(const QString& text, const QString& caption, vesk::Icon icon,
                 vesk::Buttons buttons) override {
        if (onMessage)
            onMessage();
        return ScriptedDialogs::message(text, caption, icon, buttons);
    }
    std::optional<QString> inputText(const QString& caption, const QString& prompt, const QString& initial,
                                     bool secret) override {
        if (onInput)
            onInput();
        return ScriptedDialogs::inputText(caption, prompt, initial, secret);
    }
    void processEvents() override {
        ++processed;
        if (onProcessEvents)
            onProcessEvents();
    }
};

class WorkflowTest : public ::testing::Test {
public:
    // The database is a file of the embedded engine, or one on the given test server.
    explicit WorkflowTest(const vesk::test::FbServer* server = nullptr);
    ~WorkflowTest() override;

    void login(Who who);
    // The date the date checks see; an invalid date gives the computer's clock back.
    void fixToday(const QDate& day);

    // A producing system's insert: the request, the text and one SIGNS row per signer
    // (DOC1 with SNILS 11111111145, DOC2 with 22222222256).
    void insertDocument(const QString& id, const QStringList& signers = {"DOC1", "DOC2"},
                        const QString& author = QStringLiteral("DOC1"), const QString& number = {});
    // The other attachment runs a statement and commits it.
    qint64 other(const QString& sql, const vesk::test::TestDb* = nullptr) { return t.exec(sql); }
    QVariant value(const QString& sql, const QString& id);
    QByteArray storedXml(const QString& id) {
        return value("select XML from EMD where ID=:ID", id).toByteArray();
    }
    bool isNull(const QString& column, const QString& id);
    QByteArray signatureOf(const QString& id, const QString& signer);

    // The document list (all documents of the organisation, by ID) and the signature list of
    // the current document, as the main window's detail timer loads it.
    fb::Query& list();
    void loadSigns();
    // Folder n of the logged-in user, opened on the document list.
    fb::Query& openFolder(int n);

    // `openssl cms -verify` with the GOST engine against the test CA.
    bool verifies(const QByteArray& signature, const QByteArray& content = Text);
    // Every signature the stored request carries (personal ones and, when present and filled,
    // the organisation's): checksum equal to the CRC-32 of the data and a valid signature of
    // the text.
    int expectSignaturesVerify(const QString& id);

private:
    std::unique_ptr<vesk::test::TestDb> db_;

public:
    vesk::test::TestDb& t;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<fb::Query> qEmd, qSigns;
    Dialogs dialogs;
    QTemporaryDir dir;

private:
    std::optional<vesk::FixedClock> clock_;
};

// The call fails with the database's lock conflict, the error the user reads as "Эта запись
// редактируется другим пользователем.".
void expectLockConflict(const std::function<void()>& call);

using vesk::test::messageOf;

} // namespace wf
