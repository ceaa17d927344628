// The main window driven offscreen against a real database: opening, folders and filters, the
// detail timer, sorting markers, refresh, change of user and the viewer's commands.

#include "core/DataSetModel.h"
#include "core/Guard.h"
#include "core/Helpers.h"
#include "core/LoginState.h"
#include "core/RulesCheck.h"
#include "core/Version.h"
#include "reports/DocToPDF.h"
#include "tests/common/GridWidths.h"
#include "tests/common/LoopbackServer.h"
#include "tests/common/SchemaFixtures.h"
#include "tests/workspace/WsFixture.h"
#include "widgets/DataGrid.h"
#include "widgets/DateEdit.h"
#include "widgets/HtmlView.h"
#include "workspace/Main.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>

using namespace vesk::test;
using namespace vesk::ws;
using namespace vesk::widgets;

namespace {

// Each test builds its own main window over the fixture's database. SetUp moves `now` one hour
// back and stores the KEMBRAAdress parameter that the window reads when it opens.
class MainWindow : public WsFixture {
protected:
    void SetUp() override {
        WsFixture::SetUp();
        // One hour back keeps documents a few minutes apart from `now` in the past and inside the
        // default date range of one month.
        now = QDateTime::currentDateTime().addSecs(-3600);
        db.exec("insert into SPARAMS (FIDENT, FVALUE) values ('KEMBRAAdress', 'http://node.local/ws')");
    }
    void TearDown() override {
        // The window is destroyed before the fixture's own teardown, so it does not outlive the
        // database state.
        window.reset();
        WsFixture::TearDown();
    }
    // Adds a document `minutes` after `now`, numbered "N-" plus its id, with the standard text,
    // and signed by L1.
    void addMine(const QString& id, int minutes, const QString& kind = "169", const QString& error = {}) {
        Doc d;
        d.id = id;
        d.ts = now.addSecs(qint64(60) * minutes);
        d.kind = kind;
        d.error = error;
        d.number = "N-" + id;
        d.text = cda();
        addDoc(d);
        addSign(id, "L1");
    }
    // Any previous window is replaced; FormShow runs the start-up that the tests check.
    TfmMain& open() {
        window = std::make_unique<TfmMain>();
        window->FormShow();
        return *window;
    }
    // Lets the timer fire (it is a 100 ms timer) and the details load.
    void settle(TfmMain& w) {
        // Polls every 20 ms while the detail timer is active, for at most 5 seconds.
        QElapsedTimer t;
        t.start();
        while (w.timerMain().isActive() && t.elapsed() < 5000)
            QTest::qWait(20);
    }

