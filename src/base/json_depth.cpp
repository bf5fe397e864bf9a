#include "base/json_depth.hpp"

#include <vector>

namespace meshlo::json {

namespace {

// Builds the value from the parser's events, skipping over what nests too deep; the
// parser itself keeps one bit per level, so even a skipped part costs little memory.
class BoundedBuilder final : public nlohmann::json_sax<Value> {
public:
    explicit BoundedBuilder(std::size_t max_depth) : max_depth_(max_depth) {}

    BoundedValue take() { return {std::move(root_), too_deep_}; }

    bool null() override { return put(nullptr); }
    bool boolean(bool b) override { return put(b); }
    bool number_integer(number_integer_t n) override { return put(n); }
    bool number_unsigned(number_unsigned_t n) override { return put(n); }
    bool number_float(number_float_t n, const string_t&) override { return put(n); }
    bool string(string_t& s) override { return put(std::move(s)); }
    bool binary(binary_t& b) override { return put(Value::binary(std::move(b))); }
    bool start_object(std::size_t) override { return open(Value::object()); }
    bool start_array(std::size_t) override { return open(Value::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        if (skipping_ == 0) key_ = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // Where a new value goes: the root, the end of the open array, or the open object's key.
    Value* place(Value v) {
        if (open_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Value& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        if (open_.size() == 1) member_key_ = key_;
        Value& slot = parent[key_];
        slot = std::move(v);
        return &slot;
    }

    // The member of the outermost container that was just closed goes, once something
    // inside it was skipped: a part of a member would pass for the whole of it.
    void drop_spoiled_member() {
        if (root_.is_array())
            root_.erase(root_.size() - 1);
        else
            root_.erase(member_key_);
        spoiled_ = false;
    }

    bool put(Value v) {
        if (skipping_ == 0) place(std::move(v));
        return true;
    }

    bool open(Value container) {
        if (skipping_ > 0 || open_.size() >= max_depth_) {
            ++skipping_;
            too_deep_ = spoiled_ = true;
        } else {
            // Only the innermost open container grows, so pointers to the outer ones hold.
            open_.push_back(place(std::move(container)));
        }
        return true;
    }

    bool close() {
        if (skipping_ > 0) {
            // A skipped member of the outermost container was never placed.
            if (--skipping_ == 0 && open_.size() == 1) spoiled_ = false;
        } else {
            open_.pop_back();
            if (open_.size() == 1 && spoiled_) drop_spoiled_member();
        }
        return true;
    }

    const std::size_t max_depth_;
    Value root_;
    std::vector<Value*> open_;
    std::size_t skipping_ = 0;
    string_t key_;
    string_t member_key_;  // key of the outermost object's member being built
    bool too_deep_ = false;
    bool spoiled_ = false;  // something inside the member being built was skipped
};

}  // namespace

std::optional<BoundedValue> parse_bounded(std::string_view text, std::size_t max_depth) {
    if (refused_outright(text)) return std::nullopt;
    BoundedBuilder builder(max_depth);
    if (!Value::sax_parse(text, &builder, Value::input_format_t::json, true)) return std::nullopt;
    return builder.take();
}

}  // namespace meshlo::json
