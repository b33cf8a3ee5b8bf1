/*
 * Reports files dragged in from other programs as enter, over, leave and drop events on the event
 * sink. The four signal handlers share one DropWatch per web view: motion and leave track the drag
 * above the view, while a drop first requests the file list and is reported only when the data
 * arrives. Drags without files fall through to the view's own handling.
 */
#include "platform/linux/window_file_drop.h"

#include "platform/linux/file_drop.h"

namespace corvelle::platform {

namespace {

struct DropWatch {
  EventSink* events = nullptr;
  // Both contexts are only compared by address to recognise a drag and are never dereferenced.
  // dropping is kept apart because a leave clears entered while a drop may still await its data.
  GdkDragContext* entered = nullptr;
  GdkDragContext* dropping = nullptr;
  DevicePoint drop_at;
};

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

// Only drags from other programs that carry files are ours; drags inside the
// page stay with WebKit.
bool carries_files(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list()) return true;
  }
  return false;
}

void emit(DropWatch* w, const char* type, const std::vector<std::string>& paths, DevicePoint at) {
  (void)w->events->emit(kFileDropEvent, file_drop_payload(type, paths, at));
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  if (!carries_files(context)) return FALSE;
  auto* w = static_cast<DropWatch*>(data);
  // Tells the source that a copy would be accepted; returning TRUE afterwards keeps later handlers
  // from giving another answer.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  DevicePoint at = to_device_pixels(x, y, gtk_widget_get_scale_factor(widget));
  emit(w, w->entered == context ? "over" : "enter", {}, at);
  w->entered = context;
  return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  auto* w = static_cast<DropWatch*>(data);
  // A drag that was never reported as entered passes on to the view.
  if (w->entered != context) return;
  w->entered = nullptr;
  emit(w, "leave", {}, {});
  g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  if (!carries_files(context)) return FALSE;
  auto* w = static_cast<DropWatch*>(data);
  w->dropping = context;
  // Kept because the data arrives in a later signal, and the drop event reports this position.
  w->drop_at = to_device_pixels(x, y, gtk_widget_get_scale_factor(widget));
  gtk_drag_get_data(widget, context, uri_list(), time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
  auto* w = static_cast<DropWatch*>(data);
  // Data that the view requested for itself is not touched.
  if (w->dropping != context) return;
  w->dropping = nullptr;
  std::vector<std::string> paths;
  const guchar* bytes = gtk_selection_data_get_data(selection);
  gint length = gtk_selection_data_get_length(selection);
  if (bytes && length > 0) paths = parse_uri_list({reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)});
  emit(w, "drop", paths, w->drop_at);
  // A list without usable paths still emits a drop, with no paths, but tells the source that it
  // failed. FALSE means the source must not delete its files.
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
}

}  // namespace

void watch_file_drops(WebKitWebView* view, EventSink& events) {
  auto* w = new DropWatch;
  w->events = &events;
  GtkWidget* widget = GTK_WIDGET(view);
  g_signal_connect(widget, "drag-motion", G_CALLBACK(on_motion), w);
  g_signal_connect(widget, "drag-leave", G_CALLBACK(on_leave), w);
  g_signal_connect(widget, "drag-drop", G_CALLBACK(on_drop), w);
  g_signal_connect(widget, "drag-data-received", G_CALLBACK(on_data), w);
  // Ties the state's life to the widget, which frees it at its end. The event sink is only pointed
  // to, so it must outlive the view.
  g_object_set_data_full(G_OBJECT(widget), "corvelle-file-drop", w, [](gpointer p) { delete static_cast<DropWatch*>(p); });
}

}  // namespace corvelle::platform