    QDateTime now;
    // Answers and counts the forms the window opens; the tests read splashClosed, loginCalls and
    // nextUser.
    ScriptedForms forms;
    std::unique_ptr<TfmMain> window;
};

// A build that would send placeholder identifiers to the register says so in the title.
TEST(MainWindowCaption, NamesTheUserAndATestBuild) {
    // The placeholder list is global, so the built one is saved here and restored at the end.
    const QStringList built = vesk::placeholderIdentifiers();
    vesk::setPlaceholderIdentifiers({});
    EXPECT_EQ(MainCaption({}), "ФЕДЕРАЛЬНЫЙ ВЕСК");
    EXPECT_EQ(MainCaption("IVANOV"), "[IVANOV] ФЕДЕРАЛЬНЫЙ ВЕСК");
    vesk::setPlaceholderIdentifiers({"VESK_CLIENT_ENTITY_ID"});
    EXPECT_EQ(MainCaption("IVANOV"),
              "[IVANOV] ФЕДЕРАЛЬНЫЙ ВЕСК (тестовая сборка: идентификаторы ВЕСК не заданы)");
    vesk::setPlaceholderIdentifiers(built);
}

TEST_F(MainWindow, OpeningPreparesCaptionFiltersAndFolderZero) {
    addMine("A", 0);
    addDoc(Doc{.id = "OLD", .ts = now.addMonths(-2)});
    addSign("OLD", "L1");
    vesk::login().pUser = "IVANOV";
    TfmMain& w = open();
    EXPECT_EQ(w.windowTitle(), MainCaption("IVANOV"));
    EXPECT_EQ(vesk::login().pKEMBRAAdress, "http://node.local/ws");
    EXPECT_EQ(forms.splashClosed, 1);
    EXPECT_EQ(w.cbFolder->count(), 10);
    EXPECT_EQ(w.cbFolder->itemText(9), "Получены уведомления о связанных (ответах)");
    // Four entries: "<Все>" with data "0", then the kinds by name.
    EXPECT_EQ(w.cbKIND->count(), 4);
    EXPECT_EQ(w.cbKIND->itemText(0), "<Все>");
    EXPECT_EQ(w.cbKIND->itemData(0).toString(), "0");
    EXPECT_EQ(w.cbKIND->itemText(1), "Без шаблона"); // by name
    EXPECT_EQ(w.edDateFrom->nullableDate(), QDate::currentDate().addMonths(-1));
    EXPECT_TRUE(w.edDateTo->nullableDate().isNull());
    // OLD lies two months back, before the default start date of one month ago.
    EXPECT_EQ(w.qEmd().recordCount(), 1) << "the document of two months ago is outside the date range";
    EXPECT_FALSE(w.btnAutoSend->isVisible());
    EXPECT_FALSE(w.btnShowNotice->isEnabled());
    EXPECT_EQ(w.mainModel()->columnCount(), 22);
    // Every title and every value reads whole, and no column is wider than they need.
    for (DataGrid* g : {w.gMain, w.gSigns})
        for (int c = 0; c < g->dataSet()->columnCount(); ++c) {
            const vesk::GridColumn& col = g->dataSet()->columns()[c];
            // The title width depends on whether the column sorts, because a sorting column needs
            // room for the sort marker.
            expectColumnFitsItsTexts(*g, c, TitleWidth(g->horizontalHeader(), c, col.sortable));
        }
    EXPECT_EQ(dialogs.busyDepth(), 0);
}

// The columns follow what the list holds: a refused document's date, drawn bold, reads whole; a
// long text is cut at about sixty characters; a column the user widened keeps his width.
TEST_F(MainWindow, ColumnsFitTheirValuesAndKeepWhatTheUserSet) {
    addMine("A", 0);
    addMine("B", 1, "169", "Ошибка проверки подписи: подпись не соответствует документу, документ изменен");
    TfmMain& w = open();
    w.show();
    for (int c = 0; c < w.mainModel()->columnCount(); ++c) {
        const vesk::GridColumn& col = w.mainModel()->columns()[c];
        // The extra argument caps the expected width at 60 average characters.
        expectColumnFitsItsTexts(*w.gMain, c, TitleWidth(w.gMain->horizontalHeader(), c, col.sortable),
                                 w.gMain->fontMetrics().averageCharWidth() * 60);
    }
    const int date = 2; // CREATIONDATE
    w.gMain->horizontalHeader()->resizeSection(date, 300);
    // A refresh must keep the width the user set for column 2.
    w.miRefreshClick();
    EXPECT_EQ(w.gMain->columnWidth(date), 300);
}

// Down to a screen of 1024 by 768 no control of the top panel covers another.
TEST_F(MainWindow, NothingOverlapsAt1024) {
    TfmMain& w = open();
    w.show();
    w.resize(1016, 700);
    // Lets the layout settle after the resize before geometries are read.
    QTest::qWait(50);
    const QList<QWidget*> controls = {w.cbFolder,      w.btnSign,          w.btnSignAll, w.btnSend,
                                      w.btnDel,        w.btnClearErrors,   w.btnRefresh, w.btnFind,
                                      w.btnShowNotice, w.edDateFrom,       w.edDateTo,   w.cbKIND,
                                      w.btnLastError,  w.btnResetTry_Count};
    // All the controls are taken to share the folder selector's parent panel.
    const QRect panel = w.cbFolder->parentWidget()->rect();
    for (int i = 0; i < controls.size(); ++i) {
        const QRect a = controls[i]->geometry();
        EXPECT_TRUE(panel.contains(a)) << controls[i]->objectName().toStdString() << i;
        EXPECT_GE(a.width(), controls[i]->minimumSizeHint().width()) << i;
        // Each pair is checked once, j after i.
        for (int j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(a.intersects(controls[j]->geometry())) << i << " and " << j;
    }
}

// A, B and C wait for signing and R is refused.
TEST_F(MainWindow, TheFolderSelectorCountsWhatWaitsAndFollowsRefreshAndCommands) {
    addMine("A", 0);
    addMine("B", 1);
    addMine("C", 2, "NOX");
    Doc refused;
    refused.id = "R";
    refused.ts = now;
    refused.tsSend = refused.tsResponse = now;
    refused.error = "Ошибка проверки";
    addDoc(refused);
    addSign("R", "L1", {}, now);
    TfmMain& w = open();
    auto captions = [&] {
        QStringList out;
        for (int i = 0; i < w.cbFolder->count(); ++i)
            out << w.cbFolder->itemText(i);
        return out;
    };
    QStringList expected = FolderCaptions();
    // Only captions 0, 2 and 6 carry counts; the others stay as FolderCaptions gives them.
    expected[0] = "На подпись (3)";
    expected[2] = "На визировании у меня (3)";
    expected[6] = "Отправленные в ВЕСК с ошибкой (1)";
    EXPECT_EQ(captions(), expected);

    // Another workstation's change shows after "Обновить".
    db.exec("update SIGNS set TS_SIGN=current_timestamp where EMDID='B'");
    w.btnRefresh->click();
    EXPECT_EQ(w.cbFolder->itemText(0), "На подпись (2)");
    // A command: the deleted document is no longer counted.
    ASSERT_TRUE(w.qEmd().locate("ID", "A"));
    // Confirms the deletion question.
    dialogs.answerMessage(true);
    w.btnDel->click();
    EXPECT_EQ(w.cbFolder->itemText(0), "На подпись (1)");
    // The filters count as the lists list: the kind without documents in the folder.
    w.cbKIND->setCurrentIndex(w.cbKIND->findData("169"));
    EXPECT_EQ(w.cbFolder->itemText(0), "На подпись");
    EXPECT_EQ(w.cbFolder->itemText(6), "Отправленные в ВЕСК с ошибкой (1)");
    // Choosing folder 6 keeps the kind filter and the chosen folder.
    w.cbFolder->setCurrentIndex(6);
    EXPECT_EQ(w.qEmd().recordCount(), 1);
    EXPECT_EQ(w.cbFolder->currentIndex(), 6);
    EXPECT_EQ(dialogs.busyDepth(), 0);
}

TEST_F(MainWindow, TheStatusLineSaysTheShownDocumentDoesNotMatchItsSchema) {
    SchemaFolder schemas;
    schemas.put("169");
    schemas.configure();
    addMine("GOOD", 0);
    Doc bad;
    bad.id = "BAD";
    bad.ts = now.addSecs(60);
    bad.text = mismatchingDocument();
    addDoc(bad);
    addSign("BAD", "L1");
    TfmMain& w = open();
    settle(w);
    ASSERT_EQ(w.qEmd().field("ID").asString(), "GOOD");
    EXPECT_TRUE(w.lblDocumentStatus->text().isEmpty());
    w.qEmd().locate("ID", "BAD");
    // Moving to another row clears the label at once; the verdict comes only after the timer.
    EXPECT_TRUE(w.lblDocumentStatus->text().isEmpty()) << "cleared while the details wait for the timer";
    settle(w);
    EXPECT_TRUE(w.lblDocumentStatus->text().startsWith(
        "Документ не соответствует схеме СЭМД: строка 4, элемент <effectiveTime>: "))
        << w.lblDocumentStatus->text().toStdString();
    // The schema verdict goes to its own label, never to the status bar's message.
    EXPECT_TRUE(w.statusBar()->currentMessage().isEmpty()) << "the reports' progress line stays theirs";
    w.qEmd().locate("ID", "GOOD");
    settle(w);
    EXPECT_TRUE(w.lblDocumentStatus->text().isEmpty());
}

// The status line says what the shown document's own check found. The user who moves to a
// document while the list's documents are checked ahead of him sees nothing until that check has
// ended, never its "busy" as if it were a verdict on his document.
TEST_F(MainWindow, TheStatusLineWaitsForTheCheckUnderWay) {
    SchemaFolder schemas;
    // A kind of the tests' own whose one rule takes a while and passes.
    QDir().mkpath(schemas.path() + "/77");
    // The rule's sum of non-negative terms is always at least 0, so it passes, but summing
    // 3,000,000 terms takes time.
    SchemaFolder::write(schemas.path() + "/77/77.sch",
                        "<schema xmlns=\"http://purl.oclc.org/dsdl/schematron\" queryBinding=\"xslt2\">"
                        "<pattern><rule context=\"/*\"><assert test=\"sum(for $i in 1 to 3000000 return "
                        "$i mod 7) ge 0\">Т-1. Медленно</assert></rule></pattern></schema>");
    schemas.configure();
    // Four documents of kind 77 keep the background check busy while the user moves.
    for (int i = 0; i < 4; ++i)
        addMine(QString("R%1").arg(i), i, "77");
    TfmMain& w = open();
    QStringList seen;
    bool moved = false;
    QTimer watch;
    watch.setInterval(5);
    // Every 5 ms the label is recorded. Once, while a check is busy and the current row is not R1,
    // the watcher moves to R1.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        seen << w.lblDocumentStatus->text();
        // The user moves on while a check runs.
        if (!moved && vesk::Rules().busy() && w.qEmd().field("ID").asString() != "R1") {
            moved = true;
            w.qEmd().locate("ID", "R1");
        }
    });
    watch.start();
    QElapsedTimer t;
    t.start();
    // Waits until the move has happened, no check runs and the timer is idle, for at most 60
    // seconds.
    while ((!moved || vesk::Rules().busy() || w.timerMain().isActive()) && t.elapsed() < 60000)
        QTest::qWait(20);
    // A further wait and settle let R1's own verdict reach the label.
    QTest::qWait(200);
    settle(w);
    watch.stop();
    ASSERT_TRUE(moved) << "no check ran ahead of the user";
    EXPECT_EQ(w.qEmd().field("ID").asString(), "R1");
    // Google Test builds the message only on failure, when the filtered list is not empty, so
    // first() has an element.
    EXPECT_TRUE(seen.filter("идет проверка").isEmpty()) << seen.filter("идет проверка").first().toStdString();
    EXPECT_TRUE(w.lblDocumentStatus->text().isEmpty()) << w.lblDocumentStatus->text().toStdString();
}

