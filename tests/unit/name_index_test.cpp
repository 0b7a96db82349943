// The store's name index against a plain model of the key list: random
// sets, deletes and appends of names that collide in the table, differ only
// in letter case or hold bytes above 0x7F; after every step each name finds
// exactly the key that a walk of the list from its head finds.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "store/section_store.h"

namespace quillet {
namespace {

// Only the 26 ASCII letters fold. A byte above 0x7F lies outside 'A' to 'Z' whether char is signed
// or not, so "\xC1" and "\xE1" stay two names here and the store must keep them apart as well.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The sizes are compared first, so the loop can index b by a's length, and a name never equals a
// longer one that begins with it.
bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

// One key of the model. The name keeps the spelling it was added with, since the store's keys are
// compared byte for byte; an empty optional stands for a key that has no value, which differs from
// an empty value.
struct ModelKey {
    std::string name;
    std::optional<std::string> value;
};

// A small linear congruential generator. The same seed gives the same steps on each run, so the
// seed in a failure's trace is enough to repeat it. Overflow of the unsigned state wraps, which
// the language defines.
class Random {
public:
    explicit Random(unsigned seed) : x_(seed) {}
    unsigned below(unsigned n) {
        x_ = x_ * 1664525u + 1013904223u;
        // The low eight bits are dropped because the low bits of such a generator repeat after
        // very few steps. n must not be 0; the result runs from 0 to n - 1.
        return (x_ >> 8) % n;
    }

private:
    unsigned x_;
};

// Names of 0 to 19 bytes; many share their folded form.
std::vector<std::string> namePool() {
    // The three spellings of "key" are one name to the store. "\xC1" and "\xE1" differ by 0x20
    // just as 'A' and 'a' do, so they would merge if folding went beyond ASCII.
    std::vector<std::string> names = {"", "a", "A", "key", "KEY", "Key", "\xC1", "\xE1", "k\xC9y"};
    Random random(7);
    // '[' comes directly after 'Z' in ASCII, so it would show a fold whose range is one too wide.
    // With so few characters, short names often come out alike or equal but for case; repeats in
    // the pool do no harm.
    const std::string letters = "aAbBzZ09_[]\x80\xDA";
    for (int i = 0; i < 60; ++i) {
        std::string name;
        const unsigned length = random.below(20);
        for (unsigned j = 0; j < length; ++j) {
            name.push_back(letters[random.below(static_cast<unsigned>(letters.size()))]);
        }
        names.push_back(name);
    }
    return names;
}

// Checks the list first and the index second: the keys must equal the model in order, spelling and
// value, and only then is each name of the pool looked up. A failed ASSERT leaves just this
// function, so callers must test HasFatalFailure themselves.
void expectSameAsModel(const SectionStore& store, std::int16_t handle, const std::vector<ModelKey>& model,
                       const std::vector<std::string>& names) {
    std::vector<ModelKey> listed;
    const IniSection* section = store.IniFindSection(handle);
    ASSERT_NE(section, nullptr);
    for (const IniKey* k = section->keys; k != nullptr; k = k->next) {
        listed.push_back({std::string(k->name()), k->hasValue() ? std::optional<std::string>(k->value()) : std::nullopt});
    }
    ASSERT_EQ(listed.size(), model.size());
    for (std::size_t i = 0; i < model.size(); ++i) {
        ASSERT_EQ(listed[i].name, model[i].name) << "key " << i;
        ASSERT_EQ(listed[i].value, model[i].value) << "key " << i;
    }
    // The whole pool is looked up, not just the name that was changed, so an index entry damaged
    // by a change to another name is seen at once, and absent names must give nullptr.
    for (const std::string& name : names) {
        const IniKey* found = store.IniFindKey(handle, name);
        std::size_t i = 0;
        while (i < model.size() && !sameName(model[i].name, name)) {
            ++i;
        }
        if (i == model.size()) {
            ASSERT_EQ(found, nullptr) << "name [" << name << "]";
            continue;
        }
        ASSERT_NE(found, nullptr) << "name [" << name << "]";
        // The place in the list is compared, not the name, because repeated names would match
        // anyway. With keys a, x, A a lookup of "A" must give position 0, not 2.
        std::size_t position = 0;
        for (const IniKey* k = section->keys; k != found; k = k->next) {
            ++position;
        }
        ASSERT_EQ(position, i) << "name [" << name << "]";
    }
}

TEST(NameIndex, AgreesWithAWalkOfTheListThroughRandomChanges) {
    const std::vector<std::string> names = namePool();
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Random random(seed);
        SectionStore store;
        IniSection* section = store.IniNewSection("f.ini", "S");
        ASSERT_NE(section, nullptr);
        const std::int16_t h = section->handle;
        std::vector<ModelKey> model;
        // Keys appended before the first lookup: the index is built from them.
        const unsigned before = random.below(40);
        for (unsigned i = 0; i < before; ++i) {
            const std::string& name = names[random.below(static_cast<unsigned>(names.size()))];
            // An append does not look for an existing key of the name, so the model also adds its
            // entry without a search, and the section can begin with repeated names.
            ASSERT_EQ(store.IniAppendKey(h, name, "a" + std::to_string(i)), 0);
            model.push_back({name, "a" + std::to_string(i)});
        }
        for (int step = 0; step < 400; ++step) {
            const std::string& name = names[random.below(static_cast<unsigned>(names.size()))];
            const unsigned what = random.below(10);
            // The model's first match is found before the store is changed. It decides what a set
            // or delete must do, and the iterator stays valid because the model is altered only
            // once per step.
            auto first = model.begin();
            while (first != model.end() && !sameName(first->name, name)) {
                ++first;
            }
            if (what < 4) {  // set
                const std::string value = "s" + std::to_string(step);
                ASSERT_EQ(store.IniSetKey(h, name, value), 0);
                if (first == model.end()) {
                    model.push_back({name, value});
                } else {
                    // Setting a name that exists changes the value alone. If the list holds "Key"
                    // and the step sets "KEY", the key is still spelled "Key", and the exact name
                    // comparison relies on that.
                    first->value = value;
                }
            } else if (what < 8) {  // delete the first key of the name
                // Deleting a name that is not there also answers 0 and leaves the list as it was.
                // If the name is repeated, the next key of that name becomes the one a lookup
                // finds.
                ASSERT_EQ(store.IniSetKey(h, name, std::nullopt), 0);
                if (first != model.end()) {
                    model.erase(first);
                }
            } else {  // append: a repeated name makes a second key
                const std::string value = "p" + std::to_string(step);
                ASSERT_EQ(store.IniAppendKey(h, name, value), 0);
                model.push_back({name, value});
            }
            expectSameAsModel(store, h, model, names);
            if (testing::Test::HasFatalFailure()) {
                return;
            }
        }
        store.IniCloseSection(h);
    }
}

// Every value of each name, in list order, as the model holds them.
void expectValuesAsModel(const SectionStore& store, std::int16_t handle, const std::vector<ModelKey>& model,
                         const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        std::vector<std::string> want;
        for (const ModelKey& key : model) {
            if (sameName(key.name, name)) {
                want.push_back(key.value.value_or(""));
            }
        }
        // The visited views are copied into strings of their own so that they can be compared
        // after the visit. The returned count must also equal the number of values visited.
        std::vector<std::string> got;
        const long count =
            store.IniVisitValues(handle, name, [&](std::string_view value) { got.emplace_back(value); });
        ASSERT_EQ(count, static_cast<long>(want.size())) << "name [" << name << "]";
        ASSERT_EQ(got, want) << "name [" << name << "]";
    }
}

