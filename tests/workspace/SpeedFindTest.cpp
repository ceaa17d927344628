// The quick search against a real database: which documents each combination of fields finds,
// typed values that must be taken literally, the input checks, the all-organisations rule and
// the columns of the result list.

#include "core/DataSetModel.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "tests/workspace/WsFixture.h"
#include "workspace/MainColumns.h"
#include "workspace/SpeedFindLogic.h"

using namespace vesk::test;
using namespace vesk;
using namespace vesk::ws;

namespace {

// Tests SpeedFindStatement, which turns SearchFields and the user's organisation into a Statement
// of SQL lines and bound parameters; ApplyStatement loads that into a query. The searches run
// against eleven documents that the fixture inserts. CheckSearchFields checks the SNILS and the
// birth year before any SQL is built, and SpeedFindStatement throws a MessageError with the same
// text. AllOrgBoxFor sets the all-organisations box from the kind's SHARED flag. The last test
// checks the grid columns from SpeedFindGridColumns over a found set. t0 is the base request time,
// and each patient's request arrives day days after it.
const QDateTime t0(QDate(2024, 3, 1), QTime(10, 0));

// Empty strings in name, patrname and snils are stored as NULL, and an invalid birth date is
// stored as NULL too.
struct Patient {
    const char *id, *org, *kind, *surname, *name, *patrname, *snils, *number, *emdrid;
    QDate birth;
    int day; // request received on t0 + day
};

class SpeedFind : public WsFixture {
protected:
    void SetUp() override {
        WsFixture::SetUp();
        const Patient patients[] = {
            {"A", "ORG1", "169", "Иванов", "Иван", "Петрович", "12345678901", "169-1/26", "2026120001",
             QDate(1985, 5, 1), 0},
            {"B", "ORG1", "NOX", "Иванова", "Иванна", "Петровна", "12345678902", "NOX-2", "",
             QDate(1985, 7, 7), 1},
            {"C", "ORG1", "169", "Ив", "Ив", "", "", "169-3/26", "", QDate(1990, 1, 1), 2},
            {"D", "ORG1", "169", "Сидоров", "Ив%ан", "П_тр", "", "169-4/26", "", QDate(), 3},
            {"E", "ORG2", "169", "O'Brien", "Ёлка", "", "", "169-1/26", "", QDate(), 4},
            {"F", "ORG2", "NOX", "Иванов", "Игорь", "", "", "NOX-6", "", QDate(), 5},
            {"G", "ORG1", "169", "??", "", "", "", "169-7/26", "", QDate(), 6},
            {"H", "ORG1", "169", "Иван%", "", "", "", "169-8/26", "", QDate(), 7},
            // Written with Ё and with small letters in the other organisation.
            {"I", "ORG2", "169", "Фёдоров", "Семён", "Фёдорович", "", "169-9/26a", "", QDate(), 8},
            {"J", "ORG2", "169", "ФЕДОРОВ", "Семен", "Федорович", "", "Ab-10", "", QDate(), 9},
            {"K", "ORG2", "169", "Еёеёеёеё", "", "", "", "AbCdEfGhIj-11", "", QDate(), 10},
        };
        for (const Patient& p : patients) {
            const QString id = QString::fromUtf8(p.id);
            addDoc(Doc{.id = id,
                       .ts = t0.addDays(p.day),
                       .kind = QString::fromUtf8(p.kind),
                       .org = QString::fromUtf8(p.org),
                       .number = QString::fromUtf8(p.number),
                       .surname = QString::fromUtf8(p.surname),
                       .emdrid = QString::fromUtf8(p.emdrid)});
            // Maps an empty C string to NULL, so a blank field is absent from the row, not an
            // empty string.
            auto opt = [](const char* v) { return *v ? QVariant(QString::fromUtf8(v)) : QVariant(); };
            db.exec("update EMD set P_NAME=:N, P_PATRNAME=:P, P_SNILS=:S, P_BIRTHDATE=:B, SIGNER_ID='L1' "
                    "where ID=:ID",
                    {{"N", opt(p.name)},
                     {"P", opt(p.patrname)},
                     {"S", opt(p.snils)},
                     {"B", p.birth.isValid() ? QVariant(p.birth) : QVariant()},
                     {"ID", id}});
        }
        // Only B and C get a creation date, and its time is 18:30, so the date filter must ignore
        // the time of day.
        db.exec("update EMD set CREATIONDATE='2024-02-20 18:30:00' where ID in ('B', 'C')");
    }

