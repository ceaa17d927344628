// The quick search window driven offscreen against a real database: opening from the main window,
// the preset dates, typing into its fields, the all-organisations box, reset, the input checks,
// the list with its view, sorting, the list export and the PDF saved through the main window's
// dialog.

#include "core/Clock.h"
#include "core/Config.h"
#include "core/DataSetModel.h"
#include "core/Guard.h"
#include "core/LoginState.h"
#include "tests/common/GridWidths.h"
#include "tests/workspace/WsFixture.h"
#include "widgets/DataGrid.h"
#include "widgets/DateEdit.h"
#include "widgets/HtmlView.h"
#include "widgets/InputHint.h"
#include "workspace/Main.h"
#include "workspace/SpeedFind.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace vesk::test;
using namespace vesk::ws;
using namespace vesk::widgets;

namespace {

const QDate today(2024, 3, 15);

class SpeedFindWindow : public WsFixture {
protected:
    void SetUp() override {
        WsFixture::SetUp();
        // The clock is pinned at noon on the fixed date, so the preset dates, the end of "today"
        // and every timestamp the tests add are measured against 15.03.2024.
        clock.emplace(QDateTime(today, QTime(12, 0)));
        // Kind 169 is marked shared and NOX not shared; the all-organisations tests depend on this
        // pair to enable and disable the box.
        db.exec("update S_KIND set SHARED='+' where ID='169'");
        db.exec("update S_KIND set SHARED='-' where ID='NOX'");
    }
    void TearDown() override {
        // The window is destroyed first, while the pinned clock and the fixture's database it was
        // opened over still exist.
        window.reset();
        clock.reset();
        WsFixture::TearDown();
    }
    // The defaults give an ORG1 document of the shared kind 169. The number is always "N-" plus
    // the id, so document "A" has number "N-A", which later tests type into the number field and
    // expect as the proposed PDF name.
    void add(const QString& id, const QDateTime& ts, const QString& org = "ORG1", const QString& kind = "169",
             const QString& surname = "Иванова") {
        addDoc(Doc{.id = id,
                   .ts = ts,
                   .kind = kind,
                   .org = org,
                   .number = "N-" + id,
                   .surname = surname,
                   .text = cda()});
    }
    // Any earlier window is replaced. FormPrepare runs before the window is used. The returned
    // reference stays valid until the next open() or TearDown.
    TfmSpeedFind& open() {
        window = std::make_unique<TfmSpeedFind>();
        window->FormPrepare();
        return *window;
    }
    // The detail view is loaded when timerMain fires. This waits up to five seconds for that timer
    // to stop, and fails the test if it does not.
    void settle(TfmSpeedFind& w) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.timerMain().isActive(); }, 5000));
    }
    // Types the text key by key, as a user would (any alphabet).
    static void type(QWidget* w, const QString& text) {
        // Qt::Key_unknown, with the character as the event text, sends each letter as plain text
        // input, so Cyrillic letters arrive just as Latin ones do.
        for (const QChar c : text) {
            QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    // Returns an empty list while the dataset is closed. The ids are sorted so comparisons do not
    // depend on the grid's current order.
    QStringList ids(TfmSpeedFind& w) {
        QStringList out;
        for (int r = 0; w.qEmd().active() && r < w.qEmd().recordCount(); ++r)
            out << w.qEmd().at(r, "ID").asString();
        out.sort();
        return out;
    }

    // Optional, so SetUp can emplace the pinned clock and TearDown can drop it.
    std::optional<vesk::FixedClock> clock;
    std::unique_ptr<TfmSpeedFind> window;
};

TEST_F(SpeedFindWindow, OpensWithThePresetDatesTheKindsAndAClosedList) {
    TfmSpeedFind& w = open();
    EXPECT_EQ(w.windowTitle(), "Поиск");
    // These are the window's default size and minimum size when no stored geometry exists.
    EXPECT_EQ(w.size(), QSize(746, 698));
    EXPECT_EQ(w.minimumSize(), QSize(500, 300));
    // The from-date preset is the first of January of the clock's year, and the to-date preset is
    // the clock's day.
    EXPECT_EQ(w.edDateFrom->nullableDate(), QDate(2024, 1, 1));
    EXPECT_EQ(w.edDateTo->nullableDate(), today);
    // The four items are "<Все>" with data "0", "Без шаблона", and the entries that follow them.
    ASSERT_EQ(w.cbKIND->count(), 4);
    EXPECT_EQ(w.cbKIND->currentIndex(), 0);
    EXPECT_EQ(w.cbKIND->itemText(0), "<Все>");
    EXPECT_EQ(w.cbKIND->itemData(0).toString(), "0");
    EXPECT_EQ(w.cbKIND->itemText(1), "Без шаблона");
    EXPECT_FALSE(w.chbAllOrg->isEnabled()) << "<Все> is no shared kind";
    EXPECT_FALSE(w.chbAllOrg->isChecked());
    EXPECT_FALSE(w.qEmd().active());
    EXPECT_EQ(w.statusText(), "");
    // The grid has 23 columns, and the column widths below are checked against each of them.
    EXPECT_EQ(w.model()->columnCount(), 23);
    // Nothing found yet: every column as wide as its title.
    for (int c = 0; c < w.model()->columnCount(); ++c) {
        const vesk::GridColumn& col = w.model()->columns()[c];
        // With no rows, each width must match the title's own width. That width is measured with
        // the column's sortable flag passed in.
        expectColumnFitsItsTexts(*w.gMain, c, TitleWidth(w.gMain->horizontalHeader(), c, col.sortable));
    }
    EXPECT_TRUE(w.btnFind->isDefault());
    EXPECT_EQ(dialogs.busyDepth(), 0);
}

TEST_F(SpeedFindWindow, PresetDatesFindTheYearsDocumentsToTheEndOfToday) {
    // These are the boundary cases. 23:59:59 on 31.12.2023 falls outside, midnight on 1.1.2024
    // falls inside, 23:59:59 today is still inside, and midnight tomorrow is outside. OTHER is in
    // range but belongs to ORG2, so it is left out.
    add("LASTYEAR", QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59)));
    add("NEWYEAR", QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    add("TONIGHT", QDateTime(today, QTime(23, 59, 59)));
    add("TOMORROW", QDateTime(today.addDays(1), QTime(0, 0)));
    add("OTHER", QDateTime(QDate(2024, 2, 1), QTime(9, 0)), "ORG2");
    TfmSpeedFind& w = open();
    w.btnFind->click();
    EXPECT_EQ(ids(w), (QStringList{"NEWYEAR", "TONIGHT"}));
    EXPECT_EQ(w.statusText(), "Найдено ЭМД: 2");
    settle(w);
    // After the timer settles, exactly one detail load has happened, for the current record.
    EXPECT_EQ(w.detailLoads(), 1);
    EXPECT_TRUE(w.webView->writtenHtml().contains("Здорова")) << "the current document is rendered";
    // Moving to another record blanks the view at once. The second load only comes once the timer
    // fires again.
    w.qEmd().setRecNo(1);
    EXPECT_TRUE(w.webView->isBlank()) << "moving clears the view until the timer fires";
    settle(w);
    EXPECT_EQ(w.detailLoads(), 2);
    EXPECT_TRUE(dialogs.shown().isEmpty());
    EXPECT_EQ(dialogs.busyDepth(), 0);
}

