// Folder statements against a real database, the enabled states and the sort markers.

#include "workspace/Folders.h"
#include "core/DataSetModel.h"
#include "core/Errors.h"
#include "core/Helpers.h"
#include "core/LoginState.h"
#include "tests/workspace/WsFixture.h"
#include "workspace/MainColumns.h"
#include "workspace/MainOffer.h"

#include <QSet>

using namespace vesk::test;
using namespace vesk;
using namespace vesk::ws;

namespace {

// Every sign, send, response and VIMIS time in these tests is this moment, and notices are dated
// one or two days after it, so a test can tell a notice's time from the document's.
const QDateTime t0(QDate(2024, 3, 1), QTime(10, 0));

class Folders : public WsFixture {
protected:
    // Each document is placed so that its set fields put it in certain folders of the table below:
    // D0 and D0B differ only in the signer row (L1 or L2), D8B has no signature row at all, DN is
    // sent with a register id but gets no response, and DX belongs to ORG2, so it must never be
    // listed.
    void seed() {
        // The tweak is a forwarding reference so each call can pass its own lambda type; it edits
        // the Doc after the id is set and before the row is added.
        auto doc = [&](const char* id, auto&& tweak) {
            Doc d;
            d.id = QString::fromLatin1(id);
            tweak(d);
            addDoc(d);
        };
        doc("D0", [](Doc&) {});
        addSign("D0", "L1");
        doc("D0B", [](Doc&) {});
        addSign("D0B", "L2");
        doc("D1", [](Doc&) {});
        addSign("D1", "L1", {}, t0);
        doc("D1M", [](Doc& d) { d.tsMoSign = t0; });
        addSign("D1M", "L1", {}, t0);
        // The commas chain the assignments into one expression, evaluated left to right, so every
        // field is set.
        doc("D5", [](Doc& d) { d.tsSend = t0, d.emdrid = "R-5", d.tsResponse = t0; });
        addSign("D5", "L1", {}, t0);
        doc("D6", [](Doc& d) { d.tsSend = t0, d.tsResponse = t0, d.error = "Ошибка проверки"; });
        addSign("D6", "L1", {}, t0);
        doc("D7", [](Doc& d) { d.tsSend = t0, d.tsVimis = t0, d.vimisStatus = "processed"; });
        addSign("D7", "L1", {}, t0);
        doc("D8", [](Doc& d) { d.semdBeta = "+"; });
        addSign("D8", "L1", {}, t0);
        doc("D8B", [](Doc& d) { d.semdBeta = "+"; });
        doc("DN", [](Doc& d) { d.tsSend = t0, d.emdrid = "R-N"; });
        doc("DX", [](Doc& d) { d.org = "ORG2"; });
        addSign("DX", "L1");
        // Two dated notices for register id R-5 arrive one and two days after t0; A-3 has neither
        // a time nor a text, so the latest arrival for R-5 stays t0 plus two days.
        addNotice("A-1", "R-5", "169", t0.addDays(1), "<x/>");
        addNotice("A-2", "R-5", "169", t0.addDays(2), "<x/>");
        addNotice("A-3", "R-5", "169", {}, {});
    }

