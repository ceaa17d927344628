// The regional node's clearing statement as a hostile node would write it: read by Firebird's
// lexical rules, refused outside its one shape and its bounds with nothing run (not even on the
// server, which some statements crash), run as written from its tree with our own conditions
// outside the node's, never on a registered document, and stopped on the server at the time
// limit or at "Отмена".

#include "workspace/ClearingStatement.h"
#include "core/Config.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "tests/common/DataModule.h"
#include "tests/common/FbServer.h"
#include "tests/common/Raised.h"
#include "tests/common/TestDb.h"
#include "tests/common/WireProxy.h"
#include "tests/workflow/LoopbackNode.h"
#include "tests/workspace/WsFixture.h"
#include "tools/nodestub/NodeStub.h"
#include "workspace/FirebirdTokens.h"
#include "workspace/SendCommands.h"

#include <QMap>
#include <gtest/gtest.h>

using vesk::test::FbServer;
using vesk::test::messageOf;
using vesk::test::WireProxy;
using vesk::ws::SqlToken;

// gtest prints a failing QString comparison through this overload, as quoted UTF-8 text, instead
// of as raw bytes. It is declared at global scope, where QString itself is declared, so gtest's
// argument-dependent lookup finds it.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Every refusal message starts with this prefix. The tests below compare whole messages as this
// prefix plus the case's own text, so a change to its wording must be made here too.
const QString Refused = QStringLiteral("Сервис очистки ошибок вернул недопустимый оператор SQL: ");

// Tokens as "<kind>:<text>", blank-separated: W word, Q quoted name, S string, H hex string,
// N number, X hex number, I introducer, Y symbol, C comment, ! what Firebird would not read.
QString tokens(const QString& sql) {
    QStringList out;
    // FirebirdTokens returns the whole list at once. The loop reads it only up to the End token.
    for (const SqlToken& t : vesk::ws::FirebirdTokens(sql)) {
        // End has no letter in the table below. It must be caught before indexing, or at() would
        // read past the ten letters.
        if (t.kind == SqlToken::Kind::End)
            break;
        // The kind's enum value indexes the letter table directly. This holds only while the order
        // of SqlToken::Kind matches "WQSHNXIYC!" exactly.
        out << QString(QStringLiteral("WQSHNXIYC!").at(int(t.kind))) + u':' + t.text;
    }
    // Blank-joined, so a token whose text contains a blank would still print as one item. None of
    // the cases below has such a token outside a string.
    return out.join(u' ');
}

} // namespace

// Every literal form Firebird 3 knows, with the value the engine itself gives it.
TEST(ClearingTokens, LiteralsReadAsTheEngineReadsThem) {
    // The real engine is the oracle: each literal is selected from RDB$DATABASE, and Firebird's
    // value is compared with the tokenizer's text.
    vesk::test::TestDb db;
    // The list covers doubled quotes, empty strings, q-strings with paired brackets and with
    // repeated plain delimiters, nested braces, and comment markers inside strings. It also covers
    // Cyrillic, which must fit WIN1251.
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
        // Exactly two tokens, the string and End. This proves the whole literal is read as one
        // token, with nothing left over and nothing split off.
        ASSERT_EQ(t.size(), 2u) << literal.toStdString();
        EXPECT_EQ(t[0].kind, SqlToken::Kind::String) << literal.toStdString();
        // The token's end offset must equal the literal's length, so the closing delimiter is
        // consumed and no character after it is.
        EXPECT_EQ(t[0].end, literal.size()) << literal.toStdString();
        // For example, "'it''s'" must give it's, "q'(a)b)'" must give a)b, and "q'{abc{def}ghi}'"
        // must give abc{def}ghi. The closing delimiter is the bracket followed by a quote, not the
        // first closing bracket.
        EXPECT_EQ(t[0].text, db.scalar("select " + literal + " from RDB$DATABASE").toString())
            << literal.toStdString();
    }
}

// The expected lines show the rules the tokenizer keeps. Words are upper-cased, and quoted names
// keep their case with doubled quotes undoubled. A number stops at the first letter ("12abc" is
// N:12 W:ABC). The first unreadable token ends the list ("a\vb" has no B after it).
TEST(ClearingTokens, StatementsCutAsTheEngineCutsThem) {
    struct Case {
        const char* sql;
        const char* tokens;
    };
    // Each case pairs a statement with the line tokens() must give for it.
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
    // Both sides are decoded from UTF-8, so the Cyrillic messages in the expected lines compare as
    // QString text.
    for (const Case& c : cases)
        EXPECT_EQ(tokens(QString::fromUtf8(c.sql)), QString::fromUtf8(c.tokens)) << c.sql;
}

