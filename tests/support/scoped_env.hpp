#pragma once
// Environment variables of this process set for as long as the object lives; what they
// held before (or their absence) comes back with its end.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace meshlo::test {

class ScopedEnv {
public:
    explicit ScopedEnv(const std::map<std::string, std::string>& values) {
        for (const auto& [name, value] : values) {
            const char* before = std::getenv(name.c_str());
            saved_.emplace(name, before ? std::optional<std::string>(before) : std::nullopt);
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ScopedEnv(const std::string& name, const std::string& value)
        : ScopedEnv(std::map<std::string, std::string>{{name, value}}) {}
    ~ScopedEnv() {
        for (const auto& [name, before] : saved_) {
            if (before)
                ::setenv(name.c_str(), before->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace meshlo::test
