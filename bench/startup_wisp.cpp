// The start-up benchmark's build of the real program: the shipped documents, shell and host commands, plus one
// injected script that reports when the interface marks itself ready (the root element's data-ready), and the
// command it reports through, which prints "ready" and the page's own share in milliseconds. bench/startup.mjs times
// exec to that line.
#include <cstdio>
#include <exception>

#include "core/document_table.hpp"
#include "shell/host_commands.hpp"
#include "shell/shell.hpp"

namespace {

constexpr const char* kReportReady = R"js(
(() => {
  // The page's own share: from the start of the navigation to the mark.
  const report = () => globalThis.wispHost.invoke('bench_ready', { page_ms: Math.round(performance.now()) });
  const observer = new MutationObserver(() => {
    if (document.documentElement?.dataset.ready === 'true') {
      observer.disconnect();
      report();
    }
  });
  observer.observe(document, { subtree: true, attributes: true, attributeFilter: ['data-ready'] });
})();
)js";

std::shared_ptr<void> setup(wisp::Dispatcher& commands, wisp::EventSink& events) {
    auto state = wisp::shell::register_host_commands(commands, events);
    commands.add("bench_ready", [](const wisp::Args& a, wisp::Reply r) {
        std::printf("ready %llu\n", static_cast<unsigned long long>(a.u64("page_ms")));
        std::fflush(stdout);
        r.ok();
    });
    return state;
}

}  // namespace

int main(int argc, char** argv) {
    const wisp::shell::Options options = wisp::shell::parse_options(argc, argv);
    if (!options.error.empty()) {
        std::fprintf(stderr, "%s\n", options.error.c_str());
        return 2;
    }
    try {
        wisp::shell::Config config = wisp::shell::assemble_config(options, wisp::app_documents);
        config.page_scripts.emplace_back(kReportReady);
        wisp::shell::Hooks hooks;
        hooks.setup_commands = setup;
        wisp::shell::run_platform(config, hooks);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error while running the Wisp app: %s\n", e.what());
        return 1;
    }
    return 0;
}
