// A shared library that exports nothing the host looks for.
extern "C" int tevo_something_else() { return 0; }
