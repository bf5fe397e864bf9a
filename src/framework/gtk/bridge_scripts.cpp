// Page side of the bridge. The page's world and the bridge world share only the DOM, so
// requests and replies travel as JSON texts in CustomEvent details on `document`:
//   request  "meshlo-ipc-request"  {"key","kind":"invoke","cmd","args","id"}
//   reply    "meshlo-ipc-reply"    the native answer text, {"id":<id>,"ok":<result>} or
//            {"id":<id>,"err":"<message>"}; a refused call gets no reply at all.
//   settled  "meshlo-ipc-settled"  the call's id, right after its reply: a call the reply
//            did not settle (a text that is not such an answer) is rejected then.
// A large answer comes to the relay as a path on our origin instead of its text; the relay
// fetches the text from there once, and the page sees the same reply.
// Events: the native side calls window.__MESHLO_DISPATCH__([[[listenerId, ...], payload, ...], ...])
// with all the events queued when its main loop got to them, in runs of one event name.
#include "framework/gtk/bridge_scripts.hpp"

#include <nlohmann/json.hpp>

#include "framework/gtk/page_source.hpp"

namespace meshlo::framework::gtk {

std::string page_api_script(const std::string& key) {
    return "(() => {\n"
           "  const key = " +
           nlohmann::json(key).dump() + ";\n" + R"JS(
  const pending = new Map();
  const handlers = new Map();
  let nextCall = 1;
  let nextListener = 1;
  document.addEventListener("meshlo-ipc-reply", (event) => {
    if (typeof event.detail !== "string") return;
    let answer;
    try { answer = JSON.parse(event.detail); } catch { return; }
    const call = pending.get(answer?.id);
    if (!call) return;
    pending.delete(answer.id);
    if (Object.prototype.hasOwnProperty.call(answer, "ok")) call.resolve(answer.ok);
    else call.reject(String(answer.err));
  });
  document.addEventListener("meshlo-ipc-settled", (event) => {
    const id = Number(event.detail);
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    call.reject("the answer could not be read from the native side (not a valid answer)");
  });
  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    const id = nextCall++;
    pending.set(id, { resolve, reject });
    const request = JSON.stringify({ key, kind: "invoke", cmd: String(cmd), args: args ?? {}, id });
    document.dispatchEvent(new CustomEvent("meshlo-ipc-request", { detail: request }));
  });
  const listen = (event, handler) => {
    const id = nextListener++;
    handlers.set(id, handler);
    return invoke("plugin:event|listen", { event, handler: id }).then(() => id, (reason) => {
      handlers.delete(id);
      throw reason;
    });
  };
  const unlisten = (event, id) => {
    handlers.delete(id);
    return invoke("plugin:event|unlisten", { event, eventId: id });
  };
  // One call brings every event queued since the last, in order, as runs of events of one
  // name: [[listener, ...], payload, ...]. Each event reaches each of its listeners in turn,
  // all of them with the one payload parsed; a handler that throws is reported and the next
  // one still runs.
  const dispatch = (runs) => {
    for (const run of runs) {
      const ids = run[0];
      for (let i = 1; i < run.length; i++) {
        const payload = run[i];
        for (let j = 0; j < ids.length; j++) {
          const handler = handlers.get(ids[j]);
          if (!handler) continue;
          try { handler(payload); } catch (error) { queueMicrotask(() => { throw error; }); }
        }
      }
    }
  };
  Object.defineProperty(window, "__MESHLO__", { value: Object.freeze({ invoke, listen, unlisten }) });
  Object.defineProperty(window, "__MESHLO_DISPATCH__", { value: dispatch });
})();
)JS";
}

std::string relay_script() {
    return "(() => {\n"
           "  const origin = " +
           nlohmann::json(std::string(page_origin.substr(0, page_origin.size() - 1))).dump() + ";\n" + R"JS(
  const deliver = (id, reply) => {
    document.dispatchEvent(new CustomEvent("meshlo-ipc-reply", { detail: reply }));
    document.dispatchEvent(new CustomEvent("meshlo-ipc-settled", { detail: String(id) }));
  };
  const fetchAnswer = async (path) => {
    const response = await fetch(origin + path, { cache: "no-store" });
    if (!response.ok) throw new Error(`status ${response.status}`);
    return response.text();
  };
  document.addEventListener("meshlo-ipc-request", (event) => {
    const request = event.detail;
    if (typeof request !== "string") return;
    let id;
    try { id = JSON.parse(request).id; } catch { return; }
    window.webkit.messageHandlers.meshloIpc.postMessage(request).then((reply) => {
      if (typeof reply !== "string") return;  // a refused call
      if (reply.startsWith("{")) return deliver(id, reply);
      fetchAnswer(reply).then((text) => deliver(id, text), (reason) => deliver(id,
        JSON.stringify({ id, err: `the answer could not be read from the native side (${reason.message})` })));
    }, () => {});
  });
})();
)JS";
}

}  // namespace meshlo::framework::gtk
