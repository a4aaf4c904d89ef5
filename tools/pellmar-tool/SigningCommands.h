#pragma once
// The commands for signed updates: keygen, sign and verify. Each takes the arguments after its
// command name and returns the program's exit code: 0 done (verify: accepted), 1 failed
// (verify: refused), 2 a usage error. Results go to standard output, reasons to standard error.

namespace pellmar::tool {

int RunKeygen(int argc, char** argv);
int RunSign(int argc, char** argv);
int RunVerify(int argc, char** argv);

// The usage lines of the three commands.
extern const char kSigningUsage[];

}  // namespace pellmar::tool
