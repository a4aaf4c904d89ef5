#pragma once
// The POSIX listener's event loop, for the headless server and the tests.

#include <memory>

#include "server/Listener.h"

namespace pellmar {

class PosixListener : public ListenerBase {
  public:
    // Runs the poll loop on the calling thread, delivering events to the sink, until
    // RequestStop() is called. Returns false when the loop could not run.
    virtual bool RunEventLoop() = 0;
    // Makes RunEventLoop return soon. Async-signal-safe and callable from any thread.
    virtual void RequestStop() = 0;

  protected:
    using ListenerBase::ListenerBase;
};

std::unique_ptr<PosixListener> CreatePosixListener(ListenerLimits limits = {});

}  // namespace pellmar
