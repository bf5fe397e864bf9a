// The page bridge and the asset scheme with a real web view: what our page can do, and
// what script of other frames, other origins or without the key cannot.
#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

#include "framework/core/capabilities.hpp"
#include "framework/gtk/large_replies.hpp"
#include "shell/desktop_session.hpp"
#include "shell/page_harness.hpp"

namespace meshlo::test {
namespace {

// Drives a real web view in the test's own process: PageHarness serves the files given to it, and
// page.run executes script in the page and returns its result as JSON. Commands travel from the
// page to the native side through invoke; events travel back through app().emit to listeners that
// note them in window.received. This page supplies an inline script, a child frame and two links
// for the tests to act on. A spin_until whose condition is never true is a fixed wait, used mostly
// to give something unwanted the time to happen.
const char* test_page = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>bridge test</title>
<script>window.inlineRan = true;</script>
<script src="/page.js"></script>
</head><body>
<iframe id="child" src="/child.html"></iframe>
<a id="docs" href="https://example.invalid/docs">docs</a>
<a id="local-file" href="file:///etc/passwd">file</a>
</body></html>)HTML";

// The page's own script also tries to open a window at once, with no user gesture.
const char* page_script = R"JS(window.selfRan = true;
window.received = [];
setTimeout(() => window.open("https://example.invalid/scripted", "_blank"), 0);
)JS";

// gtest builds the fixture anew for each test, so window.received, the listeners and the list of
// opened addresses start out empty. If the page does not load, the failed assertion in SetUp keeps
// the test body from running.
class PageBridgeTest : public ::testing::Test {
protected:
    // The script that has to run is a file of its own, since the page's policy stops inline
    // script.
    PageHarness page{{
        {"/index.html", {"text/html; charset=utf-8", test_page}},
        {"/page.js", {"text/javascript; charset=utf-8", page_script}},
        {"/child.html", {"text/html; charset=utf-8", "<!doctype html><p>child</p>"}},
    }};
    void SetUp() override { ASSERT_TRUE(page.wait_loaded()); }

    // What invoke settles with: ["ok", result] or ["err", typeof reason, reason].
    json::Value invoke(const std::string& cmd, const json::Value& args = json::Value::object()) {
        // dump() turns the command name and the arguments into JavaScript literals, so quotes or
        // backslashes in them cannot break the script. The catch makes a rejection an ordinary
        // result, and typeof tells a plain string from an Error object. For example,
        // invoke("hide_overlay") settles as ["ok", null].
        return page.run("try { return ['ok', await window.__MESHLO__.invoke(" + json::Value(cmd).dump() + ", " +
                        args.dump() + ")]; } catch (e) { return ['err', typeof e, e]; }");
    }
};

TEST_F(PageBridgeTest, InvokeAnswersResultsAndRejectsWithPlainStrings) {
    struct Case {
        std::string cmd;
        json::Value args;
        json::Value settled;
    };
    // The refusals for set_size, set_title and spawn are taken from the framework's own functions,
    // so the test checks which refusal the page gets without repeating its wording. Get_settings
    // with a capital letter shows that command names are matched by case.
    const std::vector<Case> cases = {
        {"plugin:app|version", json::Value::object(), {"ok", "2.0.0"}},
        {"plugin:app|name", json::Value::object(), {"ok", "Harlix Meshlo"}},
        {"hide_overlay", json::Value::object(), {"ok", nullptr}},
        {"set_secret",
         json::Value::object(),
         {"err", "string",
          "invalid args `name` for command `set_secret`: command set_secret missing required key name"}},
        {"Get_settings", json::Value::object(), {"err", "string", "Command Get_settings not found"}},
        {"plugin:window|set_size",
         json::Value::object(),
         {"err", "string", framework::core::not_offered("window", "set_size")}},
        {"plugin:window|set_title",
         json::Value::object(),
         {"err", "string",
          framework::core::check_permission("overlay", "window", "set_title", framework::core::PageOrigin::embedded)
              .refusal}},
        {"plugin:shell|spawn",
         json::Value::object(),
         {"err", "string",
          framework::core::check_permission("overlay", "shell", "spawn", framework::core::PageOrigin::embedded)
              .refusal}},
        {"plugin:opener|open_url",
         {{"url", "file:///etc/passwd"}},
         {"err", "string", "Not allowed to open url file:///etc/passwd"}},
    };
    for (const auto& c : cases) EXPECT_EQ(invoke(c.cmd, c.args), c.settled) << c.cmd;

    auto settings = invoke("get_settings");
    ASSERT_EQ(settings[0], "ok");
    EXPECT_EQ(settings[1]["hotkey"], "Super+H");
    // The refused file address above must not have reached the opener either.
    EXPECT_TRUE(page.opened().empty());
}

