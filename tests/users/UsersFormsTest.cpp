// The windows of the users subsystem driven offscreen against a real database: the list selection
// dialog, the password dialog, the user editor, the user directory and its menu entry.

#include "core/DataSetModel.h"
#include "core/LoginState.h"
#include "tests/common/GridWidths.h"
#include "tests/users/UsersFixture.h"
#include "users/RedUser.h"
#include "users/SetPassw.h"
#include "users/UserList.h"
#include "users/Users.h"
#include "widgets/DataGrid.h"
#include "widgets/DateEdit.h"
#include "workspace/Main.h"
#include "workspace/SelList.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <functional>

using namespace vesk::test;

namespace {

// Acts on the next modal window of that class as soon as it is shown.
template <class W> void onModal(std::function<void(W&)> act) {
    // The timer is parented to qApp and polls every 10 ms. It must be started before the call that
    // opens the window, because that call runs its own event loop, and the timer fires inside that
    // loop.
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // Only a modal window of class W counts; any other modal window is ignored and polling
        // goes on.
        if (auto* w = qobject_cast<W*>(QApplication::activeModalWidget())) {
            // The timer stops and schedules its own deletion before acting, so one onModal call
            // handles only the first matching window.
            timer->stop();
            timer->deleteLater();
            // The test waits until the window is exposed, so key clicks and tooltips reach a
            // window that is on screen.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
            act(*w);
        }
    });
    timer->start();
}

// A double click on a row of a view, after the click that selects it as a user's would.
void doubleClickRow(QAbstractItemView* view, int row) {
    // The centre of the row's first cell.
    const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
    // The single click selects the row first, as a user's first click would.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
}

TEST(SelList, ChoosesOneLineOrNothing) {
    ScriptedDialogs dialogs;
    // Lines may end in "\r\n" or "\n". OK and Return take the current line, which starts at the
    // first; a double click takes the clicked row; Escape, Cancel and closing the window give an
    // empty result.
    struct Case {
        QString text;
        std::function<void(TfmSelList&)> act;
        QString expected;
    } cases[] = {
        {"0a:0b\r\n", [](TfmSelList& w) { w.btnOK->click(); }, "0a:0b"},
        {"a1\r\nb2\r\nc3\r\n", [](TfmSelList& w) { QTest::keyClick(w.lbList, Qt::Key_Return); }, "a1"},
        {"a1\r\nb2", [](TfmSelList& w) { QTest::keyClick(w.lbList, Qt::Key_Escape); }, ""},
        {"a1\r\nb2", [](TfmSelList& w) { w.btnCancel->click(); }, ""},
        {"a1\nb2", [](TfmSelList& w) { doubleClickRow(w.lbList, 1); }, "b2"},
        {"a1\r\nb2\r\n",
         [](TfmSelList& w) {
             w.lbList->setCurrentRow(1);
             w.btnOK->click();
         },
         "b2"},
        {"a1\r\nb2\r\n", [](TfmSelList& w) { w.close(); }, ""},
    };
    // Each case installs its onModal before SelectFromStrings opens the list.
    for (const Case& c : cases) {
        onModal<TfmSelList>(c.act);
        // The second argument becomes the window title and the third the label above the list, as
        // the next test checks.
        EXPECT_EQ(SelectFromStrings(c.text, "Выберите сертификат ЭП", "Выберите ключ Рутокен ЭЦП 2.0"),
                  c.expected)
            << c.text.toStdString();
    }
    EXPECT_EQ(dialogs.busyDepth(), 0);
}

