#pragma once

#include <QLabel>
#include <QWidget>

// The start-up window: a fixed picture and the program's version. It stays above other windows
// (unless NOSPLASH), but never above a window of the program that waits for the user: while a
// dialog, a message or the main window is shown it steps back behind them, and that window is
// brought to the front and made active.
class TfmSplash : public QWidget {
    Q_OBJECT
public:
    explicit TfmSplash(bool noSplash);
    ~TfmSplash() override;
    QLabel* lblVersion;

    // Whether it is above other windows now.
    bool onTop() const { return onTop_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    // True for a shown window of the program other than the splash itself.
    bool waitsForUser(const QWidget* w) const;
    void stepBack(QWidget* waiting);
    void comeForward();
    void setOnTop(bool on);
    bool stayOnTop_;
    bool onTop_;
};
