/*
 * Runs the application's GTK window around a WebKit view and carries what passes between the page
 * and the rest of the program. run_main_window builds the context, view and window, blocks in the
 * main loop and takes them down again. Commands from the page arrive in on_script_message, its
 * assets and binary reads in on_scheme_request. Answers, events, dialogs and quit requests return
 * through MainLoopQueue, because GTK and WebKit objects belong to the main thread. The signal
 * handlers share one WindowState on run_main_window's stack; queued event and focus work reaches
 * it through current_window, which is null when there is no window. Commands are refused until
 * run_setup has succeeded.
 */
#include "src/platform/main_window.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "records/arguments.h"
#include "src/platform/dialog_plugin.h"

namespace zorvane::platform {
namespace {

constexpr int default_width = 1100;
constexpr int default_height = 720;
constexpr int minimum_width = 800;
constexpr int minimum_height = 560;
// The signal name in run_main_window spells this out again after "::"; the two must change
// together or the page's messages reach no handler.
constexpr const char* message_handler_name = "zorvane";
// The closing slash ends the host name, so a longer host that merely begins with "localhost" does
// not match. our_path holds the same origin without the slash.
constexpr const char* page_origin_prefix = "zorvane://localhost/";

// Work for the main thread, run by the main loop in the order it was posted.
class MainLoopQueue {
  public:
    // May be called from any thread. Only the post that finds no drain scheduled adds an idle
    // source: three posts made before the loop gets to run share one source and run as one batch.
    void post(std::function<void()> work) {
        const std::lock_guard guard(lock_);
        pending_.push_back(std::move(work));
        if (!scheduled_) {
            scheduled_ = true;
            // The default priority is higher than that of ordinary idle work, so answers do not
            // wait until the loop has nothing else to do.
            g_idle_add_full(G_PRIORITY_DEFAULT, &MainLoopQueue::drain, this, nullptr);
        }
    }

  private:
    // Runs on the main thread and takes batches until none is left. Work posted by other work
    // therefore runs later in the same call, after the batch under way.
    static gboolean drain(gpointer data) {
        auto* queue = static_cast<MainLoopQueue*>(data);
        while (true) {
            std::deque<std::function<void()>> batch;
            {
                const std::lock_guard guard(queue->lock_);
                if (queue->pending_.empty()) {
                    // Cleared under the same lock that saw the queue empty. If the lock were
                    // released in between, a post could still see the flag set, add no source, and
                    // leave its work waiting.
                    queue->scheduled_ = false;
                    return G_SOURCE_REMOVE;
                }
                // The batch is taken out so that the work runs without the lock; work that posts
                // more would otherwise block on a mutex its own thread holds.
                batch.swap(queue->pending_);
            }
            for (auto& work : batch) {
                work();
            }
        }
    }

    // Guards both pending_ and scheduled_, which have to change together.
    std::mutex lock_;
    std::deque<std::function<void()>> pending_;
    // True from the post that adds the idle source until drain finds nothing left to run.
    bool scheduled_ = false;
};

// Built at first use and kept until the process exits, so the bare pointer given to the idle
// source stays valid while the main loop runs.
MainLoopQueue& main_queue() {
    static MainLoopQueue queue;
    return queue;
}

// Owned by run_main_window for the life of the main loop; touched on the main thread only.
struct WindowState {
    // Borrowed from the caller of run_main_window, who keeps it alive until that function returns.
    const MainWindowConfig* config = nullptr;
    // Null until the window is created and again once on_destroy has run.
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // Set by run_setup just before it loads the page; on_script_message refuses commands while it
    // is false.
    bool ready = false;
    // True from a drop whose files were not offered beforehand until on_drag_data_received gets
    // the data for it.
    bool dropping = false;
    // The files the drag under way offered while it moved over the view: WebKit reads them
    // then and need not read them again when they are dropped.
    GdkDragContext* offered_by = nullptr;
    // No value means that nothing was read for a drag; an empty array means that the data was read
    // and named no local file.
    std::optional<nlohmann::json> offered_paths;
    // The first address (not a file) the drag under way offered; empty when none.
    std::string offered_address;
    // Outlives the main loop so that run_main_window can turn it into exit code 1.
    bool setup_failed = false;
};

// Set while run_main_window is at work, on the main thread. Queued work looks the window up here
// when it runs instead of capturing the state, which may be gone by then.
WindowState* current_window = nullptr;

// Atomic because on_configure writes the size on the main thread while main_window_inner_size may
// be asked from another. The defaults stand until the first configure event.
std::atomic<int> last_width{default_width};
std::atomic<int> last_height{default_height};

// Judges by the address the view has now; a view that has loaded nothing has a null address and
// counts as not ours.
bool shows_our_page(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri != nullptr && g_str_has_prefix(uri, page_origin_prefix);
}

// Borrows the widget and lives on the stack of report_window_event, so a listener can use it only
// during the call.
class GtkWindowProbe final : public applog::WindowProbe {
  public:
    explicit GtkWindowProbe(GtkWidget* window) : window_(window) {}
    [[nodiscard]] std::optional<bool> is_minimized() const override {
        // The GDK window exists only once the widget is realized. Before that the state is
        // unknown, which is reported as no value and not as "not minimised".
        GdkWindow* surface = gtk_widget_get_window(window_);
        if (surface == nullptr) {
            return std::nullopt;
        }
        return (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    }
    [[nodiscard]] std::optional<bool> is_visible() const override {
        return gtk_widget_get_visible(window_) != 0;
    }

  private:
    GtkWidget* window_;
};

// The callback is optional. A new probe is made for each event, so its answers describe the window
// at the time they are asked for.
void report_window_event(WindowState* state, applog::WindowEvent event) {
    if (state->config->on_window_event) {
        const GtkWindowProbe probe(state->window);
        state->config->on_window_event(probe, event);
    }
}

// GTK sends configure events for moves as well as for size changes, so a moved window is also
// reported as resized. FALSE lets GTK's own handling go on.
gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    last_width = event->width;
    last_height = event->height;
    report_window_event(static_cast<WindowState*>(data), {applog::WindowEventKind::resized});
    return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    // Minimising and restoring do not always come with a configure event; they count as
    // a resize for the window-event log.
    if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) != 0) {
        report_window_event(static_cast<WindowState*>(data), {applog::WindowEventKind::resized});
    }
    return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
    report_window_event(static_cast<WindowState*>(data),
                        {applog::WindowEventKind::focus_changed, true});
    return FALSE;
}