TEST_F(MainWindow, FailedStartUpEndsWithoutBuildingTheList) {
    // CreateError makes start-up fail; the list must stay closed while the splash still closes
    // once.
    CreateError = true;
    TfmMain& w = open();
    EXPECT_FALSE(w.qEmd().active());
    EXPECT_EQ(forms.splashClosed, 1);
}

TEST_F(MainWindow, FolderKindAndDatesRebuildTheList) {
    addMine("A", 0);
    addMine("B", 1, "NOX");
    Doc sent;
    sent.id = "S";
    sent.ts = now;
    sent.tsSend = now;
    sent.emdrid = "R-S";
    addDoc(sent);
    addSign("S", "L1", {}, now);
    TfmMain& w = open();
    EXPECT_EQ(w.qEmd().recordCount(), 2);
    w.cbKIND->setCurrentIndex(w.cbKIND->findData("NOX"));
    EXPECT_EQ(w.qEmd().recordCount(), 1);
    // Choosing a kind adds a parameterised kind condition to the statement.
    EXPECT_TRUE(w.qEmd().sql().contains("and EMD.KIND=:KIND"));
    w.cbKIND->setCurrentIndex(0);
    EXPECT_EQ(w.qEmd().recordCount(), 2);
    // Folder 5 holds the sent document S only.
    w.cbFolder->setCurrentIndex(5);
    ASSERT_EQ(w.qEmd().recordCount(), 1);
    EXPECT_EQ(w.qEmd().field("ID").asString(), "S");
    // An end date two days back lies before S, which is dated an hour ago.
    w.edDateTo->setNullableDate(QDate::currentDate().addDays(-2));
    EXPECT_EQ(w.qEmd().recordCount(), 0);
    w.edDateTo->clear();
    EXPECT_EQ(w.qEmd().recordCount(), 1);
}

