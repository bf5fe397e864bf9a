// A stand-in agent runtime for tests. It passes runtime validation (a version line, help
// that advertises "acp") and in "acp" mode answers protocol lines with scripted output.
//
// Environment:
//   FIXTURE_AGENT_DUMP   file to write "arg:<a>" and "env:<NAME>=<value>" lines into at start
//   FIXTURE_AGENT_INPUT  file to append every byte read on standard input to
//   FIXTURE_AGENT_EXIT   exit at once with this code
//   FIXTURE_AGENT_PROBE_DELAY_MS  answer the version probe only after this many milliseconds
// A user line's `content` selects the answer: "script", "overlong", "garbage", "deep",
// "grandchild", "pid", "exit <code>", "flood <count> <bytes>", "ping <count>", "ignore-input",
// "stream <text>" (the text word by word, one response line each), "say <line>" (written as it
// is), "warn <text>" (written to standard error), "long-line <MiB>" (one line that long, then a
// response), "stderr-flood <MiB>" (that much standard error in lines of 1,000 bytes, then
// "stderr flood done"), anything else is echoed.
// A content that holds the front end's context message selects by its request alone.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

extern char** environ;

namespace {

void out(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void err(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

std::string response(const std::string& content) {
    return nlohmann::json{{"type", "response"}, {"content", content}}.dump();
}

void dump_start(const char* path, int argc, char** argv) {
    std::ofstream f(path);
    for (int i = 1; i < argc; ++i) f << "arg:" << argv[i] << "\n";
    for (char** e = environ; *e; ++e) f << "env:" << *e << "\n";
}

void script() {
    for (const char* type : {"response", "assistant", "content_block_delta", "tool_use", "tool_call", "tool_start",
                             "tool_result", "tool_output", "tool_end", "tool_finished", "error"})
        out(nlohmann::json{{"type", type}, {"content", std::string("payload of ") + type}}.dump());
    out(R"({"type":"Response","content":"capital"})");
    out(R"({"type":7})");
    out("plain prose from the agent");
    out(R"({"type":"tool_use","name":"fetch","arguments":{"Authorization":"Bearer abc.def-ghi"},"apiKey" : "abc"})");
    err("boom\r\n");
    out(R"({"type":"response","content":"script done"})");
}

void overlong() {
    std::string big(16 * 1024 * 1024 + 1, 'x');
    std::fwrite(big.data(), 1, big.size(), stdout);
    out(R"(tail after the cut)");
    out(R"({"type":"response","content":"after overlong"})");
}

void long_line(long mib) {
    std::string piece(1024 * 1024, 'x');
    for (long i = 0; i < mib; ++i) std::fwrite(piece.data(), 1, piece.size(), stdout);
    out("");
    out(response("after long line"));
}

void stderr_flood(long mib) {
    std::string line = std::string(999, 'e') + "\n";
    for (long i = 0; i < mib * 1024 * 1024 / 1000; ++i) std::fwrite(line.data(), 1, line.size(), stderr);
    err("stderr flood done\n");
}

void garbage() {
    static const char binary[] = "\x00\xff\xfe{\x80\x81\"type\":\xc3";
    std::fwrite(binary, 1, sizeof binary - 1, stdout);
    out("");
    std::fputs("{\"type\":\"resp", stdout);
    std::fflush(stdout);
    usleep(20000);
    out("onse\",\"content\":\"joined\"}");
    out("{{{{ not json ]]]");
    out(R"({"type":"response","content":"garbage done"})");
}

void deep() {
    std::string nested = std::string(200, '[') + std::string(200, ']');
    out(R"({"type":"error","deep":)" + nested + "}");
    out(R"({"type":"response","content":"deep done"})");
}

void grandchild() {
    pid_t pid = fork();
    if (pid == 0) {
        // Holds no pipe of the agent, so only the group kill can end it.
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        for (;;) pause();
    }
    out(response("grandchild " + std::to_string(pid)));
}

std::int64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void flood(long count, long bytes) {
    std::string prefix = R"({"type":"response","content":")";
    std::string suffix = R"("})";
    long fill = bytes - static_cast<long>(prefix.size() + suffix.size()) - 1;
    std::string line = prefix + std::string(fill > 0 ? fill : 0, 'a') + suffix + "\n";
    for (long i = 0; i < count; ++i) std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    out(response("flood done"));
}

