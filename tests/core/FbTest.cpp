/*
 * Runs the fb database layer against the scratch database of a TestDb. Queries and statements are
 * built on t.db() and t.tra(), take named parameters and are read by field name or index. The
 * tests cover text, blob and typed values, cursor moves, rows affected, execute blocks and module
 * definitions, error codes, refused parameters, the setup of a fresh engine root by concurrent
 * programs, and the lifetime of statements held by KeepPrepared. Between steps, commitRetaining
 * makes changes visible and rollbackRetaining undoes a failed one, with the transaction staying
 * usable either way.
 */
#include "core/fb/Fb.h"
#include "core/Errors.h"
#include "tests/common/TestDb.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using vesk::test::TestDb;

namespace {

// Adds one S_USER row with fixed IM, OT, ORGANIZATION_ID and LOCALADMIN '+'. NAME and FAM are
// given, SERT is bound from sert (a null QVariant unless passed), and DATE_END is always null.
void insertUser(TestDb& t, const QString& name, const QString& fam, const QVariant& sert = {}) {
    t.exec(
        QStringLiteral("insert into S_USER (NAME, FAM, IM, OT, ORGANIZATION_ID, LOCALADMIN, SERT, DATE_END) "
                       "values (:NAME, :FAM, 'Иван', 'Иванович', 'ORG1', '+', :SERT, :DATE_END)"),
        {{"NAME", name}, {"FAM", fam}, {"SERT", sert}, {"DATE_END", QVariant()}});
}

} // namespace

TEST(Fb, TextTravelsInWin1251AndBackUnchanged) {
    TestDb t;
    // The family name mixes Cyrillic, Ё, guillemets and the numero sign, so a character lost on
    // the way to Win1251 and back would show in the comparison below.
    insertUser(t, "IVANOV", "Иванов-Ёлкин «№1»");
    fb::Query q(t.db(), t.tra());
    q.setSql("select NAME, FAM, LOCALADMIN, DATE_END from S_USER\norder by 1");
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.field("FAM").asString(), QString("Иванов-Ёлкин «№1»"));
    // The field is found under a lower-case name, so lookup by name ignores case.
    EXPECT_EQ(q.field("localadmin").asString(), QString("+"));
    EXPECT_TRUE(q.field("DATE_END").isNull());
    // sql() holds the statement split at its newline: the last line is "order by 1".
    EXPECT_EQ(q.sql().last(), QString("order by 1"));
}

TEST(Fb, BlobsAreReadOnlyWhenAskedAndKeepTheirBytes) {
    TestDb t;
    // A zero first byte and a 0xff last byte would expose any cut at a terminator or any change of
    // high bytes in the 200000-byte blob.
    QByteArray big(200000, 'x');
    big[0] = '\0';
    big[199999] = '\xff';
    insertUser(t, "A", "A", big);
    fb::Query q(t.db(), t.tra());
    q.setSql("select NAME, SERT from S_USER where NAME = :N\norder by 1");
    q.setParam("N", "A");
    q.open();
    // Field indexes count from zero, so 1 is SERT.
    EXPECT_EQ(q.fieldType(1), fb::Query::Type::Blob);
    EXPECT_EQ(q.field("SERT").asBytes(), big);

    // Within a limit: the whole value, or nothing for a longer one (whose reading stops there).
    fb::Query again(t.db(), t.tra());
    again.setSql("select NAME, SERT from S_USER where NAME = 'A'\norder by 1");
    again.open();
    // asBytesUpTo yields a value only when it fits the limit: 199999 is one byte short of the
    // blob's 200000, so nothing comes back, and neither does anything for 0.
    EXPECT_FALSE(again.field("SERT").asBytesUpTo(199999));
    EXPECT_FALSE(again.field("SERT").asBytesUpTo(0));
    EXPECT_EQ(again.field("SERT").asBytesUpTo(200000), big);
    // The limit holds even after the full value was read at 200000, so a cached value is still not
    // returned past it.
    EXPECT_FALSE(again.field("SERT").asBytesUpTo(1000)) << "a value read before is held to the limit as well";
    // A plain column obeys the same rule: NAME "A" has one byte, so a limit of 1 returns it and 0
    // does not.
    EXPECT_EQ(again.field("NAME").asBytesUpTo(1), QByteArray("A"));
    EXPECT_FALSE(again.field("NAME").asBytesUpTo(0));
}