    // Runs the statement for the logged-in user's organisation and sorts the IDs, so the
    // comparison does not depend on row order.
    QStringList ids(const SearchFields& f) {
        fb::Query q(DM->Database, DM->Transaction);
        ApplyStatement(q, SpeedFindStatement(f, vesk::login().pORGANIZATION_ID));
        q.open();
        QStringList out;
        for (int r = 0; r < q.recordCount(); ++r)
            out << q.at(r, QStringLiteral("ID")).asString();
        out.sort();
        return out;
    }
};

// Without allOrg, only ORG1's documents A, B, C, D, G and H can be found. A surname must match
// exactly but in any case: "ИВ" finds C, not A. Name and patronymic match as prefixes: "ИВА" finds
// Иван and Иванна but not Ив. E and Ё count as the same letter.
TEST_F(SpeedFind, EachCombinationOfFieldsFindsItsDocuments) {
    struct Case {
        const char* what;
        SearchFields f;
        QStringList expected;
    } cases[] = {
        {"nothing filled: the organisation's documents", {}, {"A", "B", "C", "D", "G", "H"}},
        {"surname in any case, exactly", {.surname = "иванов"}, {"A"}},
        {"surname ИВ is only ИВ", {.surname = "ИВ"}, {"C"}},
        {"surname trimmed", {.surname = "  Иванов "}, {"A"}},
        {"surname with a percent sign", {.surname = "иван%"}, {"H"}},
        {"name is a prefix", {.name = "ив"}, {"A", "B", "C", "D"}},
        {"name ИВА", {.name = "ИВА"}, {"A", "B"}},
        {"a percent sign in a name is a letter", {.name = "ИВ%"}, {"D"}},
        {"an underscore in a name is a letter", {.name = "И_"}, {}},
        {"an underscore in a patronymic", {.patrname = "П_"}, {"D"}},
        {"patronymic prefix", {.patrname = "петров"}, {"A", "B"}},
        {"name and patronymic together", {.name = "ИВАН", .patrname = "ПЕТРОВН"}, {"B"}},
        {"SNILS", {.snils = "12345678901"}, {"A"}},
        {"two-digit birth year", {.birthYear = "85"}, {"A", "B"}},
        {"four-digit birth year", {.birthYear = "1985"}, {"A", "B"}},
        {"birth year trimmed", {.birthYear = " 90 "}, {"C"}},
        {"document number", {.documentNumber = "169-1/26"}, {"A"}},
        {"document number of all organisations", {.allOrg = true, .documentNumber = "169-1/26"}, {"A", "E"}},
        {"register number", {.emdrid = "2026120001"}, {"A"}},
        {"document date, whatever its time", {.creationDate = QDate(2024, 2, 20)}, {"B", "C"}},
        {"kind", {.kind = "NOX"}, {"B"}},
        {"<Все>", {.kind = "0"}, {"A", "B", "C", "D", "G", "H"}},
        {"kind in all organisations", {.allOrg = true, .kind = "NOX"}, {"B", "F"}},
        {"surname in all organisations", {.allOrg = true, .surname = "Иванов"}, {"A", "F"}},
        {"a quote in a surname", {.allOrg = true, .surname = "O'Brien"}, {"E"}},
        {"Ё in a name", {.allOrg = true, .name = "ёл"}, {"E"}},
        {"a question mark is a letter too", {.surname = "??"}, {"G"}},
        {"request dates include the whole last day",
         {.from = t0.date().addDays(1), .to = t0.date().addDays(2)},
         {"B", "C"}},
        {"only a start date", {.from = t0.date().addDays(6)}, {"G", "H"}},
        {"an end date before the start date finds nothing",
         {.from = t0.date().addDays(2), .to = t0.date()},
         {}},
        {"surname and kind", {.kind = "169", .surname = "ИВАНОВА"}, {}},
        {"surname and birth year", {.surname = "ИВАНОВА", .birthYear = "85"}, {"B"}},
        {"surname within the request dates",
         {.from = t0.date(), .to = t0.date(), .surname = "ИВАНОВ"},
         {"A"}},
        {"surname outside the request dates", {.from = t0.date().addDays(1), .surname = "ИВАНОВ"}, {}},
        {"Е finds Ё in a surname", {.allOrg = true, .surname = "ФЕДОРОВ"}, {"I", "J"}},
        {"Ё finds Е in a surname", {.allOrg = true, .surname = "фёдоров"}, {"I", "J"}},
        {"Е and Ё alike in a name", {.allOrg = true, .name = "семе"}, {"I", "J"}},
        {"Е and Ё alike in a patronymic", {.allOrg = true, .patrname = "ФЁДОРОВИЧ"}, {"I", "J"}},
        {"a surname of many Е", {.allOrg = true, .surname = "ЕЕЕЕЁЁЁЁ"}, {"K"}},
        {"Е is no other letter", {.allOrg = true, .surname = "ФЭДОРОВ"}, {}},
        {"a number typed in capitals finds small letters",
         {.allOrg = true, .documentNumber = "169-9/26A"},
         {"I"}},
        {"a number typed in small letters", {.allOrg = true, .documentNumber = "ab-10"}, {"J"}},
        {"a number of many letters", {.allOrg = true, .documentNumber = "abcdefghij-11"}, {"K"}},
        {"a number's beginning is no number", {.allOrg = true, .documentNumber = "abcdefghij-1"}, {}},
        {"register number outside the request dates",
         {.to = t0.date().addDays(-1), .emdrid = "2026120001"},
         {}},
    };
    // Request dates take the whole last day. From t0+1 to t0+2 finds B at day 1 10:00 and C at day
    // 2 10:00. From t0+6 alone finds G and H, because I, J and K belong to ORG2.
    for (const Case& c : cases)
        EXPECT_EQ(ids(c.f), c.expected) << c.what;
}

TEST_F(SpeedFind, TypedValuesAreTakenLiterallyAndNeverFailTheDatabase) {
    // A character outside the Basic Multilingual Plane, which a single-byte code page cannot hold.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // Quotes, comment and statement separators, LIKE wildcards, backslashes, characters outside
    // the code page and overlong runs (41 Ж, 60 Z). Each must match no document and raise no
    // database error.
    const QStringList typed{
        "'",
        "''",
        "O'Brien' or '1'='1",
        "--",
        "Иванов --",
        ";",
        "Иванов; delete from EMD",
        "%",
        "_",
        "%%",
        "\\",
        "ИВАН\\%",
        "?",
        emoji,
        "Иван" + emoji,
        "Ω",
        QString(41, QChar(0x0416)),
        QString(60, 'Z'),
    };
    using Setter = void (*)(SearchFields&, const QString&);
    // Each setter fills one text field, so every typed value is tried in each of them.
    const std::pair<const char*, Setter> fields[] = {
        {"surname", [](SearchFields& f, const QString& v) { f.surname = v; }},
        {"name", [](SearchFields& f, const QString& v) { f.name = v; }},
        {"patronymic", [](SearchFields& f, const QString& v) { f.patrname = v; }},
        {"document number", [](SearchFields& f, const QString& v) { f.documentNumber = v; }},
        {"register number", [](SearchFields& f, const QString& v) { f.emdrid = v; }},
    };
    for (const auto& [field, set] : fields)
        for (const QString& value : typed) {
            SearchFields f;
            // With all organisations, every document is a candidate, and still none may match.
            f.allOrg = true;
            set(f, value);
            // A database exception is recorded as a failure for this field and value, and the
            // loops go on.
            try {
                EXPECT_EQ(ids(f), QStringList()) << field << " " << value.toStdString();
            } catch (const std::exception& e) {
                ADD_FAILURE() << field << " " << value.toStdString() << ": " << e.what();
            }
        }
    // The SNILS field holds eleven characters; whatever they are, they are a value.
    for (const QString& value : {QString("1234567890'"), QString("12345678'--"), QString(11, '%'),
                                 "1234567890" + emoji, QString(12, '1')})
        EXPECT_EQ(ids(SearchFields{.allOrg = true, .snils = value}), QStringList()) << value.toStdString();
    // Eleven rows remain, so no typed value changed the table.
    EXPECT_EQ(db.scalar("select count(*) from EMD").toInt(), 11);
}

TEST_F(SpeedFind, ACharacterOutsideTheCodePageMatchesNoStoredQuestionMark) {
    // Sent as it stands, the character would travel as "??" and find document G.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    EXPECT_EQ(ids({.surname = emoji}), QStringList());
    EXPECT_EQ(ids({.surname = "??"}), QStringList{"G"});
    const Statement s = SpeedFindStatement({.surname = emoji}, "ORG1");
    // A value that cannot be sent leaves only the base select, a condition that no row meets, and
    // the ordering.
    EXPECT_EQ(s.lines, (QStringList{s.lines.first(), "and EMD.ID is null", "order by 1"}));
    // No parameter is bound, not even the organisation's.
    EXPECT_TRUE(s.params.isEmpty());
}

TEST_F(SpeedFind, RefusedValuesFailBeforeAnythingIsRead) {
    struct Case {
        SearchFields f;
        SearchInputError::Field field;
        const char* message;
    } cases[] = {
        {{.snils = "1234567890"}, SearchInputError::Field::Snils, "СНИЛС не может быть меньше 11 цифр!"},
        {{.snils = "1"}, SearchInputError::Field::Snils, "СНИЛС не может быть меньше 11 цифр!"},
        {{.birthYear = "19850"}, SearchInputError::Field::BirthYear, "Недопустимый год рождения!"},
        {{.birthYear = "19A5"}, SearchInputError::Field::BirthYear, "Недопустимый год рождения!"},
        {{.birthYear = "8A"}, SearchInputError::Field::BirthYear, "Недопустимый год рождения!"},
        {{.birthYear = "'"}, SearchInputError::Field::BirthYear, "Недопустимый год рождения!"},
        {{.birthYear = "1985; --"}, SearchInputError::Field::BirthYear, "Недопустимый год рождения!"},
        {{.snils = "123", .birthYear = "19A5"},
         SearchInputError::Field::Snils,
         "СНИЛС не может быть меньше 11 цифр!"},
    };
    // Each refusal comes from CheckSearchFields with its field and text. SpeedFindStatement must
    // throw a MessageError with the same text. When both the SNILS and the year are bad, the SNILS
    // is reported.
    for (const Case& c : cases) {
        const auto problem = CheckSearchFields(c.f);
        ASSERT_TRUE(problem) << c.message;
        EXPECT_EQ(problem->field, c.field);
        EXPECT_EQ(problem->message, QString::fromUtf8(c.message));
        try {
            SpeedFindStatement(c.f, "ORG1");
            ADD_FAILURE() << c.message;
        } catch (const MessageError& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
    }
    // An empty or blank year is allowed, and so are digit strings up to four long, "0" included.
    for (const char* year : {"", "  ", "85", "1985", "985", "0"})
        EXPECT_FALSE(CheckSearchFields({.birthYear = year})) << year;
    EXPECT_FALSE(CheckSearchFields({.snils = "12345678901"}));
}

TEST_F(SpeedFind, ValuesAreBoundNotWrittenIntoTheText) {
    const SearchFields f{.from = t0.date(),
                         .to = t0.date(),
                         .kind = "169",
                         .documentNumber = "N-1",
                         .creationDate = t0.date(),
                         .emdrid = "R-1",
                         .surname = "ФАМ",
                         .name = "ИМ",
                         .patrname = "ОТ",
                         .snils = "12345678901",
                         .birthYear = "85"};
    // Every field is filled, so every condition the statement can have is present.
    const Statement s = SpeedFindStatement(f, "ORG1");
    const QString text = s.lines.join('\n');
    // None of the values appears in the SQL text. That includes "1985", the year the two-digit
    // "85" turns into, the organisation, and the dates' year.
    for (const char* value : {"N-1", "R-1", "ФАМ", "ИМ", "ОТ", "12345678901", "1985", "ORG1", "2024"})
        EXPECT_FALSE(text.contains(QString::fromUtf8(value))) << value;
    // The number "N-1" is looked up as "N-1" and "n-1".
    EXPECT_EQ(s.params.size(), 13);
    EXPECT_EQ(s.lines.last(), "order by 1");
    // The first line ends with the join to S_ORGANIZATION.
    EXPECT_TRUE(s.lines.first().endsWith("join S_ORGANIZATION on (S_ORGANIZATION.ID=EMD.ORGANIZATION) "));
    EXPECT_EQ(text.count("where", Qt::CaseInsensitive), 1) << "only the author's subselect has one";
    // With all organisations, the organisation is not bound.
    for (const auto& [name, value] : SpeedFindStatement({.allOrg = true}, "ORG1").params)
        EXPECT_NE(name, "ORGANIZATION_ID");
}

TEST_F(SpeedFind, AllOrganisationsBoxFollowsTheKindForAUserWithoutTheRight) {
    // Kind 169 is marked shared, and BAD is marked not shared.
    db.exec("update S_KIND set SHARED='+' where ID='169'");
    db.exec("update S_KIND set SHARED='-' where ID='BAD'");
    struct Case {
        bool right;
        const char* kind;
        std::optional<AllOrgBox> box;
    } cases[] = {
        {false, "0", AllOrgBox{false, true}},
        {false, "169", AllOrgBox{true, false}},
        {false, "NOX", AllOrgBox{false, true}},
        {false, "BAD", AllOrgBox{false, true}},
        {false, "ZZZ", AllOrgBox{false, true}},
        {false, "1'9", AllOrgBox{false, true}},
        {true, "0", std::nullopt},
        {true, "NOX", std::nullopt},
    };
    // For a user without the right, only the shared kind 169 gives {true, false}. "0", an unshared
    // kind, an unknown kind or a name with a quote give {false, true}. For a user with the right,
    // no box setting is returned.
    for (const Case& c : cases)
        EXPECT_EQ(AllOrgBoxFor(c.right, c.kind), c.box) << c.right << " " << c.kind;
}

TEST_F(SpeedFind, ListColumnsAuthorOrganisationAndVimisTexts) {
    db.exec("update EMD set VIMIS_STATUS='saved' where ID='A'");
    db.exec("update EMD set VIMIS_STATUS='processed' where ID='B'");
    db.exec("update EMD set VIMIS_STATUS='failed', ERROR='Ошибка' where ID='C'");
    fb::Query q(DM->Database, DM->Transaction);
    ApplyStatement(q, SpeedFindStatement({.name = "ИВ"}, "ORG1"));
    q.open();
    // The model shows the query through the grid's column list, and MainRowStyle gives each row
    // its style.
    DataSetModel model(q, SpeedFindGridColumns());
    model.setRowStyle(&MainRowStyle);
    // The prefix "ИВ" in ORG1 finds A, B, C and D.
    ASSERT_EQ(model.rowCount(), 4);
    ASSERT_EQ(model.columnCount(), 23);
    // The field position is the query field a column reads, which can differ from the column
    // index: column 18 reads field 29.
    const struct {
        int col;
        const char* title;
        int width, position;
        bool sortable;
    } columns[] = {
        {0, "Время получения запроса", 138, 1, true},
        {3, "Вид документа", 263, 4, true},
        {10, "Единый номер полиса пациента", 168, 11, true},
        {17, "Версия отправившей программы", 180, 15, true},
        {18, "Статус ВИМИС", 191, 29, true},
        {19, "ЛПУ", 265, 33, false},
        {20, "Автор", 173, 34, false},
        {21, "Подписано автором", 100, 31, false},
        {22, "Подписано организацией", 138, 32, false},
    };
    for (const auto& c : columns) {
        EXPECT_EQ(model.headerData(c.col, Qt::Horizontal).toString(), QString::fromUtf8(c.title));
        EXPECT_EQ(model.columns()[c.col].width, c.width) << c.title;
        EXPECT_EQ(model.columns()[c.col].sortable, c.sortable) << c.title;
        EXPECT_EQ(model.fieldPosition(c.col), c.position) << c.title;
    }
    ASSERT_TRUE(q.locate("ID", "A"));
    // "processed" is shown as a sentence below, but "saved" and "failed" stay raw codes.
    EXPECT_EQ(model.displayText(q.recNo(), 18), "saved") << "the sending service's states stay codes here";
    EXPECT_EQ(model.displayText(q.recNo(), 19), "Больница 1");
    EXPECT_EQ(model.displayText(q.recNo(), 20), "Петров И О") << "the greatest of the author's names";
    // Times are shown as dd.MM.yyyy hh:mm:ss, and birth dates as dd.MM.yyyy.
    EXPECT_EQ(model.displayText(q.recNo(), 0), "01.03.2024 10:00:00");
    EXPECT_EQ(model.displayText(q.recNo(), 7), "01.05.1985");
    ASSERT_TRUE(q.locate("ID", "B"));
    EXPECT_EQ(model.displayText(q.recNo(), 18), "Документ обработан и успешно принят в региональную ВИМИС");
    ASSERT_TRUE(q.locate("ID", "C"));
    EXPECT_EQ(model.displayText(q.recNo(), 18), "failed");
    // C, with status failed and an error text, gets row style 3 from MainRowStyle.
    EXPECT_EQ(model.data(model.index(q.recNo(), 0), DataSetModel::RowStyleRole).toInt(), 3);
    // FoundText turns a count into the summary line under the list.
    EXPECT_EQ(FoundText(4), "Найдено ЭМД: 4");
}

} // namespace
