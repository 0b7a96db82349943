#include "rexx/entry_points.h"

#include <cstring>
#include <mutex>
#include <new>

#include "inifile/big_memory.h"
#include "rexx/functions.h"

namespace quillet {

namespace {

// The interpreter's own buffer lives on its stack: never write past its
// capacity (the length on entry) and never free it. A longer result goes
// into memory from the interpreter's allocator, which it frees.
void writeResult(PRXSTRING result, const std::string& text) {
    if (result == nullptr) {
        return;
    }
    const std::size_t capacity = result->strlength;
    if (text.empty()) {
        result->strlength = 0;
        return;
    }
    if (result->strptr != nullptr && text.size() < capacity) {
        std::memcpy(result->strptr, text.data(), text.size());
        result->strptr[text.size()] = '\0';
        result->strlength = text.size();
        return;
    }
    auto* memory = static_cast<char*>(RexxAllocateMemory(static_cast<ULONG>(text.size() + 1)));
    if (memory != nullptr) {
        adviseHugePages(memory, text.size() + 1);
        std::memcpy(memory, text.data(), text.size());
        memory[text.size()] = '\0';
        result->strptr = memory;
        result->strlength = text.size();
        return;
    }
    // No memory for the whole text: what fits is better than a write past
    // the buffer.
    const std::size_t fits = capacity > 0 ? capacity - 1 : 0;
    if (result->strptr != nullptr && fits > 0) {
        std::memcpy(result->strptr, text.data(), fits);
        result->strptr[fits] = '\0';
    }
    result->strlength = result->strptr != nullptr ? fits : 0;
}

std::mutex& storeMutex() {
    static std::mutex mutex;
    return mutex;
}

// Why the last call of this thread failed, for IniError. Per thread, and
// apart from the lock that serialises the calls: each thread sees its own.
thread_local std::string lastFailure;

void rememberFailure(const CallFailure& failure) noexcept {
    try {
        lastFailure = failureText(failure);
    } catch (...) {
        lastFailure.clear();  // an empty text takes no memory
    }
}

APIRET runEntry(EntryFunction function, PCSZ name, ULONG argc, PRXSTRING argv, PRXSTRING result) {
    try {
        std::vector<std::string_view> texts;
        texts.reserve(argc);
        for (ULONG i = 0; i < argc; ++i) {
            texts.push_back(argv != nullptr ? Args::argumentText(argv[i].strptr, argv[i].strlength)
                                            : std::string_view());
        }
        const Args args(std::move(texts));
        std::string text;
        EntryStatus status = EntryStatus::Handled;
        CallContext context{processStore(), reginaHost()};
        context.lastFailure = &lastFailure;
        // Each function holds the store's mutex only while it works on open
        // sections in memory (StoreAccess).
        context.storeMutex = &storeMutex();
        status = function(name != nullptr ? std::string_view(name) : std::string_view(), args, context,
                          text);
        if (!context.keepsLastFailure) {
            rememberFailure(context.failure);
        }
        writeResult(result, text);
        return static_cast<APIRET>(status);
    } catch (const std::bad_alloc&) {
        rememberFailure(CallFailure::of(FailureCause::OutOfMemory));
        writeResult(result, numberText(-2));
        return 0;
    } catch (...) {
        rememberFailure(CallFailure::of(FailureCause::OutOfMemory));
        writeResult(result, numberText(-2));
        return 0;
    }
}

}  // namespace

}  // namespace quillet

using quillet::runEntry;

extern "C" {

APIRET APIENTRY INIHANDLE(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    return runEntry(&quillet::iniHandle, name, argc, argv, result);
}
APIRET APIENTRY INILOADRX(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    return runEntry(&quillet::iniLoadRx, name, argc, argv, result);
}
APIRET APIENTRY INIOPEN(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    return runEntry(&quillet::iniOpen, name, argc, argv, result);
}
APIRET APIENTRY INILOADFUNCS(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    return runEntry(&quillet::iniLoadFuncs, name, argc, argv, result);
}
APIRET APIENTRY INIOTHER(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    return runEntry(&quillet::iniOther, name, argc, argv, result);
}
APIRET APIENTRY INIENUMSECT(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    return runEntry(&quillet::iniEnumSect, name, argc, argv, result);
}
APIRET APIENTRY INIDROPFUNCS(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    return runEntry(&quillet::iniDropFuncs, name, argc, argv, result);
}
APIRET APIENTRY INISETFUNC(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    return runEntry(&quillet::iniSetFunc, name, argc, argv, result);
}

}  // extern "C"