    // Runs the folder's statement for the current login and collects the ID column; sorting makes
    // the comparison independent of the statement's own ordering.
    QStringList ids(const FolderFilter& f) {
        fb::Query q(DM->Database, DM->Transaction);
        ApplyStatement(q, FolderStatement(f, FolderUser::current()));
        q.open();
        QStringList out;
        for (int r = 0; r < q.recordCount(); ++r)
            out << q.at(r, QStringLiteral("ID")).asString();
        out.sort();
        return out;
    }
    // A folder with no date bounds and no kind filter.
    QStringList ids(int folder) { return ids(FolderFilter{folder, {}, {}, {}}); }
};

// Only the administrator sees D0B (signed by L2), and the administrator and the signer see D8B,
// which has no signature row; DX and DN appear in no case.
TEST_F(Folders, EveryFolderListsItsDocumentsForEachRole) {
    seed();
    struct Case {
        const char* role;
        int folder;
        QStringList expected;
    } cases[] = {
        {"employee", 0, {"D0"}},
        {"employee", 1, {"D1", "D8"}},
        {"employee", 2, {"D0"}},
        {"employee", 3, {"D0"}},
        {"employee", 4, {"D1M", "D5", "D6", "D7"}},
        {"employee", 5, {"D5"}},
        {"employee", 6, {"D6"}},
        {"employee", 7, {"D7"}},
        {"employee", 8, {"D8"}},
        {"employee", 9, {"D5"}},
        {"admin", 0, {"D0", "D0B"}},
        {"admin", 2, {"D0", "D0B"}},
        {"admin", 8, {"D8", "D8B"}},
        {"signer", 0, {"D0"}},
        {"signer", 1, {"D1", "D8"}},
        {"signer", 8, {"D8", "D8B"}},
    };
    for (const Case& c : cases) {
        const QString role = QString::fromLatin1(c.role);
        // The arguments are the SNILS, then the administrator and signer rights as "+" or "-";
        // every case logs in again, so no state carries over between cases.
        login({}, role == "admin" ? "+" : "-", role == "signer" ? "+" : "-");
        EXPECT_EQ(ids(c.folder), c.expected) << c.role << " folder " << c.folder;
    }
}

// With a SNILS, a signature row counts as the user's when it has no SNILS or the same one; without
// a SNILS, every row of the user's level counts.
TEST_F(Folders, SnilsDecidesWhichSignatureRowsAreTheUsers) {
    for (const char* id : {"S-NONE", "S-MINE", "S-OTHER"})
        addDoc(Doc{.id = QString::fromLatin1(id)});
    addSign("S-NONE", "L1");
    addSign("S-MINE", "L1", "111-111-111 11");
    addSign("S-OTHER", "L1", "222-222-222 22");
    login("111-111-111 11");
    EXPECT_EQ(ids(0), (QStringList{"S-MINE", "S-NONE"}));
    login();
    EXPECT_EQ(ids(0), (QStringList{"S-MINE", "S-NONE", "S-OTHER"}));
}

TEST_F(Folders, DateAndKindFilters) {
    addDoc(Doc{.id = "JAN31", .ts = QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59))});
    addDoc(Doc{.id = "FEB01", .ts = QDateTime(QDate(2024, 2, 1), QTime(0, 0))});
    addDoc(Doc{.id = "JAN10", .ts = QDateTime(QDate(2024, 1, 10), QTime(8, 0)), .kind = "NOX"});
    for (const char* id : {"JAN31", "FEB01", "JAN10"})
        addSign(QString::fromLatin1(id), "L1");
    // The upper bound covers the whole of its day: 23:59:59 on 31 January is still inside, while 1
    // February 00:00 is not.
    EXPECT_EQ(ids(FolderFilter{0, {}, QDate(2024, 1, 31), {}}), (QStringList{"JAN10", "JAN31"}));
    EXPECT_EQ(ids(FolderFilter{0, QDate(2024, 1, 31), {}, {}}), (QStringList{"FEB01", "JAN31"}));
    // Equal bounds select the single day, including its midnight.
    EXPECT_EQ(ids(FolderFilter{0, QDate(2024, 2, 1), QDate(2024, 2, 1), {}}), QStringList{"FEB01"});
    EXPECT_EQ(ids(FolderFilter{0, {}, {}, "NOX"}), QStringList{"JAN10"});
    EXPECT_EQ(ids(FolderFilter{0, {}, {}, {}}).size(), 3);
}

// The SNILS and the organisation id are given quote-carrying values; since neither appears in the
// statement's text, they must travel as parameters, and with that organisation no row matches.
TEST_F(Folders, ValuesAreBoundNotWrittenIntoTheText) {
    login("x' or '1'='1");
    vesk::login().pORGANIZATION_ID = "ORG1' or 'a'='a";
    addDoc(Doc{.id = "D"});
    addSign("D", "L1");
    const Statement s =
        FolderStatement(FolderFilter{0, QDate(2024, 1, 1), QDate(2024, 2, 1), "169"}, FolderUser::current());
    EXPECT_FALSE(s.lines.join('\n').contains("'1'='1"));
    EXPECT_FALSE(s.lines.join('\n').contains("ORG1"));
    EXPECT_EQ(s.lines.last(), "order by 1");
    EXPECT_TRUE(ids(0).isEmpty());
    const Statement counts = FolderCountsStatement(
        FolderFilter{0, QDate(2024, 1, 1), QDate(2024, 2, 1), "169"}, FolderUser::current());
    EXPECT_FALSE(counts.lines.join('\n').contains("'1'='1"));
    EXPECT_FALSE(counts.lines.join('\n').contains("ORG1"));
    fb::Query q(DM->Database, DM->Transaction);
    // The counts of an unfiltered default filter come back as a map whose every value is zero for
    // this login.
    for (int n : CountFolders(q, FolderFilter{}, FolderUser::current()))
        EXPECT_EQ(n, 0);
}

