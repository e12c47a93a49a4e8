// Inside the HTTP client: one transfer, the network thread that drives them all,
// and the background queues. Not for callers outside platform/net.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/run_loop.h"
#include "platform/net/http.h"

namespace pf::net {

struct TransferResult {
    std::optional<Response> response;  // present when a reply arrived
    Bytes body;                        // kept in memory unless the transfer streams it elsewhere
    std::optional<NetError> error;     // Transport or Cancelled
};

// One request in flight. Its callbacks run on the network thread.
struct Transfer {
    Request request;
    // The certificate authorities' PEM file in force when it started (setCAFile); empty: the system's store.
    std::string caFile;
    // Receives the body instead of the in-memory buffer; false aborts the transfer (a write error).
    std::function<bool(const std::uint8_t* data, std::size_t size)> onBody;
    // After each body chunk: bytes now, so far, expected (-1 unknown).
    std::function<void(std::int64_t, std::int64_t, std::int64_t)> onProgress;
    // Once, when the transfer is over (done, failed or cancelled).
    std::function<void(TransferResult)> onDone;
};

// Sending the request twice does what sending it once does (GET, HEAD, OPTIONS, PUT, DELETE; never POST): a
// transfer may send it again on a new connection when the kept-alive one it went on was closing.
bool isIdempotent(const Request& request);

// A kept-alive connection is reused only while it has idled less than this many seconds: well below the time a
// server keeps an idle connection open (the sandbox's host: HttpHost::kKeepAliveSeconds), so that no request is
// written to a connection the server may be closing.
inline constexpr int kReuseIdleLimitSeconds = 2;

NetError cancelledError();
// The request took too long (idle time-out or deadline).
NetError timedOutError();
// The reply has more than `limit` body bytes.
NetError tooLargeError(std::size_t limit);

// Starts a transfer on the network thread, with the CA file in force now.
void startTransfer(const std::shared_ptr<Transfer>& transfer);
// Cancels a transfer that has not finished; its onDone gets `error` (a Cancelled error unless another is
// given). No effect afterwards.
void cancelTransfer(const std::shared_ptr<Transfer>& transfer, NetError error = cancelledError());

// The environment's queues: decoding, and download progress.
SerialQueue& processingQueue();
SerialQueue& delegateQueue();

// The name a download is stored under: the Content-Disposition file name, else the last path
// component of the URL, reduced to a plain file name (no folders, no "." or "..").
std::string suggestedFilename(const Response& response, const std::string& requestURL);

}  // namespace pf::net
