// The program's files are the person's alone: its web view keeps session tokens in local storage, and nothing it
// writes is meant for other accounts on the machine.
#pragma once

#include <sys/types.h>

#include <string>

namespace wisp::platform {

// Sets the process's file mode mask to 077, so that every file and folder the program and the processes it starts
// (the web view's helpers) create is the owner's alone. Call once, before anything is created.
void keep_files_private();

// The mask the program started with: what a program started for the person (the handler of an address) gets back.
mode_t session_umask();

// Makes `dir` (created with its parents when missing) mode 0700, and everything below it 0700 for a folder and 0600
// for a file, so an install from before the mask was set is closed as well. Symbolic links are left alone and never
// followed. Returns an empty text, or what could not be done.
std::string make_private_folder(const std::string& dir);

}  // namespace wisp::platform
