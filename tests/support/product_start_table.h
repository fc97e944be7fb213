// The product's start as its tests see it: the fake python3 that records what the product's shell
// gave each script, the table of starts, and the checks of what the shell got.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace olvaro::test {

// Writes a python3 into dir and gives its path. For the script it is given it records its
// arguments, working directory, standard input, open descriptors below 10 and ids in
// HOME/<script>, its environment in HOME/<script>.env; it prints to both streams and fails, so
// the chain must go on.
std::string write_fake_python(const std::filesystem::path& dir);

// One start of the product: the scripts in the install directory, and what the product output
// log holds afterwards.
struct ProductStartCase {
  std::string name;
  std::vector<std::string> scripts;
  std::string output;
};

// A start by its name in a test's output.
inline void PrintTo(const ProductStartCase& start, std::ostream* out) {
  *out << start.name;
}

// Both scripts, and the voice script alone.
const std::vector<ProductStartCase>& product_start_cases();

// Checks what the shell gave each script of start: the script as python3's one argument, the
// install directory as working directory, the null device as standard input, no descriptor from
// 3 to 9, env (PWD aside) as the environment, with PYTHONIOENCODING=utf-8; and that the product
// output log holds start.output.
void expect_shell_got(const std::filesystem::path& home, const ProductStartCase& start,
                      const std::vector<std::string>& env);

// Checks that after a start of both scripts the shell, which runs the first one in a child, leads
// the session both run in, and that this is not the test's own session; gives that session.
pid_t expect_own_session(const std::filesystem::path& home);

}  // namespace olvaro::test
