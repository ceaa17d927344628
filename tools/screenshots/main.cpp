// Takes the README's pictures of the main and quick search windows: starts like the client (same
// configuration, same LOGIN switch), then chooses folders, rows, a column title and search fields
// the way a user would and grabs the screen once the document under the list has been rendered.
// Then the user directory and the user editor, each in a window of its own, and the dialogs of
// the road (DialogPictures).

#include "workspace/Main.h"
#include "app/ClientStart.h"
#include "core/Config.h"
#include "core/DM1.h"
#include "core/DataSetModel.h"
#include "core/Errors.h"
#include "reports/SummaryReports.h"
#include "tools/screenshots/DialogPictures.h"
#include "tools/screenshots/ReportPictures.h"
#include "users/RedUser.h"
#include "users/UserList.h"
#include "users/Users.h"
#include "widgets/DataGrid.h"
#include "widgets/DateEdit.h"
#include "widgets/HtmlView.h"
#include "workspace/SpeedFind.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <cstring>
#include <functional>
#include <iostream>

namespace {

[[noreturn]] void fail(const QString& what) {
    std::cerr << what.toStdString() << "\n";
    std::exit(1);
}

// The first row of the list whose field satisfies the test.
int findRow(const fb::Query& q, const QString& field, const std::function<bool(const QString&)>& test) {
    for (int row = 0; row < q.recordCount(); ++row)
        if (test(q.at(row, field).asString()))
            return row;
    fail("no row in the list fits the picture (field " + field + ")");
}

class Camera {
public:
    Camera(TfmMain& w, const QString& outDir) : w_(w), outDir_(outDir) {}

    void chooseFolder(int folder) {
        w_.cbFolder->setFocus();
        w_.cbFolder->setCurrentIndex(folder);
        settle();
    }

    void clickRow(int row) {
        w_.gMain->scrollTo(w_.gMain->model()->index(row, 0));
        const QRect cell = w_.gMain->visualRect(w_.gMain->model()->index(row, 0));
        QTest::mouseClick(w_.gMain->viewport(), Qt::LeftButton, {}, cell.center());
        settle();
    }

    void clickTitle(const QString& field) {
        const auto& cols = w_.mainModel()->columns();
        int column = 0;
        while (column < cols.size() && cols[column].field != field)
            ++column;
        QHeaderView* header = w_.gMain->horizontalHeader();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        settle();
    }

    void shoot(const QString& name) {
        const QString path = outDir_ + QLatin1Char('/') + name;
        const QPixmap shot = w_.screen()->grabWindow(0, w_.x(), w_.y(), w_.width(), w_.height());
        if (shot.isNull() || !shot.save(path, "PNG"))
            fail("cannot write " + path);
        std::cout << "wrote " << path.toStdString() << "\n";
    }

private:
    // Until the current row's details are loaded and its document drawn.
    void settle() {
        if (!QTest::qWaitFor([this] { return !w_.timerMain().isActive(); }, 10000) ||
            !w_.webView->waitLoaded())
            fail("the document under the list was not drawn");
        QTest::qWait(1500);
    }

