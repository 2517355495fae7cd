// The floors of the speed benchmark: what GTK and WebKitGTK need at least,
// with nothing of the program in between. Each mode prints one line per
// measurement on standard output.
//
//   floor_page page              one window with one small page from a custom
//                                scheme, hidden as the program's settings
//                                window is in background mode; "loaded <ms>" once the page
//                                has loaded (ms since the process started),
//                                then it idles until it is ended
//   floor_page related <n>       n times: a new window whose view is related
//                                to an already loaded one (same web process);
//                                "view <ms>" from building it until its text
//                                field has the focus in the focused window
//   floor_page process <n>       the same with a view in a new web process
//   floor_page key               the related view, opened by a press of
//                                Ctrl+Shift+M (grabbed as the program grabs its
//                                shortcut): "armed" once the first view has
//                                loaded, then "ready" each time a press's view
//                                has its field focused; the view then closes
//   floor_page script <n> <path> n times in a related view: load the
//                                embedded page script at path (or an empty
//                                one for "-") as a classic script, as the
//                                pages do; "script <total> <parse+eval>"
//   floor_page module <n> <path> the same, imported as a module script

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "shell/app_protocol.hpp"

// Xlib last: it defines Status as a macro.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#undef Status

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point kStart = Clock::now();

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// A text field that reports once it has the focus in a focused document;
// the same rule the program's windows use for "ready for typing".
constexpr const char* kFieldPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>floor</title></head>
<body style="margin:0"><textarea id="field" autofocus></textarea>
<script>
  var told = false;
  function check() {
    if (told || !document.hasFocus() || document.activeElement !== document.getElementById("field")) return;
    told = true;
    window.webkit.messageHandlers.floor.postMessage("ready");
  }
  document.addEventListener("focusin", check, true);
  window.addEventListener("focus", check, true);
  document.getElementById("field").focus();
  check();
</script></body></html>)HTML";

// Loads a classic script and reports the time it took, twice: the
// scheme's answers are not in the resource timings, and the script's bytes
// come from memory.
std::string classic_script_page(const std::string& src) {
  return R"HTML(<!doctype html><html><head><meta charset="utf-8"><title>floor</title></head><body>
<script>window.floorStart = performance.now();</script>
<script src=")HTML" +
         src + R"HTML("></script>
<script>
  const took = performance.now() - window.floorStart;
  window.webkit.messageHandlers.floor.postMessage(JSON.stringify({ total: took, run: took }));
</script></body></html>)HTML";
}

// Imports a module and reports the whole time and the part after its bytes
// arrived (parse, link and evaluation).
std::string script_page(const std::string& src) {
  return R"HTML(<!doctype html><html><head><meta charset="utf-8"><title>floor</title></head><body>
<script type="module">
  const src = )HTML" +
         std::string("\"") + src + "\"" + R"HTML(;
  const t0 = performance.now();
  await import(src);
  const t1 = performance.now();
  const entry = performance.getEntriesByType("resource").find((e) => e.name.endsWith(src));
  const arrived = entry ? entry.responseEnd : t0;
  window.webkit.messageHandlers.floor.postMessage(JSON.stringify({ total: t1 - t0, run: t1 - arrived }));
</script></body></html>)HTML";
}

tallyjot::AssetTable g_assets;

void answer(WebKitURISchemeRequest* request, const std::string& type, std::string body) {
  auto* kept = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      kept->data(), kept->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, kept);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)),
                                   type.c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// floor://localhost/field, /script?src=..., /module?src=..., /empty.js, /assets/... (the
// embedded page files).
void on_request(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  if (path == "/field") return answer(request, "text/html", kFieldPage);
  if (path == "/empty.js") return answer(request, "text/javascript", "window.empty = true;\n");
  if (path == "/script" || path == "/module") {
    auto at = uri.find("src=");
    const std::string src = at == std::string::npos ? "/empty.js" : uri.substr(at + 4);
    return answer(request, "text/html",
                  path == "/script" ? classic_script_page(src) : script_page(src));
  }
  tallyjot::Served served = tallyjot::serve(g_assets, std::string(tallyjot::kAppOrigin) + path);
  answer(request, served.content_type, std::move(served.body));
}

struct Probe {
  std::string message;
};

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  gchar* text = jsc_value_to_string(value);
  static_cast<Probe*>(data)->message = text ? text : "";
  g_free(text);
}

