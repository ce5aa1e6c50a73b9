// The key-exchange library's one entry point for the application: a handler that
// runs the password-authenticated QAKEP exchange in the client role (or, for the
// simulated phone and tests, the server role), turns it into four packets the
// caller carries in its own messages, and then protects and opens records.
//
// Every buffer a handler returns comes from malloc and belongs to the caller, who
// releases it with free (or holds it in a SecurityBuffer). A handler is used by
// one thread at a time; it never writes a password or key anywhere.
#pragma once

#include <cstdlib>
#include <memory>

#include "keyexchange/ClientQPCApi.h"
#include "keyexchange/QPCContext.h"
#include "keyexchange/ServerQPCApi.h"

// A malloc'd buffer returned by the handler, released with free.
struct SecurityBuffer {
    struct Free {
        void operator()(char* p) const { free(p); }
    };
    std::unique_ptr<char, Free> data;
    int length = 0;

    SecurityBuffer() = default;
    SecurityBuffer(char* p, int len) : data(p), length(p ? len : 0) {}
    explicit operator bool() const { return data != nullptr; }
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(data.get()); }
};

// The protocol object of one role.
class SecurityQPC {
public:
    virtual ~SecurityQPC() = default;
    virtual int initialize() = 0;
    virtual unsigned char* createHelloPacket(unsigned char* password, unsigned int length,
                                             unsigned int& outLength) = 0;
    virtual unsigned char* createAckPacket(unsigned int& outLength) = 0;
    virtual int parseHelloPacket(unsigned char* data, unsigned int length) = 0;
    virtual int parseAckPacket(unsigned char* data, unsigned int length) = 0;
    virtual unsigned char* encryptData(unsigned char* data, unsigned int length, unsigned int& outLength) = 0;
    virtual unsigned char* decryptData(unsigned char* data, unsigned int length, unsigned int& outLength) = 0;
    virtual int getEncryptionOverhead() = 0;
    // The session context, for the handler's own checks and for tests.
    virtual const QPCHandle_CTX& context() const = 0;
};

// What the two roles share: the API object, the session context with its set-up
// and release, and the record calls. Instantiated for the two roles only.
template <class Api, ModeType Mode>
class SecurityQPCRole : public SecurityQPC {
public:
    SecurityQPCRole() = default;
    ~SecurityQPCRole() override;
    SecurityQPCRole(const SecurityQPCRole&) = delete;
    SecurityQPCRole& operator=(const SecurityQPCRole&) = delete;

    int initialize() override;
    unsigned char* encryptData(unsigned char* data, unsigned int length, unsigned int& outLength) override;
    unsigned char* decryptData(unsigned char* data, unsigned int length, unsigned int& outLength) override;
    int getEncryptionOverhead() override { return QAKEP_RECORD_OVERHEAD; }
    const QPCHandle_CTX& context() const override { return ctx_; }

protected:
    Api api_;
    QPCHandle_CTX ctx_{};
};

extern template class SecurityQPCRole<NS_QPC_CLIENT::ClientQPCApi, QPC_MODE_CLIENT>;
extern template class SecurityQPCRole<NS_QPC_SERVER::ServerQPCApi, QPC_MODE_SERVER>;

class SecurityQPCClient : public SecurityQPCRole<NS_QPC_CLIENT::ClientQPCApi, QPC_MODE_CLIENT> {
public:
    SecurityQPCClient();
    ~SecurityQPCClient() override;

    unsigned char* createHelloPacket(unsigned char* password, unsigned int length,
                                     unsigned int& outLength) override;
    unsigned char* createAckPacket(unsigned int& outLength) override;
    int parseHelloPacket(unsigned char* data, unsigned int length) override;
    int parseAckPacket(unsigned char* data, unsigned int length) override;

private:
    void releasePassword();

    unsigned char* password_ = nullptr;  // kept: the server's hello opens only with it
    unsigned int passwordLength_ = 0;
};

class SecurityQPCServer : public SecurityQPCRole<NS_QPC_SERVER::ServerQPCApi, QPC_MODE_SERVER> {
public:
    unsigned char* createHelloPacket(unsigned char* password, unsigned int length,
                                     unsigned int& outLength) override;
    unsigned char* createAckPacket(unsigned int& outLength) override;
    int parseHelloPacket(unsigned char* data, unsigned int length) override;
    int parseAckPacket(unsigned char* data, unsigned int length) override;
};

// File types whose whole content is protected (used only by the two file rules).
constexpr unsigned long long SECURITY_FILE_HEADER_LENTGH_TO_ENCRYPT = 5120;
extern const char* const FILES_NEED_TO_ENCRYPT_ALL[24];

class SecurityHandler {
public:
    // Results of parseSecurityPacket.
    enum ParseResult {
        kNotForThisRole = -1,
        kRejected = 1,
        kExchangeFinished = 2,
        kSendHello = 3,
        kSendAck = 4,
    };

    SecurityHandler() = default;
    ~SecurityHandler() = default;
    SecurityHandler(const SecurityHandler&) = delete;
    SecurityHandler& operator=(const SecurityHandler&) = delete;

    void initialize(bool isServer);
    void reset(bool isServer);
    bool isServer() const { return isServer_; }
    bool isKeyExchanged() const { return keyExchanged_; }

    char* createHelloPacket(char* password, int length, int& outLength);
    char* createAckPacket(int& outLength);
    int parseSecurityPacket(char* data, int length);
    char* encryptData(char* data, int length, int& outLength);
    char* decryptData(char* data, int length, int& outLength);
    int getEncryptionOverhead();

    bool needToEncryptWholeFile(char* fileName);
    bool needToEncrypt(char* fileName, unsigned long long size);

    // The protocol object, or null before initialize (for tests and diagnostics).
    const SecurityQPC* protocol() const { return qpc_.get(); }

private:
    bool isServer_ = false;
    bool keyExchanged_ = false;
    std::unique_ptr<SecurityQPC> qpc_;
};