TEST(SelList, LayoutAndLinesAsGiven) {
    ScriptedDialogs dialogs;
    bool checked = false;
    onModal<TfmSelList>([&](TfmSelList& w) {
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Выберите сертификат ЭП"));
        EXPECT_EQ(w.lblCaption->text(), QStringLiteral("Выберите ключ Рутокен ЭЦП 2.0"));
        EXPECT_EQ(w.lbList->count(), 2) << "a final line break starts no line";
        EXPECT_EQ(w.lbList->currentRow(), 0);
        // Initial size 386 by 291, minimum 300 by 200, and the window can be maximised.
        EXPECT_EQ(w.size(), QSize(386, 291));
        EXPECT_EQ(w.minimumSize(), QSize(300, 200));
        EXPECT_TRUE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
        EXPECT_TRUE(w.btnOK->isDefault());
        checked = true;
        // reject closes the list so that SelectFromStrings returns.
        w.reject();
    });
    SelectFromStrings("0a:0b\r\n0c:0d\r\n", "Выберите сертификат ЭП", "Выберите ключ Рутокен ЭЦП 2.0");
    EXPECT_TRUE(checked);
    // Built without arguments, the dialog keeps its own default title and label.
    TfmSelList plain;
    EXPECT_EQ(plain.windowTitle(), QStringLiteral("Вид регистрируемого документа"));
    EXPECT_EQ(plain.lblCaption->text(), QStringLiteral("Выберите вид регистрируемого документа"));
    // An empty text shows nothing: no window would be there to close this call.
    EXPECT_EQ(SelectFromStrings({}, "x", "y"), QString());
    // SelListLines splits on both line endings, keeps an empty line between two breaks and drops
    // only the empty piece after the final break.
    EXPECT_EQ(SelListLines("a\r\n\r\nb\n"), (QStringList{"a", "", "b"}));
}

// The window tests run on the full users fixture: database, data module, login and scripted
// dialogs.
class Forms : public UsersFixture {};