// The one refusal names the first thing refused, where it stands.
TEST(ClearingStatement, RefusalNamesTheFirstThingRefused) {
    // Positions are 1-based and counted in characters. For example, "update SIGNS" puts SIGNS at
    // 8, after the 7 characters of "update ". "update EMD set TS_SEND=null" is 27 characters long,
    // so its end is reported at 28.
    struct Case {
        const char* sql;
        const char* refusal; // after the common beginning, before ".\r\nОшибки не очищены."
    };
    // Only the first fault is named, even where a statement has several. In the q'{'}' case, the
    // literal's text is a single quote, so the parenthesis after it stands outside any string at
    // 66 and is refused as an extra one.
    const Case cases[] = {
        {"", "конец оператора в позиции 1: ожидался оператор update EMD set ... where ..."},
        {"delete from EMD", "«delete» в позиции 1: ожидался оператор update EMD set ... where ..."},
        {"update SIGNS set TEXT=null where ERROR is null",
         "«SIGNS» в позиции 8: изменять можно только таблицу EMD"},
        {"update EMD E set TS_SEND=null where ERROR is null", "«E» в позиции 12: ожидалось «set»"},
        {"update EMD set XML=null where ERROR is null",
         "«XML» в позиции 16: это поле очистка ошибок не меняет"},
        {"update EMD set EMD.ORGANIZATION='ORG1' where ERROR is null",
         "«ORGANIZATION» в позиции 20: это поле очистка ошибок не меняет"},
        {"update EMD set TS_SEND=null, TS_SEND=null where ERROR is null",
         "«TS_SEND» в позиции 30: поле уже есть в списке set"},
        {"update EMD set TS_SEND=null", "конец оператора в позиции 28: ожидалось «where»"},
        // The sending state goes back to where a document starts, and nowhere else.
        {"update EMD set ERROR=TEXT_RESPONSE where ERROR is null",
         "«TEXT_RESPONSE» в позиции 22: поле состояния отправки сбрасывается только в null"},
        {"update EMD set ERROR = 'снято' where TS_SEND is null",
         "«'снято'» в позиции 24: поле состояния отправки сбрасывается только в null"},
        {"update EMD set TS_SEND = cast('31.12.9999 23:59:59' as timestamp) where TS_SEND is null",
         "«cast» в позиции 26: поле состояния отправки сбрасывается только в null"},
        {"update EMD set TRY_COUNT = 2147483647 where TS_SEND is null",
         "«2147483647» в позиции 28: счетчик попыток TRY_COUNT сбрасывается только в 0"},
        {"update EMD set TRY_COUNT = null where TS_SEND is null",
         "«null» в позиции 28: счетчик попыток TRY_COUNT сбрасывается только в 0"},
        {"update EMD set TRY_COUNT=gen_id(G, 1) where ERROR is null",
         "«gen_id» в позиции 26: счетчик попыток TRY_COUNT сбрасывается только в 0"},
        // The condition: EMD's columns on the left, constants on the right.
        {"update EMD set TS_SEND=null where 1=1",
         "«1» в позиции 35: слева в сравнении может стоять только поле таблицы EMD, upper или lower от "
         "него"},
        {"update EMD set TS_SEND=null where ERROR = TEXT_RESPONSE",
         "«TEXT_RESPONSE» в позиции 43: справа в сравнении может стоять только постоянное значение, не поле"},
        {"update EMD set TS_SEND=null where ERROR = null",
         "«null» в позиции 43: с null не сравнивают: нужно is null или is not null"},
        {"update EMD set TS_SEND=null where TEXT containing 'zzz'",
         "«TEXT» в позиции 35: поля с текстами (XML, TEXT, SYNC_RESPONSE, TEXT_RESPONSE, "
         "VIMIS_TEXT_RESPONSE) в "
         "условии не допускаются"},
        {"update EMD set TS_SEND=null where upper(lower(ERROR)) like 'a%'",
         "«lower» в позиции 41: upper и lower допускаются только от поля, без других функций внутри"},
        {"update EMD set TS_SEND=null where upper(TRY_COUNT) = '1'",
         "«TRY_COUNT» в позиции 41: upper и lower допускаются только от текстового поля"},
        {"update EMD set TS_SEND=null where ERROR || 'x' = 'y'",
         "«||» в позиции 41: ожидалось сравнение: =, <>, <, >, <=, >=, like, starting with, containing, is "
         "null, in, between"},
        {"update EMD set TS_SEND=null where TRY_COUNT = 1+1", "«+» в позиции 48: ожидался конец оператора"},
        {"update EMD set TS_SEND=null where TS > current_date - 1.5",
         "«1.5» в позиции 55: ожидалось целое число"},
        {"update EMD set TS_SEND=null where TS > dateadd(1 day to TS_SEND)",
         "«TS_SEND» в позиции 57: dateadd допускается только от current_date, current_timestamp или "
         "localtimestamp"},
        {"update EMD set TS_SEND=null where ERROR=(select first 1 PASSW from S_USER)",
         "«(» в позиции 41: ожидалось постоянное значение: строка, число, upper или lower от строки, текущая "
         "дата или время (с числом дней или dateadd)"},
        {"update EMD set TS_SEND=null where TRY_COUNT < next value for G",
         "«next» в позиции 47: обращение к генератору не допускается"},
        {"update EMD set TS_SEND=null where S_USER.PASSW='x'",
         "«S_USER» в позиции 35: другие таблицы не допускаются"},
        {"update EMD set TS_SEND=null where PASSW='x'",
         "«PASSW» в позиции 35: такого поля нет в таблице EMD"},
        {"update EMD set TS_SEND=null where \"ts_send\" is null",
         "«\"ts_send\"» в позиции 35: такого поля нет в таблице EMD"},
        {"update EMD set TS_SEND=null where current_user='SYSDBA'",
         "«current_user» в позиции 35: контекстные переменные не допускаются"},
        {"update EMD set TS_SEND=null where ERROR containing current_user",
         "«current_user» в позиции 52: контекстные переменные не допускаются"},
        {"update EMD set TS_SEND=null where rdb$get_context('SYSTEM', 'DB_NAME') is null",
         "«rdb$get_context» в позиции 35: контекстные переменные не допускаются"},
        {"update EMD set TS_SEND=null where lpad(ERROR, 100000000) is null",
         "«lpad» в позиции 35: из функций допускаются только upper и lower от поля или строки и dateadd от "
         "текущей даты"},
        {"update EMD set TS_SEND=null where cast(ERROR as D_TEXT) is null",
         "«cast» в позиции 35: из функций допускаются только upper и lower от поля или строки и dateadd от "
         "текущей даты"},
        {"update EMD set TS_SEND=null where ERROR is null -- and more",
         "«-- and more» в позиции 49: комментарии не допускаются"},
        {"update EMD set TS_SEND=null where ERROR is null /* ) or (1=1 */",
         "«/* ) or (1=1 */» в позиции 49: комментарии не допускаются"},
        {"update EMD set TS_SEND=null where ERROR is null; delete from EMD",
         "«;» в позиции 48: допускается один оператор, без «;»"},
        {"update EMD set ERROR=null where ERROR is null) or (ERROR is null",
         "«)» в позиции 46: лишняя закрывающая скобка"},
        {"update EMD set TS_SEND=null where ERROR is null or ERROR = q'{'}') or (ERROR is null or ERROR = "
         "q'{'}'",
         "«)» в позиции 66: лишняя закрывающая скобка"},
        {"update EMD set TS_SEND=null where ERROR='не закрыта",
         "«'не закрыта» в позиции 41: незакрытая строка"},
        {"update EMD set TS_SEND=null where ERROR=_utf8 'x'",
         "«utf8» в позиции 42: допускается только кодировка соединения WIN1251"},
        {"update EMD set TS_SEND=null where ERROR=x'41'",
         "«x'41'» в позиции 41: шестнадцатеричная запись не допускается"},
        {"update EMD set TS_SEND=null where TRY_COUNT=99999999999999999999",
         "«99999999999999999999» в позиции 45: число вне допустимого диапазона"},
        {"update EMD set TS_SEND=null where ERROR similar to 'x'",
         "«similar» в позиции 41: ожидалось сравнение: =, <>, <, >, <=, >=, like, starting with, containing, "
         "is null, in, between"},
        {"update EMD set TS_SEND=null where TRY_COUNT ^= 1",
         "«^=» в позиции 45: ожидалось сравнение: =, <>, <, >, <=, >=, like, starting with, containing, "
         "is null, in, between"},
        {"update EMD set TS_SEND=null where ERROR is null order by ID",
         "«order» в позиции 49: ожидался конец оператора"},
        {"update EMD set TS_SEND=null where ERROR is null returning ID",
         "«returning» в позиции 49: ожидался конец оператора"},
    };
    // messageOf catches what ParseClearingStatement throws. The expected text is the common
    // prefix, the case's text, then a CRLF and the sentence saying nothing was cleared.
    for (const Case& c : cases)
        EXPECT_EQ(messageOf([&] { vesk::ws::ParseClearingStatement(QString::fromUtf8(c.sql)); }),
                  Refused + QString::fromUtf8(c.refusal) + QStringLiteral(".\r\nОшибки не очищены."))
            << c.sql;
}

