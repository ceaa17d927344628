/*
 * Advances through a shown list one rule-bearing row per call, checking that row's text through
 * the rules catalog unless a verdict is already known; row_ is advanced before the check, so a
 * failing row is not retried.
 */
#include "workspace/RulesAhead.h"

#include "core/RulesCheck.h"
#include "core/fb/Fb.h"

namespace vesk::ws {

bool RulesAhead::step(const fb::Query& list) {
    if (!list.active())
        return false;
    RulesCatalog& rules = Rules();
    while (row_ < list.recordCount()) {
        const int row = row_++;
        const QString kind = list.at(row, QStringLiteral("KIND")).asString();
        if (!rules.hasRules(kind))
            continue;
        const QByteArray text = list.at(row, QStringLiteral("TEXT")).asBytes();
        if (!rules.known(kind, text))
            rules.check(kind, text);
        return row_ < list.recordCount();
    }
    return false;
}

} // namespace vesk::ws
