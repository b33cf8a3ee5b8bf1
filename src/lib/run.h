#pragma once

namespace corvelle {

// The program's start-up; returns the process exit code.
int run(int argc, char** argv);

}  // namespace corvelle