// Checks that the count query and the list query agree for every role and filter, so a change to
// one must be mirrored in the other.
TEST_F(Folders, CountsOfTheFoldersThatNeedAttentionEqualTheirLists) {
    seed();
    auto doc = [&](const QString& id, const QString& kind, const QDateTime& ts) {
        addDoc(Doc{.id = id, .ts = ts, .kind = kind});
    };
    doc("K-NOX", "NOX", t0);
    addSign("K-NOX", "L1");
    doc("JAN", "169", QDateTime(QDate(2024, 1, 10), QTime(8, 0)));
    addSign("JAN", "L1");
    // One document with two signature rows for the same level must not be listed or counted twice.
    doc("TWO-ROWS", "169", t0); // two rows of the same employee: listed, and counted, once
    addSign("TWO-ROWS", "L1");
    addSign("TWO-ROWS", "L1", "111-111-111 11");
    doc("S-OTHER", "169", t0);
    addSign("S-OTHER", "L1", "222-222-222 22");
    doc("E-OTHER", "169", t0); // refused, another employee's
    Doc refused{.id = "E-L2", .tsSend = t0, .tsResponse = t0, .error = "Ошибка"};
    addDoc(refused);
    addSign("E-L2", "L2", {}, t0);

    struct Role {
        const char* name;
        QString ss, admin, signer;
    } roles[] = {{"employee", "", "-", "-"},
                 {"employee with SNILS", "111-111-111 11", "-", "-"},
                 {"administrator", "", "+", "-"},
                 {"organisation signer", "", "-", "+"}};
    // No filter, from 1 February (drops JAN), up to 31 January (leaves only JAN), and kind NOX.
    const FolderFilter filters[] = {
        {0, {}, {}, {}}, {0, QDate(2024, 2, 1), {}, {}}, {0, {}, QDate(2024, 1, 31), {}}, {0, {}, {}, "NOX"}};
    for (const Role& role : roles) {
        login(role.ss, role.admin, role.signer);
        const QList<int> attention = AttentionFolders(FolderUser::current());
        // Folder 1 is among the attention folders only for the organisation signer.
        EXPECT_EQ(attention.contains(1), role.signer == "+") << role.name;
        for (const FolderFilter& filter : filters) {
            fb::Query q(DM->Database, DM->Transaction);
            const QMap<int, int> counts = CountFolders(q, filter, FolderUser::current());
            // The count map has exactly the attention folders as keys, even where a count is zero.
            EXPECT_EQ(counts.keys(), attention) << role.name;
            for (int folder : attention) {
                // The same filter is reused with only the folder changed, so the list is built
                // under the same date and kind bounds as the count.
                FolderFilter f = filter;
                f.folder = folder;
                EXPECT_EQ(counts.value(folder), ids(f).size())
                    << role.name << ", folder " << folder << ", from " << filter.from.toString().toStdString()
                    << ", to " << filter.to.toString().toStdString() << ", kind "
                    << filter.kind.toStdString();
            }
        }
    }
    login({}, "+");
    fb::Query q(DM->Database, DM->Transaction);
    const QMap<int, int> all = CountFolders(q, FolderFilter{}, FolderUser::current());
    // For the administrator, folder 0 holds D0, D0B, K-NOX, JAN, TWO-ROWS and S-OTHER, which makes
    // 6.
    EXPECT_EQ(all.value(0), 6)
        << "the administrator's folder 0 is not empty, so the comparison means something";
    // Folder 6 holds D6 and E-L2, both with a response and an error.
    EXPECT_EQ(all.value(6), 2);
    // A non-zero count is appended in parentheses; with zero the caption stays bare.
    EXPECT_EQ(FolderCaptionWithCount(0, all.value(0)), "На подпись (6)");
    EXPECT_EQ(FolderCaptionWithCount(6, 2), "Отправленные в ВЕСК с ошибкой (2)");
    EXPECT_EQ(FolderCaptionWithCount(6, 0), "Отправленные в ВЕСК с ошибкой");
}

