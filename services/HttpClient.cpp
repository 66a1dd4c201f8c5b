/*
 * Runs single HTTP requests on one reused libcurl handle and keeps the process-wide service
 * addresses that requests take their CA file from. Get, Post, PostForm and LocalAddress each begin
 * with Prepare, which clears the handle and sets the common options; the first three then add
 * their method and body and hand over to Perform. During the transfer libcurl calls back into
 * WriteBody, CheckHop and Progress, each of which can end it. Failures of a request come back in
 * the result rather than as exceptions. The handle and the redirect guard are unlocked state, so a
 * client runs one request at a time.
 */
#include "services/HttpClient.h"

#include "services/ServiceAddresses.h"

#include <curl/curl.h>

#include <mutex>
#include <stdexcept>
#include <strings.h>

namespace services {

namespace {

// Guards the object behind Addresses(), which hands out a bare reference; callers hold this lock
// while they read or assign through it.
std::mutex addressLock;
TServiceAddresses& Addresses() {
    static TServiceAddresses addresses;
    return addresses;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const std::size_t length = std::char_traits<char>::length(prefix);
    return text.size() >= length && ::strncasecmp(text.c_str(), prefix, length) == 0;
}

struct TBodySink {
    std::string* body;
    bool tooLong = false;
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<TBodySink*>(user);
    const std::size_t bytes = size * count;
    // The check comes before the append, so the body never grows past MaxBody (1,048,576 bytes): a
    // total of exactly that passes, one byte more does not. Returning 0 for a non-empty chunk
    // makes libcurl fail the transfer, and tooLong lets Perform name the cause.
    if (sink->body->size() + bytes > THttpClient::MaxBody) {
        sink->tooLong = true;
        return 0;
    }
    sink->body->append(data, bytes);
    return bytes;
}

// Called before each hop's request is sent (the first and every redirect's), with the hop's
// address in force.
int CheckHop(void* user, char*, char*, int, int) {
    auto* guard = static_cast<TRedirectGuard*>(user);
    char* url = nullptr;
    curl_easy_getinfo(guard->Curl, CURLINFO_EFFECTIVE_URL, &url);
    // ReachedHttps stays set for the rest of the request: http, https, http is stopped at the
    // third hop, while http, http, https passes. A missing address counts as not https, so it is
    // refused once https was reached.
    const bool https = url && StartsWithNoCase(url, "https://");
    if (https) guard->ReachedHttps = true;
    if (!https && guard->ReachedHttps) {
        guard->Refused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero return makes libcurl abort the transfer. Without a cancel flag the pointer is
    // null and the request runs on.
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return cancel && cancel->load() ? 1 : 0;
}

} // namespace

void InitHttpLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

TServiceAddresses ServiceAddresses() {
    // The copy is made under the lock, so the caller's addresses stay unchanged when another
    // thread sets new ones.
    std::lock_guard<std::mutex> guard(addressLock);
    return Addresses();
}

void SetServiceAddresses(const TServiceAddresses& addresses) {
    std::lock_guard<std::mutex> guard(addressLock);
    Addresses() = addresses;
}

std::string LogServiceScript(std::string_view script) {
    std::string base = ServiceAddresses().LogService;
    if (base.empty()) return {};
    // Adds the slash only when it is absent: a base ending in "/log" or "/log/" with the script
    // "a" ends in "/log/a" either way.
    if (base.back() != '/') base += '/';
    return base + std::string(script);
}

THttpClient::THttpClient(const std::atomic<bool>* cancel) : cancel_(cancel) {
    InitHttpLibrary();
    curl_ = curl_easy_init();
    if (!curl_) throw std::runtime_error("no HTTP client");
}

THttpClient::~THttpClient() {
    curl_easy_cleanup(curl_);
}

bool PrepareCurlRequest(CURL* curl, const std::string& url, std::string& error, TRedirectGuard& guard) {
    InitHttpLibrary();
    // Drops every option of the previous request, such as a POST body or CONNECT_ONLY, but keeps
    // live connections for reuse. All options must therefore be set after this line.
    curl_easy_reset(curl);
    guard = TRedirectGuard{curl};
    const bool https = StartsWithNoCase(url, "https://");
    if (!https && !StartsWithNoCase(url, "http://")) {
        error = "not an http or https address: \"" + url + "\"";
        return false;
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect never leaves TLS once the request started with it; a request that started on
    // http and reached https is held there by the guard, hop by hop.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &CheckHop);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &guard);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
    // Keeps libcurl from using signals for time-outs, which is unsafe in a process with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string caFile = ServiceAddresses().CaFile;
    if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    return true;
}

bool THttpClient::Prepare(const std::string& url, THttpResult& result) {
    if (!PrepareCurlRequest(curl_, url, result.Error, redirects_)) return false;
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, 30L);
    // An empty string turns proxies off; leaving the option unset would let libcurl take one from
    // the environment variables.
    curl_easy_setopt(curl_, CURLOPT_PROXY, "");
    // libcurl calls the progress function only with this set to 0; without it the cancel flag
    // would go unnoticed.
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel_));
    return true;
}