TEST_F(Forms, PasswordDialogMasksTrimsAndCompares) {
    TfmSetPassw w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Ввод пароля для пользователя"));
    // Both fields start masked, and the checkbox switches both at once.
    for (QLineEdit* e : {w.edPassword, w.edConfirm})
        EXPECT_EQ(e->echoMode(), QLineEdit::Password);
    w.chbShowPassword->click();
    EXPECT_EQ(w.edPassword->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(w.edConfirm->echoMode(), QLineEdit::Normal);
    w.chbShowPassword->click();
    EXPECT_EQ(w.edConfirm->echoMode(), QLineEdit::Password);

    // Spaces alone are trimmed to nothing and refused in an "Ошибка" box.
    w.edPassword->setText("   ");
    w.btnOK->click();
    EXPECT_EQ(dialogs.lastText(), QStringLiteral("Вы не ввели никакого пароля!"));
    EXPECT_EQ(dialogs.shown().last().caption, QStringLiteral("Ошибка"));
    // Only the password is trimmed: " abc " becomes "abc", while the confirmation "abc " is
    // compared as typed, so the two differ.
    w.edPassword->setText(" abc ");
    w.edConfirm->setText("abc ");
    w.btnOK->click();
    EXPECT_EQ(dialogs.lastText(),
              QStringLiteral("Введенные оригинал и подтверждение пароля не совпадают. Повторите ввод."));
    EXPECT_EQ(w.edPassword->text(), QStringLiteral("abc")) << "the trimmed password is shown";
    // mr stays false while the dialog refuses, and turns true once OK is accepted.
    EXPECT_FALSE(w.mr);
    w.edConfirm->setText("abc");
    w.btnOK->click();
    EXPECT_TRUE(w.mr);

    // A ninth character is not taken, and the field says why.
    onModal<TfmSetPassw>([](TfmSetPassw& d) {
        d.edPassword->setFocus();
        QTest::keyClicks(d.edPassword, "secret123");
        EXPECT_EQ(d.edPassword->text(), QStringLiteral("secret12"));
        EXPECT_EQ(QToolTip::text(), QStringLiteral("Не более 8 символов"));
        QTest::keyClicks(d.edConfirm, "secret12");
        d.btnOK->click();
    });
    // SetPassword returns the accepted password, or an empty string when the dialog is cancelled.
    EXPECT_EQ(SetPassword("IVANOV"), QStringLiteral("secret12"));
    onModal<TfmSetPassw>([](TfmSetPassw& d) { d.btnCancel->click(); });
    EXPECT_EQ(SetPassword("IVANOV"), QString());
}

TEST_F(Forms, NewUserIsTypedInCapitalsAndSavedWithItsPassword) {
    // An empty user name opens the editor for a new user.
    TfmRedUser w{QString()};
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Добавление нового пользователя"));
    EXPECT_TRUE(w.edNAME->isEnabled());
    EXPECT_TRUE(w.btnPassword->isEnabled());
    // The organisation is fixed to the login's, ORG1, and is shown by its name.
    EXPECT_FALSE(w.cbORGANIZATION_ID->isEnabled());
    EXPECT_EQ(w.cbORGANIZATION_ID->currentText(), QStringLiteral("Больница 1"));
    EXPECT_FALSE(w.chbSIGNER->isChecked());
    EXPECT_TRUE(w.btnOK->isDefault());
    // Letters typed into the name come out in capitals.
    QTest::keyClicks(w.edNAME, "kuz_1");
    EXPECT_EQ(w.edNAME->text(), QStringLiteral("KUZ_1"));
    // (QTest types Latin letters only.)
    w.edFAM->insert("Кузнецова");
    w.edIM->insert("Ольга");
    w.edOT->insert("Игоревна");
    // Eleven digits are taken as typed.
    QTest::keyClicks(w.edSS, "11223344595");
    EXPECT_EQ(w.edSS->text(), QStringLiteral("11223344595"));
    QTest::keyClick(w.edSS, Qt::Key_Backspace);
    EXPECT_EQ(w.edSS->text(), QString()) << "Backspace clears the whole SNILS";
    // Ten digits are typed for the refusal below.
    QTest::keyClicks(w.edSS, "1122334459");
    w.chbSIGNER->click();
    QTest::keyClicks(w.edDATE_END, "31.12.2024");

    // Ten digits are refused and the SNILS field gets the focus; the window stays open.
    onModal<TfmSetPassw>([](TfmSetPassw& d) {
        d.edPassword->setText("pw");
        d.edConfirm->setText("pw");
        d.btnOK->click();
    });
    w.btnOK->click();
    EXPECT_EQ(dialogs.lastText(),
              QStringLiteral("Неправильный код СНИЛС (не проходит проверку на контрольную сумму)!"));
    EXPECT_FALSE(w.mr);
    EXPECT_FALSE(userExists("KUZ_1"));
    // Backspace clears the ten digits in one go before eleven are typed.
    QTest::keyClick(w.edSS, Qt::Key_Backspace);
    QTest::keyClicks(w.edSS, "11223344595");
    w.btnOK->click(); // the password typed before is kept
    EXPECT_TRUE(w.mr);
    // column reads through the test's attachment, so these are committed values.
    EXPECT_EQ(column("KUZ_1", "PASSW").toString(), QStringLiteral("pw"));
    EXPECT_EQ(column("KUZ_1", "SS").toString(), QStringLiteral("11223344595"));
    EXPECT_EQ(column("KUZ_1", "SIGNER").toString(), QStringLiteral("+"));
    EXPECT_EQ(column("KUZ_1", "DATE_END").toDate(), QDate(2024, 12, 31));
    EXPECT_EQ(column("KUZ_1", "ORGANIZATION_ID").toString(), QStringLiteral("ORG1"));
}

TEST_F(Forms, EditorFieldsStopAtTheirWidthAndSaySo) {
    TfmRedUser w{QString()};
    // The window is shown and made active so key clicks reach the focused field and the tooltip
    // can appear.
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    const struct {
        QLineEdit* edit;
        int width;
    } fields[] = {{w.edNAME, 20}, {w.edFAM, 40}, {w.edLOCALID, 36}, {w.edDOL, 100}};
    for (const auto& f : fields) {
        SCOPED_TRACE(f.width);
        f.edit->setFocus();
        // Twice the width is typed; only the first width characters are kept, and the tooltip
        // names that width.
        QTest::keyClicks(f.edit, QString(qsizetype(f.width) * 2, QLatin1Char('q')));
        EXPECT_EQ(f.edit->text().size(), f.width);
        EXPECT_EQ(QToolTip::text(), QStringLiteral("Не более %1 символов").arg(f.width));
        // A longer text pasted in is refused whole rather than cut.
        f.edit->clear();
        // One character over the limit, inserted at once, leaves the field empty.
        f.edit->insert(QString(f.width + 1, QLatin1Char('Q')));
        EXPECT_TRUE(f.edit->text().isEmpty());
    }
    // A stored value is shown as it is, whatever its length.
    w.edDOL->setText(QString(120, QLatin1Char('x')));
    EXPECT_EQ(w.edDOL->text().size(), 120);
}

TEST_F(Forms, EditorKeepsWhatItDoesNotShowAndStaysOpenOnAFailedSave) {
    // PETROV gets a SNILS with separators and a null SIGNER, and the editor must not rewrite
    // either value.
    db.exec("update S_USER set SS = '112-233-445 95', SIGNER = null where NAME = 'PETROV'");
    {
        // The braces close this editor before the stored values are read.
        TfmRedUser w{QStringLiteral("PETROV")};
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Пользователь: \"PETROV\""));
        // Only the position is changed.
        w.edDOL->setText("Кардиолог");
        w.btnOK->click();
        EXPECT_TRUE(w.mr);
    }
    EXPECT_EQ(column("PETROV", "SS").toString(), QStringLiteral("112-233-445 95"));
    // SIGNER stays null after the save.
    EXPECT_TRUE(column("PETROV", "SIGNER").isNull());
    EXPECT_EQ(column("PETROV", "DOL").toString(), QStringLiteral("Кардиолог"));

    // For the administrator, both the name and the password button are disabled.
    TfmRedUser admin{QStringLiteral("ADM_ORG1")};
    EXPECT_FALSE(admin.edNAME->isEnabled());
    EXPECT_FALSE(admin.btnPassword->isEnabled());

    TfmRedUser w{QStringLiteral("PETROV")};
    // IVANOV already exists, so the server refuses the rename and its error is shown in a "Ошибка
    // сервера БД FireBird" box.
    w.edNAME->setText("IVANOV");
    w.btnOK->click();
    // The window stays open and keeps the input as it was typed.
    EXPECT_FALSE(w.mr);
    EXPECT_EQ(dialogs.shown().last().caption, QStringLiteral("Ошибка сервера БД FireBird"));
    EXPECT_EQ(w.edNAME->text(), QStringLiteral("IVANOV")) << "the input stays";
    EXPECT_EQ(w.edDOL->text(), QStringLiteral("Кардиолог"));
    EXPECT_TRUE(userExists("PETROV"));
    // A free name saves; the row is renamed rather than copied, so PETROV is gone.
    w.edNAME->setText("PETROV_S");
    w.btnOK->click();
    EXPECT_TRUE(w.mr);
    EXPECT_FALSE(userExists("PETROV"));
    EXPECT_TRUE(userExists("PETROV_S"));
}

