#pragma once

namespace quavine {

/// Answers the requests that come on `socket` until it closes: each file's tags, one answer
/// a file in the request's order. With `misbehave`, files of the extensions "open", "socket",
/// "loop", "alloc", "grow", "crash", "garbage" and "flood" make the helper do what the name says,
/// and
/// "fds" makes it answer the descriptors it holds, so that tests can see the confinement and the
/// window's side act. The exit status.
int Serve(int socket, bool misbehave);

} // namespace quavine