TEST_F(SpeedFindWindow, TypedFieldsAreCapitalsAndTheSnilsFieldHoldsDigits) {
    add("A", QDateTime(QDate(2024, 3, 1), QTime(9, 0)));
    // These fields let the search below match on name, SNILS and birth year, not just on the
    // surname.
    db.exec("update EMD set P_NAME='Ирина', P_SNILS='12345678901', P_BIRTHDATE='1985-05-01' where ID='A'");
    TfmSpeedFind& w = open();
    type(w.edFam, "иванова");
    EXPECT_EQ(w.edFam->text(), "ИВАНОВА");
    type(w.edIm, "ир");
    QTest::keyClicks(w.edDOCUMENTNUMBER, "n-a");
    EXPECT_EQ(w.edDOCUMENTNUMBER->text(), "N-A");
    w.edSS->setFocus();
    // The cursor is put at the start of the masked SNILS field so the eleven digits fill it from
    // the first position.
    w.edSS->home(false);
    QTest::keyClicks(w.edSS, "12345678901");
    // The field shows the digits through its mask, while fields().snils below returns only the
    // bare digits.
    EXPECT_EQ(w.edSS->text(), "123-456-789 01");
    // Only "85" is typed into the year field, and the document born in 1985 is still found.
    QTest::keyClicks(w.edDR, "85");
    EXPECT_EQ(w.fields().snils, "12345678901");
    w.btnFind->click();
    EXPECT_EQ(ids(w), QStringList{"A"});
    // The validators are expected to be TextRule objects; dynamic_cast to a reference throws if
    // one is not.
    const auto limit = [](QLineEdit* e) { return dynamic_cast<const TextRule&>(*e->validator()).limit(); };
    EXPECT_EQ(limit(w.edDOCUMENTNUMBER), 50);
    EXPECT_EQ(limit(w.edEMDRID), 30);
}