TEST_F(Forms, KeyEditsFollowTheKey) {
    TfmRedUser w{QStringLiteral("IVANOV")};
    // The key fields are read-only, and IVANOV has no key number stored.
    EXPECT_EQ(w.edSERTRutoken->text(), QString());
    EXPECT_TRUE(w.edSERTRutoken->isReadOnly());
    EXPECT_TRUE(w.edSERTCryptoPro->isReadOnly());
    // Scripts the next input dialog's answer, which btnSertInput puts into the field.
    dialogs.answerInput(QStringLiteral("0a:0b:0c"));
    w.btnSertInput->click();
    EXPECT_EQ(w.edSERTRutoken->text(), QStringLiteral("0a:0b:0c"));
    // 71 characters are refused with a message, and the field keeps its previous value.
    dialogs.answerInput(QString(71, QLatin1Char('1')));
    w.btnSertInput->click();
    EXPECT_EQ(dialogs.lastText(), QStringLiteral("Слишком длинный № для ключа Рутокен ЭЦП 2.0!"));
    EXPECT_EQ(w.edSERTRutoken->text(), QStringLiteral("0a:0b:0c"));
    // With no certificate stored, showing it only gives a message.
    w.btnShowSert->click();
    EXPECT_EQ(dialogs.lastText(), QStringLiteral("У сотрудника не указан сертификат ЭП КриптоПро."));
    EXPECT_EQ(column("IVANOV", "cast(SERT as blob)"), QVariant()) << "nothing is written before OK";
}