THttpResult THttpClient::Perform(THttpResult result, const std::string& header) {
    TBodySink sink{&result.Body};
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &sink);
    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, message);
    // No "Expect: 100-continue" wait before a large body.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    if (!header.empty()) headers = curl_slist_append(headers, header.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    const CURLcode code = curl_easy_perform(curl_);
    // libcurl does not copy the header list, so the handle must let go of it before it is freed.
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &result.Status);
    if (code != CURLE_OK) {
        // Stops made by the callbacks reach here as general libcurl errors, so the recorded
        // reasons are looked at first, then libcurl's detailed message, then the plain text of the
        // code.
        result.Error = redirects_.Refused ? TRedirectGuard::RefusedText
                       : sink.tooLong     ? "the answer is too long"
                                          : (*message ? message : curl_easy_strerror(code));
        result.Body.clear();
        return result;
    }
    // Any other status fails but keeps its body: a 404 gives Ok false, Status 404 and the server's
    // page in Body.
    result.Ok = result.Status >= 200 && result.Status < 300;
    if (!result.Ok) result.Error = "HTTP status " + std::to_string(result.Status);
    return result;
}

THttpResult THttpClient::Get(const std::string& url) {
    THttpResult result;
    if (!Prepare(url, result)) return result;
    curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    return Perform(std::move(result));
}

THttpResult THttpClient::Post(const std::string& url, const std::string& body,
                              const std::string& contentType) {
    THttpResult result;
    if (!Prepare(url, result)) return result;
    curl_easy_setopt(curl_, CURLOPT_POST, 1L);
    // libcurl keeps only the pointer, so body must live until Perform returns. The explicit size
    // lets it contain zero bytes.
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    return Perform(std::move(result), "Content-Type: " + contentType);
}

THttpResult THttpClient::PostForm(const std::string& url, const std::vector<TFormField>& fields) {
    THttpResult result;
    if (!Prepare(url, result)) return result;
    curl_mime* form = curl_mime_init(curl_);
    for (const TFormField& field : fields) {
        curl_mimepart* part = curl_mime_addpart(form);
        curl_mime_name(part, field.Name.c_str());
        // A field with a file sends that file, and its Value is ignored.
        if (!field.File.empty()) {
            if (curl_mime_filedata(part, field.File.c_str()) != CURLE_OK) {
                // The form is not attached to the handle yet, so freeing it here is enough; no
                // request is sent.
                curl_mime_free(form);
                result.Error = "cannot read \"" + field.File.string() + "\"";
                return result;
            }
        } else {
            curl_mime_data(part, field.Value.data(), field.Value.size());
        }
        if (!field.ContentType.empty()) curl_mime_type(part, field.ContentType.c_str());
    }
    curl_easy_setopt(curl_, CURLOPT_MIMEPOST, form);
    result = Perform(std::move(result));
    // Detached first, as the form has to outlive the transfer and the handle must not keep a freed
    // one.
    curl_easy_setopt(curl_, CURLOPT_MIMEPOST, nullptr);
    curl_mime_free(form);
    return result;
}

std::string THttpClient::LocalAddress(const std::string& url) {
    THttpResult result;
    if (!Prepare(url, result)) return {};
    // Stops after the connection is made, so no HTTP request is sent.
    curl_easy_setopt(curl_, CURLOPT_CONNECT_ONLY, 1L);
    if (curl_easy_perform(curl_) != CURLE_OK) return {};
    char* address = nullptr;
    std::string local;
    // The text belongs to the handle, so it is copied before the reset below.
    if (curl_easy_getinfo(curl_, CURLINFO_LOCAL_IP, &address) == CURLE_OK && address) local = address;
    curl_easy_reset(curl_);
    return local;
}

} // namespace services