TEST_F(MainWindow, TypedDatesRebuildTheList) {
    addMine("A", 0);
    TfmMain& w = open();
    ASSERT_EQ(w.qEmd().recordCount(), 1);
    const QDate day = now.date();
    w.edDateFrom->selectAll();
    // Eight digits without separators are accepted as a date.
    QTest::keyClicks(w.edDateFrom, day.addDays(1).toString("ddMMyyyy"));
    EXPECT_EQ(w.edDateFrom->nullableDate(), day.addDays(1));
    EXPECT_EQ(w.qEmd().recordCount(), 0);
    w.edDateFrom->selectAll();
    QTest::keyClicks(w.edDateFrom, day.toString("dd.MM.yyyy"));
    EXPECT_EQ(w.qEmd().recordCount(), 1);
    // The empty end date: an impossible one leaves it empty, a whole one bounds the list.
    QTest::keyClicks(w.edDateTo, "31.02." + QString::number(day.year()));
    EXPECT_TRUE(w.edDateTo->nullableDate().isNull());
    QTest::keyClicks(w.edDateTo, day.addDays(-1).toString("dd.MM.yyyy"));
    EXPECT_EQ(w.qEmd().recordCount(), 0);
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

// Every command without a mouse: "Файл" opens with F10 and Alt+F (and its own letter, Alt+Ф), and
// each button and entry has a letter of its own.
TEST_F(MainWindow, TheKeyboardReachesEveryCommand) {
    TfmMain& w = open();
    w.show();
    // The window must be active for the key events to reach it.
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_F10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.miFile->isVisible(); }, 2000));
    w.miFile->close();
    // Alt+F: the test's keys pass the menu bar's own Alt handling, which the desktop's do not.
    QShortcut* altF = nullptr;
    for (QShortcut* s : w.findChildren<QShortcut*>())
        if (s->key() == QKeySequence(Qt::ALT | Qt::Key_F))
            altF = s;
    ASSERT_NE(altF, nullptr);
    Q_EMIT altF->activated();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.miFile->isVisible(); }, 2000));
    w.miFile->close();
    EXPECT_EQ(w.miFile->title(), "&Файл");
    // Takes the character after '&', upper-cased: "&Файл" gives "Ф". A text without '&' gives its
    // first character, and an empty text an empty string.
    const auto letter = [](const QString& text) { return text.mid(text.indexOf('&') + 1, 1).toUpper(); };
    QStringList buttons{letter(w.miFile->title())};
    for (QPushButton* b : {w.btnSign, w.btnSignAll, w.btnSend, w.btnDel, w.btnClearErrors, w.btnRefresh,
                           w.btnFind, w.btnShowNotice, w.btnLastError, w.btnResetTry_Count})
        buttons << letter(b->text());
    QStringList entries;
    for (QAction* a : w.miFile->actions())
        if (!a->isSeparator())
            entries << letter(a->text());
    // Letters must be unique within the buttons and the menu bar's "Файл" letter, and separately
    // within the menu entries.
    for (const QStringList& letters : {buttons, entries}) {
        EXPECT_FALSE(letters.contains(QString())) << letters.join(' ').toStdString();
        EXPECT_EQ(QSet<QString>(letters.begin(), letters.end()).size(), letters.size())
            << letters.join(' ').toStdString();
    }
}

