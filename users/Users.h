#pragma once

// The user directory: the program's users of the logged-in organisation, for its local administrator.

#include "core/fb/Fb.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
namespace vesk {
class DataSetModel;
}
namespace vesk::users {
struct UsersListState;
}
namespace vesk::widgets {
class DataGrid;
}

class TfmUsers : public QDialog {
    Q_OBJECT
public:
    explicit TfmUsers(QWidget* parent = nullptr);

    fb::Query& qSUser() { return *qSUser_; }

    vesk::widgets::DataGrid* gMain;
    QPushButton *btnNew, *btnEdit, *btnDel;
    QLabel* lblCount;
    QLineEdit* edFind;
    QPushButton *btnFind, *btnExit;

    void btnNewClick();
    void btnEditClick();
    void btnDelClick();
    void btnFindClick();

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void applyState(const vesk::users::UsersListState& state);

    fb::Query* qSUser_;
    vesk::DataSetModel* model_;
};

// Shows the directory modally; true when it has been closed.
bool ShowUsers();
