/*
 * Takes the program from its command line to the platform's event loop. run parses the options,
 * reads the profile they name, assembles the configuration on a thread with a large stack and
 * passes it to the platform backend. The exit status is 2 for a refused command line or profile, 1
 * when start-up or the run fails, and 0 after a normal end.
 */
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/profile.hpp"
#include "product.hpp"
#include "shell/page_scripts.hpp"
#include "shell/shell.hpp"

namespace wisp::shell {

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--automation") {
            options.automation = true;
        } else if (arg == "--profile") {
            // The next argument is consumed as the path whatever it looks like; the increment
            // keeps the loop from reading it again as an option.
            if (i + 1 < argc) {
                options.profile_path = argv[++i];
            } else {
                options.error = "--profile needs a file";
            }
        } else if (arg.starts_with("--profile=")) {
            // An empty value leaves the path empty, which run treats as no profile.
            options.profile_path = std::string(arg.substr(std::string_view("--profile=").size()));
        } else {
            // Parsing goes on after an error, so the last one found is reported.
            options.error = "unknown option: " + std::string(arg);
        }
    }
    return options;
}

Config assemble_config(const Options& options, const DocumentTable& documents) {
    Config config;
    config.app_id = product::kAppId;
    config.product_name = product::kName;
    config.version = product::kVersion;
    config.window.title = product::kName;
    // The configuration keeps a pointer, so the table must outlive it.
    config.documents = &documents;
    // The bridge first: the other scripts use it.
    config.page_scripts = {std::string(page::kBridge), std::string(page::kLinks), std::string(page::kNotification),
                           std::string(page::kDrag)};
    // The profile is data for the page's start-up, defined before any of its scripts run.
    if (!options.profile.empty()) config.page_scripts.push_back(profile_script(options.profile));
    config.automation = options.automation;
    return config;
}

int run(int argc, char** argv, const DocumentTable& documents, const Hooks& hooks) {
    Options options = parse_options(argc, argv);
    if (options.error.empty() && !options.profile_path.empty()) {
        try {
            options.profile = read_profile(options.profile_path);
        } catch (const ProfileError& e) {
            options.error = std::string("profile: ") + e.what();
        }
    }
    if (!options.error.empty()) {
        std::fprintf(stderr, "wisp: %s\nusage: wisp [--profile FILE] [--automation]\n", options.error.c_str());
        return 2;
    }

    std::optional<Config> config;
    std::string failure;
    // An exception leaving a thread's function would end the program, so its text is carried out
    // in failure. run_with_stack waits for the work, which makes the captured locals valid
    // throughout and ready to read afterwards.
    const bool started = run_with_stack(8u << 20, [&] {
        try {
            config = assemble_config(options, documents);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    if (!started) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        return 1;
    }
    try {
        if (!config) throw std::runtime_error(failure.empty() ? "no configuration" : failure);
        run_platform(*config, hooks);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error while running the Wisp app: %s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace wisp::shell
