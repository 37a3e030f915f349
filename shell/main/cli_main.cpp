/*
 * Passes the arguments after the program name to run_cli, whose result becomes the exit status.
 */
#include "shell/cli.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
  std::vector<std::string> args(argv + 1, argv + argc);
  return vt::run_cli(args, stdout, stderr);
}
