// Stylesheets from the shared database that never end or fill the memory: the transformation
// stops at the configured limits, the page says why, the helper that ran it is gone, the window's
// event loop keeps turning meanwhile, and the next document renders as before.

#include "core/Errors.h"
#include "tests/common/ScriptedDialogs.h"
#include "tests/trust/ContentFixture.h"
#include "tests/workspace/WsFixture.h"
#include "widgets/QtDialogs.h"
#include "workspace/Viewer.h"
#include "workspace/XsltProcess.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

using namespace trust;
using vesk::ws::TransformXML;

namespace {

std::string text(const QString& s) {
    return s.toStdString();
}

// The message a transformation ends with; "no exception" when it rendered.
QString failureOf(const QString& xml, const QString& xsl) {
    try {
        (void)TransformXML(xml, xsl);
        return QStringLiteral("no exception");
    } catch (const vesk::MessageError& e) {
        return e.message();
    }
}

void expectRendersAgain() {
    const QString html = TransformXML(smallDocument(), plainStylesheet());
    EXPECT_TRUE(html.contains(QStringLiteral("<p>Здоров</p>"))) << text(html);
}

TEST(StylesheetLimits, HostileStylesheetsStopAtTheirLimitAndTheHelperIsGone) {
    vesk::test::ScriptedDialogs dialogs;
    const Settings settings(shortLimits());
    struct Case {
        const char* name;
        QString xsl;
        QString reason;
    } cases[] = {
        {"exponentially many template calls", exponentialStylesheet(),
         "Преобразование документа остановлено: оно длится дольше 3 с (предел задает настройка "
         "XsltSeconds, от 1 до 300)."},
        {"a string doubled without end", doublingStylesheet(),
         "Преобразование документа остановлено: ему нужно больше 64 МБ памяти (предел задает "
         "настройка XsltMemoryMB, от 1 до 1024)."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failureOf(smallDocument(), c.xsl), c.reason) << c.name;
        EXPECT_TRUE(helperProcesses().empty()) << c.name << ": the stopped helper is left behind";
        expectRendersAgain();
        EXPECT_EQ(helperProcesses().size(), 1u) << c.name << ": one helper waits for the next document";
    }
    EXPECT_EQ(dialogs.waits().size(), 4);
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST(StylesheetLimits, ACrashOfTheLibraryEndsTheHelperNotTheClient) {
    vesk::test::ScriptedDialogs dialogs;
    const Settings settings(shortLimits());
    // What a stylesheet that crashes libxslt does to the process that runs it.
    dialogs.onWait = [] {
        for (pid_t pid : helperProcesses())
            kill(pid, SIGSEGV);
        return true;
    };
    const QString reason = failureOf(smallDocument(), exponentialStylesheet());
    EXPECT_TRUE(
        reason.startsWith("Преобразование документа не удалось: программа преобразования документов "))
        << text(reason);
    EXPECT_TRUE(reason.endsWith(QStringLiteral(" завершилась аварийно (сигнал %1).").arg(SIGSEGV)))
        << text(reason);
    dialogs.onWait = nullptr;
    expectRendersAgain();
    // A helper that ended while it waited for the next document is replaced unnoticed.
    const std::vector<pid_t> idle = helperProcesses();
    ASSERT_EQ(idle.size(), 1u);
    kill(idle[0], SIGKILL);
    for (int i = 0; i < 500 && processState(idle[0]) != 'Z'; ++i)
        usleep(10000);
    expectRendersAgain();
}

TEST(StylesheetLimits, TheUserMayCancelAndTheEventLoopTurnsMeanwhile) {
    vesk::test::ScriptedDialogs dialogs;
    const Settings settings({{QStringLiteral("XsltSeconds"), QStringLiteral("60")}});
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(10);
    // Cancelled only once the window's timer has ticked a few times during the transformation.
    dialogs.onWait = [&ticks] { return ticks < 5; };
    EXPECT_EQ(failureOf(smallDocument(), exponentialStylesheet()),
              "Преобразование документа прервано пользователем.");
    EXPECT_GE(ticks, 5);
    EXPECT_EQ(dialogs.waits(), QStringList{"Подготовка документа к показу..."});
    EXPECT_TRUE(helperProcesses().empty());
}

// The page of a document whose kind's stylesheet is hostile says why it shows no document.
class HostileKind : public vesk::test::WsFixture {};

TEST_F(HostileKind, ThePageSaysWhy) {
    const Settings settings(shortLimits());
    db.exec("insert into S_KIND (ID, NAME, CNT_SIGNERS, TEXT_XSL) values ('EXP', 'Бесконечный', 1, :X)",
            {{"X", exponentialStylesheet().toUtf8()}});
    DM->qS_KIND.close();
    DM->qS_KIND.open();
    const auto page = vesk::ws::RenderDocument(DM->qS_KIND, "EXP", cda());
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->contains("<title>Ошибка</title>"));
    EXPECT_TRUE(page->contains("<h1>Преобразование документа остановлено: оно длится дольше 3 с (предел "
                               "задает настройка XsltSeconds, от 1 до 300).</h1>"))
        << text(*page);
    const auto ok = vesk::ws::RenderDocument(DM->qS_KIND, "169", cda());
    ASSERT_TRUE(ok);
    EXPECT_FALSE(ok->contains("<title>Ошибка</title>"));
}

TEST(StylesheetLimits, SettingsOutsideTheirRangeKeepTheDefaults) {
    struct Case {
        const char* seconds;
        const char* memory;
        int wantSeconds, wantMemory;
    } cases[] = {
        {"", "", 10, 512},
        {"25", "128", 25, 128},
        {"0", "-5", 10, 512},
        {"много", "1e9", 10, 512},
        {" 7 ", "1024", 7, 1024},
        {"301", "2048", 10, 512},
        {"300", "2147483647", 300, 512},
    };
    for (const Case& c : cases) {
        const Settings settings({{"XsltSeconds", c.seconds}, {"XsltMemoryMB", c.memory}});
        const vesk::ws::XsltLimits l = vesk::ws::XsltLimitsFromConfig();
        EXPECT_EQ(l.seconds, c.wantSeconds) << c.seconds;
        EXPECT_EQ(l.memoryMB, c.wantMemory) << c.memory;
    }
}

// The program's own wait window: after a second it shows what is awaited, as text, and its
// "Отмена" ends the transformation.
TEST(StylesheetLimits, TheWaitWindowCancelsTheTransformation) {
    const Settings settings({{QStringLiteral("XsltSeconds"), QStringLiteral("60")}});
    vesk::QtDialogs qt;
    vesk::setUi(&qt);
    QString label;
    Qt::TextFormat format = Qt::AutoText;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != QLatin1String("WaitWindow") || !w->isVisible())
                continue;
            if (const auto* l = w->findChild<QLabel*>()) {
                label = l->text();
                format = l->textFormat();
            }
            for (QPushButton* b : w->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("Отмена"))
                    b->click();
        }
    });
    watch.start(50);
    EXPECT_EQ(failureOf(smallDocument(), exponentialStylesheet()),
              "Преобразование документа прервано пользователем.");
    vesk::setUi(nullptr);
    EXPECT_EQ(label, "Подготовка документа к показу...");
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_TRUE(helperProcesses().empty());
}

} // namespace