// The window carries the page's title ("Chat · ACME Traders · Zorvane"), and the program's
// name while the page has none.
void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* state = static_cast<WindowState*>(data);
    // The signal comes from the view, not from the window, whose pointer on_destroy clears.
    if (state->window == nullptr) {
        return;
    }
    const gchar* title = webkit_web_view_get_title(view);
    gtk_window_set_title(GTK_WINDOW(state->window),
                         title != nullptr && title[0] != '\0' ? title : "Zorvane");
}

gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
    report_window_event(static_cast<WindowState*>(data),
                        {applog::WindowEventKind::focus_changed, false});
    return FALSE;
}

void answer_in_page(WebKitScriptMessageReply* reply, JSCContext* context, CommandReply result) {
    // The answer goes to the web view with its length and is read as UTF-8 in one pass: a
    // chat's messages are tens of megabytes, and making the string from C text measured it
    // and copied it through a UTF-16 buffer first.
    auto* text = new std::string(page_answer(std::move(result)));
    // The bytes wrap the string's own buffer without a copy. The string is also the free
    // function's argument, so it is deleted when the last reference to the bytes goes, which may
    // be after this function has returned.
    GBytes* bytes = g_bytes_new_with_free_func(
        text->data(), text->size(), [](gpointer owned) { delete static_cast<std::string*>(owned); },
        text);
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

// Checks that the page may send commands, then the message's depth and shape, and hands the
// command to the bridge. TRUE tells WebKit that the reply is taken care of, even though it is sent
// later.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
    auto* state = static_cast<WindowState*>(data);
    JSCContext* context = jsc_value_get_context(message);
    // WebKit lends the reply and the context for the length of the signal only. These references
    // keep both until the answer is sent; the posted work below drops them.
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    // Refusals take this way too, so a reply is sent from the main loop whichever thread the
    // responder is called on.
    Responder responder([reply, context](CommandReply result) {
        main_queue().post([reply, context, result = std::move(result)]() mutable {
            answer_in_page(reply, context, std::move(result));
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    });
    // Checked for each message, because the view's address can change between two of them.
    if (!state->ready || !shows_our_page(state->view)) {
        responder.send(std::unexpected(
            std::string("commands are accepted only from the application's own page")));
        return TRUE;
    }
    std::string text;
    // A message that is not a string leaves the text empty, so it ends in the refusal that
    // describes the expected shape.
    if (jsc_value_is_string(message)) {
        gchar* raw = jsc_value_to_string(message);
        text = raw;
        g_free(raw);
    }
    // One level more than the arguments' limit: the message object around them.
    const auto parsed = records::parse_json_text_within_depth(text, records::max_json_depth + 1);
    // Only excessive nesting has a message of its own. Other faults become a null value below and
    // fail the object check.
    if (!parsed && parsed.error() == records::JsonTextFault::too_deep) {
        responder.send(std::unexpected(records::arguments_fault_message(parsed.error())));
        return TRUE;
    }
    const auto request = parsed.value_or(nlohmann::json());
    if (!request.is_object() || !request.contains("cmd") || !request.at("cmd").is_string()) {
        responder.send(
            std::unexpected(std::string("the message needs {\"cmd\": text, \"args\": object}")));
        return TRUE;
    }
    // Missing arguments become an empty object: {"cmd": "x"} is invoked as "x" with {}.
    state->config->bridge->invoke(request.at("cmd").get<std::string>(),
                                  request.value("args", nlohmann::json::object()), responder);
    return TRUE;
}

// The stream of an answer's body: its file, read as WebKit takes it, or its text, which the
// stream holds until it is done with it.
std::pair<GInputStream*, gint64> answer_stream(FileAnswer& answer) {
    if (answer.file) {
        // The stream gets a descriptor of its own and closes it, while the answer closes the
        // original. Both share one file offset, so reading starts wherever the original stands.
        const int own = ::dup(answer.file->get());
        if (own >= 0) {
            return {g_unix_input_stream_new(own, TRUE), static_cast<gint64>(answer.file_size)};
        }
        // With no descriptor to read from, the answer turns into a short text and goes on through
        // the text branch below.
        answer.status = 500;
        answer.body = std::make_shared<const std::string>("the file could not be read\n");
    }
    // The memory stream only borrows the text, so a heap-held shared pointer keeps the body alive
    // for it. It is moved out of the answer, which has no body afterwards.
    auto* body = new std::shared_ptr<const std::string>(std::move(answer.body));
    const auto size = static_cast<gint64>((*body)->size());
    GInputStream* stream =
        g_memory_input_stream_new_from_data((*body)->data(), static_cast<gssize>(size), nullptr);
    // Ties the body's life to the stream: the shared pointer is deleted when the stream is
    // finalized, however long WebKit holds on to it.
    g_object_set_data_full(G_OBJECT(stream), "zorvane-body", body, [](gpointer kept) {
        delete static_cast<std::shared_ptr<const std::string>*>(kept);
    });
    return {stream, size};
}

// Sends a binary read's answer; main thread. The response takes the body over.
void finish_file_request(WebKitURISchemeRequest* request, FileAnswer answer) {
    // Comes before the status is read, because answer_stream changes it to 500 when the file
    // cannot be opened for the stream.
    const auto [stream, size] = answer_stream(answer);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
    // Appending adds and does not replace, so a Content-Type among these would stand beside the
    // one set above.
    for (const auto& [name, value] : answer.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    // Drops the reference that start_file_request took; the two are a pair.
    g_object_unref(request);
}

// A binary read: the application answers on its own threads (a page is rendered in the PDF
// helper), and the answer is sent on the main thread. The request is held until then.
void start_file_request(WindowState* state, WebKitURISchemeRequest* request,
                        std::string_view path) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::string_view query = uri != nullptr ? std::string_view(uri) : std::string_view();
    const auto mark = query.find('?');
    query = mark == std::string_view::npos ? std::string_view() : query.substr(mark + 1);
    if (const auto fragment = query.find('#'); fragment != std::string_view::npos) {
        query = query.substr(0, fragment);
    }
    // Keeps the request until finish_file_request releases it. The path is text the request owns
    // and the query a view into its address, so both last as long.
    g_object_ref(request);
    state->config->bridge->read_file(path, query, [request](FileAnswer answer) {
        // The answer may arrive on another thread, so only the posted work touches the request.
        main_queue().post([request, answer = std::move(answer)]() mutable {
            finish_file_request(request, std::move(answer));
        });
    });
}

// Serves the page's own scheme. Paths below the file route go to the bridge and are answered
// later; the others are looked up among the assets and answered at once.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* state = static_cast<WindowState*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (path != nullptr && std::string_view(path).starts_with(file_route_prefix)) {
        start_file_request(state, request, path);
        return;
    }
    // A request without a path is looked up as the root.
    const auto found = resolve_asset(state->config->assets, path != nullptr ? path : "/");
    if (!found) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found");
        // The error stays ours after this call, so it is freed here.
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The table is constant for the life of the process, so the stream may borrow it.
    GInputStream* stream = g_memory_input_stream_new_from_data(
        found->asset->bytes.data(), static_cast<gssize>(found->asset->bytes.size()), nullptr);
    // The copy gives the C calls below a terminated text that lives to the end of the function.
    const std::string type(found->content_type);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(found->asset->bytes.size()));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Sent with each asset, so the policy applies to whichever of them is loaded as a document.
    soup_message_headers_append(headers, "Content-Security-Policy",
                                state->config->content_security_policy.c_str());
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request holds what it still needs of the response and stream; these calls drop only the
    // references made here.
    g_object_unref(response);
    g_object_unref(stream);
}

