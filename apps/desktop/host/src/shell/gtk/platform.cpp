// The GTK 3 + WebKitGTK backend: one frameless window holding one web view on the private scheme, the page bridge
// over a WebKit script message channel, and the window and desktop facilities.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>

#include <webkit2/webkit2.h>
#include <csignal>
#include <cstdio>

#include <memory>
#include <stdexcept>
#include <string>

#include "core/page_host.hpp"
#include "platform/linux/private_files.hpp"
#include "shell/gtk/desktop.hpp"
#include "shell/gtk/icon.hpp"
#include "shell/gtk/scheme.hpp"
#include "shell/shell.hpp"

namespace wisp::shell {

bool run_with_stack(std::size_t bytes, const std::function<void()>& work) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_t thread;
    const bool created =
        pthread_attr_setstacksize(&attr, bytes) == 0 && pthread_create(
                                                            &thread, &attr,
                                                            [](void* arg) -> void* {
                                                                (*static_cast<const std::function<void()>*>(arg))();
                                                                return nullptr;
                                                            },
                                                            const_cast<std::function<void()>*>(&work)) == 0;
    pthread_attr_destroy(&attr);
    if (created) pthread_join(thread, nullptr);
    return created;
}

namespace gtk {
namespace {

// Body of the one function that hands a batch to the page: the batch travels as an argument (a string), so no text
// of it is ever parsed as script. What the receiver returns is returned, so that a promise it gives is waited for
// before the call counts as done.
constexpr const char* kDeliver = "return window.__wispReceive(batch);";

// True while a WebKit helper process (network, web content) started by this process is still running.
bool helpers_running() {
    GDir* tasks = g_dir_open("/proc/self/task", 0, nullptr);
    if (tasks == nullptr) return false;
    bool running = false;
    while (const char* task = g_dir_read_name(tasks)) {
        gchar* children = nullptr;
        const std::string list = std::string("/proc/self/task/") + task + "/children";
        if (!g_file_get_contents(list.c_str(), &children, nullptr, nullptr)) continue;
        gchar** pids = g_strsplit(g_strstrip(children), " ", -1);
        for (gchar** pid = pids; *pid != nullptr && **pid != 0 && !running; ++pid) {
            gchar* comm = nullptr;
            const std::string path = std::string("/proc/") + *pid + "/comm";
            if (g_file_get_contents(path.c_str(), &comm, nullptr, nullptr)) {
                running = g_str_has_prefix(comm, "WebKit");
                g_free(comm);
            }
        }
        g_strfreev(pids);
        g_free(children);
        if (running) break;
    }
    g_dir_close(tasks);
    return running;
}

// Why the web content sandbox cannot run on this machine, or nothing when it can. WebKit starts each web process
// through bubblewrap (with xdg-dbus-proxy beside it), which must make new namespaces; where it may not (a container
// without the privilege, user namespaces turned off) the web process would never start and the window stay blank.
// The same namespaces are tried once here, before WebKit is asked for them.
std::string sandbox_refusal() {
    // WebKit's own switch for debugging turns the sandbox off whatever the program asks.
    if (g_getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS") != nullptr) {
        return "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set";
    }
    for (const char* tool : {"/usr/bin/bwrap", "/usr/bin/xdg-dbus-proxy"}) {
        if (!g_file_test(tool, G_FILE_TEST_IS_EXECUTABLE)) return std::string(tool) + " is missing";
    }
    // The namespaces WebKit has bubblewrap make around a web process.
    gchar** argv = nullptr;
    g_shell_parse_argv(
        "/usr/bin/bwrap --ro-bind / / --dev /dev --proc /proc --unshare-pid --unshare-net --unshare-uts --unshare-ipc "
        "--die-with-parent /bin/true",
        nullptr, &argv, nullptr);
    gchar* errors = nullptr;
    gint status = 0;
    GError* error = nullptr;
    const bool ran = g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr,
                                  &errors, &status, &error);
    g_strfreev(argv);
    if (!ran) {
        std::string why = std::string("cannot run bubblewrap: ") + error->message;
        g_error_free(error);
        return why;
    }
    std::string why;
    if (!g_spawn_check_wait_status(status, nullptr)) {
        why = "bubblewrap cannot make its namespaces here";
        if (errors != nullptr && *g_strstrip(errors) != '\0') why += std::string(" (") + errors + ")";
    }
    g_free(errors);
    return why;
}

bool is_private_uri(const char* uri) {
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (parsed == nullptr) return false;
    const bool ok = g_strcmp0(g_uri_get_scheme(parsed), std::string(kScheme).c_str()) == 0 &&
                    g_strcmp0(g_uri_get_host(parsed), std::string(kHost).c_str()) == 0;
    g_uri_unref(parsed);
    return ok;
}

class Window final : public ShellFacilities {
  public:
    Window(const Config& config, const Hooks& hooks)
        : config_(config),
          page_(
              *this, [this] { wake(); }, hooks.setup_commands, hooks.observe_facility) {}

