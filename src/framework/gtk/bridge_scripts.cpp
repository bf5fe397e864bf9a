// Page side of the bridge. The page's world and the bridge world share only the DOM, so
// requests and replies travel as JSON texts in CustomEvent details on `document`:
//   request  "meshlo-ipc-request"  {"key","kind":"invoke","cmd","args","id"}
//   reply    "meshlo-ipc-reply"    {"id","reply"}  where reply is the native answer text
//            {"ok":<result>} or {"err":"<message>"}; a refused call gets no reply at all.
// Events: the native side calls window.__MESHLO_DISPATCH__(listenerId, payload).
#include "framework/gtk/bridge_scripts.hpp"

#include <nlohmann/json.hpp>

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
    let message;
    try { message = JSON.parse(event.detail); } catch { return; }
    const call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    let answer;
    try { answer = JSON.parse(message.reply); } catch { call.reject("malformed answer from the native side"); return; }
    if (Object.prototype.hasOwnProperty.call(answer, "ok")) call.resolve(answer.ok);
    else call.reject(String(answer.err));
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
  const dispatch = (id, payload) => {
    const handler = handlers.get(id);
    if (handler) handler(payload);
  };
  Object.defineProperty(window, "__MESHLO__", { value: Object.freeze({ invoke, listen, unlisten }) });
  Object.defineProperty(window, "__MESHLO_DISPATCH__", { value: dispatch });
})();
)JS";
}

std::string relay_script() {
    return R"JS((() => {
  document.addEventListener("meshlo-ipc-request", (event) => {
    const request = event.detail;
    if (typeof request !== "string") return;
    let id;
    try { id = JSON.parse(request).id; } catch { return; }
    window.webkit.messageHandlers.meshloIpc.postMessage(request).then((reply) => {
      if (typeof reply !== "string") return;
      document.dispatchEvent(new CustomEvent("meshlo-ipc-reply", { detail: JSON.stringify({ id, reply }) }));
    }, () => {});
  });
})();
)JS";
}

}  // namespace meshlo::framework::gtk