TEST_F(MainWindow, EnDisDrivesTheButtons) {
    addMine("A", 0);
    vesk::login().pSIGN_ORGANIZATION = true;
    TfmMain& w = open();
    // ButtonStates is compared as a whole against the window's seven reported states.
    EXPECT_EQ(w.buttonStates(), (ButtonStates{true, true, false, false, true, false, false}));
    w.cbFolder->setCurrentIndex(1); // empty
    EXPECT_EQ(w.buttonStates(), (ButtonStates{false, false, false, false, false, false, false}));
    // Local admin rights take effect at the next EnDis.
    vesk::login().pLocalAdmin = true;
    w.EnDis();
    EXPECT_TRUE(w.btnResetTry_Count->isEnabled());
}

TEST_F(MainWindow, ScrollingABurstLoadsTheDetailsOnce) {
    // A recursive select makes the thousand rows in two statements.
    const QString numbers =
        "with recursive r(n) as (select 1 from rdb$database union all select n + 1 from r "
        "where n < 1000) ";
    // Documents B1 to B1000, with LAST below, give 1001 rows.
    db.exec(
        "insert into EMD (ID, TS, LOCALUID, KIND, ORGANIZATION, DOCUMENTNUMBER, CREATIONDATE, DESCRIPTION, "
        "XML, TEXT) " +
        numbers +
        "select 'B' || n, current_timestamp, 'L', '169', 'ORG1', 'N', current_timestamp, 'D', '<x/>', '<x/>' "
        "from r");
    db.exec("insert into SIGNS (EMDID, SIGNER_ID) " + numbers + "select 'B' || n, 'L1' from r");
    // LAST is a minute before `now`, the earliest of all.
    addMine("LAST", -1);
    TfmMain& w = open();
    ASSERT_EQ(w.qEmd().recordCount(), 1001);
    settle(w);
    const int before = w.detailLoads();
    EXPECT_EQ(before, 1);
    // Every row is visited without the event loop running, so the timer only restarts and no
    // details load.
    for (int row = 0; row < 1001; ++row)
        w.qEmd().setRecNo(row);
    w.qEmd().first(); // "LAST" is the earliest document
    EXPECT_TRUE(w.timerMain().isActive());
    EXPECT_FALSE(w.qSigns().active()) << "scrolling only clears the details";
    settle(w);
    // The whole burst yields exactly one more detail load.
    EXPECT_EQ(w.detailLoads(), before + 1);
    EXPECT_EQ(w.qEmd().field("ID").asString(), "LAST");
    ASSERT_TRUE(w.qSigns().active());
    EXPECT_EQ(w.qSigns().recordCount(), 2) << "IVANOV and PETROV share LOCALID L1";
    EXPECT_TRUE(w.webView->writtenHtml().contains("Здорова"));
}

