#pragma once

// The database error dialog: the message, and behind the details button the status code and
// the client library's own text.

#include "core/IBErrDlg.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

class TfmIBErrDlg : public QDialog {
    Q_OBJECT
public:
    explicit TfmIBErrDlg(QWidget* parent = nullptr);

    void SetShowDetails(bool show);
    bool detailsShown() const { return FShowDetails; }

    QWidget* pnBasic = nullptr;
    QWidget* pnDetails = nullptr;
    QLabel* imgIcon = nullptr;
    QLabel* lblErrorText = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* DetailsBtn = nullptr;
    QLineEdit* edErNum = nullptr;
    QPlainTextEdit* meMessageText = nullptr;

private:
    void FormCreate();
    void DetailsBtnClick();
    QWidget* makeBasicPanel();
    QWidget* makeDetailsPanel();

    int FDetailsHeight = 0;
    bool FShowDetails = false;
};

namespace vesk {

// The Qt side of error reporting: the dialog, the normal cursor and lowered stay-on-top windows
// while a report is shown.
class QtIBErrView : public IBErrView {
public:
    void showIBError(const QString& text, int code, const QString& messageText) override;
    void beginReport() override;
    void endReport() override;

private:
    QList<QPointer<QWidget>> lowered_;
    int depth_ = 0;
};

// Installs the Qt dialog for the whole run; the program calls it once at start-up.
void installIBErrDlg();

} // namespace vesk
