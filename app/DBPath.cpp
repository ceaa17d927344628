/*
 * A dialog where the user types or picks the path of the database file, with earlier paths offered
 * in an editable list. ShowDBPath puts the given path in the edit text, runs the dialog modally
 * and returns the text only when the OK handler has set mr. The OK handler trims the text, raises
 * the refusal CheckDBPath gives, and otherwise adds the path to the recent ones before accepting.
 * The browse button only fills the edit text, so a chosen file still goes through the same check
 * on OK. The window's position is restored on construction and saved on destruction under the name
 * "fmDBPath".
 */
#include "app/DBPath.h"
#include "core/DBPathRules.h"
#include "core/Dialogs.h"
#include "widgets/FormKit.h"
#include "widgets/FormStorage.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

TfmDBPath::TfmDBPath(QWidget* parent)
    : QDialog(parent), lblPathHint(new QLabel(this)), cbDBPath(new QComboBox(this)),
      btnOpen(new QPushButton(this)), btnOK(new QPushButton(QStringLiteral("OK"), this)),
      btnCancel(new QPushButton(QStringLiteral("Отмена"), this)) {
    setWindowTitle(QStringLiteral("Выбор пути к базе данных"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    lblPathHint->setWordWrap(true);
    lblPathHint->setText(
        QStringLiteral("Укажите полный путь к файлу базы данных VESK.FDB:") + QLatin1Char('\n') +
        QStringLiteral("(Если база данных находится на сервере, в пути к базе данных нужно прописать имя "
                       "сервера, двоеточие и серверный путь к файлу VESK.FDB, например "
                       "\"MyServer:C:\\ServerFolder\\VESK.FDB\")"));
    cbDBPath->setEditable(true);
    // Pressing Enter does not add the typed text as an item, so the list holds only the recent
    // paths read here.
    cbDBPath->setInsertPolicy(QComboBox::NoInsert);
    cbDBPath->addItems(ReadRecentDBPaths());
    btnOpen->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    btnOpen->setFixedWidth(28);
    btnOK->setDefault(true);

    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(cbDBPath, 1);
    pathRow->addWidget(btnOpen);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblPathHint);
    layout->addLayout(pathRow);
    layout->addLayout(buttons);
    // The size is fixed at no less than 367 by 143 and grows where the size hint asks for more: a
    // hint 400 wide gives a dialog 400 wide.
    setFixedSize(qMax(367, sizeHint().width()), qMax(143, sizeHint().height()));

    vesk::widgets::onClick(btnOK, this, &TfmDBPath::btnOKClick);
    vesk::widgets::onClick(btnOpen, this, &TfmDBPath::btnOpenClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // In the middle of the screen until the user puts it elsewhere.
    vesk::widgets::centerOnScreen(this);
    // Restoring after centring lets a remembered position replace the centred one.
    vesk::widgets::restoreFormPosition(this, QStringLiteral("fmDBPath"));
}

TfmDBPath::~TfmDBPath() {
    vesk::widgets::saveFormPosition(this, QStringLiteral("fmDBPath"));
}

void TfmDBPath::btnOKClick() {
    const QString text = cbDBPath->currentText().trimmed();
    // Writing the trimmed text back makes the checked, stored and returned path the same trimmed
    // text.
    cbDBPath->setEditText(text);
    const QString refusal = CheckDBPath(text);
    // An empty text from CheckDBPath means the path passes; any other text is the refusal, raised
    // in place of storing and accepting.
    if (!refusal.isEmpty())
        vesk::raise(refusal);
    // Thanks to NoInsert, the items are exactly the recent paths read at construction;
    // AddRecentDBPath merges the confirmed path into them before writing.
    QStringList recent;
    for (int i = 0; i < cbDBPath->count(); ++i)
        recent << cbDBPath->itemText(i);
    WriteRecentDBPaths(AddRecentDBPath(recent, text));
    // ShowDBPath reads mr, not the value exec returns.
    mr = true;
    accept();
}

void TfmDBPath::btnOpenClick() {
    const QString file = vesk::ui().chooseOpenFile(
        QStringLiteral("Укажите файл базы данных Farmo.gdb"), cbDBPath->currentText(),
        QStringLiteral("Файлы БД FireBird (*.fdb);;Все файлы (*.*)"));
    if (!file.isEmpty())
        cbDBPath->setEditText(file);
}

QString ShowDBPath(const QString& path) {
    TfmDBPath form;
    form.cbDBPath->setEditText(path);
    form.exec();
    // Cancel or closing leaves mr false, so an edited path still comes back empty.
    return form.mr ? form.cbDBPath->currentText() : QString();
}