// TS_NOTICE is the column at index 35 in every folder's statement; it is null in folder 0 and in
// folder 5 carries the latest dated notice of the document's register id.
TEST_F(Folders, NoticeTimeOnlyFromFolderFourOnAndIsTheLatestArrival) {
    seed();
    login({}, "+");
    for (int folder : {0, 5}) {
        fb::Query q(DM->Database, DM->Transaction);
        ApplyStatement(q, FolderStatement(FolderFilter{folder, {}, {}, {}}, FolderUser::current()));
        q.open();
        ASSERT_EQ(q.fieldIndex("TS_NOTICE"), 35);
        ASSERT_FALSE(q.isEmpty());
        if (folder == 0) {
            EXPECT_TRUE(q.field("TS_NOTICE").isNull());
        } else {
            ASSERT_TRUE(q.locate("ID", "D5"));
            // A-2's time wins over A-1's, and A-3 without a time is ignored.
            EXPECT_EQ(q.field("TS_NOTICE").asDateTime(), t0.addDays(2));
        }
    }
}

// SignsStatement expands a row without SNILS to every organisation user of that level, keeps a row
// with a SNILS as one entry even for a user without SNILS, and drops a level no one in the
// organisation has.
TEST_F(Folders, SignatureListRules) {
    addDoc(Doc{.id = "D"});
    addSign("D", "L1");                   // no SNILS: both users with L1
    addSign("D", "L1", "222-222-222 22"); // only PETROV
    addSign("D", "L2", "999-999-999 99"); // SIDOROV has no SNILS: shown
    addSign("D", "L7");                   // nobody in the organisation
    fb::Query q(DM->Database, DM->Transaction);
    ApplyStatement(q, SignsStatement("ORG1", "D"));
    q.open();
    QStringList names;
    for (int r = 0; r < q.recordCount(); ++r)
        names << q.at(r, "NAME").asString() + "/" + q.at(r, "SIGNER_SS").asString();
    names.sort();
    EXPECT_EQ(names, (QStringList{"IVANOV/", "PETROV/", "PETROV/222-222-222 22", "SIDOROV/999-999-999 99"}));
    // The full name has three space-separated words.
    EXPECT_EQ(q.at(0, "FIO").asString().count(' '), 2);
}

// The seven flags follow the folder, whether the query has a current row, and the two booleans:
// the second boolean alone turns on the last flag, even for an empty result.
TEST_F(Folders, EnDisFollowsFolderRowAndRights) {
    addDoc(Doc{.id = "D", .syncResponse = "<answer/>"});
    addSign("D", "L1");
    fb::Query q(DM->Database, DM->Transaction);
    auto open = [&](int folder) {
        ApplyStatement(q, FolderStatement(FolderFilter{folder, {}, {}, {}}, FolderUser::current()));
        q.open();
    };
    open(0);
    ButtonStates b = EnDis(0, q, false, false);
    EXPECT_EQ(b, (ButtonStates{true, true, false, false, true, true, false}));
    EXPECT_EQ(EnDis(2, q, true, true), (ButtonStates{true, true, false, false, true, true, true}));
    EXPECT_EQ(EnDis(1, q, true, false), (ButtonStates{false, false, true, true, true, true, false}));
    EXPECT_EQ(EnDis(1, q, false, false).send, false);
    open(1); // empty
    // Folder 1 has no row for this document, so only the last flag, set by the second boolean,
    // remains on.
    EXPECT_EQ(EnDis(1, q, true, true), (ButtonStates{false, false, false, false, false, false, true}));
    q.close();
    // A closed query yields all flags off, whatever the folder.
    EXPECT_EQ(EnDis(0, q, false, false), ButtonStates{});
}