// What the engine is asked to do stays small: the size, the tokens, the comparisons, the nesting
// and every string are bounded before anything reaches the server, the bounds themselves pass.
TEST(ClearingStatement, BoundsOfSizeAndWork) {
    // messageOf gives "no exception" when the parse accepts, which is how the accepted cases below
    // are told apart.
    const auto refusalOf = [](const QString& sql) {
        return messageOf([&] { vesk::ws::ParseClearingStatement(sql); });
    };
    // This prefix is 34 characters and 7 tokens long, so a condition appended to it starts at
    // position 35. That is the position the refusals below name.
    const QString update = "update EMD set TS_SEND=null where ";
    // Makes times copies of piece with times-1 separators between them. For example, ("1", 3, "+")
    // gives "1+1+1".
    const auto repeated = [](const QString& piece, int times, const QString& between) {
        QStringList pieces;
        for (int i = 0; i < times; ++i)
            pieces << piece;
        return pieces.join(between);
    };
    // A refusal is matched by containment, not equality. Cases that only probe a bound therefore
    // need not spell out the position.
    struct Case {
        const char* name;
        QString sql;
        QString refusal; // contained in the message; empty: accepted
    };
    // 255 characters, the longest string allowed. The 256-character case adds one more.
    const QString longest(255, u'ж');
    // The cases show the order of the bounds. Size is checked first, then token count, then
    // comparisons and nesting, and only then meaning. 3000 terms make about 6042 characters, under
    // 8192, but 5999 tokens. 400 terms make 808 tokens, under 1024, so the meaning check speaks.
    // 259 comparisons of 6 tokens each, and 508 in-values, break the token bound before the
    // 128-comparison bound. In the 8192-character case, 34 + 13 characters plus 8145 blanks come
    // to exactly 8192. An in-list counts each value as one comparison, so 65 + 64 = 129 is
    // refused.
    const QList<Case> cases{
        {"the sum that crashed the server: 25,000 terms",
         "update EMD set TRY_COUNT = " + repeated("1", 25000, "+") + " where ID='none'",
         "оператор длиннее 8192 символов"},
        {"the same sum under the size bound",
         "update EMD set TRY_COUNT = " + repeated("1", 3000, "+") + " where ID='none'",
         "в операторе больше 1024 лексем"},
        {"the same sum under the token bound",
         "update EMD set TRY_COUNT = " + repeated("1", 400, "+") + " where ID='none'",
         "счетчик попыток TRY_COUNT сбрасывается только в 0"},
        {"the sum in the condition", update + "TRY_COUNT = " + repeated("1", 400, "+"),
         "«+» в позиции 48: ожидался конец оператора"},
        {"texts joined 2,000 times", update + repeated("TEXT", 2000, "||") + " containing 'zzz'",
         "оператор длиннее 8192 символов"},
        {"texts joined under the size bound", update + repeated("TEXT", 100, "||") + " containing 'zzz'",
         "«TEXT» в позиции 35: поля с текстами"},
        {"upper and lower nested 32 deep",
         update + repeated("upper(lower(", 16, "") + "ERROR" + QString(32, u')') + " like '%a%'",
         "«lower» в позиции 41: upper и lower допускаются только от поля"},
        {"259 comparisons joined by or", update + repeated("upper(ERROR) like '%a%'", 259, " or "),
         "в операторе больше 1024 лексем"},
        {"129 comparisons", update + repeated("ERROR is null", 129, " or "),
         "в условии больше 128 сравнений"},
        {"128 comparisons", update + repeated("upper(ERROR) like '%a%'", 128, " or "), {}},
        {"129 values of in lists",
         update + "KIND in (" + repeated("'1'", 65, ", ") + ") or KIND in (" + repeated("'2'", 64, ", ") +
             ")",
         "в условии больше 128 сравнений"},
        {"128 values of in lists",
         update + "KIND in (" + repeated("'1'", 64, ", ") + ") or KIND in (" + repeated("'2'", 64, ", ") +
             ")",
         {}},
        {"1025 tokens", update + "ERROR in (" + repeated("'a'", 508, ",") + ")",
         "в операторе больше 1024 лексем"},
        {"16 levels of parentheses", update + QString(16, u'(') + "ERROR is null" + QString(16, u')'), {}},
        {"17 levels of parentheses", update + QString(17, u'(') + "ERROR is null" + QString(17, u')'),
         "слишком глубокая вложенность"},
        {"not 17 times", update + repeated("not", 17, " ") + " ERROR is null",
         "слишком глубокая вложенность"},
        {"a string of 255 characters", update + "ERROR = '" + longest + "'", {}},
        {"a string of 256 characters", update + "ERROR = '" + longest + "ж'", "строка длиннее 255 символов"},
        {"8192 characters", update + "ERROR is null" + QString(8192 - update.size() - 13, u' '), {}},
        {"8193 characters", update + "ERROR is null" + QString(8193 - update.size() - 13, u' '),
         "оператор длиннее 8192 символов"},
    };
    // Bound cases share one loop. An empty refusal expects acceptance, and anything else must
    // carry the common prefix and the named bound.
    for (const Case& c : cases) {
        const QString message = refusalOf(c.sql);
        if (c.refusal.isEmpty())
            EXPECT_EQ(message, "no exception") << c.name;
        else
            EXPECT_TRUE(message.startsWith(Refused) && message.contains(c.refusal))
                << c.name << ": " << message.toStdString();
    }
}

