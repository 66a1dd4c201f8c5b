/*
 * Starts a Python HTTP or HTTPS server as a child process for the life of one object and turns the
 * files it records into structures a test can check. The constructor forks, then waits for the
 * line on the child's standard output that gives the port, so addresses are usable once it
 * returns. After that the two sides share only the record folder, which is read afresh on each
 * call for the requests. The destructor ends the child and waits for it.
 */
#pragma once
// The test server of the online services (tests/services/testserver.py) as a child process on
// 127.0.0.1, and what it recorded. Certificates for its HTTPS side come from `openssl req`.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testserver {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened gives an empty string, so callers can't tell it from
// an empty file.
inline std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A self-signed certificate for 127.0.0.1 (its own authority) and its key; false when openssl
// failed.
inline bool MakeCertificate(const fs::path& cert, const fs::path& key) {
    // Clients match an IP address against subjectAltName rather than CN, hence the extra entry;
    // -nodes leaves the key unencrypted, so no passphrase is asked for.
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                                "-days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                key.string() + "' -out '" + cert.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

struct TField {
    std::string FileName; // "-" for a value
    std::string Type;     // "-" when the part has none
    std::string Content;
};

struct TRequest {
    std::string Method;
    std::string Path;
    std::vector<std::string> Headers; // "name: value", names in lower case
    std::map<std::string, TField> Fields;
    std::vector<std::string> FieldOrder;
    std::string Body;
};

class TTestServer {
public:
    // answers: "path=>spec" (see testserver.py); tls: certificate and key, or empty.
    TTestServer(const fs::path& record, const std::vector<std::string>& answers, const fs::path& cert = {},
                const fs::path& key = {})
        : record_(record) {
        fs::create_directories(record_);
        std::vector<std::string> args = {"python3",
                                         std::string(VALTIRO_SOURCE_DIR) + "/tests/services/testserver.py",
                                         "--record", record_.string()};
        if (!cert.empty()) args.insert(args.end(), {"--tls", cert.string(), key.string()});
        for (const std::string& answer : answers)
            args.insert(args.end(), {"--answer", answer});
        // If the pipe or the fork fails, pid_ stays -1 and port_ stays 0, and a test sees Port()
        // == 0.
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            // argv only points into the strings of args, which must stay unchanged until execvp;
            // the null pointer ends the list.
            std::vector<char*> argv;
            for (std::string& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execvp("python3", argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // Blocks until a whole line has come or the child has exited. The end of file is seen only
        // because the parent closed its own write end above.
        std::string line;
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        // "PORT 8123" gives 8123, the number starting after five characters; any other line leaves
        // 0.
        if (line.rfind("PORT ", 0) == 0) port_ = std::atoi(line.c_str() + 5);
    }
    ~TTestServer() {
        // The test matters: kill with -1 would signal every process the user may signal. The wait
        // reaps the child, so no zombie is left.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would signal and wait for the same child a second time.
    TTestServer(const TTestServer&) = delete;
    TTestServer& operator=(const TTestServer&) = delete;

    int Port() const { return port_; }
    // "http://127.0.0.1:<port>/" (or https).
    std::string Address(bool https = false) const {
        return std::string(https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/";
    }

    // Every request recorded by now, in order.
    std::vector<TRequest> Requests() const {
        std::vector<TRequest> requests;
        // Records are numbered from 1 and the first gap ends the list: with 1.txt, 2.txt and
        // 4.txt, two requests are returned.
        for (int number = 1; fs::exists(record_ / (std::to_string(number) + ".txt")); ++number) {
            TRequest request;
            std::istringstream lines(ReadBytes(record_ / (std::to_string(number) + ".txt")));
            for (std::string line; std::getline(lines, line);) {
                // Splits at the first blank only, so "header accept: text/html" keeps "accept:
                // text/html" whole.
                const std::size_t blank = line.find(' ');
                const std::string kind = line.substr(0, blank), rest = line.substr(blank + 1);
                if (kind == "method") request.Method = rest;
                if (kind == "path") request.Path = rest;
                if (kind == "header") request.Headers.push_back(rest);
                // Field lines are separated by tabs, so names and file names may hold blanks. In
                // request 2, a field named "photo" takes its content from 2-photo.bin.
                if (line.rfind("field\t", 0) == 0) {
                    std::istringstream parts(line.substr(6));
                    std::string name, file, type;
                    std::getline(parts, name, '\t');
                    std::getline(parts, file, '\t');
                    std::getline(parts, type, '\t');
                    TField field{file, type,
                                 ReadBytes(record_ / (std::to_string(number) + "-" + name + ".bin"))};
                    // A name that comes twice keeps its last entry here, while FieldOrder lists it
                    // both times.
                    request.Fields[name] = field;
                    request.FieldOrder.push_back(name);
                }
            }
            request.Body = ReadBytes(record_ / (std::to_string(number) + "-body.bin"));
            requests.push_back(std::move(request));
        }
        return requests;
    }

private:
    fs::path record_;
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace testserver
