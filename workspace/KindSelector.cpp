#include "workspace/KindSelector.h"

#include "core/DM1.h"

#include <QComboBox>

namespace vesk::ws {

void FillKindSelector(QComboBox* cb) {
    cb->clear();
    cb->addItem(QStringLiteral("<Все>"), QStringLiteral("0"));
    if (!DM->qS_KIND.active())
        DM->qS_KIND.open();
    for (int row = 0; row < DM->qS_KIND.recordCount(); ++row) {
        const QString name = DM->qS_KIND.at(row, QStringLiteral("NAME")).asString();
        cb->addItem(name, DM->qS_KIND.at(row, QStringLiteral("ID")).asString());
        cb->setItemData(cb->count() - 1, name, Qt::ToolTipRole);
    }
    cb->setCurrentIndex(0);
}

} // namespace vesk::ws
