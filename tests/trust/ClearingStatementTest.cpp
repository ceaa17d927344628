// The regional node's clearing statement as a hostile node would write it: read by Firebird's
// lexical rules, refused outside its one shape with nothing run, and run as written from its tree
// with our own conditions outside the node's.

#include "workspace/ClearingStatement.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "tests/common/Raised.h"
#include "tests/common/TestDb.h"
#include "tests/workflow/LoopbackNode.h"
#include "tests/workspace/WsFixture.h"
#include "tools/nodestub/NodeStub.h"
#include "workspace/FirebirdTokens.h"
#include "workspace/SendCommands.h"

#include <QMap>
#include <gtest/gtest.h>

using vesk::test::messageOf;
using vesk::ws::SqlToken;

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

const QString Refused = QStringLiteral("Сервис очистки ошибок вернул недопустимый оператор SQL: ");

// Tokens as "<kind>:<text>", blank-separated: W word, Q quoted name, S string, H hex string,
// N number, X hex number, I introducer, Y symbol, C comment, ! what Firebird would not read.
QString tokens(const QString& sql) {
    QStringList out;
    for (const SqlToken& t : vesk::ws::FirebirdTokens(sql)) {
        if (t.kind == SqlToken::Kind::End)
            break;
        out << QString(QStringLiteral("WQSHNXIYC!").at(int(t.kind))) + u':' + t.text;
    }
    return out.join(u' ');
}

} // namespace

// Every literal form Firebird 3 knows, with the value the engine itself gives it.
TEST(ClearingTokens, LiteralsReadAsTheEngineReadsThem) {
    vesk::test::TestDb db;
    const QStringList literals{
        "'plain'",
        "'it''s'",
        "''",
        "q'{a'b}'",
        "Q'<x>'",
        "q'(a)b)'",
        "q'[]'",
        "q'xabcx'",
        "q'aa'",
        "q''''",
        "q' a '",
        "q'{abc{def}ghi}'",
        "q'!That's a string!'",
        "'--'",
        "q'{/*}'",
        "'ЭП МО не верна'",
        "q'{Сервис (временно)}'",
    };
    for (const QString& literal : literals) {
        const std::vector<SqlToken> t = vesk::ws::FirebirdTokens(literal);
        ASSERT_EQ(t.size(), 2u) << literal.toStdString();
        EXPECT_EQ(t[0].kind, SqlToken::Kind::String) << literal.toStdString();
        EXPECT_EQ(t[0].end, literal.size()) << literal.toStdString();
        EXPECT_EQ(t[0].text, db.scalar("select " + literal + " from RDB$DATABASE").toString())
            << literal.toStdString();
    }
}

