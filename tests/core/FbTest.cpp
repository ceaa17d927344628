#include "core/fb/Fb.h"
#include "core/Errors.h"
#include "tests/common/TestDb.h"

#include <gtest/gtest.h>

using vesk::test::TestDb;

namespace {

void insertUser(TestDb& t, const QString& name, const QString& fam, const QVariant& sert = {}) {
    t.exec(
        QStringLiteral("insert into S_USER (NAME, FAM, IM, OT, ORGANIZATION_ID, LOCALADMIN, SERT, DATE_END) "
                       "values (:NAME, :FAM, 'Иван', 'Иванович', 'ORG1', '+', :SERT, :DATE_END)"),
        {{"NAME", name}, {"FAM", fam}, {"SERT", sert}, {"DATE_END", QVariant()}});
}

} // namespace

TEST(Fb, TextTravelsInWin1251AndBackUnchanged) {
    TestDb t;
    insertUser(t, "IVANOV", "Иванов-Ёлкин «№1»");
    fb::Query q(t.db(), t.tra());
    q.setSql("select NAME, FAM, LOCALADMIN, DATE_END from S_USER\norder by 1");
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.field("FAM").asString(), QString("Иванов-Ёлкин «№1»"));
    EXPECT_EQ(q.field("localadmin").asString(), QString("+"));
    EXPECT_TRUE(q.field("DATE_END").isNull());
    EXPECT_EQ(q.sql().last(), QString("order by 1"));
}

TEST(Fb, BlobsAreReadOnlyWhenAskedAndKeepTheirBytes) {
    TestDb t;
    QByteArray big(200000, 'x');
    big[0] = '\0';
    big[199999] = '\xff';
    insertUser(t, "A", "A", big);
    fb::Query q(t.db(), t.tra());
    q.setSql("select NAME, SERT from S_USER where NAME = :N\norder by 1");
    q.setParam("N", "A");
    q.open();
    EXPECT_EQ(q.fieldType(1), fb::Query::Type::Blob);
    EXPECT_EQ(q.field("SERT").asBytes(), big);
}

TEST(Fb, TypedValuesDatesAndTimestamps) {
    TestDb t;
    const QDateTime ts(QDate(2024, 3, 1), QTime(12, 30, 15));
    t.exec(
        "insert into EMD (ID, LOCALUID, KIND, ORGANIZATION, DOCUMENTNUMBER, CREATIONDATE, DESCRIPTION, XML, "
        "TEXT, P_BIRTHDATE, TRY_COUNT) values ('E1', 'L1', '1', 'ORG1', 'N1', :CD, 'D', :XML, :TEXT, :BD, 3)",
        {{"CD", ts}, {"XML", QByteArray("<x/>")}, {"TEXT", QString("<т/>")}, {"BD", QDate(1980, 5, 17)}});
    fb::Query q(t.db(), t.tra());
    q.setSql("select CREATIONDATE, P_BIRTHDATE, TRY_COUNT, TEXT from EMD");
    q.open();
    EXPECT_EQ(q.field("CREATIONDATE").asDateTime(), ts);
    EXPECT_EQ(q.field("P_BIRTHDATE").asDate(), QDate(1980, 5, 17));
    EXPECT_EQ(q.field("TRY_COUNT").asInteger(), 3);
    EXPECT_EQ(q.field("TEXT").asBytes(), QString("<т/>").toUtf8());
    EXPECT_EQ(q.field("CREATIONDATE").asString(), QString("01.03.2024 12:30:15"));
}

TEST(Fb, LocateAndBookmarks) {
    TestDb t;
    for (const char* n : {"C", "A", "B"})
        insertUser(t, n, n);
    fb::Query q(t.db(), t.tra());
    q.setSql("select NAME from S_USER\norder by 1");
    q.open();
    ASSERT_TRUE(q.locate("NAME", "B"));
    EXPECT_EQ(q.recNo(), 1);
    const int mark = q.bookmark();
    q.first();
    q.gotoBookmark(mark);
    EXPECT_EQ(q.field("NAME").asString(), QString("B"));
    EXPECT_FALSE(q.locate("NAME", "Z"));
}

TEST(Fb, StatementReturnsRowsAffected) {
    TestDb t;
    for (const char* n : {"A", "B", "C"})
        insertUser(t, n, n);
    EXPECT_EQ(t.exec("update S_USER set DOL = :D where NAME <> :N", {{"D", "врач"}, {"N", "A"}}), 2);
    EXPECT_EQ(t.exec("delete from S_USER where NAME = 'Z'"), 0);
}

TEST(Fb, ErrorsCarryTheirStatusCodeAndText) {
    TestDb t;
    insertUser(t, "A", "A");
    struct Case {
        const char* sql;
        int code;
        const char* fragment;
    };
    const Case cases[] = {
        {"insert into S_USER (NAME, FAM, IM, OT, ORGANIZATION_ID) values ('A', 'x', 'x', 'x', 'O')",
         fb::UniqueKey, "PRIMARY or UNIQUE KEY"},
        {"update S_USER set SIGNER = 'x'", fb::CheckViolation, "CHECK constraint CHK_S_USER_RIGHTS "},
        {"select * from NO_SUCH_TABLE", 335544569, "NO_SUCH_TABLE"},
    };
    for (const Case& c : cases) {
        try {
            t.exec(c.sql);
            ADD_FAILURE() << c.sql;
        } catch (const fb::Error& e) {
            EXPECT_EQ(e.code(), c.code) << c.sql << "\n" << e.what();
            EXPECT_TRUE(e.message().contains(c.fragment)) << e.message().toStdString();
        }
        t.tra().rollbackRetaining();
    }
}