TEST_F(PageBridgeTest, WindowCommandsActOnTheCallingWindow) {
    // The window starts hidden. toggle_overlay answers with the new state, true for shown, while
    // show_overlay answers null and leaves a window that is already visible as it is.
    EXPECT_EQ(invoke("toggle_overlay"), json::Value({"ok", true}));
    EXPECT_TRUE(page.window().is_visible());
    EXPECT_EQ(invoke("show_overlay"), json::Value({"ok", nullptr}));
    EXPECT_TRUE(page.window().is_visible());
    EXPECT_EQ(invoke("toggle_overlay"), json::Value({"ok", false}));
    EXPECT_FALSE(page.window().is_visible());
}

TEST_F(PageBridgeTest, AnAnswerLargerThanAMessageArrivesWhole) {
    // Past the size where the answer is fetched rather than sent, with what JSON escapes.
    TempDir workspace;
    // Mixes characters that JSON escapes, letters of two and three UTF-8 bytes, an emoji that
    // JavaScript stores as two units, and U+2028, a line separator. The loop doubles the whole
    // text, so no character is cut, and ends with a size above three and at most six times
    // large_reply_bytes.
    std::string text = "\"quoted\" \\ back\tslash\n é ü 漢字 😀\u2028\n";
    while (text.size() <= 3 * framework::gtk::large_reply_bytes) text += text;
    // Binary mode keeps the newlines as they are. The stream is a temporary, so the file is
    // flushed and closed by the end of this statement, before it is read.
    std::ofstream(workspace.path() / "large.txt", std::ios::binary) << text;
    // The calls below name the file relative to the workspace, so the root has to be set first.
    ASSERT_EQ(invoke("set_workspace_root", {{"path", workspace.path().string()}})[0], "ok");

    EXPECT_EQ(invoke("read_text_file", {{"path", "large.txt"}}), json::Value({"ok", text}));
    // Calls answered meanwhile, small and large, each get their own answer.
    EXPECT_EQ(page.run(R"JS(const calls = [
            window.__MESHLO__.invoke("read_text_file", { path: "large.txt" }),
            window.__MESHLO__.invoke("plugin:app|name"),
            window.__MESHLO__.invoke("read_text_file", { path: "missing.txt" }).catch((e) => "refused"),
            window.__MESHLO__.invoke("read_text_file", { path: "large.txt" })];
        const [a, name, missing, b] = await Promise.all(calls);
        return [a.length === b.length && a === b, name, missing];)JS"),
              json::Value({true, "Harlix Meshlo", "refused"}));
}

TEST(LargeReplies, AHeldAnswerIsServedOnceAndOnlyUnderItsOwnPathUntilItsPageGoes) {
    namespace gtk = framework::gtk;
    // Only the addresses matter: they identify the owner of a held answer, so two variables of
    // equal value still stand for two pages.
    const int page = 0, other_page = 0;
    std::string path = gtk::hold_large_reply(&page, "answer");
    EXPECT_TRUE(path.starts_with(gtk::large_reply_prefix));
    std::string other = gtk::hold_large_reply(&other_page, "other");
    EXPECT_NE(other, path);
    // A path with the right prefix but an id that was not handed out yields nothing, and the held
    // answers stay in place.
    EXPECT_EQ(gtk::take_large_reply(std::string(gtk::large_reply_prefix) + "0"), std::nullopt);
    EXPECT_EQ(gtk::take_large_reply(path), "answer");
    // Taking an answer removes it, so the same path is empty the second time.
    EXPECT_EQ(gtk::take_large_reply(path), std::nullopt);

    std::string dropped = gtk::hold_large_reply(&page, "dropped");
    // Drops what this page still holds; the answer held for other_page must survive, as the last
    // line checks.
    gtk::drop_large_replies(&page);
    EXPECT_EQ(gtk::take_large_reply(dropped), std::nullopt);
    EXPECT_EQ(gtk::take_large_reply(other), "other");
}

