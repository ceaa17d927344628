// The dialogs as a user meets them. Modal ones are opened through the client's own routines; a
// watcher grabs each when it is drawn and answers it as the user would, so that the routine goes
// on exactly as it does for a person at the screen.

#include "tools/screenshots/DialogPictures.h"

#include "app/DBPath.h"
#include "app/IBErrDlgForm.h"
#include "app/InstallForm.h"
#include "app/Splash.h"
#include "core/DM1.h"
#include "core/Errors.h"
#include "core/Forms.h"
#include "core/Guard.h"
#include "core/fb/Fb.h"
#include "exchange/Register.h"
#include "exchange/WSRequest.h"
#include "reports/SummaryReports.h"
#include "signature/pkcs11.h"
#include "users/InputPassw.h"
#include "users/SetPassw.h"
#include "workspace/Main.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <functional>
#include <iostream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const QString& what) {
    std::cerr << what.toStdString() << "\n";
    std::exit(1);
}

void grab(QWidget& w, const QString& path) {
    const QPixmap shot = w.screen()->grabWindow(0, w.x(), w.y(), w.width(), w.height());
    if (shot.isNull() || !shot.save(path, "PNG"))
        fail("cannot write " + path);
    std::cout << "wrote " << path.toStdString() << "\n";
}

// A window that is not modal: shown, drawn, grabbed, hidden.
void shootShown(QWidget& w, const QString& path) {
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        fail("the window was not shown: " + path);
    QTest::qWait(500);
    grab(w, path);
    w.hide();
}

// Everything a window says, for a message when it was not the one expected.
QString textsOf(QWidget& w) {
    QStringList texts{w.windowTitle()};
    for (const QLabel* l : w.findChildren<QLabel*>())
        if (!l->text().isEmpty())
            texts << l->text();
    return texts.join(QStringLiteral(" | "));
}

// The answer of a plain box or an input box: its OK.
void pressOK(QWidget& w) {
    if (auto* box = qobject_cast<QMessageBox*>(&w)) {
        box->button(QMessageBox::Ok)->click();
        return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(&w))
        dialog->accept();
}

void pressCancel(QWidget& w) {
    if (auto* dialog = qobject_cast<QDialog*>(&w))
        dialog->reject();
}

// Grabs the modal windows an action opens, in the order given, each under its expected caption.
class ModalCamera {
public:
    struct Shot {
        QString caption;
        QString file; // empty: answered, not grabbed
        std::function<void(QWidget&)> prepare;
        std::function<void(QWidget&)> answer;
    };

    ModalCamera(QString outDir, QList<Shot> shots) : outDir_(std::move(outDir)), shots_(std::move(shots)) {}

    void run(const std::function<void()>& action) {
        schedule();
        action();
        if (!shots_.isEmpty())
            fail("the window \"" + shots_.first().caption + "\" did not appear");
    }

private:
    // A timer does not fire again while its own slot runs, so every look is a fresh one: the
    // next window may open inside the answer to this one.
    void schedule() {
        if (!shots_.isEmpty())
            QTimer::singleShot(100, qApp, [this] { look(); });
    }

    void look() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || seen(w)) {
            schedule();
            return;
        }
        // A wait the road itself goes through (the kinds' rules compiled before their first
        // document is signed) is no window of the pictures, unless it is the one awaited.
        if (w->windowTitle() == QStringLiteral("Подождите") && shots_.first().caption != w->windowTitle()) {
            schedule();
            return;
        }
        seen_ << QPointer<QWidget>(w);
        const Shot shot = shots_.takeFirst();
        if (w->windowTitle() != shot.caption)
            fail("instead of \"" + shot.caption + "\" this window opened: " + textsOf(*w));
        schedule();
        if (!QTest::qWaitForWindowExposed(w))
            fail("the window was not shown: " + shot.caption);
        if (shot.prepare)
            shot.prepare(*w);
        QTest::qWait(600);
        if (!shot.file.isEmpty())
            grab(*w, outDir_ + QLatin1Char('/') + shot.file);
        shot.answer(*w);
    }

    bool seen(QWidget* w) const {
        for (const QPointer<QWidget>& p : seen_)
            if (p == w)
                return true;
        return false;
    }

    QString outDir_;
    QList<Shot> shots_;
    QList<QPointer<QWidget>> seen_;
};

void typeInto(QLineEdit* edit, const QString& text) {
    edit->clear();
    edit->setFocus();
    QTest::keyClicks(edit, text);
}

// Start-up and installation: the splash, the database path on the demo database, and the
// installation dialog with the demo's database account typed in.
void startPictures(const QString& outDir) {
    {
        TfmSplash splash(true);
        shootShown(splash, outDir + QStringLiteral("/splash.png"));
    }
    {
        TfmDBPath path;
        path.cbDBPath->setEditText(DM->Database.databaseName());
        shootShown(path, outDir + QStringLiteral("/database-path.png"));
    }
    TfmInstall install;
    install.edUser->setText(QStringLiteral("SYSDBA"));
    install.edPassw->setText(QStringLiteral("masterkey"));
    shootShown(install, outDir + QStringLiteral("/install.png"));
}

