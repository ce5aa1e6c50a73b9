// The protocol context of one side of the QAKEP exchange, the message layout
// constants and the result codes shared by the client role, the server role and
// the record layer. One context per handler, used by one thread at a time.
#pragma once

#include <cstdint>

// The largest plaintext a record may carry to a receiver (the receiver's buffer).
constexpr unsigned int MAX_SECURITY_PAYLOAD = 1450;
// Bytes a record adds to its plaintext: 11 header, 5 integrity header, 20 MAC, <= 16 padding.
constexpr unsigned int QAKEP_RECORD_OVERHEAD = 52;
constexpr unsigned int QAKEP_HEADER_LEN = 11;
constexpr unsigned int QAKEP_VALUE_LEN = 128;  // the group's element size
constexpr unsigned int QAKEP_ACK_LEN = 36;
constexpr unsigned int QAKEP_CLIENT_HELLO_FIXED = 148;  // plus the identifier length
constexpr unsigned int QAKEP_SERVER_HELLO_FIXED = 168;  // plus the identifier length

// Message kinds (byte 1 of the header).
enum : unsigned char {
    QAKEP_KIND_SERVER_HELLO = 1,
    QAKEP_KIND_CLIENT_HELLO = 2,
    QAKEP_KIND_CLIENT_ACK = 3,
    QAKEP_KIND_SERVER_ACK = 4,
    QAKEP_KIND_SERVER_RECORD = 0x11,
    QAKEP_KIND_CLIENT_RECORD = 0x12,
};

// Result codes of the protocol functions.
enum : int {
    QPC_OK = 0,
    QPC_ERR_RESOURCES = -180,
    QPC_ERR_MISSING_ARGUMENT = -181,
    QPC_ERR_REJECTED = -182,
    QPC_ERR_MISSING_ARGUMENT_INNER = -183,
    QPC_ERR_WRONG_STATE = -184,
    QPC_ERR_SERVER_GROUP = -186,
    QPC_ERR_SERVER_KEYPAIR = -187,
    QPC_ERR_SERVER_HELLO_KEYPAIR = -188,
    QPC_ERR_GROUP = -189,
    QPC_ERR_KEYPAIR = -190,
    QPC_ERR_HELLO_STATE = -191,
    QPC_ERR_HELLO_KEYPAIR = -200,
    QPC_ERR_ENCRYPT_SERVER_VALUE = -212,
    QPC_ERR_DECRYPT_SERVER_VALUE = -213,
    QPC_ERR_DECRYPT_CLIENT_VALUE = -214,
    QPC_ERR_ENCRYPT_CLIENT_VALUE = -215,
    QPC_ERR_PASSWORD_FORMAT = -202,
    QPC_ERR_PASSWORD_PADDING = -211,
};

// Error types kept in `eErrorType`; also the kind byte of an error report.
enum : int {
    QPC_ET_VERSION = 129,
    QPC_ET_INTEGRITY = 131,  // also a proof or confirmation mismatch
    QPC_ET_INTEGRITY_LENGTH = 132,
    QPC_ET_STATE = 133,
    QPC_ET_RESOURCES_HELLO_PARSE = 134,
    QPC_ET_RESOURCES_HELLO = 135,
    QPC_ET_RESOURCES_ACK = 137,  // also a wrong payload length
    QPC_ET_CONFIRMATION = 141,
    QPC_ET_RECORD_RESOURCES = 142,
    QPC_ET_RECORD_OPEN_RESOURCES = 143,
    QPC_ET_RECORD_MAC = 144,
    QPC_ET_ALGORITHM = 147,
    QPC_ET_HELLO_ARGUMENT = 148,
    QPC_ET_ACK_LENGTH = 149,
    QPC_ET_ATTEMPTS = 150,
    QPC_ET_IDENTIFIER = 154,
};

// States of `Handle_CTX::state`.
enum : int {
    QPC_STATE_HELLO_SENT = 2,  // client: hello sent; server: client hello accepted
    QPC_STATE_READY = 3,
    QPC_STATE_KEYS = 4,  // client: server hello accepted; server: server hello made
    QPC_STATE_ACK = 5,   // client: ack sent; server: client ack accepted
    QPC_STATE_ERROR_REPORT = 7,
    QPC_STATE_FINISHED = 8,
};

enum ModeType { QPC_MODE_SERVER = 0, QPC_MODE_CLIENT = 1 };

// The session part of the context.
struct Handle_CTX {
    unsigned char sessionKey[16];  // record key after the key transform
    unsigned char skPrime[20];     // SK', the key-derivation secret
    int state;
    int eErrorType;
};

struct QPCHandle_CTX {
    unsigned char* pUserID;  // owned, NUL-terminated
    uint32_t userIDLen;
    int32_t attemptCounter;
    Handle_CTX ctx;
};