TEST_F(MainWindow, EmptyFolderNeverLoadsDetails) {
    TfmMain& w = open();
    ASSERT_TRUE(w.qEmd().isEmpty());
    QTest::qWait(300);
    EXPECT_EQ(w.detailLoads(), 0);
    // Over an empty list the timer stays active and never loads details.
    EXPECT_TRUE(w.timerMain().isActive()) << "the timer keeps ticking until the list has a row";
    EXPECT_TRUE(w.webView->isBlank());
    EXPECT_FALSE(w.btnDel->isEnabled());
}

TEST_F(MainWindow, DetailsOfAKindWithoutStylesheetSayItAndShowTheText) {
    // NOX has no stylesheet; BAD's rendering fails and yields an error page.
    addMine("A", 0, "NOX");
    addMine("B", 1, "BAD");
    TfmMain& w = open();
    settle(w);
    ASSERT_EQ(w.qEmd().field("ID").asString(), "A");
    EXPECT_TRUE(w.webView->writtenHtml().contains("нет формы отображения")) << "not a blank pane";
    EXPECT_TRUE(w.webView->writtenHtml().contains("Здорова"));
    w.qEmd().setRecNo(1);
    settle(w);
    EXPECT_TRUE(w.webView->writtenHtml().startsWith("<!DOCTYPE HTML PUBLIC"));
    EXPECT_TRUE(w.webView->writtenHtml().contains("<title>Ошибка</title>"));
    EXPECT_TRUE(dialogs.shown().isEmpty()) << "a failing rendering is not raised";
}

TEST_F(MainWindow, TitleClicksSortAndMarkTheHeader) {
    addMine("A", 0);
    addMine("B", 1);
    addMine("C", 2);
    TfmMain& w = open();
    QHeaderView* header = w.gMain->horizontalHeader();
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    w.qEmd().setRecNo(1);
    // Column 12 matches the statement's 12th position, as "order by 12" shows.
    const int description = 12; // DESCRIPTION, position 12 of the statement
    // Clicks 5 pixels into the section, halfway down the header.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(description) + 5, header->height() / 2));
    EXPECT_EQ(w.qEmd().sql().last(), "order by 12");
    // Sorting keeps the current document, B.
    EXPECT_EQ(w.qEmd().field("ID").asString(), "B");
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), description);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    w.gMainTitleBtnClick(description);
    EXPECT_EQ(w.qEmd().sql().last(), "order by 12 descending");
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    w.gMainTitleBtnClick(0);
    EXPECT_EQ(w.qEmd().sql().last(), "order by 1");
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    // Column 4 does not sort, so the statement keeps its order.
    w.gMainTitleBtnClick(4); // "Подразделение организации" does not sort
    EXPECT_EQ(w.qEmd().sql().last(), "order by 1");
}

TEST_F(MainWindow, RefreshKeepsOrderAndDocumentOrFallsBackToTheFirst) {
    addMine("A", 0);
    addMine("B", 1);
    addMine("C", 2);
    TfmMain& w = open();
    // Column 0 starts ascending, so this click turns it descending.
    w.gMainTitleBtnClick(0);
    EXPECT_EQ(w.qEmd().sql().last(), "order by 1 descending");
    w.qEmd().locate("ID", "B");
    w.miRefreshClick();
    EXPECT_EQ(w.qEmd().sql().last(), "order by 1 descending");
    EXPECT_EQ(w.qEmd().field("ID").asString(), "B");
    db.exec("delete from EMD where ID='B'");
    w.miRefreshClick();
    // With B gone, refresh falls back to row 0, which in descending order is C, the latest.
    EXPECT_EQ(w.qEmd().recNo(), 0);
    EXPECT_EQ(w.qEmd().field("ID").asString(), "C");
}

TEST_F(MainWindow, ChangeOfUserRecaptionsAndRebuilds) {
    addMine("A", 0);
    vesk::login().pUser = "IVANOV";
    TfmMain& w = open();
    ASSERT_EQ(w.qEmd().recordCount(), 1);
    // The login form is answered with a cancel; user, title and list stay.
    w.miChangeUserClick(); // cancelled
    EXPECT_EQ(forms.loginCalls, 1);
    EXPECT_EQ(w.windowTitle(), MainCaption("IVANOV"));
    EXPECT_EQ(w.qEmd().recordCount(), 1);
    forms.nextUser = "SIDOROV";
    w.miChangeUserClick();
    // SIDOROV signs as L2, which has no documents, hence an empty list.
    EXPECT_EQ(vesk::login().pSIGNER_ID, "L2");
    EXPECT_EQ(w.windowTitle(), MainCaption("SIDOROV"));
    EXPECT_EQ(w.qEmd().recordCount(), 0);
}