// Passes on at most the first 200 bytes of the address, which keeps a very long one (a data
// address, for instance) out of the report.
void report_refused(WindowState* state, std::string_view what, std::string_view address) {
    if (state->config->on_refused) {
        state->config->on_refused(what, address.substr(0, 200));
    }
}

// The path of an address of our page ("/index.html"), or none for any other address.
std::optional<std::string_view> our_path(std::string_view address) {
    // Has no closing slash, so the bare origin is accepted too and gives an empty path.
    constexpr std::string_view origin = "zorvane://localhost";
    if (!address.starts_with(origin)) {
        return std::nullopt;
    }
    auto path = address.substr(origin.size());
    if (!path.empty() && path.front() != '/') {
        return std::nullopt;
    }
    return path;
}

// An address the view may show: our page, never the file route below it.
bool shows_as_page(std::string_view address) {
    // The path still carries its query and fragment, which does not matter to a test of its
    // beginning. An empty path counts as the page.
    const auto path = our_path(address);
    return path && !path->starts_with(file_route_prefix);
}

// The file route's Download link (a link to a document with "download=1"), which becomes a
// download rather than a page.
bool is_download_link(WebKitNavigationAction* action, std::string_view address) {
    // Needs both the file route and a clicked link, so a script that merely sets the location
    // starts no download.
    const auto path = our_path(address);
    if (!path || !path->starts_with(file_route_prefix) ||
        webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
        return false;
    }
    const auto mark = path->find('?');
    if (mark == std::string_view::npos) {
        return false;
    }
    auto query = path->substr(mark + 1);
    // Without a fragment find gives npos, and substr then keeps the whole query.
    query = query.substr(0, query.find('#'));
    // Compares whole parameters. For "a=1&download=1" the first round drops "a=1&" and the second
    // matches; "download=10" does not match. The last parameter leaves the query empty and ends
    // the loop.
    while (!query.empty()) {
        const auto end = query.find('&');
        if (query.substr(0, end) == "download=1") {
            return true;
        }
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    }
    return false;
}

