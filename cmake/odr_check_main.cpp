// Linked with every object of every library so that link-time optimisation compares all their
// types; it is built, never run.
int main()
{
  return 0;
}
