#pragma once

#include "core/DM1.h"
#include "exchange/Soap.h"
#include "tests/common/TestDb.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>
#include <memory>

namespace vesk::test {

QByteArray fixture(const QString& name);

// A fresh database, a data module attached to it as the program attaches, and helpers to put
// documents and signatures in place.
class ExchangeTest : public ::testing::Test {
public:
    ExchangeTest();
    ~ExchangeTest() override;

    void insertEmd(const QString& id, const QByteArray& xml, const QByteArray& text = "<doc>Текст</doc>",
                   const QString& emdrId = {}, const QString& number = QStringLiteral("N1"));
    void insertSign(const QString& emdId, const QString& signerId, const QVariant& snils,
                    const QVariant& text, bool signedNow = true);
    // The EMD row as a dataset positioned on it, as the program's lists hand it over.
    fb::Query& emd(const QString& id);
    QByteArray storedXml(const QString& id);

    TestDb t;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<fb::Query> emdQuery;
};

// The first element on a path of local names below the node (null when any step is missing).
xmlNodePtr at(xmlNodePtr node, std::initializer_list<const char*> path);
xmlNodePtr requestOf(const XmlDocument& doc);
int countChildren(xmlNodePtr parent, const char* localName);

} // namespace vesk::test