TEST_F(PageBridgeTest, AReplyThePageCannotReadRejectsItsCall) {
    // The page's own JSON reader fails on the one reply, as it would on a text that is not JSON.
    auto settled = page.run(R"JS(const parse = JSON.parse;
        JSON.parse = (text) => {
            if (text.includes("Harlix Meshlo")) throw new SyntaxError("unreadable");
            return parse(text);
        };
        const timeout = new Promise((resolve) => setTimeout(() => resolve(["unanswered"]), 5000));
        const call = window.__MESHLO__.invoke("plugin:app|name").then((v) => ["ok", v], (e) => ["err", e]);
        try { return await Promise.race([call, timeout]); } finally { JSON.parse = parse; })JS");
    // The script races the call against a 5 s timer, so a call that is never settled shows up as
    // "unanswered" instead of stalling the test. The original JSON.parse is put back in the
    // finally block whatever the outcome.
    EXPECT_EQ(settled, json::Value({"err", "the answer could not be read from the native side (not a valid answer)"}));
    // One unreadable reply must not spoil the bridge: the same command succeeds once the reader
    // works again.
    EXPECT_EQ(invoke("plugin:app|name"), json::Value({"ok", "Harlix Meshlo"}));
}

TEST_F(PageBridgeTest, ACallNestedTooDeepIsRefused) {
    // The loop wraps the empty array 10,000 times, which gives 10,001 arrays inside each other,
    // far beyond the limit of 128 named in the refusal.
    auto settled = page.run(R"JS(let deep = [];
        for (let i = 0; i < 10000; ++i) deep = [deep];
        try { return ['ok', await window.__MESHLO__.invoke('get_settings', { deep })]; }
        catch (e) { return ['err', typeof e, String(e)]; })JS");
    EXPECT_EQ(settled, json::Value({"err", "string", "invalid request: nested deeper than 128 levels"}));
    EXPECT_EQ(invoke("get_settings")[0], "ok");
}

// Text cut inside a surrogate pair, as JSON.stringify writes it, is answered with U+FFFD in
// place of the lone half.
TEST_F(PageBridgeTest, ACallWithALoneSurrogateIsAnswered) {
    // slice(0, 1) keeps the first of the emoji's two UTF-16 units. It is appended once to an
    // argument and once to a command name, because the two are reported back by different
    // refusals; each call has its own 5 s limit.
    auto settled = page.run(R"JS(const cut = "\ud83d\ude00".slice(0, 1);
        const timeout = new Promise((resolve) => setTimeout(() => resolve(["unanswered"]), 5000));
        const calls = [window.__MESHLO__.invoke("plugin:opener|open_url", { url: "file:///x" + cut }),
                       window.__MESHLO__.invoke("Get_settings" + cut)];
        return Promise.all(calls.map((call) => Promise.race([call.then((v) => ["ok", v], (e) => ["err", e]), timeout])));)JS");
    // Both calls end in their usual refusals, so the repaired text went through the normal checks,
    // with one U+FFFD for the one lost half.
    EXPECT_EQ(settled, json::Value::array({json::Value({"err", "Not allowed to open url file:///x\uFFFD"}),
                                           json::Value({"err", "Command Get_settings\uFFFD not found"})}));
}

TEST_F(PageBridgeTest, SecurityPolicyStopsInlineScript) {
    // Both halves are needed: selfRan proves that script from a file does run, so the missing
    // inlineRan is due to the policy and not to a page without working script.
    EXPECT_EQ(page.run("return [window.selfRan === true, window.inlineRan === undefined];"), json::Value({true, true}));
    EXPECT_EQ(page.run("const r = await fetch('/page.js'); return [r.status, r.headers.get('content-type')];"),
              json::Value({200, "text/javascript; charset=utf-8"}));
    // A path that is not among the served files answers with a status the page can read; the fetch
    // itself does not fail.
    EXPECT_EQ(page.run("return (await fetch('/missing.js')).status;"), 404);
}