// lastError is on only for a row that has SYNC_RESPONSE and no TS_SEND: A has both conditions, B
// has no answer, C was sent.
TEST_F(Folders, LastErrorNeedsAnUnsentRowWithAnAnswer) {
    addDoc(Doc{.id = "A", .syncResponse = "<a/>"});
    addDoc(Doc{.id = "B"});
    addDoc(Doc{.id = "C", .tsSend = t0, .syncResponse = "<a/>"});
    for (const char* id : {"A", "B", "C"})
        addSign(id, "L1");
    fb::Query q(DM->Database, DM->Transaction);
    // Ordered by ID so record r is A, B and C in turn, matching the expected array.
    q.setSql("select ID, TS_SEND, SYNC_RESPONSE from EMD\norder by 1");
    q.open();
    const bool expected[] = {true, false, false};
    for (int r = 0; r < 3; ++r) {
        q.setRecNo(r);
        EXPECT_EQ(EnDis(0, q, false, false).lastError, expected[r]) << r;
    }
}

TEST(UsersCommand, OnlyForTheLocalAdministrator) {
    EXPECT_NO_THROW(CheckUsersRight(vesk::isRight("+")));
    // Only the exact string "+" grants the right; a leading space is not trimmed, so " +" is
    // refused like "-" and the empty value.
    for (const char* value : {"-", "", " +"}) {
        try {
            CheckUsersRight(vesk::isRight(value));
            ADD_FAILURE() << value;
        } catch (const vesk::MessageError& e) {
            EXPECT_EQ(e.message(),
                      "Редактировать справочник пользователей программы может только Администратор!");
        }
    }
}

// The entries a right, the user's name or a setting decides ("Пользователи" only for the local
// administrator, who alone may open it). The PELD report needs the session of
// the database account ADM_PELD itself: a program user of that name in a session of the
// configured account, or another user in that account's session, does not get it.
TEST(MainOffer, FollowsTheRightTheUserAndTheSetting) {
    struct Case {
        const char* what;
        QString user, checkedAccount;
        bool localAdmin;
        QString kembraVer;
        MainOffer offer;
    };
    // Shorter offer initialisers leave the trailing members at their defaults; the third flag, the
    // PELD report, needs both the user name and the checked account to be exactly ADM_PELD, letter
    // case included, while the second follows only the "+" setting.
    const Case cases[] = {
        {"local administrator", "ADMIN", "", true, "+", {true, true, false, true, true}},
        {"employee", "IVANOVA", "", false, "+", {false, true, false}},
        {"setting off", "ADMIN", "", true, "-", {true, false, false, true, true}},
        {"setting missing", "ADMIN", "", true, "", {true, false, false, true, true}},
        {"the account's own session", "ADM_PELD", "ADM_PELD", false, "", {false, false, true}},
        {"an administrator in that session", "ADMIN", "ADM_PELD", true, "", {true, false, false, true, true}},
        {"the name without the account", "ADM_PELD", "", false, "", {false, false, false}},
        {"another account's session", "ADM_PELD", "ADM_OTHER", false, "", {false, false, false}},
        {"the name in lower case", "adm_peld", "ADM_PELD", false, "", {false, false, false}},
    };
    for (const Case& c : cases) {
        LoginState l;
        l.pUser = c.user;
        l.pCheckedAccount = c.checkedAccount;
        l.pLocalAdmin = c.localAdmin;
        EXPECT_EQ(MainOfferFor(l, c.kembraVer), c.offer) << c.what;
    }
}

TEST(MainOffer, CommandsRefusedWithoutTheirRight) {
    // requireRight throws a MessageError with a fixed message on false and does nothing on true.
    EXPECT_NO_THROW(requireRight(true));
    try {
        requireRight(false);
        ADD_FAILURE();
    } catch (const vesk::MessageError& e) {
        EXPECT_EQ(e.message(), "Недостаточно прав для этой команды.");
    }
}

