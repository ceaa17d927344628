#pragma once

// A small dialog that lets the user pick one line of a list; it knows nothing of the list's content.

#include <QDialog>
#include <QStringList>

class QLabel;
class QListWidget;
class QPushButton;

class TfmSelList : public QDialog {
    Q_OBJECT
public:
    explicit TfmSelList(QWidget* parent = nullptr);

    QLabel* lblCaption;
    QListWidget* lbList;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};

// The lines of a text, as a list of lines holds them: a line break at the very end starts no line.
QStringList SelListLines(const QString& pText);

// The chosen line of pText, or an empty text when the dialog was cancelled. An empty pText shows
// no dialog.
QString SelectFromStrings(const QString& pText, const QString& WindowCaption, const QString& LabelCaption);