TEST(NameIndex, AddsGoAfterTheLastKeyOfTheirNameThroughRandomChanges) {
    const std::vector<std::string> names = namePool();
    for (unsigned seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Random random(seed);
        SectionStore store;
        IniSection* section = store.IniNewSection("f.ini", "S");
        ASSERT_NE(section, nullptr);
        const std::int16_t h = section->handle;
        std::vector<ModelKey> model;
        const unsigned before = random.below(30);
        for (unsigned i = 0; i < before; ++i) {
            const std::string& name = names[random.below(static_cast<unsigned>(names.size()))];
            ASSERT_EQ(store.IniAppendKey(h, name, "a" + std::to_string(i)), 0);
            model.push_back({name, "a" + std::to_string(i)});
        }
        for (int step = 0; step < 300; ++step) {
            const std::string& name = names[random.below(static_cast<unsigned>(names.size()))];
            // Of twelve outcomes five add, two set, two delete, one appends and two replace all
            // values of the name.
            const unsigned what = random.below(12);
            auto first = model.begin();
            while (first != model.end() && !sameName(first->name, name)) {
                ++first;
            }
            if (what < 5) {  // add: behind the last key of the name, else at the end
                // One add in five passes an empty string, which must make a key with an empty
                // value and not be taken for a delete.
                const std::string value = what == 0 ? std::string() : "d" + std::to_string(step);
                ASSERT_EQ(store.IniAddKey(h, name, value), 0);
                // The loop runs to the end so that the last match wins. For a, b, A, c an added
                // "a" goes in at index 3, between A and c; with no match the position stays at the
                // end.
                auto after = model.end();
                for (auto k = model.begin(); k != model.end(); ++k) {
                    if (sameName(k->name, name)) {
                        after = k + 1;
                    }
                }
                model.insert(after, ModelKey{name, value});
            } else if (what < 7) {  // set the first
                const std::string value = "s" + std::to_string(step);
                ASSERT_EQ(store.IniSetKey(h, name, value), 0);
                if (first == model.end()) {
                    model.push_back({name, value});
                } else {
                    first->value = value;
                }
            } else if (what < 9) {  // delete the first
                ASSERT_EQ(store.IniSetKey(h, name, std::nullopt), 0);
                if (first != model.end()) {
                    model.erase(first);
                }
            } else if (what < 10) {  // append, as the reader does
                const std::string value = "p" + std::to_string(step);
                ASSERT_EQ(store.IniAppendKey(h, name, value), 0);
                model.push_back({name, value});
            } else {  // the name's entries take 0 to 3 values, some longer than their room
                std::vector<std::string> values;
                for (unsigned i = random.below(4); i > 0; --i) {
                    // The padding is 0, 40 or 80 bytes long, so a new value may be far longer or
                    // shorter than the one it replaces.
                    values.push_back(std::string(random.below(3) * 40, 'x') + "v" + std::to_string(step));
                }
                ASSERT_EQ(store.IniSetValues(h, name, std::vector<std::string_view>(values.begin(), values.end())),
                          0);
                std::vector<ModelKey> next;
                std::size_t given = 0;
                std::size_t lastAt = 0;  // where further values go: after the last entry kept
                bool any = false;
                // Existing entries take the new values in order and keep their own spelling; those
                // left without a value are dropped. With a, b, A, c and three values for "a", the
                // first two go to a and A and the third goes in before c. An empty list of values
                // removes the name entirely.
                for (const ModelKey& k : model) {
                    if (!sameName(k.name, name)) {
                        next.push_back(k);
                    } else if (given < values.size()) {
                        next.push_back({k.name, values[given++]});
                        lastAt = next.size();
                        any = true;
                    }
                }
                std::vector<ModelKey> more;
                for (; given < values.size(); ++given) {
                    more.push_back({name, values[given]});
                }
                // lastAt counts within next, the list being built, so it is already right after
                // entries were dropped. When no entry of the name was kept, the further values go
                // to the end.
                next.insert(any ? next.begin() + static_cast<long>(lastAt) : next.end(), more.begin(), more.end());
                model = next;
            }
            expectSameAsModel(store, h, model, names);
            expectValuesAsModel(store, h, model, names);
            if (testing::Test::HasFatalFailure()) {
                return;
            }
        }
        // The list's back links and its last key agree with the forward walk.
        const IniKey* previous = nullptr;
        for (const IniKey* k = section->keys; k != nullptr; k = k->next) {
            ASSERT_EQ(k->prev, previous);
            previous = k;
        }
        // For an empty section previous is still null, so lastKey must be null too.
        EXPECT_EQ(section->lastKey, previous);
        store.IniCloseSection(h);
    }
}