// Written back, a statement reads as the same tree; what runs carries no text of the node's.
TEST(ClearingStatement, WrittenBackItReadsTheSame) {
    // text is what ClearingStatementText writes for the parsed tree, with each literal still
    // written in place.
    struct Case {
        const char* sql;
        const char* text; // written back with the literals in place
    };
    // The writer normalises. Keywords come out lower-case, and names come out upper-case without
    // quotes or the EMD qualifier. STARTING becomes "starting with", and 00 becomes 0. A q-string
    // becomes a quoted string with doubled quotes, and the introducer and a leading plus sign are
    // dropped. Both dateadd forms become dateadd(UNIT, n, x). Parentheses are written where "and"
    // binds tighter than "or", and redundant ones are dropped.
    const Case cases[] = {
        {"UPDATE emd SET emd.TS_SEND = NULL, \"TRY_COUNT\"=00 WHERE ERROR STARTING 'Серв'",
         "update EMD set TS_SEND = null, TRY_COUNT = 0 where ERROR starting with 'Серв'"},
        {"update EMD set ERROR = null where ERROR = q'{it's (x)}' or ERROR = _win1251 'y' or TRY_COUNT = "
         "-2.50 "
         "or TRY_COUNT > +3e2 or TRY_COUNT < -.5",
         "update EMD set ERROR = null where ERROR = 'it''s (x)' or ERROR = 'y' or TRY_COUNT = -2.50 or "
         "TRY_COUNT > 3e2 or TRY_COUNT < -.5"},
        {"update EMD set TS_SEND=null where EMDRID is not null and not ERROR is null",
         "update EMD set TS_SEND = null where EMDRID is not null and not ERROR is null"},
        {"update EMD set TS_SEND=null where ID = 1 or (KIND = 2 or TS = 3) and not (ID = 4 and KIND = 5)",
         "update EMD set TS_SEND = null where ID = 1 or ((KIND = 2 or TS = 3) and not (ID = 4 and KIND = "
         "5))"},
        {"update EMD set TS_SEND=null where ((TRY_COUNT >= 4 or not not ERROR is null)) and "
         "ERROR not like 'a\\_%' escape '\\' and KIND not in ('1', 2) and TRY_COUNT not between 0 and 1",
         "update EMD set TS_SEND = null where (TRY_COUNT >= 4 or not not ERROR is null) and ERROR "
         "not like 'a\\_%' escape '\\' and KIND not in ('1', 2) and TRY_COUNT not between 0 and 1"},
        {"update EMD set TS_GETDOCUMENTFILE = null where TS > dateadd(week, -1, current_timestamp) and "
         "TS_SEND < dateadd(1 day to current_date) and TS_RESPONSE >= localtimestamp - 3 and TS <= "
         "current_date "
         "+ 1 and upper(ERROR) containing lower('x') and lower(EMD.KIND) <> upper('+')",
         "update EMD set TS_GETDOCUMENTFILE = null where TS > dateadd(WEEK, -1, current_timestamp) and "
         "TS_SEND < dateadd(DAY, 1, current_date) and TS_RESPONSE >= localtimestamp - 3 and TS <= "
         "current_date "
         "+ 1 and upper(ERROR) containing lower('x') and lower(KIND) <> upper('+')"},
    };
    for (const Case& c : cases) {
        const QString sql = QString::fromUtf8(c.sql);
        vesk::ws::SqlNode tree;
        // The tree is assigned inside the lambda so that a throwing parse is reported as its
        // message. ASSERT ends the test there, since the checks after it need a tree.
        ASSERT_EQ(messageOf([&] { tree = vesk::ws::ParseClearingStatement(sql); }), "no exception") << c.sql;
        const QString text = vesk::ws::ClearingStatementText(tree);
        EXPECT_EQ(text, QString::fromUtf8(c.text));
        // The round trip must give an equal tree. This shows the written text means exactly what
        // the node's statement meant, not merely that it looks similar.
        EXPECT_EQ(vesk::ws::ParseClearingStatement(text), tree) << text.toStdString();
    }

    // The statement is bound for organisation ORG1 and signer L1. Each literal becomes a
    // parameter, L1, L2 and so on, in reading order. The node's whole condition is put in
    // parentheses and joined by "and" to the unregistered, organisation and signer conditions, so
    // an "or" of the node's cannot widen them.
    const vesk::ws::BoundStatement run = vesk::ws::ClearingStatementToRun(
        vesk::ws::ParseClearingStatement(
            "update EMD set ERROR = null, TRY_COUNT = 0 where ERROR = q'{x')}' or "
            "TRY_COUNT > 1.5 or TS < current_date - 60"),
        "ORG1", QStringLiteral("L1"));
    // Each parameter is cast to the type the engine gives its literal. "x')" becomes varchar(3) in
    // WIN1251, after its length. 1.5 becomes numeric(18,1), with one digit after the point. The
    // day count 60 becomes bigint.
    EXPECT_EQ(run.sql,
              "update EMD set ERROR = null, TRY_COUNT = 0 where (ERROR = cast(:L1 as varchar(3) "
              "character set WIN1251) or TRY_COUNT > cast(:L2 as numeric(18,1)) or TS < current_date - "
              "cast(:L3 as bigint)) and EMDRID is null and ORGANIZATION = :VESK_ORGANIZATION and "
              "SIGNER_ID = :VESK_SIGNER_ID");
    // The string parameter holds the literal's value, x'), not its q-string spelling. The decimal
    // travels as text with its scale kept, and the day count as an integer.
    const SqlParams expected{{"L1", QStringLiteral("x')")},
                             {"L2", QStringLiteral("1.5")},
                             {"L3", qlonglong(60)},
                             {"VESK_ORGANIZATION", QStringLiteral("ORG1")},
                             {"VESK_SIGNER_ID", QStringLiteral("L1")}};
    EXPECT_EQ(run.params, expected);
}

