// What the README promises of the demo's search: every employee finds the organisation's documents
// and, for the kinds shared between organisations, those of the other organisation; POISK finds
// every organisation's documents of every kind. And of its schema: every consultation protocol
// matches the demo's schema of the kind, except the one written to show a refusal. And of its
// report account: LOGIN ADM_PELD peld opens the session of the database account ADM_PELD.

#include "core/Config.h"
#include "core/DM1.h"
#include "core/Helpers.h"
#include "core/LoginState.h"
#include "core/RulesCheck.h"
#include "reports/SummaryReports.h"
#include "tests/common/DataModule.h"
#include "tests/common/ScriptedDialogs.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestForms.h"
#include "tools/demo/DemoBuilder.h"
#include "users/Login.h"
#include "workspace/Folders.h"
#include "workspace/MainOffer.h"
#include "workspace/SchemaCheck.h"
#include "workspace/SpeedFindLogic.h"

#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vesk::ws;

namespace {

class DemoSearch : public ::testing::Test {
protected:
    void SetUp() override {
        demo::Sources s = demo::SourcesIn(vesk::test::sourcePath("."));
        s.nodeAddress = "http://127.0.0.1:1/kembra";
        sources = s;
        path = dir.filePath("demo.fdb");
        demo::build(path, s);
        dm = vesk::test::attachDataModule(path, s.user, s.password);
    }
    void TearDown() override {
        dm.reset();
        DM = nullptr;
        ClearLoginState();
    }
    void loginAs(const QString& name) {
        ClearLoginState();
        vesk::login().pORGANIZATION_ID = "ORG1";
        LoginOK(name, "123", 0);
    }
    // The organisations of the documents a search finds over the demo's whole time span.
    QSet<QString> organisations(bool allOrg, const QString& kind) {
        fb::Query q(DM->Database, DM->Transaction);
        ApplyStatement(q,
                       SpeedFindStatement({.allOrg = allOrg, .kind = kind}, vesk::login().pORGANIZATION_ID));
        q.open();
        QSet<QString> orgs;
        for (int r = 0; r < q.recordCount(); ++r)
            orgs << q.at(r, "ORGANIZATION").asString();
        return orgs;
    }

