#include "inifile/ini_file.h"
#include "rexx/dispatched_functions.h"

namespace quillet {

namespace {

bool isSpaceOrTab(char c) noexcept { return c == ' ' || c == '\t'; }

// A section argument names a handle only when it is wholly a decimal
// number; any other text ('2fa', '10.0.0.1', '') is a section name, so that
// every section of a file can be read by name.
bool namesHandle(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size() && isSpaceOrTab(text[i])) {
        ++i;
    }
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    const std::size_t firstDigit = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
    }
    if (i == firstDigit) {
        return false;
    }
    while (i < text.size() && isSpaceOrTab(text[i])) {
        ++i;
    }
    return i == text.size();
}

// The key's value ('' when it has none) into `result`; false when the
// section has no such key or no open section has the handle.
bool readValue(const SectionStore& store, std::int16_t handle, std::string_view key, std::string& result) {
    const IniKey* found = store.IniFindKey(handle, key);
    if (found == nullptr) {
        return false;
    }
    if (found->value) {
        result.assign(*found->value);  // may run out of memory: the entry point answers -2
    } else {
        result.clear();
    }
    return true;
}

// A section opened for this one call is closed on every way out.
class OneCallSection {
public:
    OneCallSection(SectionStore& store, std::int16_t handle) : store_(store), handle_(handle) {}
    OneCallSection(const OneCallSection&) = delete;
    OneCallSection& operator=(const OneCallSection&) = delete;
    ~OneCallSection() { store_.IniCloseSection(handle_); }

private:
    SectionStore& store_;
    std::int16_t handle_;
};

}  // namespace

// IniGet(key, section, file, default) or IniGet(key, handle, , default)
EntryStatus iniGetWithDefault(const Args& args, CallContext& context, std::string& result) {
    SectionStore& store = context.store;
    const std::string_view key = args[0];
    const std::string_view fallback = args[3];
    if (namesHandle(args[1])) {
        // A handle that names no open section has no value to give, as a
        // section missing from its file has none: the default answers.
        if (!readValue(store, parseHandle(args[1]), key, result)) {
            result.assign(fallback);
        }
        return EntryStatus::Handled;
    }
    const std::string_view file = args[2];
    if (file.find('\0') != std::string_view::npos) {
        result.assign(fallback);  // such a name opens no file
        return EntryStatus::Handled;
    }
    const int opened = IniOpenSection(store, file, args[1]);
    if (opened < 0) {
        result = numberText(opened);
        return EntryStatus::Handled;
    }
    if (opened == 0) {
        // No file, no such section, or a file that could not be read.
        result.assign(fallback);
        return EntryStatus::Handled;
    }
    const auto handle = static_cast<std::int16_t>(opened);
    OneCallSection section(store, handle);
    if (!readValue(store, handle, key, result)) {
        result.assign(fallback);
    }
    return EntryStatus::Handled;
}

}  // namespace quillet