// WebKit asks about a navigation before it starts and again when the response arrives. Each path
// through here settles the decision and returns TRUE, so WebKit's default never applies.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    auto* state = static_cast<WindowState*>(data);
    // Handled first because a response decision carries no navigation action, which the code below
    // reads.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // Whatever led here, a frame shows no answer but our page's.
        auto* answer = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(answer));
        const std::string address = uri != nullptr ? uri : "";
        if (shows_as_page(address)) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
            report_refused(state, "answer", address);
        }
        return TRUE;
    }
    // The types left, a navigation and a new window, are both navigation policy decisions, so the
    // cast holds for either.
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    const std::string address = uri != nullptr ? uri : "";
    // A new-window request skips this block. Even a link to our own page that asks for another
    // window is refused, and no second view comes up.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        if (shows_as_page(address)) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        if (is_download_link(action, address)) {
            webkit_policy_decision_download(decision);
            return TRUE;
        }
    }
    // Everything else stays out of the view. A link the user followed on purpose still
    // reaches the desktop's browser when it is one the opener accepts.
    webkit_policy_decision_ignore(decision);
    const bool user_action = webkit_navigation_action_is_user_gesture(action) != 0;
    if (user_action && (g_str_has_prefix(address.c_str(), "https://") ||
                        g_str_has_prefix(address.c_str(), "mailto:"))) {
        (void)state->config->opener->open_url(address);
    } else {
        report_refused(state, "navigation", address);
    }
    return TRUE;
}

// The first of a drag's addresses that is not a local file's; empty when all are files.
std::string dropped_address(GtkSelectionData* selection) {
    std::string found;
    gchar** uris = gtk_selection_data_get_uris(selection);
    // The selection holds no address list, for example when plain text is dragged.
    if (uris == nullptr) {
        return found;
    }
    for (gchar** uri = uris; *uri != nullptr && found.empty(); ++uri) {
        // Gives null for whatever cannot be turned into a local path, so a malformed file address
        // counts as an address and not as a file.
        gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
        if (path == nullptr) {
            // An empty result means "none found", so an empty entry is recorded as "?" to make the
            // drag count as one that carries an address.
            found = **uri != '\0' ? *uri : "?";
        }
        g_free(path);
    }
    g_strfreev(uris);
    return found;
}

// The local paths of a drag's file addresses.
nlohmann::json dropped_paths(GtkSelectionData* selection) {
    // Keeps the order of the drag and leaves out entries that are no local file; with none left
    // the array is empty.
    auto paths = nlohmann::json::array();
    gchar** uris = gtk_selection_data_get_uris(selection);
    if (uris == nullptr) {
        return paths;
    }
    for (gchar** uri = uris; *uri != nullptr; ++uri) {
        gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
        if (path != nullptr) {
            paths.push_back(path);
            g_free(path);
        }
    }
    g_strfreev(uris);
    return paths;
}

// Does nothing for an empty list, so a drag without files reaches the page as no event at all.
void emit_drop(WindowState* state, const nlohmann::json& paths) {
    if (paths.empty()) {
        return;
    }
    // The grants come before the event, since the page may ask for the files as soon as it hears
    // of them.
    for (const auto& path : paths) {
        state->config->grants->grant_file(path.get<std::string>());
    }
    (void)state->config->events->emit(drag_drop_event, {{"paths", paths}});
}

