// Four workstations and the sending service on one database server, over the same documents:
// two employees sign ("Подписать все", "Подписать"), the organisation signer sends ("Отправить
// все") and clears errors, the local administrator sends automatically, resets attempts and
// clears errors, while vesk-simulator posts, registers and now and then refuses. Each process
// is driven without windows through the client's own commands and scripted dialogs.
//
// Afterwards every document is in exactly one state, every stored signature verifies over its
// document's text, no posted document was changed after its posting, and every error any
// workstation saw is an expected one; the counts are printed.
//
// VESK_SOAK_SECONDS (default 120) sets how long the workstations work; VESK_SOAK_DOCUMENTS
// (default 2000) how many documents they share.

#include "core/fb/Fb.h"
#include "tests/workflow/NodeStubProcess.h"
#include "tests/workflow/OutsideParties.h"
#include "tests/workflow/SoakSite.h"
#include "tests/workflow/StoredSignatures.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <iostream>
#include <signal.h>

namespace {

int setting(const char* name, int fallback) {
    const int n = qEnvironmentVariableIntValue(name);
    return n > 0 ? n : fallback;
}

// A process of the soak, its standard output kept.
struct Process {
    QString name;
    std::unique_ptr<QProcess> p = std::make_unique<QProcess>();
};

class Soak : public ::testing::Test {
protected:
    // Records every change of a posted document that is not the sending service's answer: its
    // request, text, signature times and attempts, and the signature rows of its signers.
    void watchPostedDocuments() {
        fb::executeScript(site.db().db(), QStringLiteral(R"(
create table POSTED_CHANGES (EMDID varchar(36), WHAT varchar(10));
set term ^;
create trigger POSTED_EMD for EMD after update as
begin
  if (old.TS_SEND is not null and new.TS_SEND is not null and (new.XML is distinct from old.XML
      or new.TEXT is distinct from old.TEXT or new.TS_MO_SIGN is distinct from old.TS_MO_SIGN
      or new.TS_PERS_SIGN is distinct from old.TS_PERS_SIGN or new.TRY_COUNT is distinct from old.TRY_COUNT
      or new.TS_SEND is distinct from old.TS_SEND)) then
    insert into POSTED_CHANGES (EMDID, WHAT) values (new.ID, 'EMD');
end^
create trigger POSTED_SIGNS for SIGNS after update as
begin
  if (exists(select * from EMD where ID = new.EMDID and TS_SEND is not null)) then
    insert into POSTED_CHANGES (EMDID, WHAT) values (new.EMDID, 'SIGNS');
end^
set term ;^
)"));
    }

    void startWorkstation(int n, const QStringList& roles, const QString& steps) {
        Process w;
        w.name = QStringLiteral("ws%1").arg(n);
        QStringList args{"--config",  site.workstation(n) + "/vesk.ini",
                         "--pin",     soak::Pin,
                         "--seconds", QString::number(seconds),
                         "--until",   "registered",
                         "--seed",    QString::number(n)};
        for (const QString& role : roles)
            args << "--as" << role + ':' + steps;
        w.p->setProcessEnvironment(site.environment(n));
        w.p->start(QStringLiteral(VESK_WORKSTATION), args);
        ASSERT_TRUE(w.p->waitForStarted(30000));
        workstations.push_back(std::move(w));
    }

    void startSimulator() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ISC_USER", site.db().user());
        env.insert("ISC_PASSWORD", site.db().password());
        simulator.p->setProcessEnvironment(env);
        simulator.p->setProcessChannelMode(QProcess::MergedChannels);
        simulator.p->start(QStringLiteral(VESK_SIMULATOR), {"--db", site.connection(), "--loop", "--interval",
                                                            "500", "--unavailable-every", "7"});
        ASSERT_TRUE(simulator.p->waitForStarted(30000));
    }

