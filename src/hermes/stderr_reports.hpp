#pragma once
// The agent's standard error as the page can take it: a burst goes out as one report per
// interval, and a report over the size bound keeps its start and its end and says how
// many bytes between them were left out.
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "hermes/redact.hpp"

namespace meshlo::hermes {

class StderrReports {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto interval = std::chrono::milliseconds(250);
    // Bytes kept of a report's start, and of its end.
    static constexpr std::size_t kept_part = 4096;

    StderrReports(App& app, const SecretMask& mask) : app_(app), mask_(mask) {}

    // Takes one chunk; it goes out at once unless a report went out less than an interval ago.
    void add(std::string chunk, Clock::time_point now);
    // When the report held back is due, if one is.
    std::optional<Clock::time_point> due() const { return held_ ? std::optional(next_report_) : std::nullopt; }
    // Sends what is held back now.
    void flush(Clock::time_point now);

private:
    void keep_in_tail(std::string chunk);

    App& app_;
    const SecretMask& mask_;
    Clock::time_point next_report_;
    std::size_t held_ = 0;  // bytes taken since the last report
    std::string head_;      // the report's start, decoded and masked
    bool head_full_ = false;
    std::deque<std::string> tail_;  // the last chunks after the start, raw
    std::size_t tail_bytes_ = 0;
    std::size_t left_out_ = 0;  // bytes of chunks no longer held
};

}  // namespace meshlo::hermes
