/*
 * Turns calls into libyaml events and gathers the emitter's output in `text_`. The calls must nest
 * as the document does: `begin`, one root value, `end`, with a mapping's keys and values
 * alternating inside it. The emitter holds events and output back, so the text is complete only
 * once `end` has answered true. After a false answer, `problem` tells why.
 */
#include "base/yaml_writer.hpp"

#include <climits>
#include <yaml.h>

#include "base/pattern.hpp"
#include "base/text.hpp"

namespace meshlo {

namespace {

// Texts that a YAML reader would take for a null, a boolean, a number, a date, or the
// YAML 1.1 value (`=`) and merge (`<<`) keys.
bool reads_as_non_string(const std::string& s) {
    // Needless quotes do not change the text, so the branches are wide: `12:30` is caught as a
    // base-60 number and `2024-99-99` as a date.
    static const Pattern special(
        "|~|=|<<|null|Null|NULL|y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF"
        "|[-+]?(\\.[0-9]+|[0-9][0-9_]*(\\.[0-9_]*)?)([eE][-+]?[0-9]+)?"
        "|[-+]?0x[0-9a-fA-F_]+|0o[0-7_]+|[-+]?0b[01_]+"
        "|[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+(\\.[0-9_]*)?"
        "|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)"
        "|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}.*");
    return special.matches(s);
}

int append(void* data, unsigned char* buffer, size_t size) {
    static_cast<std::string*>(data)->append(reinterpret_cast<char*>(buffer), size);
    // 1 tells libyaml that the write succeeded.
    return 1;
}

// The emitter takes over the event even when it fails, so callers must not delete it.
bool emit(yaml_emitter_t& emitter, yaml_event_t& e) { return yaml_emitter_emit(&emitter, &e) != 0; }

}  // namespace

void YamlWriter::Deleter::operator()(yaml_emitter_s* emitter) const {
    // Frees the emitter's buffers but not the struct itself, which the constructor allocated with
    // `new`.
    yaml_emitter_delete(emitter);
    delete emitter;
}

YamlWriter::YamlWriter() : emitter_(new yaml_emitter_t{}) {
    yaml_emitter_initialize(emitter_.get());
    // The emitter keeps the address of `text_`, so this object must not change its place in
    // memory.
    yaml_emitter_set_output(emitter_.get(), &append, &text_);
    yaml_emitter_set_unicode(emitter_.get(), 1);
    yaml_emitter_set_width(emitter_.get(), -1);
}

YamlWriter::~YamlWriter() = default;

bool YamlWriter::begin() {
    yaml_event_t e;
    yaml_stream_start_event_initialize(&e, YAML_UTF8_ENCODING);
    if (!emit(*emitter_, e)) return false;
    // The final 1 makes the document start implicit, so no `---` line is written.
    yaml_document_start_event_initialize(&e, nullptr, nullptr, nullptr, 1);
    return emit(*emitter_, e);
}

bool YamlWriter::end() {
    yaml_event_t e;
    yaml_document_end_event_initialize(&e, 1);
    if (!emit(*emitter_, e)) return false;
    yaml_stream_end_event_initialize(&e);
    return emit(*emitter_, e);
}

bool YamlWriter::begin_mapping() {
    yaml_event_t e;
    yaml_mapping_start_event_initialize(&e, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE);
    return emit(*emitter_, e);
}

bool YamlWriter::end_mapping() {
    yaml_event_t e;
    yaml_mapping_end_event_initialize(&e);
    return emit(*emitter_, e);
}

bool YamlWriter::begin_sequence() {
    yaml_event_t e;
    yaml_sequence_start_event_initialize(&e, nullptr, nullptr, 1, YAML_BLOCK_SEQUENCE_STYLE);
    return emit(*emitter_, e);
}

bool YamlWriter::end_sequence() {
    yaml_event_t e;
    yaml_sequence_end_event_initialize(&e);
    return emit(*emitter_, e);
}

bool YamlWriter::scalar(const std::string& value) {
    // `true` goes out as `'true'`. For other texts the emitter picks the style, and still quotes
    // what the plain style cannot hold.
    bool quote = reads_as_non_string(value);
    yaml_event_t e;
    // libyaml takes only UTF-8 (and no text longer than an int counts); its own check lets
    // encoded surrogates through, which it writes as escapes no reader takes.
    if (value.size() > INT_MAX || !text::is_valid_utf8(value) ||
        !yaml_scalar_event_initialize(&e, nullptr, nullptr,
                                      reinterpret_cast<yaml_char_t*>(const_cast<char*>(value.data())),
                                      static_cast<int>(value.size()), quote ? 0 : 1, 1,
                                      quote ? YAML_SINGLE_QUOTED_SCALAR_STYLE : YAML_ANY_SCALAR_STYLE)) {
        refused_ = "a text to write is not UTF-8";
        return false;
    }
    return emit(*emitter_, e);
}

std::string YamlWriter::problem() const {
    // A text refused in `scalar` never reached the emitter, which knows nothing of it. `refused_`
    // is not cleared, so it stays the answer from then on.
    if (!refused_.empty()) return refused_;
    return emitter_->problem ? emitter_->problem : "emitter error";
}

}  // namespace meshlo