// Every list's row numbers read whole, the largest included.
TEST_F(MainWindow, RowNumbersFitTheLargestNumber) {
    // A cross join of RDB$TYPES supplies more than 1200 rows for the 1200 parameters.
    db.exec("insert into SPARAMS (FIDENT) select first 1200 'P' || row_number() over () "
            "from RDB$TYPES a cross join RDB$TYPES b");
    fb::Query q(db.db(), db.tra());
    q.setSql("select FIDENT from SPARAMS\norder by 1");
    q.open();
    vesk::DataSetModel model(q, {{"FIDENT", "Параметр", 100, true, {}}});
    DataGrid grid;
    grid.setDataSet(&model);
    grid.resize(400, 300);
    grid.show();
    QHeaderView* numbers = grid.verticalHeader();
    // Row numbers are 1-based, so the last of 1200 rows reads "1200".
    EXPECT_EQ(model.headerData(1199, Qt::Vertical).toString(), "1200");
    EXPECT_GE(numbers->width(), numbers->fontMetrics().horizontalAdvance("1200"));
    q.close();
    // Reopening with 12 rows must narrow the number column to the new largest number.
    q.setSql("select first 12 FIDENT from SPARAMS\norder by 1");
    q.open();
    EXPECT_GE(numbers->width(), numbers->fontMetrics().horizontalAdvance("12"));
    EXPECT_LT(numbers->width(), numbers->fontMetrics().horizontalAdvance("1200"));
}

TEST_F(MainWindow, SplitterKeepsAHandleOnTheView) {
    TfmMain& w = open();
    w.resize(1094, 649);
    // Collapsing the view to 0 must leave a 1-pixel view after the move handler runs.
    w.splitListsView->setSizes({600, 0});
    w.splitListsViewMoved();
    EXPECT_EQ(w.splitListsView->sizes().value(1), 1);
}

TEST_F(MainWindow, ShowNoticeRendersTheLinkedDocument) {
    Doc d;
    d.id = "REG";
    d.ts = now;
    d.tsSend = now;
    d.emdrid = "R-1";
    d.text = cda();
    addDoc(d);
    addSign("REG", "L1", {}, now);
    QByteArray answer = cda();
    answer.replace("Здорова", "Ответ получен");
    // The answer links to R-1; the Base64 document inside the envelope is what btnShowNotice
    // shows.
    addNotice("A-1", "R-1", "169", now,
              "<Envelope><Body><sendDocumentFileRequest><status>success</status><file><data>" +
                  answer.toBase64() + "</data></file></sendDocumentFileRequest></Body></Envelope>");
    TfmMain& w = open();
    w.cbFolder->setCurrentIndex(9);
    settle(w);
    ASSERT_EQ(w.qEmd().recordCount(), 1);
    EXPECT_TRUE(w.btnShowNotice->isEnabled());
    EXPECT_TRUE(w.webView->writtenHtml().contains("Здорова"));
    w.btnShowNotice->click();
    EXPECT_TRUE(w.webView->writtenHtml().contains("Ответ получен"));

    // The button follows the current row: a list that becomes empty offers no answer.
    w.edDateFrom->setNullableDate(now.date().addDays(1));
    ASSERT_TRUE(w.qEmd().isEmpty());
    // The timer keeps ticking over the empty list, so the button follows within this wait.
    QTest::qWait(300); // the timer keeps ticking over an empty list
    EXPECT_FALSE(w.btnShowNotice->isEnabled());
    w.edDateFrom->setNullableDate(now.date().addDays(-1));
    settle(w);
    EXPECT_TRUE(w.btnShowNotice->isEnabled());
}

