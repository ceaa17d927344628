/*
 * Lets the user pick one line of a text. SelectFromStrings splits the text with SelListLines,
 * fills a TfmSelList with the lines and preselects the first. It returns the chosen line's text,
 * or an empty text when nothing is chosen.
 */
#include "workspace/SelList.h"

#include "core/Dialogs.h"
#include "widgets/FormKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <memory>

// The window hints give a title bar with the system menu, maximize and close buttons, but no
// minimize button.
TfmSelList::TfmSelList(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      lblCaption(new QLabel(QStringLiteral("Выберите вид регистрируемого документа"), this)),
      lbList(new QListWidget(this)), btnOK(new QPushButton(QStringLiteral("OK"), this)),
      btnCancel(new QPushButton(QStringLiteral("Отмена"), this)) {
    setWindowTitle(QStringLiteral("Вид регистрируемого документа"));
    btnOK->setDefault(true);
    btnOK->setAutoDefault(true);
    btnCancel->setAutoDefault(false);
    lbList->setSelectionMode(QAbstractItemView::SingleSelection);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblCaption);
    layout->addWidget(lbList, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    resize(386, 291);
    setMinimumSize(300, 200);
    vesk::widgets::centerOnScreen(this);

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // A double click presses OK, so the dialog is accepted with the clicked item current.
    connect(lbList, &QListWidget::itemDoubleClicked, this, [this] { btnOK->click(); });
}

QStringList SelListLines(const QString& pText) {
    // "\r\n" is tried first so a CRLF pair counts as one break, not two. For example, "a\r\nb\r\n"
    // splits into "a", "b", "" and the trailing empty line is dropped. Only one line is dropped:
    // "a\n\n" keeps "a" and "".
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = pText.split(lineBreak);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString SelectFromStrings(const QString& pText, const QString& WindowCaption, const QString& LabelCaption) {
    QString result;
    if (pText.isEmpty())
        return result;
    std::unique_ptr<TfmSelList> form;
    {
        // The wait cursor lasts only while the form is built and filled; it is gone before exec.
        vesk::WaitCursor wait;
        form = std::make_unique<TfmSelList>();
        form->setWindowTitle(WindowCaption);
        form->lblCaption->setText(LabelCaption);
        form->lbList->addItems(SelListLines(pText));
        form->lbList->setCurrentRow(0);
    }
    // Acceptance alone is not enough: a current item that is not selected also gives an empty
    // text.
    if (form->exec() == QDialog::Accepted && form->lbList->currentItem() &&
        form->lbList->currentItem()->isSelected())
        result = form->lbList->currentItem()->text();
    return result;
}
