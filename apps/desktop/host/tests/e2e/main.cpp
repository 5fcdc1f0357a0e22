// The program as the end-to-end tests run it: the real shell and host commands over the desktop test document set
// (the program's documents plus the module that publishes the interface's state as `window.wispApp`, which the
// shipped `wisp` does not hold), with two seams the shipped `wisp` does not have, both given on the command line
// before the shell's own options:
//   --test-ca=FILE            trust the certificates in FILE (PEM) beside the built-in roots
//   --update-server=HOST:PORT ask this server, not the maker's site, for the published version
// and one test-only command, `test_facilities`, which answers (and forgets) the shell facilities the page called
// since the last ask, so that window buttons, dragging and opened addresses can be checked without a window manager.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/document_table.hpp"
#include "shell/host_commands.hpp"
#include "shell/shell.hpp"

namespace {

using wisp::Json;

struct Seams {
    wisp::shell::HostOptions host;
    std::string error;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Takes the test options out of argv; what is left goes to the shell.
Seams take_seams(int argc, char** argv, std::vector<char*>& rest) {
    Seams seams;
    rest.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--test-ca=")) {
            const std::string path(arg.substr(10));
            std::string pem = read_file(path);
            if (pem.empty()) seams.error = "cannot read " + path;
            seams.host.extra_roots_pem.push_back(std::move(pem));
        } else if (arg.starts_with("--update-server=")) {
            const std::string_view where = arg.substr(16);
            const auto colon = where.rfind(':');
            const int port =
                colon == std::string_view::npos ? 0 : std::atoi(std::string(where.substr(colon + 1)).c_str());
            if (port <= 0 || port > 65535) {
                seams.error = "--update-server wants HOST:PORT";
            } else {
                seams.host.update.host = std::string(where.substr(0, colon));
                seams.host.update.port = static_cast<std::uint16_t>(port);
                seams.host.update.on_failure = [](const std::string& why) {
                    std::fprintf(stderr, "wisp-e2e: update check failed: %s\n", why.c_str());
                };
            }
        } else {
            rest.push_back(argv[i]);
        }
    }
    rest.push_back(nullptr);
    return seams;
}

struct E2eState;
E2eState* g_state = nullptr;

struct E2eState {
    ~E2eState() { g_state = nullptr; }
    std::shared_ptr<void> host;
    Json facilities = Json::array();  // main thread only
};

}  // namespace

namespace wisp {
extern const DocumentTable test_documents;
}  // namespace wisp

int main(int argc, char** argv) {
    std::vector<char*> rest;
    const Seams seams = take_seams(argc, argv, rest);
    if (!seams.error.empty()) {
        std::fprintf(stderr, "wisp-e2e: %s\n", seams.error.c_str());
        return 2;
    }
    wisp::shell::Hooks hooks;
    hooks.setup_commands = [&seams](wisp::Dispatcher& commands, wisp::EventSink& events) -> std::shared_ptr<void> {
        auto state = std::make_shared<E2eState>();
        state->host = wisp::shell::register_host_commands_with(commands, events, seams.host);
        commands.add("test_facilities", [s = state.get()](const wisp::Args&, wisp::Reply r) {
            r.ok(s->facilities);
            s->facilities = Json::array();
        });
        g_state = state.get();
        return state;
    };
    hooks.observe_facility = [](std::string_view name, const Json& args) {
        if (g_state != nullptr) g_state->facilities.push_back(Json{{"name", name}, {"args", args}});
    };
    return wisp::shell::run(static_cast<int>(rest.size()) - 1, rest.data(), wisp::test_documents, hooks);
}
