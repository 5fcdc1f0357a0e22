// The desktop shell's platform-neutral face: what start-up assembles (identity, window, policy, documents, the
// injected page scripts) and the one function each platform backend implements to open the window and run.
// The GTK/WebKitGTK backend lives in gtk/; a Windows backend (WebView2) would be one more folder beside it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/bridge.hpp"
#include "core/commands.hpp"
#include "core/document_table.hpp"
#include "core/page_host.hpp"

namespace wisp::shell {

// The private scheme and host the documents are served under. Local storage is keyed by this origin: never change it.
inline constexpr std::string_view kScheme = "wisp";
inline constexpr std::string_view kHost = "app";
inline constexpr std::string_view kStartUrl = "wisp://app/index.html";

struct WindowConfig {
    std::string label = "main";
    std::string title;
    int width = 1200;
    int height = 800;
    int min_width = 360;
    int min_height = 520;
    bool decorated = false;
    std::string background = "#121715";
};

struct Config {
    std::string app_id;
    std::string product_name;
    std::string version;
    WindowConfig window;
    const DocumentTable* documents = nullptr;
    std::vector<std::string> page_scripts;  // injected in this order before the page's own scripts
    std::string start_url{kStartUrl};
    bool automation = false;  // WebDriver may drive the view; only with --automation
};

struct Hooks {
    CommandSetup setup_commands;
    Bridge::FacilityObserver observe_facility;  // test builds only
};

// The platform backend: creates the window and its web view, loads the start document and runs the event loop
// until the window closes. Throws std::runtime_error when the application cannot be built or run.
void run_platform(const Config& config, const Hooks& hooks);

// Runs `work` on a new thread with a stack of `bytes` and waits for it; false when the thread cannot be created.
bool run_with_stack(std::size_t bytes, const std::function<void()>& work);

struct Options {
    bool automation = false;
    std::string profile_path;  // --profile FILE: networks offered on first start (development and demos)
    std::string profile;       // that file's checked JSON text, filled by run()
    std::string error;         // non-empty when the command line is not understood
};

Options parse_options(int argc, char** argv);

// The whole start-up: options, configuration (on its own thread with an 8 MiB stack), then the platform. Writes the
// two stop messages to standard error and returns the exit status.
int run(int argc, char** argv, const DocumentTable& documents, const Hooks& hooks);

// The program's configuration for `documents`.
Config assemble_config(const Options& options, const DocumentTable& documents);

}  // namespace wisp::shell
