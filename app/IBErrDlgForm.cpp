/*
 * Builds the database error dialog from two stacked panels: a basic one with the icon, message and
 * buttons, and a details one with the error number and original text. The details button folds the
 * second panel away by shrinking the fixed window height. The constructor lays out both panels at
 * design size, then FormCreate records the details height and folds them, so the dialog opens
 * folded. QtIBErrView fills a fresh dialog per report and runs it modally. It brackets reports
 * with beginReport and endReport, which nest through a depth counter: only the outermost pair sets
 * the arrow cursor, lowers visible stay-on-top windows and restores them.
 */
#include "app/IBErrDlgForm.h"

#include "widgets/FormKit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

const int ClientWidth = 380;
const int DesignHeight = 224;
const int DesignDetailsHeight = 121;
// 224 minus 121 leaves 103 pixels, the height of the dialog with its details folded.
const int BasicHeight = DesignHeight - DesignDetailsHeight;
const int IconColumn = 57;
const int IconSize = 34;
const int ButtonColumn = 92;

// Layouts stay still while the panels change size, and move again on every path out.
class LayoutPause {
public:
    // Updates and the layout stay off while the window and panel heights change together; the
    // destructor turns them back on and activates the layout on any exit, an exception included.
    explicit LayoutPause(QWidget* w) : w_(w) {
        w_->setUpdatesEnabled(false);
        w_->layout()->setEnabled(false);
    }
    ~LayoutPause() {
        w_->layout()->setEnabled(true);
        w_->layout()->activate();
        w_->setUpdatesEnabled(true);
    }
    LayoutPause(const LayoutPause&) = delete;
    LayoutPause& operator=(const LayoutPause&) = delete;

private:
    QWidget* w_;
};

} // namespace

TfmIBErrDlg::TfmIBErrDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
    setWindowTitle(QStringLiteral("Ошибка сервера БД FireBird"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeBasicPanel());
    layout->addWidget(makeDetailsPanel());
    setFixedSize(ClientWidth, DesignHeight);
    vesk::widgets::centerOnScreen(this);
    FormCreate();
}

QWidget* TfmIBErrDlg::makeBasicPanel() {
    pnBasic = new QWidget(this);
    pnBasic->setFixedHeight(BasicHeight);
    auto* row = new QHBoxLayout(pnBasic);
    row->setContentsMargins(0, 10, 8, 10);
    row->setSpacing(0);

    imgIcon = new QLabel(pnBasic);
    imgIcon->setFixedSize(IconSize, IconSize);
    auto* iconColumn = new QVBoxLayout;
    // The 23 spare pixels of the 57-pixel column centre the 34-pixel icon as 11 on the left and 12
    // on the right, the +1 giving the odd pixel to the right.
    iconColumn->setContentsMargins((IconColumn - IconSize) / 2, 0, (IconColumn - IconSize + 1) / 2, 0);
    iconColumn->addWidget(imgIcon);
    iconColumn->addStretch();
    row->addLayout(iconColumn);

    lblErrorText = new QLabel(pnBasic);
    // The database's procedures and triggers write their own texts into their exceptions.
    lblErrorText->setTextFormat(Qt::PlainText);
    lblErrorText->setWordWrap(true);
    lblErrorText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblErrorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(lblErrorText, 1);

    OKBtn = new QPushButton(QStringLiteral("OK"), pnBasic);
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    DetailsBtn = new QPushButton(pnBasic);
    DetailsBtn->setAutoDefault(false);
    connect(DetailsBtn, &QPushButton::clicked, this, &TfmIBErrDlg::DetailsBtnClick);
    auto* buttons = new QVBoxLayout;
    buttons->setContentsMargins(8, 0, 0, 0);
    buttons->addWidget(OKBtn);
    buttons->addWidget(DetailsBtn);
    buttons->addStretch();
    auto* buttonColumn = new QWidget(pnBasic);
    buttonColumn->setFixedWidth(ButtonColumn);
    buttonColumn->setLayout(buttons);
    row->addWidget(buttonColumn);
    return pnBasic;
}