TEST_F(SpeedFindWindow, TypedDatesBoundTheSearch) {
    add("EARLY", QDateTime(QDate(2024, 3, 1), QTime(9, 0)));
    add("LATE", QDateTime(QDate(2024, 3, 5), QTime(9, 0)));
    TfmSpeedFind& w = open();
    // The preset 01.01.2024 typed over part by part: the day, then the month.
    QTest::keyClick(w.edDateFrom, Qt::Key_Home);
    QTest::keyClicks(w.edDateFrom, "0503");
    EXPECT_EQ(w.edDateFrom->nullableDate(), QDate(2024, 3, 5));
    w.btnFind->click();
    EXPECT_EQ(ids(w), QStringList{"LATE"});
    w.edDateFrom->selectAll();
    // Free text with one-digit day and month and a two-digit year, confirmed by Return, is read as
    // 01.03.2024.
    QTest::keyClicks(w.edDateFrom, "1.3.24");
    QTest::keyClick(w.edDateFrom, Qt::Key_Return);
    EXPECT_EQ(w.edDateFrom->nullableDate(), QDate(2024, 3, 1));
    // Every document was made on 28.02.2024.
    QTest::keyClicks(w.edCREATIONDATE, "27022024");
    w.btnFind->click();
    EXPECT_TRUE(ids(w).isEmpty());
    w.edCREATIONDATE->selectAll();
    QTest::keyClicks(w.edCREATIONDATE, "28.02.2024");
    w.btnFind->click();
    EXPECT_EQ(ids(w), (QStringList{"EARLY", "LATE"}));
}

TEST_F(SpeedFindWindow, RefusedValuesLeaveTheListClosed) {
    add("A", QDateTime(QDate(2024, 3, 1), QTime(9, 0)));
    TfmSpeedFind& w = open();
    // The window is shown and activated so that the focus checks later in the test refer to a real
    // active window.
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    w.btnFind->click();
    ASSERT_EQ(w.qEmd().recordCount(), 1);

    w.edSS->setFocus();
    w.edSS->home(false);
    // Ten digits are one too few. The search is refused with a message, and the list from the
    // earlier search is closed rather than kept.
    QTest::keyClicks(w.edSS, "1234567890");
    w.btnFind->click();
    EXPECT_EQ(dialogs.lastText(), "СНИЛС не может быть меньше 11 цифр!");
    EXPECT_FALSE(w.qEmd().active()) << "the previous list stays closed";
    EXPECT_EQ(w.statusText(), "");

    w.edSS->clear();
    // A five-digit year and a year containing a letter are both refused.
    for (const char* year : {"19850", "19A5"}) {
        // Focus is put on the button first, so the check below shows that the refusal itself moves
        // focus to the year field.
        w.btnFind->setFocus();
        w.edDR->setText(year);
        w.btnFind->click();
        EXPECT_EQ(dialogs.lastText(), "Недопустимый год рождения!") << year;
        EXPECT_FALSE(w.qEmd().active());
        EXPECT_EQ(QApplication::focusWidget(), w.edDR) << "the focus goes to the year";
    }
    EXPECT_EQ(dialogs.busyDepth(), 0);

    // Whatever is typed into the fields, nothing but a search comes of it.
    w.edDR->clear();
    for (QLineEdit* ed : {w.edFam, w.edIm, w.edOt, w.edDOCUMENTNUMBER, w.edEMDRID}) {
        dialogs.clear();
        // Each field in turn gets quotes, a comment marker, the wildcard characters, Ё and a
        // character given as raw UTF-8 bytes. Each search must still run without any dialog and
        // report zero documents.
        ed->setText(QString::fromUtf8("O'Brien' --; %_ Ё \xF0\x9F\x98\x80"));
        w.btnFind->click();
        EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.lastText().toStdString();
        EXPECT_EQ(w.statusText(), "Найдено ЭМД: 0");
        ed->clear();
    }
}

