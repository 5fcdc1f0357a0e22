// Frames standard input as the host's connections frame a server's bytes, and prints each line as a JSON string on
// a line of its own. The input is fed in pieces of the size given (default 65536), as reads would deliver it. The
// scripts' copy of the framing rules is checked against this (tests/build/line-framing.test.js).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/commands.hpp"
#include "core/line_framer.hpp"

int main(int argc, char** argv) {
    const long piece = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 65536;
    if (piece <= 0) return 2;
    std::string input;
    std::vector<char> buffer(65536);
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), stdin)) input.append(buffer.data(), n);

    wisp::LineFramer framer;
    std::string out;
    for (std::size_t at = 0; at < input.size(); at += static_cast<std::size_t>(piece)) {
        framer.feed(std::string_view(input).substr(at, static_cast<std::size_t>(piece)), [&](std::string_view line) {
            out += wisp::Json(std::string(line)).dump();
            out += '\n';
        });
    }
    framer.end();
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
