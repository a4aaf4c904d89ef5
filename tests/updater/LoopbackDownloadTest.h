#pragma once
// The fixture of the tests that download for real: a file of sample bytes served over HTTP on
// loopback, a fresh directory to download into, and the project's own HTTP transport. POSIX
// only, like the server and the directory.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "tests/support/TestDirectory.h"
#include "tests/support/TestHttpServer.h"
#include "updater/HttpClientTransport.h"

namespace pellmar::testing {

class LoopbackDownloadTest : public ::testing::Test {
  protected:
    explicit LoopbackDownloadTest(std::size_t bodySize) : body_(SampleBody(bodySize)), server_(body_) {}

    std::string body_;
    TestHttpServer server_;
    TestDirectory directory_;
    HttpClientTransport transport_;
};

}  // namespace pellmar::testing