TEST_F(SpeedFindWindow, AllOrganisationsBoxForAnOrdinaryUser) {
    add("MINE", QDateTime(QDate(2024, 3, 1), QTime(9, 0)));
    add("THEIRS", QDateTime(QDate(2024, 3, 2), QTime(9, 0)), "ORG2");
    add("THEIRS-NOX", QDateTime(QDate(2024, 3, 3), QTime(9, 0)), "ORG2", "NOX");
    TfmSpeedFind& w = open();
    // For an ordinary user the box is enabled only while a shared kind is chosen.
    w.cbKIND->setCurrentIndex(w.cbKIND->findData("169"));
    ASSERT_TRUE(w.chbAllOrg->isEnabled()) << "a shared kind";
    w.chbAllOrg->setChecked(true);
    w.btnFind->click();
    // With the box ticked, ORG2's document of kind 169 is found. THEIRS-NOX is not found because
    // its kind is not 169.
    EXPECT_EQ(ids(w), (QStringList{"MINE", "THEIRS"}));
    // Choosing the unshared kind both disables and unticks the box. The list is then empty,
    // because the only NOX document belongs to ORG2.
    w.cbKIND->setCurrentIndex(w.cbKIND->findData("NOX"));
    EXPECT_FALSE(w.chbAllOrg->isEnabled());
    EXPECT_FALSE(w.chbAllOrg->isChecked());
    w.btnFind->click();
    EXPECT_EQ(ids(w), QStringList());
    w.cbKIND->setCurrentIndex(w.cbKIND->findData("169"));
    EXPECT_TRUE(w.chbAllOrg->isEnabled());
    EXPECT_FALSE(w.chbAllOrg->isChecked()) << "ticking is the user's choice";
}

TEST_F(SpeedFindWindow, AllOrganisationsBoxForAUserWithTheRight) {
    add("MINE", QDateTime(QDate(2024, 3, 1), QTime(9, 0)));
    add("THEIRS-NOX", QDateTime(QDate(2024, 3, 3), QTime(9, 0)), "ORG2", "NOX");
    // The right is set before open() so the window starts with it. The box is then enabled for
    // every kind and stays ticked, even for NOX and "<Все>".
    vesk::login().pFindAllOrg = true;
    TfmSpeedFind& w = open();
    EXPECT_TRUE(w.chbAllOrg->isEnabled());
    w.chbAllOrg->setChecked(true);
    w.cbKIND->setCurrentIndex(w.cbKIND->findData("NOX"));
    EXPECT_TRUE(w.chbAllOrg->isEnabled());
    EXPECT_TRUE(w.chbAllOrg->isChecked());
    w.btnFind->click();
    EXPECT_EQ(ids(w), QStringList{"THEIRS-NOX"});
    w.cbKIND->setCurrentIndex(0);
    w.btnFind->click();
    EXPECT_EQ(ids(w), (QStringList{"MINE", "THEIRS-NOX"}));
}

