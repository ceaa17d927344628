// A regional node that takes the request and never answers: the exchange waits with the windows
// served, the user cancels it, and the command ends as a failure with nothing changed.

#include "core/Errors.h"
#include "core/LoginState.h"
#include "exchange/WSRequest.h"
#include "tests/common/Raised.h"
#include "tests/trust/ContentFixture.h"
#include "tests/workspace/WsFixture.h"
#include "widgets/QtDialogs.h"
#include "workspace/SendCommands.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace trust;
using vesk::test::messageOf;

namespace {

QString cancelled(const QString& url) {
    return QStringLiteral("Ошибка обмена данными с веб-сервисом %1:\r\nобмен прерван пользователем").arg(url);
}

TEST(StalledNode, TheUserCancelsTheExchange) {
    vesk::test::ScriptedDialogs dialogs;
    StalledNode node;
    int turns = 0;
    // Cancelled once the request has arrived and the wait has turned a while.
    dialogs.onWait = [&] { return node.received().isEmpty() || ++turns < 10; };
    EXPECT_EQ(messageOf([&] { WSRequest(node.url(), "GetClearErrorsSQL", "<x/>"); }), cancelled(node.url()));
    EXPECT_TRUE(node.received().contains("GetClearErrorsSQL"));
    EXPECT_EQ(dialogs.waits(), QStringList{"Обмен данными с веб-сервисом\n" + node.url()});
}

class StalledClearing : public vesk::test::WsFixture {};

TEST_F(StalledClearing, CancellingClearsNothing) {
    vesk::test::Doc d;
    d.id = "R1";
    d.tsMoSign = d.tsSend = d.tsResponse = d.ts;
    d.error = "Непредвиденная ошибка";
    d.tryCount = 3;
    addDoc(d);
    login({}, "+");
    StalledNode node;
    vesk::login().pKEMBRAAdress = node.url();
    dialogs.onWait = [&] { return node.received().isEmpty(); };
    fb::Query list(DM->Database, DM->Transaction);
    list.setSql("select * from EMD");
    list.open();
    EXPECT_EQ(messageOf([&] { ClearErrors(list); }), cancelled(node.url()));
    EXPECT_EQ(db.scalar("select ERROR from EMD where ID='R1'").toString(), "Непредвиденная ошибка");
    EXPECT_EQ(db.scalar("select TRY_COUNT from EMD where ID='R1'").toInt(), 3);
    EXPECT_TRUE(db.scalar("select TS_SEND from EMD where ID='R1'").isValid());
    EXPECT_TRUE(dialogs.shown().isEmpty()) << "no report of cleared documents";
    EXPECT_EQ(dialogs.busyDepth(), 0);
}

// The program's wait window: after a second it names the service, as text, and "Отмена" ends
// the exchange.
TEST(StalledNode, TheWaitWindowCancelsTheExchange) {
    vesk::QtDialogs qt;
    vesk::setUi(&qt);
    StalledNode node;
    QString label, title;
    Qt::TextFormat format = Qt::AutoText;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w->objectName() != QLatin1String("WaitWindow"))
            return;
        title = w->windowTitle();
        if (const auto* l = w->findChild<QLabel*>()) {
            label = l->text();
            format = l->textFormat();
        }
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Отмена"))
                b->click();
    });
    watch.start(50);
    EXPECT_EQ(messageOf([&] { WSRequest(node.url(), "GetClearErrorsSQL", "<x/>"); }), cancelled(node.url()));
    vesk::setUi(nullptr);
    EXPECT_EQ(title, "Подождите");
    EXPECT_EQ(label, "Обмен данными с веб-сервисом\n" + node.url());
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the wait window closes with the wait";
}

} // namespace