void ping(long count) {
    for (long i = 0; i < count; ++i) {
        out(nlohmann::json{{"type", "response"}, {"content", "ping"}, {"sentNs", now_ns()}}.dump());
        usleep(2000);
    }
    out(response("ping done"));
}

void stream(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find(' ', at + 1);
        if (end == std::string::npos) end = text.size();
        out(response(text.substr(at, end - at)));
        usleep(5000);
        at = end;
    }
}

// The user's own words inside a context message: what follows its last "User request:" line.
std::string request_of(const std::string& content) {
    const std::string marker = "\nUser request:\n";
    std::size_t at = content.rfind(marker);
    return at == std::string::npos ? content : content.substr(at + marker.size());
}

void answer(const std::string& message) {
    const std::string content = request_of(message);
    if (content == "script")
        script();
    else if (content == "overlong")
        overlong();
    else if (content == "garbage")
        garbage();
    else if (content == "deep")
        deep();
    else if (content == "grandchild")
        grandchild();
    else if (content == "pid")
        out(response("pid " + std::to_string(getpid())));
    else if (content.rfind("exit ", 0) == 0)
        std::exit(std::atoi(content.c_str() + 5));
    else if (content.rfind("flood ", 0) == 0) {
        long count = 0, bytes = 0;
        std::sscanf(content.c_str() + 6, "%ld %ld", &count, &bytes);
        flood(count, bytes);
    } else if (content.rfind("ping ", 0) == 0)
        ping(std::atol(content.c_str() + 5));
    else if (content.rfind("stream ", 0) == 0)
        stream(content.substr(7));
    else if (content.rfind("long-line ", 0) == 0)
        long_line(std::atol(content.c_str() + 10));
    else if (content.rfind("stderr-flood ", 0) == 0)
        stderr_flood(std::atol(content.c_str() + 13));
    else if (content.rfind("say ", 0) == 0)
        out(content.substr(4));
    else if (content.rfind("warn ", 0) == 0)
        err(content.substr(5) + "\n");
    else if (content == "ignore-input") {
        out(response("ignoring input"));
        for (;;) pause();
    } else
        out(response("echo: " + message));
}

int acp(const char* input_log) {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (input_log) {
            std::ofstream f(input_log, std::ios::app | std::ios::binary);
            f << line << (std::cin.eof() ? "" : "\n");
        }
        auto msg = nlohmann::json::parse(line, nullptr, false);
        if (!msg.is_object()) continue;
        std::string type = msg.value("type", "");
        if (type == "cancel")
            out(response("cancelled"));
        else if (type == "user")
            answer(msg.value("content", ""));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string first = argc > 1 ? argv[1] : "";
    if (first == "--version" || first == "version") {
        if (const char* delay = std::getenv("FIXTURE_AGENT_PROBE_DELAY_MS")) usleep(std::atoi(delay) * 1000);
        out("Hermes Agent v0.9.0");
        return 0;
    }
    if (first == "--help" || first == "help") {
        out("usage: hermes [command]\n\ncommands:\n  acp     run the agent protocol on standard input and output");
        return 0;
    }
    if (first != "acp") return 2;
    if (argc > 2 && std::string(argv[2]) == "--help") {
        out("usage: hermes acp");
        return 0;
    }
    if (const char* dump = std::getenv("FIXTURE_AGENT_DUMP")) dump_start(dump, argc, argv);
    if (const char* code = std::getenv("FIXTURE_AGENT_EXIT")) {
        err("exiting at once\n");
        return std::atoi(code);
    }
    return acp(std::getenv("FIXTURE_AGENT_INPUT"));
}
