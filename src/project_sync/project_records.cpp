/*
 * Describes the API's JSON records field by field and words the errors for replies that do not fit
 * them. read_reply parses a body and decodes it through these descriptions. When parsing fails,
 * reply_syntax_error rewrites the reader's text; when decoding fails, reply_record_error adds a
 * position to duplicate-field errors. Both compute positions by going over the original body
 * again, so they must be given the same bytes that were parsed.
 */
#include "project_sync/project_records.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "base/pattern.hpp"

namespace meshlo::project_sync {

using json::Missing;
using json::Record;

// The unused std::type_identity parameter only selects the overload, since functions cannot be
// overloaded on return type alone.
const Record<MeshloProjectApp>& record_of(std::type_identity<MeshloProjectApp>) {
    using R = MeshloProjectApp;
    // Built on the first call and shared by later ones, so the returned reference stays valid. In
    // the records of this file, the fields not marked required are the std::optional members; a
    // new plain member needs Missing::required if its absence is to fail the reply.
    static const auto record = Record<R>("MeshloProjectApp", [] { return R{}; })
                                   .field("id", &R::id, Missing::required)
                                   .field("name", &R::name, Missing::required)
                                   .field("publicPath", &R::publicPath)
                                   .field("deployedUrl", &R::deployedUrl)
                                   .field("generationTier", &R::generationTier)
                                   .field("updatedAt", &R::updatedAt);
    return record;
}

const Record<MeshloProjectBuild>& record_of(std::type_identity<MeshloProjectBuild>) {
    using R = MeshloProjectBuild;
    static const auto record = Record<R>("MeshloProjectBuild", [] { return R{}; })
                                   .field("id", &R::id, Missing::required)
                                   .field("appId", &R::appId, Missing::required)
                                   .field("status", &R::status)
                                   .field("validationStatus", &R::validationStatus)
                                   .field("generationTier", &R::generationTier)
                                   .field("updatedAt", &R::updatedAt);
    return record;
}

const Record<MeshloProjectSourceReadiness>& record_of(std::type_identity<MeshloProjectSourceReadiness>) {
    using R = MeshloProjectSourceReadiness;
    // `build` may be absent while `canPull` may not, so a reply cannot leave the pull verdict to
    // the member's default of false.
    static const auto record = Record<R>("MeshloProjectSourceReadiness", [] { return R{}; })
                                   .field("status", &R::status, Missing::required)
                                   .field("label", &R::label, Missing::required)
                                   .field("message", &R::message, Missing::required)
                                   .field("build", &R::build)
                                   .field("canPull", &R::canPull, Missing::required);
    return record;
}

const Record<MeshloProjectListItem>& record_of(std::type_identity<MeshloProjectListItem>) {
    using R = MeshloProjectListItem;
    static const auto record = Record<R>("MeshloProjectListItem", [] { return R{}; })
                                   .field("app", &R::app, Missing::required)
                                   .field("source", &R::source, Missing::required);
    return record;
}

const Record<MeshloProjectListResponse>& record_of(std::type_identity<MeshloProjectListResponse>) {
    using R = MeshloProjectListResponse;
    static const auto record = Record<R>("MeshloProjectListResponse", [] { return R{}; })
                                   .field("items", &R::items, Missing::required)
                                   .field("limit", &R::limit, Missing::required)
                                   .field("offset", &R::offset, Missing::required);
    return record;
}

const Record<MeshloSourcePackage>& record_of(std::type_identity<MeshloSourcePackage>) {
    using R = MeshloSourcePackage;
    static const auto record = Record<R>("MeshloSourcePackage", [] { return R{}; })
                                   .field("downloadUrl", &R::downloadUrl, Missing::required)
                                   .field("fileName", &R::fileName, Missing::required)
                                   .field("contentType", &R::contentType, Missing::required)
                                   .field("sizeBytes", &R::sizeBytes, Missing::required)
                                   .field("buildId", &R::buildId, Missing::required)
                                   .field("expiresAt", &R::expiresAt, Missing::required)
                                   .field("tokenScope", &R::tokenScope, Missing::required);
    return record;
}

const Record<MeshloSourcePullResponse>& record_of(std::type_identity<MeshloSourcePullResponse>) {
    using R = MeshloSourcePullResponse;
    // `app` and `sourcePackage` can be absent from a reply that decodes well, so test them before
    // use; `source` is there whenever decoding succeeds.
    static const auto record = Record<R>("MeshloSourcePullResponse", [] { return R{}; })
                                   .field("status", &R::status, Missing::required)
                                   .field("app", &R::app)
                                   .field("source", &R::source, Missing::required)
                                   .field("sourcePackage", &R::sourcePackage);
    return record;
}

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// " at line L column C" for the byte at `offset`, columns counted in bytes from 1; at the
// end of the body, the column is the last byte's (0 on an empty line).
std::string position_of(std::string_view body, std::size_t offset) {
    // For the body "{\n x}" and offset 3, one newline comes before, so the line is 2 and starts at
    // offset 2; the column is 3 - 2 + 1 = 2. At offset 5, the end, no 1 is added and the column is
    // 3, that of the "}".
    std::string_view before = body.substr(0, offset);
    std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    std::size_t column = offset - line_start + (offset < body.size() ? 1 : 0);
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Where a first complete JSON value ends, when the body begins with one.
std::optional<std::size_t> end_of_first_value(std::string_view body) {
    std::istringstream in{std::string(body)};
    try {
        json::Value ignored;
        in >> ignored;
    } catch (const json::Value::exception&) {
        // No complete value at the start: the caller goes on to match the reader's message
        // instead.
        return std::nullopt;
    }
    // tellg gives -1 once the stream has run into its end, which here means the value reached the
    // end of the body.
    auto at = in.tellg();
    return at < 0 ? body.size() : static_cast<std::size_t>(at);
}

// The offset of the closing quote of the first key in `body` (read as valid JSON) that
// repeats `key` in its object, for an object listed in `duplicates`.
std::optional<std::size_t> repeated_key_offset(std::string_view body, const json::DuplicateKeys& duplicates,
                                               const std::string& key) {
    // One open object or array. The stack of frames gives the path to the current position, so no
    // second parse into a tree is needed.
    struct Frame {
        bool object;
        std::string key;        // objects: the latest key
        std::size_t index = 0;  // arrays: the element under way
        std::set<std::string> seen;
        bool expecting_key = true;
    };
    std::vector<Frame> frames;
    // Builds the path of the innermost container from the frames around it; the last frame is left
    // out because its key is the one being tested. In {"items":[{"id":1,"id":2}]} the inner
    // object's path is "/items/0", so the lookup is for "/items/0/id" and the offset returned is
    // 21, the quote closing the second "id".
    const auto pointer = [&] {
        std::string p;
        for (std::size_t i = 0; i + 1 < frames.size(); ++i)
            p += "/" + (frames[i].object ? frames[i].key : std::to_string(frames[i].index));
        return p;
    };
    for (std::size_t at = 0; at < body.size(); ++at) {
        char c = body[at];
        if (c == '"') {
            // Steps over the whole string, so that braces and commas inside it are not taken for
            // structure. A backslash skips two bytes, which keeps an escaped quote from ending the
            // string. `at` is left on the closing quote.
            std::size_t start = ++at;
            while (at < body.size() && body[at] != '"') at += body[at] == '\\' ? 2 : 1;
            // Array elements and object values are strings too, but only one standing where a key
            // is due may go into `seen`.
            if (frames.empty() || !frames.back().object || !frames.back().expecting_key) continue;
            Frame& top = frames.back();
            top.key = std::string(body.substr(start, at - start));
            // Stays false until the next comma in this object, so a string value is not read as a
            // key.
            top.expecting_key = false;
            // The insert must come first: it records every key and fails only on a repeat. The
            // path test then passes over repeats of the same name in objects that are not listed.
            if (!top.seen.insert(top.key).second && top.key == key && duplicates.contains(pointer() + "/" + key))
                return at;
        } else if (c == '{' || c == '[') {
            frames.push_back(Frame{c == '{', {}, 0, {}, true});
        } else if (c == '}' || c == ']') {
            // The parent frame still holds the key or index of the container just closed; the
            // comma after it moves the parent on.
            if (!frames.empty()) frames.pop_back();
        } else if (c == ',' && !frames.empty()) {
            if (frames.back().object)
                frames.back().expecting_key = true;
            else
                ++frames.back().index;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string reply_record_error(std::string_view body, const json::DuplicateKeys& duplicates,
                               const std::string& record_message) {
    static const Pattern duplicate(R"(^duplicate field `(.*)`$)");
    auto m = duplicate.match(record_message);
    if (!m) return record_message;
    // Group 1 is the bare field name. If no matching repeat is found, the message goes back
    // without a position.
    auto at = repeated_key_offset(body, duplicates, (*m)[1]);
    return at ? record_message + position_of(body, *at) : record_message;
}

std::string reply_syntax_error(std::string_view body, const std::string& reader_message) {
    if (std::all_of(body.begin(), body.end(), is_json_space))
        return "EOF while parsing a value" + position_of(body, body.size());
    if (reader_message.starts_with("recursion limit") || body.starts_with("\xEF\xBB\xBF")) return reader_message;
    // For "{} x" the value ends at offset 2 and the space is skipped, leaving "x" at offset 3,
    // reported as column 4. If only spaces follow the value, the checks on the reader's message
    // below still apply.
    if (auto end = end_of_first_value(body)) {
        std::size_t at = *end;
        while (at < body.size() && is_json_space(body[at])) ++at;
        if (at < body.size()) return "trailing characters" + position_of(body, at);
    }
    if (reader_message.find("missing closing quote") != std::string::npos)
        return "EOF while parsing a string" + position_of(body, body.size());
    // Takes the word after "while parsing" to name what was cut short: "array" becomes "a list",
    // "value" becomes "a value", and any other word becomes "an object". The position is the end
    // of the body, not the one in the reader's message.
    static const Pattern end_of_input(R"(while parsing (\w+)[^-]*- unexpected end of input)");
    if (auto m = end_of_input.search(reader_message)) {
        const std::string what = (*m)[1] == "value" ? "a value" : (*m)[1] == "array" ? "a list" : "an object";
        return "EOF while parsing " + what + position_of(body, body.size());
    }
    // Line and column are copied from the reader's text here, not worked out by position_of.
    static const Pattern bad_utf8(R"(at line (\d+), column (\d+): .*ill-formed UTF-8)");
    if (auto m = bad_utf8.search(reader_message))
        return "invalid unicode code point at line " + (*m)[1] + " column " + (*m)[2];
    return reader_message;
}

}  // namespace meshlo::project_sync
