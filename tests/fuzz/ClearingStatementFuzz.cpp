// The regional node's statement that clears sending errors.

#include "tests/fuzz/Fuzz.h"
#include "workspace/ClearingStatement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString sql = QString::fromUtf8(vesk::fuzz::bytes(data, size));
    QString checked;
    try {
        checked = vesk::ws::CheckedClearingStatement(sql);
    } catch (const vesk::MessageError&) {
        return 0;
    }
    // The statement we run passes the same check: our parentheses close what they open, and the
    // conditions appended after it still narrow it.
    QString again;
    vesk::fuzz::tolerateMessages(
        [&] { again = vesk::ws::CheckedClearingStatement(checked + QStringLiteral("and ID=1")); });
    vesk::fuzz::require(!again.isEmpty(), "an accepted statement with a condition appended is accepted");
    return 0;
}
