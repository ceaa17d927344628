// The regional node's statement that clears sending errors.

#include "tests/fuzz/Fuzz.h"
#include "workspace/ClearingStatement.h"
#include "workspace/FirebirdTokens.h"

#include <QStringList>
#include <optional>

namespace {

using vesk::fuzz::require;
using vesk::ws::SqlNode;
using vesk::ws::SqlToken;
using Bounds = vesk::ws::ClearingBounds;
using Kind = SqlNode::Kind;

const QStringList blobs{"XML", "TEXT", "SYNC_RESPONSE", "TEXT_RESPONSE", "VIMIS_TEXT_RESPONSE"};

// What the engine will be asked to do with an accepted statement stays small, whatever the node
// sent: the bounds of size, nesting and comparisons, no text (blob) column, start values only,
// a constant on every right side.
struct Walk {
    int comparisons = 0;

    // A value on the right side: constants only.
    void constant(const SqlNode& n) {
        switch (n.kind) {
        case Kind::Text:
            require(n.text.size() <= Bounds::Literal, "a string is at most 255 characters");
            return;
        case Kind::Number:
        case Kind::Now:
            return;
        case Kind::Shift:
            require(n.parts.size() == 2 && n.parts[0].kind == Kind::Now && n.parts[1].kind == Kind::Number,
                    "a day shifted is today and a number");
            return;
        case Kind::DateAdd:
            require(n.parts.size() == 2 && n.parts[0].kind == Kind::Number && n.parts[1].kind == Kind::Now,
                    "dateadd adds a number to today");
            return;
        case Kind::Function:
            require(n.parts.size() == 1 && n.parts[0].kind == Kind::Text,
                    "a function of a constant is of a string");
            constant(n.parts[0]);
            return;
        default:
            require(false, "the right side is a constant");
        }
    }

    // The left side: a column other than a text, or upper or lower of one.
    void column(const SqlNode& n) {
        const SqlNode& c = n.kind == Kind::Function ? n.parts.at(0) : n;
        require(n.kind == Kind::Column || (n.kind == Kind::Function && n.parts.size() == 1),
                "the left side is a column");
        require(c.kind == Kind::Column && !blobs.contains(c.text), "no text (blob) column in the condition");
    }

    void condition(const SqlNode& n, int depth) {
        require(depth <= 3 * (Bounds::Depth + 1), "nesting stays within its bound");
        switch (n.kind) {
        case Kind::And:
        case Kind::Or:
            require(n.parts.size() >= 2, "a chain has two parts or more");
            for (const SqlNode& p : n.parts)
                condition(p, depth + 1);
            return;
        case Kind::Not:
            condition(n.parts.at(0), depth + 1);
            return;
        case Kind::IsNull:
            ++comparisons;
            column(n.parts.at(0));
            return;
        case Kind::In:
        case Kind::Between:
        case Kind::Compare:
        case Kind::Like:
        case Kind::Starting:
        case Kind::Contains:
            comparisons += n.kind == Kind::In ? int(n.parts.size()) - 1 : n.kind == Kind::Between ? 2 : 1;
            column(n.parts.at(0));
            for (size_t i = 1; i < n.parts.size(); ++i)
                constant(n.parts[i]);
            return;
        default:
            require(false, "the condition is made of comparisons");
        }
    }
};

void requireWithinBounds(const QString& sql, const SqlNode& update) {
    require(sql.size() <= Bounds::Characters, "an accepted statement is at most 8192 characters");
    require(vesk::ws::FirebirdTokens(sql).size() <= size_t(Bounds::Tokens) + 1,
            "an accepted statement is at most 1024 tokens");
    require(update.kind == Kind::Update && update.parts.size() >= 2,
            "an update with a set list and a condition");
    for (size_t i = 0; i + 1 < update.parts.size(); ++i) {
        const SqlNode& a = update.parts[i];
        require(a.kind == Kind::Assign && a.parts.size() == 1, "the set list is assignments");
        const bool attempts = a.text == QLatin1String("TRY_COUNT");
        require(attempts ? a.parts[0] == SqlNode{Kind::Number, "0", {}} : a.parts[0].kind == Kind::Null,
                "the sending state goes back to its start values only");
    }
    Walk walk;
    walk.condition(update.parts.back(), 0);
    require(walk.comparisons <= Bounds::Comparisons, "at most 128 comparisons");
}

// What runs holds no text of the node's: no literal, no quoted name, no comment, only our words,
// symbols and the lengths of our casts; every parameter it names is bound.
void requireOwnPieces(const vesk::ws::BoundStatement& run) {
    const std::vector<SqlToken> tokens = vesk::ws::FirebirdTokens(run.sql);
    qsizetype named = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const SqlToken& t = tokens[i];
        require(t.kind == SqlToken::Kind::Word || t.kind == SqlToken::Kind::Symbol ||
                    t.kind == SqlToken::Kind::Number || t.kind == SqlToken::Kind::End,
                "what runs is made of our own words, symbols and numbers");
        require(!t.isSymbol(";"), "what runs is one statement");
        if (t.isSymbol(":")) {
            require(tokens[i + 1].kind == SqlToken::Kind::Word, "a parameter has a name");
            ++named;
        }
    }
    require(named == run.params.size(), "every parameter is bound, once");
}

// The node's condition is the parenthesis after "where", closed just before our own conditions.
void requireOurConditionsOutside(const vesk::ws::BoundStatement& run) {
    const std::vector<SqlToken> t = vesk::ws::FirebirdTokens(run.sql);
    size_t where = 0;
    while (where < t.size() && !t[where].isWord("WHERE"))
        ++where;
    require(where + 1 < t.size() && t[where + 1].isSymbol("("), "the node's condition opens after where");
    int depth = 0;
    size_t close = where + 1;
    for (; close < t.size(); ++close) {
        depth += t[close].isSymbol("(") ? 1 : t[close].isSymbol(")") ? -1 : 0;
        if (depth == 0)
            break;
    }
    const QString rest = run.sql.mid(t[std::min(close + 1, t.size() - 1)].start);
    require(rest == QLatin1String("and EMDRID is null and ORGANIZATION = :VESK_ORGANIZATION and SIGNER_ID = "
                                  ":VESK_SIGNER_ID"),
            "our conditions follow the node's, outside its parentheses");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString sql = QString::fromUtf8(vesk::fuzz::bytes(data, size));
    std::optional<vesk::ws::SqlNode> tree;
    vesk::fuzz::tolerateMessages([&] { tree = vesk::ws::ParseClearingStatement(sql); });
    if (!tree)
        return 0;
    requireWithinBounds(sql, *tree);
    // Written back with its literals in place, the statement reads as the same tree.
    const QString text = vesk::ws::ClearingStatementText(*tree);
    vesk::ws::SqlNode again;
    vesk::fuzz::tolerateMessages([&] { again = vesk::ws::ParseClearingStatement(text); });
    require(again == *tree, "an accepted statement written back reads as the same tree");

    const vesk::ws::BoundStatement run =
        vesk::ws::ClearingStatementToRun(*tree, QStringLiteral("ORG1"), QStringLiteral("L1"));
    requireOwnPieces(run);
    requireOurConditionsOutside(run);
    return 0;
}
