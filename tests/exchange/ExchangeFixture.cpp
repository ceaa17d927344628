/*
 * Gives every exchange test a fresh database from TestDb and a data module connected to it with
 * the test credentials, a transaction started and the global DM pointing at it. Login state is
 * cleared when the fixture is built and again when it is torn down. The insert helpers write EMD
 * and SIGNS rows through t. emd() opens a query on the module's own connection and transaction,
 * and each call replaces the previous query.
 */
#include "tests/exchange/ExchangeFixture.h"

namespace vesk::test {

QByteArray fixture(const QString& name) {
    // Names are relative to the sources' tests/exchange directory.
    return readSource(QStringLiteral("tests/exchange/") + name);
}

ExchangeTest::ExchangeTest() : dm(std::make_unique<TDM>()) {
    dm->Database.setDatabaseName(t.path());
    dm->Database.setUserName(TestDb::User);
    dm->Database.setPassword(TestDb::Password);
    dm->Database.connect();
    dm->Transaction.start();
    // The global DM is set only after the connection and transaction exist, and reset to null in
    // the destructor.
    DM = dm.get();
    ClearLoginState();
}

ExchangeTest::~ExchangeTest() {
    // The query is released before the module it reads through.
    emdQuery.reset();
    ClearLoginState();
    DM = nullptr;
}

void ExchangeTest::insertEmd(const QString& id, const QByteArray& xml, const QByteArray& text,
                             const QString& emdrId, const QString& number) {
    // The ID also fills LOCALUID; kind, organisation and description are fixed values.
    t.exec(QStringLiteral("insert into EMD (ID, LOCALUID, KIND, ORGANIZATION, DOCUMENTNUMBER, CREATIONDATE, "
                          "DESCRIPTION, XML, TEXT, EMDRID) values (:ID, :ID, '1', 'ORG1', :NUM, "
                          "current_timestamp, 'Документ', :XML, :TEXT, :EMDRID)"),
           {{"ID", id},
            {"NUM", number},
            {"XML", xml},
            {"TEXT", text},
            {"EMDRID", emdrId.isEmpty() ? QVariant() : QVariant(emdrId)}});
}

void ExchangeTest::insertSign(const QString& emdId, const QString& signerId, const QVariant& snils,
                              const QVariant& text, bool signedNow) {
    // TS_SIGN is written as SQL text, either current_timestamp or null, so a signature can be left
    // unsigned.
    t.exec(QStringLiteral(
               "insert into SIGNS (EMDID, SIGNER_ID, SIGNER_SS, TS_SIGN, TEXT) values (:EMDID, :SIGNER, "
               ":SS, %1, :TEXT)")
               .arg(signedNow ? QStringLiteral("current_timestamp") : QStringLiteral("null")),
           {{"EMDID", emdId}, {"SIGNER", signerId}, {"SS", snils}, {"TEXT", text}});
}

fb::Query& ExchangeTest::emd(const QString& id) {
    // Replaces the query of any earlier call, so the returned reference is good only until the
    // next call.
    emdQuery = std::make_unique<fb::Query>(dm->Database, dm->Transaction);
    emdQuery->setSql(QStringLiteral("select * from EMD where ID = :ID\norder by 1"));
    emdQuery->setParam(QStringLiteral("ID"), id);
    emdQuery->open();
    return *emdQuery;
}

QByteArray ExchangeTest::storedXml(const QString& id) {
    return t.scalar(QStringLiteral("select XML from EMD where ID = :ID"), {{"ID", id}}).toByteArray();
}

xmlNodePtr at(xmlNodePtr node, std::initializer_list<const char*> path) {
    // Each name is looked up below the node the previous step found.
    for (const char* name : path)
        node = SelectNode(node, QString::fromLatin1(name));
    return node;
}

xmlNodePtr requestOf(const XmlDocument& doc) {
    return at(doc.documentElement(), {"Body", "registerDocumentRequest"});
}

int countChildren(xmlNodePtr parent, const char* localName) {
    int n = 0;
    // Only direct children are counted; a null parent gives 0.
    for (xmlNodePtr c = parent ? parent->children : nullptr; c; c = c->next)
        n += hasLocalName(c, QString::fromLatin1(localName)) ? 1 : 0;
    return n;
}

} // namespace vesk::test
