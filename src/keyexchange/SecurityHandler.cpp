// The key-exchange handler and the two role objects that drive the QAKEP APIs.
#include "keyexchange/SecurityHandler.h"

#include <cstring>

#include "keyexchange/QAkepCommon.h"
#include "keyexchange/qdrm/qdrm_util.h"

const char* const FILES_NEED_TO_ENCRYPT_ALL[24] = {
    ".txt", ".doc",   ".docx", "ppt",    ".pptx", ".pps", ".xls", ".xlsx", ".log",   ".msg", ".csv", ".html",
    ".hwp", ".hwpml", ".mobi", ".pages", ".pdf",  ".rtf", ".tex", "info",  ".xhtml", ".xml", ".gul", ".csv"};

namespace {

// Allocates `size` bytes, lets `build` fill them, and hands them to the caller on
// success; releases them otherwise.
template <class Build>
unsigned char* buildMessage(unsigned int size, unsigned int& outLength, Build build) {
    auto* buf = static_cast<unsigned char*>(malloc(size ? size : 1));
    unsigned int len = 0;
    if (!buf || build(buf, &len) != QPC_OK) {
        free(buf);
        outLength = 0;
        return nullptr;
    }
    outLength = len;
    return buf;
}

}  // namespace

// ---- what both roles share

template <class Api, ModeType Mode>
SecurityQPCRole<Api, Mode>::~SecurityQPCRole() {
    api_.ClearQPCSessionContext(&ctx_);
    free(ctx_.pUserID);
    ctx_.pUserID = nullptr;
}

template <class Api, ModeType Mode>
int SecurityQPCRole<Api, Mode>::initialize() {
    int rc = api_.InitQPCContext(&ctx_, Mode, NS_QPC_COMMON::kBuiltInUserID,
                                 sizeof(NS_QPC_COMMON::kBuiltInUserID));
    ctx_.ctx.state = QPC_STATE_READY;
    ctx_.attemptCounter = 5;
    return rc;
}

template <class Api, ModeType Mode>
unsigned char* SecurityQPCRole<Api, Mode>::encryptData(unsigned char* data, unsigned int length,
                                                       unsigned int& outLength) {
    return buildMessage(length + QAKEP_RECORD_OVERHEAD, outLength,
                        [&](unsigned char* buf, unsigned int* len) {
                            return api_.GeneratorRecordMsg(&ctx_, data, length, buf, len);
                        });
}

template <class Api, ModeType Mode>
unsigned char* SecurityQPCRole<Api, Mode>::decryptData(unsigned char* data, unsigned int length,
                                                       unsigned int& outLength) {
    return buildMessage(MAX_SECURITY_PAYLOAD, outLength, [&](unsigned char* buf, unsigned int* len) {
        return api_.ParseRecordMsg(&ctx_, data, length, buf, len);
    });
}

template class SecurityQPCRole<NS_QPC_CLIENT::ClientQPCApi, QPC_MODE_CLIENT>;
template class SecurityQPCRole<NS_QPC_SERVER::ServerQPCApi, QPC_MODE_SERVER>;

// ---- client role

SecurityQPCClient::SecurityQPCClient() = default;

SecurityQPCClient::~SecurityQPCClient() {
    releasePassword();
}

void SecurityQPCClient::releasePassword() {
    if (password_) {
        QDRM_SecureZero(password_, passwordLength_);
        free(password_);
    }
    password_ = nullptr;
    passwordLength_ = 0;
}

unsigned char* SecurityQPCClient::createHelloPacket(unsigned char* password, unsigned int length,
                                                    unsigned int& outLength) {
    if (password && length) {
        auto* copy = static_cast<unsigned char*>(calloc(1, static_cast<size_t>(length) + 1));
        if (!copy) {
            outLength = 0;
            return nullptr;
        }
        memcpy(copy, password, length);
        releasePassword();
        password_ = copy;
        passwordLength_ = length;
    }
    return buildMessage(ctx_.userIDLen + QAKEP_CLIENT_HELLO_FIXED, outLength,
                        [&](unsigned char* buf, unsigned int* len) {
                            return api_.GeneratorServerHello(&ctx_, password, length, ctx_.pUserID, buf, len);
                        });
}

unsigned char* SecurityQPCClient::createAckPacket(unsigned int& outLength) {
    return buildMessage(QAKEP_ACK_LEN, outLength, [&](unsigned char* buf, unsigned int* len) {
        return api_.GeneratorServerAck(&ctx_, buf, len);
    });
}

int SecurityQPCClient::parseHelloPacket(unsigned char* data, unsigned int length) {
    return api_.ParseClientHello(&ctx_, password_, passwordLength_, data, length) == QPC_OK ? 0 : 1;
}

int SecurityQPCClient::parseAckPacket(unsigned char* data, unsigned int length) {
    return api_.ParseClientAck(&ctx_, data, length) == QPC_OK ? 0 : 1;
}

// ---- server role

unsigned char* SecurityQPCServer::createHelloPacket(unsigned char* password, unsigned int length,
                                                    unsigned int& outLength) {
    return buildMessage(ctx_.userIDLen + QAKEP_SERVER_HELLO_FIXED, outLength,
                        [&](unsigned char* buf, unsigned int* len) {
                            return api_.GeneratorClientHello(&ctx_, password, length, buf, len);
                        });
}

unsigned char* SecurityQPCServer::createAckPacket(unsigned int& outLength) {
    return buildMessage(QAKEP_ACK_LEN, outLength, [&](unsigned char* buf, unsigned int* len) {
        return api_.GeneratorClientAck(&ctx_, buf, len);
    });
}