TEST_F(PageBridgeTest, OtherFramesAndCallsWithoutTheKeyGetNoAnswerAndRunNothing) {
    // The message handler lives in a world page scripts cannot reach; child frames get no API.
    EXPECT_EQ(page.run("return [typeof window.webkit?.messageHandlers?.meshloIpc,"
                       " typeof document.getElementById('child').contentWindow.__MESHLO__];"),
              json::Value({"undefined", "undefined"}));

    // A forged request with a wrong key, then one with no key at all: no reply, nothing shown.
    auto forged = page.run(R"JS(
        const replies = [];
        document.addEventListener("meshlo-ipc-reply", (e) => replies.push(e.detail));
        for (const key of ["0".repeat(64), undefined]) {
            document.dispatchEvent(new CustomEvent("meshlo-ipc-request", { detail: JSON.stringify(
                { key, kind: "invoke", cmd: "show_overlay", args: {}, id: 4242 }) }));
        }
        await new Promise((r) => setTimeout(r, 700));
        return replies;)JS");
    // The forged command is show_overlay because its effect can be seen from here: the window
    // starts hidden and must stay so. JSON.stringify leaves out a property that is undefined, so
    // the second request has no key field at all. The script waits 700 ms before returning, which
    // gives a late reply the time to be noticed.
    EXPECT_EQ(forged, json::Value::array());
    EXPECT_FALSE(page.window().is_visible());
}

TEST_F(PageBridgeTest, NavigationOffOurOriginIsRefusedAndOnlyClickedLinksReachTheOpener) {
    httplib::Server server;
    std::atomic<int> requests{0};
    // Counts each GET for any path, so a count of zero shows that the other origin was not even
    // contacted, which the unchanged page address alone would not tell.
    server.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_content("<!doctype html><script>window.webkit.messageHandlers.meshloIpc?.postMessage('x')</script>",
                        "text/html");
    });
    // The port is bound before the thread starts, so its number is known here and the socket
    // exists before the page is sent to it.
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    std::string other = "http://127.0.0.1:" + std::to_string(port) + "/";
    const std::string start = page.uri();

    // Three ways off the page's origin: another server, the page's own scheme with a different
    // host, and a local file.
    for (const std::string& target :
         {other, std::string("meshlo://elsewhere/index.html"), std::string("file:///etc/passwd")}) {
        // Assigning location.href only begins a navigation, so the address is compared after a
        // pause in which it could have taken effect.
        page.run("location.href = " + json::Value(target).dump() + "; return null;");
        spin_until([] { return false; }, 300ms);
        EXPECT_EQ(page.uri(), start) << target;
    }
    // A child frame is tried as well, since it could load the other origin without changing the
    // address of the main page.
    page.run("const f = document.createElement('iframe'); f.src = " + json::Value(other).dump() +
             "; document.body.appendChild(f); return null;");
    page.run("document.getElementById('docs').click(); document.getElementById('local-file').click(); return null;");
    spin_until([] { return false; }, 500ms);

    EXPECT_EQ(requests.load(), 0);
    EXPECT_EQ(page.uri(), start);
    // Only the web link arrives. The file link is missing, and so is the /scripted address that
    // page.js tried to open on loading without a user gesture.
    EXPECT_EQ(page.opened(), std::vector<std::string>{"https://example.invalid/docs"});
    // stop() makes listen_after_bind return so that the thread can be joined; destroying a thread
    // that is still joinable would end the whole test program. The checks above are EXPECTs, which
    // do not leave the test early and skip this.
    server.stop();
    serving.join();
}

TEST_F(PageBridgeTest, WindowOpenInAUserGestureHandsOnlyWebAddressesToTheOpener) {
    // page.click sends its press to the window at a position, unlike click() on an element, so the
    // window has to be on the screen.
    page.window().show();
    // One button per address, each opening it in a new browsing context when clicked.
    page.run(R"JS(
        const targets = ["https://example.invalid/clicked", "http://127.0.0.1:9/plain", "file:///etc/passwd",
                         "mailto:someone@example.invalid", "javascript:alert(1)"];
        targets.forEach((url, i) => {
            const button = document.createElement("button");
            button.style = `position:fixed; left:20px; top:${200 + i * 40}px; width:200px; height:30px`;
            button.onclick = () => {
                window.clicks = (window.clicks ?? 0) + 1;
                window.open(url, "_blank", "noopener,noreferrer");
            };
            document.body.appendChild(button);
        });
        return null;)JS");
    ASSERT_TRUE(spin_until([&] { return page.window().is_visible(); }, 5s));
    spin_until([] { return false; }, 300ms);
    // A press the busy window missed is pressed again; each button counts once.
    for (int i = 0; i < 5; ++i) {
        // The handler counts before it calls window.open, so a click is noticed even when its
        // address is refused. A further press is made only while the count is still short of i +
        // 1.
        auto counted = [&] { return page.run("return window.clicks ?? 0;") == i + 1; };
        for (int attempt = 0; attempt < 3 && !counted(); ++attempt) {
            // The middle of button i: 20 + 200 / 2 = 120 across, and 200 + i * 40 + 30 / 2 down.
            // Button 2 covers 280 to 310 and is pressed at 295.
            page.click(120, 215 + i * 40);
            spin_until(counted, 2s);
        }
    }
    spin_until([] { return false; }, 500ms);

    // Five counted clicks prove that each handler ran, so the addresses missing from the list
    // below were refused rather than never tried.
    EXPECT_EQ(page.run("return window.clicks;"), 5);
    EXPECT_EQ(page.opened(), (std::vector<std::string>{"https://example.invalid/clicked", "http://127.0.0.1:9/plain"}));
}