TEST_F(Forms, DirectoryListsCountsAndColours) {
    // The directory opens on ORG1's four users.
    TfmUsers w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Пользователи"));
    EXPECT_EQ(w.lblCount->text(), QStringLiteral("Всего: 4"));
    // The count label is drawn in navy, (0, 0, 128).
    EXPECT_EQ(w.lblCount->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    const QAbstractItemModel* m = w.gMain->model();
    ASSERT_EQ(m->columnCount(), 3);
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Пользователь"));
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("ФИО"));
    EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Должность"));
    // Each column as wide as its title and its values need ("Должность" whole, not cut).
    for (int c = 0; c < 3; ++c)
        vesk::test::expectColumnFitsItsTexts(
            *w.gMain, c, vesk::widgets::TitleWidth(w.gMain->horizontalHeader(), c, false));
    // The excluded row gives RowStyleRole 3 in each of the three columns, and every other row
    // gives 0.
    for (int row = 0; row < m->rowCount(); ++row) {
        const bool excluded = m->index(row, 0).data().toString() == "SIDOROVA";
        for (int col = 0; col < 3; ++col)
            EXPECT_EQ(m->index(row, col).data(vesk::DataSetModel::RowStyleRole).toInt(), excluded ? 3 : 0);
    }
    EXPECT_TRUE(w.gMain->alternatingRowColors());
    // Alternate rows are painted (240, 251, 255).
    EXPECT_EQ(w.gMain->palette().color(QPalette::AlternateBase), QColor(240, 251, 255));
    EXPECT_TRUE(w.btnEdit->isDefault());
    EXPECT_TRUE(w.btnEdit->isEnabled());
    EXPECT_EQ(w.btnFind->toolTip(), QStringLiteral("Поиск по неполному соответствию"));
    // Find takes no focus, so clicking it leaves the focus where it was.
    EXPECT_EQ(w.btnFind->focusPolicy(), Qt::NoFocus);
    // The minimum size follows the close button's height through the same function the list test
    // checks.
    EXPECT_EQ(w.minimumSize(), vesk::users::UsersMinimumSize(w.btnExit->sizeHint().height()));
    EXPECT_EQ(w.btnNew->text(), QStringLiteral("&Новый"));

    // With an organisation that has no users, there is no row to edit or delete, so both buttons
    // are disabled.
    vesk::login().pORGANIZATION_ID = QStringLiteral("ORG3");
    TfmUsers none;
    EXPECT_EQ(none.lblCount->text(), QStringLiteral("Всего: 0"));
    EXPECT_FALSE(none.btnEdit->isEnabled());
    EXPECT_FALSE(none.btnDel->isEnabled());
}

TEST_F(Forms, SearchTakesEnterWhileTheSearchTextHasTheFocus) {
    TfmUsers w;
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // Focus in the search text makes Find the default button; qWait lets the focus change be
    // handled first.
    w.edFind->setFocus();
    QTest::qWait(20);
    EXPECT_TRUE(w.btnFind->isDefault());
    EXPECT_FALSE(w.btnEdit->isDefault());
    w.edFind->insert("ива");
    // Return with the search text focused runs the search: first IVANOV, then, under "Далее",
    // PETROV.
    QTest::keyClick(w.edFind, Qt::Key_Return);
    EXPECT_EQ(w.btnFind->text(), QStringLiteral("Далее"));
    EXPECT_EQ(w.qSUser().field("NAME").asString(), QStringLiteral("IVANOV"));
    QTest::keyClick(w.edFind, Qt::Key_Return);
    EXPECT_EQ(w.qSUser().field("NAME").asString(), QStringLiteral("PETROV"));
    // PETROV is row 2, and the grid's current index moves there with the query.
    EXPECT_EQ(w.gMain->currentIndex().row(), 2) << "the grid follows the hit";
    // Any edit of the text, here one Backspace, turns the caption back to "Найти".
    QTest::keyClick(w.edFind, Qt::Key_Backspace);
    EXPECT_EQ(w.btnFind->text(), QStringLiteral("Найти")) << "a changed text starts over";
    // With the grid focused, Edit is the default button again.
    w.gMain->setFocus();
    QTest::qWait(20);
    EXPECT_FALSE(w.btnFind->isDefault());
    EXPECT_TRUE(w.btnEdit->isDefault());
    w.reject();
}

