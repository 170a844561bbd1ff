// The TLS natives apart from the network: the credentials record, PEM text
// from read-only memory, the host name, the deadline renewal, the generator
// and the argument checks, over a stand-in of the transport and the select
// task. Handshakes against real peers are the TLS program's (programs/).
#include <gtest/gtest.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/ssl.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/address.h"
#include "platform/libc_heap.h"
#include "port/security/tls_configuration.h"
#include "port/security/tls_natives.h"
#include "tests/port/security/java_bytes.h"
#include "tests/port/security/sni_stand_in.h"

// --- stand-ins of the transport and the select task ------------------------------
namespace {
bool bio_moved = false;
int parked = 0;
}  // namespace

extern "C" {
void LLNET_SSL_utils_mbedtls_on_bio_start(void) { bio_moved = false; }
bool LLNET_SSL_utils_mbedtls_bio_moved_data(void) { return bio_moved; }
int LLNET_SSL_utils_mbedtls_recv(void*, unsigned char*, std::size_t) { return MBEDTLS_ERR_SSL_WANT_READ; }
int LLNET_SSL_utils_mbedtls_send(void*, const unsigned char*, std::size_t) { return MBEDTLS_ERR_SSL_WANT_WRITE; }
bool LLNET_SSL_utils_mbedtls_flights_begin(void*) { return false; }
void LLNET_SSL_utils_mbedtls_flights_end(void*, bool) {}
std::int32_t async_select(std::int32_t, std::int32_t, std::int64_t, void*, void*) {
    ++parked;
    return 0;
}
std::int32_t SNI_getCallbackArgs(void**, void**) { return 0; }
}

namespace {

using tarvelo::test::JavaBytes;
using tarvelo::test::sni;
using tarvelo::tls::TlsConfiguration;
using tarvelo::tls::TlsSession;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Identity {
    std::string pem, der, key;
};

// A self-signed EC identity generated once per run.
const Identity& identity() {
    static const Identity id = [] {
        char dir_template[] = "/tmp/tarvelo-tls-XXXXXX";
        const std::string dir = mkdtemp(dir_template);
        const std::string commands = "cd " + dir +
                                     " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                                     " -keyout id.key -out id.pem -days 2 -subj /CN=id.example -batch"
                                     " && openssl x509 -in id.pem -outform DER -out id.der";
        const bool ok = std::system(("(" + commands + ") >/dev/null 2>&1").c_str()) == 0;
        Identity i;
        if (ok) i = {read_file(dir + "/id.pem"), read_file(dir + "/id.der"), read_file(dir + "/id.key")};
        std::system(("rm -rf " + dir).c_str());
        return i;
    }();
    return id;
}

TlsConfiguration* configuration(std::int32_t handle) {
    return tarvelo::to_ptr<TlsConfiguration>(static_cast<tarvelo::word_t>(handle));
}

class TlsNatives : public ::testing::Test {
protected:
    void SetUp() override {
        tarvelo::test::reset_sni();
        if (identity().pem.empty()) GTEST_SKIP() << "openssl could not make a certificate";
        heap_before_ = tarvelo_libc_heap_free_size();
        context_ = Java_com_olun_support_net_ssl_natives_SSLContextSupportNatives_createContext(3, 0);
        ASSERT_NE(context_, 0);
    }
    void TearDown() override {
        if (context_ == 0) return;
        Java_com_olun_support_net_ssl_natives_SSLContextSupportNatives_freeContext(context_);
        // Everything the configuration held went back to the heap.
        EXPECT_EQ(tarvelo_libc_heap_free_size(), heap_before_);
    }

    void set_certificate(const std::string& bytes, std::int32_t format) {
        JavaBytes a(bytes);
        Java_com_olun_support_net_ssl_natives_SSLContextSupportNatives_setCertificate(context_, a.elements(), a.length(),
                                                                                     format);
    }
    void add_chain(const std::string& bytes, std::int32_t format) {
        JavaBytes a(bytes);
        Java_com_olun_support_net_ssl_natives_SSLContextSupportNatives_addChainCertificate(context_, a.elements(),
                                                                                          a.length(), format);
    }
    void set_key(const std::string& key, const std::string& password = "unused") {
        JavaBytes k(key);
        JavaBytes p(password);
        Java_com_olun_support_net_ssl_natives_SSLContextSupportNatives_setPrivateKey(context_, k.elements(), k.length(),
                                                                                    p.elements(), p.length());
    }
    void clear_key() { Java_com_olun_support_net_ssl_natives_SSLContextSupportNatives_clearKeyStore(context_); }
    bool installed() const {
        const TlsConfiguration* c = configuration(context_);
        return c->conf.key_cert != nullptr && c->conf.key_cert->cert != nullptr && c->conf.key_cert->key != nullptr;
    }
    bool no_null_member_installed() const {
        const mbedtls_ssl_key_cert* k = configuration(context_)->conf.key_cert;
        return k == nullptr || (k->cert != nullptr && k->key != nullptr);
    }