// "Сменить пользователя" to GLAVVRACH: a mistyped password first, then the right one.
void loginPictures(TfmMain& main, const QString& outDir) {
    auto* login = new QPointer<TfmInputPassw>;
    ModalCamera camera(
        outDir, {{QStringLiteral("Регистрация"), QStringLiteral("login.png"),
                  [login](QWidget& w) {
                      *login = qobject_cast<TfmInputPassw*>(&w);
                      (*login)->UserNameEdit->setCurrentText(QStringLiteral("GLAVVRACH"));
                      typeInto((*login)->edPassword, QStringLiteral("glva"));
                  },
                  [login](QWidget&) { QTest::mouseClick((*login)->btnOK, Qt::LeftButton); }},
                 {QStringLiteral("Ошибка"), QStringLiteral("error-message.png"), {}, [login](QWidget& box) {
                      pressOK(box);
                      typeInto((*login)->edPassword, QStringLiteral("glav"));
                      QTest::mouseClick((*login)->btnOK, Qt::LeftButton);
                  }}});
    camera.run([&main] { vesk::guard([&main] { main.miChangeUserClick(); }); });
    delete login;
    if (vesk::login().pUser != QStringLiteral("GLAVVRACH"))
        fail("the change of user to GLAVVRACH failed");
}

// The period of the summary report, the password dialog of the user editor and the choice of a
// token key, each answered with "Отмена".
void smallDialogPictures(const QString& outDir) {
    ModalCamera period(outDir,
                       {{QStringLiteral("Укажите период"), QStringLiteral("period.png"), {}, pressCancel}});
    period.run([] {
        vesk::Period p = vesk::DefaultReportPeriod();
        vesk::forms().ShowInputPeriod(QString(), p.from, p.to);
    });

    ModalCamera password(outDir,
                         {{QStringLiteral("Ввод пароля для пользователя"), QStringLiteral("set-password.png"),
                           [](QWidget& w) {
                               auto& dialog = static_cast<TfmSetPassw&>(w);
                               typeInto(dialog.edPassword, QStringLiteral("sekret7"));
                               typeInto(dialog.edConfirm, QStringLiteral("sekret7"));
                           },
                           pressCancel}});
    password.run([] { SetPassword(QStringLiteral("PETROV")); });

    const QString keys = PKCS11SertList();
    if (keys.isEmpty())
        fail("the token shows no keys (VESK_PKCS11_MODULE, VESK_SOFTTOKEN_DIR)");
    ModalCamera choice(
        outDir,
        {{QStringLiteral("Выберите сертификат ЭП"), QStringLiteral("select-list.png"), {}, pressCancel}});
    choice.run([&keys] {
        vesk::forms().SelectFromStrings(keys, QStringLiteral("Выберите сертификат ЭП"),
                                        QStringLiteral("Выберите ключ Рутокен ЭЦП 2.0"));
    });
}

// A database error as the handler shows it: a user name that is taken, details open.
void errorDialogPicture(const QString& outDir) {
    ModalCamera camera(
        outDir,
        {{QStringLiteral("Ошибка сервера БД FireBird"), QStringLiteral("error-dialog.png"),
          [](QWidget& w) { QTest::mouseClick(static_cast<TfmIBErrDlg&>(w).DetailsBtn, Qt::LeftButton); },
          pressOK}});
    camera.run([] {
        try {
            fb::Statement st(DM->Database, DM->Transaction);
            st.setSql(QStringLiteral("insert into S_USER (NAME, FAM, IM, OT, ORGANIZATION_ID) "
                                     "values ('PETROV', 'Петров', 'Петр', 'Петрович', 'ORG1')"));
            st.execute();
        } catch (const fb::Error& e) {
            DM->ApplicationEvents1Exception(e);
            return;
        }
        fail("the duplicate user was stored");
    });
}

// GLAVVRACH's automatic sending: the token PIN asked once (the demo token's PIN is offered),
// the summary when the run ends, and the window with its log.
void autoSendPictures(TfmMain& main, const QString& outDir) {
    ModalCamera camera(outDir,
                       {{QStringLiteral("Введите PIN код для доступа к ключу"),
                         QStringLiteral("token-pin.png"),
                         {},
                         pressOK},
                        {QStringLiteral("Сообщение"), QStringLiteral("auto-send-done.png"), {}, pressOK}});
    camera.run([&main] { vesk::guard([&main] { main.btnAutoSendClick(); }); });
    QWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == QStringLiteral("Автоматическая отправка в ВЕСК"))
            window = w;
    if (!window)
        fail("the automatic sending window is not open");
    QTest::qWait(500);
    grab(*window, outDir + QStringLiteral("/auto-send.png"));
    window->close();
}

// The wait for a regional node that takes the request and never answers: a listener on loopback
// that accepts no one (the system completes the connection for it). Cancelled with "Отмена".
void waitPicture(const QString& outDir) {
    const int node = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(node, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(node, 4) != 0 ||
        getsockname(node, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        fail("no loopback listener for the stalled node");
    const QString url = QStringLiteral("http://127.0.0.1:%1/KEMBRA/").arg(ntohs(addr.sin_port));
    ModalCamera camera(outDir, {{QStringLiteral("Подождите"), QStringLiteral("wait.png"), {}, pressCancel}});
    camera.run([&url] {
        try {
            WSRequest(url, QStringLiteral("GetClearErrorsSQL"), vesk::reg::GetClearErrorsSQLRequest());
        } catch (const vesk::MessageError&) {
            return;
        }
        fail("the stalled node answered");
    });
    close(node);
}

} // namespace

void takeDialogPictures(TfmMain& main, const QString& outDir) {
    startPictures(outDir);
    loginPictures(main, outDir);
    smallDialogPictures(outDir);
    errorDialogPicture(outDir);
    waitPicture(outDir);
    autoSendPictures(main, outDir);
}