TEST(Fb, TypedValuesDatesAndTimestamps) {
    TestDb t;
    const QDateTime ts(QDate(2024, 3, 1), QTime(12, 30, 15));
    // CREATIONDATE is bound from a QDateTime with seconds, P_BIRTHDATE from a QDate, XML from
    // bytes and TEXT from a QString.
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
    // TEXT, bound as a QString, reads back as exactly its UTF-8 bytes.
    EXPECT_EQ(q.field("TEXT").asBytes(), QString("<т/>").toUtf8());
    // asString on a timestamp gives day.month.year hours:minutes:seconds, with two-digit day and
    // month.
    EXPECT_EQ(q.field("CREATIONDATE").asString(), QString("01.03.2024 12:30:15"));
}

TEST(Fb, LocateAndBookmarks) {
    TestDb t;
    // Rows are inserted as C, A, B so that only the ORDER BY puts them in A, B, C order.
    for (const char* n : {"C", "A", "B"})
        insertUser(t, n, n);
    fb::Query q(t.db(), t.tra());
    q.setSql("select NAME from S_USER\norder by 1");
    q.open();
    ASSERT_TRUE(q.locate("NAME", "B"));
    // recNo counts from zero: B is the second row after sorting, hence 1.
    EXPECT_EQ(q.recNo(), 1);
    const int mark = q.bookmark();
    q.first();
    // gotoBookmark returns from the first row to the row saved by bookmark().
    q.gotoBookmark(mark);
    EXPECT_EQ(q.field("NAME").asString(), QString("B"));
    EXPECT_FALSE(q.locate("NAME", "Z"));
}

// exec returns the count of rows the statement changed.
TEST(Fb, StatementReturnsRowsAffected) {
    TestDb t;
    for (const char* n : {"A", "B", "C"})
        insertUser(t, n, n);
    // NAME <> 'A' matches B and C, so 2 rows change.
    EXPECT_EQ(t.exec("update S_USER set DOL = :D where NAME <> :N", {{"D", "врач"}, {"N", "A"}}), 2);
    // A delete that matches no row reports 0, not an error.
    EXPECT_EQ(t.exec("delete from S_USER where NAME = 'Z'"), 0);
}

// A blob parameter small enough travels inside the statement's message and the server makes the
// blob, a larger one is written as a blob of its own first; either way the stored bytes are the
// ones given, in a text blob (kept as they are, never transliterated) and in a binary one, also
// when two values would not fit one message together.
TEST(Fb, BlobParametersKeepTheirBytesWhicheverWayTheyTravel) {
    TestDb t;
    QByteArray everyByte;
    // Holds each of the 256 byte values once, so binary data includes zero and every high byte.
    for (int i = 0; i < 256; ++i)
        everyByte += char(i);
    // Repeats pattern until size is reached and cuts to exactly size: size 0 gives an empty array
    // and size 1 the pattern's first byte.
    auto bytesOf = [&](qsizetype size, const QByteArray& pattern) {
        QByteArray out;
        while (out.size() < size)
            out += pattern;
        out.truncate(size);
        return out;
    };
    const QByteArray utf8 = QString("Заключение врача «№1» ").toUtf8();
    // The sizes run from empty through the neighbours 32765 and 32766 up to 70000.
    for (const qsizetype size :
         {qsizetype(0), qsizetype(1), qsizetype(32765), qsizetype(32766), qsizetype(70000)}) {
        SCOPED_TRACE(size);
        // The text value adds non-UTF-8 bytes after the Cyrillic UTF-8, so any transliteration of
        // the text blob would alter it.
        const QByteArray text = bytesOf(size, utf8 + everyByte), binary = bytesOf(size, everyByte);
        // Both tables are emptied each round so that the single-row scalar reads below see only
        // this round's values.
        t.exec("delete from EMD");
        t.exec("delete from S_USER");
        t.exec(
            "insert into EMD (ID, LOCALUID, KIND, ORGANIZATION, DOCUMENTNUMBER, CREATIONDATE, DESCRIPTION, "
            "XML, TEXT) values ('E1', 'L1', '1', 'ORG1', 'N1', current_timestamp, 'D', :XML, :TEXT)",
            {{"XML", text}, {"TEXT", QString::fromUtf8(utf8)}});
        insertUser(t, "A", "A", binary);
        EXPECT_EQ(t.scalar("select XML from EMD").toByteArray(), text);
        // TEXT is bound from a QString and comes back as its UTF-8 bytes.
        EXPECT_EQ(t.scalar("select TEXT from EMD").toByteArray(), utf8);
        EXPECT_EQ(t.scalar("select SERT from S_USER").toByteArray(), binary);
    }
    // Each of the two values is 32000 bytes, bound together in one update.
    const QByteArray first = bytesOf(32000, everyByte), second = bytesOf(32000, utf8);
    t.exec("update EMD set XML = :XML, TEXT = :TEXT", {{"XML", first}, {"TEXT", second}});
    EXPECT_EQ(t.scalar("select XML from EMD").toByteArray(), first);
    EXPECT_EQ(t.scalar("select TEXT from EMD").toByteArray(), second);
}