TEST_F(SpeedFindWindow, ResetEmptiesThePatientAndDocumentFieldsOnly) {
    add("A", QDateTime(QDate(2024, 3, 1), QTime(9, 0)));
    vesk::login().pFindAllOrg = true;
    TfmSpeedFind& w = open();
    w.edDateFrom->setNullableDate(QDate(2024, 2, 1));
    w.chbAllOrg->setChecked(true);
    w.cbKIND->setCurrentIndex(w.cbKIND->findData("169"));
    w.edCREATIONDATE->setNullableDate(QDate(2024, 2, 28));
    w.btnFind->click();
    ASSERT_EQ(w.qEmd().recordCount(), 1);
    // Six fields are filled here, but only five are expected to be empty after reset. The register
    // number field is checked separately below.
    for (QLineEdit* ed : {w.edFam, w.edIm, w.edOt, w.edDR, w.edDOCUMENTNUMBER, w.edEMDRID})
        ed->setText("X");
    w.edSS->setText("12345678901");
    w.btnReset->click();
    for (QLineEdit* ed : {w.edFam, w.edIm, w.edOt, w.edDR, w.edDOCUMENTNUMBER})
        EXPECT_EQ(ed->text(), "");
    EXPECT_EQ(w.fields().snils, "");
    EXPECT_TRUE(w.edCREATIONDATE->nullableDate().isNull());
    EXPECT_EQ(w.cbKIND->currentIndex(), 0);
    EXPECT_FALSE(w.qEmd().active());
    EXPECT_EQ(w.statusText(), "");
    EXPECT_EQ(w.edEMDRID->text(), "X") << "the register number stays";
    EXPECT_EQ(w.edDateFrom->nullableDate(), QDate(2024, 2, 1));
    EXPECT_EQ(w.edDateTo->nullableDate(), today);
    EXPECT_TRUE(w.chbAllOrg->isChecked());

    // For an ordinary user "<Все>" brings the box back to its rule.
    vesk::login().pFindAllOrg = false;
    w.cbKIND->setCurrentIndex(w.cbKIND->findData("169"));
    w.btnReset->click();
    EXPECT_FALSE(w.chbAllOrg->isChecked());
    EXPECT_FALSE(w.chbAllOrg->isEnabled());
}

