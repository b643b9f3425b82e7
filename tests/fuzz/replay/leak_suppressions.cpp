// For the Ogg targets: libvorbisfile 1.3.7 loses the header state it made while
// opening a chained stream whose later link is broken (inside ov_open_callbacks,
// whatever it answers), which no caller can free. Those leaks are not reported. Without
// frame pointers in the libraries a stack ends at the first library frame, so the
// pattern names both libvorbis and libvorbisfile; we call only libvorbisfile. Our own
// use of it is checked for leaks by tests/formats/ogg_test.cpp.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvorbis\n";
}