// In an execute block only the input parameter list takes values; its body names the block's own
// variables with a colon. What the block returns is read by name.
TEST(Fb, ExecuteBlockTakesValuesInItsHeadAndReturnsItsOutputs) {
    TestDb t;
    insertUser(t, "A", "Иванов");
    fb::Statement st(t.db(), t.tra());
    // The string literal ':NAME -- :DOL' and N = :N + 1 test that colon names inside quotes, and
    // the body's own variables, are not taken as parameters and that "--" inside quotes starts no
    // comment.
    st.setSql("execute block (V_NAME varchar(20) = :NAME, V_DOL varchar(100) = :DOL)\n"
              "returns (CHANGED integer, FAM varchar(40), SAID varchar(20))\n"
              "as\n"
              "declare N integer = 0;\n"
              "begin\n"
              "  update S_USER set DOL = :V_DOL where NAME = :V_NAME;\n"
              "  CHANGED = row_count;\n"
              "  select FAM from S_USER where NAME = :V_NAME into :FAM;\n"
              "  SAID = ':NAME -- :DOL';\n"
              "  N = :N + 1;\n"
              "  suspend;\n"
              "end");
    st.setParam("NAME", "A");
    st.setParam("DOL", "врач");
    st.run();
    EXPECT_EQ(st.output("CHANGED").toLongLong(), 1);
    // Output names are matched regardless of case: "fam" finds FAM.
    EXPECT_EQ(st.output("fam").toString(), QString("Иванов"));
    EXPECT_EQ(st.output("SAID").toString(), QString(":NAME -- :DOL"));
    EXPECT_EQ(t.scalar("select DOL from S_USER").toString(), QString("врач"));
    // Asking for an output the block does not return throws MessageError.
    EXPECT_THROW(st.output("MISSING"), vesk::MessageError);
}

// The definition of a procedure or trigger takes no values: its body's variables stay as written.
TEST(Fb, AModulesDefinitionIsRunAsWritten) {
    TestDb t;
    insertUser(t, "A", "Иванов");
    fb::Statement st(t.db(), t.tra());
    st.setSql("create procedure FAM_OF (V_NAME varchar(20)) returns (FAM varchar(40))\n"
              "as\n"
              "begin\n"
              "  select FAM from S_USER where NAME = :V_NAME into :FAM;\n"
              "  suspend;\n"
              "end");
    // The definition runs with no parameters set, so :V_NAME and :FAM in the body reach the server
    // unchanged.
    st.run();
    // The new procedure is committed, with the transaction retained, before the next statement
    // calls it.
    t.tra().commitRetaining();
    EXPECT_EQ(t.scalar("select FAM from FAM_OF(:N)", {{"N", "A"}}).toString(), QString("Иванов"));
    st.setSql("create or alter trigger S_USER_DOL for S_USER before update as\n"
              "begin\n"
              "  new.DOL = coalesce(:new.DOL, 'нет');\n"
              "end");
    st.run();
    t.tra().commitRetaining();
    // Setting DOL to null fires the trigger, which stores 'нет' instead.
    t.exec("update S_USER set DOL = null");
    EXPECT_EQ(t.scalar("select DOL from S_USER").toString(), QString("нет"));
}