TEST(SortMarkers, ReadFromTheOrderingLine) {
    struct {
        const char* line;
        int position;
        SortMarker marker;
    } cases[] = {
        {"order by 1", 1, SortMarker::Ascending},    {"order by 1 descending", 1, SortMarker::Descending},
        {"order by 12", 1, SortMarker::None},        {"order by 12", 12, SortMarker::Ascending},
        {"order by 1", 12, SortMarker::None},        {"order by 3 desc", 3, SortMarker::None},
        {"and EMD.KIND=:KIND", 1, SortMarker::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SortMarkerOf(c.line, c.position), c.marker) << c.line;
}

TEST_F(Folders, TitleSortingAlternatesAndKeepsTheDocument) {
    // Times increase with i while numbers decrease (N2, N1, N0), so sorting by number reverses the
    // time order.
    for (int i = 0; i < 3; ++i)
        addDoc(Doc{.id = QString("D%1").arg(i), .ts = t0.addSecs(i), .number = QString("N%1").arg(2 - i)});
    for (int i = 0; i < 3; ++i)
        addSign(QString("D%1").arg(i), "L1");
    fb::Query q(DM->Database, DM->Transaction);
    ApplyStatement(q, FolderStatement(FolderFilter{0, {}, {}, {}}, FolderUser::current()));
    q.open();
    DataSetModel model(q, MainGridColumns());
    // The current row is set to the middle document so the test can see that re-sorting keeps the
    // cursor on it.
    ASSERT_TRUE(q.locate("ID", "D1"));
    const int numberCol = 1; // "№ документа"
    GridTitleBtnClick(q, "DOCUMENTNUMBER");
    EXPECT_EQ(q.sql().last(), "order by 2");
    EXPECT_EQ(q.field("ID").asString(), "D1");
    // Ascending by number puts N0, that is D2, first.
    EXPECT_EQ(q.at(0, "ID").asString(), "D2");
    EXPECT_EQ(model.sortMarker(numberCol), SortMarker::Ascending);
    EXPECT_EQ(model.sortMarker(0), SortMarker::None);
    GridTitleBtnClick(q, "DOCUMENTNUMBER");
    EXPECT_EQ(q.sql().last(), "order by 2 descending");
    // A second click on the same title switches to descending, putting N2, that is D0, first.
    EXPECT_EQ(q.at(0, "ID").asString(), "D0");
    EXPECT_EQ(model.sortMarker(numberCol), SortMarker::Descending);
    GridTitleBtnClick(q, "TS");
    // Clicking a different title starts again in ascending order on its own position.
    EXPECT_EQ(q.sql().last(), "order by 1");
    EXPECT_EQ(q.field("ID").asString(), "D1");
    EXPECT_EQ(dialogs.busyDepth(), 0);
}

TEST_F(Folders, ModelShowsTitlesTextsAndRowStyle) {
    // A has no time of its own and shows t0, so it comes first; B is a day later.
    addDoc(Doc{.id = "A", .error = "Ошибка", .vimisStatus = "failed-validation"});
    addDoc(Doc{.id = "B", .ts = t0.addDays(1), .vimisStatus = "FAILED"});
    addSign("A", "L1");
    addSign("B", "L1");
    fb::Query q(DM->Database, DM->Transaction);
    ApplyStatement(q, FolderStatement(FolderFilter{0, {}, {}, {}}, FolderUser::current()));
    q.open();
    DataSetModel model(q, MainGridColumns());
    model.setRowStyle(&MainRowStyle);
    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.columnCount(), 22);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Время получения запроса");
    EXPECT_EQ(model.headerData(21, Qt::Horizontal).toString(), "Статус ВИМИС");
    EXPECT_EQ(model.displayText(0, 0), "01.03.2024 10:00:00");
    // The lowercase VIMIS status gets a readable text, while "FAILED" is shown as stored.
    EXPECT_EQ(model.displayText(0, 21), "При проверке документа произошла ошибка");
    EXPECT_EQ(model.displayText(1, 21), "FAILED");
    // The row with an error gets style 3, the other 0.
    EXPECT_EQ(model.data(model.index(0, 3), DataSetModel::RowStyleRole).toInt(), 3);
    EXPECT_EQ(model.data(model.index(1, 3), DataSetModel::RowStyleRole).toInt(), 0);
    // Export keeps the underlying types rather than the display texts.
    EXPECT_EQ(model.exportValue(0, 0).typeId(), QMetaType::QDateTime);
    EXPECT_EQ(model.exportValue(0, 13).toInt(), 0); // TRY_COUNT as a number
    q.close();
    // Closing the query empties the model.
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
