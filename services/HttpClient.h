#pragma once
// The HTTP client of the online services, over libcurl. Only http and https addresses are asked
// for, redirects (at most 5) only to http or https and never back to http after https; TLS certificates
// and host names are always checked. A connection is given 5 s; after that a transfer that moves
// less than a byte a second for 30 s fails (in place of a read time-out). No proxy is ever used,
// whatever the environment says. A request may be cancelled from another thread.
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

typedef void CURL;

namespace services {

struct THttpResult {
    // A 2xx answer arrived.
    bool Ok = false;
    long Status = 0;
    std::string Body;
    // What failed when not Ok.
    std::string Error;
};

// One field of a multipart form: a text value, or a file sent with its name and content type.
struct TFormField {
    std::string Name;
    std::string Value;
    std::filesystem::path File;
    std::string ContentType;
};

// Starts the HTTP library once per process (every client does before its first request).
void InitHttpLibrary();

// What a request's hops have been so far: once one was on https, no later hop may be on http.
// A client keeps one for the request it runs (PrepareCurlRequest starts it again).
struct TRedirectGuard {
    CURL* Curl = nullptr;
    bool ReachedHttps = false;
    bool Refused = false; // a hop back to http was stopped before its request was sent
    // The error of a refused request.
    static constexpr const char* RefusedText = "a redirect from https to http is not followed";
};

// The options every HTTP client of the services sets on a fresh request: http and https only,
// redirects (at most 5) only to http or https and never back to http once a hop was on https (the
// guard watches every hop and must outlive the request), TLS certificates and host names checked,
// a connection given 5 s, no signals. False, with the reason, for an address that is not http or
// https.
bool PrepareCurlRequest(CURL* curl, const std::string& url, std::string& error, TRedirectGuard& guard);

class THttpClient {
public:
    // `cancel`, when given, ends a running request as failed once it turns true.
    explicit THttpClient(const std::atomic<bool>* cancel = nullptr);
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    THttpResult Get(const std::string& url);
    // A raw body, no form encoding.
    THttpResult Post(const std::string& url, const std::string& body, const std::string& contentType);
    // A multipart form ("multipart/form-data").
    THttpResult PostForm(const std::string& url, const std::vector<TFormField>& fields);
    // Connects to the address's server and answers the local IP address of the connection ("" when
    // it cannot connect).
    std::string LocalAddress(const std::string& url);

    // Answer bodies longer than this fail the request.
    static constexpr std::size_t MaxBody = 1 << 20;

private:
    // Sets the options every request has; false (with the reason) for an address that is not
    // http or https.
    bool Prepare(const std::string& url, THttpResult& result);
    // Runs the prepared request with one more header line when given.
    THttpResult Perform(THttpResult result, const std::string& header = {});

    CURL* curl_ = nullptr;
    const std::atomic<bool>* cancel_;
    TRedirectGuard redirects_;
};

} // namespace services