// Settles a drop in one of three ways: refused when addresses were offered, served from the files
// offered earlier, or left open for on_drag_data_received to finish. Comparing the contexts keeps
// data from an earlier drag out of this one.
gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    auto* state = static_cast<WindowState*>(data);
    // A drag that offered addresses is refused whole: the view would show what they name.
    if (state->offered_by == context && !state->offered_address.empty()) {
        const auto address = std::move(state->offered_address);
        // A moved-from string has no promised content, and here empty means "no address", so it is
        // cleared outright.
        state->offered_address.clear();
        state->offered_paths.reset();
        state->offered_by = nullptr;
        state->dropping = false;
        // Tells the drag's source that nothing was accepted. The TRUE below then keeps WebKit's
        // own drop handler from running.
        gtk_drag_finish(context, FALSE, FALSE, time);
        report_refused(state, "drop", address);
        return TRUE;
    }
    // Files this drag already offered are the drop; otherwise the drop's own read brings them.
    if (state->offered_paths && state->offered_by == context) {
        const auto paths = std::move(*state->offered_paths);
        // Moving the array out leaves the optional still holding a value, so it has to be reset or
        // a later drop could take it for an offer.
        state->offered_paths.reset();
        state->offered_by = nullptr;
        state->dropping = false;
        emit_drop(state, paths);
        // FALSE lets the view's own handler go on and complete the drag.
        return FALSE;
    }
    // Nothing was offered for this drag, so the next data to arrive is the drop itself.
    state->dropping = true;
    return FALSE;
}

void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint,
                           GtkSelectionData* selection, guint, guint, gpointer data) {
    auto* state = static_cast<WindowState*>(data);
    // WebKit asks for the data while files are only dragged over the window, too: those are
    // kept for the drop, which alone is the user's choice, and granted only then.
    if (!state->dropping) {
        state->offered_by = context;
        state->offered_paths = dropped_paths(selection);
        state->offered_address = dropped_address(selection);
        return;
    }
    // The whole drag state is cleared before the drop is announced, so that nothing of it is left
    // for the next drag.
    state->dropping = false;
    state->offered_paths.reset();
    state->offered_address.clear();
    state->offered_by = nullptr;
    // Addresses read only at the drop reach the view, which refuses to show what they name.
    emit_drop(state, dropped_paths(selection));
}

