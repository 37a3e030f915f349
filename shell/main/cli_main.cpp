#include <cstdio>

int main()
{
  std::fputs("veltrosan-cli: not built yet\n", stderr);
  return 1;
}