int SecurityQPCServer::parseHelloPacket(unsigned char* data, unsigned int length) {
    return api_.ParseServerHello(&ctx_, data, length) == QPC_OK ? 0 : 1;
}

int SecurityQPCServer::parseAckPacket(unsigned char* data, unsigned int length) {
    return api_.ParseServerAck(&ctx_, data, length) == QPC_OK ? 0 : 1;
}

// ---- handler

void SecurityHandler::initialize(bool isServer) {
    isServer_ = isServer;
    keyExchanged_ = false;
    if (isServer) {
        qpc_ = std::make_unique<SecurityQPCServer>();
    } else {
        qpc_ = std::make_unique<SecurityQPCClient>();
    }
    qpc_->initialize();
}

void SecurityHandler::reset(bool isServer) {
    qpc_.reset();
    initialize(isServer);
}

namespace {

// Prefixes a role message with its packet type byte.
char* withType(unsigned char type, unsigned char* msg, unsigned int len, int& outLength) {
    if (!msg) {
        outLength = 0;
        return nullptr;
    }
    char* packet = static_cast<char*>(malloc(len + 1));
    if (!packet) {
        free(msg);
        outLength = 0;
        return nullptr;
    }
    packet[0] = static_cast<char>(type);
    memcpy(packet + 1, msg, len);
    free(msg);
    outLength = static_cast<int>(len + 1);
    return packet;
}

}  // namespace

char* SecurityHandler::createHelloPacket(char* password, int length, int& outLength) {
    outLength = 0;
    if (!qpc_ || length < 0) {
        return nullptr;
    }
    unsigned int len = 0;
    unsigned char* msg = qpc_->createHelloPacket(reinterpret_cast<unsigned char*>(password),
                                                 static_cast<unsigned int>(length), len);
    return withType(isServer_ ? 1 : 0, msg, len, outLength);
}

char* SecurityHandler::createAckPacket(int& outLength) {
    outLength = 0;
    if (!qpc_) {
        return nullptr;
    }
    unsigned int len = 0;
    unsigned char* msg = qpc_->createAckPacket(len);
    char* packet = withType(isServer_ ? 3 : 2, msg, len, outLength);
    // The server's exchange is finished once its ack is made, and only then: an
    // error report sent in its place does not count.
    if (packet && isServer_ && qpc_->context().ctx.state == QPC_STATE_FINISHED) {
        keyExchanged_ = true;
    }
    return packet;
}

int SecurityHandler::parseSecurityPacket(char* data, int length) {
    if (!qpc_ || length < 1 || !data) {
        return kNotForThisRole;
    }
    const unsigned char type = static_cast<unsigned char>(data[0]);
    if (type >= 4) {
        return kNotForThisRole;
    }
    auto* body = reinterpret_cast<unsigned char*>(data + 1);
    const unsigned int bodyLen = static_cast<unsigned int>(length - 1);
    switch (type) {
        case 0:  // client hello
            if (!isServer_) {
                return kNotForThisRole;
            }
            return qpc_->parseHelloPacket(body, bodyLen) == 0 ? kSendHello : kRejected;
        case 1:  // server hello
            if (isServer_) {
                return kNotForThisRole;
            }
            return qpc_->parseHelloPacket(body, bodyLen) == 0 ? kSendAck : kRejected;
        case 2:  // client ack
            if (!isServer_) {
                return kNotForThisRole;
            }
            return qpc_->parseAckPacket(body, bodyLen) == 0 ? kSendAck : kRejected;
        default:  // server ack
            if (isServer_) {
                return kNotForThisRole;
            }
            if (qpc_->parseAckPacket(body, bodyLen) != 0) {
                return kRejected;
            }
            keyExchanged_ = true;
            return kExchangeFinished;
    }
}

char* SecurityHandler::encryptData(char* data, int length, int& outLength) {
    outLength = 0;
    if (!qpc_ || !keyExchanged_ || length < 0) {
        return nullptr;
    }
    unsigned int len = 0;
    unsigned char* rec =
        qpc_->encryptData(reinterpret_cast<unsigned char*>(data), static_cast<unsigned int>(length), len);
    outLength = rec ? static_cast<int>(len) : 0;
    return reinterpret_cast<char*>(rec);
}

char* SecurityHandler::decryptData(char* data, int length, int& outLength) {
    outLength = 0;
    if (!qpc_ || !keyExchanged_ || length < 0) {
        return nullptr;
    }
    unsigned int len = 0;
    unsigned char* plain =
        qpc_->decryptData(reinterpret_cast<unsigned char*>(data), static_cast<unsigned int>(length), len);
    outLength = plain ? static_cast<int>(len) : 0;
    return reinterpret_cast<char*>(plain);
}

int SecurityHandler::getEncryptionOverhead() {
    return qpc_ ? qpc_->getEncryptionOverhead() : 0;
}

bool SecurityHandler::needToEncryptWholeFile(char* fileName) {
    if (!fileName) {
        return false;
    }
    for (const char* ext : FILES_NEED_TO_ENCRYPT_ALL) {
        if (strstr(fileName, ext)) {
            return true;
        }
    }
    return false;
}

bool SecurityHandler::needToEncrypt(char* fileName, unsigned long long size) {
    if (size < SECURITY_FILE_HEADER_LENTGH_TO_ENCRYPT) {
        return true;
    }
    return needToEncryptWholeFile(fileName);
}