TEST_F(PageBridgeTest, EventsReachSubscribedListenersOnly) {
    // listen resolves to the number that unlisten later needs, together with the event name, to
    // remove this one listener.
    auto id =
        page.run("return await window.__MESHLO__.listen('test://ping', (p) => window.received.push(['ping', p]));");
    ASSERT_TRUE(id.is_number());
    EXPECT_TRUE(page.app().has_listener("test://ping"));
    EXPECT_FALSE(page.app().has_listener("test://other"));

    // Events may be emitted from a thread other than the one running the page. The payload is JSON
    // text, so {"n":1} arrives as an object and not as a string.
    std::thread worker([&] {
        page.app().emit("test://ping", std::string(R"({"n":1})"));
        page.app().emit("test://other", std::string("2"));
    });
    worker.join();
    auto received = [&] { return page.run("return window.received;"); };
    EXPECT_TRUE(spin_until([&] { return received().size() == 1; }, 5s));
    EXPECT_EQ(received(), json::Value::parse(R"([["ping",{"n":1}]])"));

    // The page's own emissions: to every listener, or to a window by its label.
    page.run(R"JS(const i = window.__MESHLO__.invoke;
        await i("plugin:event|emit", { event: "test://ping", payload: 2 });
        await i("plugin:event|emit_to", { target: "overlay", event: "test://ping", payload: 3 });
        await i("plugin:event|emit_to", { target: "elsewhere", event: "test://ping", payload: 4 });
        return null;)JS");
    // Only three of the four events so far may arrive: the one aimed at "elsewhere" names no
    // window of this program. The short wait that follows leaves time for it to turn up wrongly.
    EXPECT_TRUE(spin_until([&] { return received().size() == 3; }, 5s));
    spin_until([] { return false; }, 200ms);
    EXPECT_EQ(received(), json::Value::parse(R"([["ping",{"n":1}],["ping",2],["ping",3]])"));

    page.run("await window.__MESHLO__.unlisten('test://ping', " + id.dump() + "); return null;");
    EXPECT_FALSE(page.app().has_listener("test://ping"));
    page.app().emit("test://ping", std::string("5"));
    spin_until([] { return false; }, 300ms);
    // Still three: after unlisten the native side knows of no listener, and the event with payload
    // 5 goes nowhere.
    EXPECT_EQ(received().size(), 3u);
}

TEST_F(PageBridgeTest, EventsArriveInOrderAndALargePayloadWhole) {
    page.run("await window.__MESHLO__.listen('test://burst', (p) => window.received.push(p)); return null;");
    // Doubled until it is larger than 1 MiB, always as a whole, so its last character is complete.
    std::string text = "\"quoted\" \\ back\tslash\n é 漢字 😀\u2028\n";
    while (text.size() <= (1 << 20)) text += text;
    const int events = 300;
    std::thread worker([&] {
        for (int n = 0; n < events; ++n) page.app().emit("test://burst", std::to_string(n));
        // dump() makes the text a JSON string, as a payload must be JSON; the numbers above are
        // valid JSON as they stand.
        page.app().emit("test://burst", json::Value(text).dump());
    });
    worker.join();
    auto count = [&] { return page.run("return window.received.length;"); };
    // The 300 numbers and the one large text.
    ASSERT_TRUE(spin_until([&] { return count() == events + 1; }, 10s));
    // slice(0, -1) leaves out the large text. Comparing with === checks the order and also that
    // the payloads are numbers, not digits in a string.
    EXPECT_EQ(page.run("return window.received.slice(0, -1).every((p, i) => p === i);"), true);
    // The large payload was emitted last and must not overtake the small ones or be overtaken by
    // them.
    EXPECT_EQ(page.run("return window.received.at(-1);"), text);
}

