// A library with neither "SetComponentSupplier" nor "RunPatch".
int TestPlainValue(void) {
  return 7;
}
