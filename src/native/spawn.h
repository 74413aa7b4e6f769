// Starting the desktop's helper programs: always with an argument list found on
// PATH, never through a shell, so no text we pass can become a command.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace native {

// Starts args[0] with the arguments, standard input and error on /dev/null,
// standard output on /dev/null or, when out_fd is given, on a pipe whose read
// end is stored there. Returns the child's id, or -1 when it could not start.
pid_t spawn_program(const std::vector<std::string>& args, int* out_fd);

// Waits for the child on a thread of its own, so it leaves no zombie behind.
void reap_in_background(pid_t pid);

struct Program_Result {
    bool started = false;
    int exit_code = -1;  // -1 when it did not exit normally
    std::string output;
};

// Runs the program to its end and collects its standard output, calling `idle`
// about every 50 ms meanwhile (the window keeps handling its events).
Program_Result run_program(const std::vector<std::string>& args, const std::function<void()>& idle);

}  // namespace native