namespace {

// Documents of the organisation ORG1 sent and refused for a passing failure of the register,
// and the rows around them that a clearing must not reach.
class ClearingOnDatabase : public vesk::test::WsFixture {
protected:
    // The passing failure's text. Rows without an error of their own get it, and the node
    // statements below select them by its beginning, 'Сервис'.
    const QString Error = QStringLiteral("Сервис временно недоступен, повторите отправку позже");
    // The text of the wait window shown while a clearing runs. The stop tests look for it among
    // the waits, and the cancel test acts only while it is shown.
    static constexpr const char* ClearingWait = "Очистка ошибок для повторной отправки...";

    ClearingOnDatabase() = default;
    // Hands the server to WsFixture, so the fixture's database lives on that server instead of the
    // embedded engine.
    explicit ClearingOnDatabase(const FbServer& server) : WsFixture(server) {}

    // The G_HOSTILE sequence gives the hostile cases a generator whose value shows whether any
    // gen_id ran. list is the query ClearErrors receives, opened on the client's data module.
    void SetUp() override {
        WsFixture::SetUp();
        vesk::setProgramPath(temp.filePath("vesk"));
        db.exec("create sequence G_HOSTILE");
        addDocuments();
        list = std::make_unique<fb::Query>(dm->Database, dm->Transaction);
        list->setSql(QStringLiteral("select ID from EMD\norder by 1"));
    }
    // Releases in the reverse of SetUp's order: the query first, then the program path, then the
    // base fixture.
    void TearDown() override {
        list.reset();
        vesk::setProgramPath({});
        WsFixture::TearDown();
    }