QWidget* TfmIBErrDlg::makeDetailsPanel() {
    pnDetails = new QWidget(this);
    pnDetails->setFixedHeight(DesignDetailsHeight);
    auto* column = new QVBoxLayout(pnDetails);
    column->setContentsMargins(8, 4, 8, 8);
    column->setSpacing(2);

    auto* numberRow = new QHBoxLayout;
    numberRow->addWidget(new QLabel(QStringLiteral("Номер ошибки:"), pnDetails));
    edErNum = new QLineEdit(pnDetails);
    edErNum->setReadOnly(true);
    numberRow->addWidget(edErNum, 1);
    column->addLayout(numberRow);

    column->addWidget(new QLabel(QStringLiteral("Исходное сообщение об ошибке:"), pnDetails));
    meMessageText = new QPlainTextEdit(pnDetails);
    meMessageText->setReadOnly(true);
    meMessageText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Click focus keeps Tab from entering the read-only text, and Tab inside it moves focus on
    // instead of being typed.
    meMessageText->setFocusPolicy(Qt::ClickFocus);
    meMessageText->setTabChangesFocus(true);
    column->addWidget(meMessageText, 1);
    return pnDetails;
}

void TfmIBErrDlg::FormCreate() {
    // pnDetails still has its design height of 121 here, the height that showing the details gives
    // back.
    FDetailsHeight = pnDetails->minimumHeight();
    // The warning icon is taken at the style's message box icon size and scaled into the 34-pixel
    // label.
    const int extent = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    imgIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(extent));
    imgIcon->setScaledContents(true);
    SetShowDetails(false);
}

void TfmIBErrDlg::DetailsBtnClick() {
    SetShowDetails(!FShowDetails);
}

void TfmIBErrDlg::SetShowDetails(bool show) {
    LayoutPause pause(this);
    const int basic = pnBasic->minimumHeight();
    if (show) {
        // The panel gets its height back before the window grows to 103 + 121 = 224.
        pnDetails->setFixedHeight(FDetailsHeight);
        setFixedSize(width(), FDetailsHeight + basic);
        DetailsBtn->setText(QStringLiteral("<< &Сведения"));
    } else {
        setFixedSize(width(), basic);
        // A details panel of height 0 leaves the basic panel as the only visible content.
        pnDetails->setFixedHeight(0);
        DetailsBtn->setText(QStringLiteral("&Сведения >>"));
    }
    // The folded panel is disabled so its fields take no keyboard focus while out of sight.
    pnDetails->setEnabled(show);
    FShowDetails = show;
}

namespace vesk {

void QtIBErrView::showIBError(const QString& text, int code, const QString& messageText) {
    TfmIBErrDlg dlg;
    dlg.lblErrorText->setText(text);
    dlg.edErNum->setText(QString::number(code));
    dlg.meMessageText->setPlainText(messageText);
    dlg.exec();
}

// Stay-on-top windows (the splash during start-up) would cover the report.
void QtIBErrView::beginReport() {
    // Only the first of nested calls does the work; later ones just raise the count.
    if (depth_++ > 0)
        return;
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || !w->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            continue;
        // Changing a window flag hides a visible widget in Qt, so show() puts it back.
        w->setWindowFlag(Qt::WindowStaysOnTopHint, false);
        w->show();
        // Each lowered window is remembered so endReport can give it the flag back.
        lowered_ << w;
    }
}

void QtIBErrView::endReport() {
    // Only the call that brings the count back to 0 restores the windows and the cursor.
    if (--depth_ > 0)
        return;
    // A window destroyed during the report leaves its QPointer null and is skipped.
    for (const QPointer<QWidget>& w : std::as_const(lowered_)) {
        if (!w)
            continue;
        w->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        w->show();
    }
    lowered_.clear();
    QApplication::restoreOverrideCursor();
}

void installIBErrDlg() {
    // The function-local static lives for the whole run; repeated calls install the same object.
    static QtIBErrView view;
    setIBErrView(&view);
}

} // namespace vesk