TEST_F(Forms, DirectoryOpensTheEditorAndDeletes) {
    TfmUsers w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // A double click edits the user of the row; the list comes back on him under his new name.
    QString caption;
    // The editor's title names the user it was opened for.
    onModal<TfmRedUser>([&](TfmRedUser& e) {
        caption = e.windowTitle();
        e.edNAME->setText("IVANOV_I");
        e.btnOK->click();
    });
    // Row 1 is IVANOV.
    doubleClickRow(w.gMain, 1);
    EXPECT_EQ(caption, QStringLiteral("Пользователь: \"IVANOV\""));
    // After the save, the list reopens on the renamed user.
    EXPECT_EQ(w.qSUser().field("NAME").asString(), QStringLiteral("IVANOV_I"));
    EXPECT_TRUE(userExists("IVANOV_I"));

    // A cancelled new user changes nothing.
    onModal<TfmRedUser>([](TfmRedUser& e) { e.btnCancel->click(); });
    w.btnNew->click();
    // The count is still 4.
    EXPECT_EQ(w.lblCount->text(), QStringLiteral("Всего: 4"));

    // PETROV is made current so Delete acts on him, and the confirmation is answered yes.
    w.qSUser().locate("NAME", "PETROV");
    dialogs.answerMessage(true);
    w.btnDel->click();
    EXPECT_EQ(w.lblCount->text(), QStringLiteral("Всего: 3"));
    EXPECT_FALSE(userExists("PETROV"));
    // Deleting the administrator is refused with a message, and the count stays at 3.
    w.qSUser().locate("NAME", "ADM_ORG1");
    w.btnDel->click();
    EXPECT_EQ(dialogs.lastText(), QStringLiteral("Администратора удалить нельзя!"));
    EXPECT_EQ(w.lblCount->text(), QStringLiteral("Всего: 3"));
    w.reject();
}

TEST_F(Forms, DirectoryRemembersItsPosition) {
    {
        TfmUsers w;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.setGeometry(QRect(QPoint(123, 77), QSize(520, 360))); // inside the offscreen screen
        // Closing stores the geometry, and the next window opens at the same top-left corner.
        w.reject();
    }
    TfmUsers again;
    EXPECT_EQ(again.geometry().topLeft(), QPoint(123, 77));
}

TEST_F(Forms, MenuEntryIsForTheLocalAdministratorOnly) {
    TfmMain main;
    // The users entry is the first action of the File menu.
    ASSERT_FALSE(main.miFile->actions().isEmpty());
    EXPECT_EQ(main.miFile->actions().first(), main.aUsers);
    EXPECT_EQ(main.aUsers->text(), QStringLiteral("&Пользователи"));

    // Without the local administrator right, triggering the entry only shows a message.
    vesk::login().pLocalAdmin = false;
    main.aUsers->trigger();
    EXPECT_EQ(dialogs.lastText(),
              QStringLiteral("Редактировать справочник пользователей программы может только Администратор!"));

    vesk::login().pLocalAdmin = true;
    QString count;
    // With the right, the entry opens the directory modally; onModal reads its count and closes it
    // with Exit.
    onModal<TfmUsers>([&](TfmUsers& w) {
        count = w.lblCount->text();
        w.btnExit->click();
    });
    main.aUsers->trigger();
    EXPECT_EQ(count, QStringLiteral("Всего: 4"));
    EXPECT_EQ(dialogs.busyDepth(), 0);
}

} // namespace
