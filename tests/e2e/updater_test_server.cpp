// The loopback web server of the updater's unit tests (tests/updater/TestHttpServer.cpp), built
// into the updater's end-to-end tests as well: it serves the new program file, honours ranges
// and can send slowly enough to watch the download window.
#include "tests/updater/TestHttpServer.cpp"