TEST_F(PageBridgeTest, EventsOfSeveralNamesInOneBurstKeepTheirOrderAndPayloads) {
    page.run(R"JS(const listen = (event, who) =>
          window.__MESHLO__.listen(event, (p) => window.received.push([who, event.slice(7), p]));
        await listen('test://a', 'first');
        await listen('test://b', 'first');
        await listen('test://a', 'second');
        return null;)JS");
    // Payloads of every JSON kind, with the separators of the page's framing inside them; an
    // event no one listens to between two of one name.
    const std::vector<std::pair<std::string, std::string>> burst = {
        {"test://a", R"("a,b],[c")"}, {"test://a", R"([1,[2,3]])"},  {"test://b", R"({"k":"],["})"},
        {"test://a", "null"},         {"test://none", "0"},          {"test://a", "-1.5e3"},
        {"test://b", "true"},         {"test://b", R"("\"\\ é 😀")"}, {"test://a", "{}"},
    };
    std::thread worker([&] {
        for (const auto& [event, payload] : burst) page.app().emit(event, payload);
    });
    worker.join();
    // Rebuilds what the listeners should have noted: five events named a give two entries each,
    // three named b give one, and the one named none gives nothing, 13 in total.
    json::Value expected = json::Value::array();
    for (const auto& [event, payload] : burst) {
        std::string name = event.substr(7);
        if (name == "none") continue;
        expected.push_back({"first", name, json::Value::parse(payload)});
        if (name == "a") expected.push_back({"second", name, json::Value::parse(payload)});
    }
    auto received = [&] { return page.run("return window.received;"); };
    ASSERT_TRUE(spin_until([&] { return received().size() == expected.size(); }, 5s));
    // Payloads are compared as parsed values, so the spelling of a number such as -1.5e3 does not
    // matter.
    EXPECT_EQ(received(), expected);
}

// A call into the page is one task of the page: the handlers it runs share one microtask checkpoint.
const char* count_calls = R"JS(window.calls = 0;
window.inCall = false;
window.countCall = () => {
  if (window.inCall) return;
  window.inCall = true;
  window.calls++;
  queueMicrotask(() => { window.inCall = false; });
};
)JS";

TEST_F(PageBridgeTest, ABurstOfEventsIsOneCallIntoThePagePerTurnAndReachesEachListenerInOrder) {
    // count_calls goes first in the script because the listeners use its counter. The first
    // listener notes its payload and then throws at 3, so the totals below hold only if a failing
    // listener stops neither the second one nor the events that follow.
    page.run(std::string(count_calls) + R"JS(
        await window.__MESHLO__.listen('test://burst', (p) => {
          window.countCall();
          window.received.push(['a', p]);
          if (p === 3) throw new Error('a listener that fails');
        });
        await window.__MESHLO__.listen('test://burst', (p) => { window.countCall(); window.received.push(['b', p]); });
        return null;)JS");
    // Emitted from a worker and from the main thread with no turn of the main loop in between.
    const int from_worker = 1000, total = 1100;
    std::thread worker([&] {
        for (int n = 0; n < from_worker; ++n) page.app().emit("test://burst", std::to_string(n));
    });
    // Joining before the main thread emits fixes the order: 0 to 999 from the worker, then 1000 to
    // 1099 from here. A page.run in between would let the main loop turn and could split the
    // burst.
    worker.join();
    for (int n = from_worker; n < total; ++n) page.app().emit("test://burst", std::to_string(n));
    auto count = [&] { return page.run("return window.received.length;"); };
    ASSERT_TRUE(spin_until([&] { return count() == 2 * total; }, 10s));
    // inCall is cleared by a microtask, which runs only once the page's current call has finished,
    // so 1 means that the 2200 handler runs shared a single call.
    EXPECT_EQ(page.run("return window.calls;"), 1);
    // Entries alternate between the listeners: number 7 is odd, so it belongs to 'b' with payload
    // 3, right after the entry whose listener threw.
    EXPECT_EQ(page.run("return window.received.every(([who, p], i) => who === (i % 2 ? 'b' : 'a') && "
                       "p === Math.floor(i / 2));"),
              true);

    // The next burst is the next call.
    page.app().emit("test://burst", std::to_string(total));
    ASSERT_TRUE(spin_until([&] { return count() == 2 * total + 2; }, 5s));
    // The flag was cleared after the first burst, so the single later event counts as the second
    // call.
    EXPECT_EQ(page.run("return window.calls;"), 2);
}

}  // namespace
}  // namespace meshlo::test
