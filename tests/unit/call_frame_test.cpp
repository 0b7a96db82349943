/*
 * Checks how argument texts are read as handles and as plain text, and which functions the
 * library's table lists. Two row tables cover the handle readings: one takes the number a text
 * begins with, the other decides whether the whole text counts as a handle. The tests share no
 * state.
 */
#include <gtest/gtest.h>

#include "rexx/call_frame.h"
#include "rexx/function_table.h"

namespace quillet {
namespace {

// The result wraps to 16 bits: 65537 gives 1, and 40000 gives 40000 - 65536 = -25536. Leading
// blanks and one sign are accepted, reading stops at the first non-digit, and no digits give 0.
TEST(ParseHandle, ReadsTheLeadingNumber) {
    struct Row {
        const char* text;
        std::int16_t expected;
    };
    const Row rows[] = {
        {"  +7abc", 7},  {"\t12", 12},   {"abc", 0},          {"", 0},
        {"-1", -1},      {"65537", 1},   {"40000", 40000 - 65536}, {"32767", 32767},
        {"+-3", 0},      {" 0", 0},      {"4294967297", 1},   {"12 34", 12},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parseHandle(row.text), row.expected);
    }
}

TEST(ReadsAsHandle, OnlyWhollyNumericTextsOtherThanZero) {
    struct Row {
        const char* text;
        bool handle;
    };
    // The zero test applies after the wrap: "65536" wraps to 0 and is refused, while "65537" wraps
    // to 1 and passes. Blanks may surround the number but not split it.
    const Row rows[] = {
        {"7", true},        {" +7 ", true},     {"\t-3\t", true},  {"65537", true},
        {"2fa", false},     {"10.0.0.1", false}, {"16x16/legacy", false}, {"3abc", false},
        {"0", false},       {" -0 ", false},    {"65536", false},   {"", false},
        {"+", false},       {"1 2", false},     {"+-3", false},     {"Display", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(readsAsHandle(row.text), row.handle);
    }
    // The explicit length keeps the NUL in the view; without it the text would be "1", a valid
    // handle.
    EXPECT_FALSE(readsAsHandle(std::string_view("1\0", 2)));
}

TEST(ArgumentText, KeepsNulBytesAndNeverGoesPastTheLength) {
    const char withNul[] = {'a', 'b', '\0', 'c'};
    EXPECT_EQ(Args::argumentText(withNul, 4), std::string_view(withNul, 4));
    EXPECT_EQ(Args::argumentText("abcdef", 3), "abc");
    EXPECT_EQ(Args::argumentText(nullptr, 0), "");
    Args args({"x"});
    EXPECT_EQ(args[0], "x");
    // An index past the count, computed so that GCC 12 does not take the
    // guarded access for an out-of-bounds one (-Warray-bounds).
    EXPECT_EQ(args[args.count() + 4], "");
}

TEST(FunctionTable, RowsInRegistrationOrder) {
    const std::pair<std::string_view, std::string_view> expected[] = {
        {"IniEnum", "IniHandle"},       {"IniGet", "IniHandle"},   {"IniBool", "IniHandle"},
        {"IniDel", "IniHandle"},        {"IniSet", "IniSetFunc"},  {"IniEnumSections", "IniEnumSect"},
        {"IniOpen", "IniOpen"},         {"IniClose", "IniOther"},  {"IniSave", "IniOther"},
        {"IniCopy", "IniOther"},        {"IniLoad", "IniLoadRx"},  {"IniDropFuncs", "IniDropFuncs"},
        {"IniDelSection", "IniOther"},
        {"IniError", "IniOther"},
        {"IniRenameSection", "IniOther"},
        {"IniGetAll", "IniHandle"},
        {"IniAdd", "IniSetFunc"},
        {"IniBegin", "IniOther"},
        {"IniCommit", "IniOther"},
        {"IniRollback", "IniOther"},
    };
    // Must stop the test on a mismatch, since the loop indexes expected by the table's size.
    ASSERT_EQ(kFunctionTable.size(), std::size(expected));
    for (std::size_t i = 0; i < kFunctionTable.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kFunctionTable[i].rexxName, expected[i].first);
        EXPECT_EQ(kFunctionTable[i].entryName, expected[i].second);
    }
}

}  // namespace
}  // namespace quillet