// Each round spells the names differently: "Key" when set, "KEY" when deleted, "key" when looked
// up. Removing every second key leaves 2500 that must still be found among the gaps.
TEST(NameIndex, ManyKeysGrowTheTableAndShrinkToNothing) {
    SectionStore store;
    const std::int16_t h = store.IniNewSection("f.ini", "S")->handle;
    const int count = 5000;
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(store.IniSetKey(h, "Key" + std::to_string(i), std::to_string(i)), 0);
    }
    for (int i = 0; i < count; i += 2) {
        ASSERT_EQ(store.IniSetKey(h, "KEY" + std::to_string(i), std::nullopt), 0);
    }
    for (int i = 0; i < count; ++i) {
        const IniKey* key = store.IniFindKey(h, "key" + std::to_string(i));
        if (i % 2 == 0) {
            ASSERT_EQ(key, nullptr) << i;
        } else {
            ASSERT_NE(key, nullptr) << i;
            ASSERT_EQ(key->value(), std::to_string(i));
        }
    }
    for (int i = 1; i < count; i += 2) {
        ASSERT_EQ(store.IniSetKey(h, "Key" + std::to_string(i), std::nullopt), 0);
    }
    EXPECT_EQ(store.IniFindSection(h)->keys, nullptr);
    EXPECT_EQ(store.IniFindKey(h, "Key1"), nullptr);
    // A section that has been emptied must take and find new keys as a fresh one does.
    ASSERT_EQ(store.IniSetKey(h, "again", "1"), 0);
    EXPECT_NE(store.IniFindKey(h, "AGAIN"), nullptr);
}

}  // namespace
}  // namespace quillet
