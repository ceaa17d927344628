#pragma once

#include <QLabel>
#include <QWidget>

// The start-up window: a fixed picture and the program's version.
class TfmSplash : public QWidget {
    Q_OBJECT
public:
    explicit TfmSplash(bool noSplash);
    QLabel* lblVersion;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void FormCreate();
};
