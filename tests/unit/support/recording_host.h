// A stand-in for the REXX interpreter that records every request in order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rexx/host_interface.h"

namespace quillet::test {

struct HostCall {
    enum Kind { Register, Deregister, SetVariable, FetchVariable, DropVariable } kind;
    std::string name;
    std::string value;  // the entry name of a registration, or the value set

    bool operator==(const HostCall&) const = default;
};

class RecordingHost final : public RexxHost {
public:
    void registerFunction(const char* name, const char* entry) override {
        calls.push_back({HostCall::Register, name, entry});
    }
    void deregisterFunction(const char* name) override {
        calls.push_back({HostCall::Deregister, name, ""});
    }
    int setVariable(std::string_view name, std::string_view value) override {
        calls.push_back({HostCall::SetVariable, std::string(name), std::string(value)});
        return 0;
    }

    int fetchVariable(std::string_view name, std::string& value) override {
        calls.push_back({HostCall::FetchVariable, std::string(name), ""});
        value.clear();
        return fetchAnswer;
    }
    int dropVariable(std::string_view name) override {
        calls.push_back({HostCall::DropVariable, std::string(name), ""});
        return 0;
    }

    std::vector<HostCall> calls;
    int fetchAnswer = 1;  // what a fetch answers: no such variable
};

}  // namespace quillet::test
