// A library that loads but has no start function.
extern "C" int caselift_fixture_nothing_here() { return 0; }