// An event that finds no view, or a view on another page, is dropped and not kept for later. The
// check on the bridge object in the script does the same while the page has not set it up.
void deliver_event(WindowState* state, const EmittedEvent& event) {
    if (state->view == nullptr || !shows_our_page(state->view)) {
        return;
    }
    // JSON is a JavaScript expression, so the event goes in as data, never as code of its own.
    const auto script =
        "window.__zorvaneBridge && window.__zorvaneBridge.deliver(" +
        to_page_json(event).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ");";
    // The length is passed along, so the script is not measured again, and without a callback its
    // result is ignored. The text is plain ASCII: other characters are escaped, and invalid UTF-8
    // is replaced where it would otherwise throw.
    webkit_web_view_evaluate_javascript(state->view, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

// Ends the main loop when one runs. The window is also destroyed after the loop has ended
// (a stop signal, a restart), when there is nothing left to end.
void quit_running_loop() {
    // Quitting with no loop running would draw a critical warning from GTK.
    if (gtk_main_level() > 0) {
        gtk_main_quit();
    }
}

void on_destroy(GtkWidget*, gpointer data) {
    // Cleared so that run_main_window does not destroy the same widget a second time.
    static_cast<WindowState*>(data)->window = nullptr;
    quit_running_loop();
}

// The page's timers (books sync, e-mail intake) must keep their rate while the window is
// minimised, hidden or covered, so the web view's throttling of timers in hidden pages is
// switched off.
void keep_timers_running_in_background(WebKitSettings* settings) {
    constexpr std::string_view throttling[] = {"HiddenPageDOMTimerThrottling",
                                               "HiddenPageDOMTimerThrottlingAutoIncreases",
                                               "DOMTimersThrottling"};
    // The list belongs to the caller and is released below, while the features taken from it are
    // only borrowed. Names are compared exactly; one this WebKit does not know matches nothing and
    // changes nothing.
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize index = 0; index < webkit_feature_list_get_length(features); ++index) {
        WebKitFeature* feature = webkit_feature_list_get(features, index);
        const std::string_view identifier = webkit_feature_get_identifier(feature);
        if (std::find(std::begin(throttling), std::end(throttling), identifier) !=
            std::end(throttling)) {
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
        }
    }
    webkit_feature_list_unref(features);
}

// Runs once, as idle work after the loop has started. If the set-up fails, the page is never
// loaded and commands stay refused.
gboolean run_setup(gpointer data) {
    auto* state = static_cast<WindowState*>(data);
    if (state->config->setup) {
        if (auto done = state->config->setup(); !done) {
            std::cerr << "set-up failed: " << done.error() << '\n';
            // Set before the loop is told to end, because run_main_window reads it once the loop
            // returns.
            state->setup_failed = true;
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        }
    }
    // Comes before the load, so the page's first command already finds the window ready.
    state->ready = true;
    webkit_web_view_load_uri(state->view, page_start_address);
    return G_SOURCE_REMOVE;
}

// Turns {"name": "Text", "extensions": ["txt"]} into a filter called "Text" with the pattern
// "*.txt". Parts of the wrong type are skipped. The result has a floating reference, which the
// chooser takes over.
GtkFileFilter* file_filter(const nlohmann::json& filter) {
    GtkFileFilter* result = gtk_file_filter_new();
    if (filter.contains("name") && filter.at("name").is_string()) {
        gtk_file_filter_set_name(result, filter.at("name").get<std::string>().c_str());
    }
    if (filter.contains("extensions") && filter.at("extensions").is_array()) {
        for (const auto& extension : filter.at("extensions")) {
            if (extension.is_string()) {
                gtk_file_filter_add_pattern(result, ("*." + extension.get<std::string>()).c_str());
            }
        }
    }
    return result;
}

// A missing key, a value that is not text and an empty text all give the same empty string, so
// callers test only for empty before they use a default.
std::string option_text(const nlohmann::json& options, const char* key) {
    return options.is_object() && options.contains(key) && options.at(key).is_string()
               ? options.at(key).get<std::string>()
               : std::string();
}

// A missing key counts as false.
bool option_flag(const nlohmann::json& options, const char* key) {
    return options.is_object() && options.value(key, false) == true;
}

// Carries the caller's answer from show_file_chooser to the response handler, as the chooser does
// not block.
struct PendingDialog {
    NativeDialogs::Answer answer;
    bool multiple = false;
};

// Answers null when the user cancels, an array of paths when several could be chosen, and
// otherwise a single path.
void on_file_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Takes over the object made in show_file_chooser, so it is freed on every way out.
    std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
    nlohmann::json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        auto paths = nlohmann::json::array();
        for (GSList* item = files; item != nullptr; item = item->next) {
            paths.push_back(static_cast<const char*>(item->data));
        }
        // Both the list and the names in it belong to the caller; the paths above are copies.
        g_slist_free_full(files, g_free);
        if (pending->multiple) {
            answer = paths;
        } else if (!paths.empty()) {
            answer = paths.front();
        }
    }
    // Drops the reference from the chooser's creation, which no parent or container holds for us.
    g_object_unref(dialog);
    pending->answer(answer);
}

// Returns as soon as the chooser is on screen; the answer follows from on_file_chooser_response.
// Must run on the main thread, which GtkDialogs::show sees to.
void show_file_chooser(DialogKind kind, const nlohmann::json& options,
                       NativeDialogs::Answer answer) {
    // Folders and multiple choice apply to opening only; a save ignores both options.
    const bool directory = kind == DialogKind::open && option_flag(options, "directory");
    const GtkFileChooserAction action = kind == DialogKind::save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
    auto title = option_text(options, "title");
    if (title.empty()) {
        title = kind == DialogKind::save ? "Save" : "Open";
    }
    // With no window there is no parent, and the chooser stands on its own.
    GtkWindow* parent = current_window != nullptr && current_window->window != nullptr
                            ? GTK_WINDOW(current_window->window)
                            : nullptr;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), parent, action, kind == DialogKind::save ? "_Save" : "_Open", "_Cancel");
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    const bool multiple = kind == DialogKind::open && option_flag(options, "multiple");
    gtk_file_chooser_set_select_multiple(chooser, multiple ? TRUE : FALSE);
    if (kind == DialogKind::save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    }
    if (options.is_object() && options.contains("filters") && options.at("filters").is_array()) {
        for (const auto& filter : options.at("filters")) {
            gtk_file_chooser_add_filter(chooser, file_filter(filter));
        }
    }
    const auto default_path = option_text(options, "defaultPath");
    // The plug-in names the folder a save opens in (the last save's, else Documents or
    // Downloads): never the program's working folder.
    const auto start_folder = option_text(options, "startFolder");
    if (kind == DialogKind::save && !start_folder.empty()) {
        gtk_file_chooser_set_current_folder(chooser, start_folder.c_str());
    }
    if (!default_path.empty()) {
        const std::filesystem::path path(default_path);
        if (kind == DialogKind::save) {
            // Runs after the start folder is set and so overrides it. With the start folder
            // "/home/u/Documents", "/tmp/a.pdf" opens in /tmp and plain "a.pdf" stays in
            // Documents; both suggest the name "a.pdf".
            if (path.is_absolute() && path.has_parent_path()) {
                gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
            }
            gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
        } else if (path.is_absolute()) {
            // For opening, the default path itself is taken as the folder to start in, and a
            // relative one is ignored.
            gtk_file_chooser_set_current_folder(chooser, path.c_str());
        }
    }
    // Owned by the response handler from here on.
    auto* pending = new PendingDialog{std::move(answer), multiple};
    g_signal_connect(dialog, "response", G_CALLBACK(on_file_chooser_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Unlike the file chooser, this waits in a nested main loop until the dialog closes, and only then
// answers.
void show_message(const nlohmann::json& options, NativeDialogs::Answer answer) {
    GtkWindow* parent = current_window != nullptr && current_window->window != nullptr
                            ? GTK_WINDOW(current_window->window)
                            : nullptr;
    const auto kind = option_text(options, "kind");
    const GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                                : kind == "warning" ? GTK_MESSAGE_WARNING
                                                    : GTK_MESSAGE_INFO;
    // The message goes in through "%s", so a percent sign in it is shown and not read as
    // formatting.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE,
                                               "%s", option_text(options, "message").c_str());
    auto title = option_text(options, "title");
    gtk_window_set_title(GTK_WINDOW(dialog), title.empty() ? "Zorvane" : title.c_str());
    auto ok_label = option_text(options, "okLabel");
    if (ok_label.empty()) {
        ok_label = "Ok";
    }
    gtk_dialog_add_button(GTK_DIALOG(dialog), ok_label.c_str(), GTK_RESPONSE_OK);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // The answer is the button's label as shown, "Ok" when none was given. The dialog's response
    // is not looked at, so closing it another way gives the same answer.
    answer(nlohmann::json(ok_label));
}

class GtkDialogs final : public NativeDialogs {
  public:
    // May be called from any thread. The options are copied into the work because the caller's may
    // be gone by the time it runs.
    void show(DialogKind kind, const nlohmann::json& options, Answer answer) override {
        main_queue().post([kind, options, answer = std::move(answer)]() mutable {
            if (kind == DialogKind::message) {
                show_message(options, std::move(answer));
            } else {
                show_file_chooser(kind, options, std::move(answer));
            }
        });
    }
};

}  // namespace

