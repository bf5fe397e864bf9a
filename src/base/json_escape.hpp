#pragma once
// JSON string literals for large texts (agent lines, file contents, terminal output),
// written byte for byte as the JSON kit's compact writer writes them, sixteen bytes at a time.
#include <string>
#include <string_view>

namespace meshlo::json {

// Appends `text` as a JSON string literal: quotes around it, \" \\ \b \f \n \r \t and
// \u00XX (lower-case hex) for the other control characters, every other byte as it is.
// Invalid UTF-8 is replaced as the compact writer replaces it.
void append_quoted(std::string& out, std::string_view text);

// The same for a text already known to be well-formed UTF-8 (not checked again).
void append_quoted_valid(std::string& out, std::string_view utf8);

std::string quoted(std::string_view text);

// Turns escapes of unpaired surrogates ("\ud800": JavaScript text cut inside a pair, which no
// reader takes) into escapes of U+FFFD in the JSON text `text`. False when there were none.
bool replace_lone_surrogate_escapes(std::string& text);

// Turns `text` into its literal, inside its own buffer when the capacity leaves room for
// the quotes and escapes, so that a large text never exists twice.
void quote_in_place(std::string& text);

}  // namespace meshlo::json