    TfmMain& w_;
    QString outDir_;
};

// The folder selector opened, with the number of documents waiting in the folders that are the
// user's work; then the demo's consultation protocol whose date is written in another form, which
// the status line says the register would refuse, one that breaks a format-logic rule, and the
// register's refusal by a rule in the error folder.
void attentionPictures(TfmMain& w, Camera& camera) {
    camera.chooseFolder(0);
    w.cbFolder->showPopup();
    QTest::qWait(1000);
    camera.shoot(QStringLiteral("folder-counts.png"));
    w.cbFolder->hidePopup();
    camera.clickRow(findRow(w.qEmd(), QStringLiteral("DOCUMENTNUMBER"),
                            [](const QString& n) { return n == QLatin1String("169-4/26"); }));
    if (w.lblDocumentStatus->text().isEmpty())
        fail("the status line says nothing of the misdated document");
    camera.shoot(QStringLiteral("schema-mismatch.png"));
    // A protocol without its legal authenticator, which the kind's format-logic rules refuse, and
    // the one the register refused by them after it had been signed and sent.
    camera.clickRow(findRow(w.qEmd(), QStringLiteral("DOCUMENTNUMBER"),
                            [](const QString& n) { return n == QLatin1String("169-6/26"); }));
    if (!w.lblDocumentStatus->text().contains(QStringLiteral("У1-25")))
        fail("the status line does not name the broken rule");
    camera.shoot(QStringLiteral("rules-refusal.png"));
    camera.chooseFolder(6);
    camera.clickRow(findRow(w.qEmd(), QStringLiteral("DOCUMENTNUMBER"),
                            [](const QString& n) { return n == QLatin1String("169-34/26"); }));
    camera.shoot(QStringLiteral("rules-rejected.png"));
}

void takePictures(TfmMain& w, const QString& outDir) {
    Camera camera(w, outDir);
    const fb::Query& q = w.qEmd();

    camera.chooseFolder(0);
    camera.clickRow(findRow(q, QStringLiteral("KIND"), [](const QString& k) { return k == "169"; }));
    camera.shoot(QStringLiteral("folder-0-document.png"));

    camera.chooseFolder(6);
    camera.clickRow(findRow(q, QStringLiteral("ERROR"), [](const QString& e) { return !e.isEmpty(); }));
    camera.shoot(QStringLiteral("folder-6-rejected.png"));

    camera.chooseFolder(0);
    camera.clickTitle(QStringLiteral("P_SURNAME"));
    camera.shoot(QStringLiteral("sorted-column.png"));

    attentionPictures(w, camera);
}

// The quick search window over the main window: a surname in the consultation protocols of every
// organisation, which the kind shares, and the other organisation's document shown under the list.
void searchPicture(TfmMain& main, const QString& outDir) {
    TfmSpeedFind w(&main);
    w.FormPrepare();
    // No larger than the screen: at a scale factor of 1.5 a 1920×1080 screen is 1280×720.
    w.resize(QSize(1180, 760).boundedTo(main.screen()->availableGeometry().size()));
    w.move(main.geometry().center() - w.rect().center());
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        fail("the search window was not shown");
    // The demo's documents reach a month back, which may be last year in January.
    w.edDateFrom->setNullableDate(w.edDateTo->nullableDate().addMonths(-2));
    w.cbKIND->setCurrentIndex(w.cbKIND->findText(QStringLiteral("Протокол консультации")));
    if (!w.chbAllOrg->isEnabled())
        fail("the consultation protocols are not shared between organisations");
    w.chbAllOrg->setChecked(true);
    w.edFam->setText(QStringLiteral("СОКОЛОВА"));
    QTest::mouseClick(w.btnFind, Qt::LeftButton);
    const fb::Query& q = w.qEmd();
    const int row = findRow(q, QStringLiteral("ORGANIZATION"), [](const QString& o) { return o == "ORG2"; });
    // The organisation's column, far to the right, shows where each document comes from.
    const QModelIndex organisation = w.gMain->model()->index(row, 19);
    w.gMain->scrollTo(organisation);
    QTest::mouseClick(w.gMain->viewport(), Qt::LeftButton, {}, w.gMain->visualRect(organisation).center());
    if (!QTest::qWaitFor([&w] { return !w.timerMain().isActive(); }, 10000) || !w.webView->waitLoaded())
        fail("the document under the search list was not drawn");
    QTest::qWait(1500);
    const QString path = outDir + QStringLiteral("/quick-search.png");
    const QPixmap shot = w.screen()->grabWindow(0, w.x(), w.y(), w.width(), w.height());
    if (shot.isNull() || !shot.save(path, "PNG"))
        fail("cannot write " + path);
    std::cout << "wrote " << path.toStdString() << "\n";
    w.close();
}

// One window of its own, drawn and grabbed as it stands on the screen.
void shootWindow(QWidget& w, const QString& path) {
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        fail("the window was not shown: " + path);
    QTest::qWait(500);
    const QPixmap shot = w.screen()->grabWindow(0, w.x(), w.y(), w.width(), w.height());
    if (shot.isNull() || !shot.save(path, "PNG"))
        fail("cannot write " + path);
    std::cout << "wrote " << path.toStdString() << "\n";
    w.hide();
}

// The user directory after a search for a fragment of a surname, and the editor of that user,
// whose key is a token key number.
void takeUsersPictures(const QString& outDir) {
    TfmUsers users;
    users.resize(720, 460);
    users.edFind->setText(QStringLiteral("петр"));
    users.btnFind->click();
    shootWindow(users, outDir + QStringLiteral("/users-directory.png"));
    TfmRedUser editor(QStringLiteral("PETROV"));
    shootWindow(editor, outDir + QStringLiteral("/user-editor.png"));
}

} // namespace