TEST(Fb, ErrorsCarryTheirStatusCodeAndText) {
    TestDb t;
    // Row 'A' already exists, so the first case inserts a duplicate primary key.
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
            // Reached only if the statement raised no error.
            ADD_FAILURE() << c.sql;
        } catch (const fb::Error& e) {
            // e.what() is printed beside the SQL when the code differs, to show the server's text.
            EXPECT_EQ(e.code(), c.code) << c.sql << "\n" << e.what();
            EXPECT_TRUE(e.message().contains(c.fragment)) << e.message().toStdString();
        }
        // Each failed statement is undone with the transaction kept, so every case starts from the
        // same data.
        t.tra().rollbackRetaining();
    }
}

// Values that cannot be bound are refused before the statement runs, with a message that says
// why; the statement can be used again afterwards.
TEST(Fb, ParametersThatCannotBeBoundAreRefusedClearly) {
    TestDb t;
    insertUser(t, "A", "A");
    struct Case {
        const char* name;
        QVariant value;
        QString message;
    };
    const QList<Case> cases{
        {"text longer than its two length bytes", QString(70000, QChar(u'ж')),
         "Значение параметра запроса N длиннее 65535 байт."},
        {"bytes longer than their two length bytes", QByteArray(65536, 'x'),
         "Значение параметра запроса N длиннее 65535 байт."},
        {"a type the database has not", QVariant::fromValue(QStringList{"x"}),
         "Неподдерживаемый тип параметра запроса: QStringList"},
    };
    fb::Query q(t.db(), t.tra());
    q.setSql("select NAME from S_USER where FAM = :N\norder by 1");
    for (const Case& c : cases) {
        q.setParam("N", c.value);
        try {
            q.open();
            ADD_FAILURE() << c.name;
        } catch (const vesk::MessageError& e) {
            EXPECT_EQ(e.message(), c.message) << c.name;
        }
        // The query is closed after each refusal, then reused for the next case.
        q.close();
    }
    // After three refusals the same query still binds a valid value and finds the single row whose
    // FAM is 'A'.
    q.setParam("N", "A");
    q.open();
    EXPECT_EQ(q.recordCount(), 1);
}

// Programs that start together on a root nobody has set up yet all open the database in the same
// server mode: none reads a half-written configuration.
TEST(Fb, ProgramsStartingTogetherShareAFreshEngineRoot) {
    TestDb t;
    QTemporaryDir roots;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // FIREBIRD is removed from the children's environment, so each probe works only with the root
    // passed to it.
    env.remove("FIREBIRD");
    // Each of three rounds uses a new subfolder, so every round starts on a root that nobody has
    // set up.
    for (int round = 0; round < 3; ++round) {
        const QString root = roots.filePath(QString::number(round));
        std::vector<std::unique_ptr<QProcess>> programs;
        // Eight probes start before any is waited on, so their setups run at the same time.
        for (int i = 0; i < 8; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(env);
            p->start(FB_ROOT_PROBE, {root, t.path(), TestDb::User, TestDb::Password});
            programs.push_back(std::move(p));
        }
        for (auto& p : programs) {
            // Each child gets up to 60 seconds; its stderr is printed if it exits with a nonzero
            // code.
            ASSERT_TRUE(p->waitForFinished(60000));
            EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        }
        QFile conf(root + "/firebird.conf");
        ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
        // The configuration must be exactly this one line, which shows that no program left a
        // partial or doubled file.
        EXPECT_EQ(conf.readAll(), "ServerMode = SuperClassic\n");
        EXPECT_TRUE(QFileInfo(root + "/intl/libfbintl.so").isFile());
        // The intl library must be a real copy in the root, not a symbolic link.
        EXPECT_FALSE(QFileInfo(root + "/intl/libfbintl.so").isSymLink());
        // No .tmp entries may remain in the root or in intl once all programs have finished.
        EXPECT_TRUE(QDir(root).entryList({"*.tmp"}, QDir::AllEntries | QDir::System).isEmpty());
        EXPECT_TRUE(QDir(root + "/intl").entryList({"*.tmp"}).isEmpty());
    }
    EXPECT_TRUE(QFileInfo(fb::systemFolder() + "/plugins").isDir()) << fb::systemFolder().toStdString();
}

