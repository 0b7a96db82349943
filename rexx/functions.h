// The REXX functions, one per entry point, free of the interpreter's types
// so that they run against a test double of the host.
//
// Each writes its result text into `result`, tells what the entry point
// answers the interpreter, and sets context.failure when the answer is a
// failure. Results (as text):
//   IniLoadFuncs, IniDropFuncs  empty; IncorrectCall when given arguments
//   IniOpen      handle > 0; 0 nothing opened; -2 memory ran out;
//                -5 with the option create, a name that cannot be stored
//   IniClose     0; IniSave 0 written, -1 not written, -5 a file name
//                holding a NUL byte
//   IniCopy      the target's handle during the call, 0 target could be
//                neither opened nor created, -1 no such source section or
//                target not written, -2 memory (nothing written); -5
//                malformed call of any of the three, or a target that
//                cannot be stored
//   IniGet       the value (empty when absent); "-2" memory;
//   IniBool      1, 0, -1 absent;
//   IniDel, IniSet  0, -1 no such open section, no section named, file
//                not read or not written, -2 memory, -5 a name or value
//                that cannot be stored;
//   IniEnum      the number of keys; IniSet with too few arguments 1;
//                with too few arguments the others give an empty text
//   IniLoad      the section's handle during the call, 0 not found,
//                -2 memory, -5 too few arguments
//   IniEnumSections  the number of sections; 0 also when the file cannot
//                be opened, or (with no variable set) read whole, or too
//                few arguments; -2 memory ran out
//   IniError     the text of the thread's last failure, '' when the last
//                call succeeded
//   IniDelSection, IniGet with a default, IniGetAll and IniAdd:
//                dispatched_functions.h
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "rexx/call_failure.h"
#include "rexx/call_frame.h"
#include "rexx/host_interface.h"
#include "store/section_store.h"

namespace quillet {

struct CallContext {
    SectionStore& store;
    RexxHost& host;
    // Why the call failed; left as it is when it succeeded.
    CallFailure failure{};
    // The text of this thread's last failure, for IniError (none: '').
    const std::string* lastFailure = nullptr;
    // Set by IniError, the one function that leaves the last failure as it is.
    bool keepsLastFailure = false;
    // Guards `store` while threads of the process call at once; none when a
    // test calls a function on its own.
    std::mutex* storeMutex = nullptr;
};

// The store of the process, held for as long as this lives. A call holds it
// only while it works on open sections in memory: never while it waits for
// a writers' lock, and never while it reads or writes a file, so that one
// thread's wait or file never holds up another thread's call.
//
// An open section that IniSave writes is moved out of the store, into a
// store of the save's own, for the time of the save, so that the save walks
// it without the mutex. A call that only reads the section (`Purpose::Read`)
// reads it there meanwhile, through store(): the save changes nothing that a
// read looks at, and a read nothing that the save looks at. A call that
// changes or closes the section (`Purpose::Change`) waits until it is back,
// so that it never finds the handle missing, nor changes what is written.
class StoreAccess {
public:
    enum class Purpose { Change, Read };
    explicit StoreAccess(CallContext& context, std::int16_t handle = 0, Purpose purpose = Purpose::Change);

    // The store that holds the handle's section for this call: the
    // process's, or the save's while the section is being saved.
    [[nodiscard]] SectionStore& store() noexcept { return *store_; }

    // The section of this handle is away in `saving` (readable: reads may
    // go on there); and back again.
    void markAway(std::int16_t handle, SectionStore& saving, bool readable);
    void markBack(std::int16_t handle);

private:
    std::unique_lock<std::mutex> lock_;
    SectionStore* store_;
};

// A section opened by name for one call. It is read, changed and saved in
// a store of the call's own, which no other thread reaches, so no mutex is
// held meanwhile; the store of the process lends it a handle number, which
// is used up as a new section's number is (or given back when nothing was
// opened). The section is closed, and its number released, when the call
// ends, on every path; keep() hands it to the process instead (IniOpen).
class OneCallSection {
public:
    explicit OneCallSection(CallContext& context) noexcept : context_(context) {}
    OneCallSection(const OneCallSection&) = delete;
    OneCallSection& operator=(const OneCallSection&) = delete;
    ~OneCallSection();

    // The call's own store, made when the call first needs it (a call that
    // streams one key by name never does).
    [[nodiscard]] SectionStore& store() noexcept {
        if (!local_) {
            local_.emplace();
        }
        return *local_;
    }
    // IniOpenSection and IniCreateSection into the call's store, with the
    // same results.
    [[nodiscard]] int open(std::string_view file, std::string_view section, SeekStatus* why = nullptr,
                           int* error = nullptr);
    [[nodiscard]] int create(std::string_view file, std::string_view section);
    // For a call that reads or changes one key of a section by name without
    // opening it: the number that opening the section would use up is lent
    // first (false when every number is open: the call then fails as an
    // open would), and used up or given back once the call knows whether
    // the section was there (`opened`). The number used up, or 0.
    [[nodiscard]] bool lendNumber() { return !inUse_ && lend(); }
    std::int16_t settleNumber(bool opened) {
        (void)settle(opened ? number_ : 0);
        return opened ? number_ : 0;
    }
    // Moves the opened section into the store of the process, where it
    // stays open, with the writers' lock it is to hold (when given); gives
    // its handle.
    [[nodiscard]] int keep(WriteLock* lock = nullptr);

private:
    [[nodiscard]] bool lend();
    int settle(int opened);

    CallContext& context_;
    std::optional<SectionStore> local_;
    std::int16_t number_ = 0;  // lent by the process store
    bool inUse_ = false;       // a section of the call's store has it
};

using EntryFunction = EntryStatus (*)(std::string_view calledName, const Args& args,
                                      CallContext& context, std::string& result);

EntryStatus iniLoadFuncs(std::string_view calledName, const Args& args, CallContext& context,
                         std::string& result);
EntryStatus iniDropFuncs(std::string_view calledName, const Args& args, CallContext& context,
                         std::string& result);
EntryStatus iniOpen(std::string_view calledName, const Args& args, CallContext& context,
                    std::string& result);
EntryStatus iniOther(std::string_view calledName, const Args& args, CallContext& context,
                     std::string& result);
EntryStatus iniHandle(std::string_view calledName, const Args& args, CallContext& context,
                      std::string& result);
EntryStatus iniSetFunc(std::string_view calledName, const Args& args, CallContext& context,
                       std::string& result);
EntryStatus iniLoadRx(std::string_view calledName, const Args& args, CallContext& context,
                      std::string& result);
EntryStatus iniEnumSect(std::string_view calledName, const Args& args, CallContext& context,
                        std::string& result);
// IniError, served by IniOther: the text of the thread's last failure.
EntryStatus iniError(std::string_view calledName, const Args& args, CallContext& context,
                     std::string& result);

}  // namespace quillet