    ~Window() override {
        shut_down();
        if (last_press_ != nullptr) gdk_event_free(last_press_);
    }

    // After the window has closed: the commands (and the threads they own) end first, so nothing pushes into the
    // outbox any more; then the web context is released. The object itself stays valid for callbacks still queued
    // on the main context.
    void shut_down() {
        page_.shut_down();
        if (context_ != nullptr) g_object_unref(context_);
        context_ = nullptr;
    }

    void build();
    void show() {
        gtk_widget_show_all(window_);
        gtk_window_present(GTK_WINDOW(window_));
    }

    // ShellFacilities
    void minimize() override { gtk_window_iconify(GTK_WINDOW(window_)); }
    void toggle_maximize() override {
        if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
            gtk_window_unmaximize(GTK_WINDOW(window_));
        } else {
            gtk_window_maximize(GTK_WINDOW(window_));
        }
    }
    void close() override {
        if (window_ != nullptr) gtk_window_close(GTK_WINDOW(window_));
    }
    void start_dragging() override;
    bool notifications_allowed() override { return notifications_ready(); }
    std::string request_notification_permission() override { return notifications_ready() ? "granted" : "denied"; }
    void show_notification(const std::string& title, const std::string& body, Reply reply) override {
        gtk::show_notification(config_.app_id, title, body, std::move(reply));
    }
    void open_url(const std::string& url, Reply reply) override {
        open_in_default_handler(GTK_WINDOW(window_), url, std::move(reply));
    }

  private:
    WebKitWebContext* make_context();
    WebKitUserContentManager* make_content_manager();
    void wake();
    void drain();

    static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);

    const Config& config_;
    PageHost page_;
    WebKitWebContext* context_ = nullptr;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GdkEvent* last_press_ = nullptr;  // the view's latest primary press: a move drag needs its position and time
};

WebKitWebContext* Window::make_context() {
    // The web view's storage (local storage and the like) lives in per-user folders named after the application
    // identifier, so it survives restarts and never mixes with another program's.
    char* data_dir = g_build_filename(g_get_user_data_dir(), config_.app_id.c_str(), nullptr);
    char* cache_dir = g_build_filename(g_get_user_cache_dir(), config_.app_id.c_str(), nullptr);
    // Local storage there holds session tokens: the folders are the person's alone, also those an earlier version
    // left open to others. The program runs on when it cannot close them, but says so.
    for (const char* dir : {data_dir, cache_dir}) {
        const std::string failure = platform::make_private_folder(dir);
        if (!failure.empty()) std::fprintf(stderr, "wisp: %s\n", failure.c_str());
    }
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
    g_free(data_dir);
    g_free(cache_dir);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // Page script runs in web processes that can reach only what WebKit lets into their sandbox. Where the machine
    // cannot make one, the program runs without it, and says so.
    if (const std::string refusal = sandbox_refusal(); refusal.empty()) {
        webkit_web_context_set_sandbox_enabled(context, TRUE);
    } else {
        std::fprintf(stderr, "wisp: the web content sandbox is off: %s\n", refusal.c_str());
    }
    register_document_scheme(context, *config_.documents);
    if (config_.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
    }
    return context;
}

WebKitUserContentManager* Window::make_content_manager() {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    for (const auto& source : config_.page_scripts) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    }
    g_signal_connect(manager, "script-message-received::wisp", G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler(manager, "wisp");
    return manager;
}

void Window::build() {
    context_ = make_context();
    WebKitUserContentManager* manager = make_content_manager();
    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
        "enable-back-forward-navigation-gestures", FALSE, "enable-write-console-messages-to-stdout", FALSE,
        // The interface is flat panels and text and never animates more than a switch. Drawn through composited
        // layers on a software GL, the web process held about 120 MB more than without them (bench/memory.mjs).
        "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", manager,
                                         "settings", settings, "is-controlled-by-automation",
                                         config_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(manager);

    GdkRGBA background;
    gdk_rgba_parse(&background, config_.window.background.c_str());
    webkit_web_view_set_background_color(view_, &background);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(window_);
    gtk_widget_set_name(window_, config_.window.label.c_str());
    gtk_window_set_role(win, config_.window.label.c_str());
    gtk_window_set_title(win, config_.window.title.c_str());
    gtk_window_set_default_size(win, config_.window.width, config_.window.height);
    GdkGeometry hints{};
    hints.min_width = config_.window.min_width;
    hints.min_height = config_.window.min_height;
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_decorated(win, config_.window.decorated ? TRUE : FALSE);
    gtk_window_set_resizable(win, TRUE);
    if (GdkPixbuf* icon = program_icon()) {
        gtk_window_set_icon(win, icon);
        g_object_unref(icon);
    }
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule = "window { background-color: " + config_.window.background + "; }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer w) {
                         auto* self = static_cast<Window*>(w);
                         self->view_ = nullptr;
                         self->window_ = nullptr;
                         gtk_main_quit();
                     }),
                     this);

    webkit_web_view_load_uri(view_, config_.start_url.c_str());
}