    QTemporaryDir dir;
    QString path;
    demo::Sources sources;
    vesk::test::ScriptedDialogs dialogs;
    std::unique_ptr<TDM> dm;
};

// The period dialog of the reports answered with the whole demo's time.
class PeriodForms : public vesk::test::NoForms {
public:
    bool ShowInputPeriod(const QString&, QDate& from, QDate& to) override {
        from = QDate::currentDate().addYears(-1);
        to = QDate::currentDate();
        return true;
    }
};

TEST_F(DemoSearch, EmployeesSearchSharedKindsEverywhereAndPoiskEverything) {
    const QSet<QString> both{"ORG1", "ORG2"};
    loginAs("IVANOVA");
    EXPECT_FALSE(vesk::login().pFindAllOrg);
    EXPECT_EQ(AllOrgBoxFor(false, "169"), (AllOrgBox{true, false}))
        << "the consultation protocols are shared";
    EXPECT_EQ(AllOrgBoxFor(false, "110"), (AllOrgBox{false, true}));
    EXPECT_EQ(organisations(false, "0"), QSet<QString>{"ORG1"});
    EXPECT_EQ(organisations(true, "169"), both);

    loginAs("POISK");
    EXPECT_TRUE(vesk::login().pFindAllOrg);
    EXPECT_EQ(AllOrgBoxFor(true, "0"), std::nullopt);
    EXPECT_EQ(organisations(true, "0"), both);
}

// The README's LOGIN ADM_PELD peld: the database account of the report opens the session, reads
// what the main window reads, gets the PELD list and changes nothing. A demo database of an older
// build gets the account on the next run.
TEST_F(DemoSearch, TheReportAccountReadsAndChangesNothing) {
    demo::ensurePeldAccount(path, sources);
    const QString ini = dir.filePath("vesk.ini");
    vesk::setProgramPath(dir.filePath("vesk"));
    WriteRegIni({}, "DataBasePath", path, ini);
    WriteRegIni({}, "User", sources.user, ini);
    WriteRegIni({}, "Password", sources.password, ini);
    vesk::setTempFolder(dir.filePath("VESK"));
    dm.reset();
    PeriodForms forms;
    const QStringList args{"LOGIN", demo::PeldAccount, "peld"};
    vesk::setProgramArgs(args);
    dm = std::make_unique<TDM>();
    DM = dm.get();
    dm->DataModuleCreate(args);
    EXPECT_FALSE(CreateError);
    EXPECT_EQ(DM->Database.userName(), QString(demo::PeldAccount));
    EXPECT_EQ(vesk::login().pCheckedAccount, QString(demo::PeldAccount));
    // The report is offered; "Очистить ошибки", which the account cannot run, is not.
    EXPECT_EQ(MainOfferFor(vesk::login(), "+"), (MainOffer{false, true, true, false}));
    for (int folder = 0; folder < FolderCount; ++folder) {
        fb::Query q(DM->Database, DM->Transaction);
        ApplyStatement(q, FolderStatement({folder, {}, {}, {}}, FolderUser::current()));
        EXPECT_NO_THROW(q.open()) << folder;
    }
    const QString list = vesk::RunPeldReport([](const QString&) {});
    EXPECT_EQ(dialogs.opened(), QStringList{list});
    fb::Statement st(DM->Database, DM->Transaction);
    st.setSql("update EMD set TRY_COUNT=0");
    EXPECT_THROW(st.execute(), fb::Error);
    DM->Transaction.rollbackRetaining();
    vesk::setProgramArgs({});
    vesk::setProgramPath({});
    vesk::setTempFolder({});
}

// The demo's documents of the published kinds are as a real register accepts them, by the kind's
// schema and its format-logic rules, but for the few that break one named rule on purpose.
TEST_F(DemoSearch, DocumentsPassThePublishedSchemaAndRulesButTheNamedBrokenOnes) {
    SchemaCatalog schemas(sources.semdFolder, true);
    vesk::RulesCatalog rules(sources.semdFolder, {120, 512});
    fb::Query q(DM->Database, DM->Transaction);
    q.setSql("select EMD.KIND, EMD.TEXT, EMD.DOCUMENTNUMBER from EMD");
    q.open();
    QMap<QString, QString> refused;
    QMap<QString, int> passed;
    for (int r = 0; r < q.recordCount(); ++r) {
        q.setRecNo(r);
        const QString kind = q.field("KIND").asString(), number = q.field("DOCUMENTNUMBER").asString();
        const QByteArray text = q.field("TEXT").asBytes();
        const SchemaVerdict schema = schemas.check(kind, text);
        EXPECT_EQ(schema.state == SchemaVerdict::State::NoSchema, kind == "7") << number.toStdString();
        if (schema.refused()) {
            refused[number] = schema.message;
            continue;
        }
        const vesk::RulesVerdict v = rules.check(kind, text);
        ASSERT_NE(v.state, vesk::RulesVerdict::State::NotChecked) << v.reason.toStdString();
        if (v.state == vesk::RulesVerdict::State::Passed)
            ++passed[kind];
        else if (v.refused())
            refused[number] = v.violations.first().text + QStringLiteral(" (%1)").arg(v.violations.size());
    }
    EXPECT_GE(passed["169"], 40);
    EXPECT_GE(passed["110"], 10);
    EXPECT_GE(passed["98"], 5);
    EXPECT_EQ(refused.keys(), (QStringList{"110-35/26", "169-34/26", "169-4/26", "169-6/26"}))
        << QStringList(refused.values()).join('\n').toStdString();
    EXPECT_TRUE(refused["169-4/26"].startsWith("строка 9, элемент <effectiveTime>: "))
        << refused["169-4/26"].toStdString();
    EXPECT_TRUE(refused["169-6/26"].startsWith("У1-25. ") && refused["169-6/26"].endsWith("(1)"));
    EXPECT_TRUE(refused["110-35/26"].startsWith("У1-21. ") && refused["110-35/26"].endsWith("(1)"));
    EXPECT_TRUE(refused["169-34/26"].startsWith("У1-13. ") && refused["169-34/26"].endsWith("(1)"));
}

} // namespace
