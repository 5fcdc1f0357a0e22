// A certification authority made at run time for tests, and server certificates it issues.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace wisp::testing {

struct IssuedCertificate {
    std::string cert_pem;
    std::string key_pem;
};

class TestAuthority {
  public:
    explicit TestAuthority(const std::string& name = "Wisp Test CA");
    ~TestAuthority();
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    const std::string& cert_pem() const { return cert_pem_; }

    // A server certificate valid for `names` ("DNS:localhost", "IP:127.0.0.1", ...), issued `age` ago (its notBefore)
    // and valid for a day from now.
    IssuedCertificate issue(const std::vector<std::string>& names,
                            std::chrono::seconds age = std::chrono::hours(1)) const;

  private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
    std::string cert_pem_;
};

}  // namespace wisp::testing