int main(int argc, char** argv) {
    // The help needs no display.
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h") ||
            !std::strcmp(argv[i], "--help-all"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    // The documents are rendered by the helper of this build, beside build/app/vesk.
    if (qEnvironmentVariableIsEmpty("VESK_XSLT_HELPER"))
        qputenv("VESK_XSLT_HELPER", VESK_BINARY_DIR "/app/vesk-xslt");
    vesk::prepareHtmlEngine();
    QApplication app(argc, argv);
    // Dates and times as a Russian desktop writes them (the automatic sending's log), whatever
    // the locale of the machine that takes the pictures.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QCommandLineParser cli;
    cli.setApplicationDescription(
        "Takes the pictures of the windows shown in the README and docs/windows.md.");
    cli.addHelpOption();
    cli.addOption({"config", "configuration file of the client (vesk.ini beside build/vesk)", "ini"});
    cli.addOption(
        {"out", "folder of the pictures", "dir", QStringLiteral(VESK_SOURCE_DIR "/docs/screenshots")});
    cli.addOption({"reports", "the statistics window and the summary report instead of the main window"});
    cli.addPositionalArgument("switches", "the client's switches, for example LOGIN ADMIN masterkey");
    cli.process(app);
    if (!cli.isSet("config"))
        cli.showHelp(2);

    // The client reads its configuration beside the program file; pretend to be that program.
    const QFileInfo ini(cli.value("config"));
    vesk::setProgramPath(ini.absolutePath() + QLatin1Char('/') + ini.completeBaseName());
    QStringList args = cli.positionalArguments();
    args << QStringLiteral("NOSPLASH");
    vesk::ClientServices services(args);
    vesk::useClientEngineRoot();

    const QString outDir = cli.value("out");
    QDir().mkpath(outDir);
    {
        TDM dm;
        DM = &dm;
        try {
            dm.DataModuleCreate(args);
        } catch (const std::exception& e) {
            fail(vesk::messageOf(e));
        }
        if (dm.terminateRequested())
            fail("the client did not start");
        if (cli.isSet("reports")) {
            try {
                takeReportPictures(outDir,
                                   QStringLiteral(VESK_BINARY_DIR "/app/") + vesk::SummaryTemplateName());
            } catch (const std::exception& e) {
                fail(vesk::messageOf(e));
            }
            services.forms().closeSplash();
            DM = nullptr;
            ClearLoginState();
            return 0;
        }
        TfmMain w;
        w.show();
        // The whole screen, and a document pane large enough to show the rendered text.
        w.setGeometry(w.screen()->geometry());
        w.splitListsView->setSizes({w.height() / 2, w.height() / 2});
        if (!QTest::qWaitForWindowExposed(&w))
            fail("the main window was not shown");
        takePictures(w, outDir);
        searchPicture(w, outDir);
        takeUsersPictures(outDir);
        takeDialogPictures(w, outDir);
        services.forms().closeSplash();
        DM = nullptr;
    }
    ClearLoginState();
    return 0;
}
