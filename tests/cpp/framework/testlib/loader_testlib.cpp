// A small shared library that the library loader tests load at run time.

extern "C" __attribute__((visibility("default"))) int loader_testlib_answer() { return 42; }

extern "C" __attribute__((visibility("default"))) int loader_testlib_add(int a, int b) { return a + b; }
