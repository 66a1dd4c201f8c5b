// Redirects across http and https against real servers on 127.0.0.1: once a request has reached an
// https address, no redirect takes it back to http, whichever address it started on and whichever
// client of the services asks.
#include "common/TestServer.h"
#include "foundation/TempFolder.h"
#include "services/FSHttp.h"
#include "services/HttpClient.h"
#include "services/ServiceAddresses.h"

#include <gtest/gtest.h>

#include <functional>

using namespace services;
using testserver::TTestServer;
namespace fs = std::filesystem;

namespace {

class Redirects : public ::testing::Test {
protected:
    TempFolder temp;
    fs::path cert = temp.path / "cert.pem", key = temp.path / "key.pem";
    void SetUp() override { ASSERT_TRUE(testserver::MakeCertificate(cert, key)); }
    void TearDown() override { SetServiceAddresses({}); }
};

struct TClientCase {
    const char* name;
    std::function<THttpResult(const std::string&)> get;
};

const TClientCase clients[] = {
    {"services client", [](const std::string& url) { return THttpClient().Get(url); }},
    {"update client", [](const std::string& url) { return TFSHttp().Get(url); }},
};

TEST_F(Redirects, AnHttpsHopIsNeverFollowedBackToHttp) {
    for (const TClientCase& client : clients) {
        SCOPED_TRACE(client.name);
        const fs::path record = temp.path / client.name;
        // http -> https -> http: the last hop is refused.
        TTestServer plain(record / "plain", {"/end=>reached"});
        TTestServer secure(record / "secure",
                           {"/back=>redirect:" + plain.Address() + "end", "/stay=>secure answer"}, cert, key);
        TTestServer start(record / "start", {"/to-back=>redirect:" + secure.Address(true) + "back",
                                             "/to-stay=>redirect:" + secure.Address(true) + "stay",
                                             "/to-plain=>redirect:" + plain.Address() + "end"});
        ASSERT_GT(plain.Port(), 0);
        ASSERT_GT(secure.Port(), 0);
        ASSERT_GT(start.Port(), 0);
        SetServiceAddresses({"", cert.string()});

        const THttpResult back = client.get(start.Address() + "to-back");
        EXPECT_FALSE(back.Ok);
        EXPECT_NE(back.Error.find("https"), std::string::npos) << back.Error;
        EXPECT_EQ(secure.Requests().size(), 1u);
        EXPECT_TRUE(plain.Requests().empty()) << "followed from https back to http";

        // http -> https and http -> http stay allowed.
        const THttpResult stay = client.get(start.Address() + "to-stay");
        EXPECT_TRUE(stay.Ok) << stay.Error;
        EXPECT_EQ(stay.Body, "secure answer");
        const THttpResult across = client.get(start.Address() + "to-plain");
        EXPECT_TRUE(across.Ok) << across.Error;
        EXPECT_EQ(across.Body, "reached");
    }
}

} // namespace