    // Deletes every row first, so each case in a loop starts from the same five rows.
    void addDocuments() {
        db.exec("delete from EMD");
        struct Row {
            const char *id, *author, *org, *emdrid, *error;
        };
        // Only R1 is in reach for the employee L1. R2 also comes into reach for the organisation
        // signer. R3 is another organisation's, R4 is registered, and R5 carries an error of its
        // own that node conditions on 'Сервис' do not match.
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
            // Every row is sent and answered, with the same times and a try count of 3, so a
            // clearing's effect shows as TS_SEND going back to null.
            d.tsMoSign = d.tsSend = d.tsResponse = QDateTime(QDate(2024, 3, 1), QTime(12, 0));
            d.emdrid = r.emdrid ? QString(r.emdrid) : QString();
            d.error = r.error ? QString::fromUtf8(r.error) : Error;
            d.syncResponse = "<ack/>";
            d.textResponse = "<result/>";
            d.tryCount = 3;
            addDoc(d);
            // SIGNER_ID is the author that the signer condition of a bound statement compares
            // with.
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
    // gen_id with step 0 reads the sequence without moving it, so taking the reading does not
    // itself change what is compared.
    qint64 generator() { return db.scalar("select gen_id(G_HOSTILE, 0) from RDB$DATABASE").toLongLong(); }

    // "Очистить ошибки" with the node answering the statement.
    QString clear(const QString& sql) {
        // The loopback node answers the clearing request with this statement, and the login's node
        // address is pointed at it before ClearErrors runs. The result is "no exception" or the
        // message ClearErrors threw.
        wf::LoopbackNode node(wf::LoopbackNode::clearingAnswer(sql));
        vesk::login().pKEMBRAAdress = node.url();
        return messageOf([&] { ClearErrors(*list); });
    }

    // The attachment of the client works on: a cancel meant for the clearing stops nothing after it.
    void expectTheAttachmentWorks() {
        // Closing and reopening the client's own query, and still seeing all five rows, shows the
        // cancel ended only the clearing statement, not the attachment.
        EXPECT_EQ(messageOf([&] { list->close(), list->open(); }), "no exception");
        EXPECT_EQ(list->recordCount(), 5);
    }

    // A statement that never ends on its own: every document it touches waits in a trigger, as the
    // heaviest condition would on a large database.
    void makeUpdatesEndless() {
        // The before-update trigger loops without end, so any update that reaches a row never
        // returns on its own until the server cancels it.
        db.exec(
            "create trigger EMD_ENDLESS for EMD before update as declare i bigint = 0; begin while (1 = 1) "
            "do i = i + 1; end");
    }

    // The time limit stops it: cancelled on the server, rolled back, and the user is told so.
    void expectStopsAtTheTimeLimit() {
        makeUpdatesEndless();
        // The limit is set to 1 second, the lowest allowed, before login.
        WriteRegIni("MAIN", "ClearErrorsSeconds", "1");
        login({}, "-", "+");
        const QMap<QString, QString> before = rows();
        // The message names the limit and the ClearErrorsSeconds setting, with its range from 1 to
        // 600.
        EXPECT_EQ(
            clear("update EMD set TS_SEND=null, TRY_COUNT=0 where ERROR starting with 'Сервис'"),
            "Очистка ошибок остановлена: оператор сервиса выполняется дольше 1 с (предел задает настройка "
            "ClearErrorsSeconds, от 1 до 600). Ошибки не очищены, документы не изменены.");
        // Unchanged rows prove the cancelled update was rolled back. No dialog is shown, because
        // the outcome comes back only as the thrown message.
        EXPECT_EQ(rows(), before);
        EXPECT_TRUE(dialogs.waits().contains(ClearingWait));
        EXPECT_TRUE(dialogs.shown().isEmpty());
        expectTheAttachmentWorks();
    }

    // "Отмена" in the wait window stops it the same way.
    void expectStopsAtCancel() {
        makeUpdatesEndless();
        login({}, "-", "+");
        int turns = 0;
        // onWait is asked on each turn of a wait window. Returning true keeps waiting. Other wait
        // windows always go on, while the clearing window goes on for 19 turns and returns false,
        // the cancel, on the 20th.
        dialogs.onWait = [&] { return dialogs.waits().last() != ClearingWait || ++turns < 20; };
        const QMap<QString, QString> before = rows();
        EXPECT_EQ(clear("update EMD set TS_SEND=null, TRY_COUNT=0 where ERROR starting with 'Сервис'"),
                  "Очистка ошибок прервана пользователем. Ошибки не очищены, документы не изменены.");
        // At least 20 turns shows that the stop came from the cancel and not from some earlier
        // failure.
        EXPECT_GE(turns, 20) << "the user cancelled at the 20th turn";
        EXPECT_EQ(rows(), before);
        expectTheAttachmentWorks();
        // Cleared so that later tests in the same fixture wait without the cancel.
        dialogs.onWait = nullptr;
    }

    std::unique_ptr<fb::Query> list;
};

// The same on the tests' private server, which a statement could crash for every workstation.
// The client reaches it through a proxy that sees the statements.
class ClearingOnServer : public ClearingOnDatabase {
public:
    // One server serves the whole suite, started before the first test and deleted after the last.
    static void SetUpTestSuite() { server = new FbServer(FbServer::Options{false}); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // The proxy forwards to the server's port, and attach() below points the client at the proxy.
    ClearingOnServer() : ClearingOnDatabase(*server), proxy(server->port()) {}

protected:
    void SetUp() override {
        // ASSERT in SetUp ends the test with the server's error text when the server did not
        // start, before the base fixture touches it.
        ASSERT_TRUE(server->running()) << server->error().toStdString();
        ClearingOnDatabase::SetUp();
    }
    // The client's data module attaches through the proxy, so the proxy sees every statement the
    // client sends.
    std::unique_ptr<TDM> attach() override {
        return vesk::test::attachDataModule(proxy.connectionString(server->filePath("test.fdb")), db.user(),
                                            db.password());
    }

    static FbServer* server;
    WireProxy proxy;
};
// The static member needs this one definition outside the class.
FbServer* ClearingOnServer::server = nullptr;

} // namespace

// What a hostile node sends is refused before anything runs: no row changes, the generator stays.
TEST_F(ClearingOnDatabase, HostileStatementsRunNothing) {
    // A hostile statement that did run would reach R2 as well here, so unchanged rows are a
    // stronger sign.
    login({}, "-", "+"); // the organisation signer: no signer condition narrows the update
    // 300 comparisons of 37 characters each, plus the " or " separators, come to over 12,000
    // characters. The size bound therefore refuses them before their count or nesting is looked
    // at.
    const QString comparisons = QStringList(300, "upper(lower(upper(ERROR))) like '%a%'").join(" or ");
    struct Case {
        const char* name;
        QString sql;
        const char* refused; // the beginning of what the message names
    };
    // q'{'}' and similar literals hold a single quote. A scanner that knows only plain strings
    // would end the string elsewhere, so only the engine's pairing puts the parenthesis at 66.
    const QList<Case> cases{
        {"a q'{...}' literal that a plain scanner pairs differently, closing the parenthesis",
         "update EMD set TS_SEND=null where ERROR is null or ERROR = q'{'}') or (ERROR is null or ERROR = "
         "q'{'}'",
         "«)» в позиции 66"},
        {"the same with q'[...]'",
         "update EMD set TS_SEND=null where ERROR is null or ERROR = Q'[']') or (ERROR is null or ERROR = "
         "Q'[']'",
         "«)» в позиции 66"},
        {"the same with q'<...>'",
         "update EMD set TS_SEND=null where ERROR is null or ERROR = q'<'>') or (ERROR is null or ERROR = "
         "q'<'>'",
         "«)» в позиции 66"},
        {"the same with q'x...x'",
         "update EMD set TS_SEND=null where ERROR is null or ERROR = q'!'!') or (ERROR is null or ERROR = "
         "q'!'!'",
         "«)» в позиции 66"},
        {"a generator in a value",
         "update EMD set TRY_COUNT = gen_id(G_HOSTILE, 1000000) where ERROR is null", "«gen_id»"},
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
         "update EMD set TS_SEND=null where ID='R1'; update EMD set TS_SEND=null where ERROR is null", "«;»"},
        {"another table", "update S_USER set PASSW='x' where NAME is null", "«S_USER»"},
        {"a column outside the sending state",
         "update EMD set TS_SEND=null, ORGANIZATION='ORG1' where ERROR is null", "«ORGANIZATION»"},
        // The database file grew to the disk's end with documents joined to documents.
        {"documents joined 2,000 times",
         "update EMD set TS_SEND=null where " + QStringList(2000, "TEXT").join("||") + " containing 'zzz'",
         "оператор длиннее 8192 символов"},
        {"a document's text in the condition", "update EMD set TS_SEND=null where TEXT containing 'zzz'",
         "«TEXT»"},
        // The window froze for minutes on these.
        {"upper and lower nested 32 deep",
         "update EMD set TS_SEND=null where " + QString("upper(lower(").repeated(16) + "ERROR" +
             QString(32, u')') + " like '%a%'",
         "«lower»"},
        {"300 such comparisons joined by or", "update EMD set TS_SEND=null where " + comparisons,
         "оператор длиннее 8192 символов"},
        // Values that break the sending state.
        {"posted for ever",
         "update EMD set TS_SEND = cast('31.12.9999 23:59:59' as timestamp) where TS_SEND is null", "«cast»"},
        {"attempts that overflow the sending service's count",
         "update EMD set TRY_COUNT = 2147483647 where TS_SEND is null", "«2147483647»"},
        {"an error of the node's own",
         "update EMD set TS_SEND = null, ERROR = 'снято' where TS_SEND is not null", "«'снято'»"},
    };
    // Each case resets the rows and dialogs, then checks four things: the refusal's beginning,
    // unchanged rows, an unmoved generator, and no dialog.
    for (const Case& c : cases) {
        addDocuments();
        dialogs.clear();
        const QMap<QString, QString> before = rows();
        const qint64 generated = generator();
        const QString message = clear(c.sql);
        EXPECT_TRUE(message.startsWith(Refused + QString::fromUtf8(c.refused)))
            << c.name << ": " << message.toStdString();
        EXPECT_EQ(rows(), before) << c.name;
        EXPECT_EQ(generator(), generated) << c.name;
        EXPECT_TRUE(dialogs.shown().isEmpty()) << c.name;
    }
}

// A registered document is never changed, whatever the node's condition says: posted again, it
// would leave the registered folder and go to the register a second time.
TEST_F(ClearingOnDatabase, RegisteredDocumentsAreNeverChanged) {
    // The first statement selects only registered rows, which the bound condition EMDRID is null
    // excludes, so nothing changes and the count is 0.
    login({}, "+", "+");
    const QMap<QString, QString> before = rows();
    ASSERT_EQ(clear("update EMD set TS_SEND=null, SYNC_RESPONSE=null where EMDRID is not null"),
              "no exception");
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(dialogs.lastText(), "Очищены ошибки для повторной отправки в ЭМД: 0.");
    // Every sent row matches this condition. R1, R2 and R5 clear, which makes 3. R3 is outside the
    // organisation, and R4 stays as it was because it is registered.
    ASSERT_EQ(clear("update EMD set TS_SEND=null, SYNC_RESPONSE=null where TS_SEND is not null"),
              "no exception");
    EXPECT_EQ(rows()["R4"], before["R4"]);
    EXPECT_EQ(dialogs.lastText(), "Очищены ошибки для повторной отправки в ЭМД: 3.");
}

// The node's own statements still clear exactly the rows they choose, within our organisation's
// unregistered documents and, for an ordinary employee, his own.
TEST_F(ClearingOnDatabase, NodeStatementsClearExactlyTheirRows) {
    // organisationSigner picks the third argument of login. cleared lists the rows whose TS_SEND
    // must become null.
    struct Case {
        const char* name;
        QString sql;
        bool organisationSigner;
        QStringList cleared;
    };
    const QString stub = QString::fromUtf8(nodestub::DefaultSql);
    // In the "or" case, ERROR is not null matches every row and ID='R3' adds R3. The bound
    // conditions still remove R3 (other organisation), R2 (other author) and R4 (registered),
    // leaving R1 and R5.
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
         "update EMD set TS_SEND=null where ERROR is not null or ID='R3'",
         false,
         {"R1", "R5"}},
        {"functions, dates and predicates",
         "update EMD set TS_SEND=null where upper(ERROR) starting with upper('сервис') and TS_RESPONSE "
         "between "
         "'01.01.2024' and dateadd(1 year to current_date) and TS < current_date - 30 and TRY_COUNT in (3, "
         "4) "
         "and (SEMD_BETA is null or SEMD_BETA <> '+') and not lower(ERROR) like 'друг%' and EMDRID is null",
         false,
         {"R1"}},
        {"a literal holding a quote and a parenthesis",
         "update EMD set TS_SEND=null where ERROR <> q'{x') or (1=1}' and EMDRID is null and ERROR not "
         "containing 'Другая'",
         true,
         {"R1", "R2"}},
    };
    // Each case starts again from the five rows and logs in anew, so one case's clearing does not
    // shape the next.
    for (const Case& c : cases) {
        addDocuments();
        dialogs.clear();
        login({}, "-", c.organisationSigner ? "+" : "-");
        const QMap<QString, QString> before = rows();
        ASSERT_EQ(clear(c.sql), "no exception") << c.name;
        const QMap<QString, QString> after = rows();
        for (const QString& id : before.keys()) {
            // A cleared row is checked only by its TS_SEND being null, since other columns
            // legitimately change. Every other row must match its snapshot in every column.
            const bool sent = !db.scalar("select TS_SEND from EMD where ID=:ID", {{"ID", id}}).isNull();
            if (c.cleared.contains(id)) {
                EXPECT_FALSE(sent) << c.name << " " << id.toStdString();
            } else {
                EXPECT_EQ(after[id], before[id]) << c.name << " " << id.toStdString();
            }
        }
        // The reported count must equal the number of rows listed, so a row cleared outside the
        // list would also fail here.
        EXPECT_EQ(dialogs.lastText(),
                  QStringLiteral("Очищены ошибки для повторной отправки в ЭМД: %1.").arg(c.cleared.size()))
            << c.name;
    }
}