NativeDialogs& gtk_dialogs() {
    static GtkDialogs dialogs;
    return dialogs;
}

// Needs no window: it gives the defaults before the first configure event and the last known size
// after the window has closed.
std::pair<int, int> main_window_inner_size() {
    return {last_width.load(), last_height.load()};
}

void show_start_failure(const std::string& reason) {
    // Tests answer dialogs through the environment; nothing is shown to wait on.
    if (test_dialog_answer() || gtk_init_check(nullptr, nullptr) == 0) {
        return;
    }
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_OK, "%s", reason.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Zorvane");
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    // Blocks until the user closes the dialog.
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

// Only ends the loop, and may be called from any thread; run_main_window destroys the window
// afterwards. A call made before the loop starts is not lost, as its work waits for the loop.
void quit_main_window() {
    main_queue().post(quit_running_loop);
}

void focus_main_window() {
    main_queue().post([] {
        // Looked up when the work runs, because the window may have closed since the call.
        if (current_window == nullptr || current_window->window == nullptr) {
            return;
        }
        GtkWindow* window = GTK_WINDOW(current_window->window);
        // The three calls cover a window that is minimised, hidden, or behind others.
        gtk_window_deiconify(window);
        gtk_widget_show(current_window->window);
        gtk_window_present(window);
    });
}

// Call on the main thread; it blocks until the window is closed or the loop is ended. Returns 1
// when there is no display or the set-up failed, and 0 otherwise.
int run_main_window(const MainWindowConfig& config) {
    if (gtk_init_check(nullptr, nullptr) == 0) {
        std::cerr << "no display to open the window on\n";
        return 1;
    }
    // Signal handlers and the scheme callback get this object's address, so it has to stay in
    // place until the loop has ended and the window is gone.
    WindowState state;
    state.config = &config;
    current_window = &state;

    std::error_code error;
    // The form with an error code does not throw. The result is not checked, and the start goes on
    // either way.
    std::filesystem::create_directories(config.profile_folder, error);
    const auto data_folder = (config.profile_folder / "data").string();
    const auto cache_folder = (config.profile_folder / "cache").string();
    WebKitWebsiteDataManager* data_manager =
        webkit_website_data_manager_new("base-data-directory", data_folder.c_str(),
                                        "base-cache-directory", cache_folder.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
    // Registered before run_setup loads the start address, which uses this scheme.
    webkit_web_context_register_uri_scheme(context, page_scheme, on_scheme_request, &state,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Makes WebKit treat the page as a secure origin, as it does one served over HTTPS; the next
    // call lets cross-origin requests be made to the scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page_scheme);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, message_handler_name, nullptr);
    g_signal_connect(content, "script-message-with-reply-received::zorvane",
                     G_CALLBACK(on_script_message), &state);

    // The context and the content manager can be given only at construction, so the view is made
    // through g_object_new with both.
    state.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(state.view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    keep_timers_running_in_background(settings);
    // The variable only has to exist; its value is not read.
    if (std::getenv("ZORVANE_E2E_COMMANDS") != nullptr) {
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    }
    if (!config.cors_allowed_origins.empty()) {
        // WebKit's patterns are "scheme://host/path" and have no port; the page's policy
        // still names the exact origin, port included.
        std::vector<std::string> patterns;
        for (const auto& origin : config.cors_allowed_origins) {
            const auto host_start = origin.find("://");
            const auto port_start = origin.rfind(':');
            const bool has_port = host_start != std::string::npos && port_start > host_start + 2 &&
                                  origin.back() != ']';
            patterns.push_back((has_port ? origin.substr(0, port_start) : origin) + "/*");
        }
        // Filled only after the patterns are complete: the pointers borrow their text, which could
        // move while that vector grows.
        std::vector<const gchar*> list;
        for (const auto& pattern : patterns) {
            list.push_back(pattern.c_str());
        }
        // WebKit finds the end of the list by this null.
        list.push_back(nullptr);
        webkit_web_view_set_cors_allowlist(state.view, list.data());
    }
    g_signal_connect(state.view, "decide-policy", G_CALLBACK(on_decide_policy), &state);
    g_signal_connect(state.view, "drag-drop", G_CALLBACK(on_drag_drop), &state);
    g_signal_connect(state.view, "drag-data-received", G_CALLBACK(on_drag_data_received), &state);

    state.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(state.window), "Zorvane");
    // Four bytes a pixel: a 64-pixel icon needs 16384 bytes. Any other size leaves the window
    // without an icon, where the image would otherwise read past the data.
    if (!config.icon_rgba.empty() &&
        config.icon_rgba.size() == static_cast<std::size_t>(config.icon_size * config.icon_size * 4)) {
        // The pixels are constant for the life of the process, so the image may borrow them.
        GdkPixbuf* icon = gdk_pixbuf_new_from_data(config.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE,
                                                   8, config.icon_size, config.icon_size,
                                                   config.icon_size * 4, nullptr, nullptr);
        gtk_window_set_icon(GTK_WINDOW(state.window), icon);
        // The window keeps its own reference to the icon.
        g_object_unref(icon);
    }
    gtk_window_set_default_size(GTK_WINDOW(state.window), default_width, default_height);
    gtk_window_set_resizable(GTK_WINDOW(state.window), TRUE);
    GdkGeometry limits{};
    limits.min_width = minimum_width;
    limits.min_height = minimum_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(state.window), nullptr, &limits, GDK_HINT_MIN_SIZE);
    // The content itself cannot shrink below the minimum either, so the window keeps it
    // also where no window manager applies the hints.
    gtk_widget_set_size_request(GTK_WIDGET(state.view), minimum_width, minimum_height);
    // The window takes over the view's floating reference, so the view is released together with
    // it.
    gtk_container_add(GTK_CONTAINER(state.window), GTK_WIDGET(state.view));
    g_signal_connect(state.window, "destroy", G_CALLBACK(on_destroy), &state);
    g_signal_connect(state.window, "configure-event", G_CALLBACK(on_configure), &state);
    g_signal_connect(state.window, "window-state-event", G_CALLBACK(on_window_state), &state);
    g_signal_connect(state.window, "focus-in-event", G_CALLBACK(on_focus_in), &state);
    g_signal_connect(state.window, "focus-out-event", G_CALLBACK(on_focus_out), &state);
    g_signal_connect(state.view, "notify::title", G_CALLBACK(on_title_changed), &state);

    // May be called on the emitter's thread, so the event is copied into work for the main thread,
    // where the window is looked up afresh.
    const auto subscription = config.events->subscribe([](const EmittedEvent& event) {
        main_queue().post([event] {
            if (current_window != nullptr) {
                deliver_event(current_window, event);
            }
        });
    });

    gtk_widget_show_all(state.window);
    // Waits for the loop to start, so the window is already shown when the set-up runs.
    g_idle_add(run_setup, &state);
    // Returns when the window is destroyed, quit_main_window's work runs, or the set-up fails.
    gtk_main();

    // Comes first, so no further events are queued for a window that is being taken down.
    config.events->unsubscribe(subscription);
    // Work queued for the window after the loop ended has nothing left to touch.
    current_window = nullptr;
    state.view = nullptr;
    // Still set when the loop ended without the user closing the window. Destroying it calls
    // on_destroy, which finds no loop left to quit.
    if (state.window != nullptr) {
        gtk_widget_destroy(state.window);
    }
    // These drop the references made at creation, after the window and its view have let go of
    // theirs.
    g_object_unref(content);
    g_object_unref(context);
    g_object_unref(data_manager);
    return state.setup_failed ? 1 : 0;
}

}  // namespace zorvane::platform
