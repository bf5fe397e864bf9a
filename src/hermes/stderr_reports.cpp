/*
 * Collects standard error between reports in two parts: a decoded and masked head of up to
 * kept_part bytes, then a tail of recent chunks. A flush joins them, notes what was dropped
 * between, emits one event and resets the state for the next report.
 */
#include "hermes/stderr_reports.hpp"

#include "base/text.hpp"
#include "hermes/agent_lines.hpp"

namespace meshlo::hermes {

namespace {

std::string decoded_and_masked(std::string_view bytes, const SecretMask& mask) {
    std::string text = text::lossy_utf8(bytes);
    mask.apply(text);
    return text;
}

}  // namespace

void StderrReports::add(std::string chunk, Clock::time_point now) {
    held_ += chunk.size();
    if (head_full_) {
        keep_in_tail(std::move(chunk));
    } else {
        std::string text = decoded_and_masked(chunk, mask_);
        std::size_t room = kept_part - head_.size();
        if (text.size() <= room) {
            head_ += text;
        } else {
            // The cut falls on a character boundary. With an empty head, 5000 ASCII bytes split
            // into 4096 for the head and 904 for the tail.
            std::size_t cut = text::complete_utf8_prefix(std::string_view(text).substr(0, room));
            head_.append(text, 0, cut);
            head_full_ = true;
            keep_in_tail(text.substr(cut));
        }
    }
    if (now >= next_report_) flush(now);
}

void StderrReports::keep_in_tail(std::string chunk) {
    tail_bytes_ += chunk.size();
    tail_.push_back(std::move(chunk));
    // The oldest chunk goes only if the others still hold kept_part bytes. Chunks of 3000, 2000,
    // 1500 and 1000 lose the first, leaving 4500. The last chunk always stays, so front() is
    // valid.
    while (tail_bytes_ - tail_.front().size() >= kept_part) {
        left_out_ += tail_.front().size();
        tail_bytes_ -= tail_.front().size();
        tail_.pop_front();
    }
}

void StderrReports::flush(Clock::time_point now) {
    if (!held_) return;
    std::string message = std::move(head_);
    std::string end;
    for (const auto& chunk : tail_) end += text::lossy_utf8(chunk);
    // Masking after joining also finds a value split between two tail chunks.
    mask_.apply(end);
    if (end.size() > kept_part) {
        std::size_t start = end.size() - kept_part;
        while (start < end.size() && (static_cast<unsigned char>(end[start]) & 0xC0) == 0x80) ++start;
        left_out_ += start;
        end.erase(0, start);
    }
    if (left_out_) message += "\n[" + std::to_string(left_out_) + " bytes of standard error left out]\n";
    message += end;
    app_.emit(error_event, error_event_payload(message, "stderr"));

    head_.clear();
    head_full_ = false;
    tail_.clear();
    tail_bytes_ = held_ = left_out_ = 0;
    next_report_ = now + interval;
}

}  // namespace meshlo::hermes