// A rendered document runs none of its scripts and fetches nothing, neither in the view nor on
// its way to PDF; our own script still reads the page.
TEST_F(MainWindow, DocumentPagesRunNoScriptAndFetchNothing) {
    // QuietListener records any request; no request may reach it.
    QuietListener listener;
    QTemporaryDir dir;
    QFile local(dir.filePath("local.png"));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write("not really a picture");
    local.close();
    // The page pulls a stylesheet, images, a local file and an iframe, and runs a script that
    // would mark the body.
    const QString page = "<html><head><link rel=\"stylesheet\" href=\"" + listener.url("s.css") +
                         "\"></head><body><script>document.body.setAttribute('data-ran','yes');</script>"
                         "<img src=\"" +
                         listener.url("i.png") + "\"><img src=\"" +
                         QUrl::fromLocalFile(local.fileName()).toString() + "\"><iframe src=\"" +
                         listener.url("f.html") + "\"></iframe><p>Текст документа</p></body></html>";
    HtmlView view;
    view.showHtml(page);
    ASSERT_TRUE(view.waitLoaded());
    const QString html = GetHTMLFromWebBrowser(&view);
    EXPECT_TRUE(html.contains("Текст документа")) << html.toStdString();
    EXPECT_FALSE(html.contains("data-ran=\"yes\""));
    // A page too large for a data: URL is loaded from its file, under the same rules.
    view.showHtml(QString(page).replace("<p>", "<p>" + QString(qsizetype(2) * 1024 * 1024, 'x')));
    ASSERT_TRUE(view.waitLoaded());
    EXPECT_FALSE(GetHTMLFromWebBrowser(&view).contains("data-ran=\"yes\""));

    const QString file = dir.filePath("doc.html");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(page.toUtf8());
    f.close();
    // Converting the same page to PDF must fetch nothing either.
    vesk::DocToPDF(file, dir.filePath("doc.pdf"));
    EXPECT_TRUE(QFile::exists(dir.filePath("doc.pdf")));
    EXPECT_FALSE(listener.called());

    // An answer that comes after we stopped waiting lands in state of its own.
    GetHTMLFromWebBrowser(&view, 0);
    QTest::qWait(500);
}

TEST_F(MainWindow, ViewHtmlAndPdf) {
    addMine("A", 0);
    TfmMain& w = open();
    w.show();
    settle(w);
    const QString html = GetHTMLFromWebBrowser(w.webView);
    EXPECT_TRUE(html.startsWith("<html")) << html.left(100).toStdString();
    EXPECT_TRUE(html.contains("Здорова"));

    QTemporaryDir out;
    // The chosen name has no extension; ".pdf" is appended.
    dialogs.answerFile(out.filePath("emd"));
    w.miSavePDFClick();
    QFile pdf(out.filePath("emd.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    EXPECT_EQ(dialogs.lastText(), "Текст ЭМД сохранен в файл \"" + out.filePath("emd.pdf") + "\".");
    EXPECT_EQ(dialogs.busyDepth(), 0);

    // A cancelled save dialog writes nothing and raises nothing.
    dialogs.answerFile(""); // cancelled
    w.miSavePDFClick();

    // An unwritable target gives a clear error and no file.
    try {
        // A source file that does not exist makes DocToPDF throw MessageError.
        vesk::DocToPDF(GetVESKTempFileName("EMD", "html").replace("EMD", "missing"), out.filePath("x.pdf"));
        ADD_FAILURE();
    } catch (const vesk::MessageError& e) {
        EXPECT_TRUE(e.message().startsWith("Ошибка HTML-движка при преобразовании файла!\r\n"));
    }
    // A plain file named "notafolder" blocks writing a file under that path.
    QFile blocker(out.filePath("notafolder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    dialogs.answerFile(out.filePath("notafolder/emd.pdf"));
    // guard turns the failure into the message that lastText then reports.
    vesk::guard([&] { w.miSavePDFClick(); });
    EXPECT_TRUE(dialogs.lastText().startsWith("Не удалось записать файл"))
        << dialogs.lastText().toStdString();
    EXPECT_FALSE(QFile::exists(out.filePath("notafolder/emd.pdf")));
}

TEST_F(MainWindow, AnEmptyListIsNotSavedAsPdf) {
    TfmMain& w = open();
    ASSERT_TRUE(w.qEmd().isEmpty());
    vesk::guard([&] { w.miSavePDFClick(); });
    // An empty list gives a message and no save dialog.
    EXPECT_EQ(dialogs.lastText(), "В списке нет документов: сохранять в PDF нечего.");
    EXPECT_TRUE(dialogs.proposedFiles().isEmpty()) << "no save dialog is shown";
    EXPECT_EQ(dialogs.busyDepth(), 0);
}

TEST_F(MainWindow, SaveXmlAndExportCommands) {
    addMine("A", 0);
    TfmMain& w = open();
    QTemporaryDir out;
    // A directory is chosen; the document and its request are written there as two files.
    dialogs.answerFile(out.path());
    w.miSaveXMLClick();
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files),
              (QStringList{"EMD.xml", "registerDocumentRequest.xml"}));
    dialogs.answerFile(""); // cancelled: nothing
    w.miSaveXMLClick();
    // The print command exports the folder's list and opens it from the VESK folder.
    w.miPrintClick();
    ASSERT_EQ(dialogs.opened().size(), 1);
    EXPECT_TRUE(dialogs.opened().first().endsWith("/VESK/Список документов - На подпись.xlsx"))
        << dialogs.opened().first().toStdString();
}

} // namespace