void Window::start_dragging() {
    if (last_press_ == nullptr) return;
    const auto& press = last_press_->button;
    gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                               static_cast<gint>(press.y_root), press.time);
}

void Window::wake() {
    // Any thread: the batch is taken and handed to the page on the main thread, in one callback per wake.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer self) -> gboolean {
            static_cast<Window*>(self)->drain();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void Window::drain() {
    if (view_ == nullptr) return;
    auto batch = page_.take_batch();
    if (!batch) return;
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "batch", "s", batch->text.c_str());
    batch->text = std::string();
    // The call does not sink a floating argument: without a reference of our own, every batch would stay in memory.
    GVariant* arguments = g_variant_ref_sink(g_variant_dict_end(&args));
    struct Delivery {
        Window* window;
        std::uint64_t document;
    };
    webkit_web_view_call_async_javascript_function(
        view_, kDeliver, -1, arguments, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
            if (value != nullptr) g_object_unref(value);
            // A page that navigated away mid-call has no use for the batch; there is nothing to report. Taken or
            // not, the next batch may go.
            g_clear_error(&error);
            delivery->window->page_.delivered(delivery->document);
        },
        new Delivery{this, batch->document});
    g_variant_unref(arguments);
}

void Window::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    static_cast<Window*>(self)->page_.receive(text);
    g_free(text);
}

gboolean Window::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* self = static_cast<Window*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_private_uri(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // The view never leaves the private origin and never opens a second window. An outside address the person
    // clicked goes to the system's default handler instead; a failure there has no page left to tell.
    if (webkit_navigation_action_is_user_gesture(action) && is_openable_url(uri) && self->window_ != nullptr) {
        open_in_default_handler(GTK_WINDOW(self->window_), uri, Reply([](bool, Json) {}));
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void Window::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Window*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        self->page_.load_started();
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        self->page_.load_committed();
    }
}

gboolean Window::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
    static_cast<Window*>(data)->page_.load_failed();
    return FALSE;
}

void Window::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* self = static_cast<Window*>(data);
    self->page_.process_gone();
    if (self->view_ != nullptr) webkit_web_view_load_uri(self->view_, self->config_.start_url.c_str());
}

gboolean Window::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<Window*>(data);
    if (event->button == GDK_BUTTON_PRIMARY) {
        if (self->last_press_ != nullptr) gdk_event_free(self->last_press_);
        self->last_press_ = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
    }
    return FALSE;
}

gboolean Window::on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    // Camera, location, WebKit's own notifications and the like: nothing the documents need.
    webkit_permission_request_deny(request);
    return TRUE;
}

GtkWidget* Window::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

void Window::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<Window*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->config_.product_name.c_str());
    guint64 version[3] = {0, 0, 0};
    gchar** parts = g_strsplit(self->config_.version.c_str(), ".", 3);
    for (int i = 0; i < 3 && parts[i] != nullptr; ++i) version[i] = g_ascii_strtoull(parts[i], nullptr, 10);
    g_strfreev(parts);
    webkit_application_info_set_version(info, version[0], version[1], version[2]);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer w) -> WebKitWebView* {
                         return static_cast<Window*>(w)->view_;
                     }),
                     self);
}

void wait_for_helpers(gint64 limit_us) {
    const gint64 end = g_get_monotonic_time() + limit_us;
    while (g_get_monotonic_time() < end) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (!helpers_running()) return;
        g_usleep(5000);
    }
}

}  // namespace
}  // namespace gtk

void run_platform(const Config& config, const Hooks& hooks) {
    // Before anything is written or any helper process started: they inherit the mask.
    platform::keep_files_private();
    g_set_prgname(config.app_id.c_str());
    g_set_application_name(config.product_name.c_str());
    if (!config.automation) {
        // Without the flag nothing may drive or inspect the view, whatever the environment says.
        for (const char* name : {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INSPECTOR_PIPE"}) {
            g_unsetenv(name);
        }
    }
    GError* error = nullptr;
    if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
        std::string text = error ? error->message : "cannot open display";
        g_clear_error(&error);
        throw std::runtime_error(text);
    }
    if (config.documents == nullptr) throw std::runtime_error("no document table");
    gtk::init_notifications(config.product_name);
    auto window = std::make_unique<gtk::Window>(config, hooks);
    window->build();
    window->show();
    // A session ending or a terminal's Ctrl+C closes the window the ordinary way, so the web view's storage is
    // written out as on any other exit.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(
            signal,
            [](gpointer w) -> gboolean {
                static_cast<gtk::Window*>(w)->close();
                return G_SOURCE_CONTINUE;
            },
            window.get());
    }
    gtk_main();
    // WebKit's helper processes are killed when this process ends, which would cut off their last work (the local
    // storage writes of the page). Tear the view and its context down, then give the helpers time to finish and end
    // on their own: they usually take a fraction of a second, but on a loaded machine two seconds were seen to cut
    // off the last write.
    window->shut_down();
    gtk::wait_for_helpers(10 * G_USEC_PER_SEC);
}

}  // namespace wisp::shell
