// Tests that end their program in the middle, as a library may (Xlib ends
// it with exit() on an X error): run by the helpers' own tests, which look
// for what each said on its standard error.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

TEST(Probe, Exit) {
  std::fprintf(stderr, "why Probe.Exit ended\n");
  std::exit(3);
}

TEST(Probe, Signal) {
  std::fprintf(stderr, "why Probe.Signal ended\n");
  std::raise(SIGTERM);
}
