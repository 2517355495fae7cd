#include "platform/linux/script_alert.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>

namespace tallyjot {

void show_script_alert(GtkWindow* parent, WebKitScriptDialog* alert, const std::string& title,
                       std::function<void()> answered) {
  GtkWidget* box = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_OTHER, GTK_BUTTONS_OK, "%s", webkit_script_dialog_get_message(alert));
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  struct Open {
    std::function<void()> answered;
    WebKitScriptDialog* alert;
  };
  g_signal_connect_data(
      box, "response", G_CALLBACK(+[](GtkDialog* dialog, gint, gpointer data) {
        auto* open = static_cast<Open*>(data);
        if (open->answered) std::exchange(open->answered, nullptr)();
        webkit_script_dialog_close(open->alert);
        gtk_widget_destroy(GTK_WIDGET(dialog));
      }),
      new Open{std::move(answered), webkit_script_dialog_ref(alert)},
      +[](gpointer data, GClosure*) {
        auto* open = static_cast<Open*>(data);
        webkit_script_dialog_unref(open->alert);
        delete open;
      },
      static_cast<GConnectFlags>(0));
  gtk_widget_show(box);
}

}  // namespace tallyjot
