#pragma once
// The status and Content-Type of a client's current response, as HP_HttpClient_GetStatusCode and
// HP_HttpClient_GetContentType give them. The thread that reads the response publishes them once
// its head has arrived; the caller's threads read them. The type goes in before the status, and
// is read only once the status is set, so that whoever sees the status sees the whole type.

#include <atomic>
#include <string>
#include <string_view>

#include "http/HpSocket.h"

namespace velmora::detail {

class ResponseHead {
public:
    // At a start, before any connection of it reads a response.
    void Clear() {
        status_ = 0;
        contentType_.clear();
    }
    // Once a response, on the thread that reads it.
    void Publish(unsigned short status, std::string_view contentType) {
        contentType_.assign(contentType);
        status_ = status;
    }

    // 0 until published.
    [[nodiscard]] unsigned short Status() const { return status_.load(); }
    // "" until published.
    [[nodiscard]] const char* ContentType() const {
        return status_ == 0 ? "" : contentType_.c_str();
    }

private:
    std::atomic<unsigned short> status_{0};
    std::string contentType_;
};

// The client's response head; each platform's layer, which defines the client, gives it.
[[nodiscard]] ResponseHead& ResponseOf(HP_HttpClientObject& client);

}  // namespace velmora::detail
