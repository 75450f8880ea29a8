// Prints the text another window holds as the X selection: the primary selection (what is
// selected) by default, the clipboard with "--clipboard". The end-to-end tests select a
// window's page with the keyboard and read what it shows with this, as a person copying it
// would. Exits 1 when no window holds text.
//
//   selection_text [--clipboard]
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    const bool clipboard = argc > 1 && std::strcmp(argv[1], "--clipboard") == 0;
    GtkClipboard* selection = gtk_clipboard_get(clipboard ? GDK_SELECTION_CLIPBOARD : GDK_SELECTION_PRIMARY);
    gchar* text = gtk_clipboard_wait_for_text(selection);
    if (text == nullptr) {
        return 1;
    }
    std::fputs(text, stdout);
    g_free(text);
    return 0;
}
