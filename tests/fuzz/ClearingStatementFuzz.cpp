// The regional node's statement that clears sending errors.

#include "tests/fuzz/Fuzz.h"
#include "workspace/ClearingStatement.h"
#include "workspace/FirebirdTokens.h"

#include <optional>

namespace {

using vesk::fuzz::require;
using vesk::ws::SqlToken;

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
    require(rest == QLatin1String("and ORGANIZATION = :VESK_ORGANIZATION and SIGNER_ID = :VESK_SIGNER_ID"),
            "our conditions follow the node's, outside its parentheses");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString sql = QString::fromUtf8(vesk::fuzz::bytes(data, size));
    std::optional<vesk::ws::SqlNode> tree;
    vesk::fuzz::tolerateMessages([&] { tree = vesk::ws::ParseClearingStatement(sql); });
    if (!tree)
        return 0;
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
