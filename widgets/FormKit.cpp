/*
 * Builds the small form helpers: a line edit created under the form and put under limitText's
 * rule, and a window moved to the primary screen's free-area centre.
 */
#include "widgets/FormKit.h"

#include "widgets/InputHint.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>

namespace vesk::widgets {

QLineEdit* limitedEdit(QWidget* parent, int limit, bool capitals) {
    auto* edit = new QLineEdit(parent);
    limitText(edit, limit, capitals);
    return edit;
}

void centerOnScreen(QWidget* window) {
    // Without a primary screen the window stays where it is; otherwise its own rectangle's centre
    // is placed on the centre of the screen's available geometry.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        window->move(s->availableGeometry().center() - window->rect().center());
}

} // namespace vesk::widgets
