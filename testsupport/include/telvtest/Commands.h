// Starting the programs of the tests: the one runner of commands, shared by
// the test helpers and the tool runner (which the benchmarks link too).
#pragma once

#include <string>
#include <vector>

namespace telvtest {

struct CommandResult {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

// Every command a test starts reads /dev/null as its standard input, never
// the test's own (a terminal, or the lines of a loop that runs the tests,
// which a program that reads its input would eat).
//
// A program and its arguments go as a list (RunProgram): no shell reads
// them, so a path with blanks, quotes or '$' stays one argument. A shell line
// (RunCommand, RunShell) is only for what needs the shell (a pipe, a
// redirection), and every path or other outside word in it goes through
// ShellQuote, once; scripts/check-conventions.py finds one that does not.
//
// Runs a program (looked up on PATH when its name holds no '/') with its
// arguments and collects its output. A program that cannot be started
// gives exit code 127 and a line naming it, as the shell would.
CommandResult RunProgram(const std::vector<std::string>& argv);
// Runs a shell command line and collects its output.
CommandResult RunCommand(const std::string& command);
// Runs a shell command line as std::system does (its output goes where the
// test's goes); returns std::system's status.
int RunShell(const std::string& command);
// The command line with /dev/null as the standard input of everything it
// runs, for the few callers that start a shell themselves (popen).
std::string WithoutInput(const std::string& command);
// One word of a shell line: the text in single quotes, each quote of its own
// written as '\''.
std::string ShellQuote(const std::string& s);
// A shell line of the words, each quoted once.
std::string ShellLine(const std::vector<std::string>& words);

}  // namespace telvtest
