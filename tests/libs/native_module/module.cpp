// A stand-in extension library for the binding tests.
extern "C" __attribute__((visibility("default"))) int Add(int a, int b) {
  return a + b;
}

extern "C" __attribute__((visibility("default"))) int Negate(int a) {
  return -a;
}
