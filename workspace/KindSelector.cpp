#include "workspace/KindSelector.h"

#include "core/DM1.h"

#include <QComboBox>
#include <QTextDocument>

namespace vesk::ws {

void FillKindSelector(QComboBox* cb) {
    cb->clear();
    cb->addItem(QStringLiteral("<Все>"), QStringLiteral("0"));
    if (!DM->qS_KIND.active())
        DM->qS_KIND.open();
    for (int row = 0; row < DM->qS_KIND.recordCount(); ++row) {
        const QString name = DM->qS_KIND.at(row, QStringLiteral("NAME")).asString();
        cb->addItem(name, DM->qS_KIND.at(row, QStringLiteral("ID")).asString());
        // Kinds are named in the shared database: the tooltip shows the name as text.
        cb->setItemData(cb->count() - 1, Qt::convertFromPlainText(name), Qt::ToolTipRole);
    }
    cb->setCurrentIndex(0);
}

} // namespace vesk::ws