    std::size_t heap_before_ = 0;
    std::int32_t context_ = 0;
};

// The credentials record reaches the library only while it holds both a
// certificate and a key, whatever the order of the calls.
TEST_F(TlsNatives, CredentialsInstalledOnlyWhileComplete) {
    const Identity& id = identity();
    enum Step { kKey, kPem, kDer, kChainPem, kClearKey, kBadCertificate, kBadKey };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool installed;
    };
    const Case cases[] = {
        {"key, then certificate", {kKey, kPem}, true},
        {"certificate, then key", {kDer, kKey}, true},
        {"key only", {kKey}, false},
        {"certificate only", {kPem}, false},
        {"complete, then key cleared", {kPem, kKey, kClearKey}, false},
        {"complete, then a failing certificate", {kPem, kKey, kBadCertificate}, false},
        {"complete, then a failing key", {kPem, kKey, kBadKey}, false},
        {"chain certificate first, then key", {kChainPem, kKey}, true},
        {"key cleared, then set again", {kPem, kKey, kClearKey, kKey}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (Step s : c.steps) {
            switch (s) {
                case kKey: set_key(id.key); break;
                case kPem: set_certificate(id.pem, 0); break;
                case kDer: set_certificate(id.der, 1); break;
                case kChainPem: add_chain(id.pem, 0); break;
                case kClearKey: clear_key(); break;
                case kBadCertificate: set_certificate("not a certificate", 1); break;
                case kBadKey: set_key("not a key"); break;
            }
            EXPECT_TRUE(no_null_member_installed());
        }
        EXPECT_EQ(installed(), c.installed);
        // Start over: no certificate, no key.
        clear_key();
        set_certificate("x", 1);
        EXPECT_FALSE(installed());
    }
}

TEST_F(TlsNatives, ParseFailuresAreReportedWithTheTranslatedCode) {
    set_certificate("not a certificate", 1);
    set_key(identity().key, "");
    set_key("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    ASSERT_EQ(sni().raised.size(), 3u);
    EXPECT_EQ(sni().raised[0].code, -195);
    EXPECT_EQ(sni().raised[0].message, "Certificate parsing error");
    EXPECT_EQ(sni().raised[1].code, -63);  // an empty password
    EXPECT_EQ(sni().raised[1].message, "Invalid argument");
    EXPECT_EQ(sni().raised[2].message, "Private key parsing error");
}

// A PEM certificate in read-only memory with more bytes after the given
// length: parsed from a copy, the array is never written.
TEST_F(TlsNatives, PemFromReadOnlyMemoryIsParsedWithoutWritingIt) {
    const std::string text = identity().pem + "trailing bytes";
    const std::size_t page = 4096;
    void* region = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    auto* words = static_cast<std::int32_t*>(region);
    words[0] = static_cast<std::int32_t>(text.size());
    std::memcpy(words + 1, text.data(), text.size());
    ASSERT_EQ(mprotect(region, 2 * page, PROT_READ), 0);
    const auto* bytes = reinterpret_cast<const std::int8_t*>(words + 1);
    const auto pem_length = static_cast<std::int32_t>(identity().pem.size());
    Java_com_olun_support_net_ssl_natives_SSLContextSupportNatives_addTrustedCertificate(context_, bytes, pem_length, 0);
    Java_com_olun_support_net_ssl_natives_SSLContextSupportNatives_addTrustedCertificate(context_, bytes, pem_length - 1, 0);
    Java_com_olun_support_net_ssl_natives_SSLContextSupportNatives_setCertificate(context_, bytes, pem_length, 0);
    EXPECT_TRUE(sni().raised.empty()) << sni().raised[0].code;
    const TlsConfiguration* c = configuration(context_);
    ASSERT_NE(c->trustStore, nullptr);
    EXPECT_NE(c->trustStore->next, nullptr);  // two certificates in the trust store
    munmap(region, 2 * page);
}

TEST(PemExtent, ThroughTheEndMarkerAndOneByteNeverBeyondTheData) {
    const std::string cert = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----";
    struct Case {
        std::string text;
        std::int32_t extent;
    };
    const Case cases[] = {
        {cert + "\nmore", static_cast<std::int32_t>(cert.size()) + 1},
        {cert + "\n", static_cast<std::int32_t>(cert.size()) + 1},
        {cert, static_cast<std::int32_t>(cert.size())},
        {cert.substr(0, cert.size() - 1), -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tarvelo::tls::pem_certificate_extent(reinterpret_cast<const unsigned char*>(c.text.data()),
                                                       static_cast<std::int32_t>(c.text.size())),
                  c.extent);
    }
}

// Sessions carry their own verification mode and a terminated host name; a
// name the library refuses fails the creation instead of leaving the name
// unchecked.
TEST_F(TlsNatives, SessionsKeepTheirModeAndATerminatedHostName) {
    JavaBytes host("peer.testXYZ");
    const std::int32_t verifying =
        Java_com_olun_support_net_ssl_natives_SSLSocketSupportNatives_create(context_, 3, host.elements(), 9, 0, 1, 0);
    const std::int32_t trusting =
        Java_com_olun_support_net_ssl_natives_SSLSocketSupportNatives_create(context_, 3, nullptr, 0, 0, 0, 0);
    ASSERT_NE(verifying, 0);
    ASSERT_NE(trusting, 0);
    auto* v = tarvelo::to_ptr<TlsSession>(static_cast<tarvelo::word_t>(verifying));
    auto* t = tarvelo::to_ptr<TlsSession>(static_cast<tarvelo::word_t>(trusting));
    EXPECT_EQ(v->authMode, MBEDTLS_SSL_VERIFY_REQUIRED);
    EXPECT_EQ(t->authMode, MBEDTLS_SSL_VERIFY_NONE);
    ASSERT_NE(v->ssl.hostname, nullptr);
    EXPECT_STREQ(v->ssl.hostname, "peer.test");
    // A failed handshake resets the session; the name is still checked on
    // the next one.
    ASSERT_EQ(mbedtls_ssl_session_reset(&v->ssl), 0);
    ASSERT_NE(v->ssl.hostname, nullptr);
    EXPECT_STREQ(v->ssl.hostname, "peer.test");
    EXPECT_EQ(Java_com_olun_support_net_ssl_natives_SSLSocketSupportNatives_available(verifying), 0);

    JavaBytes long_name(std::string(300, 'a'));
    EXPECT_EQ(Java_com_olun_support_net_ssl_natives_SSLSocketSupportNatives_create(context_, 3, long_name.elements(),
                                                                                   300, 0, 1, 0),
              0);
    ASSERT_EQ(sni().raised.size(), 1u);
    EXPECT_EQ(sni().raised[0].code, -134);
    EXPECT_EQ(sni().raised[0].message, "MbedTLS SSL context setup failed");
    // A length beyond the array is refused before anything is read.
    EXPECT_EQ(Java_com_olun_support_net_ssl_natives_SSLSocketSupportNatives_create(context_, 3, host.elements(), 13, 0,
                                                                                   1, 0),
              0);
    EXPECT_EQ(sni().raised.back().code, -63);
    Java_com_olun_support_net_ssl_natives_SSLSocketSupportNatives_freeSSL(verifying);
    Java_com_olun_support_net_ssl_natives_SSLSocketSupportNatives_freeSSL(trusting);
}

TEST(TlsDeadline, RenewedOnlyWhenDataMoved) {
    struct Case {
        const char* name;
        std::int64_t deadline;
        bool moved;
        std::int32_t elapsed;
        std::int64_t expectDeadline;
        std::int32_t expectElapsed;
    };
    // start 1,000, timeout 500, now 1,800.
    const Case cases[] = {
        {"data moved: renewed from now", 1500, true, 0, 2300, 800},
        {"nothing moved: the time spent is kept", 1900, false, 400, 1900, 400},
        {"nothing moved on the first call", 1500, false, 0, 1500, 0},
        {"no timeout: no deadline", 0, true, 0, 0, 0},
    };
    sni().application_time_ms = 1800;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bio_moved = c.moved;
        std::int32_t elapsed = -7;
        const std::int64_t deadline =
            LLNET_SSL_utils_mbedtls_update_next_bio_timeout(1000, c.deadline, c.deadline == 0 ? 0 : 500, c.elapsed, &elapsed);
        EXPECT_EQ(deadline, c.expectDeadline);
        EXPECT_EQ(elapsed, c.expectElapsed);
        // The retry's deadline, start + elapsed + timeout, is the one waited for.
        if (c.deadline != 0) EXPECT_EQ(1000 + elapsed + 500, deadline);
    }
}

// The start of a read or write is the class library's word: at the ends of
// the 64-bit range the deadline is held there instead of wrapping (the
// sanitizer build stops at a sum that wraps).
TEST(TlsDeadline, HeldAtTheEndsOfTheRange) {
    struct Case {
        const char* name;
        std::int64_t start;
        std::int32_t elapsed;
        std::int32_t timeout;
        std::int64_t expect;
    };
    const Case cases[] = {
        {"an ordinary start", 1000, 200, 500, 1700},
        {"no timeout: no deadline", INT64_MAX, 5, 0, 0},
        {"the latest start", INT64_MAX, 0, 500, INT64_MAX},
        {"the latest start with time spent", INT64_MAX, 100, 1, INT64_MAX},
        {"the earliest start and a negative timeout", INT64_MIN, 0, -5, INT64_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LLNET_SSL_utils_deadline(c.start, c.elapsed, c.timeout), c.expect);
    }
    // Data moved since the earliest start: the time spent is all there is.
    tarvelo::test::reset_sni();
    sni().application_time_ms = 1800;
    bio_moved = true;
    std::int32_t elapsed = 0;
    EXPECT_EQ(LLNET_SSL_utils_mbedtls_update_next_bio_timeout(INT64_MIN, 1, 500, 0, &elapsed), 2300);
    EXPECT_EQ(elapsed, INT32_MAX);
}

TEST(TlsArguments, NullHandlesAndBadProtocols) {
    tarvelo::test::reset_sni();
    Java_com_olun_support_net_ssl_natives_SSLContextSupportNatives_clearTrustStore(0);
    Java_com_olun_support_net_ssl_natives_SSLContextSupportNatives_clearKeyStore(0);
    Java_com_olun_support_net_ssl_natives_SSLContextSupportNatives_freeContext(0);
    EXPECT_TRUE(sni().raised.empty());
    struct Case {
        const char* name;
        void (*call)();
        std::int32_t code;
        const char* message;
    };
    const Case cases[] = {
        {"protocol 4", [] { Java_com_olun_support_net_ssl_natives_SSLContextSupportNatives_createContext(4, 1); }, -126,
         "Unsupported protocol version"},
        {"protocol -1", [] { Java_com_olun_support_net_ssl_natives_SSLContextSupportNatives_createContext(-1, 1); },
         -126, "Unsupported protocol version"},
        {"create without configuration",
         [] { Java_com_olun_support_net_ssl_natives_SSLSocketSupportNatives_create(0, 1, nullptr, 0, 0, 0, 0); }, -63,
         "Invalid argument"},
        {"handshake of session 0",
         [] { Java_com_olun_support_net_ssl_natives_SSLSocketSupportNatives_initialClientHandShake(0, 1, 0, 0); }, -63,
         "Invalid argument"},
        {"available of session 0", [] { Java_com_olun_support_net_ssl_natives_SSLSocketSupportNatives_available(0); },
         -63, "Invalid argument"},
        {"shutdown of session 0",
         [] { Java_com_olun_support_net_ssl_natives_SSLSocketSupportNatives_shutdown(0, 1, 1, 0, 0); }, -63,
         "Invalid argument"},
        {"trusted certificate without configuration",
         [] {
             JavaBytes a("x");
             Java_com_olun_support_net_ssl_natives_SSLContextSupportNatives_addTrustedCertificate(0, a.elements(), 1, 1);
         },
         -63, "Invalid argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tarvelo::test::reset_sni();
        c.call();
        ASSERT_EQ(sni().raised.size(), 1u);
        EXPECT_EQ(sni().raised[0].code, c.code);
        EXPECT_EQ(sni().raised[0].message, c.message);
    }
}

// SSL 3.0 is accepted when the configuration is made (its handshake is
// refused by the library built without it).
TEST(TlsArguments, Ssl3ContextIsAccepted) {
    tarvelo::test::reset_sni();
    const std::int32_t context = Java_com_olun_support_net_ssl_natives_SSLContextSupportNatives_createContext(0, 1);
    EXPECT_NE(context, 0);
    EXPECT_TRUE(sni().raised.empty());
    Java_com_olun_support_net_ssl_natives_SSLContextSupportNatives_freeContext(context);
}

// No key material from a generator that was never seeded.
TEST(TlsGenerator, RefusesOutputUntilSeeded) {
    unsigned char out[16] = {};
    EXPECT_EQ(LLNET_SSL_utils_mbedtls_random(nullptr, out, sizeof out), MBEDTLS_ERR_CTR_DRBG_ENTROPY_SOURCE_FAILED);
    tarvelo::test::reset_sni();
    Java_com_olun_support_net_ssl_natives_SSLSocketSupportNatives_initialize();
    EXPECT_TRUE(sni().raised.empty());
    EXPECT_EQ(LLNET_SSL_utils_mbedtls_random(nullptr, out, sizeof out), 0);
}

}  // namespace
