#include "core/json.hpp"
#include "shell/bridge.hpp"

namespace tallyjot {
namespace {

// The global object and the internal entry. Answers come back through
// _answer(id, ok, value), events through _emit(event, payload, source): every
// page hears every event through listen; currentWindow.listen hears only the
// events of its own window (and those that name no window).
constexpr const char* kCoreScript = R"JS(
(function () {
  if (window.__TALLYJOT_INTERNALS__) return;
  var LABEL = __LABEL__;
  var TOKEN = __TOKEN__;
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tallyjot;
  var post = channel ? channel.postMessage.bind(channel) : null;
  // This document's id: answers carry it and run only where it matches.
  var DOC = (function () {
    var bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    return Array.prototype.map.call(bytes, function (b) { return (b + 256).toString(16).slice(1); }).join("");
  })();
  var pending = new Map();
  var listeners = new Map();
  var ownListeners = new Map();
  var next = 1;
  function call(cmd, args) {
    return new Promise(function (resolve, reject) {
      if (!post) { reject("the shell's message channel is missing"); return; }
      var head = { id: next++, cmd: String(cmd) };
      var body = "";
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        head.bytes = true;
      } else if (args === undefined || args === null) {
        body = "{}";
      } else if (typeof args !== "object" || Array.isArray(args)) {
        reject("command arguments must be an object");
        return;
      }
      var id = head.id;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        if (!body && !head.bytes) body = JSON.stringify(args);
        post(TOKEN + "\n" + DOC + "\n" + JSON.stringify(head) + "\n" + body);
      } catch (e) {
        pending.delete(id);
        reject(String(e));
      }
    });
  }
  function answer(id, ok, value) {
    var p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    (ok ? p.resolve : p.reject)(value);
  }
  function emit(event, payload, source) {
    var handlers = Array.from(listeners.get(event) || []);
    if (source == null || source === LABEL) {
      handlers = handlers.concat(Array.from(ownListeners.get(event) || []));
    }
    handlers.forEach(function (h) {
      try { h({ event: event, payload: payload, source: source == null ? null : source }); } catch (e) { console.error(e); }
    });
  }
  function subscribe(table, event, handler) {
    return call("shell:event.listen", { event: event }).then(function () {
      var set = table.get(event);
      if (!set) { set = new Set(); table.set(event, set); }
      var entry = function (e) { handler(e); };
      set.add(entry);
      return function () {
        set.delete(entry);
        call("shell:event.unlisten", { event: event }).catch(function () {});
      };
    });
  }
  function listen(event, handler) { return subscribe(listeners, event, handler); }
  function op(name) { return function () { return call("shell:window." + name).then(function (v) { return v; }); }; }
  var internals = {};
  Object.defineProperty(internals, "invoke", { value: call, enumerable: true });
  Object.defineProperty(internals, "doc", { value: DOC });
  Object.defineProperty(internals, "_answer", { value: answer });
  Object.defineProperty(internals, "_emit", { value: emit });
  Object.defineProperty(window, "__TALLYJOT_INTERNALS__", { value: Object.freeze(internals) });
  var currentWindow = Object.freeze({
    label: LABEL,
    isVisible: op("is_visible"),
    show: function () { return call("shell:window.show").then(function () {}); },
    hide: function () { return call("shell:window.hide").then(function () {}); },
    setFocus: function () { return call("shell:window.set_focus").then(function () {}); },
    startDragging: function () { return call("shell:window.start_dragging").then(function () {}); },
    listen: function (event, handler) { return subscribe(ownListeners, event, handler); }
  });
  Object.defineProperty(window, "__TALLYJOT__", {
    value: Object.freeze({ invoke: call, currentWindow: currentWindow, listen: listen }),
    enumerable: true
  });
})();
)JS";

// Link handling of the URL opener: such links open in the system's handler,
// never in the webview; only the user's own click opens one, not a click
// that a script made.
constexpr const char* kOpenerScript = R"JS(
(function () {
  var internals = window.__TALLYJOT_INTERNALS__;
  if (!internals) return;
  var schemes = ["http:", "https:", "mailto:", "tel:"];
  document.addEventListener("click", function (e) {
    if (!e.isTrusted || e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var a = e.target && e.target.closest ? e.target.closest("a") : null;
    if (!a || !a.href) return;
    if (!(a.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    var url;
    try { url = new URL(a.href, window.location.href); } catch (err) { return; }
    if (url.origin === window.location.origin || schemes.indexOf(url.protocol) < 0) return;
    e.preventDefault();
    internals.invoke("shell:opener.open_url", { url: url.href }).catch(function (err) { console.error(err); });
  });
})();
)JS";

// Tells the shell once per page load that the window can take typing: its
// document has the focus and a text field in it has the keyboard focus. The
// message carries the window's token, as bridge calls do.
constexpr const char* kTypingReadyScript = R"JS(
(function () {
  var TOKEN = __TOKEN__;
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tallyjotTyping;
  if (!channel) return;
  var told = false;
  var textTypes = ["", "text", "search", "url", "email", "tel", "password", "number"];
  function typeable(el) {
    if (!el || el.disabled || el.readOnly) return false;
    if (el.isContentEditable || el.tagName === "TEXTAREA") return true;
    return el.tagName === "INPUT" && textTypes.indexOf((el.getAttribute("type") || "").toLowerCase()) >= 0;
  }
  function check() {
    if (told || !document.hasFocus() || !typeable(document.activeElement)) return;
    told = true;
    channel.postMessage(TOKEN + "\nready");
  }
  document.addEventListener("focusin", check, true);
  window.addEventListener("focus", check, true);
})();
)JS";

}  // namespace

std::string page_script(std::string_view window_label, std::string_view token) {
  auto literal = [](std::string_view text) {
    return Json(std::string(text)).dump(-1, ' ', true, Json::error_handler_t::replace);
  };
  std::string script(kCoreScript);
  script.replace(script.find("__LABEL__"), 9, literal(window_label));
  script.replace(script.find("__TOKEN__"), 9, literal(token));
  std::string typing(kTypingReadyScript);
  typing.replace(typing.find("__TOKEN__"), 9, literal(token));
  return script + kOpenerScript + typing;
}

bool is_typing_ready_message(std::string_view text, std::string_view token) {
  return !token.empty() && text.size() == token.size() + 6 &&
         text.substr(0, token.size()) == token && text.substr(token.size()) == "\nready";
}

}  // namespace tallyjot