TEST_F(SpeedFindWindow, TitlesSortWithMarkersAndClicksHopTheFocus) {
    add("A", QDateTime(QDate(2024, 3, 1), QTime(9, 0)), "ORG1", "169", "Борисова");
    add("B", QDateTime(QDate(2024, 3, 2), QTime(9, 0)), "ORG1", "169", "Алексеева");
    add("C", QDateTime(QDate(2024, 3, 3), QTime(9, 0)), "ORG1", "169", "Викторова");
    db.exec("update EMD set ERROR='Ошибка' where ID='C'");
    TfmSpeedFind& w = open();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.btnFind->click();
    QHeaderView* header = w.gMain->horizontalHeader();
    // A fresh search is sorted on the first column.
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    // The surname is grid column 4, and the query orders by 5, so the sort column in the SQL is
    // one-based.
    const int surname = 4;
    // The click lands 5 pixels inside the surname title, at half the header's height.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(surname) + 5, header->height() / 2));
    EXPECT_EQ(w.qEmd().sql().last(), "order by 5");
    // Sorting ascending by surname puts B (Алексеева) first.
    EXPECT_EQ(w.qEmd().at(0, "ID").asString(), "B");
    EXPECT_EQ(header->sortIndicatorSection(), surname);
    // A second click on the same title reverses the order.
    w.gMainTitleBtnClick(surname);
    EXPECT_EQ(w.qEmd().sql().last(), "order by 5 descending");
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // A click on a title that does not sort leaves the query as it was.
    w.gMainTitleBtnClick(19); // "ЛПУ" does not sort
    EXPECT_EQ(w.qEmd().sql().last(), "order by 5 descending");
    ASSERT_TRUE(w.qEmd().locate("ID", "C"));
    // C carries an ERROR text, and its row reports row style 3.
    EXPECT_EQ(
        w.model()->data(w.model()->index(w.qEmd().recNo(), 0), vesk::DataSetModel::RowStyleRole).toInt(), 3);

    // A click on a cell in row 1 makes that row the current record and puts the focus on the grid.
    const QRect cell = w.gMain->visualRect(w.model()->index(1, 2));
    QTest::mouseClick(w.gMain->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(w.qEmd().recNo(), 1);
    EXPECT_EQ(QApplication::focusWidget(), w.gMain);
}

TEST_F(SpeedFindWindow, PrintsTheListAndSavesThePdfThroughTheMainWindowsDialog) {
    add("A", QDateTime(QDate(2024, 3, 1), QTime(9, 0)));
    addSign("A", "L1"); // listed in the main window's folder as well
    ScriptedForms forms;
    TfmMain main;
    main.FormShow();
    QTemporaryDir out;
    // The answer "first" is saved as first.pdf, so the extension is added to the chosen name.
    dialogs.answerFile(out.filePath("first"));
    main.miSavePDFClick();
    ASSERT_TRUE(QFile::exists(out.filePath("first.pdf")));

    TfmSpeedFind& w = open();
    w.show();
    // Nothing found yet: nothing to save, and no dialog.
    w.btnSaveToPDF->click();
    EXPECT_EQ(dialogs.lastText(), "В списке нет документов: сохранять в PDF нечего.");
    EXPECT_EQ(dialogs.proposedFiles().size(), 1);
    w.btnFind->click();
    settle(w);
    // The PDF is written only after the view has finished loading the document.
    ASSERT_TRUE(w.webView->waitLoaded());
    dialogs.answerFile(out.filePath("second.pdf"));
    w.btnSaveToPDF->click();
    EXPECT_EQ(dialogs.proposedFiles().last(), out.filePath("N-A.pdf"))
        << "the dialog offers the document's number in the folder chosen last";
    QFile pdf(out.filePath("second.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // The saved file must begin with the PDF signature.
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    // An empty answer cancels the dialog. The main window then proposes the same folder and name,
    // so the chosen folder is shared between both windows.
    dialogs.answerFile("");
    main.miSavePDFClick();
    EXPECT_EQ(dialogs.proposedFiles().last(), out.filePath("N-A.pdf"));

    // The print button writes the list to an xlsx file under the program's VESK folder, and that
    // file is opened.
    w.btnPrint->click();
    ASSERT_EQ(dialogs.opened().size(), 1);
    EXPECT_TRUE(dialogs.opened().first().endsWith("/VESK/Список документов - Поиск.xlsx"))
        << dialogs.opened().first().toStdString();
    // The refusal of the empty list, and where each PDF went.
    ASSERT_EQ(dialogs.shown().size(), 3);
    // The third message reports the path of the PDF saved from this window.
    EXPECT_EQ(dialogs.shown()[2].text, "Текст ЭМД сохранен в файл \"" + out.filePath("second.pdf") + "\".");
}

TEST_F(SpeedFindWindow, TheMainWindowsButtonOpensItModallyAndItRemembersItsSize) {
    ScriptedForms forms;
    TfmMain main;
    main.FormShow();
    QString seen;
    // The click on the main window's button blocks in the modal loop, so a 50 ms timer inspects
    // the modal widget from inside that loop.
    QTimer poll; // until the modal window is up; any other modal window is closed
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        poll.stop();
        if (auto* w = qobject_cast<TfmSpeedFind*>(modal)) {
            seen = w->windowTitle();
            // The size is changed before closing so the stored geometry can be checked below.
            w->resize(780, 650);
            w->btnClose->click();
        } else {
            modal->close();
        }
    });
    poll.start(50);
    main.btnFind->click();
    EXPECT_EQ(seen, "Поиск");
    EXPECT_FALSE(ReadReg("fmSpeedFind", "Geometry", {}).isEmpty());
    // A new window opens at the stored size, but with its list closed.
    TfmSpeedFind& again = open();
    EXPECT_EQ(again.size(), QSize(780, 650));
    EXPECT_FALSE(again.qEmd().active()) << "no state but the size survives";
}

} // namespace
