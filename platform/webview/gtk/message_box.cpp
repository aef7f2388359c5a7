// The message box on GTK 3: a message dialog of its own, outside any
// application.
#include <gtk/gtk.h>

#include "webview/message_box.hpp"

namespace webview {

bool show_message_box(const MessageBox& box) {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
                                             box.text.c_str());
  if (!box.detail.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", box.detail.c_str());
  }
  gtk_dialog_add_button(GTK_DIALOG(dialog), box.close.c_str(), GTK_RESPONSE_CLOSE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  gtk_window_set_title(GTK_WINDOW(dialog), box.title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // The window is taken off the screen before the caller goes on (or ends).
  while (gtk_events_pending()) gtk_main_iteration();
  return true;
}

}  // namespace webview