// Batch work keeps its statements prepared and reuses them with new values; once the batch ends
// they are released.
TEST(Fb, KeptStatementsServeRepeatsAndAreReleasedWhenTheBatchEnds) {
    TestDb t;
    t.exec("create table T (N integer not null primary key, S varchar(10))");
    // The engine's own list of this connection's prepared statements, read in a transaction of
    // its own: the list is a snapshot taken once per transaction.
    auto prepared = [&](const char* start) {
        fb::Transaction fresh(t.db());
        fresh.start();
        fb::Query q(t.db(), fresh);
        q.setSql("select count(*) from MON$STATEMENTS where MON$ATTACHMENT_ID = current_connection "
                 "and MON$SQL_TEXT starting with :START");
        q.setParam("START", start);
        q.open();
        // count(*) comes back as the first and only field, read by index 0.
        const int count = q.field(0).asInteger();
        q.close();
        fresh.commit();
        return count;
    };
    // Each call runs the same select text with a new N, which KeepPrepared is expected to prepare
    // only once.
    auto value = [&](int n) { return t.scalar("select S from T where N = :N", {{"N", n}}); };
    {
        fb::KeepPrepared keep(t.db());
        fb::Statement insert(t.db(), t.tra());
        insert.setSql(QStringLiteral("insert into T (N, S) values (:N, :S)"));
        // S is bound as a QString, then as bytes, then as a null QVariant that stores null.
        for (const auto& [n, s] :
             {std::pair{1, QVariant("один")}, {2, QVariant(QByteArray("two"))}, {3, {}}}) {
            // Parameters are cleared so that nothing from the previous row carries over.
            insert.params().clear();
            insert.setParam("N", n);
            insert.setParam("S", s);
            EXPECT_EQ(insert.execute(), 1);
        }
        t.tra().commitRetaining();
        // A kept statement that failed is as good as before.
        insert.setParam("N", 1);
        EXPECT_THROW(insert.execute(), fb::Error);
        // Undoes the failed insert while keeping the transaction, before the kept statement is
        // reused.
        t.tra().rollbackRetaining();
        insert.setParam("N", 4);
        insert.setParam("S", "четыре");
        EXPECT_EQ(insert.execute(), 1);
        t.tra().commitRetaining();

        EXPECT_EQ(value(1).toString(), QString("один"));
        EXPECT_EQ(value(2).toString(), QString("two"));
        EXPECT_TRUE(value(3).isNull());
        EXPECT_EQ(value(4).toString(), QString("четыре"));
        // Five inserts and four selects each left one prepared statement on the server while the
        // batch lasts.
        EXPECT_EQ(prepared("insert into T"), 1);
        EXPECT_EQ(prepared("select S from T"), 1);
    }
    // Once keep has gone out of scope, neither statement remains prepared.
    EXPECT_EQ(prepared("insert into T"), 0);
    EXPECT_EQ(prepared("select S from T"), 0);
}

TEST(Fb, DisconnectingDuringABatchReleasesItsStatements) {
    TestDb t;
    fb::KeepPrepared keep(t.db());
    EXPECT_EQ(t.scalar("select count(*) from S_USER").toInt(), 0);
    // The transaction ends before the connection drops, and a new one starts after reconnecting.
    t.tra().commit();
    t.db().disconnect();
    t.db().connect();
    t.tra().start();
    // A query still runs after reconnecting while keep is alive, so statements kept from the old
    // connection do not get in its way.
    EXPECT_EQ(t.scalar("select count(*) from S_USER").toInt(), 0);
}
