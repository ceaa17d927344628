#pragma once

class QComboBox;

namespace vesk::ws {

// The kind selector of the document lists: "<Все>" (key "0"), then every kind of S_KIND by name,
// each keyed by its ID with its name as the tooltip. The first entry is chosen.
void FillKindSelector(QComboBox* cb);

} // namespace vesk::ws