bool pump_until(const std::function<bool()>& done, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

struct View {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  Probe probe;
};

// A window with a view; related_to shares its web process.
View* open_view(WebKitWebContext* context, WebKitWebView* related_to, const char* url, bool shown,
                int width, int height) {
  auto* v = new View;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "floor");
  g_signal_connect(content, "script-message-received::floor", G_CALLBACK(on_message), &v->probe);
  if (related_to != nullptr) {
    v->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related_to,
                                           "user-content-manager", content, nullptr));
  } else {
    v->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                           "user-content-manager", content, nullptr));
  }
  g_object_unref(content);
  v->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(v->window), width, height);
  gtk_container_add(GTK_CONTAINER(v->window), GTK_WIDGET(v->view));
  webkit_web_view_load_uri(v->view, url);
  if (shown) {
    gtk_widget_show_all(v->window);
    gtk_window_present(GTK_WINDOW(v->window));
  } else {
    gtk_widget_show(GTK_WIDGET(v->view));
  }
  return v;
}

void close_view(View* v) {
  gtk_widget_destroy(v->window);
  pump_until([] { return false; }, 50);
  delete v;
}

WebKitWebContext* make_context() {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "floor", on_request, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(
      webkit_web_context_get_security_manager(context), "floor");
  return context;
}

// The first view, hidden as the program's settings window is in background
// mode, once its page has loaded; null when it never does.
View* open_loaded_view(WebKitWebContext* context) {
  View* v = open_view(context, nullptr, "floor://localhost/field", false, 620, 640);
  bool loaded = false;
  g_signal_connect(v->view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer done) {
                     if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                   }),
                   &loaded);
  // The signal's flag lives here: disconnect before leaving.
  const bool ok = pump_until([&] { return loaded; }, 20000);
  g_signal_handlers_disconnect_by_data(v->view, &loaded);
  return ok ? v : nullptr;
}

int run_page() {
  WebKitWebContext* context = make_context();
  View* v = open_loaded_view(context);
  if (v == nullptr) return 1;
  std::printf("loaded %.1f\n", ms_between(kStart, Clock::now()));
  std::fflush(stdout);
  gtk_main();
  return 0;
}

// n new views, each timed until its page reports; the first, loaded view
// stays hidden like the program's settings window.
int run_views(int n, bool related, const std::string& script, const char* loader = "script") {
  WebKitWebContext* context = make_context();
  View* first = open_loaded_view(context);
  if (first == nullptr) return 1;
  const std::string url = script.empty() ? "floor://localhost/field"
                                         : std::string("floor://localhost/") + loader +
                                               "?src=" + (script == "-" ? "/empty.js" : script);
  for (int i = 0; i < n; ++i) {
    auto t0 = Clock::now();
    View* v =
        open_view(context, related ? first->view : nullptr, url.c_str(), script.empty(), 620, 260);
    if (!pump_until([&] { return !v->probe.message.empty(); }, 20000)) return 1;
    if (script.empty()) {
      std::printf("view %.1f\n", ms_between(t0, Clock::now()));
    } else {
      const std::string& m = v->probe.message;
      double total = std::strtod(m.c_str() + m.find("\"total\":") + 8, nullptr);
      double run = std::strtod(m.c_str() + m.find("\"run\":") + 6, nullptr);
      std::printf("script %.1f %.1f\n", total, run);
    }
    std::fflush(stdout);
    close_view(v);
  }
  return 0;
}

GdkFilterReturn count_press(GdkXEvent* native, GdkEvent*, gpointer presses) {
  if (static_cast<XEvent*>(native)->type != KeyPress) return GDK_FILTER_CONTINUE;
  ++*static_cast<int*>(presses);
  return GDK_FILTER_REMOVE;
}

int run_key() {
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  const KeyCode m = XKeysymToKeycode(display, XK_m);
  for (unsigned lock :
       {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)}) {
    XGrabKey(display, m, ControlMask | ShiftMask | lock, DefaultRootWindow(display), False,
             GrabModeAsync, GrabModeAsync);
  }
  int presses = 0;
  gdk_window_add_filter(nullptr, count_press, &presses);
  WebKitWebContext* context = make_context();
  View* first = open_loaded_view(context);
  if (first == nullptr) return 1;
  std::printf("armed\n");
  std::fflush(stdout);
  for (;;) {
    const int seen = presses;
    pump_until([&] { return presses > seen; }, 1 << 30);
    View* v = open_view(context, first->view, "floor://localhost/field", true, 620, 260);
    if (!pump_until([&] { return !v->probe.message.empty(); }, 20000)) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    close_view(v);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr,
                 "usage: floor_page page | related <n> | process <n> | key | script|module <n> "
                 "<path> (needs a display)\n");
    return 2;
  }
  g_assets = tallyjot::generated_assets();
  const std::string mode = argv[1];
  const int n = argc > 2 ? std::atoi(argv[2]) : 20;
  if (mode == "page") return run_page();
  if (mode == "related") return run_views(n, true, "");
  if (mode == "process") return run_views(n, false, "");
  if (mode == "key") return run_key();
  if ((mode == "script" || mode == "module") && argc > 3)
    return run_views(n, true, argv[3], mode == "script" ? "script" : "module");
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