// Literals travel as parameters of the types Firebird gives them, and arrive as written; the
// sending state goes back to its start.
TEST_F(ClearingOnDatabase, ValuesArriveAsTheNodeWroteThem) {
    // R1's error gets a quote, a blank and a parenthesis. The statement's literals must reach the
    // engine with exactly that text, or R1 would not match.
    db.exec("update EMD set ERROR = :E where ID = 'R1'", {{"E", QStringLiteral("a'b c)")}});
    // R1 has a TRY_COUNT of 3, which lies between 2.5 and 3e0 and is not -3. Its TS_RESPONSE is 1
    // March 2024, which is after 29 February 2024 (a leap day) and before yesterday.
    ASSERT_EQ(
        clear("update EMD set TS_SEND = null, ERROR = null, TRY_COUNT = 0, SYNC_RESPONSE = null, "
              "TS_GETDOCUMENTFILE = null where ERROR = 'a''b c)' and lower(ERROR) = lower(q'{A'B C)}') and "
              "TRY_COUNT between 2.5 and 3e0 and TRY_COUNT <> -3 and TS_RESPONSE < dateadd(-1 day to "
              "current_date) and TS_RESPONSE > '29.02.2024'"),
        "no exception");
    const auto column = [&](const char* name) {
        return db.scalar(QStringLiteral("select %1 from EMD where ID='R1'").arg(QLatin1String(name)));
    };
    EXPECT_TRUE(column("TS_SEND").isNull());
    EXPECT_TRUE(column("ERROR").isNull());
    EXPECT_EQ(column("TRY_COUNT").toInt(), 0);
    EXPECT_TRUE(column("SYNC_RESPONSE").isNull());
    // Only R1 holds that error text, so exactly one row may be left unsent.
    EXPECT_EQ(db.scalar("select count(*) from EMD where TS_SEND is null").toInt(), 1);
}

