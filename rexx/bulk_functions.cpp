#include <string>
#include <vector>

#include "inifile/ini_file.h"
#include "rexx/call_target.h"
#include "rexx/functions.h"
#include "rexx/stem_writer.h"

namespace quillet {

namespace {

// The tail under which IniLoad with a stem sets a key: its name with the
// letters a to z in upper case and every other byte as it is, so that a
// procedure reaches any key (k = 'SERVER STRING'; say smb.k).
void tailOf(std::string_view name, std::string& tail) {
    tail.assign(name);
    for (char& c : tail) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
}

// The interpreter takes a variable name only when it is a symbol; a tail of
// any bytes still reaches a compound variable through a simple variable
// that holds it (stem.!QTAIL has the tail that !QTAIL holds). The
// procedure's own !QTAIL, if it has one, is put back afterwards.
class TailCarrier {
public:
    explicit TailCarrier(RexxHost& host) : host_(host) {
        had_ = host_.fetchVariable(kName, saved_) == 0;
    }
    TailCarrier(const TailCarrier&) = delete;
    TailCarrier& operator=(const TailCarrier&) = delete;
    ~TailCarrier() {
        if (had_) {
            (void)host_.setVariable(kName, saved_);
        } else {
            (void)host_.dropVariable(kName);
        }
    }
    void set(std::string_view stemName, std::string_view keyName, std::string_view value) {
        tailOf(keyName, tail_);
        (void)host_.setVariable(kName, tail_);
        (void)host_.setVariable(stemName, value);
    }
    static constexpr std::string_view kName = "!QTAIL";

private:
    RexxHost& host_;
    std::string saved_;
    std::string tail_;
    bool had_ = false;
};

// Whether the interpreter takes `stem` as the stem of variables: asked of
// its variable pool with a fetch, which sets nothing.
bool isStemName(RexxHost& host, std::string_view stem) {
    std::string ignored;
    return (host.fetchVariable(composeStemName(stem, {}), ignored) & kPoolBadName) == 0;
}

}  // namespace

// IniLoad(section, file): sets section.key to each key's value.
// IniLoad(section, file, stem): sets stem.TAIL, TAIL the key's name with
// a-z in upper case, for every key, whatever bytes its name holds.
EntryStatus iniLoadRx(std::string_view, const Args& args, CallContext& context, std::string& result) {
    if (args.count() < 2) {
        context.failure = CallFailure::of(FailureCause::TooFewArguments);
        result = numberText(-5);
        return EntryStatus::Handled;
    }
    const bool withStem = args.count() >= 3;
    const std::string_view stem = withStem ? args[2] : args[0];
    SeekStatus why = SeekStatus::Missing;
    int error = 0;
    const CallTarget routed(args[0], args[1]);
    OneCallSection oneCall(context);
    // The section is drained as its variables are set: each key's memory
    // goes back as it is passed, for the interpreter's variables.
    oneCall.store().readForOneWalk(true);
    int handle = oneCall.open(args[1], args[0], &why, &error);
    SectionStore& store = oneCall.store();
    if (handle > 0 && !isStemName(context.host, stem)) {
        // Nothing could be set: no success for nothing.
        context.failure = CallFailure::named(withStem ? FailureCause::StemRefused : FailureCause::SectionNotStem,
                                             {}, stem);
        result = numberText(-5);
        return EntryStatus::Handled;
    }
    if (handle > 0) {
        // The section lives for this call only: each key goes once its
        // variable is set, and the interpreter's new variables take its memory.
        if (withStem) {
            StemName variable(stem);
            const std::string_view name = variable.with(TailCarrier::kName);
            TailCarrier carrier(context.host);
            (void)store.IniDrainKeys(static_cast<std::int16_t>(handle),
                                     [&](std::string_view key, std::string_view value) { carrier.set(name, key, value); });
        } else {
            StemName variable(args[0]);
            (void)store.IniDrainKeys(static_cast<std::int16_t>(handle), [&](std::string_view name, std::string_view value) {
                (void)context.host.setVariable(variable.with(name), value);
            });
        }
    } else {
        context.failure = CallFailure::notOpened(handle, args[1], args[0], why, error);
    }
    result = numberText(handle);
    return EntryStatus::Handled;
}

// IniEnumSections(stem, file)
EntryStatus iniEnumSect(std::string_view, const Args& args, CallContext& context, std::string& result) {
    if (args.count() < 2) {
        context.failure = CallFailure::of(FailureCause::TooFewArguments);
        result = numberText(0);
        return EntryStatus::Handled;
    }
    std::vector<std::string> names;
    SeekStatus why = SeekStatus::Missing;
    int error = 0;
    const int count = IniListSections(args[1], names, &why, &error);
    if (why == SeekStatus::Unreadable) {
        // Part of a list would pass for the whole: nothing is set.
        context.failure = CallFailure::unreadable(args[1], error);
        result = numberText(0);
        return EntryStatus::Handled;
    }
    if (count < 0) {
        context.failure = CallFailure::of(FailureCause::OutOfMemory);
        result = numberText(count);
        return EntryStatus::Handled;
    }
    if (why == SeekStatus::Missing) {
        context.failure = args[1].empty() ? CallFailure::of(FailureCause::EmptyFileName)
                                          : CallFailure::named(FailureCause::NoSuchFile, args[1]);
    }
    StemName variable(args[0]);
    (void)context.host.setVariable(variable.with(0), numberText(count));
    long index = 0;
    for (const std::string& name : names) {
        (void)context.host.setVariable(variable.with(++index), name);
    }
    result = numberText(count);
    return EntryStatus::Handled;
}

}  // namespace quillet
