// The windows: the period dialog, the statistics window and the main window's report entries.

#include "core/Clock.h"
#include "core/Config.h"
#include "core/LoginState.h"
#include "reports/InputPeriod.h"
#include "reports/Stat.h"
#include "reports/SummaryReports.h"
#include "tests/common/GridWidths.h"
#include "tests/reports/ReportsFixture.h"
#include "widgets/DataGrid.h"
#include "widgets/DateEdit.h"
#include "workspace/Main.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace vesk;
using namespace vesk::test;

namespace {

// Runs `act` on the modal dialog once it is shown.
template <class Dialog> void whenShown(std::function<void(Dialog*)> act) {
    QTimer::singleShot(0, [act] {
        auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        act(d);
    });
}

class ReportsGui : public ReportsFixture {};

TEST_F(ReportsGui, PeriodDialogNeedsOneDate) {
    TfmInputPeriod form;
    EXPECT_EQ(form.windowTitle(), "Укажите период");
    form.edDate1->clear();
    form.edDate2->clear();
    form.btnOK->click();
    EXPECT_FALSE(form.mr);
    EXPECT_EQ(dialogs.lastText(), "Укажите хотя бы первую или вторую дату!");
    form.edDate2->setNullableDate(QDate(2024, 3, 31));
    form.btnOK->click();
    EXPECT_TRUE(form.mr);

    QDate from(2024, 1, 1), to(2024, 5, 17);
    whenShown<TfmInputPeriod>([](TfmInputPeriod* d) {
        EXPECT_EQ(d->windowTitle(), "Период отчета");
        EXPECT_EQ(d->edDate1->nullableDate(), QDate(2024, 1, 1));
        EXPECT_EQ(d->edDate2->nullableDate(), QDate(2024, 5, 17));
        d->edDate1->clear();
        d->btnOK->click();
    });
    EXPECT_TRUE(ShowInputPeriod("Период отчета", from, to));
    EXPECT_FALSE(from.isValid());
    EXPECT_EQ(to, QDate(2024, 5, 17));

    whenShown<TfmInputPeriod>([](TfmInputPeriod* d) {
        d->edDate2->setNullableDate(QDate(2020, 1, 1));
        d->btnCancel->click();
    });
    EXPECT_FALSE(ShowInputPeriod({}, from, to));
    EXPECT_EQ(to, QDate(2024, 5, 17));
}

TEST_F(ReportsGui, PeriodDialogTakesTypedDates) {
    QDate from(2024, 1, 1), to(2024, 5, 17);
    whenShown<TfmInputPeriod>([](TfmInputPeriod* d) {
        QApplication::setActiveWindow(d);
        d->edDate1->setFocus();
        d->edDate1->selectAll();
        QTest::keyClicks(d->edDate1, "1022024"); // seven digits: 01.02.2024
        // The last date's day typed over, then an impossible day refused.
        d->edDate2->setFocus();
        QTest::keyClick(d->edDate2, Qt::Key_Home);
        QTest::keyClicks(d->edDate2, "29");
        d->edDate2->selectAll();
        QTest::keyClicks(d->edDate2, "30022024");
        // OK does not take the date the field kept; the field says why again.
        QTest::keyClick(d->edDate2, Qt::Key_Return);
        EXPECT_TRUE(d->isVisible());
        EXPECT_FALSE(d->mr);
        EXPECT_TRUE(d->edDate2->hasFocus());
        // Told so, the user takes what the field shows.
        QTest::keyClick(d->edDate2, Qt::Key_Return);
    });
    ASSERT_TRUE(ShowInputPeriod({}, from, to));
    EXPECT_EQ(from, QDate(2024, 2, 1));
    EXPECT_EQ(to, QDate(2024, 5, 29));

    // An impossible month typed and OK clicked at once: the click does not run the report for
    // the date the field went back to.
    whenShown<TfmInputPeriod>([](TfmInputPeriod* d) {
        QApplication::setActiveWindow(d);
        d->edDate2->setFocus();
        d->edDate2->selectAll();
        QTest::keyClicks(d->edDate2, "11.22.026");
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
        EXPECT_FALSE(d->mr);
        EXPECT_EQ(d->edDate2->nullableDate(), QDate(2024, 5, 29));
        d->btnCancel->click();
    });
    EXPECT_FALSE(ShowInputPeriod({}, from, to));
}

TEST_F(ReportsGui, StatisticsWindowListsCountsAndPrints) {
    addManyDocuments();
    loginAs("A1", true, false);
    FixedClock clock(QDate(2024, 3, 20));
    TfmStat w;
    w.prepare();
    EXPECT_EQ(w.windowTitle(), "Статистика");
    EXPECT_EQ(w.cbKind->itemText(0), "<Все виды документов>");
    EXPECT_EQ(w.cbKind->itemData(0).toString(), "0");
    EXPECT_EQ(w.cbKind->itemData(1).toString(), "7"); // no name sorts first
    EXPECT_EQ(w.cbKind->itemText(2), "Исследование");
    EXPECT_EQ(w.cbKind->currentIndex(), 0);
    EXPECT_EQ(w.edDate1->nullableDate(), QDate(2024, 3, 13));
    EXPECT_FALSE(w.edDate2->nullableDate().isValid());
    EXPECT_TRUE(w.lblCount->text().isEmpty());
    EXPECT_EQ(w.model->rowCount(), 0);
    EXPECT_EQ(w.minimumSize(), StatMinimumSize(w.btnClose->sizeHint().height()));

    w.edDate1->clear();
    w.btnFilter->click();
    EXPECT_EQ(w.windowTitle(), "Статистика");
    EXPECT_EQ(dialogs.busyDepth(), 0);
    ASSERT_GT(w.model->rowCount(), 5);
    EXPECT_EQ(w.lblCount->text(), QString("Всего врачей: %1").arg(w.model->rowCount()));
    const auto* footer = qobject_cast<QStandardItemModel*>(w.gFooter->model());
    EXPECT_EQ(footer->item(0, 1)->text(), "ВСЕГО:");
    EXPECT_EQ(footer->item(0, 5)->text(), QString::number(StatTotals(w.model->rows())[CntAll]));
    // Every column as wide as its title, its values and its sum need; the footer follows the list.
    for (int c = 0; c < w.model->columnCount(); ++c) {
        const int title = widgets::TitleWidth(w.gStat->horizontalHeader(), c, false);
        expectColumnFitsItsTexts(*w.gStat, c, std::max(title, widestText(*w.gFooter, c)));
        EXPECT_EQ(w.gFooter->columnWidth(c), w.gStat->columnWidth(c)) << c;
    }
    // The counters' long titles take two lines, so that a window 1440 pixels wide shows every
    // column.
    const QString longTitle = w.model->headerData(10, Qt::Horizontal).toString();
    EXPECT_LT(w.gStat->columnWidth(10),
              w.gStat->horizontalHeader()->fontMetrics().horizontalAdvance(longTitle));
    int across = w.gStat->verticalHeader()->width() + 2 * w.gStat->frameWidth();
    for (int c = 0; c < w.model->columnCount(); ++c)
        across += w.gStat->columnWidth(c);
    EXPECT_LE(across, 1440 - 40);
    EXPECT_EQ(w.model->headerData(9, Qt::Horizontal).toString(), "Отправленные в ВЕСК успешно");
    EXPECT_EQ(w.gStat->model()->data(w.gStat->model()->index(0, 5), Qt::TextAlignmentRole).toInt(),
              int(Qt::AlignRight | Qt::AlignVCenter));

    // A kind narrows the counters.
    w.cbKind->setCurrentIndex(w.cbKind->findData("55"));
    w.btnFilter->click();
    EXPECT_EQ(footer->item(0, 5)->text(), "0");

    w.btnPrint->click();
    ASSERT_EQ(dialogs.opened().size(), 1);
    EXPECT_TRUE(dialogs.opened().first().endsWith("/Статистика.xlsx"));
}

TEST_F(ReportsGui, StatisticsTakesTypedDates) {
    addManyDocuments();
    loginAs("A1", true, false);
    TfmStat w;
    w.prepare();
    const auto* footer = qobject_cast<QStandardItemModel*>(w.gFooter->model());
    w.edDate1->selectAll();
    QTest::keyClicks(w.edDate1, "01012030");
    EXPECT_EQ(w.edDate1->nullableDate(), QDate(2030, 1, 1));
    w.btnFilter->click();
    EXPECT_EQ(footer->item(0, 5)->text(), "0");
    w.edDate1->selectAll();
    QTest::keyClick(w.edDate1, Qt::Key_Delete);
    QTest::keyClicks(w.edDate2, "31.12.2030");
    EXPECT_EQ(w.edDate2->nullableDate(), QDate(2030, 12, 31));
    w.btnFilter->click();
    EXPECT_EQ(footer->item(0, 5)->text(), QString::number(StatTotals(w.model->rows())[CntAll]));
    EXPECT_NE(footer->item(0, 5)->text(), "0");
}

// The window opens with the counts of its preset week, not with an empty list and zero totals.
TEST_F(ReportsGui, StatisticsWindowOpensFilled) {
    addManyDocuments();
    loginAs("A1", true, false);
    whenShown<TfmStat>([](TfmStat* w) {
        EXPECT_GT(w->model->rowCount(), 5);
        EXPECT_EQ(w->lblCount->text(), QString("Всего врачей: %1").arg(w->model->rowCount()));
        w->btnClose->click();
    });
    EXPECT_TRUE(ShowStat());
}

TEST_F(ReportsGui, AnOrdinaryUserSeesHisRow) {
    addManyDocuments();
    loginAs("L2", false, false);
    TfmStat w;
    w.prepare();
    w.edDate1->clear();
    w.btnFilter->click();
    ASSERT_EQ(w.model->rowCount(), 1);
    EXPECT_EQ(w.lblCount->text(), "Всего врачей: 1");
}

TEST_F(ReportsGui, MainWindowShowsTheReportEntriesByConfigurationAndUser) {
    QFile ini(temp.filePath("vesk.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[MAIN]\nKembraVer=+\n");
    ini.close();
    setProgramPath(temp.filePath("vesk"));
    // The session of the database account ADM_PELD, opened with its own credentials.
    login().pUser = "ADM_PELD";
    login().pCheckedAccount = "ADM_PELD";
    {
        TfmMain w;
        w.FormShow();
        QStringList entries;
        for (QAction* a : w.miFile->actions())
            if (!a->isSeparator())
                entries << a->text().remove('&'); // without the letters of the keyboard
        const qsizetype stat = entries.indexOf("Статистика");
        EXPECT_GE(stat, 0);
        EXPECT_EQ(entries.value(stat + 1), "Печать списка");
        EXPECT_EQ(entries.value(stat + 2), "Отчет по ЛПУ и видам документов");
        EXPECT_EQ(entries.value(stat + 3), "Отчет для ПЕЛД по зарегистрированным ЭМД");
        EXPECT_TRUE(w.miStat->isVisible());
        EXPECT_TRUE(w.miRepKindLPU->isVisible());
        EXPECT_TRUE(w.miRepPELD->isVisible());

        // A report asks for the period; cancelled, the status bar stays empty.
        w.miRepKindLPU->trigger();
        EXPECT_EQ(forms.offered.size(), 1);
        EXPECT_TRUE(w.statusBar()->currentMessage().isEmpty());
        // Run, the status bar is cleared at the end.
        forms.answer = std::pair{QDate(2024, 3, 1), QDate(2024, 3, 31)};
        w.miRepPELD->trigger();
        EXPECT_TRUE(w.statusBar()->currentMessage().isEmpty());
        EXPECT_EQ(dialogs.opened().size(), 1);
    }
    ini.open(QIODevice::WriteOnly);
    ini.write("[MAIN]\nKembraVer=-\n");
    ini.close();
    login().pUser = "IVANOV";
    {
        TfmMain w;
        w.FormShow();
        EXPECT_TRUE(w.miStat->isVisible());
        EXPECT_FALSE(w.miRepKindLPU->isVisible());
        EXPECT_FALSE(w.miRepPELD->isVisible());
    }
    setProgramPath({});
}

} // namespace