    // The workstations end by themselves when their time is up or every document is registered.
    void waitForWorkstations() {
        QElapsedTimer waited;
        waited.start();
        for (Process& w : workstations) {
            const qint64 left = std::max<qint64>(1000, (seconds + 600) * 1000LL - waited.elapsed());
            if (!w.p->waitForFinished(int(left))) {
                ADD_FAILURE() << w.name.toStdString() << " did not end";
                w.p->kill();
                w.p->waitForFinished();
            }
        }
    }
    void stopSimulator() {
        ::kill(pid_t(simulator.p->processId()), SIGTERM);
        if (!simulator.p->waitForFinished(120000)) {
            ADD_FAILURE() << "the simulator did not stop";
            simulator.p->kill();
            simulator.p->waitForFinished();
        }
        EXPECT_EQ(simulator.p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(simulator.p->exitCode(), 0);
    }

    // The last line of counts of each workstation, added up.
    void collectWorkstations() {
        for (Process& w : workstations) {
            SCOPED_TRACE(w.name.toStdString());
            EXPECT_EQ(w.p->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(w.p->exitCode(), 0) << w.p->readAllStandardError().toStdString();
            const QList<QByteArray> lines = w.p->readAllStandardOutput().trimmed().split('\n');
            const QJsonObject last = QJsonDocument::fromJson(lines.last()).object();
            EXPECT_TRUE(last.value("finished").toBool()) << lines.last().toStdString();
            for (const QJsonValue text : last.value("unexpected").toArray())
                ADD_FAILURE() << "unexpected message: " << text.toString().toStdString();
            for (const char* group : {"steps", "expected", "infos"}) {
                const QJsonObject counts = last.value(group).toObject();
                for (auto it = counts.begin(); it != counts.end(); ++it)
                    totals[QString(group) + ": " + it.key()] += it.value().toInt();
            }
            totals["signatures made"] += last.value("signatures").toInt();
            totals["documents cleared"] += last.value("cleared").toInt();
        }
    }

    // The pass lines of the simulator added up; every refusal must be the one it was told to make.
    void collectSimulator() {
        const QStringList lines = QString::fromUtf8(simulator.p->readAll()).split('\n', Qt::SkipEmptyParts);
        const QRegularExpression pass(
            "проход: отправлено (\\d+) \\(с ошибками (\\d+)\\), зарегистрировано (\\d+), отказано (\\d+).*"
            "пропущено (\\d+)");
        const QStringList names{"posted", "refused on receipt", "registered", "refused", "skipped as locked"};
        for (const QString& line : lines) {
            if (const auto m = pass.match(line); m.hasMatch()) {
                for (int i = 0; i < names.size(); ++i)
                    totals["service: " + names[i]] += m.captured(i + 1).toInt();
                continue;
            }
            if (const qsizetype at = line.indexOf(QStringLiteral(": отправлен, ошибка: ")); at >= 0) {
                EXPECT_TRUE(line.mid(at).contains("Сервис временно недоступен")) << line.toStdString();
            }
        }
    }

    // Every document in exactly one of the states the columns express; registered and refused
    // are the two outcomes of a posting.
    void checkStates() {
        fb::Query q(site.db().db(), site.db().tra());
        q.setSql(
            "select ID, TS_SEND, TS_MO_SIGN, EMDRID, TS_RESPONSE, (select count(*) from SIGNS where "
            "EMDID=EMD.ID and TS_SIGN is null) UNSIGNED, (select count(*) from SIGNS where EMDID=EMD.ID) "
            "SIGNERS from EMD\norder by ID");
        q.open();
        EXPECT_EQ(q.recordCount(), documents);
        for (int row = 0; row < q.recordCount(); ++row) {
            const QString id = q.at(row, "ID").asString();
            const bool sent = !q.at(row, "TS_SEND").isNull(), orgSigned = !q.at(row, "TS_MO_SIGN").isNull();
            const bool allSigned = q.at(row, "UNSIGNED").asInteger() == 0;
            const QList<std::pair<const char*, bool>> states{
                {"awaiting signatures", !sent && !allSigned},
                {"personally signed, awaiting the organisation", allSigned && !sent && !orgSigned},
                {"organisation-signed, awaiting posting", orgSigned && !sent},
                {"posted", sent},
            };
            QStringList in;
            for (const auto& [name, holds] : states)
                if (holds)
                    in << name;
            EXPECT_EQ(in.size(), 1) << id.toStdString() << ": " << in.join(", ").toStdString();
            EXPECT_EQ(q.at(row, "SIGNERS").asInteger(), 2) << id.toStdString();
            QString state = in.value(0);
            if (sent)
                state += !q.at(row, "EMDRID").isNull()        ? ": registered"
                         : !q.at(row, "TS_RESPONSE").isNull() ? ": refused"
                                                              : ": awaiting the answer";
            ++totals["documents " + state];
        }
    }

    // Every stored signature, and the request's copies of them.
    void checkSignatures() {
        vesk::test::CmsVerifier verifier(site.caFile());
        vesk::test::expectStoredSignaturesVerify(site.db().db(), site.db().tra(), verifier);
        totals["signatures verified"] = verifier.checked;
        totals["of them also by the openssl command"] = verifier.byCommand;
    }

    void checkPostedUnchanged() {
        fb::Query q(site.db().db(), site.db().tra());
        q.setSql("select EMDID, WHAT from POSTED_CHANGES\norder by 1");
        q.open();
        for (int row = 0; row < q.recordCount(); ++row)
            ADD_FAILURE() << "changed after its posting: " << q.at(row, 0).asString().toStdString() << " ("
                          << q.at(row, 1).asString().toStdString() << ")";
        totals["posted documents changed"] = q.recordCount();
    }

    void printTotals() {
        std::cout << "Soak: " << documents << " documents, 4 workstations, " << seconds << " s at most, "
                  << elapsed << " s taken\n";
        for (auto it = totals.begin(); it != totals.end(); ++it)
            std::cout << "  " << it.key().toStdString() << ": " << it.value() << "\n";
        std::cout << std::flush;
    }

    const int documents = setting("VESK_SOAK_DOCUMENTS", 2000);
    const int seconds = setting("VESK_SOAK_SECONDS", 120);
    soak::Site site;
    std::vector<Process> workstations;
    Process simulator;
    QMap<QString, int> totals;
    qint64 elapsed = 0;
};

TEST_F(Soak, FourWorkstationsAndTheSendingServiceOnTheSameDocuments) {
    ASSERT_TRUE(site.ok()) << site.error().toStdString();
    watchPostedDocuments();
    site.insertDocuments(documents);
    vesk::test::NodeStubProcess node(QStringLiteral(VESK_NODESTUB));
    ASSERT_GT(node.port(), 0);
    site.setNodeAddress(node.url());

    QElapsedTimer clock;
    clock.start();
    startSimulator();
    const QString admin = site.login(soak::Admin);
    startWorkstation(1, {site.login(soak::Ivanov)}, "sign,sign,signone");
    startWorkstation(2, {site.login(soak::Petrova)}, "sign,sign,signone");
    startWorkstation(3, {site.login(soak::Glavvrach)}, "send,send,send,clear");
    startWorkstation(4, {admin}, "autosend,autosend,reset,reset,reset,clear");
    waitForWorkstations();
    stopSimulator();
    elapsed = clock.elapsed() / 1000;

    site.db().tra().commitRetaining(); // what the others committed
    collectWorkstations();
    collectSimulator();
    checkStates();
    checkPostedUnchanged();
    checkSignatures();
    printTotals();
}

} // namespace
