// References in formulas as rows are inserted under a template row and the row is copied.

#include "reports/XlsxRefs.h"

#include <gtest/gtest.h>

using namespace vesk::xlsx;

namespace {

struct Case {
    const char* formula;
    Shift shift;
    bool onSheet; // the formula stands on the sheet whose rows are inserted
    const char* expected;
};

TEST(XlsxRefs, FormulasFollowInsertedRowsAndCopies) {
    const Case cases[] = {
        // Insertion of 3 rows at row 3 on the sheet "Данные".
        {"SUM(C2:C3)", {3, 3, 0, 0}, true, "SUM(C2:C6)"},
        {"A2+A3+$B$4+B$10", {3, 3, 0, 0}, true, "A2+A6+$B$7+B$13"},
        {"'Данные'!C3*2", {3, 3, 0, 0}, false, "'Данные'!C6*2"},
        {"Данные!A1+Данные!A3", {3, 3, 0, 0}, false, "Данные!A1+Данные!A6"},
        {"Итоги!A3+A3", {3, 3, 0, 0}, false, "Итоги!A3+A3"},
        {"'Данные'!$A$1:$I$5", {3, 3, 0, 0}, false, "'Данные'!$A$1:$I$8"},
        {"SUM(Данные!B2:B3)", {3, 3, 0, 0}, false, "SUM(Данные!B2:B6)"},
        {"SUM(3:4)+SUM($2:$3)+SUM(A:C)", {3, 3, 0, 0}, true, "SUM(6:7)+SUM($2:$6)+SUM(A:C)"},
        // Texts, functions, numbers and names are not references.
        {"\"A3\"&LOG10(A3)&1E3&TRUE&\"B\"\"3\"", {3, 3, 0, 0}, true, "\"A3\"&LOG10(A6)&1E3&TRUE&\"B\"\"3\""},
        {"_xlfn.STDEV.S(A3:A4)", {3, 3, 0, 0}, true, "_xlfn.STDEV.S(A6:A7)"},
        {"[1]Данные!A3+Tab[[#Data],[A3]]", {3, 3, 0, 0}, false, "[1]Данные!A3+Tab[[#Data],[A3]]"},
        {"#REF!+A3", {3, 3, 0, 0}, true, "#REF!+A6"},
        // Copies: relative references move, absolute ones stay.
        {"A2&\"-\"", {0, 0, 2, 0}, true, "A4&\"-\""},
        {"$A2+A$2+$A$2+B1", {0, 0, 1, 1}, true, "$A3+B$2+$A$2+C2"},
        {"A1", {0, 0, -1, 0}, true, "#REF!"},
        {"XFD1", {0, 0, 0, 1}, true, "#REF!"},
        {"A1048576", {1000, 1, 0, 0}, true, "#REF!"},
        {"'It''s'!B2", {0, 0, 1, 0}, false, "'It''s'!B3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shiftFormula(QString::fromUtf8(c.formula), c.shift, {QStringLiteral("Данные"), c.onSheet}),
                  QString::fromUtf8(c.expected))
            << c.formula;
}

TEST(XlsxRefs, RangeListsAndAddresses) {
    EXPECT_EQ(shiftRanges("A1:B2 C3 D5:E1048575", 3, 2), "A1:B2 C5 D7:E1048576");
    EXPECT_EQ(shiftRanges("A1048576", 2, 1), "");
    EXPECT_EQ(columnName(1), "A");
    EXPECT_EQ(columnName(26), "Z");
    EXPECT_EQ(columnName(27), "AA");
    EXPECT_EQ(columnName(MaxCol), "XFD");
    const auto ref = parseCellRef("$ab$12");
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->col, 28);
    EXPECT_EQ(ref->row, 12);
    EXPECT_TRUE(ref->absCol && ref->absRow);
    for (const char* bad : {"A0", "XFE1", "A1048577", "1A", "A", "", "A1B"})
        EXPECT_FALSE(parseCellRef(bad)) << bad;
}

} // namespace