// A statement the engine does not finish in time, or that the user cancels, is cancelled on the
// server and rolled back, on the embedded engine and on a server alike.
TEST_F(ClearingOnDatabase, ALongClearingStopsAtTheTimeLimit) {
    // The same stop checks run on the embedded engine and, below, on the proxied server.
    expectStopsAtTheTimeLimit();
}
TEST_F(ClearingOnDatabase, ALongClearingStopsAtCancel) {
    expectStopsAtCancel();
}
TEST_F(ClearingOnServer, ALongClearingStopsAtTheTimeLimit) {
    expectStopsAtTheTimeLimit();
}
TEST_F(ClearingOnServer, ALongClearingStopsAtCancel) {
    expectStopsAtCancel();
}

// The statement that crashed the server (a recursion in its compiler) never reaches it: every
// workstation keeps its connection, and the node's ordinary statement clears as before.
TEST_F(ClearingOnServer, TheStatementThatCrashedTheServerNeverReachesIt) {
    login({}, "-", "+");
    // The pid taken now shows afterwards that the server process was not replaced.
    const qint64 pid = server->pid();
    const QString sum = QStringList(25000, "1").join("+");
    // The proxy watches for this run of the sum's bytes. met() afterwards tells whether any
    // statement carrying it passed through to the server.
    proxy.cutAt(QByteArray("1+1+1+1+1+1+1+1"));
    const QMap<QString, QString> before = rows();
    // 25,000 terms break the size bound. The 3000-term condition below fits the size but breaks
    // the token bound, so each is refused on a different bound.
    EXPECT_TRUE(clear("update EMD set TRY_COUNT = " + sum + " where ID='none'").startsWith(Refused));
    EXPECT_TRUE(clear("update EMD set TS_SEND = null where TRY_COUNT = " + QStringList(3000, "1").join("+"))
                    .startsWith(Refused));
    // met() must stay false, which shows the refusal happened in the client before anything went
    // to the server.
    EXPECT_FALSE(proxy.met()) << "the statement went to the server";
    EXPECT_EQ(rows(), before);
    EXPECT_TRUE(server->running());
    EXPECT_EQ(server->pid(), pid);
    // The node stub's ordinary statement still works after the refusals, clearing R1 and R2 for
    // the organisation signer.
    ASSERT_EQ(clear(QString::fromUtf8(nodestub::DefaultSql)), "no exception");
    EXPECT_EQ(dialogs.lastText(), "Очищены ошибки для повторной отправки в ЭМД: 2.");
}
