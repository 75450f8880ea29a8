// A small window whose one button can be dragged onto another window: it offers the files
// named on its command line as "text/uri-list", as a file manager does (an argument that
// holds "://" is offered as the address it is, as a browser offers a link). The window is
// titled "Drag source"; the end-to-end tests place it and drag its button with xdotool.
//
//   drag_source FILE|ADDRESS...
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> uris;

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer) {
    std::vector<gchar*> list;
    for (auto& uri : uris) {
        list.push_back(uri.data());
    }
    list.push_back(nullptr);
    gtk_selection_data_set_uris(selection, list.data());
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    for (int index = 1; index < argc; ++index) {
        if (std::string(argv[index]).find("://") != std::string::npos) {
            uris.emplace_back(argv[index]);
            continue;
        }
        gchar* uri = g_filename_to_uri(argv[index], nullptr, nullptr);
        if (uri != nullptr) {
            uris.emplace_back(uri);
            g_free(uri);
        }
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
    GtkWidget* button = gtk_button_new_with_label("Drag me");
    GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(button, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    g_signal_connect(button, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
    gtk_container_add(GTK_CONTAINER(window), button);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