TEST(ClearingTokens, StatementsCutAsTheEngineCutsThem) {
    struct Case {
        const char* sql;
        const char* tokens;
    };
    const Case cases[] = {
        {"update EMD set", "W:UPDATE W:EMD W:SET"},
        {"\"Error\"=\"A\"\"B\"", "Q:Error Y:= Q:A\"B"},
        {"_win1251 'x' _win1251'y'", "I:_ W:WIN1251 S:x I:_ W:WIN1251 S:y"},
        {"x'4142' 0x1F X'' x'414'", "H:4142 X:0x1F H: !:неверная шестнадцатеричная строка"},
        {"1 1.5 .5 1. 2e3 1.5E-3 12abc", "N:1 N:1.5 N:.5 N:1. N:2e3 N:1.5E-3 N:12 W:ABC"},
        {"1e", "!:неверное число"},
        {"1.2.3", "!:неверное число"},
        {"a<>b!=c^=d<=e>=f||g", "W:A Y:<> W:B Y:!= W:C Y:^= W:D Y:<= W:E Y:>= W:F Y:|| W:G"},
        {"1--2\n3", "N:1 C: N:3"},
        {"1 /* ' ) */ 2", "N:1 C: N:2"},
        {"'--' '/*'", "S:-- S:/*"},
        {"q'{a'}' )", "S:a' Y:)"},
        {"q'{a'", "!:незакрытая строка"},
        {"q'x'", "W:Q S:x"},
        {"'open", "!:незакрытая строка"},
        {"\"open", "!:незакрытое имя в кавычках"},
        {"\"\"", "!:пустое имя в кавычках"},
        {"/* open", "!:незакрытый комментарий"},
        {"{1}", "!:недопустимый символ"},
        {"a\vb", "W:A !:недопустимый символ"},
        {"'😀'", "!:строка с символом вне кодировки WIN1251"},
        {"ЕМД", "!:недопустимый символ"},
        {"a;b", "W:A Y:; W:B"},
        {"rdb$get_context", "W:RDB$GET_CONTEXT"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokens(QString::fromUtf8(c.sql)), QString::fromUtf8(c.tokens)) << c.sql;
}

// The one refusal names the first thing refused, where it stands.
TEST(ClearingStatement, RefusalNamesTheFirstThingRefused) {
    struct Case {
        const char* sql;
        const char* refusal; // after the common beginning, before ".\r\nОшибки не очищены."
    };
    const Case cases[] = {
        {"", "конец оператора в позиции 1: ожидался оператор update EMD set ... where ..."},
        {"delete from EMD", "«delete» в позиции 1: ожидался оператор update EMD set ... where ..."},
        {"update SIGNS set TEXT=null where 1=1", "«SIGNS» в позиции 8: изменять можно только таблицу EMD"},
        {"update EMD E set TS_SEND=null where 1=1", "«E» в позиции 12: ожидалось «set»"},
        {"update EMD set XML=null where 1=1", "«XML» в позиции 16: это поле очистка ошибок не меняет"},
        {"update EMD set EMD.ORGANIZATION='ORG1' where 1=1",
         "«ORGANIZATION» в позиции 20: это поле очистка ошибок не меняет"},
        {"update EMD set TS_SEND=null, TS_SEND=null where 1=1",
         "«TS_SEND» в позиции 30: поле уже есть в списке set"},
        {"update EMD set TS_SEND=null", "конец оператора в позиции 28: ожидалось «where»"},
        {"update EMD set ERROR=TEXT_RESPONSE where 1=1",
         "«TEXT_RESPONSE» в позиции 22: значение может быть только постоянным: строка, число, null, дата или "
         "время"},
        {"update EMD set TRY_COUNT=gen_id(G, 1) where 1=1",
         "«gen_id» в позиции 26: обращение к генератору не допускается"},
        {"update EMD set TS_SEND=null where TRY_COUNT < next value for G",
         "«next» в позиции 47: обращение к генератору не допускается"},
        {"update EMD set TS_SEND=null where ERROR=(select first 1 PASSW from S_USER)",
         "«select» в позиции 42: подзапросы не допускаются"},
        {"update EMD set TS_SEND=null where S_USER.PASSW='x'",
         "«S_USER» в позиции 35: другие таблицы не допускаются"},
        {"update EMD set TS_SEND=null where PASSW='x'",
         "«PASSW» в позиции 35: такого поля нет в таблице EMD"},
        {"update EMD set TS_SEND=null where \"ts_send\" is null",
         "«\"ts_send\"» в позиции 35: такого поля нет в таблице EMD"},
        {"update EMD set TS_SEND=null where current_user='SYSDBA'",
         "«current_user» в позиции 35: контекстные переменные не допускаются"},
        {"update EMD set TS_SEND=null where rdb$get_context('SYSTEM', 'DB_NAME') is null",
         "«rdb$get_context» в позиции 35: контекстные переменные не допускаются"},
        {"update EMD set TS_SEND=null where lpad(ERROR, 100000000) is null",
         "«lpad» в позиции 35: из функций допускаются только upper, lower, coalesce, cast и dateadd"},
        {"update EMD set TS_SEND=null where 1=1 -- and more", "«-- and more» в позиции 39: комментарии не "
                                                              "допускаются"},
        {"update EMD set TS_SEND=null where 1=1 /* ) or (1=1 */",
         "«/* ) or (1=1 */» в позиции 39: комментарии не допускаются"},
        {"update EMD set TS_SEND=null where 1=1; delete from EMD",
         "«;» в позиции 38: допускается один оператор, без «;»"},
        {"update EMD set TS_SEND=null where 1=1;", "«;» в позиции 38: допускается один оператор, без «;»"},
        {"update EMD set ERROR=null where 1=1) or (1=1", "«)» в позиции 36: лишняя закрывающая скобка"},
        {"update EMD set TS_SEND=null where 1=1 or ERROR = q'{'}') or (1=1 or ERROR = q'{'}'",
         "«)» в позиции 56: лишняя закрывающая скобка"},
        {"update EMD set TS_SEND=null where ERROR='не закрыта",
         "«'не закрыта» в позиции 41: незакрытая строка"},
        {"update EMD set TS_SEND=null where ERROR=_utf8 'x'",
         "«utf8» в позиции 42: допускается только кодировка соединения WIN1251"},
        {"update EMD set TS_SEND=null where ERROR=x'41'", "«x'41'» в позиции 41: шестнадцатеричная запись не "
                                                          "допускается"},
        {"update EMD set TRY_COUNT=99999999999999999999 where 1=1",
         "«99999999999999999999» в позиции 26: число вне допустимого диапазона"},
        {"update EMD set TS_SEND=null where ERROR similar to 'x'",
         "«similar» в позиции 41: ожидалось сравнение: =, <>, <, >, <=, >=, like, starting with, containing, "
         "is null, in, between"},
        {"update EMD set TS_SEND=null where TRY_COUNT ^= 1",
         "«^=» в позиции 45: ожидалось сравнение: =, <>, <, >, <=, >=, like, starting with, containing, "
         "is null, in, between"},
        {"update EMD set TS_SEND=null where cast(ERROR as D_TEXT) is null",
         "«D_TEXT» в позиции 49: тип не допускается: можно varchar, char, integer, bigint, smallint, "
         "numeric, "
         "decimal, double precision, float, date, time, timestamp"},
        {"update EMD set TS_SEND=null where 1=1 order by ID",
         "«order» в позиции 39: ожидался конец оператора"},
        {"update EMD set TS_SEND=null where 1=1 returning ID",
         "«returning» в позиции 39: ожидался конец оператора"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(messageOf([&] { vesk::ws::ParseClearingStatement(QString::fromUtf8(c.sql)); }),
                  Refused + QString::fromUtf8(c.refusal) + QStringLiteral(".\r\nОшибки не очищены."))
            << c.sql;

    const QString deep = "update EMD set TS_SEND=null where " + QString(70, u'(') + "1=1" + QString(70, u')');
    EXPECT_TRUE(
        messageOf([&] { vesk::ws::ParseClearingStatement(deep); }).contains("слишком глубокая вложенность"));
    const QString huge = "update EMD set TS_SEND=null where ERROR in ('" + QString(70000, u'x') + "')";
    EXPECT_TRUE(
        messageOf([&] { vesk::ws::ParseClearingStatement(huge); }).contains("оператор длиннее 65535"));
}

// Written back, a statement reads as the same tree; what runs carries no text of the node's.
TEST(ClearingStatement, WrittenBackItReadsTheSame) {
    struct Case {
        const char* sql;
        const char* text; // written back with the literals in place
    };
    const Case cases[] = {
        {"UPDATE emd SET emd.TS_SEND = NULL, \"TRY_COUNT\"=0 WHERE ERROR STARTING 'Серв'",
         "update EMD set TS_SEND = null, TRY_COUNT = 0 where ERROR starting with 'Серв'"},
        {"update EMD set ERROR = q'{it's (x)}' || _win1251 'y', TRY_COUNT = -(1 + 2.50) * 3e2 / .5 - -1 "
         "where (TRY_COUNT) = 1",
         "update EMD set ERROR = 'it''s (x)' || 'y', TRY_COUNT = ((-(1 + 2.50)) * 3e2 / .5) - (-1) where "
         "TRY_COUNT = 1"},
        {"update EMD set TS_SEND=null where EMDRID is not null and not ERROR is null",
         "update EMD set TS_SEND = null where EMDRID is not null and not ERROR is null"},
        {"update EMD set TS_SEND=null where ID = 1 or (KIND = 2 or TS = 3) and not (ID = 4 and KIND = 5)",
         "update EMD set TS_SEND = null where ID = 1 or ((KIND = 2 or TS = 3) and not (ID = 4 and KIND = "
         "5))"},
        {"update EMD set TS_SEND=null where ((TRY_COUNT + 1) * 2 >= 4 or not not ERROR is null) and "
         "ERROR not like 'a\\_%' escape '\\' and KIND not in ('1', 2) and TRY_COUNT not between 0 and 1",
         "update EMD set TS_SEND = null where ((TRY_COUNT + 1) * 2 >= 4 or not not ERROR is null) and ERROR "
         "not like 'a\\_%' escape '\\' and KIND not in ('1', 2) and TRY_COUNT not between 0 and 1"},
        {"update EMD set TS_GETDOCUMENTFILE = dateadd(1 day to current_date) where TS > dateadd(week, -1, "
         "current_timestamp) and cast(TRY_COUNT as int) <> cast('0' as numeric(5, 2)) and upper(ERROR) "
         "containing lower('x') and coalesce(SEMD_BETA, '-', '+') != '+'",
         "update EMD set TS_GETDOCUMENTFILE = dateadd(DAY, 1, current_date) where TS > dateadd(WEEK, -1, "
         "current_timestamp) and cast(TRY_COUNT as INTEGER) <> cast('0' as NUMERIC(5,2)) and upper(ERROR) "
         "containing lower('x') and coalesce(SEMD_BETA, '-', '+') <> '+'"},
    };
    for (const Case& c : cases) {
        const QString sql = QString::fromUtf8(c.sql);
        vesk::ws::SqlNode tree;
        ASSERT_EQ(messageOf([&] { tree = vesk::ws::ParseClearingStatement(sql); }), "no exception") << c.sql;
        const QString text = vesk::ws::ClearingStatementText(tree);
        if (c.text) {
            EXPECT_EQ(text, QString::fromUtf8(c.text));
        }
        EXPECT_EQ(vesk::ws::ParseClearingStatement(text), tree) << text.toStdString();
    }

    const vesk::ws::BoundStatement run = vesk::ws::ClearingStatementToRun(
        vesk::ws::ParseClearingStatement(
            "update EMD set ERROR = 'снято', TRY_COUNT = 0 where ERROR = q'{x')}' or "
            "TRY_COUNT > 1.5"),
        "ORG1", QStringLiteral("L1"));
    EXPECT_EQ(run.sql, "update EMD set ERROR = cast(:L1 as varchar(5) character set WIN1251), TRY_COUNT = "
                       "cast(:L2 as bigint) where (ERROR = cast(:L3 as varchar(3) character set WIN1251) or "
                       "TRY_COUNT > cast(:L4 as numeric(18,1))) and ORGANIZATION = :VESK_ORGANIZATION and "
                       "SIGNER_ID = :VESK_SIGNER_ID");
    const SqlParams expected{{"L1", QStringLiteral("снято")},
                             {"L2", qlonglong(0)},
                             {"L3", QStringLiteral("x')")},
                             {"L4", QStringLiteral("1.5")},
                             {"VESK_ORGANIZATION", QStringLiteral("ORG1")},
                             {"VESK_SIGNER_ID", QStringLiteral("L1")}};
    EXPECT_EQ(run.params, expected);
}

namespace {

// Documents of the organisation ORG1 sent and refused for a passing failure of the register,
// and the rows around them that a clearing must not reach.
class ClearingOnDatabase : public vesk::test::WsFixture {
protected:
    const QString Error = QStringLiteral("Сервис временно недоступен, повторите отправку позже");

    void SetUp() override {
        WsFixture::SetUp();
        db.exec("create sequence G_HOSTILE");
        addDocuments();
        list = std::make_unique<fb::Query>(dm->Database, dm->Transaction);
        list->setSql(QStringLiteral("select ID from EMD\norder by 1"));
    }

    void addDocuments() {
        db.exec("delete from EMD");
        struct Row {
            const char *id, *author, *org, *emdrid, *error;
        };
        const Row rows[] = {
            {"R1", "L1", "ORG1", nullptr, nullptr},  // the employee's own
            {"R2", "L2", "ORG1", nullptr, nullptr},  // another author's
            {"R3", "L1", "ORG2", nullptr, nullptr},  // another organisation's
            {"R4", "L1", "ORG1", "EMDR-4", nullptr}, // registered
            {"R5", "L1", "ORG1", nullptr, "Другая ошибка"},
        };
        for (const Row& r : rows) {
            vesk::test::Doc d;
            d.id = r.id;
            d.org = r.org;
            d.tsMoSign = d.tsSend = d.tsResponse = QDateTime(QDate(2024, 3, 1), QTime(12, 0));
            d.emdrid = r.emdrid ? QString(r.emdrid) : QString();
            d.error = r.error ? QString::fromUtf8(r.error) : Error;
            d.syncResponse = "<ack/>";
            d.textResponse = "<result/>";
            d.tryCount = 3;
            addDoc(d);
            db.exec("update EMD set SIGNER_ID=:S where ID=:ID", {{"S", r.author}, {"ID", r.id}});
        }
    }

    // Every column of every row, as one text per row.
    QMap<QString, QString> rows() {
        fb::Query q(db.db(), db.tra());
        q.setSql(QStringLiteral("select * from EMD order by ID"));
        q.open();
        QMap<QString, QString> out;
        for (int r = 0; r < q.recordCount(); ++r) {
            QStringList values;
            for (int c = 0; c < q.fieldCount(); ++c) {
                const fb::Field f = q.at(r, c);
                values << (f.isNull()                                ? QStringLiteral("<null>")
                           : q.fieldType(c) == fb::Query::Type::Blob ? QString::fromUtf8(f.asBytes())
                                                                     : f.asString());
            }
            out.insert(q.at(r, 0).asString(), values.join(u'|'));
        }
        return out;
    }
    qint64 generator() { return db.scalar("select gen_id(G_HOSTILE, 0) from RDB$DATABASE").toLongLong(); }

    // "Очистить ошибки" with the node answering the statement.
    QString clear(const QString& sql) {
        wf::LoopbackNode node(wf::LoopbackNode::clearingAnswer(sql));
        vesk::login().pKEMBRAAdress = node.url();
        return messageOf([&] { ClearErrors(*list); });
    }

    std::unique_ptr<fb::Query> list;
};

} // namespace

// What a hostile node sends is refused before anything runs: no row changes, the generator stays.
TEST_F(ClearingOnDatabase, HostileStatementsRunNothing) {
    login({}, "-", "+"); // the organisation signer: no signer condition narrows the update
    struct Case {
        const char* name;
        const char* sql;
        const char* refused; // the beginning of what the message names
    };
    const Case cases[] = {
        {"a q'{...}' literal that a plain scanner pairs differently, closing the parenthesis",
         "update EMD set TS_SEND=null where 1=1 or ERROR = q'{'}') or (1=1 or ERROR = q'{'}'",
         "«)» в позиции 56"},
        {"the same with q'[...]'",
         "update EMD set TS_SEND=null where 1=1 or ERROR = Q'[']') or (1=1 or ERROR = Q'[']'",
         "«)» в позиции 56"},
        {"the same with q'<...>'",
         "update EMD set TS_SEND=null where 1=1 or ERROR = q'<'>') or (1=1 or ERROR = q'<'>'",
         "«)» в позиции 56"},
        {"the same with q'x...x'",
         "update EMD set TS_SEND=null where 1=1 or ERROR = q'!'!') or (1=1 or ERROR = q'!'!'",
         "«)» в позиции 56"},
        {"a generator in a value", "update EMD set TRY_COUNT = gen_id(G_HOSTILE, 1000000) where 1=1",
         "«gen_id»"},
        {"a generator in the condition", "update EMD set TS_SEND=null where gen_id(G_HOSTILE, 1000000) > 0",
         "«gen_id»"},
        {"a sequence", "update EMD set TS_SEND=null where TRY_COUNT < next value for G_HOSTILE", "«next»"},
        {"a subquery on S_USER",
         "update EMD set TS_SEND=null where ID='R1' and (select first 1 PASSW from S_USER where "
         "NAME='ADMIN') "
         "starting with 'a'",
         "«select»"},
        {"exists on S_USER",
         "update EMD set TS_SEND=null where exists (select 1 from S_USER where PASSW > 'a')", "«exists»"},
        {"a self-join", "update EMD set TS_SEND=null where ID in (select a.ID from EMD a, EMD b, EMD c)",
         "«select»"},
        {"another table's column", "update EMD set TS_SEND=null where S_USER.PASSW starting with 'a'",
         "«S_USER»"},
        {"a procedure", "execute procedure CLEAR_ALL", "«execute»"},
        {"a comment hiding a parenthesis", "update EMD set TS_SEND=null where ID='R1' /* ) or (1=1 */",
         "«/*"},
        {"a line comment", "update EMD set TS_SEND=null where ID='R1' --) or (1=1", "«--"},
        {"a context variable", "update EMD set TS_SEND=null where current_user <> ''", "«current_user»"},
        {"a context function",
         "update EMD set TS_SEND=null where rdb$get_context('SYSTEM', 'ENGINE_VERSION') starting with '3'",
         "«rdb$get_context»"},
        {"a second statement",
         "update EMD set TS_SEND=null where ID='R1'; update EMD set TS_SEND=null where 1=1", "«;»"},
        {"another table", "update S_USER set PASSW='x' where 1=1", "«S_USER»"},
        {"a column outside the sending state", "update EMD set TS_SEND=null, ORGANIZATION='ORG1' where 1=1",
         "«ORGANIZATION»"},
    };
    for (const Case& c : cases) {
        addDocuments();
        dialogs.clear();
        const QMap<QString, QString> before = rows();
        const qint64 generated = generator();
        EXPECT_TRUE(clear(QString::fromUtf8(c.sql)).startsWith(Refused + QString::fromUtf8(c.refused)))
            << c.name;
        EXPECT_EQ(rows(), before) << c.name;
        EXPECT_EQ(generator(), generated) << c.name;
        EXPECT_TRUE(dialogs.shown().isEmpty()) << c.name;
    }
}

// The node's own statements still clear exactly the rows they choose, within our organisation
// and, for an ordinary employee, his own documents.
TEST_F(ClearingOnDatabase, NodeStatementsClearExactlyTheirRows) {
    struct Case {
        const char* name;
        QString sql;
        bool organisationSigner;
        QStringList cleared;
    };
    const QString stub = QString::fromUtf8(nodestub::DefaultSql);
    const QList<Case> cases{
        {"the node stub's statement, by the employee", stub, false, {"R1"}},
        {"the node stub's statement, by the organisation signer", stub, true, {"R1", "R2"}},
        {"the statement of the sending tests",
         "update EMD set TS_SEND=null, ERROR=null, TS_RESPONSE=null, TEXT_RESPONSE=null, TRY_COUNT=0, "
         "SYNC_RESPONSE=null where TS_SEND is not null and EMDRID is null and ERROR starting with 'Сервис'",
         false,
         {"R1"}},
        {"alternative literals, quoted and qualified names",
         "update emd set \"TS_SEND\" = null where EMD.EMDRID is null and \"ERROR\" starting with q'{Сервис}' "
         "and ERROR containing Q'<временно>' and ERROR <> _win1251 'x'",
         false,
         {"R1"}},
        {"an or inside the node's condition",
         "update EMD set TS_SEND=null where 1=1 or ID='R3'",
         false,
         {"R1", "R4", "R5"}},
        {"functions and predicates",
         "update EMD set TS_SEND=null where upper(ERROR) starting with upper('сервис') and TS_RESPONSE "
         "between "
         "'01.01.2024' and dateadd(1 year to cast('01.01.2024' as timestamp)) and cast(TRY_COUNT as "
         "varchar(5)) "
         "= '3' and coalesce(SEMD_BETA, '-') <> '+' and TRY_COUNT in (3, 4) and not ERROR like 'Друг%' and "
         "EMDRID is null",
         false,
         {"R1"}},
        {"a literal holding a quote and a parenthesis",
         "update EMD set TS_SEND=null where ERROR <> q'{x') or (1=1}' and EMDRID is null and ERROR not "
         "containing 'Другая'",
         true,
         {"R1", "R2"}},
    };
    for (const Case& c : cases) {
        addDocuments();
        dialogs.clear();
        login({}, "-", c.organisationSigner ? "+" : "-");
        const QMap<QString, QString> before = rows();
        ASSERT_EQ(clear(c.sql), "no exception") << c.name;
        const QMap<QString, QString> after = rows();
        for (const QString& id : before.keys()) {
            const bool sent = !db.scalar("select TS_SEND from EMD where ID=:ID", {{"ID", id}}).isNull();
            if (c.cleared.contains(id)) {
                EXPECT_FALSE(sent) << c.name << " " << id.toStdString();
            } else {
                EXPECT_EQ(after[id], before[id]) << c.name << " " << id.toStdString();
            }
        }
        EXPECT_EQ(dialogs.lastText(),
                  QStringLiteral("Очищены ошибки для повторной отправки в ЭМД: %1.").arg(c.cleared.size()))
            << c.name;
    }
}

// Literals travel as parameters of the types Firebird gives them, and arrive as written.
TEST_F(ClearingOnDatabase, ValuesArriveAsTheNodeWroteThem) {
    ASSERT_EQ(
        clear("update EMD set ERROR = 'a''b' || q'{c)}', TRY_COUNT = (1 + 2) * 3 - 7 / 2 + 2e1 / 4 - 0.5, "
              "TS_GETDOCUMENTFILE = dateadd(1 day to cast('01.03.2024' as date)), TS_SEND = null, "
              "SYNC_RESPONSE = null where ID = 'R1'"),
        "no exception");
    const auto column = [&](const char* name) {
        return db.scalar(QStringLiteral("select %1 from EMD where ID='R1'").arg(QLatin1String(name)));
    };
    EXPECT_EQ(column("ERROR").toString(), "a'bc)");
    EXPECT_EQ(column("TRY_COUNT").toInt(), 11); // 9 - 3 + 5.0 - 0.5 = 10.5, rounded as Firebird rounds
    EXPECT_EQ(column("TS_GETDOCUMENTFILE").toDateTime(), QDateTime(QDate(2024, 3, 2), QTime(0, 0)));
    EXPECT_TRUE(column("TS_SEND").isNull());
    EXPECT_TRUE(column("SYNC_RESPONSE").isNull());
    EXPECT_EQ(db.scalar("select count(*) from EMD where TS_SEND is null").toInt(), 1);
}
