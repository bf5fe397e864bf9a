#pragma once
// Writes a YAML document event by event (libyaml's emitter): block style, UTF-8 kept as is,
// no line wrapping. Every call answers whether the emitter took the event.
#include <memory>
#include <string>

struct yaml_emitter_s;

namespace meshlo {

class YamlWriter {
public:
    YamlWriter();
    ~YamlWriter();
    YamlWriter(const YamlWriter&) = delete;
    YamlWriter& operator=(const YamlWriter&) = delete;

    bool begin();  // the stream and its one document
    bool end();
    bool begin_mapping();
    bool end_mapping();
    bool begin_sequence();
    bool end_sequence();
    // A text that reads back as the same text: quoted when it would read as something else.
    // False for text that is not UTF-8.
    bool scalar(const std::string& value);

    // What the emitter refused, after a call answered false.
    std::string problem() const;
    std::string take() { return std::move(text_); }

private:
    struct Deleter {
        void operator()(yaml_emitter_s* emitter) const;
    };
    std::string text_;
    std::string refused_;  // what this class refused before the emitter saw it
    std::unique_ptr<yaml_emitter_s, Deleter> emitter_;
};

}  // namespace meshlo
