#pragma once

// The format-logic rules checked ahead of the user: while a list is shown, its documents of kinds
// with rules are checked one at a time between the user's own actions, so that showing, signing or
// sending one finds its verdict kept. A document is checked once; the list's rows are taken as
// they stand when their turn comes.

namespace fb {
class Query;
}

namespace vesk::ws {

class RulesAhead {
public:
    // The list was opened anew: its rows are to be checked from the first.
    void restart() { row_ = 0; }
    // Checks the next document of the list that has no kept verdict, and says whether any row is
    // left. A document the helper could not check now is not tried again in this pass.
    bool step(const fb::Query& list);

private:
    int row_ = 0;
};

} // namespace vesk::ws
