// What the test terminal on 127.0.0.1 does with a connection attempt; the listener of each
// system's socket tests offers the same three.
#pragma once

namespace vendilox::platform::test {

enum class TListenerMode {
    Listening,
    // Bound but not listening: the port stays taken and every connection is refused.
    Refusing,
    // Its queue is full and nothing is accepted: the system drops further attempts' packets, so
    // that a connect stays pending.
    Silent,
};

}  // namespace vendilox::platform::test
