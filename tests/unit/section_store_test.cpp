/*
 * Exercises SectionStore, which links its open sections in one list, links each section's keys in
 * both directions, and names sections by 16-bit handles. The groups go from handles and key rules
 * to records that grow or shrink, damaged tags, failing allocations, and sections passed between
 * two stores. Tests change a store through its methods and then compare the whole key list or the
 * list of open handles with the expected one, so a change to a neighbour is seen too. Sections and
 * keys carry a tag that the store checks; the damage tests overwrite it to see what is still
 * reached.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "store/section_store.h"
#include "unit/support/alloc_failure.h"
#include "unit/support/store_view.h"

namespace quillet {
namespace {

using test::AllocationFailure;
using test::KeyState;
using test::keysOf;
using test::openHandles;

// Turns a failed creation into 0, which cannot be mistaken for a handle because the numbers start
// at 1.
std::int16_t newSection(SectionStore& store, const char* section = "S") {
    IniSection* s = store.IniNewSection("app.ini", section);
    return s != nullptr ? s->handle : std::int16_t{0};
}

// ---------------------------------------------------------------- handles

TEST(SectionStoreHandles, CountUpFromOneAndAreNeverGivenOutTwice) {
    SectionStore store;
    EXPECT_EQ(store.nextHandle(), 1);
    EXPECT_EQ(newSection(store), 1);
    store.IniCloseSection(1);
    // The counter moved to 2 when 1 was given out, and closing does not move it back. An old
    // handle therefore does not soon name a different section.
    EXPECT_EQ(newSection(store), 2);  // 1 stays spent
    EXPECT_EQ(newSection(store), 3);
    EXPECT_EQ(openHandles(store), (std::vector<int>{2, 3}));
}

TEST(SectionStoreHandles, NewSectionKeepsNamesAsGiven) {
    SectionStore store;
    IniSection* s = store.IniNewSection("dir/My.INI", " Dis play ");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->tag, INI_SECTION_TAG);
    EXPECT_EQ(s->fileName, "dir/My.INI");
    EXPECT_EQ(s->sectionName, " Dis play ");
    EXPECT_EQ(s->isNew, 0);
    EXPECT_EQ(s->keys, nullptr);
    // A new section has no keys and no place in an enumeration; the names are neither trimmed nor
    // changed in letter case.
    EXPECT_EQ(s->cursor, nullptr);
}

// 32767 is the largest value of a 16-bit signed handle. After it the count goes on at 1, so that
// no handle is ever 0 or negative, and numbers still in use are passed over.
TEST(SectionStoreHandles, WrapAfter32767SkippingOpenNumbers) {
    SectionStore store;
    ASSERT_EQ(newSection(store), 1);
    ASSERT_EQ(newSection(store), 2);
    store.setNextHandleForTest(32767);
    EXPECT_EQ(newSection(store), 32767);
    EXPECT_EQ(newSection(store), 3);  // 1 and 2 are still open
    store.IniCloseSection(1);
    // The counter is set to a number that is open. The search must pass it, wrap, and take 1,
    // which was closed just before; the counter then stands at 2.
    store.setNextHandleForTest(32767);
    EXPECT_EQ(newSection(store), 1);  // 32767 open: wraps, and 1 is free again
    EXPECT_EQ(store.nextHandle(), 2);
}

TEST(SectionStoreHandles, NoSectionOnlyWhenEveryNumberIsOpen) {
    SectionStore store;
    for (int i = 1; i <= 32767; ++i) {
        ASSERT_EQ(newSection(store), i);
    }
    // With every number open a new section is refused, and the refusal must leave the counter
    // where it was.
    const std::int16_t next = store.nextHandle();
    EXPECT_EQ(store.IniNewSection("app.ini", "S"), nullptr);
    EXPECT_EQ(store.nextHandle(), next);
    store.IniCloseSection(500);
    // 500 is the only free number, so the search finds it wherever the counter stands, and the
    // store is full again afterwards.
    EXPECT_EQ(newSection(store), 500);
    EXPECT_EQ(store.IniNewSection("app.ini", "S"), nullptr);
}

TEST(SectionStoreHandles, FreeNumbersAreFoundInCountingOrderAcrossWordsAndTheWrap) {
    // Every number open but a few, spread over the words of the set of
    // numbers (64 to a word): new sections get them counting up from the
    // counter, wrapping after 32767, and the list keeps every section.
    SectionStore store;
    for (int i = 1; i <= 32767; ++i) {
        ASSERT_EQ(newSection(store), i);
    }
    // 63 and 64 lie on either side of a multiple of 64, and so do 4095 and 4096, which is 64 times
    // 64. A search that goes wrong at the edge of a word would skip or repeat one of them.
    for (const int h : {63, 64, 4095, 4096, 20000, 32767}) {
        store.IniCloseSection(static_cast<std::int16_t>(h));
    }
    // Starting at 4096, the search meets 4096, 20000 and 32767, wraps, and then meets 63, 64 and
    // 4095, although 63 was closed first.
    store.setNextHandleForTest(4096);
    for (const int expected : {4096, 20000, 32767, 63, 64, 4095}) {
        EXPECT_EQ(newSection(store), expected);
    }
    EXPECT_EQ(store.IniNewSection("app.ini", "S"), nullptr);
    int count = 0;
    // The handles alone do not show that the links are right, so the list is walked and must hold
    // all 32,767 sections.
    for (IniSection* s = store.firstSection(); s != nullptr; s = s->next) {
        ++count;
    }
    EXPECT_EQ(count, 32767);
    // Closing the last section of the list and opening again links behind
    // the one before it.
    store.IniCloseSection(4095);
    EXPECT_EQ(newSection(store), 4095);
    EXPECT_NE(store.IniFindSection(4095), nullptr);
}

TEST(SectionStoreHandles, ClosingInAnyOrderKeepsTheOthersReachable) {
    // These are the six possible orders, so the first, the middle and the last section of the list
    // each get unlinked at every stage.
    const std::array<int, 3> orders[] = {{1, 2, 3}, {3, 2, 1}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 1, 2}};
    for (const auto& order : orders) {
        SCOPED_TRACE(testing::PrintToString(order));
        SectionStore store;
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(newSection(store), i + 1);
        }
        // Mirrors what the store should hold, in the order of its list, and loses a number with
        // each close.
        std::vector<int> open{1, 2, 3};
        for (int h : order) {
            store.IniCloseSection(static_cast<std::int16_t>(h));
            store.IniCloseSection(static_cast<std::int16_t>(h));  // twice: nothing more happens
            open.erase(std::find(open.begin(), open.end(), h));
            EXPECT_EQ(openHandles(store), open);
            for (int other = 1; other <= 3; ++other) {
                const bool isOpen = std::find(open.begin(), open.end(), other) != open.end();
                EXPECT_EQ(store.IniFindSection(static_cast<std::int16_t>(other)) != nullptr, isOpen);
            }
        }
        EXPECT_EQ(store.firstSection(), nullptr);
    }
}

TEST(SectionStoreHandles, UnknownHandleAnswersInEveryOperation) {
    SectionStore store;
    ASSERT_EQ(newSection(store), 1);
    ASSERT_EQ(store.IniSetKey(1, "k", "v"), 0);
    // 0 is below the first handle, 2 has not been given out yet, and -1 is negative.
    for (std::int16_t h : {std::int16_t{0}, std::int16_t{2}, std::int16_t{-1}}) {
        SCOPED_TRACE(h);
        // The outputs start with text, so an operation that fails without clearing them is
        // noticed.
        std::string name = "junk";
        std::string value = "junk";
        EXPECT_EQ(store.IniFindSection(h), nullptr);
        EXPECT_EQ(store.IniFindKey(h, "k"), nullptr);
        EXPECT_EQ(store.IniSetKey(h, "k", "v"), -1);
        // Deleting in an unknown section is an error, while deleting an absent key in a known one
        // answers 0.
        EXPECT_EQ(store.IniSetKey(h, "k", std::nullopt), -1);
        EXPECT_EQ(store.IniAppendKey(h, "k", "v"), -1);
        EXPECT_EQ(store.IniGetValue(h, "k", value), 1);
        EXPECT_EQ(value, "");
        value = "junk";
        EXPECT_EQ(store.IniFirstKey(h, name, value), 1);
        EXPECT_EQ(name + value, "");
        name = value = "junk";
        EXPECT_EQ(store.IniNextKey(h, name, value), 1);
        EXPECT_EQ(name + value, "");
        EXPECT_EQ(store.IniGetBoolValue(h, "k"), -1);
        store.IniCloseSection(h);
    }
    // None of the calls above, the closes included, may have touched the section that is open.
    EXPECT_EQ(keysOf(store, 1), (std::vector<KeyState>{{"k", "v", 0}}));
}

// ------------------------------------------------------------------- keys

TEST(SectionStoreKeys, SetReplaceAndDeleteRules) {
    using Keys = std::vector<KeyState>;
    struct Step {
        const char* name;
        std::optional<const char*> value;  // none deletes
        // The complete list after the step, so a wrong position or a changed neighbour fails as
        // well as a wrong value.
        Keys after;
    };
    struct Row {
        const char* title;
        std::vector<Step> steps;
    };
    // Names match without regard to the case of ASCII letters only. Folding by bit 0x20 alone
    // would be wrong: it separates 'A' from 'a', but also '@' (0x40) from '`' (0x60), '[' (0x5B)
    // from '{' (0x7B) and 0xC0 from 0xE0, and these must remain different names.
    const Row rows[] = {
        {"delete of an absent name changes nothing", {{"k", std::nullopt, {}}}},
        {"an empty value is a value, kept as empty",
         {{"k", "", {{"k", "", 0}}}, {"K", "", {{"k", "", 0}}}}},
        {"only no value deletes",
         {{"a", "1", {{"a", "1", 0}}}, {"b", "2", {{"a", "1", 0}, {"b", "2", 0}}},
          {"A", std::nullopt, {{"b", "2", 0}}}, {"a", std::nullopt, {{"b", "2", 0}}}}},
        {"case-insensitive name keeps first spelling and place",
         {{"Colour", "red", {{"Colour", "red", 0}}},
          {"Size", "10", {{"Colour", "red", 0}, {"Size", "10", 0}}},
          {"COLOUR", "blue", {{"Colour", "blue", 0}, {"Size", "10", 0}}},
          {"colour", "a much longer value", {{"Colour", "a much longer value", 0}, {"Size", "10", 0}}},
          {"cOLOUR", "x", {{"Colour", "x", 0}, {"Size", "10", 0}}}}},
        {"an empty name is a name like any other",
         {{"", "v", {{"", "v", 0}}}, {"", "w", {{"", "w", 0}}}, {"", std::nullopt, {}}}},
        {"non-ASCII letters are compared exactly",
         {{"\xC3\x84rger", "1", {{"\xC3\x84rger", "1", 0}}},                          // U+00C4
          {"\xC3\xA4rger", "2", {{"\xC3\x84rger", "1", 0}, {"\xC3\xA4rger", "2", 0}}},  // U+00E4
          {"\xC0", "3", {{"\xC3\x84rger", "1", 0}, {"\xC3\xA4rger", "2", 0}, {"\xC0", "3", 0}}},
          {"\xE0", std::nullopt, {{"\xC3\x84rger", "1", 0}, {"\xC3\xA4rger", "2", 0}, {"\xC0", "3", 0}}}}},
        {"'@' and '[' are not folded onto '`' and '{'",
         {{"@[", "1", {{"@[", "1", 0}}}, {"`{", "2", {{"@[", "1", 0}, {"`{", "2", 0}}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        SectionStore store;
        const std::int16_t h = newSection(store);
        for (const Step& step : row.steps) {
            SCOPED_TRACE(step.name);
            // An empty optional deletes, while a view of an empty text stores an empty value. The
            // conversion is made only when the step has a value, so that the two stay apart.
            std::optional<std::string_view> value;
            if (step.value) {
                value = *step.value;
            }
            EXPECT_EQ(store.IniSetKey(h, step.name, value), 0);
            EXPECT_EQ(keysOf(store, h), step.after);
        }
    }
}

TEST(SectionStoreKeys, RepeatedNamesLookupsFindTheFirstAndDeleteRemovesIt) {
    SectionStore store;
    const std::int16_t h = newSection(store);
    ASSERT_EQ(store.IniAppendKey(h, "k", "1"), 0);
    ASSERT_EQ(store.IniAppendKey(h, "x", "x"), 0);
    // "K" is the same name as "k", so this is a second entry of the name with another key between
    // them.
    ASSERT_EQ(store.IniAppendKey(h, "K", "2"), 0);
    std::string value;
    EXPECT_EQ(store.IniGetValue(h, "k", value), 0);
    EXPECT_EQ(value, "1");
    EXPECT_EQ(store.IniFindKey(h, "K")->name(), "k");
    ASSERT_EQ(store.IniSetKey(h, "k", "one"), 0);  // replaces the first only
    EXPECT_EQ(keysOf(store, h), (std::vector<KeyState>{{"k", "one", 0}, {"x", "x", 0}, {"K", "2", 0}}));
    // Only the first entry goes. The second becomes the first, which is why the lookup that
    // follows gives "2".
    ASSERT_EQ(store.IniSetKey(h, "k", std::nullopt), 0);
    EXPECT_EQ(keysOf(store, h), (std::vector<KeyState>{{"x", "x", 0}, {"K", "2", 0}}));
    EXPECT_EQ(store.IniGetValue(h, "k", value), 0);
    EXPECT_EQ(value, "2");
    ASSERT_EQ(store.IniSetKey(h, "k", std::nullopt), 0);
    // No entry of the name is left, so this adds a new key behind x, with the spelling given here
    // and not that of a deleted one.
    ASSERT_EQ(store.IniSetKey(h, "k", "3"), 0);  // added anew, at the end
    EXPECT_EQ(keysOf(store, h), (std::vector<KeyState>{{"x", "x", 0}, {"k", "3", 0}}));
}

TEST(SectionStoreKeys, AddedKeyGoesAfterTheLastOfItsNameOrAtTheEnd) {
    SectionStore store;
    const std::int16_t h = newSection(store);
    ASSERT_EQ(store.IniAppendKey(h, "ext", "a"), 0);
    ASSERT_EQ(store.IniAppendKey(h, "x", "1"), 0);
    ASSERT_EQ(store.IniAppendKey(h, "EXT", "b"), 0);
    ASSERT_EQ(store.IniAppendKey(h, "y", "2"), 0);
    ASSERT_EQ(store.IniAddKey(h, "Ext", "c"), 0);  // after the last, before y
    ASSERT_EQ(store.IniAddKey(h, "new", ""), 0);   // a name not there: at the end, value kept empty
    ASSERT_EQ(store.IniAddKey(h, "new", "n2"), 0);  // after it, now the last key
    EXPECT_EQ(keysOf(store, h), (std::vector<KeyState>{{"ext", "a", 0},
                                                        {"x", "1", 0},
                                                        {"EXT", "b", 0},
                                                        {"Ext", "c", 0},
                                                        {"y", "2", 0},
                                                        {"new", "", 0},
                                                        {"new", "n2", 0}}));
    std::vector<std::string> values;
    // Visits the three entries in list order whatever their spelling, and returns how many there
    // were.
    EXPECT_EQ(store.IniVisitValues(h, "EXT", [&](std::string_view v) { values.emplace_back(v); }), 3);
    EXPECT_EQ(values, (std::vector<std::string>{"a", "b", "c"}));
    // A name without entries gives 0 and an unknown section gives -1; in neither case may the
    // callback run, so here it reports a failure.
    EXPECT_EQ(store.IniVisitValues(h, "none", [&](std::string_view) { ADD_FAILURE(); }), 0);
    // The first key of the name is still the one that the others use.
    ASSERT_EQ(store.IniSetKey(h, "ext", std::nullopt), 0);
    std::string value;
    EXPECT_EQ(store.IniGetValue(h, "ext", value), 0);
    EXPECT_EQ(value, "b");
    EXPECT_EQ(store.IniAddKey(99, "k", "v"), -1);
    EXPECT_EQ(store.IniVisitValues(99, "k", [&](std::string_view) { ADD_FAILURE(); }), -1);
}

TEST(SectionStoreKeys, AppendedEmptyValueIsStoredAsNone) {
    SectionStore store;
    const std::int16_t h = newSection(store);
    // IniAppendKey keeps an empty text as no value at all, whereas IniSetKey keeps it as an empty
    // value. Readers see "" and the answer 0 in both cases; only the stored state differs.
    ASSERT_EQ(store.IniAppendKey(h, "empty", ""), 0);
    ASSERT_EQ(store.IniAppendKey(h, "full", "v"), 0);
    EXPECT_EQ(keysOf(store, h), (std::vector<KeyState>{{"empty", std::nullopt, 0}, {"full", "v", 0}}));
    std::string name = "junk";
    std::string value = "junk";
    EXPECT_EQ(store.IniGetValue(h, "EMPTY", value), 0);
    EXPECT_EQ(value, "");
    // A key without a value counts as false, 0, and is not confused with an absent key, which
    // gives -1.
    EXPECT_EQ(store.IniGetBoolValue(h, "empty"), 0);
    EXPECT_EQ(store.IniFirstKey(h, name, value), 0);
    EXPECT_EQ(name, "empty");
    EXPECT_EQ(value, "");
}

TEST(SectionStoreKeys, EnumerationCursor) {
    SectionStore store;
    const std::int16_t h = newSection(store);
    std::string name = "junk";
    std::string value = "junk";
    EXPECT_EQ(store.IniFirstKey(h, name, value), 1);  // no keys
    EXPECT_EQ(name + value, "");

    ASSERT_EQ(store.IniAppendKey(h, "a", "1"), 0);
    ASSERT_EQ(store.IniAppendKey(h, "b", ""), 0);
    ASSERT_EQ(store.IniSetKey(h, "c", "3"), 0);
    std::vector<std::string> seen;
    // The way to go through a section: 0 means that name and value hold a key, 1 that there are no
    // more. A key without a value, like b, is given with an empty one and does not end the loop.
    for (int more = store.IniFirstKey(h, name, value); more == 0; more = store.IniNextKey(h, name, value)) {
        seen.push_back(name + "=" + value);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a=1", "b=", "c=3"}));
    for (int i = 0; i < 2; ++i) {  // past the end it keeps answering 1
        name = value = "junk";
        EXPECT_EQ(store.IniNextKey(h, name, value), 1);
        EXPECT_EQ(name + value, "");
    }
    EXPECT_EQ(store.IniFirstKey(h, name, value), 0);  // starts over
    EXPECT_EQ(name, "a");
}

// Only "yes" and "on" are true, in any letter case. Blanks are not trimmed, and "1" and "true"
// count as false like any other text.
TEST(SectionStoreKeys, BoolValues) {
    struct Row {
        const char* value;  // nullptr: the key is absent
        int expected;
    };
    const Row rows[] = {
        {"yes", 1}, {"YES", 1}, {"On", 1},  {"oN", 1},    {"no", 0},  {"1", 0},   {"true", 0},
        {"yes ", 0}, {" on", 0}, {"", 0},   {"yess", 0},  {"o", 0},   {nullptr, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value ? row.value : "(absent)");
        SectionStore store;
        const std::int16_t h = newSection(store);
        if (row.value != nullptr) {
            ASSERT_EQ(store.IniSetKey(h, "Flag", row.value), 0);
        }
        EXPECT_EQ(store.IniGetBoolValue(h, "flag"), row.expected);
    }
}

// ------------------------------------------- records that grow and shrink

// The list read both ways, the last key, and every name's values in the
// order a walk of the list gives them, as IniVisitValues gives them.
void expectLinksWhole(const SectionStore& store, std::int16_t h) {
    const IniSection* s = store.IniFindSection(h);
    // An ASSERT in this helper ends only the helper. The calling test goes on, but is marked as
    // failed.
    ASSERT_NE(s, nullptr);
    const IniKey* previous = nullptr;
    std::vector<std::string> names;
    for (const IniKey* k = s->keys; k != nullptr; k = k->next) {
        ASSERT_EQ(k->tag, INI_KEY_TAG);
        // Each key must point back at the one just visited. The first must point at nothing,
        // because previous starts as null.
        ASSERT_EQ(k->prev, previous);
        previous = k;
        names.emplace_back(k->name());
    }
    // In a section without keys both are null, so the check holds there too.
    EXPECT_EQ(s->lastKey, previous);
    // A name that occurs several times is checked once for each occurrence, which costs time but
    // changes nothing.
    for (const std::string& name : names) {
        std::vector<std::string> walked;
        for (const IniKey* k = s->keys; k != nullptr; k = k->next) {
            if (IniNamesEqual(k->name(), name)) {
                walked.emplace_back(k->value());
            }
        }
        std::vector<std::string> visited;
        (void)store.IniVisitValues(h, name, [&](std::string_view v) { visited.emplace_back(v); });
        EXPECT_EQ(visited, walked) << name;
    }
}

TEST(SectionStoreRecords, ValuesThatGrowOrShrinkKeepEveryLink) {
    const std::string longer(300, 'x');
    struct Row {
        const char* name;  // the name set (the first key of it changes)
        std::string value;
        std::vector<KeyState> expected;
    };
    // The value grows in the first key, in the first of a repeated name, and in the last key. The
    // last two rows, an empty value and "12", change the same key by less, so the links are
    // checked when little room is needed as well.
    const Row rows[] = {
        {"a", longer, {{"a", longer, 0}, {"k", "1", 0}, {"K", "2", 0}, {"z", "3", 0}}},
        {"k", longer, {{"a", "0", 0}, {"k", longer, 0}, {"K", "2", 0}, {"z", "3", 0}}},
        {"Z", longer, {{"a", "0", 0}, {"k", "1", 0}, {"K", "2", 0}, {"z", longer, 0}}},
        {"k", "", {{"a", "0", 0}, {"k", "", 0}, {"K", "2", 0}, {"z", "3", 0}}},
        {"k", "12", {{"a", "0", 0}, {"k", "12", 0}, {"K", "2", 0}, {"z", "3", 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " = " + row.value.substr(0, 10));
        SectionStore store;
        const std::int16_t h = newSection(store);
        for (auto [name, value] : {std::pair{"a", "0"}, {"k", "1"}, {"K", "2"}, {"z", "3"}}) {
            ASSERT_EQ(store.IniAppendKey(h, name, value), 0);
        }
        ASSERT_NE(store.IniFindKey(h, "k"), nullptr);  // builds the index
        std::string name;
        std::string value;
        // Gives key a and leaves the cursor on k. When k then needs a larger record, the cursor
        // has to move with it, or the IniNextKey below would read the old one.
        ASSERT_EQ(store.IniFirstKey(h, name, value), 0);  // the cursor on the second key
        ASSERT_EQ(store.IniSetKey(h, row.name, row.value), 0);
        EXPECT_EQ(keysOf(store, h), row.expected);
        expectLinksWhole(store, h);
        ASSERT_EQ(store.IniNextKey(h, name, value), 0);  // the cursor followed the key
        EXPECT_EQ(name + "=" + value, "k=" + *row.expected[1].value);
        // The changed key is still where a lookup, a delete and an append go.
        ASSERT_EQ(store.IniGetValue(h, row.name, value), 0);
        EXPECT_EQ(value, row.value);
        // In the row where z grew, the last key is itself a changed record, so this append shows
        // whether the section's note of its last key was kept up to date.
        ASSERT_EQ(store.IniAppendKey(h, "end", "e"), 0);
        ASSERT_EQ(store.IniSetKey(h, row.name, std::nullopt), 0);
        expectLinksWhole(store, h);
        // The deleted key may have stood next to the new one, or at either end of the original
        // keys; "end" must stay last in each case.
        EXPECT_EQ(keysOf(store, h).back(), (KeyState{"end", "e", 0}));
    }
}

TEST(SectionStoreRecords, ShorterValueStaysInPlaceAndItsRoomServesALongerOne) {
    SectionStore store;
    const std::int16_t h = newSection(store);
    const std::string value(200, 'v');
    ASSERT_EQ(store.IniSetKey(h, "k", value), 0);
    // The address is kept to see whether later values reuse this record or get another one.
    const IniKey* record = store.IniFindKey(h, "k");
    ASSERT_EQ(store.IniSetKey(h, "k", "short"), 0);
    EXPECT_EQ(store.IniFindKey(h, "k"), record);
    EXPECT_EQ(record->value(), "short");
    // The room is remembered: the long value goes back in place.
    ASSERT_EQ(store.IniSetKey(h, "k", "short" + std::string(15, '+')), 0);
    EXPECT_EQ(store.IniFindKey(h, "k"), record);
    // Exactly as long as the first value, the largest that is sure to fit.
    ASSERT_EQ(store.IniSetKey(h, "k", value), 0);
    EXPECT_EQ(store.IniFindKey(h, "k"), record);
    EXPECT_EQ(store.IniFindKey(h, "k")->value(), value);
    // One byte more than the record was made for. The address is not compared here, because a new
    // record is allowed; only the value must be right.
    ASSERT_EQ(store.IniSetKey(h, "k", value + "+"), 0);
    EXPECT_EQ(store.IniFindKey(h, "k")->value(), value + "+");
    // A key without a value and one with an empty value differ in place too.
    ASSERT_EQ(store.IniAppendKey(h, "n", ""), 0);
    EXPECT_EQ(keysOf(store, h).back(), (KeyState{"n", std::nullopt, 0}));
    // Goes from no value to an empty value. Both have length 0, so the length alone cannot tell
    // that something has to change.
    ASSERT_EQ(store.IniSetKey(h, "n", ""), 0);
    EXPECT_EQ(keysOf(store, h).back(), (KeyState{"n", "", 0}));
    EXPECT_EQ(IniKey::footprint(8, 1), 48U);  // k0000001=v: header and text, in steps of 8
    EXPECT_EQ(IniKey::footprint(8, 300), 352U);  // a large one: the general allocator's steps and word
}

TEST(SectionStoreRecords, RepeatedNamesTakeNewValuesInOrderAfterNewRecords) {
    const std::string big(100, 'b');
    struct Row {
        std::vector<std::string> values;  // the name's values after the set
    };
    // The name starts with three entries, r, R and r. The new values fill these in order, surplus
    // entries are deleted, and surplus values become new keys after the last entry. With six
    // values three are replaced and three added; with the single one, the second and third entries
    // go.
    const Row rows[] = {
        {{big, big + "2", big + "3"}},          // every entry grows
        {{"1", big, "3"}},                      // the middle one grows
        {{big}},                                // grows, and the others go
        {{big, big, big, big, "5", "6"}},        // grow, then new ones after the last
        {{}},                                   // every entry goes
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.values.size());
        SectionStore store;
        const std::int16_t h = newSection(store);
        // Other keys stand between and behind the entries, so replacing or deleting one changes
        // links to keys of other names.
        for (auto [name, value] : {std::pair{"r", "1"}, {"a", "0"}, {"R", "2"}, {"r", "3"}, {"z", "9"}}) {
            ASSERT_EQ(store.IniAppendKey(h, name, value), 0);
        }
        // The views refer to the strings in row.values, which stay alive and unchanged throughout
        // the call.
        std::vector<std::string_view> views(row.values.begin(), row.values.end());
        ASSERT_EQ(store.IniSetValues(h, "r", views), 0);
        expectLinksWhole(store, h);
        std::vector<std::string> visited;
        EXPECT_EQ(store.IniVisitValues(h, "R", [&](std::string_view v) { visited.emplace_back(v); }),
                  static_cast<long>(row.values.size()));
        EXPECT_EQ(visited, row.values);
        // An add goes after the last of them, a delete takes the first.
        ASSERT_EQ(store.IniAddKey(h, "r", "added"), 0);
        ASSERT_EQ(store.IniSetKey(h, "r", std::nullopt), 0);
        expectLinksWhole(store, h);
        visited.clear();
        (void)store.IniVisitValues(h, "r", [&](std::string_view v) { visited.emplace_back(v); });
        // The add and the delete leave the values without their first, plus "added": {"1", big,
        // "3"} becomes {big, "3", "added"}. An empty list has no first value to skip, and stepping
        // past its end would be invalid.
        std::vector<std::string> expected(row.values.begin() + (row.values.empty() ? 0 : 1), row.values.end());
        expected.push_back("added");
        if (row.values.empty()) {
            expected.clear();  // the added key was the first, and went
        }
        EXPECT_EQ(visited, expected);
    }
}

TEST(SectionStoreRecords, DrainAfterNewRecordsGivesEveryKeyAndLeavesNone) {
    SectionStore store;
    const std::int16_t h = newSection(store);
    const std::string big(64, 'g');
    for (auto [name, value] : {std::pair{"a", "1"}, {"b", ""}, {"a", "2"}, {"c", "3"}}) {
        ASSERT_EQ(store.IniAppendKey(h, name, value), 0);
    }
    // The value grows from one byte to 64, and c is the last key, so the drain must follow both a
    // changed link and a changed end of the list.
    ASSERT_EQ(store.IniSetKey(h, "c", big), 0);  // the last key is a new record
    ASSERT_EQ(store.IniSetValues(h, "A", {big, "x"}), 0);
    std::vector<std::string> seen;
    // Hands over the keys in list order, removes them, and returns their number. The section
    // itself stays open and empty.
    EXPECT_EQ(store.IniDrainKeys(h, [&](std::string_view name, std::string_view value) {
        // Even a key without a value, like b, must come as an empty view with a pointer that is
        // not null.
        ASSERT_NE(value.data(), nullptr);
        seen.push_back(std::string(name) + "=" + std::string(value));
    }), 4);
    EXPECT_EQ(seen, (std::vector<std::string>{"a=" + big, "b=", "a=x", "c=" + big}));
    EXPECT_EQ(keysOf(store, h), std::vector<KeyState>{});
    EXPECT_EQ(store.IniFindSection(h)->lastKey, nullptr);
    EXPECT_EQ(store.IniFindKey(h, "a"), nullptr);
    // The emptied section must accept keys again; a leftover pointer to the old last key or an old
    // index entry would show here.
    ASSERT_EQ(store.IniSetKey(h, "a", "again"), 0);
    expectLinksWhole(store, h);
}

// ---------------------------------------------------------- damaged tags

TEST(SectionStoreDamage, DamagedSectionHidesItselfAndThoseBehindIt) {
    SectionStore store;
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(newSection(store), i);
    }
    ASSERT_EQ(store.IniSetKey(3, "k", "v"), 0);
    // The pointer is taken while the tag is still good, since a lookup no longer gives the section
    // once it is damaged.
    IniSection* second = store.IniFindSection(2);
    second->tag = 0;

    EXPECT_NE(store.IniFindSection(1), nullptr);
    EXPECT_EQ(store.IniFindSection(2), nullptr);
    // Section 3 is undamaged, but the walk stops at the wrong tag of 2 and does not reach it.
    // Operations on 3 therefore answer as they do for an unknown handle.
    EXPECT_EQ(store.IniFindSection(3), nullptr);
    EXPECT_EQ(store.IniFindKey(3, "k"), nullptr);
    EXPECT_EQ(store.IniSetKey(3, "k", "w"), -1);
    EXPECT_EQ(store.IniGetBoolValue(3, "k"), -1);
    // A new section is linked at the end, where the list's end is kept:
    // behind the damage, it is hidden like the rest.
    ASSERT_NE(store.IniNewSection("app.ini", "S"), nullptr);
    EXPECT_EQ(store.IniFindSection(4), nullptr);
    // Closing one behind the damage does nothing.
    store.IniCloseSection(3);
    store.IniCloseSection(2);

    // With the tag back, the sections 1 to 4 appear again in order with their keys, so the damage
    // hid them without losing anything.
    second->tag = INI_SECTION_TAG;
    EXPECT_EQ(openHandles(store), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(keysOf(store, 3), (std::vector<KeyState>{{"k", "v", 0}}));
    EXPECT_EQ(newSection(store), 5);

    // A damaged end of the list: nothing is linked behind it.
    IniSection* last = store.IniFindSection(5);
    last->tag = 0;
    EXPECT_EQ(store.IniNewSection("app.ini", "T"), nullptr);
    // Handle 5 was the last one given out, so the counter still at 6 shows that the refused
    // section spent no number.
    EXPECT_EQ(store.nextHandle(), 6);
    last->tag = INI_SECTION_TAG;
}

TEST(SectionStoreDamage, DamagedKeyFoundByLookupReadsAsAbsent) {
    SectionStore store;
    const std::int16_t h = newSection(store);
    ASSERT_EQ(store.IniAppendKey(h, "a", "1"), 0);
    ASSERT_EQ(store.IniAppendKey(h, "b", "yes"), 0);
    ASSERT_EQ(store.IniAppendKey(h, "c", "3"), 0);
    // The record is kept in a pointer because the lookup treats it as absent once its tag is
    // wrong, and the test needs it for the repair.
    IniKey* b = store.IniFindKey(h, "b");
    b->tag = 0;

    std::string value = "junk";
    EXPECT_EQ(store.IniFindKey(h, "b"), nullptr);
    EXPECT_EQ(store.IniGetValue(h, "B", value), 1);
    EXPECT_EQ(value, "");
    EXPECT_EQ(store.IniGetBoolValue(h, "b"), -1);
    // The answer is 0 although nothing is stored: the damaged key is neither changed nor replaced
    // by a second key of its name, as the list at the end shows.
    EXPECT_EQ(store.IniSetKey(h, "b", "no"), 0);          // nothing changes
    EXPECT_EQ(store.IniSetKey(h, "b", std::nullopt), 0);  // not deleted either

    b->tag = INI_KEY_TAG;
    EXPECT_EQ(keysOf(store, h), (std::vector<KeyState>{{"a", "1", 0}, {"b", "yes", 0}, {"c", "3", 0}}));
}

TEST(SectionStoreDamage, DamagedLastKeyStopsAdditions) {
    SectionStore store;
    const std::int16_t h = newSection(store);
    ASSERT_EQ(store.IniAppendKey(h, "a", "1"), 0);
    ASSERT_EQ(store.IniAppendKey(h, "z", "2"), 0);
    IniKey* z = store.IniFindKey(h, "z");
    z->tag = 0;
    // A new key would have to be linked behind z, and a record with a wrong tag is not written to.
    // IniAppendKey reports this with -2, while IniSetKey below answers 0 and adds nothing.
    EXPECT_EQ(store.IniAppendKey(h, "n", "1"), -2);
    EXPECT_EQ(store.IniSetKey(h, "n", "1"), 0);
    z->tag = INI_KEY_TAG;
    EXPECT_EQ(keysOf(store, h), (std::vector<KeyState>{{"a", "1", 0}, {"z", "2", 0}}));
}

TEST(SectionStoreDamage, DamagedLastKeyOfTheNameStopsAdds) {
    SectionStore store;
    const std::int16_t h = newSection(store);
    ASSERT_EQ(store.IniAppendKey(h, "k", "1"), 0);
    ASSERT_EQ(store.IniAppendKey(h, "k", "2"), 0);
    ASSERT_EQ(store.IniAppendKey(h, "z", "3"), 0);
    ASSERT_NE(store.IniFindKey(h, "k"), nullptr);  // builds the index
    // A lookup gives only the first entry of a name, so the second is reached through its link; no
    // other key stands between them.
    IniKey* second = store.IniFindKey(h, "k")->next;
    second->tag = 0;
    // The new entry belongs behind the last k, which is the damaged one. That the first k and the
    // end of the list are intact does not help.
    EXPECT_EQ(store.IniAddKey(h, "k", "x"), -2);
    second->tag = INI_KEY_TAG;
    IniKey* z = store.IniFindKey(h, "z");
    z->tag = 0;
    // A name that is not there yet goes to the end of the list, so here the damaged z is what
    // stops it.
    EXPECT_EQ(store.IniAddKey(h, "n", "x"), -2);
    z->tag = INI_KEY_TAG;
    EXPECT_EQ(keysOf(store, h), (std::vector<KeyState>{{"k", "1", 0}, {"k", "2", 0}, {"z", "3", 0}}));
}

TEST(SectionStoreDamage, EnumerationStopsAtADamagedKeyAndKeepsItsPlace) {
    SectionStore store;
    const std::int16_t h = newSection(store);
    ASSERT_EQ(store.IniAppendKey(h, "a", "1"), 0);
    ASSERT_EQ(store.IniAppendKey(h, "b", "2"), 0);
    IniKey* b = store.IniFindKey(h, "b");
    b->tag = 0;
    std::string name;
    std::string value;
    EXPECT_EQ(store.IniFirstKey(h, name, value), 0);
    EXPECT_EQ(name, "a");
    // The cursor stands on b, whose tag is wrong. The answer is the same 1 as at the end of the
    // list, and the second call shows that it repeats.
    EXPECT_EQ(store.IniNextKey(h, name, value), 1);
    EXPECT_EQ(store.IniNextKey(h, name, value), 1);
    EXPECT_EQ(name + value, "");
    b->tag = INI_KEY_TAG;
    EXPECT_EQ(store.IniNextKey(h, name, value), 0);  // the cursor stayed on b
    EXPECT_EQ(name + "=" + value, "b=2");
}

TEST(SectionStoreDamage, CloseStopsReleasingAtADamagedKey) {
    SectionStore store;
    const std::int16_t h = newSection(store);
    ASSERT_EQ(newSection(store), 2);
    ASSERT_EQ(store.IniAppendKey(h, "a", "1"), 0);
    ASSERT_EQ(store.IniAppendKey(h, "b", "2"), 0);
    ASSERT_EQ(store.IniAppendKey(h, "c", "3"), 0);
    // Both pointers are taken before the damage and the close, because afterwards no lookup leads
    // to these records.
    IniKey* b = store.IniFindKey(h, "b");
    IniKey* c = store.IniFindKey(h, "c");
    b->tag = 0;

    // Releasing goes from key to key and stops at the wrong tag: a is released, b and c are not.
    // The section is still taken off the list, and the other one stays open.
    store.IniCloseSection(h);
    EXPECT_EQ(store.IniFindSection(h), nullptr);
    EXPECT_EQ(openHandles(store), (std::vector<int>{2}));
    // b and c were left alone: still intact, and ours to free.
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->tag, INI_KEY_TAG);
    EXPECT_EQ(c->value(), "3");
    IniKey::release(c);
    IniKey::release(b);
}

// ------------------------------------------------------ memory exhaustion

// Runs `operation` with the 1st, 2nd, ... allocation failing until one run
// makes no allocation fail; `check` judges each failed run. Returns the
// number of allocations the operation needs.
template <typename Operation, typename Check>
long failEveryAllocation(Operation operation, Check check) {
    // The operation runs again and again on the same data, so a failed run has to leave everything
    // as it was, and the last run's effect remains for the caller to check. The limit ends the
    // loop if no run ever gets through.
    for (long n = 1; n < 10000; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        int result = 0;
        bool hit = false;
        {
            // The failure is in force only inside this block, because check and the messages need
            // memory too.
            AllocationFailure fail(n);
            result = operation();
            hit = fail.hit();
        }
        if (!hit) {
            EXPECT_EQ(result, 0);
            // Run n reached no failure, so n - 1 allocations were enough: an operation that makes
            // three fails in runs 1 to 3, succeeds in run 4, and 3 is returned.
            return n - 1;
        }
        check(result);
        // Stops at the first run that breaks a rule, since later runs would start from data that
        // is already wrong.
        if (testing::Test::HasFailure()) {
            return n;
        }
    }
    ADD_FAILURE() << "no end of allocations";
    return 0;
}

// With 40 characters it does not fit the buffer that common std::string implementations keep
// inside the object, so a copy of it needs an allocation.
const std::string kLongName(40, 'n');
// Longer than the keys cut from a section's blocks: each record is an
// allocation of its own.
const std::string kLongValue(300, 'v');

TEST(SectionStoreMemory, NewSectionFailsWholeAndUsesNoNumber) {
    SectionStore store;
    ASSERT_EQ(newSection(store), 1);
    const std::string longFile = "/some/directory/with/a/long/name/app.ini";
    long needed = failEveryAllocation(
        [&] {
            IniSection* s = store.IniNewSection(longFile, kLongName);
            return s == nullptr ? -2 : 0;
        },
        [&](int result) {
            EXPECT_EQ(result, -2);
            // The number is spent only when the whole section is there. Each failed run leaves 2
            // as the next handle, and the run that succeeds gets it.
            EXPECT_EQ(store.nextHandle(), 2);
            EXPECT_EQ(openHandles(store), (std::vector<int>{1}));
        });
    EXPECT_GE(needed, 1);
    EXPECT_EQ(openHandles(store), (std::vector<int>{1, 2}));  // the number the failures would have had
}

TEST(SectionStoreMemory, SetKeyOfANewNameFailsWithNothingLinked) {
    SectionStore store;
    const std::int16_t h = newSection(store);
    ASSERT_EQ(store.IniAppendKey(h, "a", "1"), 0);
    const std::vector<KeyState> before = keysOf(store, h);
    const long needed = failEveryAllocation([&] { return store.IniSetKey(h, kLongName, kLongValue); },
                        [&](int result) {
                            EXPECT_EQ(result, -2);
                            EXPECT_EQ(keysOf(store, h), before);
                            // The lookup is tried as well as the list, because a name left in an
                            // index without its key in the list would show only here.
                            EXPECT_EQ(store.IniFindKey(h, kLongName), nullptr);
                        });
    EXPECT_GE(needed, 1);  // the record, with its name and value in it
    EXPECT_EQ(keysOf(store, h), (std::vector<KeyState>{{"a", "1", 0}, {kLongName, kLongValue, 0}}));
    // The list is whole: another key links behind it, a delete unlinks it.
    ASSERT_EQ(store.IniSetKey(h, "z", "2"), 0);
    // The key to delete has a neighbour on each side by now, so both links must close over it.
    ASSERT_EQ(store.IniSetKey(h, kLongName, std::nullopt), 0);
    EXPECT_EQ(keysOf(store, h), (std::vector<KeyState>{{"a", "1", 0}, {"z", "2", 0}}));
}

TEST(SectionStoreMemory, AppendKeyFailsWithNothingLinked) {
    SectionStore store;
    const std::int16_t h = newSection(store);
    ASSERT_EQ(store.IniAppendKey(h, "a", "1"), 0);
    const std::vector<KeyState> before = keysOf(store, h);
    const long needed = failEveryAllocation([&] { return store.IniAppendKey(h, kLongName, kLongValue); },
                                            [&](int result) {
                                                EXPECT_EQ(result, -2);
                                                EXPECT_EQ(keysOf(store, h), before);
                                            });
    EXPECT_GE(needed, 1);  // the record, with its name and value in it
    EXPECT_EQ(keysOf(store, h), (std::vector<KeyState>{{"a", "1", 0}, {kLongName, kLongValue, 0}}));
}

TEST(SectionStoreMemory, AddKeyFailsWithNothingLinked) {
    SectionStore store;
    const std::int16_t h = newSection(store);
    // The name is there already and z stands behind it, so the new entry goes between two keys,
    // and a failure must leave the link between them as it was.
    ASSERT_EQ(store.IniAppendKey(h, kLongName, "1"), 0);
    ASSERT_EQ(store.IniAppendKey(h, "z", "2"), 0);
    const std::vector<KeyState> before = keysOf(store, h);
    const long needed = failEveryAllocation([&] { return store.IniAddKey(h, kLongName, kLongValue); },
                                            [&](int result) {
                                                EXPECT_EQ(result, -2);
                                                EXPECT_EQ(keysOf(store, h), before);
                                            });
    EXPECT_GE(needed, 1);  // the record, with its name and value in it
    EXPECT_EQ(keysOf(store, h),
              (std::vector<KeyState>{{kLongName, "1", 0}, {kLongName, kLongValue, 0}, {"z", "2", 0}}));
}

TEST(SectionStoreMemory, SmallKeysThatNeedANewBlockFailWithNothingLinked) {
    // Small keys are cut from the section's blocks: now and then one needs
    // a new block (or the lists that come with the second). Wherever that
    // fails, the keys before it stay whole and nothing else is linked.
    SectionStore store;
    // Not const, because check replaces the section after each failed run.
    std::int16_t h = newSection(store);
    std::vector<KeyState> want;
    for (int i = 0; i < 200; ++i) {
        want.push_back({"k" + std::to_string(i), "v" + std::to_string(i), 0});
    }
    // Kept outside the operation so that check can see how many keys were appended before the
    // failure.
    std::size_t made = 0;
    const long needed = failEveryAllocation(
        [&] {
            for (made = 0; made < want.size(); ++made) {
                if (store.IniAppendKey(h, want[made].name, *want[made].value) != 0) {
                    return -2;
                }
            }
            return 0;
        },
        [&](int result) {
            EXPECT_EQ(result, -2);
            // The list must hold exactly the keys appended before the failure: if the append of
            // k37 failed, k0 to k36 and nothing else.
            EXPECT_EQ(keysOf(store, h), std::vector<KeyState>(want.begin(), want.begin() + static_cast<long>(made)));
            // After the failure the same section takes the remaining keys, beginning with the one
            // that failed, and ends up complete.
            for (std::size_t i = made; i < want.size(); ++i) {
                ASSERT_EQ(store.IniAppendKey(h, want[i].name, *want[i].value), 0);
            }
            EXPECT_EQ(keysOf(store, h), want);
            EXPECT_EQ(store.IniFindKey(h, "K199")->value(), "v199");
            // A fresh section makes the next run start without blocks, so that allocation n is
            // again counted from the beginning. Without it the 200 keys of this run would still be
            // in the list.
            store.IniCloseSection(h);
            h = newSection(store);
        });
    EXPECT_GE(needed, 5);  // the pool, its blocks and its lists
}

TEST(SectionStoreMemory, LongerReplacementThatFailsKeepsTheOldValue) {
    SectionStore store;
    const std::int16_t h = newSection(store);
    ASSERT_EQ(store.IniSetKey(h, "a", "1"), 0);
    ASSERT_EQ(store.IniSetKey(h, "k", "short"), 0);
    ASSERT_EQ(store.IniSetKey(h, "z", "2"), 0);
    // The longer value needs a record of its own, and the old one must stay in use until that
    // exists. If it were given up first, a failed allocation would lose k or break its links to a
    // and z.
    failEveryAllocation([&] { return store.IniSetKey(h, "k", kLongValue); },
                        [&](int result) {
                            EXPECT_EQ(result, -2);
                            EXPECT_EQ(keysOf(store, h), (std::vector<KeyState>{
                                                            {"a", "1", 0}, {"k", "short", 0}, {"z", "2", 0}}));
                        });
    EXPECT_EQ(keysOf(store, h), (std::vector<KeyState>{{"a", "1", 0}, {"k", kLongValue, 0}, {"z", "2", 0}}));
}

}  // namespace
}  // namespace quillet

// ------------------------------------------- sections of one call's own store

namespace quillet {
namespace {

// Two stores share one range of handles: process reserves a number and lends it to call, a section
// is made there under that number, and process then takes the section over without a change of
// handle.
TEST(SectionStoreLending, ReservedNumberIsSpentAndTheSectionMovesInWhole) {
    SectionStore process;
    ASSERT_EQ(newSection(process), 1);
    std::int16_t lent = 0;
    ASSERT_TRUE(process.reserveHandle(lent));
    EXPECT_EQ(lent, 2);
    EXPECT_EQ(newSection(process), 3);  // 2 is taken while it is lent

    SectionStore call;
    // Makes the next section of call use 2; a new store would otherwise begin at 1.
    call.lendHandle(lent);
    ASSERT_EQ(newSection(call), 2);
    ASSERT_EQ(call.IniAppendKey(2, "a", "1"), 0);
    ASSERT_EQ(call.IniAppendKey(2, "b", ""), 0);
    ASSERT_TRUE(process.adoptSection(call, 2));
    EXPECT_EQ(openHandles(call), std::vector<int>{});
    // The adopted section is linked at the end, behind 3, although its number is lower; the list
    // follows the order of arrival and not the handles.
    EXPECT_EQ(openHandles(process), (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(keysOf(process, 2), (std::vector<KeyState>{{"a", "1", 0}, {"b", std::nullopt, 0}}));
    // The section has moved, so call no longer holds a number 2 and there is nothing left to
    // adopt.
    EXPECT_FALSE(process.adoptSection(call, 2));

    std::int16_t spent = 0;
    ASSERT_TRUE(process.reserveHandle(spent));
    EXPECT_EQ(spent, 4);
    // Releasing 4 does not move the counter back, so the next section gets 5.
    process.releaseHandle(spent);
    EXPECT_EQ(newSection(process), 5);  // a released number stays spent for the counter

    ASSERT_TRUE(process.reserveHandle(spent));
    // Returning 6 sets the counter back, because nothing was given out since. Further down, 7 is
    // returned after 8 was given out; the counter then stays, and the next section gets 9.
    process.returnHandle(spent);  // never used: the next section gets it
    EXPECT_EQ(newSection(process), 6);
    ASSERT_TRUE(process.reserveHandle(spent));
    EXPECT_EQ(newSection(process), 8);
    process.returnHandle(spent);  // 8 was taken since: 7 stays spent
    EXPECT_EQ(newSection(process), 9);
}

TEST(SectionStoreLending, CopyKeepsHandleNamesOrderAndKeysWithoutValue) {
    SectionStore process;
    ASSERT_EQ(newSection(process, "Sec"), 1);
    ASSERT_EQ(process.IniAppendKey(1, "k", "1"), 0);
    // An appended empty text is stored as no value, while the set below stores an empty one. The
    // comparison of the two key lists keeps these apart, so a copy that turned one into the other
    // would fail.
    ASSERT_EQ(process.IniAppendKey(1, "K", ""), 0);
    ASSERT_EQ(process.IniSetKey(1, "e", ""), 0);
    SectionStore copy;
    ASSERT_EQ(process.copySectionInto(copy, 1), 0);
    const IniSection* s = copy.IniFindSection(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sectionName, "Sec");
    EXPECT_EQ(s->fileName, "app.ini");
    // The copy also keeps both entries of the repeated name, in their order and with their own
    // spelling, which copying by setting each key in turn would not.
    EXPECT_EQ(keysOf(copy, 1), keysOf(process, 1));
    EXPECT_EQ(process.copySectionInto(copy, 9), -1);

    for (long nth = 1;; ++nth) {
        // A new target in each round, so that a section copied in one round cannot hide a failure
        // in the next.
        SectionStore target;
        AllocationFailure fail(nth);
        const int result = process.copySectionInto(target, 1);
        if (!fail.hit()) {
            EXPECT_EQ(result, 0);
            break;
        }
        EXPECT_EQ(result, -2);
        // A copy that fails partway must leave no section in the target, not even one with only
        // some of the keys.
        EXPECT_EQ(openHandles(target), std::vector<int>{});
    }
}

}  // namespace
}  // namespace quillet
